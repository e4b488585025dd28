// The libcurl session of one fetch try: a handle set up once with what every request of the
// try shares (the proxy, the bounds, TLS, the callbacks), and one request at a time over it,
// its response heads read by response_head and its body gathered and gzip-decoded as it comes.
// A failed transfer comes back with its cause worded and classified for the retry policy.
// Redirects, statuses and the order of tries belong to the HTTP client.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feed/http/http_client.hpp"
#include "feed/http/proxy_settings.hpp"
#include "feed/http/response_head.hpp"
#include "feed/http/retry_policy.hpp"
#include "feed/url/url.hpp"

// What one request gave: the server's final head, and the body when its status is 2xx.
struct Response {
  ResponseHead head;
  std::string body;
};

// Why one request failed: the cause as the user sees it, and what it means for another try.
struct TransferFailure {
  std::string cause;
  TryFailure retry;
};

class CurlSession {
public:
  using Clock = std::chrono::steady_clock;

  // A session for requests through `proxy` (none: direct), bounded by `limits`; both are held
  // by reference and must outlive the session (one try of HttpClient::Get). Ready() tells
  // whether libcurl took every setting.
  CurlSession(const std::optional<ProxySettings> &proxy, const FetchLimits &limits);
  ~CurlSession();
  CurlSession(const CurlSession &) = delete;
  CurlSession &operator=(const CurlSession &) = delete;

  [[nodiscard]] bool Ready() const { return ready_; }

  // A GET of `target` with the fixed header fields, ending by `deadline`. A non-2xx final
  // head is a Response without a body; a proxy that refuses the tunnel is a failure whose
  // cause names the proxy. A body of announced length gets `spare_capacity` bytes of capacity
  // after it.
  [[nodiscard]] std::expected<Response, TransferFailure>
  Get(const Uri &target, std::string_view user_agent, const std::optional<std::string> &referer,
      Clock::time_point deadline, std::size_t spare_capacity);

private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  const std::optional<ProxySettings> &proxy_;
  const FetchLimits &limits_;
  bool ready_ = false;
};
