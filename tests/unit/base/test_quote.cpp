#include "base/quote.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *input;
  const char *expected;
};

TEST(QuoteText, EscapesWhatIsNotPrintable) {
  const Case cases[] = {
      {"", R"("")"},
      {"plain https://x/y?a=b", R"("plain https://x/y?a=b")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x01\x1b\x7f", R"("\x01\x1b\x7f")"},
      // Printable characters of any script stay; spaces other than U+0020 do not.
      {"发布 é ✓", "\"发布 é ✓\""},
      {"a\u00a0b\u3000c\u200b", R"("a\u00a0b\u3000c\u200b")"},
      {"\U000E0001", R"("\U000e0001")"},
      // Bytes that are not UTF-8, one escape each.
      {"\xff\xe2\x82z", R"("\xff\xe2\x82z")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(QuoteText(c.input), c.expected);
  }
}

} // namespace
