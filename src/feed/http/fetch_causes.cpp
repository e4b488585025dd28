#include "feed/http/fetch_causes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include "base/ascii.hpp"
#include "base/quote.hpp"
#include "feed/url/url.hpp"

namespace {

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

} // namespace

std::string ExchangeError(std::string_view address, std::string_view cause) {
  std::string message = "Get ";
  message += QuoteText(RedactAddress(address));
  message += ": ";
  message += cause;
  return message;
}

std::string UnsupportedScheme(std::string_view scheme) {
  return "unsupported protocol scheme " + QuoteText(scheme);
}

std::string StatusError(std::string_view status_text) {
  return "http error: " + std::string(status_text);
}

std::string ProxyCause(std::string_view endpoint, std::string_view cause) {
  return "proxy " + std::string(endpoint) + ": " + std::string(cause);
}

std::string BodyTooLarge(std::size_t limit) {
  return "response body larger than " + sizeText(limit);
}

std::string ConnectTimeout(const FetchLimits &limits) {
  return "timeout: no connection within " + durationText(limits.connect_ms);
}

std::string LowSpeedTimeout(const FetchLimits &limits) {
  return "timeout: less than " + std::to_string(limits.low_speed_bytes_per_second) +
         " bytes/s for " + durationText(limits.low_speed_seconds * 1000);
}

std::string DeadlineCause(std::int64_t deadline_ms) {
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

long DescriptorShortage() {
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
std::string CurlCause(CURL *handle, CURLcode code, const char *error_buffer) {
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
      os_error = DescriptorShortage();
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
