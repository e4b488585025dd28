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

// The fetch settings and the exchange. Each Get uses a connection of its own,
// closed when it returns, so two fetches share nothing.
class HttpClient {
public:
  // Takes the User-Agent value. TLS trusts the roots of trust_roots.
  explicit HttpClient(std::string user_agent);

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
};
