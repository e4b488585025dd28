#include "feed/unicode_space.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *input;
  const char *expected;
};

TEST(TrimUnicodeWhiteSpace, RemovesWhiteSpaceOfEveryKindAtBothEnds) {
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      // No-break space, ideographic space, line separator, NEL and the general
      // spaces.
      {"\u00a0\u3000x\u2028\u0085", "x"},
      {"\u1680\u2000\u200a\u202f\u205fx\u2009", "x"},
      // Spaces inside stay; zero-width space and BOM are no white space.
      {"\u00a0a\u3000b\u00a0", "a\u3000b"},
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      // A reference to a space is not decoded here, so it survives the trim.
      {" &#32;x&#160; ", "&#32;x&#160;"},
      // Bytes that are not UTF-8 stop the trim; a lone continuation byte before
      // a space does not hide it.
      {"\xff x \xc2", "\xff x \xc2"},
      {"x\x80\u00a0", "x\x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TrimUnicodeWhiteSpace(c.input), c.expected);
  }
}

} // namespace
