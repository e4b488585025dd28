#include "feed/json/json_string.hpp"

#include <cstddef>
#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code unit of a "\uXXXX" escape at the start of `text`, if one is there.
std::optional<char32_t> UnicodeEscape(std::string_view text) {
  if (text.size() < 6 || text[0] != '\\' || text[1] != 'u') {
    return std::nullopt;
  }
  char32_t unit = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

// The one-letter escapes and what they stand for; 0 for a letter that is no
// escape.
char SimpleEscape(char letter) {
  switch (letter) {
  case '"':
    return '"';
  case '\\':
    return '\\';
  case '/':
    return '/';
  case 'b':
    return '\b';
  case 'f':
    return '\f';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  case 't':
    return '\t';
  default:
    return 0;
  }
}

} // namespace

std::string DecodeJsonString(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (;;) {
    // Runs without escapes are copied whole.
    const std::size_t backslash = content.find('\\');
    // With no backslash left, npos makes this the whole remainder.
    out.append(content.substr(0, backslash));
    if (backslash == std::string_view::npos) {
      return out;
    }
    content.remove_prefix(backslash);
    if (const std::optional<char32_t> unit = UnicodeEscape(content)) {
      content.remove_prefix(6);
      char32_t c = *unit;
      if (IsHighSurrogate(c)) {
        // Only peeked at: if it is no low surrogate, it stays in `content` and is decoded in the
        // next round.
        const std::optional<char32_t> next = UnicodeEscape(content);
        if (next && IsLowSurrogate(*next)) {
          c = 0x10000 + ((c - 0xD800) << 10) + (*next - 0xDC00);
          content.remove_prefix(6);
        } else {
          c = kReplacement;
        }
      } else if (IsLowSurrogate(c)) {
        c = kReplacement;
      }
      AppendUtf8(out, c);
    } else if (const char simple = content.size() >= 2 ? SimpleEscape(content[1]) : 0) {
      out += simple;
      content.remove_prefix(2);
    } else {
      out += '\\';
      content.remove_prefix(1);
    }
  }
}
