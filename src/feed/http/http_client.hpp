// The HTTP(S) exchange of one fetch: a GET with fixed header fields, redirects
// followed by the system's own rules, the status test, and the whole body read
// into memory with gzip decoded. It knows nothing of feeds; recognising and
// reading the body is feed_reader's.
#pragma once

#include <cstddef>
#include <cstdint>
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
  std::int64_t fetch_ms = 10 * 60'000;   // the whole fetch, redirects included (-timeout)
  std::size_t max_body_bytes = kMaxBodyBytes;
};

// `limits` with each bound made no larger than the test-only setting GHFEED_TEST_LIMITS asks
// ("connect_ms=N,low_speed_seconds=N,fetch_ms=N,max_body_bytes=N", any of them): tests use it
// to reach the bounds quickly. It can only shorten a bound, never lengthen or lift one.
[[nodiscard]] FetchLimits ShortenedForTests(FetchLimits limits);

// What the command line may change about fetching.
struct FetchSettings {
  // The proxy every request goes through (http://, https://, socks5:// or socks5h://, user and
  // password allowed); empty for none. The environment's proxy variables are never read.
  std::string proxy;
  // The deadline of one whole try, redirects included, in milliseconds, in place of the
  // 10 minutes of FetchLimits; 0 for that default.
  std::int64_t try_deadline_ms = 0;
  // How many more tries a fetch gets after a failure with a passing cause: connection refused
  // or reset, a deadline, HTTP 429, 500, 502, 503 or 504.
  std::int32_t retries = 0;
};

// The fetch settings and the exchange. Each Get uses a connection of its own,
// closed when it returns, so two fetches share nothing.
class HttpClient {
public:
  // Takes the User-Agent value and the fetch settings; the bounds of each try are
  // FetchLimits with the settings' deadline, ShortenedForTests applied. TLS trusts the roots
  // of trust_roots, for the feed's hosts and an https:// proxy alike.
  explicit HttpClient(std::string user_agent, FetchSettings settings = {});

  // The body of the final 2xx response to a GET of `address`, or the one error
  // of the exchange: `Get "ADDRESS": CAUSE` (ADDRESS the last one requested,
  // password shown as
  // "***") or `http error: STATUS` with the status line's code and reason as
  // sent. A body of announced length gets `spare_capacity` bytes of capacity
  // after its bytes, so that a reader which reads a little past the end can
  // read it where it lies. With retries, a failure with a passing cause is tried again after
  // a wait of 1 s, 2 s, 4 s and so on (at most 60 s), or what the response's Retry-After field
  // asks (at most 60 s); only the last try's error is given.
  [[nodiscard]] Result<std::string> Get(std::string_view address, std::size_t spare_capacity) const;

private:
  struct Try;
  [[nodiscard]] Try tryGet(std::string_view address, std::size_t spare_capacity) const;

  FetchSettings settings_;
  std::string user_agent_;
  FetchLimits limits_;
};
