#include "feed/dates/feed_date.hpp"

#include <cstdint>
#include <span>

#include "base/white_space.hpp"
#include "feed/dates/common_dates.hpp"
#include "feed/dates/date_forms.hpp"
#include "feed/dates/zone_database.hpp"

namespace {

// The local date and time of a reading counted as if it were UTC.
std::int64_t ClockSeconds(const DateReading &reading) {
  return DaysFromCivil(CivilDate{reading.year, reading.month, reading.day}) * 86400 +
         reading.hour * 3600 + reading.minute * 60 + reading.second;
}

// "GMT" followed by a signed number of hours (0 to 23, as the zone field
// allows) is that many hours east of UTC; other abbreviations name no offset of
// their own.
std::optional<std::int32_t> GmtOffset(std::string_view zone) {
  if (!zone.starts_with("GMT") || zone.size() < 5) {
    return std::nullopt;
  }
  std::int32_t hours = 0;
  for (const char c : zone.substr(4)) {
    hours = hours * 10 + (c - '0');
    if (hours > 23) {
      return std::nullopt;
    }
  }
  return (zone[3] == '-' ? -hours : hours) * 3600;
}

struct NamedOffset {
  std::string_view name;
  std::int32_t seconds; // east of UTC
};

// The North American names that RFC 822 fixes. Feeds write them whatever zone
// their reader lives in, and most systems have no zone file of these names, so
// they do not wait for the time-zone database. CST is left out: China writes it
// too, and a machine there reads it by its local zone.
constexpr NamedOffset kRfc822Zones[] = {
    {"EST", -5 * 3600}, {"EDT", -4 * 3600}, {"CDT", -5 * 3600}, {"MST", -7 * 3600},
    {"MDT", -6 * 3600}, {"PST", -8 * 3600}, {"PDT", -7 * 3600},
};

std::optional<std::int32_t> Rfc822Offset(std::string_view zone) {
  for (const NamedOffset &entry : kRfc822Zones) {
    if (entry.name == zone) {
      return entry.seconds;
    }
  }
  return std::nullopt;
}

// The offset of an abbreviation that neither "UTC" nor the local zone
// explains: "GMT" with hours, an RFC 822 name, or the time type of that name in
// the database zone of that name ("CET" is +1 even in summer, when the zone
// itself is on CEST). Anything else, "GMT" alone and a bare signed number
// included, reads the clock time as UTC.
std::int32_t FallbackOffset(std::string_view zone, std::int64_t clock) {
  if (const auto gmt = GmtOffset(zone)) {
    return *gmt;
  }
  if (const auto rfc822 = Rfc822Offset(zone)) {
    return *rfc822;
  }
  if (const TimeZone *named = FindTimeZone(zone)) {
    return named->OffsetOfAbbreviation(zone, clock).value_or(0);
  }
  return 0;
}

// The offset of a reading, east of UTC, by its offset field, its zone field and
// the local zone, in that order of precedence.
std::int32_t OffsetOf(const DateReading &reading, std::int64_t clock) {
  if (reading.offset) {
    // An offset field decides, unless the zone field says UTC ("Z" already
    // reads as 0).
    return reading.zone == "UTC" ? 0 : *reading.offset;
  }
  if (reading.zone.empty() || reading.zone == "UTC") {
    return 0;
  }
  if (const auto local = LocalTimeZone().OffsetOfAbbreviation(reading.zone, clock)) {
    return *local;
  }
  return FallbackOffset(reading.zone, clock);
}

FeedDateReading InstantOf(const DateReading &reading, std::string_view form) {
  const std::int64_t clock = ClockSeconds(reading);
  return FeedDateReading{Instant{clock - OffsetOf(reading, clock), reading.nanosecond}, form};
}

// The instant of the first form of `forms` that reads the whole text, whose marks are `marks`.
// Most forms hold more of some mark than the text, and are passed over at once.
std::optional<FeedDateReading> ReadByFirstForm(std::span<const DateForm> forms,
                                               std::string_view text, DateMarkCounts marks) {
  for (const DateForm &form : forms) {
    if (!MarksFit(form.pattern, marks)) {
      continue;
    }
    if (const std::optional<DateReading> reading = MatchDatePattern(form.pattern, text)) {
      return InstantOf(*reading, form.label);
    }
  }
  return std::nullopt;
}

} // namespace

std::optional<FeedDateReading> ReadFeedDate(std::string_view text) {
  if (const std::optional<CommonDateReading> common = ReadCommonDate(TrimWhiteSpace(text))) {
    return InstantOf(common->reading, common->form);
  }
  return ReadFeedDateByForms(text);
}

std::optional<FeedDateReading> ReadFeedDateByForms(std::string_view text) {
  text = TrimWhiteSpace(text);
  if (text.empty()) {
    return std::nullopt;
  }
  // A zone abbreviation reads alike in both lists, so the named-zone forms are
  // only the forms tried after the general ones.
  const DateMarkCounts marks = CountDateMarks(text);
  if (std::optional<FeedDateReading> reading = ReadByFirstForm(GeneralDateForms(), text, marks)) {
    return reading;
  }
  return ReadByFirstForm(NamedZoneDateForms(), text, marks);
}

std::optional<Instant> ParseFeedDate(std::string_view text) {
  if (const std::optional<FeedDateReading> reading = ReadFeedDate(text)) {
    return reading->instant;
  }
  return std::nullopt;
}
