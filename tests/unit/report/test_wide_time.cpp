// Instants outside the range of a 32-bit time_t (1901-12-13T20:45:52Z to 2038-01-19T03:14:07Z),
// read from a feed date and shown as a report time. On armhf, where time_t and long are 32
// bits, these fail as soon as any step of the way goes through them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "feed/dates/feed_date.hpp"
#include "feed/dates/instant.hpp"
#include "report/report_time.hpp"

namespace {

static_assert(sizeof(Instant{}.seconds) == 8, "instants are 64-bit on every target");

struct Case {
  std::string_view date_text;   // as a feed gives it
  Instant instant;              // what it names, in UTC
  std::string_view report_time; // the same instant on the clock of UTC+8
};

constexpr std::int64_t kInt32Min = -2147483648LL;
constexpr std::int64_t kInt32Max = 2147483647LL;

const Case kCases[] = {
    // After 2038: past the last second of a signed 32-bit count.
    {"2040-01-01T00:00:00Z", {2208988800, 0}, "2040-01-01 08:00:00"},
    {"Sun, 01 Jan 2040 08:00:00 +0800", {2208988800, 0}, "2040-01-01 08:00:00"},
    {"2038-01-19T03:14:07Z", {kInt32Max, 0}, "2038-01-19 11:14:07"},
    {"2038-01-19T03:14:08Z", {kInt32Max + 1, 0}, "2038-01-19 11:14:08"},
    // Past an unsigned 32-bit count too.
    {"2106-02-07T06:28:16Z", {4294967296, 0}, "2106-02-07 14:28:16"},
    // Before 1901-12-13T20:45:52Z, the first second of a signed 32-bit count.
    {"1901-12-13T00:00:00Z", {-2147558400, 0}, "1901-12-13 08:00:00"},
    {"1901-12-13T20:45:52Z", {kInt32Min, 0}, "1901-12-14 04:45:52"},
    {"1901-12-13T20:45:51Z", {kInt32Min - 1, 0}, "1901-12-14 04:45:51"},
    {"Fri, 13 Dec 1901 15:45:51 -0500", {kInt32Min - 1, 0}, "1901-12-14 04:45:51"},
    // A fraction before the epoch: the second is floored, not rounded toward zero.
    {"1901-12-13T20:45:51.999Z", {kInt32Min - 1, 999000000}, "1901-12-14 04:45:51"},
};

TEST(WideTime, DatesOutsideThe32BitRangeReadAndPrint) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.date_text);
    const std::optional<Instant> instant = ParseFeedDate(c.date_text);
    ASSERT_TRUE(instant.has_value());
    EXPECT_EQ(instant->seconds, c.instant.seconds);
    EXPECT_EQ(instant->nanoseconds, c.instant.nanoseconds);
    EXPECT_EQ(FormatReportTime(*instant), c.report_time);
  }
}

} // namespace
