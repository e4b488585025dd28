// The redirect policy of a fetch: which responses redirect, how many redirects one fetch
// follows, where the next request goes and which Referer it carries. Sending the requests is
// the HTTP client's job; parsing and resolving the Location, the URL module's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "feed/url/url.hpp"

// The redirects one fetch follows; a response that asks for one more fails it.
inline constexpr int kMaxRedirects = 10;

// The next request a redirect asks for.
struct Redirect {
  Uri target; // the Location, resolved against the address just left
  // The address just left, without user-info and fragment; none when a redirect leads from
  // https to plain http.
  std::optional<std::string> referer;
};

// What a response with status `status` and first Location field `location` (empty when it had
// none) asks of a fetch of `current` that has followed `redirects` redirects so far: nothing
// when it is no redirect (a status other than 301, 302, 303, 307 and 308, or no Location), the
// next request, or the cause that ends the fetch: "stopped after 10 redirects" or
// "invalid Location header: REASON" (REASON the URL module's).
[[nodiscard]] Result<std::optional<Redirect>>
NextRedirect(const Uri &current, int status, std::string_view location, int redirects);
