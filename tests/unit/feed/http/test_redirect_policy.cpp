#include "feed/http/redirect_policy.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

Uri Address(std::string_view text) {
  Result<Uri> uri = ParseAddress(text);
  EXPECT_TRUE(uri) << text;
  return uri ? *uri : Uri{};
}

// What NextRedirect gives, in one line: "-" for no redirect, "TARGET referer REFERER" (or
// "no referer"), or "! CAUSE".
std::string Outcome(std::string_view current, int status, std::string_view location,
                    int redirects = 0) {
  Result<std::optional<Redirect>> next =
      NextRedirect(Address(current), status, location, redirects);
  if (!next) {
    return "! " + next.error().message;
  }
  if (!*next) {
    return "-";
  }
  const Redirect &redirect = **next;
  return FormatUri(redirect.target) +
         (redirect.referer ? " referer " + *redirect.referer : " no referer");
}

TEST(NextRedirect, WhichResponsesRedirect) {
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(Outcome("http://a.example/feed", status, "/new"),
              "http://a.example/new referer http://a.example/feed");
  }
  for (const int status : {200, 204, 300, 304, 305, 306, 309, 404, 500}) {
    SCOPED_TRACE(status);
    EXPECT_EQ(Outcome("http://a.example/feed", status, "/new"), "-");
  }
  // A redirect status without a Location ends the fetch with that response.
  EXPECT_EQ(Outcome("http://a.example/feed", 302, ""), "-");
}

TEST(NextRedirect, WhereTheNextRequestGoes) {
  struct Case {
    const char *current;
    const char *location;
    const char *outcome;
  };
  const Case cases[] = {
      // Resolved against the address just left.
      {"http://a.example/x/feed?q=1", "other",
       "http://a.example/x/other referer http://a.example/x/feed?q=1"},
      {"http://a.example/x/feed", "//b.example/f",
       "http://b.example/f referer http://a.example/x/feed"},
      {"http://a.example/x/feed", "?page=2",
       "http://a.example/x/feed?page=2 referer http://a.example/x/feed"},
      // The Referer carries neither user-info nor fragment.
      {"http://u:secret@a.example/feed#top", "/new",
       "http://u:secret@a.example/new referer http://a.example/feed"},
      // From https to plain http no Referer goes out; every other way it does.
      {"https://a.example/feed", "http://b.example/feed", "http://b.example/feed no referer"},
      {"HTTPS://a.example/feed", "HTTP://b.example/feed", "http://b.example/feed no referer"},
      {"https://a.example/feed", "https://b.example/feed",
       "https://b.example/feed referer https://a.example/feed"},
      {"http://a.example/feed", "https://b.example/feed",
       "https://b.example/feed referer http://a.example/feed"},
      // A Location that does not parse ends the fetch, with the URL module's reason.
      {"http://a.example/feed", "http://b.example/%zz",
       "! invalid Location header: parse \"http://b.example/%zz\": invalid URL escape \"%zz\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.location);
    EXPECT_EQ(Outcome(c.current, 302, c.location), c.outcome);
  }
}

TEST(NextRedirect, FollowsTenRedirectsAndNoMore) {
  EXPECT_EQ(Outcome("http://a.example/feed", 301, "/9", kMaxRedirects - 1),
            "http://a.example/9 referer http://a.example/feed");
  EXPECT_EQ(Outcome("http://a.example/feed", 301, "/10", kMaxRedirects),
            "! stopped after 10 redirects");
  // The limit counts only responses that redirect.
  EXPECT_EQ(Outcome("http://a.example/feed", 200, "/10", kMaxRedirects), "-");
}

} // namespace
