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

std::size_t LeadingSpaceLength(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space))
      return space.size();
  }
  return 0;
}

std::size_t TrailingSpaceLength(std::string_view text) {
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
