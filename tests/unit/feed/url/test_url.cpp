#include "feed/url/url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

MATCHER_P(FailsWith, message, "fails with " + ::testing::PrintToString(std::string(message))) {
  if (arg.has_value()) {
    *result_listener << "parsed";
    return false;
  }
  *result_listener << "failed with " << ::testing::PrintToString(arg.error().message);
  return arg.error().message == message;
}

Uri parsed(std::string_view text) {
  Result<Uri> uri = ParseUriReference(text);
  if (!uri) {
    ADD_FAILURE() << uri.error().message;
    return Uri{};
  }
  return *uri;
}

struct Case {
  const char *input;
  const char *expected;
};

TEST(ParseUriReference, SplitsTheComponents) {
  const Uri full = parsed("HTTPS://user:pw@Example.COM:8443/a/b?q=1&r#frag");
  EXPECT_EQ(full.scheme, "HTTPS");
  EXPECT_TRUE(full.has_authority);
  EXPECT_TRUE(full.has_user_info);
  EXPECT_EQ(full.user_info, "user:pw");
  EXPECT_EQ(full.host, "Example.COM");
  EXPECT_TRUE(full.has_port);
  EXPECT_EQ(full.port, "8443");
  EXPECT_EQ(full.path, "/a/b");
  EXPECT_TRUE(full.has_query);
  EXPECT_EQ(full.query, "q=1&r");
  EXPECT_TRUE(full.has_fragment);
  EXPECT_EQ(full.fragment, "frag");

  // Empty components are told from missing ones.
  const Uri empty_parts = parsed("http://@h:?#");
  EXPECT_TRUE(empty_parts.has_user_info);
  EXPECT_TRUE(empty_parts.has_port);
  EXPECT_TRUE(empty_parts.has_query);
  EXPECT_TRUE(empty_parts.has_fragment);
  const Uri bare = parsed("http://h");
  EXPECT_FALSE(bare.has_user_info || bare.has_port || bare.has_query || bare.has_fragment);

  const Uri ipv6 = parsed("http://[::1]:8080/x");
  EXPECT_EQ(ipv6.host, "[::1]");
  EXPECT_EQ(ipv6.port, "8080");

  // The last "@" ends the user-info; a relative reference has no scheme.
  EXPECT_EQ(parsed("http://u:p@ss@h/").user_info, "u:p@ss");
  const Uri relative = parsed("-r");
  EXPECT_EQ(relative.scheme, "");
  EXPECT_FALSE(relative.has_authority);
  EXPECT_EQ(relative.path, "-r");
}

TEST(ParseUriReferenceInto, ReadsEachReferenceAfreshIntoTheSameUri) {
  // Every component and flag of the one before is forgotten, a failed parse's included, so
  // the reused Uri equals a fresh parse each time.
  const std::string_view references[] = {
      "HTTPS://user:pw@Example.COM:8443/a/b?q=1&r#frag",
      "http://h",
      "a:b",
      "http://[::1",
      "//host/p",
      "p/q",
      "x:y#%zz",
      "?only#f",
      // Plain references, which the check passes without a parse.
      "https://avatars.githubusercontent.com/u/25167721?s=30&v=4",
      "//host/abcdefgh/ijklmnop?x=(1)",
      "http:///abcdefghijkl",
      "",
  };
  Uri reused;
  for (std::string_view text : references) {
    SCOPED_TRACE(text);
    const Result<Uri> fresh = ParseUriReference(text);
    const Status into = ParseUriReferenceInto(text, reused);
    ASSERT_EQ(into.has_value(), fresh.has_value());
    ASSERT_EQ(CheckUriReference(text).has_value(), fresh.has_value());
    if (!fresh) {
      EXPECT_EQ(into.error().message, fresh.error().message);
      continue;
    }
    EXPECT_EQ(FormatUri(reused), FormatUri(*fresh));
    EXPECT_EQ(reused.has_authority, fresh->has_authority);
    EXPECT_EQ(reused.has_user_info, fresh->has_user_info);
    EXPECT_EQ(reused.has_port, fresh->has_port);
    EXPECT_EQ(reused.has_query, fresh->has_query);
    EXPECT_EQ(reused.has_fragment, fresh->has_fragment);
    EXPECT_EQ(reused.scheme, fresh->scheme);
    EXPECT_EQ(reused.user_info, fresh->user_info);
    EXPECT_EQ(reused.host, fresh->host);
    EXPECT_EQ(reused.port, fresh->port);
    EXPECT_EQ(reused.path, fresh->path);
    EXPECT_EQ(reused.query, fresh->query);
    EXPECT_EQ(reused.fragment, fresh->fragment);
  }
}

