// UTF-8: checking one encoded sequence and writing code points, shared by the XML reader, the
// JSON checker and the decoders of character references, JSON strings and declared encodings.
#pragma once

#include <cstddef>
#include <string>

#include <unicode/utf8.h>

// Length of the well-formed UTF-8 sequence of two to four bytes at `p` (whose first byte is not
// ASCII, and which ends no later than `end`), with its code point in `cp`; 0 if the bytes are
// no such sequence. Well-formed as Unicode's table has it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
inline std::size_t ReadUtf8Sequence(const unsigned char *p, const unsigned char *end,
                                    char32_t &cp) {
  const unsigned char lead = p[0];
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F; // no surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
    return 0;
  }
  cp = (cp << 6) | (p[1] & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return length;
}

// Writes the code point `cp` (at most U+10FFFF) as UTF-8 at `out`, giving the end of what it
// wrote (at most four bytes).
inline char *WriteUtf8(char32_t cp, char *out) {
  std::size_t length = 0;
  U8_APPEND_UNSAFE(out, length, cp);
  return out + length;
}

// Appends the code point `cp` (at most U+10FFFF) to `out` as UTF-8.
inline void AppendUtf8(std::string &out, char32_t cp) {
  char bytes[U8_MAX_LENGTH];
  out.append(bytes, static_cast<std::size_t>(WriteUtf8(cp, bytes) - bytes));
}
