#include "report/report_time.hpp"

#include <cstdint>

namespace {

constexpr std::int64_t kOffsetSeconds = 8 * 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

void appendPadded(std::string &out, std::uint64_t value, std::size_t width) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = count; i < width; ++i) {
    out += '0';
  }
  while (count > 0) {
    out += digits[--count];
  }
}

} // namespace

std::string FormatReportTime(Instant instant) {
  // The nanoseconds never reach the clock: the seconds of an Instant are already the floor.
  // The sum cannot overflow for any instant a date reader gives (years within +-292 billion).
  const std::int64_t local = instant.seconds + kOffsetSeconds;
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  const std::int64_t second_of_day = local - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);

  std::string text;
  text.reserve(19);
  if (date.year < 0) {
    text += '-';
  }
  appendPadded(text, static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year), 4);
  text += '-';
  appendPadded(text, static_cast<std::uint64_t>(date.month), 2);
  text += '-';
  appendPadded(text, static_cast<std::uint64_t>(date.day), 2);
  text += ' ';
  appendPadded(text, static_cast<std::uint64_t>(second_of_day / 3600), 2);
  text += ':';
  appendPadded(text, static_cast<std::uint64_t>(second_of_day / 60 % 60), 2);
  text += ':';
  appendPadded(text, static_cast<std::uint64_t>(second_of_day % 60), 2);
  return text;
}

std::string FormatReportTimeRfc3339(Instant instant) {
  std::string text = FormatReportTime(instant);
  text[text.size() - 9] = 'T'; // the space between date and clock
  text += "+08:00";
  return text;
}
