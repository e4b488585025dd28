// Writing code points as UTF-8, shared by the decoders of character references, JSON strings
// and declared encodings.
#pragma once

#include <string>

#include <unicode/utf8.h>

// Appends the code point `cp` (at most U+10FFFF) to `out` as UTF-8.
inline void AppendUtf8(std::string &out, char32_t cp) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, cp);
  out.append(bytes, length);
}
