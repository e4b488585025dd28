#include "base/white_space.hpp"

#include <array>

namespace {

// The White_Space characters above U+007F, UTF-8 encoded. They are two or three
// bytes long, so a trim compares whole sequences and never splits a character.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
    "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

// The first bytes of those sequences; any other byte starts no wide space.
constexpr bool MayStartWideSpace(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0xc2 || (byte >= 0xe1 && byte <= 0xe3);
}

constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white-space character that `text` starts with, or 0.
std::size_t LeadingSpaceLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (IsAsciiSpace(text.front())) {
    return 1;
  }
  if (!MayStartWideSpace(text.front())) {
    return 0;
  }
  for (std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

// The length of the white-space character that `text` ends with, or 0.
std::size_t TrailingSpaceLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (IsAsciiSpace(text.back())) {
    return 1;
  }
  // Every wide space ends in a continuation byte (0x80 to 0xbf).
  if ((static_cast<unsigned char>(text.back()) & 0xc0) != 0x80) {
    return 0;
  }
  for (std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) {
      return space.size();
    }
  }
  return 0;
}

} // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  while (std::size_t n = LeadingSpaceLength(text)) {
    text.remove_prefix(n);
  }
  while (std::size_t n = TrailingSpaceLength(text)) {
    text.remove_suffix(n);
  }
  return text;
}
