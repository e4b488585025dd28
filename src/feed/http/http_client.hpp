// The HTTP(S) exchange of one fetch: a GET with fixed header fields, redirects
// followed by the system's own rules, the status test, and the whole body read
// into memory with gzip decoded. It knows nothing of feeds; recognising and
// reading the body is feed_reader's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

// The User-Agent of every request: the feed-reading component and its version.
inline constexpr std::string_view kProductToken = "ghfeed/1.0";

// The most bytes a body may have after gzip decoding; a larger one fails the fetch while it
// is read ("response body larger than 256 MiB").
inline constexpr std::size_t kMaxBodyBytes = std::size_t{256} << 20;

// What bounds one fetch, so that a run always ends: each failure is a fetch failure with a
// cause that names the bound ("timeout: ...").
struct FetchLimits {
  long connect_ms = 30'000;              // name resolution, TCP and TLS handshake
  long low_speed_bytes_per_second = 100; // in any phase, a silent server included ...
  long low_speed_seconds = 60;           // ... for this long
  long fetch_ms = 10 * 60'000;           // the whole fetch, redirects included
  std::size_t max_body_bytes = kMaxBodyBytes;
};

// `limits` with each bound made no larger than the test-only setting GHFEED_TEST_LIMITS asks
// ("connect_ms=N,low_speed_seconds=N,fetch_ms=N,max_body_bytes=N", any of them): tests use it
// to reach the bounds quickly. It can only shorten a bound, never lengthen or lift one.
[[nodiscard]] FetchLimits ShortenedForTests(FetchLimits limits);

// The fetch settings and the exchange. Each Get uses a connection of its own,
// closed when it returns, so two fetches share nothing.
class HttpClient {
public:
  // Takes the User-Agent value and the bounds of each fetch (ShortenedForTests applied).
  // TLS trusts the roots of trust_roots.
  explicit HttpClient(std::string user_agent, FetchLimits limits = {});

  // The body of the final 2xx response to a GET of `address`, or the one error
  // of the exchange: `Get "ADDRESS": CAUSE` (ADDRESS the last one requested,
  // password shown as
  // "***") or `http error: STATUS` with the status line's code and reason as
  // sent. A body of announced length gets `spare_capacity` bytes of capacity
  // after its bytes, so that a reader which reads a little past the end can
  // read it where it lies.
  [[nodiscard]] Result<std::string> Get(std::string_view address, std::size_t spare_capacity) const;

private:
  std::string user_agent_;
  FetchLimits limits_;
};
