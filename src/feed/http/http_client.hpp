// The HTTP(S) exchange of one fetch: a GET with fixed header fields, redirects
// followed by the system's own rules, the status test, and the whole body read
// into memory with gzip decoded. It knows nothing of feeds; recognising and
// reading the body is feed_reader's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "feed/http/proxy_settings.hpp"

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

// What the command line may change about fetching.
struct FetchSettings {
  // The proxy every request goes through; none for a direct connection. The environment's
  // proxy variables are never read.
  std::optional<ProxySettings> proxy;
  // The deadline of one whole try, redirects included, in milliseconds; 0 for none, and then
  // the 10 minutes of FetchLimits bound the whole fetch, every try and wait together.
  std::int64_t try_deadline_ms = 0;
  // How many more tries a fetch gets after a failure with a passing cause (retry_policy).
  std::int32_t retries = 0;
};

// The fetch settings and the exchange. Each Get uses a connection of its own,
// closed when it returns, so two fetches share nothing.
class HttpClient {
public:
  // Takes the User-Agent value and the fetch settings; the bounds of each try are
  // FetchLimits with the settings' deadline (test_hooks may shorten them). TLS trusts the
  // roots of trust_roots, for the feed's hosts and an https:// proxy alike.
  explicit HttpClient(std::string user_agent, FetchSettings settings = {});

  // The body of the final 2xx response to a GET of `address`, or the one error
  // of the exchange: `Get "ADDRESS": CAUSE` (ADDRESS the last one requested,
  // password shown as
  // "***") or `http error: STATUS` with the status line's code and reason as
  // sent. A body of announced length gets `spare_capacity` bytes of capacity
  // after its bytes, so that a reader which reads a little past the end can
  // read it where it lies. With retries, a failure with a passing cause is tried again after
  // the wait retry_policy gives; only the last try's error is given.
  [[nodiscard]] Result<std::string> Get(std::string_view address, std::size_t spare_capacity) const;

private:
  struct Try;
  [[nodiscard]] Try tryGet(std::string_view address, std::size_t spare_capacity,
                           std::chrono::steady_clock::time_point deadline) const;

  FetchSettings settings_;
  std::string user_agent_;
  FetchLimits limits_;
};
