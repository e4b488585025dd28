#include "feed/http/http_client.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/ascii.hpp"
#include "base/errno_text.hpp"
#include "base/quote.hpp"
#include "feed/http/body_buffer.hpp"
#include "feed/http/gzip_decoder.hpp"
#include "feed/http/redirect_policy.hpp"
#include "feed/http/trust_roots.hpp"
#include "feed/url/url.hpp"

namespace {

// The fixed texts of the exchange. Causes reported by libcurl are shortened by
// curlCause.
constexpr std::string_view kNoHost = "no host in address";
constexpr std::string_view kClientNotStarted = "cannot start the HTTP client";
constexpr std::string_view kOutOfMemory = "out of memory reading the body";
constexpr std::string_view kHeaderTooLarge = "response header too large";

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

std::string exchangeError(std::string_view address, std::string_view cause) {
  std::string message = "Get ";
  message += QuoteText(RedactAddress(address));
  message += ": ";
  message += cause;
  return message;
}

std::string unsupportedScheme(std::string_view scheme) {
  return "unsupported protocol scheme " + QuoteText(scheme);
}

std::string statusError(std::string_view status_text) {
  return "http error: " + std::string(status_text);
}

// "256 MiB", or the exact count where it is no whole number of MiB (a shortened test limit).
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) {
    return std::to_string(bytes / kMiB) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

// "30 s", or milliseconds where the bound is no whole second (a shortened test bound).
std::string durationText(long ms) {
  if (ms % 1000 == 0) {
    return std::to_string(ms / 1000) + " s";
  }
  return std::to_string(ms) + " ms";
}

std::string bodyTooLarge(std::size_t limit) {
  return "response body larger than " + sizeText(limit);
}

// The bounds' own causes: libcurl's words differ between its versions and say less.
std::string connectTimeout(const FetchLimits &limits) {
  return "timeout: no connection within " + durationText(limits.connect_ms);
}

std::string lowSpeedTimeout(const FetchLimits &limits) {
  return "timeout: less than " + std::to_string(limits.low_speed_bytes_per_second) +
         " bytes/s for " + durationText(limits.low_speed_seconds * 1000);
}

using Clock = std::chrono::steady_clock;

// The machine's memory in bytes; all of it when the system cannot say.
unsigned long long physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) {
    return ULLONG_MAX;
  }
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
}

std::string_view trimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// EMFILE or ENFILE when the process can open no further descriptor, else 0.
long descriptorShortage() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    ::close(probe);
    return 0;
  }
  return errno == EMFILE || errno == ENFILE ? errno : 0;
}

// libcurl's texts start sentences with capitals and carry timings ("after 12
// ms") that say nothing about the fault; the cause keeps the words, in lower
// case where they are plain words.
std::string curlCause(CURL *handle, CURLcode code, const char *error_buffer) {
  std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  for (size_t at = text.find(" after "); at != std::string::npos; at = text.find(" after ", at)) {
    size_t end = at + 7;
    while (end < text.size() && IsAsciiDigit(text[end])) {
      ++end;
    }
    if (end > at + 7 && text.compare(end, 3, " ms") == 0) {
      text.erase(at, end + 3 - at);
    } else {
      at += 7;
    }
  }
  // "Couldn't connect to server" says less than the system's own reason. When no descriptor
  // was left for the socket, libcurl keeps no reason at all: a socket of our own tells.
  if (code == CURLE_COULDNT_CONNECT) {
    long os_error = 0;
    if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) != CURLE_OK || os_error == 0) {
      os_error = descriptorShortage();
    }
    if (os_error != 0) {
      if (const size_t colon = text.rfind(": "); colon != std::string::npos) {
        text.replace(colon + 2, std::string::npos, std::strerror(static_cast<int>(os_error)));
      }
    }
  }
  // The first word of the text and of each ": " piece, when it is only letters
  // and apostrophes (so host names and paths keep their case).
  for (size_t start = 0; start != std::string::npos;) {
    size_t end = start;
    while (end < text.size() && (IsAsciiAlpha(text[end]) || text[end] == '\'')) {
      ++end;
    }
    if (end == text.size() || text[end] == ' ' || text[end] == ':') {
      std::transform(text.begin() + static_cast<std::ptrdiff_t>(start),
                     text.begin() + static_cast<std::ptrdiff_t>(end),
                     text.begin() + static_cast<std::ptrdiff_t>(start), AsciiToLower);
    }
    start = text.find(": ", start);
    if (start != std::string::npos) {
      start += 2;
    }
  }
  return text;
}