TEST(FormatUri, WritesTheNormalForm) {
  const Case cases[] = {
      // Round trips.
      {"", ""},
      {"http://u:p@h:8080/a/b?q=1#f", "http://u:p@h:8080/a/b?q=1#f"},
      {"http://[::1]:80/x", "http://[::1]:80/x"},
      {"http://h:/x?#", "http://h:/x?#"},
      {"//host/p", "//host/p"},
      {"mailto:Joe@Example.org", "mailto:Joe@Example.org"},
      {"../a;b=c/d:e@f!$&'()*+,=-._~", "../a;b=c/d:e@f!$&'()*+,=-._~"},
      // The scheme in lower case; the host as written.
      {"HTTP://Example.COM/", "http://Example.COM/"},
      // Spaces and non-ASCII in path and fragment escaped as UTF-8; the query
      // as written.
      {"http://x/a b/é?q=a b&é#c d é", "http://x/a%20b/%C3%A9?q=a b&é#c%20d%20%C3%A9"},
      {"/文档/指南", "/%E6%96%87%E6%A1%A3/%E6%8C%87%E5%8D%97"},
      {"http://x/\"<>\\^`{|}[]", "http://x/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
      // A fragment may hold "?" and "/" as they are, but not a second "#".
      {"#a?b/c#d", "#a?b/c%23d"},
      // Escapes already present stay, in their letter case.
      {"http://x/%7euser/a%2Fb%20c", "http://x/%7euser/a%2Fb%20c"},
      {"http://x/%C3%A9 é", "http://x/%C3%A9%20%C3%A9"},
      // A non-ASCII host stays as written.
      {"http://例子.测试/", "http://例子.测试/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FormatUri(parsed(c.input)), c.expected);
  }
}

TEST(FormatUri, KeepsResolvedPathsFromReadingBackAsSomethingElse) {
  // No authority and a path starting "//"; no scheme and a colon in the first
  // segment.
  Uri doubled;
  doubled.scheme = "x";
  doubled.path = "//y";
  EXPECT_EQ(FormatUri(doubled), "x:/.//y");
  Uri colon;
  colon.path = "a:b/c";
  EXPECT_EQ(FormatUri(colon), "./a:b/c");
}

TEST(ParseUriReference, FailsWithTheValueAndTheCause) {
  const Case cases[] = {
      // A "%" without two hexadecimal digits: the "%" and two characters after
      // it.
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/a%2", R"(parse "http://x/a%2": invalid URL escape "%2")"},
      {"http://x/a%", R"(parse "http://x/a%": invalid URL escape "%")"},
      {"http://x/%g12", R"(parse "http://x/%g12": invalid URL escape "%g1")"},
      {"/%中文字", R"(parse "/%中文字": invalid URL escape "%中文")"},
      {"http://x/%zz#frag", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/ok#%zz", R"(parse "http://x/ok#%zz": invalid URL escape "%zz")"},
      {"http://%zz/", R"(parse "http://%zz/": invalid URL escape "%zz")"},
      {"http://u%zz@h/", R"(parse "http://u%zz@h/": invalid URL escape "%zz")"},
      // Control characters anywhere; the value without its fragment unless the
      // fault is there.
      {"http://x/a\nb#f", R"(parse "http://x/a\nb": invalid control character in URL)"},
      {"http://x/a\x7f", R"(parse "http://x/a\x7f": invalid control character in URL)"},
      {"http://x/a#b\tc", R"(parse "http://x/a#b\tc": invalid control character in URL)"},
      // Long references are checked a vector at a time: a control deep inside, before and
      // after the "#", and the last byte.
      {"http://example.com/a/long/path/of/many/parts\x1f/and/more/after/it#frag",
       R"(parse "http://example.com/a/long/path/of/many/parts\x1f/and/more/after/it": invalid control character in URL)"},
      {"http://example.com/a/long/path/of/many/parts/and/more#frag\x7fment/and/more/after",
       R"(parse "http://example.com/a/long/path/of/many/parts/and/more#frag\x7fment/and/more/after": invalid control character in URL)"},
      {"http://example.com/a/long/path/of/many/parts/and/more/after/it\r",
       R"(parse "http://example.com/a/long/path/of/many/parts/and/more/after/it\r": invalid control character in URL)"},
      // References of plain characters are passed eight bytes at a time: one character that
      // is not plain, in a block or in the bytes after the last, still leads to the fault.
      {"https://example.com/a/b/c/d%zz/e/f/g/h/i",
       R"(parse "https://example.com/a/b/c/d%zz/e/f/g/h/i": invalid URL escape "%zz")"},
      {"https://example.com/abcdefgh/ijkl%2",
       R"(parse "https://example.com/abcdefgh/ijkl%2": invalid URL escape "%2")"},
      {"https://example.com/abcdefgh/ijkl#%zz",
       R"(parse "https://example.com/abcdefgh/ijkl#%zz": invalid URL escape "%zz")"},
      {"https://exa<mple.com/abcdefgh/ijklmnop",
       R"(parse "https://exa<mple.com/abcdefgh/ijklmnop": invalid character "<" in host name)"},
      {"https://example.com:8o/abcdefgh/ijklmnop",
       R"(parse "https://example.com:8o/abcdefgh/ijklmnop": invalid port ":8o" after host)"},
      {"1bcdefgh:ijklmnop/qrstuvwx",
       R"(parse "1bcdefgh:ijklmnop/qrstuvwx": first path segment in URL cannot contain colon)"},
      {"https://us er@example.com/abcdefgh/ijklmnop",
       R"(parse "https://us er@example.com/abcdefgh/ijklmnop": invalid user info)"},
      // Host and port.
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://a<b/", R"(parse "http://a<b/": invalid character "<" in host name)"},
      {"http://[::1/", R"(parse "http://[::1/": missing "]" in host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://[::1]:8x/", R"(parse "http://[::1]:8x/": invalid port ":8x" after host)"},
      {"http://[::é]/", R"(parse "http://[::é]/": invalid character "é" in host name)"},
      {"http://x:80a/", R"(parse "http://x:80a/": invalid port ":80a" after host)"},
      {"http://x:-1", R"(parse "http://x:-1": invalid port ":-1" after host)"},
      // User-info.
      {"http://us er@x/", R"(parse "http://us er@x/": invalid user info)"},
      // What would read as a scheme but cannot be one.
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"ht tp://x/", R"(parse "ht tp://x/": first path segment in URL cannot contain colon)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_THAT(ParseUriReference(c.input), FailsWith(c.expected));
    EXPECT_THAT(CheckUriReference(c.input), FailsWith(c.expected)); // the check says the same
  }
}

TEST(ParseUriReference, TakesWhatFeedsWriteLoosely) {
  // Lenient where nothing is lost: the query is never checked, a colon after
  // the first segment is a path character, an empty port and an empty host are
  // allowed.
  for (const char *text : {"http://x/?q=100%", "http://x/?a b", "a/b:c", "./a:b", "file:///etc",
                           "http://x:/", "?%zz", "urn:isbn:0451450523"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseUriReference(text).has_value());
    EXPECT_TRUE(CheckUriReference(text).has_value());
  }
}

TEST(CheckUriReference, SaysWhatTheParseSaysOfEveryByte) {
  // The check passes references of plain characters eight bytes at a time: every byte
  // value, at each place of a block and in the bytes after the last block, in the host, the
  // path and the fragment.
  const std::string plain = "https://example.com/abcdefghijklmnopqrstuvwxyz0123456789/path";
  constexpr std::size_t kPlaces[] = {8, 12, 20, 27, 35, 36, 51, 59};
  for (int byte = 1; byte < 256; ++byte) {
    for (std::size_t at : kPlaces) {
      std::string text = plain;
      text[at] = static_cast<char>(byte);
      for (const std::string &reference : {text, text.substr(0, 50) + "#" + text.substr(50)}) {
        SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at << ": " << reference);
        const Result<Uri> parsed = ParseUriReference(reference);
        const Status checked = CheckUriReference(reference);
        ASSERT_EQ(checked.has_value(), parsed.has_value());
        if (!parsed) {
          EXPECT_EQ(checked.error().message, parsed.error().message);
        }
      }
    }
  }
}

TEST(CheckUriReference, SaysWhatTheParseSaysAfterEveryScheme) {
  // After the scheme the check looks at eight bytes at a time, then at the last eight again
  // over those before them: at every length after each kind of scheme (the usual "http:" and
  // "https:" are known apart), a plain reference passes, and a byte that only the parse may
  // accept, at any place, gets the parse's answer.
  const std::string_view schemes[] = {
      "", "http:", "https:", "HTTPS:", "httpx:", "http", "https", "h:", "http:s:"};
  constexpr std::string_view kFaults = "%:# \x80";
  for (std::string_view scheme : schemes) {
    for (std::size_t length = 0; length <= 20; ++length) {
      const std::string plain = std::string(scheme) + std::string(length, 'a');
      std::vector<std::string> references = {plain};
      for (std::size_t at = 0; at < length; ++at) {
        for (char fault : kFaults) {
          std::string text = plain;
          text[scheme.size() + at] = fault;
          references.push_back(text);
        }
      }
      for (const std::string &reference : references) {
        SCOPED_TRACE(reference);
        const Result<Uri> parsed = ParseUriReference(reference);
        const Status checked = CheckUriReference(reference);
        ASSERT_EQ(checked.has_value(), parsed.has_value());
        if (!parsed) {
          EXPECT_EQ(checked.error().message, parsed.error().message);
        }
      }
    }
  }
}

TEST(ParseAddress, RedactsThePasswordInItsMessage) {
  const Case cases[] = {
      {"http://u:secret@h/%zz", R"(parse "http://u:***@h/%zz": invalid URL escape "%zz")"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      // A user-info that does not parse is hidden whole, up to the last "@".
      {"http://u:se%zzt@h/", R"(parse "http://***@h/": invalid user info)"},
      {"http://u:s\x01@h/", R"(parse "http://***@h/": invalid control character in URL)"},
      // A password holding "/", "?" or "#" ends the authority early: the cause quotes none of
      // it, and nothing before the last "@" shows.
      {"http://u:sec/ret@h:1/x", R"(parse "http://***@h:1/x": invalid port after host)"},
      {"http://u:sec?ret@h:1", R"(parse "http://***@h:1": invalid port after host)"},
      {"http://alice:p@ss:w/rd@h:1", R"(parse "http://***@h:1": invalid port after host)"},
      {"http://u:p#ss@h/", R"(parse "http://***": invalid port after host)"},
      // No "@" at all: only the scheme shows.
      {"http://u:sec%zz", R"(parse "http://***": invalid port after host)"},
      {"https://h:8x/a", R"(parse "https://***": invalid port after host)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_THAT(ParseAddress(c.input), FailsWith(c.expected));
  }
}

// RFC 3986 section 5.4, against its base.
TEST(ResolveReference, GivesTheExamplesOfRfc3986) {
  const Uri base = parsed("http://a/b/c/d;p?q");
  const Case cases[] = {
      // 5.4.1 normal examples.
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2 abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FormatUri(ResolveReference(base, parsed(c.input))), c.expected);
  }
}

TEST(ResolveReference, HandlesOtherBases) {
  struct BaseCase {
    const char *base;
    const char *reference;
    const char *expected;
  };
  const BaseCase cases[] = {
      // The nested-base example: a file-like last segment is replaced.
      {"http://example.org/docs/guide", "img/", "http://example.org/docs/img/"},
      // An authority with an empty path gets a "/" before a relative path.
      {"http://x", "a", "http://x/a"},
      // Dot segments of an absolute reference are removed too.
      {"http://x/a", "HTTP://y/./b/../c", "http://y/c"},
      // Relative bases, as nested bases of a document are.
      {"a/b", "c", "a/c"},
      {"a/b/", "../c", "a/c"},
      {"/x/y", "//h", "//h"},
      // An empty reference keeps the base whole, its fragment included.
      {"http://x/a/../b#f", "", "http://x/a/../b#f"},
      // A new fragment alone keeps the path and the query.
      {"http://x/a?q#f", "#g", "http://x/a?q#g"},
  };
  for (const BaseCase &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(FormatUri(ResolveReference(parsed(c.base), parsed(c.reference))), c.expected);
  }
}

TEST(ResolveAsDirectory, TreatsAFileLikeBaseAsADirectory) {
  struct BaseCase {
    const char *base;
    const char *reference;
    const char *expected;
  };
  const BaseCase cases[] = {
      {"http://example.org/docs/guide", "img.png", "http://example.org/docs/guide/img.png"},
      {"http://example.org/docs/guide/", "img.png", "http://example.org/docs/guide/img.png"},
      {"https://h/project/releases", "tags/alpha", "https://h/project/releases/tags/alpha"},
      {"http://example.org/docs/guide", "../x", "http://example.org/docs/x"},
      {"http://example.org/docs/guide", "/root", "http://example.org/root"},
      {"http://example.org/docs/guide", "https://other/p", "https://other/p"},
      {"http://example.org/docs/guide", "#top", "http://example.org/docs/guide/#top"},
      {"http://x", "a", "http://x/a"},
      {"rel/base", "a b", "rel/base/a%20b"},
      // An empty reference gives the base unaltered, with no "/" added.
      {"http://example.org/docs/guide?q#f", "", "http://example.org/docs/guide?q#f"},
  };
  for (const BaseCase &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(FormatUri(ResolveAsDirectory(parsed(c.base), parsed(c.reference))), c.expected);
  }
}

TEST(RedactAddress, HidesOnlyThePassword) {
  const Case cases[] = {
      {"https://user:secret@h/x", "https://user:***@h/x"},
      {"https://:pw@h", "https://:***@h"},
      {"https://user:@h/", "https://user:***@h/"},
      {"https://u:p@ss@h/p", "https://u:***@h/p"},
      {"//u:p@h/", "//u:***@h/"},
      // The rest is kept byte for byte, even where it would not parse.
      {"HTTPS://u:p@h/a b/%zz", "HTTPS://u:***@h/a b/%zz"},
      // No password: unchanged.
      {"https://user@h/", "https://user@h/"},
      {"http://h/p@x:y", "http://h/p@x:y"},
      {"http://h#u:p@x", "http://h#u:p@x"},
      // An authority that does not parse: all before the last "@" hidden, or all after "://".
      {"http://u:sec/ret@h:1/p", "http://***@h:1/p"},
      {"http://alice:p@ss:w/rd@h:1", "http://***@h:1"},
      {"socks5h://u:s\x01@h", "socks5h://***@h"},
      {"http://u:secret", "http://***"},
      {"http://u:sec%zz", "http://***"},
      {"-r", "-r"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(RedactAddress(c.input), c.expected);
  }
}

} // namespace
