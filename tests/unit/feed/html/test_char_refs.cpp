#include "feed/html/char_refs.hpp"

#include <gtest/gtest.h>

#include "feed/html/char_refs_table.hpp"

namespace {

struct Case {
  const char *input;
  const char *expected;
};

template <std::size_t N> void ExpectAll(const Case (&cases)[N]) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DecodeCharacterReferences(c.input), c.expected);
  }
}

TEST(DecodeCharacterReferences, NamedReferences) {
  const Case cases[] = {
      {"", ""},
      {"no references here", "no references here"},
      {"R&amp;D &#8212; notes", "R&D \u2014 notes"},
      {"a&nbsp;b", "a\u00a0b"},
      {"&AMP;&lt;&GT;", "&<>"},
      // Two code points for one name, and the longest name of the table.
      {"&NotEqualTilde;", "\u2242\u0338"},
      {"&CounterClockwiseContourIntegral;", "\u2233"},
      // One level of escaping is removed, no more.
      {"A &amp;amp; B", "A &amp; B"},
      {"&amp;lt;", "&lt;"},
      // Names are case-sensitive; names not in the table stay as written.
      {"&Amp; &foo; &1abc;", "&Amp; &foo; &1abc;"},
      {"&ampersand;", "&ersand;"},
      // The references of escaped markup, decoded without the table search, and names that
      // only begin like them.
      {"&lt;p class=&quot;x&quot;&gt;It&#39;s &apos;&amp;&lt;/p&gt;", "<p class=\"x\">It's '&</p>"},
      {"&lta; &gtx &quote;", "<a; &gtx &quote;"},
  };
  ExpectAll(cases);
}

TEST(DecodeCharacterReferences, LegacyNamesDecodeAtTheStartOfALongerPiece) {
  const Case cases[] = {
      {"&notit;", "\u00acit;"},
      {"&notin;", "\u2209"},
      {"&notinx;", "\u00acinx;"},
      {"&copy2024;", "\u00a92024;"},
      {"&sup2x;", "\u00b2x;"},
      {"&frac12;&frac123;", "\u00bd\u00bd3;"},
      // Only the names the table lists without ";" decode so.
      {"&hellip2;", "&hellip2;"},
      // White space other than U+0020 does not stop decoding; it ends the name.
      {"&amp\t;", "&\t;"},
      {"&lt<b>;", "<<b>;"},
  };
  ExpectAll(cases);
}

TEST(DecodeCharacterReferences, AnAmpersandInsideAPieceStartsAReferenceOfItsOwn) {
  const Case cases[] = {
      {"&a&amp;", "&a&"},
      {"&x&lt;y;", "&x<y;"},
      {"&&&gt;", "&&>"},
      {"&#&#65;", "&#A"},
  };
  ExpectAll(cases);
}

TEST(DecodeCharacterReferences, NumericReferences) {
  const Case cases[] = {
      {"&#65;&#x41;&#X41;&#0000065;", "AAAA"},
      {"&#x1F600;", "\U0001F600"},
      {"&#x10FFFF;", "\U0010FFFF"},
      // Without ";" the digits still decode; what follows stays text.
      {"&#38abc;", "&abc;"},
      {"&#x26g;", "&g;"},
      // No digits: no reference.
      {"&#x;", "&#x;"},
      {"&#;", "&#;"},
      {"&#xZ;", "&#xZ;"},
      {"&#a;", "&#a;"},
      // Not allowed code points become U+FFFD.
      {"&#0;", "\ufffd"},
      {"&#xD800;&#xDFFF;", "\ufffd\ufffd"},
      {"&#x110000;", "\ufffd"},
      {"&#99999999999999999999999;", "\ufffd"},
      {"&#xFFFFFFFFFFFFFFFFFFFF;", "\ufffd"},
      // 0x80-0x9F read as windows-1252; its unassigned bytes keep their C1 code
      // point.
      {"&#x80;&#150;&#x9F;", "\u20ac\u2013\u0178"},
      {"&#x81;&#x8D;&#x8F;&#x90;&#x9D;", "\u0081\u008d\u008f\u0090\u009d"},
      // Other controls and noncharacters are kept.
      {"&#1;&#13;&#xFFFE;", "\x01\r\ufffe"},
  };
  ExpectAll(cases);
}

TEST(DecodeCharacterReferences, StopsAtAnAmpersandWithoutALaterSemicolonOrWithASpace) {
  const Case cases[] = {
      {"AT&T", "AT&T"},
      {"x&", "x&"},
      {"&amp;&", "&&"},
      {"&lt;b&gt; &amp", "<b> &amp"},
      // The first "&" runs into a space before its ";": nothing after it is
      // decoded.
      {"Tom & Jerry; more &amp; less", "Tom & Jerry; more &amp; less"},
      {"&amp; then & and &lt;", "& then & and &lt;"},
      {"&amp x;&lt;", "&amp x;&lt;"},
      {"a &amp; b &c", "a & b &c"},
  };
  ExpectAll(cases);
}

// Every ";" name of the table decodes to its value: catches a table out of
// order for the binary search, or values that the generator wrote wrongly.
TEST(DecodeCharacterReferences, DecodesEveryNameOfTheTable) {
  std::size_t checked = 0;
  for (const NamedCharacterReference &ref : NamedCharacterReferences()) {
    if (!ref.name.ends_with(';'))
      continue;
    SCOPED_TRACE(ref.name);
    std::string input = "<&";
    input.append(ref.name).append(">");
    std::string expected = "<";
    expected.append(ref.value).append(">");
    EXPECT_EQ(DecodeCharacterReferences(input), expected);
    ++checked;
  }
  EXPECT_GT(checked, 2000u);
}

} // namespace
