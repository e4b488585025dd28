#include "feed/http/curl_session.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <curl/curl.h>

#include "base/ascii.hpp"
#include "base/errno_text.hpp"
#include "feed/http/exchange.hpp"
#include "feed/http/fetch_causes.hpp"

namespace {

// Whether libcurl gave up on a response head that outgrew its bounds (100 KiB a line, some
// hundreds of KiB in all) rather than on a fault of the connection: after the status line it
// says "out of memory" (7.x) or "too large" (8.x) for a line, and a receive error for the
// whole head.
bool headerOutgrewLibcurl(CURLcode code, std::size_t head_bytes) {
  constexpr std::size_t kLargeHead = 100 * 1024;
#if LIBCURL_VERSION_NUM >= 0x080600
  if (code == CURLE_TOO_LARGE) {
    return true;
  }
#endif
  return code == CURLE_OUT_OF_MEMORY || (code == CURLE_RECV_ERROR && head_bytes >= kLargeHead);
}

void startLibcurl() {
  // Once per process, before the first handle; the result shows in
  // curl_easy_init.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  static_cast<void>(started);
}

struct ListFreer {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFreer>;

// The settings every request of a try shares. False when libcurl refuses one of them.
bool configure(CURL *handle, char *error_buffer, const std::optional<ProxySettings> &proxy,
               const FetchLimits &limits) {
  bool ok = true;
  const auto check = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer));
  check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L));
  check(curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L));
  check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  // Redirects are followed by the HTTP client's own rules.
  check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  // The target goes out as the URL module wrote it: no dot segments removed.
  check(curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L));
  check(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  if (proxy) {
    // Scheme, host and port only, so that libcurl reads nothing of its own into the address;
    // the user and password go apart. Once a proxy is set libcurl never goes direct, and the
    // empty no-proxy list keeps it from reading no_proxy.
    check(curl_easy_setopt(handle, CURLOPT_PROXY, proxy->Address().c_str()));
    check(curl_easy_setopt(handle, CURLOPT_NOPROXY, ""));
    if (proxy->user) {
      check(curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy->user->c_str()));
      check(curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD,
                             proxy->password ? proxy->password->c_str() : ""));
      // Basic only: one CONNECT per connection, so the first final head is the tunnel's.
      check(curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)));
    }
    // A tunnel of its own for every request: the heads of a reused tunnel would start without
    // the proxy's answer.
    check(curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L));
  } else {
    // None, whatever the environment says.
    check(curl_easy_setopt(handle, CURLOPT_PROXY, ""));
    check(curl_easy_setopt(handle, CURLOPT_NOPROXY, "*"));
  }
  // An https:// proxy is verified like the feed's host, against the same roots, loaded once:
  // libcurl hands the proxy's TLS context to OnSslContext as well, and loads no bundle of its
  // own.
  check(curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L));
  check(curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr));
  check(curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr));
  // gzip is asked for and decoded here; libcurl would decode other codings as
  // well.
  check(curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L));
  check(curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)));
  check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  check(curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr));
  check(curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr));
  check(curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, OnSslContext));
  // The bounds of every phase; the whole try's is set before each request.
  check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms));
  check(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second));
  check(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds));
  // A peer that vanishes without a word is noticed on an idle connection too.
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L));
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 60L));
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 60L));
  check(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader));
  check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody));
  return ok;
}

bool hasOnlyAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What libcurl is asked for: no user-info (it would send it as credentials), no
// fragment, no empty port. A space in the query, which no request line may hold
// and libcurl refuses, goes out escaped.
std::string requestUrl(const Uri &uri) {
  Uri wire;
  wire.scheme = uri.scheme;
  wire.has_authority = true;
  wire.host = uri.host;
  wire.has_port = uri.has_port && !uri.port.empty();
  wire.port = uri.port;
  wire.path = uri.path;
  wire.has_query = uri.has_query;
  for (char c : uri.query) {
    if (c == ' ') {
      wire.query += "%20";
    } else {
      wire.query += c;
    }
  }
  return FormatUri(wire);
}

