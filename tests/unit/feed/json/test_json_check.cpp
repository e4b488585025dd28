#include "feed/json/json_check.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string text;
  bool valid;
};

TEST(IsValidJson, FollowsTheGrammar) {
  const Case cases[] = {
      // One value of each kind, white space around it.
      {"{}", true},
      {"[]", true},
      {" \t\r\n{ } \n", true},
      {"[ 1 , \"a\" , true , false , null , { } , [ ] ]", true},
      {R"({"a":[1,{"b":null}],"c":{},"":"empty key"})", true},
      {"\"top-level string\"", true},
      {"true", true},
      {"null", true},
      {"", false},
      {" \n ", false},
      // Structure.
      {"{", false},
      {"}", false},
      {"[1", false},
      {"[1]]", false},
      {"{\"a\"}", false},
      {"{\"a\":}", false},
      {"{\"a\" 1}", false},
      {"{\"a\":1,}", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {"{1:2}", false},
      {"{'a':1}", false},
      {"{\"a\":[1}]", false},
      {"{\"a\":{]}", false},
      {"{} {}", false},
      {"{}x", false},
      {"{}\xff", false},
      {"\xef\xbb\xbf{}", false}, // a byte-order mark is no JSON white space
      {"\v{}", false},
      {std::string("{}\0", 3), false},
      // Literals.
      {"tru", false},
      {"truex", false},
      {"True", false},
      {"nul", false},
      {"[nulll]", false},
      // Numbers of any size are valid; the grammar is strict.
      {"0", true},
      {"-0", true},
      {"-1.5E+10", true},
      {"2e-3", true},
      {"1e400", true},
      {"18446744073709551616", true},
      {"-123456789012345678901234567890.123456789e-99999", true},
      {"01", false},
      {"-01", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"+1", false},
      {"1e", false},
      {"1e+", false},
      {"1.e5", false},
      {"0x10", false},
      {"NaN", false},
      {"-Infinity", false},
      // Escapes: any four hex digits, lone surrogates included.
      {R"("\" \\ \/ \b \f \n \r \t")", true},
      {R"("\u0000 \u00e9 \uFFFF \uD83D\uDE00")", true},
      {R"("\ud800")", true},
      {R"("\udc00\ud800 x")", true},
      {R"("\x41")", false},
      {R"("\U0041")", false},
      {R"("\u12")", false},
      {R"("\u12g4")", false},
      {R"("\')", false},
      {"\"\\", false},
      // Strings: closed, no raw control characters, well-formed UTF-8.
      {"\"abc", false},
      {"\"a\tb\"", false},
      {"\"\x01\"", false},
      {"\"\x1f\"", false},
      {"\"\x7f\"", true},
      {"\"é 漢 😀 \xf4\x8f\xbf\xbf\"", true},
      {"\"\xff\"", false},
      {"\"\x80\"", false},     // a continuation byte with no lead
      {"\"\xc0\xaf\"", false}, // overlong two-byte form
      {"\"\xc1\xbf\"", false},
      {"\"\xe0\x80\xaf\"", false},     // overlong three-byte form
      {"\"\xf0\x80\x80\xaf\"", false}, // overlong four-byte form
      {"\"\xed\xa0\x80\"", false},     // an encoded surrogate
      {"\"\xf4\x90\x80\x80\"", false}, // above U+10FFFF
      {"\"\xf5\x80\x80\x80\"", false},
      {"\"\xe2\x82\"", false}, // truncated by the closing quote
      {"\"\xe2\x82", false},   // truncated by the end
      {"\"\xc3\"", false},
      // Long ASCII runs are scanned eight bytes at a time: faults at every
      // offset of a block.
      {"\"abcdefghijklmnopqrstuvwxyz0123456789\"", true},
      {"\"abcdefgh\\\"ijklmnop\"", true},
      {"\"abcdefghijk\\nlmnop\"", true},
      {"\"abcdefghij\xffklmnopq\"", false},
      {"\"abcdefghijklm\x05nopqrst\"", false},
      {"\"abcdefghijklmn\"op\"", false},
      {"\"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", false},
      {"{\"abcdefghijklmnopq\":\"rstuvwxyzabcdefghi\"}", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidJson(c.text), c.valid);
  }
}

// Strings are scanned eight bytes at a time up to the first byte that needs a
// look: each kind of such byte at every offset of the first blocks.
TEST(IsValidJson, EachByteThatNeedsALookAtEveryOffset) {
  const Case kinds[] = {
      {"\\\"", true},  {"\\u00e9", true}, {"é", true},     {"\xf0\x9f\x98\x80", true},
      {"\x1f", false}, {"\xff", false},   {"\xe9", false}, {"\"", false},
  };
  for (std::size_t offset = 0; offset < 20; ++offset) {
    for (const Case &kind : kinds) {
      std::string text = "\"";
      text.append(offset, 'a').append(kind.text).append(20, 'b') += '"';
      SCOPED_TRACE(text);
      EXPECT_EQ(IsValidJson(text), kind.valid);
    }
  }
}

// Nesting as deep as the text allows is valid, and closers must still match
// their openers at every level (the open levels are kept one bit each, 64 to a
// word).
TEST(IsValidJson, AnyDepth) {
  constexpr int kDepth = 1'000'000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  EXPECT_TRUE(IsValidJson(arrays));
  EXPECT_FALSE(IsValidJson(arrays.substr(1)));
  EXPECT_FALSE(IsValidJson(arrays.substr(0, arrays.size() - 1)));

  // Objects and arrays taking turns across several words of levels.
  constexpr int kLevels = 200;
  std::string mixed;
  for (int i = 0; i < kLevels; ++i) {
    mixed += i % 2 == 0 ? "{\"k\":" : "[";
  }
  mixed += "1";
  std::string closers;
  for (int i = kLevels - 1; i >= 0; --i) {
    closers += i % 2 == 0 ? "}" : "]";
  }
  EXPECT_TRUE(IsValidJson(mixed + closers));
  for (const int level : {0, 63, 64, 65, 128, 199}) {
    SCOPED_TRACE(level);
    std::string wrong = closers;
    wrong[static_cast<std::size_t>(kLevels - 1 - level)] = level % 2 == 0 ? ']' : '}';
    EXPECT_FALSE(IsValidJson(mixed + wrong));
  }

  // Going deep, coming back and going deep again reuses the levels already
  // kept.
  const std::string twice =
      "[" + arrays + "," + "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}" + "]";
  EXPECT_TRUE(IsValidJson(twice));
}

// A number token alone holds to the same grammar as a number inside a document.
TEST(IsJsonNumber, FollowsTheGrammarOfANumber) {
  const Case cases[] = {
      {"0", true},       {"-0", true},        {"7", true},
      {"-12", true},     {"1.5", true},       {"-0.25", true},
      {"1e5", true},     {"1E+5", true},      {"2e-3", true},
      {"1.5E-10", true}, {"1e400", true},     {"123456789012345678901234567890", true},
      {"", false},       {"-", false},        {"01", false},
      {"-01", false},    {"00", false},       {"1.", false},
      {".5", false},     {"1e", false},       {"1e+", false},
      {"+1", false},     {"1.e5", false},     {"0x1", false},
      {"1.2.3", false},  {"1e5.5", false},    {"--1", false},
      {"1a", false},     {"1 ", false},       {" 1", false},
      {"NaN", false},    {"Infinity", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsJsonNumber(c.text), c.valid);
  }
}

TEST(HasValidEscapes, EveryBackslashStartsAnEscapeThatEndsInside) {
  const Case cases[] = {
      {"", true},
      {"plain text, no escape", true},
      {R"(\"\\\/\b\f\n\r\t)", true},
      {R"(\u00e9\u6F22\uD83D\uDE00)", true},
      {R"(\ud800 lone \udfff)", true},
      {R"(\\\\)", true}, // two escaped backslashes
      {R"(a\q)", false},
      {R"(\')", false},
      {R"(\x41)", false},
      {R"(\U00e9)", false},
      {R"(\u12G4)", false},
      {R"(\u12)", false}, // runs past the end
      {R"(ends in \)", false},
      {R"(\\\)", false}, // an escaped backslash, then one that runs past the end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HasValidEscapes(c.text), c.valid);
  }
}

// In long content, a block whose every backslash is followed by the letter of a one-letter
// escape is taken whole: every byte after a backslash, among such escapes at every offset, reads
// as it reads alone.
TEST(HasValidEscapes, EveryByteAfterABackslashReadsTheSameInALongText) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string escape = std::string("\\") + static_cast<char>(byte);
    const bool valid = HasValidEscapes(escape);
    for (std::size_t at = 0; at <= 48; at += 2) { // between the escapes
      std::string text;
      for (int k = 0; k < 24; ++k) {
        text += "\\n";
      }
      text.insert(at, escape);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      EXPECT_EQ(HasValidEscapes(text), valid);
    }
  }
}

// Long content is looked at in blocks: each escape above, placed at every offset of texts of
// lengths around the block sizes, and after escaped backslashes that end where it begins, reads
// the same as alone.
TEST(HasValidEscapes, AnEscapeReadsTheSameAtEveryPlaceOfALongText) {
  const Case escapes[] = {
      {R"(\n)", true},  {R"(\u00e9)", true},  {R"(\\\\)", true}, {R"(\\\")", true},
      {R"(\q)", false}, {R"(\u12G4)", false}, {R"(\\\)", false},
  };
  for (const Case &escape : escapes) {
    for (const std::size_t length : {31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const std::string_view before : {"", "\\\\", "\\\\\\\\"}) {
          std::string text(length, 'a');
          text.insert(at, std::string(before) + escape.text);
          SCOPED_TRACE(testing::Message() << text.size() << " bytes: " << text);
          EXPECT_EQ(HasValidEscapes(text), escape.valid);
        }
      }
    }
  }
}

} // namespace
