// UTF-16 bodies for the tests of the XML reader and of the fetch path: a text
// written as a char16_t literal, as the bytes a server sends.
#pragma once

#include <string>
#include <string_view>

enum class ByteOrder { kLittleEndian, kBigEndian };

// The byte-order mark of `order`, then `text` in that byte order.
inline std::string MarkedUtf16(std::u16string_view text, ByteOrder order) {
  const bool big = order == ByteOrder::kBigEndian;
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
  }
  return out;
}