// The header fields of every request, in this order; libcurl's own Accept is
// removed.
std::optional<HeaderList> requestHeaders(const Uri &uri, std::string_view user_agent,
                                         const std::optional<std::string> &referer) {
  std::vector<std::string> fields;
  // The Host field names the address's host and port as written; a non-ASCII
  // host is left to libcurl, which sends it in its ASCII form.
  if (hasOnlyAscii(uri.host)) {
    std::string host = "Host: " + uri.host;
    if (uri.has_port && !uri.port.empty()) {
      host += ":" + uri.port;
    }
    fields.push_back(std::move(host));
  }
  fields.push_back("User-Agent: " + std::string(user_agent));
  if (referer) {
    fields.push_back("Referer: " + *referer);
  }
  fields.emplace_back("Accept-Encoding: gzip");
  fields.emplace_back("Accept:");
  curl_slist *list = nullptr;
  for (const std::string &field : fields) {
    curl_slist *longer = curl_slist_append(list, field.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return std::nullopt;
    }
    list = longer;
  }
  return HeaderList(list);
}

// Which bound ended a transfer that libcurl timed out: the whole try's when its time is up,
// else the connection's when none was made, else the low speed's.
std::string timeoutCause(CURL *handle, const FetchLimits &limits,
                         CurlSession::Clock::time_point deadline) {
  // libcurl counts from its own clock reading; a few milliseconds either way are the same
  // bound.
  if (CurlSession::Clock::now() + std::chrono::milliseconds(50) >= deadline) {
    return DeadlineCause(limits.fetch_ms);
  }
  curl_off_t connected = 0;
  curl_off_t handshaken = 0;
  char *scheme = nullptr;
  (void)curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
  (void)curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  (void)curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
  const bool secure = scheme != nullptr && EqualsIgnoringAsciiCase(scheme, "https");
  if (connected == 0 || (secure && handshaken == 0)) {
    return ConnectTimeout(limits);
  }
  return LowSpeedTimeout(limits);
}

bool isConnectionErrno(long os_error) {
  return os_error == ECONNRESET || os_error == ECONNREFUSED || os_error == EPIPE ||
         os_error == ECONNABORTED;
}

// Whether a TLS handshake failed because the peer closed or reset the connection, which
// libcurl reports only in its text: OpenSSL's "SSL_ERROR_SYSCALL" (a close without a word)
// or "unexpected eof", or the system's reason for a reset.
bool handshakeLostPeer(std::string_view text) {
  return text.find("SSL_ERROR_SYSCALL") != std::string_view::npos ||
         text.find("unexpected eof") != std::string_view::npos ||
         text.find(std::strerror(ECONNRESET)) != std::string_view::npos ||
         text.find(std::strerror(EPIPE)) != std::string_view::npos;
}

// What a failed transfer means for another try: a connection refused, reset or closed before
// or inside the reply (over TLS too), or a deadline, may pass; anything else is final.
TryFailure::Kind transferFailureKind(CURL *handle, CURLcode code, const char *error_buffer) {
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return TryFailure::Kind::Deadline;
  }
  long os_error = 0;
  (void)curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
  switch (code) {
  case CURLE_GOT_NOTHING:  // closed with no reply
  case CURLE_PARTIAL_FILE: // closed inside the body
  case CURLE_RECV_ERROR:   // reset, or a TLS record cut short by the peer
  case CURLE_SEND_ERROR:
    return TryFailure::Kind::Connection;
  case CURLE_SSL_CONNECT_ERROR:
    return isConnectionErrno(os_error) || handshakeLostPeer(error_buffer)
               ? TryFailure::Kind::Connection
               : TryFailure::Kind::Final;
  default:
    return isConnectionErrno(os_error) ? TryFailure::Kind::Connection : TryFailure::Kind::Final;
  }
}

