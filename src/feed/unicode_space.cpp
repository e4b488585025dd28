#include "feed/unicode_space.hpp"

#include <array>

namespace {

// The White_Space characters in UTF-8. Each multi-byte form starts with a lead
// byte, so a match at either end of the text is a whole character there.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

bool IsAsciiSpace(unsigned char c) { return (c >= '\t' && c <= '\r') || c == ' '; }

// An ASCII byte is a whole character, told at once; a wide space begins with one of four lead
// bytes and ends with a continuation byte, so only those need the table.
std::size_t LeadingSpaceLength(std::string_view text) {
  if (text.empty())
    return 0;
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80)
    return IsAsciiSpace(first) ? 1 : 0;
  if (first != 0xc2 && (first < 0xe1 || first > 0xe3))
    return 0;
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space))
      return space.size();
  }
  return 0;
}

std::size_t TrailingSpaceLength(std::string_view text) {
  if (text.empty())
    return 0;
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80)
    return IsAsciiSpace(last) ? 1 : 0;
  for (std::string_view space : kWhiteSpace) {
    if (text.ends_with(space))
      return space.size();
  }
  return 0;
}

} // namespace

std::string_view TrimUnicodeWhiteSpace(std::string_view text) {
  while (std::size_t n = LeadingSpaceLength(text))
    text.remove_prefix(n);
  while (std::size_t n = TrailingSpaceLength(text))
    text.remove_suffix(n);
  return text;
}
