#include "feed/dates/common_dates.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/ascii.hpp"
#include "feed/dates/instant.hpp"

namespace {

// The labels of the forms whose readings the shortcut gives (date_forms.cpp).
constexpr std::string_view kRfc3339Form = "A3";
constexpr std::string_view kRfc822OffsetForm = "A7";
constexpr std::string_view kRfc822ZoneForm = "A8";
// Without seconds, with an offset or with a zone; with a zone, a month written "May" is
// read first as a full month name.
constexpr std::string_view kNoSecondsOffsetForm = "A31";
constexpr std::string_view kNoSecondsZoneForm = "B16";
constexpr std::string_view kNoSecondsZoneMayForm = "B12";
// Without a weekday, with an offset; again "May" is read first as a full month name.
constexpr std::string_view kNoWeekdayOffsetForm = "A78";
constexpr std::string_view kNoWeekdayOffsetMayForm = "A75";
constexpr int kMay = 5;

// The number that exactly the `count` digits at `at` write, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsAsciiDigit(text[i])) {
      return -1;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The index in `names` of the name whose first three letters are the three at `at`, in any
// letter case, or -1.
template <std::size_t N>
int NameIndex(const std::array<std::string_view, N> &names, std::string_view text, std::size_t at) {
  for (std::size_t i = 0; i < N; ++i) {
    if (EqualsIgnoringAsciiCase(text.substr(at, 3), names[i].substr(0, 3))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The whole of `text` as "+hh:mm" (with `colon`) or "+hhmm", either sign, hours to 23 and
// minutes to 59: seconds east of UTC.
std::optional<std::int32_t> Offset(std::string_view text, bool colon) {
  if (text.size() != (colon ? 6u : 5u) || (text[0] != '+' && text[0] != '-') ||
      (colon && text[3] != ':')) {
    return std::nullopt;
  }
  const int hours = Digits(text, 1, 2);
  const int minutes = Digits(text, colon ? 4 : 3, 2);
  if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  return (text[0] == '-' ? -1 : 1) * ((hours * 60 + minutes) * 60);
}

// The clock fields at `at` as "HH:mm:ss", or "HH:mm" without `seconds`, in range; false
// otherwise.
bool ReadClock(std::string_view text, std::size_t at, DateReading &reading, bool seconds = true) {
  if (text[at + 2] != ':' || (seconds && text[at + 5] != ':')) {
    return false;
  }
  reading.hour = Digits(text, at, 2);
  reading.minute = Digits(text, at + 3, 2);
  reading.second = seconds ? Digits(text, at + 6, 2) : 0;
  return reading.hour >= 0 && reading.minute >= 0 && reading.second >= 0 && reading.hour <= 23 &&
         reading.minute <= 59 && reading.second <= 59;
}

bool DateInRange(const DateReading &reading) {
  return reading.month >= 1 && reading.month <= 12 && reading.day >= 1 &&
         reading.day <= DaysInMonth(reading.year, reading.month);
}

// Whether the whole of `zone` is three capital letters, as the zone field reads them.
bool IsThreeCapitals(std::string_view zone) {
  return zone.size() == 3 && IsAsciiUpper(zone[0]) && IsAsciiUpper(zone[1]) &&
         IsAsciiUpper(zone[2]);
}

// "15 Jan 2024" at `at`: the day, month and year, in range; false otherwise.
bool ReadDayMonthYear(std::string_view text, std::size_t at, DateReading &reading) {
  if (text[at + 2] != ' ' || text[at + 6] != ' ') {
    return false;
  }
  reading.day = Digits(text, at, 2);
  reading.month = NameIndex(kMonthNames, text, at + 3) + 1;
  reading.year = Digits(text, at + 7, 4);
  return reading.day >= 0 && reading.year >= 0 && DateInRange(reading);
}

// "2024-01-15T08:30:00", a fraction of one to nine digits after a full stop, then "Z" or
// "+hh:mm": the form's own fields, its fraction rule and its offset rule.
std::optional<CommonDateReading> ReadRfc3339(std::string_view text) {
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T') {
    return std::nullopt;
  }
  DateReading reading;
  reading.year = Digits(text, 0, 4);
  reading.month = Digits(text, 5, 2);
  reading.day = Digits(text, 8, 2);
  if (reading.year < 0 || !ReadClock(text, 11, reading)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  if (rest[0] == '.') {
    std::size_t end = 1;
    std::int32_t scale = 100'000'000;
    for (; end < rest.size() && end <= 9 && IsAsciiDigit(rest[end]); ++end, scale /= 10) {
      reading.nanosecond += (rest[end] - '0') * scale;
    }
    if (end == 1 || (end < rest.size() && IsAsciiDigit(rest[end]))) {
      return std::nullopt; // no digit, or more than nine
    }
    rest.remove_prefix(end);
  }
  if (rest == "Z") {
    reading.offset = 0;
  } else if (!(reading.offset = Offset(rest, true))) {
    return std::nullopt;
  }
  if (!DateInRange(reading)) {
    return std::nullopt;
  }
  return CommonDateReading{reading, kRfc3339Form};
}

// "Mon, 15 Jan 2024 08:30:00 " or, without seconds, "Mon, 15 Jan 2024 08:30 ", then "+hhmm"
// or three capital letters.
std::optional<CommonDateReading> ReadRfc822(std::string_view text) {
  if (text.size() < 26 || text[3] != ',' || text[4] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      NameIndex(kWeekdayNames, text, 0) < 0) {
    return std::nullopt;
  }
  const bool seconds = text[22] != ' ';
  const std::size_t zone_at = seconds ? 26 : 23;
  DateReading reading;
  if ((seconds && (text.size() < 29 || text[25] != ' ')) || !ReadDayMonthYear(text, 5, reading) ||
      !ReadClock(text, 17, reading, seconds)) {
    return std::nullopt;
  }
  const std::string_view zone = text.substr(zone_at);
  if (zone[0] == '+' || zone[0] == '-') {
    if (!(reading.offset = Offset(zone, false))) {
      return std::nullopt;
    }
    return CommonDateReading{reading, seconds ? kRfc822OffsetForm : kNoSecondsOffsetForm};
  }
  if (!IsThreeCapitals(zone)) {
    return std::nullopt;
  }
  reading.zone = zone;
  if (seconds) {
    return CommonDateReading{reading, kRfc822ZoneForm};
  }
  return CommonDateReading{reading,
                           reading.month == kMay ? kNoSecondsZoneMayForm : kNoSecondsZoneForm};
}

// "15 Jan 2024 08:30:00 +hhmm".
std::optional<CommonDateReading> ReadRfc822WithoutWeekday(std::string_view text) {
  DateReading reading;
  if (text.size() != 26 || text[11] != ' ' || text[20] != ' ' ||
      !ReadDayMonthYear(text, 0, reading) || !ReadClock(text, 12, reading) ||
      !(reading.offset = Offset(text.substr(21), false))) {
    return std::nullopt;
  }
  return CommonDateReading{reading,
                           reading.month == kMay ? kNoWeekdayOffsetMayForm : kNoWeekdayOffsetForm};
}

} // namespace

std::optional<CommonDateReading> ReadCommonDate(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  if (!IsAsciiDigit(text[0])) {
    return ReadRfc822(text);
  }
  return text.size() > 2 && text[2] == ' ' ? ReadRfc822WithoutWeekday(text) : ReadRfc3339(text);
}
