#include "feed/http/retry_policy.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using Kind = TryFailure::Kind;

// 2024-01-15 10:00:00 UTC, the "now" of every row.
constexpr std::time_t kNow = 1705312800;

TEST(RetryWait, GivesTheWaitOrStops) {
  struct Case {
    const char *name;
    TryFailure failure;
    std::int32_t retries_done;
    std::int32_t retries_allowed;
    std::optional<long> expected_seconds; // none: stop
  };
  const Case cases[] = {
      // Passing causes, with the waits doubling from 1 s to at most 60 s.
      {"connection, first retry", {Kind::Connection, 0, std::nullopt}, 0, 10, 1},
      {"deadline, second retry", {Kind::Deadline, 0, std::nullopt}, 1, 10, 2},
      {"503, fourth retry", {Kind::Status, 503, std::nullopt}, 3, 10, 8},
      {"429, sixth retry", {Kind::Status, 429, std::nullopt}, 5, 10, 32},
      {"500, seventh retry: at most a minute", {Kind::Status, 500, std::nullopt}, 6, 10, 60},
      {"502, tenth retry", {Kind::Status, 502, std::nullopt}, 9, 10, 60},
      {"504", {Kind::Status, 504, std::nullopt}, 0, 1, 1},
      // Out of retries, or never a passing cause.
      {"retries used up", {Kind::Connection, 0, std::nullopt}, 2, 2, std::nullopt},
      {"no retries asked", {Kind::Status, 503, std::nullopt}, 0, 0, std::nullopt},
      {"404", {Kind::Status, 404, std::nullopt}, 0, 10, std::nullopt},
      {"407 from a proxy", {Kind::Status, 407, std::nullopt}, 0, 10, std::nullopt},
      {"501", {Kind::Status, 501, std::nullopt}, 0, 10, std::nullopt},
      {"final (a certificate, a feed that does not read)",
       {Kind::Final, 0, std::nullopt},
       0,
       10,
       std::nullopt},
      {"Retry-After on a status that does not pass", {Kind::Status, 404, "5"}, 0, 10, std::nullopt},
      // Retry-After: seconds or an HTTP date, never below 1 s or above 60 s.
      {"Retry-After seconds", {Kind::Status, 503, "5"}, 0, 10, 5},
      {"Retry-After seconds in place of the doubling", {Kind::Status, 429, "3"}, 5, 10, 3},
      {"Retry-After: 0", {Kind::Status, 429, "0"}, 0, 10, 1},
      {"Retry-After beyond a minute", {Kind::Status, 503, "86400"}, 0, 10, 60},
      {"Retry-After of many digits", {Kind::Status, 503, "000000000007"}, 0, 10, 60},
      {"Retry-After as a date 30 s ahead",
       {Kind::Status, 503, "Mon, 15 Jan 2024 10:00:30 GMT"},
       0,
       10,
       30},
      {"Retry-After as a date an hour ahead",
       {Kind::Status, 503, "Mon, 15 Jan 2024 11:00:00 GMT"},
       0,
       10,
       60},
      {"Retry-After as a date in the past",
       {Kind::Status, 503, "Sun, 06 Nov 1994 08:49:37 GMT"},
       0,
       10,
       1},
      {"Retry-After now", {Kind::Status, 503, "Mon, 15 Jan 2024 10:00:00 GMT"}, 0, 10, 1},
      // A value that reads as neither: the doubling.
      {"Retry-After unreadable", {Kind::Status, 503, "soon"}, 2, 10, 4},
      {"Retry-After negative", {Kind::Status, 503, "-5"}, 0, 10, 1},
      {"Retry-After empty", {Kind::Status, 503, ""}, 1, 10, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::chrono::seconds> wait =
        RetryWait(c.failure, c.retries_done, c.retries_allowed, kNow);
    if (c.expected_seconds) {
      ASSERT_TRUE(wait.has_value());
      EXPECT_EQ(wait->count(), *c.expected_seconds);
    } else {
      EXPECT_FALSE(wait.has_value()) << wait->count();
    }
  }
}

} // namespace