// One request and its response, as libcurl's callbacks see them.
struct Exchange {
  Exchange(std::size_t limit, std::size_t spare) : body(limit, spare), body_limit(limit) {}

  enum class Stage { StatusLine, Head, Body };
  Stage stage = Stage::StatusLine;
  int code = 0;
  std::string status_text; // the status line after the protocol version and its spaces
  bool location_seen = false;
  std::string location; // the first Location field; empty counts as none
  bool encoding_seen = false;
  bool gzip = false;
  std::optional<unsigned long long> content_length;
  std::optional<std::string> retry_after; // the first Retry-After field
  bool stopped_at_head = false;           // the status was not 2xx, so the body was not read
  BodyBuffer body;
  std::size_t body_limit;
  GzipDecoder decoder;
  std::optional<std::string> failure; // why a callback ended the transfer

  std::size_t head_bytes = 0; // of the header lines received so far

  // Gives false to end the transfer.
  bool TakeHeaderLine(std::string_view line) {
    head_bytes += line.size();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    switch (stage) {
    case Stage::StatusLine:
      takeStatusLine(line);
      return true;
    case Stage::Head:
      if (line.empty()) {
        return endOfHead();
      }
      takeField(line);
      return true;
    case Stage::Body: // trailer fields of a chunked body
      return true;
    }
    return true;
  }

  bool TakeBody(std::string_view data) {
    if (!gzip) {
      if (!body.Append(data)) {
        failure = bodyTooLarge(body_limit);
      }
      return !failure;
    }
    failure = decoder.Feed(data, [this](std::string_view decoded) -> std::optional<std::string> {
      if (!body.Append(decoded)) {
        return bodyTooLarge(body_limit);
      }
      return std::nullopt;
    });
    return !failure;
  }

private:
  void takeStatusLine(std::string_view line) {
    // Each response head starts afresh: an interim 1xx response has a head of
    // its own.
    stage = Stage::Head;
    code = 0;
    status_text.clear();
    location_seen = false;
    location.clear();
    encoding_seen = false;
    gzip = false;
    content_length.reset();
    retry_after.reset();
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      line.remove_prefix(space);
      line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
      status_text = line;
    }
    for (size_t i = 0; i < 3 && i < status_text.size() && IsAsciiDigit(status_text[i]); ++i) {
      code = code * 10 + (status_text[i] - '0');
    }
  }

  void takeField(std::string_view line) {
    if (line.front() == ' ' || line.front() == '\t') {
      return; // an obsolete folded continuation: nothing here reads it
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimSpaces(line.substr(colon + 1));
    if (EqualsIgnoringAsciiCase(name, "location") && !location_seen) {
      location_seen = true;
      location = value;
    } else if (EqualsIgnoringAsciiCase(name, "retry-after") && !retry_after) {
      retry_after = std::string(value);
    } else if (EqualsIgnoringAsciiCase(name, "content-encoding") && !encoding_seen) {
      encoding_seen = true;
      gzip = EqualsIgnoringAsciiCase(value, "gzip");
    } else if (EqualsIgnoringAsciiCase(name, "content-length") && !value.empty() &&
               value.find_first_not_of("0123456789") == std::string_view::npos &&
               value.size() < 19) {
      content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
    }
  }

  bool endOfHead() {
    if (code >= 100 && code < 200) {
      stage = Stage::StatusLine;
      return true;
    }
    stage = Stage::Body;
    if (code < 200 || code > 299) {
      stopped_at_head = true;
      return false;
    }
    // A body of announced length goes into a buffer of that length at once, so it is never
    // copied to grow; one announced past the limit is refused before it is read. The length
    // of a gzip body says nothing of its decoded size.
    if (content_length && !gzip) {
      if (*content_length > body_limit) {
        failure = bodyTooLarge(body_limit);
        return false;
      }
      // A length beyond the machine's memory could not be held either way and is not
      // reserved: the buffer then grows as the bytes come.
      if (*content_length <= physicalMemory()) {
        body.ReserveAnnounced(static_cast<std::size_t>(*content_length));
      }
    }
    return true;
  }
};

