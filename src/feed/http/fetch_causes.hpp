// The causes a fetch failure gives, in the words the user sees: the fixed texts of the
// exchange, the bounds' own texts, and libcurl's texts made to read like the others. Which
// failure happened is the HTTP client's to tell; this module only words it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "feed/http/http_client.hpp"

inline constexpr std::string_view kNoHost = "no host in address";
inline constexpr std::string_view kClientNotStarted = "cannot start the HTTP client";
inline constexpr std::string_view kOutOfMemory = "out of memory reading the body";
inline constexpr std::string_view kHeaderTooLarge = "response header too large";
inline constexpr std::string_view kNoTunnelAnswer = "no HTTP answer to CONNECT";

// "Get \"ADDRESS\": CAUSE", the address shown with its password hidden.
[[nodiscard]] std::string ExchangeError(std::string_view address, std::string_view cause);
// "unsupported protocol scheme \"SCHEME\"".
[[nodiscard]] std::string UnsupportedScheme(std::string_view scheme);
// "http error: STATUS TEXT".
[[nodiscard]] std::string StatusError(std::string_view status_text);
// "proxy HOST:PORT: CAUSE": a failure at the proxy, which names it without user or password.
[[nodiscard]] std::string ProxyCause(std::string_view endpoint, std::string_view cause);
// "response body larger than 256 MiB".
[[nodiscard]] std::string BodyTooLarge(std::size_t limit);
// The bounds' own causes: libcurl's words differ between its versions and say less.
[[nodiscard]] std::string ConnectTimeout(const FetchLimits &limits);
[[nodiscard]] std::string LowSpeedTimeout(const FetchLimits &limits);
// "timeout: fetch not done within SECONDS s".
[[nodiscard]] std::string DeadlineCause(std::int64_t deadline_ms);

// libcurl's text for a failed transfer: its own words in lower case where they are plain
// words, without timings, and with the system's reason where a connection failed.
[[nodiscard]] std::string CurlCause(CURL *handle, CURLcode code, const char *error_buffer);

// EMFILE or ENFILE when the process can open no further descriptor, else 0.
[[nodiscard]] long DescriptorShortage();
