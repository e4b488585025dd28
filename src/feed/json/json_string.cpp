#include "feed/json/json_string.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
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

std::size_t JsonStringContentLength(std::string_view after_quote) {
  bool escaped = false;
  return JsonStringContentLength(after_quote, escaped);
}

std::size_t JsonStringContentLength(std::string_view after_quote, bool &escaped) {
  escaped = false;
  const std::size_t size = after_quote.size();
  std::size_t i = 0;
  while (i < size) {
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes at a time up to the first quote mark or backslash: the lowest flagged byte
      // of a word is exact, a borrow only flagging bytes above a true one.
      if (size - i >= 8) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHighs = 0x8080808080808080;
        const auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        std::uint64_t word;
        std::memcpy(&word, after_quote.data() + i, sizeof word);
        const std::uint64_t stops =
            zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
        if (stops == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
      }
    }
    if (after_quote[i] == '"') {
      return i;
    }
    if (after_quote[i] == '\\') {
      escaped = true;
      i += 2;
    } else {
      ++i;
    }
  }
  return size;
}

std::string DecodeJsonString(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (;;) {
    // Runs without escapes are copied whole.
    const std::size_t backslash = content.find('\\');
    out.append(content.substr(0, backslash));
    if (backslash == std::string_view::npos) {
      return out;
    }
    content.remove_prefix(backslash);
    if (const std::optional<char32_t> unit = UnicodeEscape(content)) {
      content.remove_prefix(6);
      char32_t c = *unit;
      if (IsHighSurrogate(c)) {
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