// The callbacks are the border to C: nothing may unwind through libcurl, so a
// failed allocation ends the transfer with a cause instead.
size_t onHeader(char *data, size_t size, size_t count, void *user) noexcept {
  auto &exchange = *static_cast<Exchange *>(user);
  const size_t length = size * count;
  try {
    return exchange.TakeHeaderLine(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    exchange.failure = std::string(kOutOfMemory);
    return 0;
  }
}

size_t onBody(char *data, size_t size, size_t count, void *user) noexcept {
  auto &exchange = *static_cast<Exchange *>(user);
  const size_t length = size * count;
  try {
    return exchange.TakeBody(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    exchange.failure = std::string(kOutOfMemory);
    return 0;
  }
}

void startLibcurl() {
  // Once per process, before the first handle; the result shows in
  // curl_easy_init.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  static_cast<void>(started);
}

struct HandleCloser {
  void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
using Handle = std::unique_ptr<CURL, HandleCloser>;

struct ListFreer {
  void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFreer>;

// Hands the process's trusted roots to each TLS connection; libcurl itself is
// given none to load.
CURLcode onSslContext(CURL *, void *ssl_context, void *user) noexcept {
  auto &exchange = *static_cast<Exchange *>(user);
  try {
    Status trusted = TrustProcessRoots(static_cast<SSL_CTX *>(ssl_context));
    if (!trusted) {
      exchange.failure = std::move(trusted.error().message);
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  } catch (...) {
    exchange.failure = std::string(kOutOfMemory);
    return CURLE_OUT_OF_MEMORY;
  }
}

// The settings every request of a fetch shares. False when libcurl refuses one
// of them.
bool configure(CURL *handle, char *error_buffer, const std::string &proxy,
               const FetchLimits &limits) {
  bool ok = true;
  const auto check = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer));
  check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L));
  check(curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L));
  check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
  check(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  // Redirects are followed here, by the rules of HttpClient::Get.
  check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  // The target goes out as the URL module wrote it: no dot segments removed.
  check(curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L));
  check(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
  // The proxy of the command line or none, whatever the environment says: an empty no-proxy
  // list set here keeps libcurl from reading no_proxy too.
  check(curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str()));
  check(curl_easy_setopt(handle, CURLOPT_NOPROXY, proxy.empty() ? "*" : ""));
  // An https:// proxy is verified like the feed's host, against the same roots, loaded once:
  // libcurl hands the proxy's TLS context to onSslContext as well, and loads no bundle of its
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
  check(curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, onSslContext));
  // The bounds of every phase; the whole fetch's is set before each request (HttpClient::Get).
  check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms));
  check(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second));
  check(curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds));
  // A peer that vanishes without a word is noticed on an idle connection too.
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L));
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 60L));
  check(curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 60L));
  check(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader));
  check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody));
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

// Why a try ran out of time: the deadline of the whole try (10 minutes, or -timeout), in
// seconds.
std::string deadlineCause(std::int64_t deadline_ms) {
  std::string seconds = std::to_string(deadline_ms / 1000);
  if (const std::int64_t fraction = deadline_ms % 1000; fraction != 0) {
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') {
      digits.pop_back();
    }
    seconds += "." + digits;
  }
  return "timeout: fetch not done within " + seconds + " s";
}

// Which bound ended a transfer that libcurl timed out: the whole fetch's when its time is up,
// else the connection's when none was made, else the low speed's.
std::string timeoutCause(CURL *handle, const FetchLimits &limits, Clock::time_point deadline) {
  // libcurl counts from its own clock reading; a few milliseconds either way are the same
  // bound.
  if (Clock::now() + std::chrono::milliseconds(50) >= deadline) {
    return deadlineCause(limits.fetch_ms);
  }
  curl_off_t connected = 0;
  curl_off_t handshaken = 0;
  char *scheme = nullptr;
  (void)curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
  (void)curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  (void)curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
  const bool secure = scheme != nullptr && EqualsIgnoringAsciiCase(scheme, "https");
  if (connected == 0 || (secure && handshaken == 0)) {
    return connectTimeout(limits);
  }
  return lowSpeedTimeout(limits);
}

std::string badProxy(std::string_view cause) { return "proxy: " + std::string(cause); }

