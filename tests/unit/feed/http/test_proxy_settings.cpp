#include "feed/http/proxy_settings.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

// A parsed proxy in one line: "ADDRESS user=U password=P", or "! REASON".
std::string Parsed(std::string_view text) {
  Result<ProxySettings> proxy = ParseProxySettings(text);
  if (!proxy) {
    return "! " + proxy.error().message;
  }
  std::string line = proxy->Address();
  if (proxy->user) {
    line += " user=" + *proxy->user;
  }
  if (proxy->password) {
    line += " password=" + *proxy->password;
  }
  return line;
}

TEST(ParseProxySettings, TakesWhatLibcurlUsesAsGivenAndNothingElse) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      // Each scheme, with its own port when none is given.
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"http://proxy.example", "http://proxy.example:80"},
      {"https://proxy.example", "https://proxy.example:443"},
      {"socks5://10.0.0.1", "socks5://10.0.0.1:1080"},
      {"socks5h://h", "socks5h://h:1080"},
      {"HTTP://h:8080/", "http://h:8080"},
      {"http://h:", "http://h:80"},
      {"socks5h://[::1]:9050", "socks5h://[::1]:9050"},
      // The user and password, decoded, go apart from the address.
      {"http://alice:pa55%21@h:3128", "http://h:3128 user=alice password=pa55!"},
      {"socks5h://u:secret@word@h:1080", "socks5h://h:1080 user=u password=secret@word"},
      {"http://token@h", "http://h:80 user=token"},
      {"http://:pw@h", "http://h:80 user= password=pw"},
      {"http://u:@h", "http://h:80 user=u password="},
      {"http://u%3Ax:p%2Fq@h", "http://h:80 user=u:x password=p/q"},
      // Control characters, escaped or not, in the user or password: never handed on.
      {"http://u:s%0aret@127.0.0.1:9", "! control character in user or password"},
      {"http://u:s%0Dret@h", "! control character in user or password"},
      {"http://u:s%00ret@h", "! control character in user or password"},
      {"http://u:s%09ret@h", "! control character in user or password"},
      {"http://u:s%7Fret@h", "! control character in user or password"},
      {"socks5h://u%0a:p@h", "! control character in user or password"},
      {"http://u:s\nret@h", R"(! parse "http://***@h": invalid control character in URL)"},
      // Addresses that cannot be used.
      {"", "! empty value"},
      {"127.0.0.1:3128", "! missing protocol scheme"},
      {"u:secret@h:3128", "! missing protocol scheme"},
      {"ftp://h:21", R"(! unsupported protocol scheme "ftp")"},
      {"socks4://h", R"(! unsupported protocol scheme "socks4")"},
      {"http://", "! no host in address"},
      {"http://u:p@:3128", "! no host in address"},
      {"http://h:0", R"(! invalid port "0")"},
      {"http://h:65536", R"(! invalid port "65536")"},
      {"http://h:0000080", R"(! invalid port "0000080")"},
      {"http://h:3128/path", "! a proxy address has no path, query or fragment"},
      {"http://h:3128?x", "! a proxy address has no path, query or fragment"},
      {"http://h:3128#x", "! a proxy address has no path, query or fragment"},
      {"http://h%41:1", R"(! invalid character "%" in host name)"},
      {"socks5://u:" + std::string(256, 'p') + "@h", "! user or password longer than 255 bytes"},
      // Parse failures quote no piece of a password.
      {"http://u:sec/ret@h:3128", R"(! parse "http://***@h:3128": invalid port after host)"},
      {"http://u:se%zzt@h:1", R"(! parse "http://***@h:1": invalid user info)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Parsed(c.input), c.expected);
  }
}

TEST(ParseProxySettings, NamesTheProxyByHostAndPort) {
  Result<ProxySettings> proxy = ParseProxySettings("http://u:secret@127.0.0.1");
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->Endpoint(), "127.0.0.1:80");
  EXPECT_TRUE(proxy->SpeaksHttp());
  EXPECT_FALSE(ParseProxySettings("socks5h://h")->SpeaksHttp());
}

TEST(ShownProxyAddress, NeverShowsAPassword) {
  struct Case {
    const char *input;
    const char *expected;
  };
  const Case cases[] = {
      {"http://alice:secret@h:3128", "http://alice:***@h:3128"},
      {"http://u:sec/ret@h:3128", "http://***@h:3128"},
      {"http://alice:p@ss:w/rd@h:3128", "http://***@h:3128"},
      {"http://u:sec%zz", "http://***"},
      {"u:secret@h:3128", "***@h:3128"},
      {"h:3128", "h:3128"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ShownProxyAddress(c.input), c.expected);
  }
}

} // namespace
