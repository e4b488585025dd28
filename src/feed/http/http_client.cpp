#include "feed/http/http_client.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <unistd.h>

#include "base/ascii.hpp"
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

// "10 min", "30 s", or milliseconds where the bound is no whole second (a shortened test bound).
std::string durationText(long ms) {
  if (ms >= 60'000 && ms % 60'000 == 0) {
    return std::to_string(ms / 60'000) + " min";
  }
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

std::string fetchTimeout(const FetchLimits &limits) {
  return "timeout: fetch not finished within " + durationText(limits.fetch_ms);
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
  // "Couldn't connect to server" says less than the system's own reason.
  if (code == CURLE_COULDNT_CONNECT) {
    long os_error = 0;
    if (curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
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
  bool stopped_at_head = false; // the status was not 2xx, so the body was not read
  BodyBuffer body;
  std::size_t body_limit;
  GzipDecoder decoder;
  std::optional<std::string> failure; // why a callback ended the transfer

  // Gives false to end the transfer.
  bool TakeHeaderLine(std::string_view line) {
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
bool configure(CURL *handle, char *error_buffer, const FetchLimits &limits) {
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
  // No proxy, whatever the environment says.
  check(curl_easy_setopt(handle, CURLOPT_PROXY, ""));
  check(curl_easy_setopt(handle, CURLOPT_NOPROXY, "*"));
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

// Which bound ended a transfer that libcurl timed out: the whole fetch's when its time is up,
// else the connection's when none was made, else the low speed's.
std::string timeoutCause(CURL *handle, const FetchLimits &limits, Clock::time_point deadline) {
  // libcurl counts from its own clock reading; a few milliseconds either way are the same
  // bound.
  if (Clock::now() + std::chrono::milliseconds(50) >= deadline) {
    return fetchTimeout(limits);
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

HttpClient::HttpClient(std::string user_agent, FetchLimits limits)
    : user_agent_(std::move(user_agent)), limits_(ShortenedForTests(limits)) {}

Result<std::string> HttpClient::Get(std::string_view address, std::size_t spare_capacity) const {
  Result<Uri> parsed = ParseAddress(address);
  if (!parsed) {
    return Fail(exchangeError(address, parsed.error().message));
  }
  Uri current = std::move(*parsed);

  startLibcurl();
  const Handle handle(curl_easy_init());
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (!handle || !configure(handle.get(), error_buffer, limits_)) {
    return Fail(exchangeError(FormatUri(current), kClientNotStarted));
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.fetch_ms);
  std::optional<std::string> referer;
  for (int redirects = 0;; ++redirects) {
    const std::string shown = FormatUri(current);
    std::string scheme = current.scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), AsciiToLower);
    if (scheme != "http" && scheme != "https") {
      return Fail(exchangeError(shown, unsupportedScheme(scheme)));
    }
    if (current.host.empty()) {
      return Fail(exchangeError(shown, kNoHost));
    }

    std::optional<HeaderList> headers = requestHeaders(current, user_agent_, referer);
    if (!headers) {
      return Fail(exchangeError(shown, kClientNotStarted));
    }
    const std::string url = requestUrl(current);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return Fail(exchangeError(shown, fetchTimeout(limits_)));
    }
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    Exchange exchange(limits_.max_body_bytes, spare_capacity);
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle.get(), CURLOPT_SSL_CTX_DATA, &exchange);
    error_buffer[0] = '\0';
    const CURLcode code = curl_easy_perform(handle.get());
    if (exchange.failure) {
      return Fail(exchangeError(shown, *exchange.failure));
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return Fail(exchangeError(shown, timeoutCause(handle.get(), limits_, deadline)));
    }
    if (code != CURLE_OK && !exchange.stopped_at_head) {
      return Fail(exchangeError(shown, curlCause(handle.get(), code, error_buffer)));
    }

    Result<std::optional<Redirect>> redirect =
        NextRedirect(current, exchange.code, exchange.location, redirects);
    if (!redirect) {
      return Fail(exchangeError(shown, redirect.error().message));
    }
    if (*redirect) {
      current = std::move((*redirect)->target);
      referer = std::move((*redirect)->referer);
      continue;
    }

    if (exchange.code < 200 || exchange.code > 299) {
      return Fail(statusError(exchange.status_text));
    }
    // The end of the body: a gzip member cut short fails the fetch here.
    if (std::optional<std::string> cause = exchange.decoder.Finish()) {
      return Fail(exchangeError(shown, *cause));
    }
    return exchange.body.Take();
  }
}