// A proxy address libcurl is given only when it names a host and a scheme this program
// supports; libcurl itself would take other schemes, or a bare host, as it sees fit.
Status checkProxy(std::string_view proxy) {
  if (proxy.empty()) {
    return {};
  }
  Result<Uri> parsed = ParseAddress(proxy);
  if (!parsed) {
    return Fail(badProxy(parsed.error().message));
  }
  std::string scheme = parsed->scheme;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), AsciiToLower);
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return Fail(badProxy(unsupportedScheme(scheme)));
  }
  if (parsed->host.empty()) {
    return Fail(badProxy(kNoHost));
  }
  return {};
}

// Failures that may pass by themselves: a refused or reset connection, a deadline.
bool isPassingFailure(CURL *handle, CURLcode code) {
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return true;
  }
  long os_error = 0;
  if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) != CURLE_OK) {
    return false;
  }
  return os_error == ECONNRESET || (code == CURLE_COULDNT_CONNECT && os_error == ECONNREFUSED);
}

bool isPassingStatus(int code) {
  return code == 429 || code == 500 || code == 502 || code == 503 || code == 504;
}

constexpr std::chrono::seconds kLongestWait{60};

// The wait a Retry-After value asks for, delay-seconds or an HTTP date, at most a minute; none
// for a value that reads as neither.
std::optional<std::chrono::seconds> retryAfter(std::string_view value) {
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
    if (value.size() > 4) {
      return kLongestWait;
    }
    return std::min(std::chrono::seconds(std::stoi(std::string(value))), kLongestWait);
  }
  // IMF-fixdate, the form senders must use, such as "Sun, 06 Nov 1994 08:49:37 GMT". The
  // program never sets a locale, so the names read are the English ones.
  std::tm parts{};
  const std::string text(value);
  const char *end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  const std::time_t when = timegm(&parts);
  const std::time_t now = std::time(nullptr);
  if (when == static_cast<std::time_t>(-1) || when <= now) {
    return std::chrono::seconds(0);
  }
  return std::min(std::chrono::seconds(when - now), kLongestWait);
}

// 1 s before the first retry, then twice the wait before, at most a minute.
std::chrono::seconds backoffWait(std::int32_t retry) {
  return retry >= 6 ? kLongestWait : std::min(std::chrono::seconds(1 << retry), kLongestWait);
}

// Tests shorten the waits through GHFEED_TEST_WAIT_DIVISOR, a whole number by which every wait
// is divided; it can only shorten them.
std::int64_t waitDivisor() {
  const char *text = std::getenv("GHFEED_TEST_WAIT_DIVISOR");
  if (text == nullptr) {
    return 1;
  }
  const long long divisor = std::strtoll(text, nullptr, 10);
  return divisor > 1 ? divisor : 1;
}

void waitBeforeRetry(std::chrono::seconds wait) {
  const std::int64_t milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() / waitDivisor();
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000 * 1000000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

} // namespace

FetchLimits ShortenedForTests(FetchLimits limits) {
  const char *setting = std::getenv("GHFEED_TEST_LIMITS");
  if (setting == nullptr) {
    return limits;
  }
  const auto shorten = [](auto &bound, std::string_view value) {
    using Bound = std::remove_reference_t<decltype(bound)>;
    if (value.empty() || value.size() > 12 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
      return;
    }
    const unsigned long long asked = std::strtoull(std::string(value).c_str(), nullptr, 10);
    if (asked > 0 && asked < static_cast<unsigned long long>(bound)) {
      bound = static_cast<Bound>(asked);
    }
  };
  std::string_view rest = setting;
  while (!rest.empty()) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view item = rest.substr(0, comma);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    if (name == "connect_ms") {
      shorten(limits.connect_ms, value);
    } else if (name == "low_speed_seconds") {
      shorten(limits.low_speed_seconds, value);
    } else if (name == "fetch_ms") {
      shorten(limits.fetch_ms, value);
    } else if (name == "max_body_bytes") {
      shorten(limits.max_body_bytes, value);
    }
  }
  return limits;
}

// One try of a fetch: its result, and whether a failure has a passing cause worth another try.
struct HttpClient::Try {
  Result<std::string> result;
  bool passing = false;
  std::optional<std::chrono::seconds> retry_after = std::nullopt; // what the response asked
};

// The default bounds, with the deadline of the settings in place of the default one.
FetchLimits limitsFor(const FetchSettings &settings) {
  FetchLimits limits;
  if (settings.try_deadline_ms > 0) {
    limits.fetch_ms = settings.try_deadline_ms;
  }
  return ShortenedForTests(limits);
}