// Why a finished transfer failed, and what that means for another try.
TransferFailure failureOf(CURL *handle, CURLcode code, const Exchange &exchange,
                          const char *error_buffer, const FetchLimits &limits,
                          CurlSession::Clock::time_point deadline) {
  const auto final = [](std::string cause) {
    return TransferFailure{std::move(cause), {TryFailure::Kind::Final, 0, std::nullopt}};
  };
  if (exchange.tunnel_refused) {
    const ResponseHead &answer = *exchange.heads.Tunnel();
    if (answer.code == 0) {
      return final(std::string(kNoTunnelAnswer));
    }
    return {answer.status_text, {TryFailure::Kind::Status, answer.code, answer.retry_after}};
  }
  if (exchange.failure) {
    return final(*exchange.failure);
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return {timeoutCause(handle, limits, deadline), {TryFailure::Kind::Deadline, 0, std::nullopt}};
  }
  if (exchange.heads.InHead() && headerOutgrewLibcurl(code, exchange.head_bytes)) {
    return final(std::string(kHeaderTooLarge));
  }
  if (!exchange.heads.InHead() && !exchange.heads.Done() && code != CURLE_COULDNT_CONNECT) {
    // Before any response, a failure for want of descriptors (libcurl's own wake-up pipe,
    // its resolver) comes out as "out of memory" or worse.
    if (const long shortage = DescriptorShortage(); shortage != 0) {
      return final(ErrnoText(static_cast<int>(shortage)));
    }
  }
  return {CurlCause(handle, code, error_buffer),
          {transferFailureKind(handle, code, error_buffer), 0, std::nullopt}};
}

} // namespace

struct CurlSession::Handle {
  struct Closer {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, Closer> curl;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

CurlSession::CurlSession(const std::optional<ProxySettings> &proxy, const FetchLimits &limits)
    : handle_(std::make_unique<Handle>()), proxy_(proxy), limits_(limits) {
  startLibcurl();
  handle_->curl.reset(curl_easy_init());
  ready_ = handle_->curl && configure(handle_->curl.get(), handle_->error_buffer, proxy, limits);
}

CurlSession::~CurlSession() = default;

std::expected<Response, TransferFailure> CurlSession::Get(const Uri &target,
                                                          std::string_view user_agent,
                                                          const std::optional<std::string> &referer,
                                                          Clock::time_point deadline,
                                                          std::size_t spare_capacity) {
  const auto fail = [](std::string cause, TryFailure::Kind kind = TryFailure::Kind::Final) {
    return std::unexpected(TransferFailure{std::move(cause), {kind, 0, std::nullopt}});
  };
  CURL *handle = handle_->curl.get();
  std::optional<HeaderList> headers = requestHeaders(target, user_agent, referer);
  if (!headers) {
    return fail(std::string(kClientNotStarted));
  }
  const std::string url = requestUrl(target);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    return fail(DeadlineCause(limits_.fetch_ms), TryFailure::Kind::Deadline);
  }
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::min<std::int64_t>(left.count(), LONG_MAX)));
  const bool through_tunnel =
      proxy_ && proxy_->SpeaksHttp() && EqualsIgnoringAsciiCase(target.scheme, "https");
  Exchange exchange(through_tunnel, limits_.max_body_bytes, spare_capacity);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &exchange);
  handle_->error_buffer[0] = '\0';
  const CURLcode code = curl_easy_perform(handle);

  if (code != CURLE_OK || exchange.failure || exchange.tunnel_refused) {
    if (!exchange.stopped_at_head || exchange.failure) {
      TransferFailure failure =
          failureOf(handle, code, exchange, handle_->error_buffer, limits_, deadline);
      // A failure before the way to the server is open is the proxy's, and says so: its
      // answer to CONNECT, its SOCKS reply, a connection to it that failed, or anything before
      // its answer.
      if (proxy_ && (exchange.tunnel_refused || exchange.heads.InTunnel() || code == CURLE_PROXY ||
                     code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT)) {
        failure.cause = ProxyCause(proxy_->Endpoint(), failure.cause);
      }
      return std::unexpected(std::move(failure));
    }
  }
  Response response{exchange.heads.Head(), {}};
  if (!exchange.stopped_at_head) {
    // The end of the body: a gzip member cut short fails the fetch here.
    if (std::optional<std::string> cause = exchange.decoder.Finish()) {
      return std::unexpected(TransferFailure{std::move(*cause), {}});
    }
    response.body = exchange.body.Take();
  }
  return response;
}
