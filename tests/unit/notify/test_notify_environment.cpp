#include "notify/notify_environment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::ElementsAre;

TEST(NotifyEnvironment, DropsWhatMayHoldASecretAndAddsTheRecord) {
  const std::string_view inherited[] = {
      "PATH=/usr/bin:/bin",
      "GHFEED_PROXY=http://u:pw@proxy:3128", // the proxy's own variable, password or not
      "https_proxy=http://proxy:3128",       // no password: kept
      "all_proxy=socks5h://bob:s3cret@10.0.0.1:1080",
      "DATABASE_URL=postgres://app:@db/app", // an empty password is still the place of one
      "ROBOT_NOTE=reach me at https://user@example.org/", // a user name alone is no secret
      "COPY=the proxy word is hunter2",                   // a password this run was given
      "GHFEED_TITLE=stale",                               // replaced by the record's
      "WECOM_KEY=abc",
  };
  const std::string_view passwords[] = {"hunter2"};
  const RecordVariable record[] = {{"GHFEED_RUN", "release"},
                                   {"GHFEED_TITLE", std::string_view("v1\0.0", 5)}};
  EXPECT_THAT(NotifyEnvironment(inherited, passwords, record),
              ElementsAre("PATH=/usr/bin:/bin", "https_proxy=http://proxy:3128",
                          "ROBOT_NOTE=reach me at https://user@example.org/", "WECOM_KEY=abc",
                          "GHFEED_RUN=release", "GHFEED_TITLE=v1.0"));
}

TEST(NotifyEnvironment, CutsValuesAtACharacterBoundary) {
  struct Case {
    std::string value;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"short", 16, "short"},
      {"exactly8", 8, "exactly8"},
      {"ab\xC3\xA9", 3, "ab"},                        // é would be split: it goes whole
      {"a\xF0\x9F\x98\x80", 4, "a"},                  // so does a four-byte emoji
      {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"}, // it fits exactly
      {std::string("a\0b\0c", 5), 2, "ab"},           // NUL bytes go first, then the cut
      {"\x80\x80\x80\x80\x80x", 4, "\x80"}, // no UTF-8: at most three bytes are given back
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CutVariableValue(c.value, c.limit), c.expected);
  }
  const std::string long_title = std::string(4095, 'x') + "中";
  EXPECT_EQ(CutVariableValue(long_title, kMaxRecordValueBytes), std::string(4095, 'x'));
}

TEST(NotifyEnvironment, FindsThePasswordOfAnAddress) {
  struct Case {
    std::string_view text;
    std::string_view password;
    bool holds;
  };
  const Case cases[] = {
      {"https://u:pw@github.com/o/r", "pw", true},
      {"http://u:@h/", "", true},
      {"http://u@h/", "", false},
      {"http://h/p?q=a:b@c", "", false}, // "@" in the query is no user-info
      {"see http://h/ and ftp://a:b@c/", "b", true},
      {"://a:b@c", "", false}, // no scheme
      {"plain text", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(AddressPassword(c.text), c.password);
    EXPECT_EQ(HoldsAddressPassword(c.text), c.holds);
  }
}

} // namespace
