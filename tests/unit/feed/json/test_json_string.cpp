#include "feed/json/json_string.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string content;
  std::string expected;
};

TEST(DecodeJsonString, DecodesEscapes) {
  const Case cases[] = {
      {"", ""},
      // Plain text is kept byte for byte, white space and non-ASCII included.
      {"  发布 1.0 &amp; é  ", "  发布 1.0 &amp; é  "},
      {R"(a\"b)", "a\"b"},
      {R"(\\ \/ \b\f\n\r\t)", "\\ / \b\f\n\r\t"},
      {R"(\u0041\u00e9\u6f22\uFFFF)", "Aé漢\uffff"},
      {R"(\u0000)", std::string("\0", 1)},
      // Surrogate pairs join; lone surrogates give U+FFFD each.
      {R"(\ud83d\ude00 \uD83D\uDE00)", "😀 😀"},
      {R"(\udbff\udfff)", "\U0010ffff"},
      {R"(\ud800)", "\ufffd"},
      {R"(\udc00)", "\ufffd"},
      {R"(\ud800x)", "\ufffdx"},
      {R"(\ud800\n)", "\ufffd\n"},
      {R"(\ud800\u0041)", "\ufffdA"},
      {R"(\ud800\ud800\udc00)", "\ufffd\U00010000"},
      {R"(\udc00\ud800)", "\ufffd\ufffd"},
      {R"(\ud800\ud)", "\ufffd\\ud"},
      // A backslash that starts no escape stays as written (such text is no
      // valid JSON).
      {R"(\x41)", R"(\x41)"},
      {R"(\u12)", R"(\u12)"},
      {R"(\u12g4)", R"(\u12g4)"},
      {"a\\", "a\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(DecodeJsonString(c.content), c.expected);
  }
}

TEST(JsonStringContentLength, StopsAtTheClosingQuote) {
  const struct {
    std::string after_quote;
    std::size_t expected;
  } cases[] = {
      {R"(abc": 1})", 3},
      {R"(": 1)", 0},
      {R"(a\"b": 1)", 4},
      {R"(\\": 1)", 2},
      {R"(\\\"": 1)", 4},
      {"abc", 3}, // no closing quote: all of it
      {"a\\", 2},
      // Longer content is looked at eight bytes at a time.
      {R"(abcdefgh": 1})", 8},
      {R"(abcdefghijklmnopq": 1})", 17},
      {R"(abcdefg\"ijklmnop": 1})", 17},
      {R"(abcdefgh\\": 1})", 10},
      {R"(abcdefghijklmno\")", 17},
      {"abcdefghijklmnop", 16},
      {"abcdefghijklmno\\", 16},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.after_quote);
    EXPECT_EQ(JsonStringContentLength(c.after_quote), c.expected);
    bool escaped = true;
    EXPECT_EQ(JsonStringContentLength(c.after_quote, escaped), c.expected);
    EXPECT_EQ(escaped, c.after_quote.substr(0, c.expected).find('\\') != std::string::npos);
  }
}

} // namespace
