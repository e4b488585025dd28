#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace {

// Every byte's classes, against a plain reading of the ASCII table: a byte above 0x7F is never
// a letter, digit or space, and the vertical tab is not white space.
TEST(Ascii, ClassesOfEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    const bool digit = b >= '0' && b <= '9';
    const bool hex_letter = (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    EXPECT_EQ(IsAsciiUpper(c), upper);
    EXPECT_EQ(IsAsciiLower(c), lower);
    EXPECT_EQ(IsAsciiDigit(c), digit);
    EXPECT_EQ(IsAsciiAlpha(c), upper || lower);
    EXPECT_EQ(IsAsciiAlnum(c), upper || lower || digit);
    EXPECT_EQ(IsAsciiHexDigit(c), digit || hex_letter);
    EXPECT_EQ(IsAsciiWhitespace(c), b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ');
    EXPECT_EQ(AsciiToLower(c), upper ? static_cast<char>(b + 32) : c);
    EXPECT_EQ(AsciiDigitValue(c), digit   ? b - '0'
                                  : lower ? b - 'a' + 10
                                  : upper ? b - 'A' + 10
                                          : -1);
    EXPECT_EQ(HexDigitValue(c), !(digit || hex_letter) ? -1 : AsciiDigitValue(c));
  }
}

TEST(Ascii, CaseInsensitiveTexts) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;       // EqualsIgnoringAsciiCase(a, b)
    bool starts_with; // StartsWithIgnoringAsciiCase(a, b), b written in small letters
  };
  const Case cases[] = {
      {"", "", true, true},
      {"gzip", "gzip", true, true},
      {"GZip", "gzip", true, true},
      {"Content-Length", "content-length", true, true},
      {"Mon, 2 Jan", "mon", false, true},
      {"Mo", "mon", false, false},
      {"gzip", "gzip2", false, false},
      {"gzip ", "gzip", false, true},
      // Only ASCII letters fold: "@" and "`" sit next to "A" and "a"; "[" and "{" after Z and z.
      {"@[", "`{", false, false},
      // Bytes that are not ASCII stay as they are, whatever they may mean in UTF-8.
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false, false},
      {"\xc3\x89T\xc3\xa9", "\xc3\x89t\xc3\xa9", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal);
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.a, c.b), c.starts_with);
  }
}

TEST(Ascii, LoweredTexts) {
  struct Case {
    std::string_view text;
    std::string_view lowered;
    bool has_upper;
  };
  const Case cases[] = {
      {"", "", false},
      {"feed", "feed", false},
      {"RSS", "rss", true},
      {"Atom:Feed-1.0_Z", "atom:feed-1.0_z", true},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9", false}, // É stays: only ASCII folds
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AsciiLowered(c.text), c.lowered);
    EXPECT_EQ(HasAsciiUpper(c.text), c.has_upper);
  }
}

TEST(Ascii, HexDigits) {
  struct Case {
    std::uint32_t value;
    int digits;
    std::string_view lower;
    std::string_view upper;
  };
  const Case cases[] = {
      {0x0, 2, "00", "00"},
      {0x1b, 2, "1b", "1B"},
      {0xff, 2, "ff", "FF"},
      {0xa0, 4, "00a0", "00A0"},
      {0xfffe, 4, "fffe", "FFFE"},
      {0x10ffff, 6, "10ffff", "10FFFF"},
      {0xe0001, 8, "000e0001", "000E0001"},
      // Only the digits asked for: the higher ones are left out.
      {0x12345, 4, "2345", "2345"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Appended after what the text holds already.
    std::string lower = "\\u";
    AppendLowerHex(lower, c.value, c.digits);
    EXPECT_EQ(lower.substr(0, 2), "\\u");
    EXPECT_EQ(lower.substr(2), c.lower);
    std::string upper = "%";
    AppendUpperHex(upper, c.value, c.digits);
    EXPECT_EQ(upper.substr(0, 1), "%");
    EXPECT_EQ(upper.substr(1), c.upper);
  }
}

// The helpers serve constant tables too.
static_assert(EqualsIgnoringAsciiCase("UTF-8", "utf-8"));
static_assert(AsciiDigitValue('z') == 35 && HexDigitValue('g') == -1);

} // namespace
