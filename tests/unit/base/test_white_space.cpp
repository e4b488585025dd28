#include "base/white_space.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *input;
  const char *expected;
};

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAtTheEnds) {
  const Case cases[] = {
      {"", ""},
      {"x", "x"},
      {" \t\n\v\f\r x y \r\n", "x y"},
      {"\u0085\u00a0\u1680x\u2000\u2001\u2002\u2003\u2004\u2005", "x"},
      {"\u2006\u2007\u2008\u2009\u200ax\u2028\u2029\u202f\u205f\u3000", "x"},
      {"\u3000\u00a0", ""},
      // Inner white space stays.
      {"\u3000a\u00a0b\u3000", "a\u00a0b"},
      // Not White_Space: zero-width space, word joiner, byte-order mark,
      // U+180E.
      {"\u200bx\u2060", "\u200bx\u2060"},
      {"\ufeffx\u180e", "\ufeffx\u180e"},
      // Characters that share leading bytes with a space are not cut apart.
      {"\u00a1x\u2030", "\u00a1x\u2030"},
      {"\u3001x\u1681", "\u3001x\u1681"},
      // Broken UTF-8 is kept as it is.
      {"\xe3\x80x\xc2", "\xe3\x80x\xc2"},
      {"\xff x \xc2", "\xff x \xc2"},
      // A lone continuation byte before a space does not hide the space.
      {"x\x80\u00a0", "x\x80"},
      // A reference to a space is not decoded here, so it survives the trim.
      {" &#32;x&#160; ", "&#32;x&#160;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TrimWhiteSpace(c.input), c.expected);
  }
}

} // namespace
