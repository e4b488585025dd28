#include "base/terminal_text.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace {

// How many bytes at `p` form one unit of the scan, and whether that unit is escaped; `cp` is
// its code point, or the byte itself for a byte that is no UTF-8.
struct Unit {
  std::size_t length;
  char32_t cp;
  bool escaped;
  bool as_byte;
};

Unit unitAt(const unsigned char *p, const unsigned char *end) {
  const unsigned char byte = *p;
  if (byte < 0x80) {
    return {1, byte, (byte < 0x20 && byte != '\t' && byte != '\n') || SteersTerminal(byte), true};
  }
  char32_t cp = 0;
  if (const std::size_t length = ReadUtf8Sequence(p, end, cp); length != 0) {
    return {length, cp, SteersTerminal(cp), false};
  }
  return {1, byte, byte <= 0x9F, true}; // a lone C1 byte, as an 8-bit terminal reads it
}

} // namespace

bool SteersTerminal(char32_t cp) {
  return cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

bool NeedsTerminalEscaping(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    if (*p >= 0x20 && *p < 0x7F) {
      ++p;
      continue;
    }
    const Unit unit = unitAt(p, end);
    if (unit.escaped) {
      return true;
    }
    p += unit.length;
  }
  return false;
}

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    const Unit unit = unitAt(p, end);
    if (!unit.escaped) {
      out.append(reinterpret_cast<const char *>(p), unit.length);
    } else if (unit.as_byte) {
      out += "\\x";
      AppendLowerHex(out, unit.cp, 2);
    } else {
      out += "\\u";
      AppendLowerHex(out, unit.cp, 4);
    }
    p += unit.length;
  }
  return out;
}
