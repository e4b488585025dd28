#include "feed/dates/feed_date.hpp"

#include "base/white_space.hpp"
#include "feed/dates/date_forms.hpp"
#include "feed/dates/zone_database.hpp"

namespace {

// How the offset of a reading was found. Only a zone abbreviation that neither
// the text's "UTC" nor the local zone explains sends a named-zone form on to
// the zone database.
enum class ZoneRule : std::uint8_t { kNoZone, kUtc, kLocalZone, kFallback };

struct ZoneOffset {
  std::int32_t seconds = 0; // east of UTC
  ZoneRule rule = ZoneRule::kNoZone;
};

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

// The offset of a reading by its offset field, its zone field and the local
// zone.
ZoneOffset FirstReading(const DateReading &reading, std::int64_t clock) {
  if (reading.offset) {
    // An offset field decides, unless the zone field says UTC ("Z" already
    // reads as 0).
    return {reading.zone == "UTC" ? 0 : *reading.offset, ZoneRule::kNoZone};
  }
  if (reading.zone.empty()) {
    return {0, ZoneRule::kNoZone};
  }
  if (reading.zone == "UTC") {
    return {0, ZoneRule::kUtc};
  }
  if (const auto local = LocalTimeZone().OffsetOfAbbreviation(reading.zone, clock)) {
    return {*local, ZoneRule::kLocalZone};
  }
  return {GmtOffset(reading.zone).value_or(0), ZoneRule::kFallback};
}

// The offset of a reading in the zone that its abbreviation names. "GMT+2"
// keeps its own hours where that zone does not use the name, as in the first
// reading.
std::int32_t NamedZoneReading(const DateReading &reading, std::int64_t clock,
                              const TimeZone &zone) {
  if (const auto offset = zone.OffsetOfAbbreviation(reading.zone, clock)) {
    return *offset;
  }
  return GmtOffset(reading.zone).value_or(0);
}

Instant MakeInstant(std::int64_t clock, std::int32_t offset, const DateReading &reading) {
  return Instant{clock - offset, reading.nanosecond};
}

} // namespace

std::optional<FeedDateReading> ReadFeedDate(std::string_view text) {
  text = TrimWhiteSpace(text);
  if (text.empty()) {
    return std::nullopt;
  }
  for (const DateForm &form : GeneralDateForms()) {
    if (const std::optional<DateReading> reading = MatchDatePattern(form.pattern, text)) {
      const std::int64_t clock = ClockSeconds(*reading);
      return FeedDateReading{MakeInstant(clock, FirstReading(*reading, clock).seconds, *reading),
                             form.label};
    }
  }
  for (const DateForm &form : NamedZoneDateForms()) {
    const std::optional<DateReading> reading = MatchDatePattern(form.pattern, text);
    if (!reading) {
      continue;
    }
    const std::int64_t clock = ClockSeconds(*reading);
    const ZoneOffset first = FirstReading(*reading, clock);
    if (first.rule == ZoneRule::kFallback) {
      // The match does not depend on the zone, so reading the same text by the
      // same form in the named zone only changes the offset the abbreviation
      // takes.
      if (const TimeZone *zone = FindTimeZone(reading->zone)) {
        return FeedDateReading{
            MakeInstant(clock, NamedZoneReading(*reading, clock, *zone), *reading), form.label};
      }
    }
    return FeedDateReading{MakeInstant(clock, first.seconds, *reading), form.label};
  }
  return std::nullopt;
}

std::optional<Instant> ParseFeedDate(std::string_view text) {
  if (const std::optional<FeedDateReading> reading = ReadFeedDate(text)) {
    return reading->instant;
  }
  return std::nullopt;
}
