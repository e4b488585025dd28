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

// What the command line may change about fetching.
struct FetchSettings {
  // The proxy every request goes through (http://, https://, socks5:// or socks5h://, user and
  // password allowed); empty for none. The environment's proxy variables are never read.
  std::string proxy;
  // The deadline of one whole try, redirects included, in milliseconds; 0 for none of its own.
  std::int64_t try_deadline_ms = 0;
  // How many more tries a fetch gets after a failure with a passing cause: connection refused
  // or reset, a deadline, HTTP 429, 500, 502, 503 or 504.
  std::int32_t retries = 0;
};

// The fetch settings and the exchange. Each Get uses a connection of its own,
// closed when it returns, so two fetches share nothing.
class HttpClient {
public:
  // Takes the User-Agent value and the fetch settings. TLS trusts the roots of trust_roots,
  // for the feed's hosts and an https:// proxy alike.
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
};
