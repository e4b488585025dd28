#include "feed/html/char_refs.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "feed/html/char_refs_table.hpp"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
// Above the last code point; numeric values saturate here so long digit runs
// cannot overflow.
constexpr char32_t kOutOfRange = 0x110000;

// Numeric references to 0x80-0x9F name the windows-1252 characters at those
// bytes, as HTML reads them; the five bytes that windows-1252 leaves unassigned
// keep their C1 code point (0).
constexpr std::array<char32_t, 32> kWindows1252{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code point HTML puts in place of a numeric reference's value.
char32_t ReplaceDisallowed(char32_t cp) {
  if (cp == 0 || cp >= kOutOfRange || (cp >= 0xD800 && cp <= 0xDFFF))
    return kReplacementCharacter;
  if (cp >= 0x80 && cp <= 0x9F && kWindows1252[cp - 0x80] != 0)
    return kWindows1252[cp - 0x80];
  return cp;
}

// The length of the longest legacy name (one without ";"): no longer prefix of
// a run can match.
std::size_t LongestLegacyName() {
  static const std::size_t longest = [] {
    std::size_t n = 0;
    for (const auto &ref : NamedCharacterReferences()) {
      if (!ref.name.ends_with(';'))
        n = std::max(n, ref.name.size());
    }
    return n;
  }();
  return longest;
}

// The length of the reference that `text` (from an "&") begins with when it is one of those
// that escaped markup is made of (&lt; &gt; &amp; &quot; &#39; &apos;), its character appended
// to `out`; 0 for any other text. Escaped HTML in a feed holds little else, so these are
// decoded without the table search. Each is a whole piece (no space, and its ";" the first after
// the "&"), so this gives what the general path would.
std::size_t DecodeCommon(std::string_view text, std::string &out) {
  const auto is = [text](std::string_view reference) { return text.starts_with(reference); };
  char decoded = 0;
  std::size_t length = 0;
  switch (text.size() < 4 ? '\0' : text[1]) {
  case 'l':
    if (is("&lt;"))
      decoded = '<', length = 4;
    break;
  case 'g':
    if (is("&gt;"))
      decoded = '>', length = 4;
    break;
  case 'a':
    if (is("&amp;"))
      decoded = '&', length = 5;
    else if (is("&apos;"))
      decoded = '\'', length = 6;
    break;
  case 'q':
    if (is("&quot;"))
      decoded = '"', length = 6;
    break;
  case '#':
    if (is("&#39;"))
      decoded = '\'', length = 5;
    break;
  default:
    break;
  }
  if (length != 0)
    out.push_back(decoded);
  return length;
}

const NamedCharacterReference *FindName(std::string_view name) {
  const auto table = NamedCharacterReferences();
  const auto it = std::ranges::lower_bound(table, name, {}, &NamedCharacterReference::name);
  if (it == table.end() || it->name != name)
    return nullptr;
  return &*it;
}

// A numeric reference at `at` ("&#..."): appends its character and gives its
// length, or 0 when no digit follows (then it is no reference). A missing ";"
// still decodes, as in HTML text.
std::size_t DecodeNumeric(std::string_view piece, std::size_t at, std::string &out) {
  std::size_t i = at + 2;
  const bool hex = i < piece.size() && (piece[i] == 'x' || piece[i] == 'X');
  if (hex)
    ++i;
  const std::size_t digits_start = i;
  char32_t value = 0;
  for (; i < piece.size(); ++i) {
    const int digit = hex ? HexDigitValue(piece[i]) : IsAsciiDigit(piece[i]) ? piece[i] - '0' : -1;
    if (digit < 0)
      break;
    value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), kOutOfRange);
  }
  if (i == digits_start)
    return 0;
  if (i < piece.size() && piece[i] == ';')
    ++i;
  AppendUtf8(out, ReplaceDisallowed(value));
  return i - at;
}

// A named reference at `at`: the longest name of the table that the text after
// "&" begins with. Names carry ";" only at their end, so that is either the
// whole letter-and-digit run with its ";", or a legacy name without ";" at the
// start of the run (the rest of the run stays text).
std::size_t DecodeNamed(std::string_view piece, std::size_t at, std::string &out) {
  const std::size_t start = at + 1;
  std::size_t end = start;
  while (end < piece.size() && IsAsciiAlnum(piece[end]))
    ++end;
  if (end < piece.size() && piece[end] == ';') {
    if (const auto *ref = FindName(piece.substr(start, end + 1 - start))) {
      out += ref->value;
      return end + 1 - at;
    }
  }
  for (std::size_t len = std::min(end - start, LongestLegacyName()); len > 0; --len) {
    if (const auto *ref = FindName(piece.substr(start, len))) {
      out += ref->value;
      return 1 + len;
    }
  }
  return 0;
}

// Decodes one piece from "&" to ";" as HTML text: every "&" in it may start a
// reference.
void DecodePiece(std::string_view piece, std::string &out) {
  std::size_t pos = 0;
  while (pos < piece.size()) {
    const std::size_t amp = piece.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(piece.substr(pos));
      return;
    }
    out.append(piece.substr(pos, amp - pos));
    std::size_t used = 0;
    if (amp + 1 < piece.size()) {
      if (piece[amp + 1] == '#') {
        used = DecodeNumeric(piece, amp, out);
      } else if (IsAsciiAlnum(piece[amp + 1])) {
        used = DecodeNamed(piece, amp, out);
      }
    }
    if (used == 0) {
      out += '&';
      used = 1;
    }
    pos = amp + used;
  }
}

} // namespace

std::string DecodeCharacterReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    if (const std::size_t used = DecodeCommon(text.substr(amp), out); used != 0) {
      pos = amp + used;
      continue;
    }
    const std::size_t semicolon = text.find(';', amp + 1);
    // A final "&", an "&" with no ";" after it, or a space before that ";" ends
    // decoding.
    if (semicolon == std::string_view::npos ||
        text.substr(amp + 1, semicolon - amp - 1).find(' ') != std::string_view::npos) {
      out.append(text.substr(amp));
      break;
    }
    DecodePiece(text.substr(amp, semicolon + 1 - amp), out);
    pos = semicolon + 1;
  }
  return out;
}
