#include "report/report_time.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FormatReportTime, ShowsTheInstantOnTheUtcPlus8Clock) {
  struct Case {
    Instant instant;
    const char *expected;
  };
  const Case cases[] = {
      {{1705336205, 0}, "2024-01-16 00:30:05"}, // 2024-01-15 16:30:05 UTC
      {{1704052800, 0}, "2024-01-01 04:00:00"}, // 2023-12-31 20:00:00 UTC: next day and year
      // Fractions are dropped, never carried into the seconds.
      {{1705312859, 999'999'999}, "2024-01-15 18:00:59"},
      {{1705312859, 0}, "2024-01-15 18:00:59"},
      // Leap days, the epoch and just before it.
      {{1709136000, 0}, "2024-02-29 00:00:00"},
      {{951839999, 0}, "2000-02-29 23:59:59"},
      {{0, 0}, "1970-01-01 08:00:00"},
      {{-1, 500'000'000}, "1970-01-01 07:59:59"},
      {{-2203891200, 0}, "1900-03-01 08:00:00"},
      // Year 0 (a date without a year) and the last second of year 9999,
      // zero-padded.
      {{-62167219200, 0}, "0000-01-01 08:00:00"},
      {{-62167219200 - 28800, 0}, "0000-01-01 00:00:00"},
      {{253402271999, 0}, "9999-12-31 23:59:59"},
      // Beyond the four-digit years the digits are all kept.
      {{253402300799, 0}, "10000-01-01 07:59:59"},
      {{-62167219200 - 28801, 0}, "-0001-12-31 23:59:59"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.instant.seconds);
    EXPECT_EQ(FormatReportTime(c.instant), c.expected);
  }
}

} // namespace
