#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string_view bytes;
  std::size_t length; // 0: not a well-formed sequence
  char32_t cp;
};

// Unicode's table of well-formed sequences, at each of its edges.
TEST(ReadUtf8Sequence, WellFormedAndIllFormed) {
  const Case cases[] = {
      {"\xc2\x80", 2, 0x80},
      {"\xdf\xbf", 2, 0x7FF},
      {"\xe0\xa0\x80", 3, 0x800},
      {"\xe4\xb8\xad", 3, 0x4E2D},
      {"\xed\x9f\xbf", 3, 0xD7FF},
      {"\xee\x80\x80", 3, 0xE000},
      {"\xef\xbf\xbf", 3, 0xFFFF},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      // Only the sequence at the start counts; what follows is left.
      {"\xc3\xa9z", 2, 0xE9},
      // Overlong forms.
      {"\xc0\x80", 0, 0},
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      // Surrogates and code points above U+10FFFF.
      {"\xed\xa0\x80", 0, 0},
      {"\xed\xbf\xbf", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
      // A continuation byte where a sequence should start, or a missing one.
      {"\x80", 0, 0},
      {"\xc3z", 0, 0},
      {"\xe4\xb8z", 0, 0},
      {"\xf0\x90\x80z", 0, 0},
      // Cut short by the end of the text.
      {"\xc3", 0, 0},
      {"\xe4\xb8", 0, 0},
      {"\xf0\x90\x80", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
    char32_t cp = 0;
    const std::size_t length = ReadUtf8Sequence(p, p + c.bytes.size(), cp);
    EXPECT_EQ(length, c.length);
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp);
    }
  }
}

// What AppendUtf8 writes, ReadUtf8Sequence reads back, for every code point outside ASCII
// that is no surrogate.
TEST(ReadUtf8Sequence, ReadsBackWhatAppendUtf8Writes) {
  std::string bytes;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    bytes.clear();
    AppendUtf8(bytes, cp);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    char32_t read = 0;
    ASSERT_EQ(ReadUtf8Sequence(p, p + bytes.size(), read), bytes.size())
        << static_cast<unsigned>(cp);
    ASSERT_EQ(read, cp);
  }
}

} // namespace
