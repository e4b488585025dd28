#include "feed/http/proxy_settings.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/quote.hpp"
#include "feed/http/fetch_causes.hpp"
#include "feed/url/url.hpp"

namespace {

constexpr std::string_view kEmptyValue = "empty value";
constexpr std::string_view kMissingScheme = "missing protocol scheme";
constexpr std::string_view kControlInCredentials = "control character in user or password";
constexpr std::string_view kMoreThanAnAddress = "a proxy address has no path, query or fragment";
constexpr std::string_view kLongCredentials = "user or password longer than 255 bytes";

struct KnownScheme {
  std::string_view name;
  std::string_view default_port;
};
constexpr std::array<KnownScheme, 4> kSchemes = {{
    {"http", "80"},
    {"https", "443"},
    {"socks5", "1080"},
    {"socks5h", "1080"},
}};

std::string invalidPort(std::string_view port) { return "invalid port " + QuoteText(port); }

// The escapes of a user or password decoded; the URL module has checked that each "%" starts
// one.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool holdsControl(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

// The port as a number from 1 to 65535, or none.
bool isPortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) {
    return false;
  }
  unsigned value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

} // namespace

Result<ProxySettings> ParseProxySettings(std::string_view text) {
  if (text.empty()) {
    return Fail(std::string(kEmptyValue));
  }
  // Without "://", what would read as a scheme may be a user name ("user:password@host"), and
  // the URL module's messages would quote it.
  if (text.find("://") == std::string_view::npos) {
    return Fail(std::string(kMissingScheme));
  }
  Result<Uri> parsed = ParseAddress(text);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  ProxySettings proxy;
  proxy.scheme = AsciiLowered(parsed->scheme);
  const KnownScheme *known = nullptr;
  for (const KnownScheme &scheme : kSchemes) {
    if (scheme.name == proxy.scheme) {
      known = &scheme;
    }
  }
  if (known == nullptr) {
    return Fail(UnsupportedScheme(parsed->scheme));
  }
  if (!parsed->has_authority || parsed->host.empty()) {
    return Fail(std::string(kNoHost));
  }
  if ((!parsed->path.empty() && parsed->path != "/") || parsed->has_query || parsed->has_fragment) {
    return Fail(std::string(kMoreThanAnAddress));
  }
  if (!parsed->host.starts_with('[') && parsed->host.find('%') != std::string::npos) {
    return Fail("invalid character \"%\" in host name");
  }
  proxy.host = parsed->host;
  if (parsed->has_port && !parsed->port.empty()) {
    if (!isPortNumber(parsed->port)) {
      return Fail(invalidPort(parsed->port));
    }
    proxy.port = parsed->port;
  } else {
    proxy.port = known->default_port;
  }
  if (parsed->has_user_info) {
    const std::string_view user_info = parsed->user_info;
    const size_t colon = user_info.find(':');
    proxy.user = percentDecoded(user_info.substr(0, colon));
    if (colon != std::string_view::npos) {
      proxy.password = percentDecoded(user_info.substr(colon + 1));
    }
    // libcurl would cut a user or password at a NUL, and a line end in one would break the
    // request head: neither may reach it.
    if (holdsControl(*proxy.user) || (proxy.password && holdsControl(*proxy.password))) {
      return Fail(std::string(kControlInCredentials));
    }
    // A SOCKS5 user and password have one length byte each (RFC 1929).
    if (!proxy.SpeaksHttp() &&
        (proxy.user->size() > 255 || (proxy.password && proxy.password->size() > 255))) {
      return Fail(std::string(kLongCredentials));
    }
  }
  return proxy;
}

std::string ShownProxyAddress(std::string_view text) {
  if (text.find("://") == std::string_view::npos) {
    if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
      return "***" + std::string(text.substr(at));
    }
  }
  return RedactAddress(text);
}
