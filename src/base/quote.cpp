#include "base/quote.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/ascii.hpp"

namespace {

bool isPrintable(UChar32 c) {
  if (c == U' ') {
    return true;
  }
  switch (u_charType(c)) {
  case U_UPPERCASE_LETTER:
  case U_LOWERCASE_LETTER:
  case U_TITLECASE_LETTER:
  case U_MODIFIER_LETTER:
  case U_OTHER_LETTER:
  case U_NON_SPACING_MARK:
  case U_ENCLOSING_MARK:
  case U_COMBINING_SPACING_MARK:
  case U_DECIMAL_DIGIT_NUMBER:
  case U_LETTER_NUMBER:
  case U_OTHER_NUMBER:
  case U_DASH_PUNCTUATION:
  case U_START_PUNCTUATION:
  case U_END_PUNCTUATION:
  case U_CONNECTOR_PUNCTUATION:
  case U_OTHER_PUNCTUATION:
  case U_INITIAL_PUNCTUATION:
  case U_FINAL_PUNCTUATION:
  case U_MATH_SYMBOL:
  case U_CURRENCY_SYMBOL:
  case U_MODIFIER_SYMBOL:
  case U_OTHER_SYMBOL:
    return true;
  default:
    return false;
  }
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
