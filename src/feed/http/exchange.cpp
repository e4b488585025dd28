#include "feed/http/exchange.hpp"

#include <climits>

#include <unistd.h>

#include "feed/http/fetch_causes.hpp"
#include "feed/http/trust_roots.hpp"

namespace {

// The machine's memory in bytes; all of it when the system cannot say.
unsigned long long physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) {
    return ULLONG_MAX;
  }
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
}

} // namespace

bool Exchange::TakeHeaderLine(std::string_view line) {
  head_bytes += line.size();
  switch (heads.TakeLine(line)) {
  case HeadEvent::None:
  case HeadEvent::TunnelOpen:
    return true;
  case HeadEvent::TunnelRefused:
    tunnel_refused = true;
    return false;
  case HeadEvent::FinalHead:
    return takeFinalHead();
  }
  return true;
}

bool Exchange::TakeBody(std::string_view data) {
  if (!heads.Head().gzip) {
    if (!body.Append(data)) {
      failure = BodyTooLarge(body_limit);
    }
    return !failure;
  }
  failure = decoder.Feed(data, [this](std::string_view decoded) -> std::optional<std::string> {
    if (!body.Append(decoded)) {
      return BodyTooLarge(body_limit);
    }
    return std::nullopt;
  });
  return !failure;
}

bool Exchange::takeFinalHead() {
  const ResponseHead &head = heads.Head();
  if (head.code < 200 || head.code > 299) {
    stopped_at_head = true;
    return false;
  }
  // A body of announced length goes into a buffer of that length at once, so it is never
  // copied to grow; one announced past the limit is refused before it is read. The length
  // of a gzip body says nothing of its decoded size.
  if (head.content_length && !head.gzip) {
    if (*head.content_length > body_limit) {
      failure = BodyTooLarge(body_limit);
      return false;
    }
    // A length beyond the machine's memory could not be held either way and is not
    // reserved: the buffer then grows as the bytes come.
    if (*head.content_length <= physicalMemory()) {
      body.ReserveAnnounced(static_cast<std::size_t>(*head.content_length));
    }
  }
  return true;
}

// The callbacks are the border to C: nothing may unwind through libcurl, so a
// failed allocation ends the transfer with a cause instead.
size_t OnHeader(char *data, size_t size, size_t count, void *user) noexcept {
  auto &exchange = *static_cast<Exchange *>(user);
  const size_t length = size * count;
  try {
    return exchange.TakeHeaderLine(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    exchange.failure = std::string(kOutOfMemory);
    return 0;
  }
}

size_t OnBody(char *data, size_t size, size_t count, void *user) noexcept {
  auto &exchange = *static_cast<Exchange *>(user);
  const size_t length = size * count;
  try {
    return exchange.TakeBody(std::string_view(data, length)) ? length : 0;
  } catch (...) {
    exchange.failure = std::string(kOutOfMemory);
    return 0;
  }
}

// Hands the process's trusted roots to each TLS connection; libcurl itself is
// given none to load.
CURLcode OnSslContext(CURL *, void *ssl_context, void *user) noexcept {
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
