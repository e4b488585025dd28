// Helpers of the feed reader tests: a whole reading written as one compact text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "feed/records.hpp"

namespace feed_entries_support {

// An instant as "YYYY-MM-DD HH:MM:SS" in UTC, with ".nnnnnnnnn" when it has nanoseconds.
inline std::string FormatInstant(const Instant &instant) {
  const std::int64_t days = FloorDiv(instant.seconds, 86400);
  const std::int64_t second_of_day = instant.seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  char text[64];
  std::snprintf(
      text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld", static_cast<long long>(date.year),
      date.month, date.day, static_cast<long long>(second_of_day / 3600),
      static_cast<long long>(second_of_day / 60 % 60), static_cast<long long>(second_of_day % 60));
  std::string out = text;
  if (instant.nanoseconds != 0) {
    std::snprintf(text, sizeof text, ".%09d", static_cast<int>(instant.nanoseconds));
    out += text;
  }
  return out;
}

// The entries as {title|content|link|instant}, "-" for a missing instant, one after the
// other; a failed reading as "! message".
inline std::string Describe(const Result<ParsedFeed> &feed) {
  if (!feed) {
    return "! " + feed.error().message;
  }
  std::string out;
  for (const FeedEntry &entry : feed->entries) {
    out += "{";
    out += entry.title;
    out += "|";
    out += entry.content;
    out += "|";
    out += entry.link;
    out += "|";
    out += entry.published ? FormatInstant(*entry.published) : "-";
    out += "}";
  }
  return out;
}

} // namespace feed_entries_support