HttpClient::HttpClient(std::string user_agent, FetchSettings settings)
    : settings_(std::move(settings)), user_agent_(std::move(user_agent)),
      limits_(limitsFor(settings_)) {}

Result<std::string> HttpClient::Get(std::string_view address, std::size_t spare_capacity) const {
  for (std::int32_t retry = 0;; ++retry) {
    Try attempt = tryGet(address, spare_capacity);
    if (attempt.result || !attempt.passing || retry >= settings_.retries) {
      return std::move(attempt.result);
    }
    waitBeforeRetry(attempt.retry_after ? *attempt.retry_after : backoffWait(retry));
  }
}

HttpClient::Try HttpClient::tryGet(std::string_view address, std::size_t spare_capacity) const {
  Result<Uri> parsed = ParseAddress(address);
  if (!parsed) {
    return {Fail(exchangeError(address, parsed.error().message))};
  }
  Uri current = std::move(*parsed);
  if (Status proxy = checkProxy(settings_.proxy); !proxy) {
    return {Fail(exchangeError(FormatUri(current), proxy.error().message))};
  }

  startLibcurl();
  const Handle handle(curl_easy_init());
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (!handle || !configure(handle.get(), error_buffer, settings_.proxy, limits_)) {
    return {Fail(exchangeError(FormatUri(current), kClientNotStarted))};
  }
  // The deadline holds for the whole try: each request gets what is left of it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.fetch_ms);
  std::optional<std::string> referer;
  for (int redirects = 0;; ++redirects) {
    const std::string shown = FormatUri(current);
    std::string scheme = current.scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), AsciiToLower);
    if (scheme != "http" && scheme != "https") {
      return {Fail(exchangeError(shown, unsupportedScheme(scheme)))};
    }
    if (current.host.empty()) {
      return {Fail(exchangeError(shown, kNoHost))};
    }
    std::optional<HeaderList> headers = requestHeaders(current, user_agent_, referer);
    if (!headers) {
      return {Fail(exchangeError(shown, kClientNotStarted))};
    }
    const std::string url = requestUrl(current);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return {Fail(exchangeError(shown, deadlineCause(limits_.fetch_ms))), true};
    }
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::min<std::int64_t>(left.count(), LONG_MAX)));
    Exchange exchange(limits_.max_body_bytes, spare_capacity);
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle.get(), CURLOPT_SSL_CTX_DATA, &exchange);
    error_buffer[0] = '\0';
    const CURLcode code = curl_easy_perform(handle.get());
    if (exchange.failure) {
      return {Fail(exchangeError(shown, *exchange.failure))};
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return {Fail(exchangeError(shown, timeoutCause(handle.get(), limits_, deadline))), true};
    }
    if (code != CURLE_OK && exchange.stage == Exchange::Stage::Head &&
        headerOutgrewLibcurl(code, exchange.head_bytes)) {
      return {Fail(exchangeError(shown, kHeaderTooLarge))};
    }
    if (code != CURLE_OK && exchange.stage == Exchange::Stage::StatusLine &&
        code != CURLE_COULDNT_CONNECT) {
      // Before any response, a failure for want of descriptors (libcurl's own wake-up pipe,
      // its resolver) comes out as "out of memory" or worse.
      if (const long shortage = descriptorShortage(); shortage != 0) {
        return {Fail(exchangeError(shown, ErrnoText(static_cast<int>(shortage))))};
      }
    }
    if (code != CURLE_OK && !exchange.stopped_at_head) {
      return {Fail(exchangeError(shown, curlCause(handle.get(), code, error_buffer))),
              isPassingFailure(handle.get(), code)};
    }

    Result<std::optional<Redirect>> redirect =
        NextRedirect(current, exchange.code, exchange.location, redirects);
    if (!redirect) {
      return {Fail(exchangeError(shown, redirect.error().message))};
    }
    if (*redirect) {
      current = std::move((*redirect)->target);
      referer = std::move((*redirect)->referer);
      continue;
    }

    if (exchange.code < 200 || exchange.code > 299) {
      return {Fail(statusError(exchange.status_text)), isPassingStatus(exchange.code),
              exchange.retry_after ? retryAfter(*exchange.retry_after) : std::nullopt};
    }
    // The end of the body: a gzip member cut short fails the fetch here.
    if (std::optional<std::string> cause = exchange.decoder.Finish()) {
      return {Fail(exchangeError(shown, *cause))};
    }
    return {exchange.body.Take()};
  }
}
