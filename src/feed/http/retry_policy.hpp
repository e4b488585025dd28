// The retry policy of a fetch: given why a try failed and how many retries came before, the
// wait before the next try, or none when the fetch stops there. Telling why a transfer failed
// is the HTTP client's job; this module decides only what follows from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The most retries -retry takes.
inline constexpr std::int32_t kMaxRetries = 10;

// The bounds of every wait.
inline constexpr std::chrono::seconds kShortestWait{1};
inline constexpr std::chrono::seconds kLongestWait{60};

// Why a try failed, as far as another try is concerned.
struct TryFailure {
  enum class Kind {
    Connection, // refused, reset, or closed before or inside the reply, TLS included
    Deadline,   // one of the bounds of a try ran out
    Status,     // a status other than 2xx (a proxy's answer to CONNECT included)
    Final,      // anything else: certificates, bad addresses, bodies that do not read
  };
  Kind kind = Kind::Final;
  int status = 0;                         // for Status
  std::optional<std::string> retry_after; // for Status: the response's Retry-After value
};

// Whether the failure may pass by itself: a connection failure, a deadline, or status 429,
// 500, 502, 503 or 504.
[[nodiscard]] bool IsPassing(const TryFailure &failure);

// The wait before the retry after `retries_done` retries (0 before the first), at `now`; none
// when the failure does not pass or `retries_allowed` retries are done. The wait is what the
// Retry-After value asks (delay-seconds or an HTTP date) or else 1 s, 2 s, 4 s and so on,
// always at least kShortestWait and at most kLongestWait.
[[nodiscard]] std::optional<std::chrono::seconds> RetryWait(const TryFailure &failure,
                                                            std::int32_t retries_done,
                                                            std::int32_t retries_allowed,
                                                            std::time_t now);
