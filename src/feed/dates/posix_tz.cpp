/*
 * Parses a POSIX TZ rule string, such as "EST5EDT,M3.2.0,M11.1.0", and tells which local time type
 * holds at a UTC moment. The Take helpers and ParseChangeDay each cut their part off the front of
 * a shared view, so they must run in the order of the grammar, and Parse refuses the string if a
 * part is bad or text is left over. TypeAt then turns the stored start and end days into instants
 * for the years around the moment through ChangeInstant, and the latest change already passed
 * decides the type.
 */
#include "feed/dates/posix_tz.hpp"

#include <limits>

#include "base/ascii.hpp"
#include "feed/dates/instant.hpp"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Up to `max_digits` digits as a number, at least one.
bool TakeNumber(std::string_view &text, std::size_t max_digits, int &value) {
  std::size_t n = 0;
  int result = 0;
  // Digits beyond `max_digits` stay in the text for the caller to refuse. Callers ask for three at
  // most, so the sum cannot overflow.
  while (n < text.size() && n < max_digits && IsAsciiDigit(text[n])) {
    result = result * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) {
    return false;
  }
  text.remove_prefix(n);
  value = result;
  return true;
}

// A zone name: three or more letters, or three or more letters, digits and
// signs in angle brackets ("<+0530>").
bool TakeName(std::string_view &text, std::string &name) {
  std::size_t n = 0;
  if (!text.empty() && text[0] == '<') {
    const std::size_t close = text.find('>');
    // The index of '>' is one more than the length of the name, so less than 4 means fewer than
    // three characters. In "<+0530>" it is 6 and the name is "+0530", without the brackets.
    if (close == std::string_view::npos || close < 4) {
      return false;
    }
    for (std::size_t i = 1; i < close; ++i) {
      const char c = text[i];
      if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-') {
        return false;
      }
    }
    name.assign(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    return true;
  }
  while (n < text.size() && IsAsciiAlpha(text[n])) {
    ++n;
  }
  if (n < 3) {
    return false;
  }
  name.assign(text.substr(0, n));
  text.remove_prefix(n);
  return true;
}

// "[+-]hh[:mm[:ss]]" as signed seconds, hours up to `max_hours`.
bool TakeClock(std::string_view &text, int max_hours, std::int32_t &seconds) {
  int sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  int hours = 0;
  int minutes = 0;
  int secs = 0;
  // A third digit is read only where the limit needs it: change times go up to 167 hours, zone
  // offsets only to 24.
  if (!TakeNumber(text, max_hours > 99 ? 3 : 2, hours) || hours > max_hours) {
    return false;
  }
  if (!text.empty() && text[0] == ':') {
    text.remove_prefix(1);
    if (!TakeNumber(text, 2, minutes) || minutes > 59) {
      return false;
    }
    if (!text.empty() && text[0] == ':') {
      text.remove_prefix(1);
      if (!TakeNumber(text, 2, secs) || secs > 59) {
        return false;
      }
    }
  }
  // The sign covers minutes and seconds too: "-3:30" gives -12600.
  seconds = sign * ((hours * 60 + minutes) * 60 + secs);
  return true;
}

// The weekday of a day count since the epoch, 0 for Sunday (1970-01-01 was a
// Thursday).
int WeekdayOf(std::int64_t days) { return static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4); }

} // namespace

// Consumes one change day and its optional time from `text`. What follows is left to Parse, which
// expects a comma after the first and the end of the string after the second.
std::optional<PosixTzRule::ChangeDay> PosixTzRule::ParseChangeDay(std::string_view &text) {
  ChangeDay change;
  if (!text.empty() && text[0] == 'J') {
    text.remove_prefix(1);
    // Jn counts from 1 to 365 and never counts 29 February; ChangeInstant makes up for the leap
    // day.
    change.kind = ChangeDay::Kind::kJulian;
    if (!TakeNumber(text, 3, change.day) || change.day < 1 || change.day > 365) {
      return std::nullopt;
    }
  } else if (!text.empty() && text[0] == 'M') {
    text.remove_prefix(1);
    change.kind = ChangeDay::Kind::kMonthWeekDay;
    if (!TakeNumber(text, 2, change.month) || change.month < 1 || change.month > 12 ||
        text.empty() || text[0] != '.') {
      return std::nullopt;
    }
    text.remove_prefix(1);
    if (!TakeNumber(text, 1, change.week) || change.week < 1 || change.week > 5 || text.empty() ||
        text[0] != '.') {
      return std::nullopt;
    }
    text.remove_prefix(1);
    // No lower bound is needed, as TakeNumber accepts no sign and 0 is Sunday.
    if (!TakeNumber(text, 1, change.weekday) || change.weekday > 6) {
      return std::nullopt;
    }
  } else {
    // A bare number counts from 0 and does count 29 February, hence the upper limit of 365.
    change.kind = ChangeDay::Kind::kDayOfYear;
    if (!TakeNumber(text, 3, change.day) || change.day > 365) {
      return std::nullopt;
    }
  }
  if (!text.empty() && text[0] == '/') {
    text.remove_prefix(1);
    if (!TakeClock(text, 167, change.time)) {
      return std::nullopt;
    }
  }
  return change;
}

