#include "feed/html/char_refs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/ascii.hpp"
#include "base/byte_block.hpp"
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

// The length of the reference at `p` (an "&", with `left` bytes from it on) when it is one of
// those that escaped markup is made of (&lt; &gt; &amp; &quot; &#39; &apos;), its character in
// `decoded`; 0 for any other text. Escaped HTML in a feed holds little else, so these are
// decoded without the table search. Each is a whole piece (no space, and its ";" the first after
// the "&"), so this gives what the general path would.
std::size_t DecodeCommon(const char *p, std::size_t left, char &decoded) {
  if (left < 4)
    return 0;
  // The second byte tells them apart; the first four are then compared as one word.
  constexpr auto word = [](std::string_view four) {
    return std::bit_cast<std::uint32_t>(std::array{four[0], four[1], four[2], four[3]});
  };
  std::uint32_t head;
  std::memcpy(&head, p, sizeof head);
  const auto then = [p, left](std::string_view rest) {
    return left >= 4 + rest.size() && std::memcmp(p + 4, rest.data(), rest.size()) == 0;
  };
  switch (p[1]) {
  case 'l':
    return head == word("&lt;") ? (decoded = '<', 4) : 0;
  case 'g':
    return head == word("&gt;") ? (decoded = '>', 4) : 0;
  case 'a':
    if (head == word("&amp"))
      return then(";") ? (decoded = '&', 5) : 0;
    return head == word("&apo") && then("s;") ? (decoded = '\'', 6) : 0;
  case 'q':
    return head == word("&quo") && then("t;") ? (decoded = '"', 6) : 0;
  case '#':
    return head == word("&#39") && then(";") ? (decoded = '\'', 5) : 0;
  default:
    return 0;
  }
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

// Decodes from `p` on into `out`, which has room up to `out_end`, and gives the end of what it
// wrote. Keeps `out_end - out >= end - p + kByteBlockSize` (so that a whole block may be
// written): it stops before a piece that decodes to more bytes than it is written with when
// the room would not hold it, leaving `p` on that piece's "&", and sets `done` at the end.
char *DecodeRun(const char *&p, const char *const end, char *out, char *const out_end,
                std::string &piece_scratch, bool &done) {
  done = false;
  for (;;) {
    // Runs without "&" are copied a block at a time: the block is written whole, and kept up
    // to its first "&".
    bool at_ampersand = false;
    while (static_cast<std::size_t>(end - p) >= kByteBlockSize) {
      std::memcpy(out, p, kByteBlockSize);
      const std::size_t run = FindByteInBlock(p, '&');
      p += run;
      out += run;
      if (run != kByteBlockSize) {
        at_ampersand = true;
        break;
      }
    }
    if (!at_ampersand) {
      const auto *amp = static_cast<const char *>(std::memchr(p, '&', end - p));
      const std::size_t run = static_cast<std::size_t>((amp != nullptr ? amp : end) - p);
      std::memcpy(out, p, run);
      p += run;
      out += run;
      if (p == end) {
        done = true;
        return out;
      }
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    char decoded;
    if (const std::size_t used = DecodeCommon(p, left, decoded); used != 0) {
      *out++ = decoded;
      p += used;
      continue;
    }
    const auto *semicolon = static_cast<const char *>(std::memchr(p + 1, ';', left - 1));
    // A final "&", an "&" with no ";" after it, or a space before that ";" ends decoding.
    if (semicolon == nullptr || std::memchr(p + 1, ' ', semicolon - p - 1) != nullptr) {
      std::memcpy(out, p, left);
      p = end;
      done = true;
      return out + left;
    }
    const std::size_t piece = static_cast<std::size_t>(semicolon + 1 - p);
    piece_scratch.clear();
    DecodePiece(std::string_view(p, piece), piece_scratch);
    if (static_cast<std::size_t>(out_end - out) <
        piece_scratch.size() + (left - piece) + kByteBlockSize) {
      return out;
    }
    std::memcpy(out, piece_scratch.data(), piece_scratch.size());
    out += piece_scratch.size();
    p += piece;
  }
}

} // namespace

std::string DecodeCharacterReferences(std::string_view text) {
  std::string out;
  if (text.empty())
    return out;
  std::string piece_scratch;
  const char *p = text.data();
  const char *const end = p + text.size();
  std::size_t written = 0;
  // Decoded text is seldom longer than the text as written (only a few named references give
  // one byte more), so the room is that of the text, grown only when a piece needs it.
  std::size_t room = text.size() + kByteBlockSize;
  for (bool done = false; !done;) {
    out.resize_and_overwrite(room, [&](char *data, std::size_t) {
      written = static_cast<std::size_t>(
          DecodeRun(p, end, data + written, data + room, piece_scratch, done) - data);
      return written;
    });
    const auto left = static_cast<std::size_t>(end - p);
    room = written + left + left / 4 + 64;
  }
  return out;
}
