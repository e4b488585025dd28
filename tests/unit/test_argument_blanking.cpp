#include "argument_blanking.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(BlankUserInfo, OverwritesTheUserAndPasswordInPlace) {
  struct Case {
    const char *argument;
    const char *expected;
  };
  const Case cases[] = {
      {"http://u:secret@h:3128", "http://        @h:3128"},
      {"socks5h://bot:s3cret@127.0.0.1:1080", "socks5h://          @127.0.0.1:1080"},
      {"https://token@github.com/o/r", "https://     @github.com/o/r"},
      {"http://u:p@ss@h/x", "http://      @h/x"}, // the last "@" of the authority ends it
      // Nothing to hide: no user-info, or an "@" after the authority.
      {"https://github.com/o/r", "https://github.com/o/r"},
      {"http://h/a@b", "http://h/a@b"},
      {"http://h?q=a@b", "http://h?q=a@b"},
      {"u:secret@h", "u:secret@h"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argument);
    std::string memory = c.argument;
    BlankUserInfo(memory);
    EXPECT_EQ(memory, c.expected);
  }
}

} // namespace
