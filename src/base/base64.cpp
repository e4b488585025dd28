/*
 * Decodes in two passes: line breaks are dropped first so that groups can be cut at fixed offsets,
 * then each four characters become one to three bytes through a 256-entry table built at compile
 * time. A refusal discards the bytes decoded so far.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace {

constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> MakeAlphabet() {
  std::array<int, 256> values{};
  values.fill(kNotInAlphabet);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return values;
}

constexpr std::array<int, 256> kAlphabet = MakeAlphabet();

} // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  // The text without its line breaks, as four-character groups.
  std::string chars;
  chars.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n')
      chars += c;
  }
  if (chars.size() % 4 != 0)
    return std::nullopt;

  std::string bytes;
  bytes.reserve(chars.size() / 4 * 3);
  for (std::size_t group = 0; group < chars.size(); group += 4) {
    const bool last = group + 4 == chars.size();
    // "=" may stand only as the last one or two characters of the last group.
    std::size_t padding = 0;
    if (last && chars[group + 3] == '=')
      padding = chars[group + 2] == '=' ? 2 : 1;
    std::uint32_t quantum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int value = 0;
      // Padding positions add six zero bits, so the shifts below hold for every group; any other
      // "=" fails the lookup, as the second character of "A===" does.
      if (i < 4 - padding) {
        // The cast keeps bytes above 0x7F from becoming negative indexes where char is signed.
        value = kAlphabet[static_cast<unsigned char>(chars[group + i])];
        if (value == kNotInAlphabet)
          return std::nullopt;
      }
      quantum = (quantum << 6) | static_cast<std::uint32_t>(value);
    }
    // "TWE=" has the values 19, 22, 4 and one padding: quantum 0x4D6100, written as 0x4D 0x61,
    // "Ma".
    bytes += static_cast<char>((quantum >> 16) & 0xFF);
    if (padding < 2)
      bytes += static_cast<char>((quantum >> 8) & 0xFF);
    if (padding < 1)
      bytes += static_cast<char>(quantum & 0xFF);
  }
  return bytes;
}
