/*
 * Builds the quoted form in one pass: each decoded code point is copied, given a backslash form or
 * written in hex, and a table of printable ranges decides about characters without a named escape.
 */
#include "base/quote.hpp"

#include <algorithm>
#include <span>

#include <unicode/utf8.h>

#include "base/ascii.hpp"
#include "base/printable_table.hpp"

namespace {

bool isPrintable(UChar32 c) {
  if (c == U' ') {
    return true;
  }
  const std::span<const CodePointRange> ranges(kPrintableRanges, kPrintableRangeCount);
  // Finds the first range that starts after c, so only the range before it can hold c. This needs
  // the table sorted by first and free of overlaps. If c lies below every range, the result is
  // begin() and there is no range before it to look at.
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), static_cast<char32_t>(c),
      [](char32_t code_point, const CodePointRange &range) { return code_point < range.first; });
  return after != ranges.begin() && static_cast<char32_t>(c) <= std::prev(after)->last;
}

} // namespace

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past the sequence and makes c negative for bad bytes. C3 28 stops after C3, which
    // becomes \xc3, and 28 is then read as an ordinary parenthesis.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // Not valid UTF-8: each byte of the bad sequence on its own.
      for (int32_t j = start; j < i; ++j) {
        out += "\\x";
        AppendLowerHex(out, bytes[j], 2);
      }
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      continue;
    case '\\':
      out += "\\\\";
      continue;
    case '\a':
      out += "\\a";
      continue;
    case '\b':
      out += "\\b";
      continue;
    case '\f':
      out += "\\f";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    case '\v':
      out += "\\v";
      continue;
    default:
      break;
    }
    if (isPrintable(c)) {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      AppendLowerHex(out, static_cast<std::uint32_t>(c), 2);
    } else if (c < 0x10000) {
      out += "\\u";
      AppendLowerHex(out, static_cast<std::uint32_t>(c), 4);
    } else {
      out += "\\U";
      AppendLowerHex(out, static_cast<std::uint32_t>(c), 8);
    }
  }
  out += '"';
  return out;
}