std::optional<PosixTzRule> PosixTzRule::Parse(std::string_view text) {
  PosixTzRule rule;
  std::int32_t west = 0;
  if (!TakeName(text, rule.standard_.abbreviation) || !TakeClock(text, 24, west)) {
    return std::nullopt;
  }
  // POSIX writes offsets as positive to the west, the reverse of utc_offset: "EST5" reads as 18000
  // and is stored as -18000.
  rule.standard_.utc_offset = -west;
  if (text.empty()) {
    return rule;
  }
  // Daylight time is one hour ahead of standard time unless the string gives its own offset, so
  // "EST5EDT" yields -14400 for EDT.
  LocalTimeType daylight{rule.standard_.utc_offset + 3600, true, {}};
  if (!TakeName(text, daylight.abbreviation)) {
    return std::nullopt;
  }
  if (!text.empty() && text[0] != ',') {
    if (!TakeClock(text, 24, west)) {
      return std::nullopt;
    }
    daylight.utc_offset = -west;
  }
  rule.daylight_ = std::move(daylight);
  if (text.empty()) {
    // With a daylight name but no change days, the United States rule applies: from the second
    // Sunday of March to the first Sunday of November, both at 02:00 local time.
    rule.start_ = ChangeDay{ChangeDay::Kind::kMonthWeekDay, 0, 3, 2, 0, 2 * 3600};
    rule.end_ = ChangeDay{ChangeDay::Kind::kMonthWeekDay, 0, 11, 1, 0, 2 * 3600};
    return rule;
  }
  if (text[0] != ',') {
    return std::nullopt;
  }
  text.remove_prefix(1);
  const std::optional<ChangeDay> start = ParseChangeDay(text);
  if (!start || text.empty() || text[0] != ',') {
    return std::nullopt;
  }
  text.remove_prefix(1);
  const std::optional<ChangeDay> end = ParseChangeDay(text);
  if (!end || !text.empty()) {
    return std::nullopt;
  }
  rule.start_ = *start;
  rule.end_ = *end;
  return rule;
}

std::int64_t PosixTzRule::ChangeInstant(const ChangeDay &change, std::int64_t year,
                                        std::int32_t offset_before) {
  const std::int64_t new_year = DaysFromCivil(CivilDate{year, 1, 1});
  std::int64_t days = 0;
  switch (change.kind) {
  case ChangeDay::Kind::kJulian:
    // Day 60 is 1 March in every year: 59 days after New Year in a common year, and 60 in a leap
    // year through the added 1.
    days = new_year + change.day - 1 + (IsLeapYear(year) && change.day >= 60 ? 1 : 0);
    break;
  case ChangeDay::Kind::kDayOfYear:
    days = new_year + change.day;
    break;
  case ChangeDay::Kind::kMonthWeekDay: {
    const std::int64_t first = DaysFromCivil(CivilDate{year, change.month, 1});
    // The first part is the distance from the 1st to the first wanted weekday, the second adds
    // whole weeks. For M3.2.0 in 2024, 1 March is a Friday (5): (0 - 5 + 7) % 7 + 7 = 9, which is
    // 10 March.
    int day = (change.weekday - WeekdayOf(first) + 7) % 7 + (change.week - 1) * 7;
    // `day` counts from 0, so a value equal to the length of the month is already outside it. For
    // M10.5.0 in 2024 it starts at 33 and drops to 26, which is 27 October.
    while (day >= DaysInMonth(year, change.month)) {
      day -= 7; // week 5 means the last such weekday of the month
    }
    days = first + day;
    break;
  }
  }
  // The change time is read on the local clock as it runs just before the change, so that offset
  // is subtracted to reach UTC: 02:00 at -18000 is 07:00 UTC.
  return days * kSecondsPerDay + change.time - offset_before;
}

const LocalTimeType &PosixTzRule::TypeAt(std::int64_t utc_seconds) const {
  if (!daylight_) {
    return standard_;
  }
  // The latest change at or before the moment decides. Changes can lie up to a
  // week beyond their calendar year (rule times reach 167 hours), so the years
  // around it are looked at.
  const std::int64_t year = CivilFromDays(FloorDiv(utc_seconds, kSecondsPerDay)).year;
  // Used with `found`, so that this starting value is never compared as if it were a real change.
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  bool in_daylight = false;
  bool found = false;
  for (std::int64_t y = year - 2; y <= year + 1; ++y) {
    // The end is announced in daylight time and the start in standard time, so each takes the
    // offset in force before it; swapping them would shift both changes by the difference.
    const std::int64_t end = ChangeInstant(end_, y, daylight_->utc_offset);
    const std::int64_t start = ChangeInstant(start_, y, standard_.utc_offset);
    // Where a year's end and the next start coincide (daylight time all year)
    // the start wins.
    if (end <= utc_seconds && (!found || end > latest)) {
      latest = end;
      in_daylight = false;
      found = true;
    }
    // Only the order of the instants counts, not which comes first in the year, so zones where
    // daylight time runs across New Year need no special case.
    if (start <= utc_seconds && (!found || start >= latest)) {
      latest = start;
      in_daylight = true;
      found = true;
    }
  }
  return in_daylight ? *daylight_ : standard_;
}
