// The proxy of a fetch: its address read with the URL module and checked, so that libcurl is
// handed only what it will use exactly as given (a scheme, a host and a port, and the user and
// password apart from them) and can never fall back to a direct connection. How a proxy
// address shows in messages is here too; sending through the proxy is the HTTP client's job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

// A checked proxy address.
struct ProxySettings {
  std::string scheme;              // "http", "https", "socks5" or "socks5h"
  std::string host;                // as written; an IP literal keeps its brackets
  std::string port;                // digits, the scheme's own when the address gives none
  std::optional<std::string> user; // percent-decoded; none without user-info
  std::optional<std::string> password;

  // "SCHEME://HOST:PORT", the address libcurl is given.
  [[nodiscard]] std::string Address() const { return scheme + "://" + Endpoint(); }
  // "HOST:PORT", as the cause of a failure at the proxy names it.
  [[nodiscard]] std::string Endpoint() const { return host + ":" + port; }
  // Whether the proxy speaks HTTP, so that an https:// request goes through a CONNECT tunnel.
  [[nodiscard]] bool SpeaksHttp() const { return scheme == "http" || scheme == "https"; }
};

// Reads a proxy address; the error is the reason it cannot be used, quoting no user or
// password: "empty value", "missing protocol scheme" (no "://"), "unsupported protocol scheme
// \"ftp\"", "no host in address",
// "invalid port \"70000\"", "control character in user or password", or the URL module's
// parse message about the address as ShownProxyAddress shows it.
[[nodiscard]] Result<ProxySettings> ParseProxySettings(std::string_view text);

// A proxy address as messages show it: RedactAddress's form, and for text without "://" that
// holds an "@" (a user and password with the scheme left out), "***@" and what follows its
// last "@".
[[nodiscard]] std::string ShownProxyAddress(std::string_view text);
