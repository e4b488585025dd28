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

} // namespace
