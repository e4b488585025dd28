/*
 * Decides from one response whether a fetch goes on, and with which address and Referer.
 * NextRedirect keeps no state, so the caller must count the redirects and pass in the address just
 * left each time.
 */
#include "feed/http/redirect_policy.hpp"

#include <utility>

#include "base/ascii.hpp"

namespace {

constexpr std::string_view kTooManyRedirects = "stopped after 10 redirects";
static_assert(kMaxRedirects == 10, "kTooManyRedirects names the limit");

std::string badLocation(std::string_view parse_error) {
  return "invalid Location header: " + std::string(parse_error);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address just left, as the next request's Referer: without user-info and fragment.
std::string refererFor(const Uri &uri) {
  Uri shown = uri;
  shown.has_user_info = false;
  shown.user_info.clear();
  shown.has_fragment = false;
  shown.fragment.clear();
  return FormatUri(shown);
}

} // namespace

Result<std::optional<Redirect>> NextRedirect(const Uri &current, int status,
                                             std::string_view location, int redirects) {
  if (!isRedirect(status) || location.empty()) {
    return std::nullopt;
  }
  // Tested before the Location is parsed, so at the limit even a malformed Location gives this
  // message. Counts 0 to 9 go on; 10 fails.
  if (redirects >= kMaxRedirects) {
    return Fail(std::string(kTooManyRedirects));
  }
  Result<Uri> parsed = ParseAddress(location);
  if (!parsed) {
    return Fail(badLocation(parsed.error().message));
  }
  Redirect redirect{ResolveReference(current, *parsed), std::nullopt};
  // The resolved target is compared, since a relative Location names no scheme of its own.
  const bool secure_to_plain = EqualsIgnoringAsciiCase(current.scheme, "https") &&
                               EqualsIgnoringAsciiCase(redirect.target.scheme, "http");
  if (!secure_to_plain) {
    redirect.referer = refererFor(current);
  }
  return redirect;
}
