#include "feed/xml/xml_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "base/cpu_features.hpp"
#include "base/same_bytes.hpp"
#if defined(GHFEED_AVX2_PATHS)
#include <immintrin.h>
#endif

#include "base/ascii.hpp"
#include "base/quote.hpp"
#include "base/utf8.hpp"
#include "feed/xml/xml_encoding.hpp"

namespace {

constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// The reasons of every fault the reader reports, in one place.
namespace reason {
constexpr std::string_view kUnexpectedEof = "unexpected EOF";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8";
constexpr std::string_view kCDataEndInText = "unescaped ]]> not in CDATA section";
constexpr std::string_view kLessThanInValue = "unescaped < inside quoted string";
constexpr std::string_view kElementName = "expected element name after <";
constexpr std::string_view kEndElementName = "expected element name after </";
constexpr std::string_view kAttributeName = "expected attribute name in element";
constexpr std::string_view kTagEnd = "expected /> in element";
constexpr std::string_view kTargetName = "expected target name after <?";
constexpr std::string_view kNoRoot = "no root element";

std::string EndTagJunk(std::string_view name) {
  return "invalid characters between </" + std::string(name) + " and >";
}
std::string UnexpectedEndElement(std::string_view name) {
  return "unexpected end element </" + std::string(name) + ">";
}
std::string IllegalCharacter(char32_t cp) {
  std::string text = "illegal character code U+";
  int digits = 4; // all that matter, and at least four
  while (digits < 8 && (cp >> (4 * digits)) != 0) {
    ++digits;
  }
  AppendUpperHex(text, cp, digits);
  return text;
}
std::string UnknownEncoding(std::string_view label) {
  return "unknown encoding label " + QuoteText(label);
}
std::string ConversionFailed(XmlEncoding encoding) {
  return "cannot convert from " + std::string(EncodingName(encoding));
}
} // namespace reason

std::string SyntaxError(std::string_view buffer, std::size_t position, std::string_view why) {
  position = std::min(position, buffer.size());
  const auto line = 1 + std::count(buffer.begin(), buffer.begin() + position, '\n');
  return "XML syntax error on line " + std::to_string(line) + ": " + std::string(why);
}

// Byte classes, one table so that each scanning loop tests one bit per byte.
enum : std::uint16_t {
  kNameStart = 1,   // ASCII that may begin a name
  kNameChar = 2,    // ASCII that may continue a name
  kTextStop = 4,    // ends a plain run of character data
  kValueStop = 8,   // ends a plain run of a quoted attribute value
  kSpace = 16,      // XML white space
  kUnquoted = 32,   // may stand in an unquoted attribute value
  kCDataStop = 64,  // needs a look in a CDATA section: "]", a carriage return, a control
                    // character, a byte that is not ASCII
  kSkipStop = 128,  // ends a run of character data that is only checked: "<" or a kCDataStop
                    // other than a carriage return
  kLocalChar = 256, // a kNameChar other than ":"
  kIndent = 512,    // white space that needs no normalising: space, tab, line feed
};

constexpr std::array<std::uint16_t, 256> MakeClasses() {
  std::array<std::uint16_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint16_t bits = 0;
    const bool letter = IsAsciiAlpha(static_cast<char>(c));
    const bool digit = IsAsciiDigit(static_cast<char>(c));
    if (letter || c == '_' || c == ':') {
      bits |= kNameStart | kNameChar;
    }
    if (digit || c == '-' || c == '.') {
      bits |= kNameChar;
    }
    if ((bits & kNameChar) != 0 && c != ':') {
      bits |= kLocalChar;
    }
    if (letter || digit || c == '_' || c == ':' || c == '-') {
      bits |= kUnquoted;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      bits |= kSpace;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      bits |= kIndent;
    }

    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (control || c >= 0x80 || c == '<' || c == '&' || c == '\r' || c == ']') {
      bits |= kTextStop;
    }
    if (control || c >= 0x80 || c == ']') {
      bits |= kSkipStop;
    }
    if (control || c >= 0x80 || c == ']' || c == '\r') {
      bits |= kCDataStop;
    }
    if (c == '<') {
      bits |= kSkipStop;
    }
    if (control || c >= 0x80 || c == '<' || c == '&' || c == '\r' || c == '\n' || c == '\t' ||
        c == '"' || c == '\'') {
      bits |= kValueStop;
    }
    classes[c] = bits;
  }
  return classes;
}

constexpr std::array<std::uint16_t, 256> kClasses = MakeClasses();

bool Has(unsigned char c, std::uint16_t bit) { return (kClasses[c] & bit) != 0; }

// The bytes of the block at `p` that may end a plain run: controls, bytes that are not ASCII
// and the bytes `Stops`. Bit k * kMaskStride of the mask stands for byte k; the mask may
// hold more bytes than these (the word-wide fallback may flag bytes above a true one), never
// fewer, so a scan narrows it with the class table.
#if defined(__SSE2__)
constexpr std::size_t kBlockSize = 16;
constexpr int kMaskStride = 1;

template <unsigned char... Stops> std::uint32_t CandidateMask(const unsigned char *p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  // Compared as signed bytes, those from 0x80 up are below 0x20 too.
  __m128i hits = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Stops))))),
   ...);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}
#else
constexpr std::size_t kBlockSize = 8;
constexpr int kMaskStride = 8;

template <unsigned char... Stops> std::uint64_t CandidateMask(const unsigned char *p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const auto has_byte = [word](unsigned char byte) {
    const std::uint64_t diff = word ^ (kOnes * byte);
    return (diff - kOnes) & ~diff;
  };
  std::uint64_t flags = word | ((word - kOnes * 0x20) & ~word);
  ((flags |= has_byte(Stops)), ...);
  if constexpr (std::endian::native == std::endian::big) {
    flags = std::byteswap(flags); // byte k at bit 8k + 7, as on little-endian machines
  }
  return flags & kHigh;
}
#endif

// The first byte of class `stop` among those that `mask` flags in the block at `block`, or
// none.
template <class Mask>
const unsigned char *StopInBlock(const unsigned char *block, Mask mask, std::uint16_t stop) {
  for (; mask != 0; mask &= mask - 1) {
    const unsigned char *const at = block + std::countr_zero(mask) / kMaskStride;
    if (Has(*at, stop)) {
      return at;
    }
  }
  return nullptr;
}

// The first byte from `p` on, before `end`, of class `stop`, or `end`. `Stops` with the
// controls and the bytes that are not ASCII must cover the class: whole blocks are looked at
// at once, and only the bytes they flag one by one.
template <unsigned char... Stops>
const unsigned char *FindStop(const unsigned char *p, const unsigned char *end,
                              std::uint16_t stop) {
  // Runs that are long flag no byte, or only line ends: two blocks are looked at at a time.
  while (static_cast<std::size_t>(end - p) >= 2 * kBlockSize) {
    const auto low = CandidateMask<Stops...>(p);
    const auto high = CandidateMask<Stops...>(p + kBlockSize);
    if ((low | high) != 0) {
      if (const unsigned char *at = StopInBlock(p, low, stop)) {
        return at;
      }
      if (const unsigned char *at = StopInBlock(p + kBlockSize, high, stop)) {
        return at;
      }
    }
    p += 2 * kBlockSize;
  }
  if (static_cast<std::size_t>(end - p) >= kBlockSize) {
    if (const unsigned char *at = StopInBlock(p, CandidateMask<Stops...>(p), stop)) {
      return at;
    }
    p += kBlockSize;
  }
  while (p < end && !Has(*p, stop)) {
    ++p;
  }
  return p;
}

#if defined(GHFEED_AVX2_PATHS)
// FindStop 32 bytes at a time, on the machines that have AVX2 (nearly every amd64 machine since
// 2013): long runs of text cost half as much. The last bytes are FindStop's.
template <unsigned char... Stops>
[[gnu::target("avx2")]] const unsigned char *
FindStopAvx2(const unsigned char *p, const unsigned char *end, std::uint16_t stop) {
  constexpr std::size_t kWide = 32;
  while (static_cast<std::size_t>(end - p) >= kWide) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    // Compared as signed bytes, those from 0x80 up are below 0x20 too.
    __m256i hits = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), bytes);
    ((hits = _mm256_or_si256(hits,
                             _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(Stops))))),
     ...);
    if (const unsigned char *at =
            StopInBlock(p, static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)), stop)) {
      return at;
    }
    p += kWide;
  }
  return FindStop<Stops...>(p, end, stop);
}

// Asked once, as the program starts: a plain flag costs less at each scan than the question.
const bool kHasAvx2 = CpuHasAvx2();
#endif

// FindStop on the widest blocks the machine has. Most runs, the text between two tags, end in
// their first block, which is looked at here alone.
template <unsigned char... Stops>
[[gnu::always_inline]] inline const unsigned char *
FindStopWide(const unsigned char *p, const unsigned char *end, std::uint16_t stop) {
  if (static_cast<std::size_t>(end - p) >= kBlockSize) {
    if (const unsigned char *at = StopInBlock(p, CandidateMask<Stops...>(p), stop)) {
      return at;
    }
    p += kBlockSize;
  }
#if defined(GHFEED_AVX2_PATHS)
  if (kHasAvx2) {
    return FindStopAvx2<Stops...>(p, end, stop);
  }
#endif
  return FindStop<Stops...>(p, end, stop);
}

// The first byte from `p` on, before `end`, that is not a space, a tab or a line feed (nor, with
// `with_cr`, a carriage return, for text that is only checked), or `end`. Indentation is mostly
// a line feed and a few spaces: one block looked at at once holds it whole.
template <bool with_cr = false>
[[gnu::always_inline]] inline const unsigned char *SkipIndentation(const unsigned char *p,
                                                                   const unsigned char *end) {
  const auto indents = [](unsigned char c) { return Has(c, with_cr ? kSpace : kIndent); };
#if defined(__SSE2__)
  // Text that begins at once needs no block.
  if (p == end || !indents(*p)) {
    return p;
  }
  while (static_cast<std::size_t>(end - p) >= kBlockSize) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i indent = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                  _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
    if (with_cr) {
      indent = _mm_or_si128(indent, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    }
    const auto other = static_cast<std::uint32_t>(~_mm_movemask_epi8(indent)) & 0xFFFF;
    if (other != 0) {
      return p + std::countr_zero(other);
    }
    p += kBlockSize;
  }
#endif
  while (p < end && indents(*p)) {
    ++p;
  }
  return p;
}

// Characters that XML allows in a document.
bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The length of the character at `p`, where a scan of text or of an attribute value stopped at
// a control character or a byte that is not ASCII, when XML allows it there; 0 when not, and
// CharacterFault then says why. Text in other scripts is mostly such characters, so this is
// the common case kept small; the message is built only for a fault.
[[gnu::always_inline]] inline std::size_t AllowedCharLength(const unsigned char *p,
                                                            const unsigned char *end) {
  const unsigned char lead = *p;
  if (lead < 0x80) {
    return lead >= 0x20 || lead == 0x9 || lead == 0xA || lead == 0xD ? 1 : 0;
  }
  const std::size_t left = static_cast<std::size_t>(end - p);
  if (lead >= 0xC2 && lead <= 0xDF) {
    return left >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  }
  if (lead >= 0xE1 && lead <= 0xEC && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    return 3; // U+1000 to U+CFFF, the bulk of other scripts
  }
  char32_t cp;
  const std::size_t length = ReadUtf8Sequence(p, end, cp);
  return length != 0 && IsXmlChar(cp) ? length : 0;
}

// Checks the character at `p`, as AllowedCharLength does, and the characters beyond ASCII
// that follow it: the first byte after them, or, with `allowed` cleared, the first that XML
// does not allow. With `Gap`, the class of bytes a scan stops at, the run also takes in a lone
// ASCII byte of another class between two such characters: text in other scripts has a space
// or a sign between its words, and a new scan for each word costs more.
template <std::uint16_t Gap = 0>
[[gnu::always_inline]] inline const unsigned char *
SkipAllowedRun(const unsigned char *p, const unsigned char *end, bool &allowed) {
  for (;;) {
    const std::size_t length = AllowedCharLength(p, end);
    if (length == 0) {
      allowed = false;
      return p;
    }
    p += length;
    if (p < end && *p >= 0x80) {
      continue;
    }
    if (Gap != 0 && end - p >= 2 && p[1] >= 0x80 && !Has(*p, Gap)) {
      ++p;
      continue;
    }
    return p;
  }
}

// Why XML does not allow the character at `p`, for which AllowedCharLength gave 0.
[[gnu::cold]] std::string CharacterFault(const unsigned char *p, const unsigned char *end) {
  char32_t cp = *p;
  if (cp >= 0x80 && ReadUtf8Sequence(p, end, cp) == 0) {
    return std::string(reason::kInvalidUtf8);
  }
  return reason::IllegalCharacter(cp);
}

bool IsNameStartCodePoint(char32_t cp) {
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) ||
         (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0xEFFFF);
}

bool IsNameCodePoint(char32_t cp) {
  return IsNameStartCodePoint(cp) || cp == 0xB7 || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x203F && cp <= 0x2040);
}

// End of the name at `begin`, which goes on from a name already begun unless `first`; the
// characters beyond ASCII are read here.
std::size_t ScanNameRest(std::string_view buffer, std::size_t begin, bool first) {
  const auto *base = reinterpret_cast<const unsigned char *>(buffer.data());
  const unsigned char *end = base + buffer.size();
  const unsigned char *p = base + begin;
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (!Has(c, first ? kNameStart : kNameChar)) {
        break;
      }
      ++p;
    } else {
      char32_t cp;
      const std::size_t length = ReadUtf8Sequence(p, end, cp);
      if (length == 0 || !(first ? IsNameStartCodePoint(cp) : IsNameCodePoint(cp))) {
        break;
      }
      p += length;
    }
    first = false;
  }
  return static_cast<std::size_t>(p - base);
}

// End of the name that starts at `begin`, or `begin` itself when no name starts
// there. Names in ASCII, nearly all, are read in one tight loop.
[[gnu::always_inline]] inline std::size_t ScanName(std::string_view buffer, std::size_t begin) {
  const std::size_t size = buffer.size();
  if (begin >= size || !Has(static_cast<unsigned char>(buffer[begin]), kNameStart)) {
    return ScanNameRest(buffer, begin, true);
  }
  std::size_t i = begin + 1;
  while (i < size && Has(static_cast<unsigned char>(buffer[i]), kNameChar)) {
    ++i;
  }
  if (i == size || static_cast<unsigned char>(buffer[i]) < 0x80) {
    return i;
  }
  return ScanNameRest(buffer, i, false);
}

// Splits a qualified name at its first colon, when there is a name on each side
// of it. Names are short, and every element and attribute has one: a loop costs less
// than the library's search.
std::size_t PrefixSize(std::string_view qualified) {
  std::size_t colon = 0;
  while (colon < qualified.size() && qualified[colon] != ':') {
    ++colon;
  }
  if (colon == qualified.size() || colon == 0 || colon + 1 == qualified.size()) {
    return 0;
  }
  return colon;
}

// End of the qualified name that starts at `begin`, as ScanName, with `prefix_size` set to the
// size of its prefix: the part before its first colon when there is a name on each side of
// that colon, else 0. Both come from one pass over the name, which most often is one loop
// over ASCII that stops at the end of the name or at its colon. With `ends_inside`, the last
// byte of the buffer is no name character, as in nearly every document: a name then ends
// before it, and the loop needs no bounds check.
[[gnu::always_inline]] inline std::size_t ScanQualifiedName(std::string_view buffer,
                                                            std::size_t begin, bool ends_inside,
                                                            std::size_t &prefix_size) {
  const std::size_t size = buffer.size();
  const auto *const bytes = reinterpret_cast<const unsigned char *>(buffer.data());
  prefix_size = 0;
  constexpr std::uint16_t kLocalStart = kNameStart | kLocalChar;
  if (ends_inside) {
    if (begin < size && (kClasses[bytes[begin]] & kLocalStart) == kLocalStart) {
      std::size_t i = begin + 1;
      while (Has(bytes[i], kLocalChar)) {
        ++i;
      }
      const std::size_t colon = i;
      if (bytes[i] == ':') {
        ++i;
        while (Has(bytes[i], kNameChar)) {
          ++i;
        }
      }
      if (bytes[i] < 0x80) {
        if (colon + 1 < i) {
          prefix_size = colon - begin;
        }
        return i;
      }
    }
  } else if (begin < size && (kClasses[bytes[begin]] & kLocalStart) == kLocalStart) {
    std::size_t i = begin + 1;
    while (i < size && Has(bytes[i], kLocalChar)) {
      ++i;
    }
    const std::size_t colon = i;
    if (i < size && bytes[i] == ':') {
      ++i;
      while (i < size && Has(bytes[i], kNameChar)) {
        ++i;
      }
    }
    if (i == size || bytes[i] < 0x80) {
      if (colon + 1 < i) {
        prefix_size = colon - begin;
      }
      return i;
    }
  }
  const std::size_t end = ScanName(buffer, begin);
  prefix_size = PrefixSize(buffer.substr(begin, end - begin));
  return end;
}

// Whether a name that starts inside `buffer` ends before its last byte (see ScanQualifiedName).
bool NamesEndInside(std::string_view buffer) {
  return !buffer.empty() && !Has(static_cast<unsigned char>(buffer.back()), kNameChar);
}

std::size_t SkipSpaces(std::string_view buffer, std::size_t i) {
  while (i < buffer.size() && Has(static_cast<unsigned char>(buffer[i]), kSpace)) {
    ++i;
  }
  return i;
}

// The bytes from `begin` to `end` of `buffer`, which a scan has found within it: a view without
// the bounds checks of substr, paid for every name and value.
std::string_view Span(std::string_view buffer, std::size_t begin, std::size_t end) {
  return {buffer.data() + begin, end - begin};
}

std::string_view PrefixOf(std::string_view qualified, std::size_t prefix_size) {
  return Span(qualified, 0, prefix_size);
}

std::string_view LocalOf(std::string_view qualified, std::size_t prefix_size) {
  return prefix_size == 0 ? qualified : Span(qualified, prefix_size + 1, qualified.size());
}

int DigitValue(char c, bool hex) {
  if (hex) {
    return HexDigitValue(c);
  }
  return IsAsciiDigit(c) ? c - '0' : -1;
}

// The reference that starts with the "&" at `p`, no further than `end`: its
// length, with its character in `cp`; 0 for anything this reader leaves as
// written (other entities, malformed references, numbers that name no character
// XML allows).
std::size_t ReadReference(const unsigned char *p, const unsigned char *end, char32_t &cp) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto is = [&](std::string_view tail) {
    return left > tail.size() && std::equal(tail.begin(), tail.end(), p + 1);
  };
  switch (left > 1 ? p[1] : 0) {
  case 'l':
    cp = '<';
    return is("lt;") ? 4 : 0;
  case 'g':
    cp = '>';
    return is("gt;") ? 4 : 0;
  case 'a':
    if (is("amp;")) {
      cp = '&';
      return 5;
    }
    cp = '\'';
    return is("apos;") ? 6 : 0;
  case 'q':
    cp = '"';
    return is("quot;") ? 6 : 0;
  case '#': {
    std::size_t i = 2;
    const bool hex = i < left && p[i] == 'x';
    if (hex) {
      ++i;
    }
    const std::size_t digits_begin = i;
    char32_t value = 0;
    for (int d; i < left && (d = DigitValue(static_cast<char>(p[i]), hex)) >= 0; ++i) {
      value = std::min<char32_t>(value * (hex ? 16 : 10) + d, 0x110000);
    }
    if (i == digits_begin || i >= left || p[i] != ';' || !IsXmlChar(value)) {
      return 0;
    }
    cp = value;
    return i + 1;
  }
  default:
    return 0;
  }
}

// The first byte from `p` on, before `end`, that ends a plain run of character data: "<",
// "]", a control character, a byte that is not ASCII and, when `decoding`, "&" or a carriage
// return.
[[gnu::always_inline]] inline const unsigned char *
SkipPlainText(const unsigned char *p, const unsigned char *end, bool decoding) {
  return decoding ? FindStopWide<'<', '&', ']'>(p, end, kTextStop)
                  : FindStopWide<'<', ']'>(p, end, kSkipStop);
}

// Checks the character at `p` in character data, where a scan stopped at "]", a control
// character or a byte that is not ASCII, and the characters beyond ASCII that follow it: the
// first byte after them, or, with `allowed` cleared, the fault ("]]>" outside CDATA, or a
// character that XML does not allow).
// With `Gap`, as SkipAllowedRun has it.
template <std::uint16_t Gap = 0>
[[gnu::always_inline]] inline const unsigned char *
SkipTextStop(const unsigned char *p, const unsigned char *end, bool &allowed) {
  if (*p == ']') {
    if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
      allowed = false;
      return p;
    }
    return p + 1;
  }
  return SkipAllowedRun<Gap>(p, end, allowed);
}

// Why SkipTextStop stopped at `p`.
[[gnu::cold]] std::string TextFault(const unsigned char *p, const unsigned char *end) {
  return *p == ']' ? std::string(reason::kCDataEndInText) : CharacterFault(p, end);
}

// Writes the character data from `p` to `end` at `out`, checked, with its
// references decoded and its line ends made line feeds, and gives the end of
// what it wrote; on a fault, sets `fault_at` and stops. Nothing decodes to more
// bytes than it is written with.
char *DecodeText(const unsigned char *p, const unsigned char *end, char *out,
                 const unsigned char *&fault_at) {
  while (p < end) {
    const unsigned char *const plain_end = SkipPlainText(p, end, true);
    std::memcpy(out, p, static_cast<std::size_t>(plain_end - p));
    out += plain_end - p;
    p = plain_end;
    if (p == end) {
      break;
    }
    if (*p == '&') {
      char32_t cp;
      if (const std::size_t length = ReadReference(p, end, cp); length != 0) {
        out = WriteUtf8(cp, out);
        p += length;
      } else {
        *out++ = '&';
        ++p;
      }
    } else if (*p == '\r') {
      *out++ = '\n';
      p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
    } else {
      bool allowed = true;
      const unsigned char *const next = SkipTextStop(p, end, allowed);
      if (!allowed) {
        fault_at = next;
        return out;
      }
      std::memcpy(out, p, static_cast<std::size_t>(next - p));
      out += next - p;
      p = next;
    }
  }
  return out;
}

// The first byte from `p` on, before `end`, that may end a plain run of a value quoted with
// `quote`: a byte of class kValueStop, though the other quote only where the last bytes are
// looked at one at a time. Values are short (a type, a relation, an address): blocks are
// looked at here, without the set-up of the wider scans for long text.
template <unsigned char quote>
[[gnu::always_inline]] inline const unsigned char *FindValueStop(const unsigned char *p,
                                                                 const unsigned char *end) {
#if defined(__SSE2__)
  // Here the block's mask flags exactly the bytes that stop the run.
  while (static_cast<std::size_t>(end - p) >= kBlockSize) {
    if (const std::uint32_t stops = CandidateMask<'<', '&', quote>(p); stops != 0) {
      return p + std::countr_zero(stops);
    }
    p += kBlockSize;
  }
  while (p < end && !Has(*p, kValueStop)) {
    ++p;
  }
  return p;
#else
  return FindStop<'<', '&', quote>(p, end, kValueStop);
#endif
}

// Checks a value quoted with `quote` from `i` (just after that quote) and gives the
// position of its closing quote, with `needs_decoding` set when the value holds a reference, a
// line end or a tab; or, with `allowed` cleared, the position of its first fault, which
// ValueFault explains.
template <unsigned char quote>
[[gnu::always_inline]] inline std::size_t ScanQuotedValue(std::string_view buffer, std::size_t i,
                                                          bool &needs_decoding, bool &allowed) {
  const auto *base = reinterpret_cast<const unsigned char *>(buffer.data());
  const std::size_t size = buffer.size();
  for (;;) {
    i = static_cast<std::size_t>(FindValueStop<quote>(base + i, base + size) - base);
    if (i >= size) {
      allowed = false;
      return size;
    }
    const unsigned char c = base[i];
    if (c == quote) {
      return i;
    }
    if (c == '<') {
      allowed = false;
      return i;
    }
    if (c == '&' || c == '\r' || c == '\n' || c == '\t') {
      needs_decoding = true;
      ++i;
    } else if (c == '"' || c == '\'') {
      ++i; // the other quote
    } else {
      const unsigned char *const next = SkipAllowedRun(base + i, base + size, allowed);
      if (!allowed) {
        return static_cast<std::size_t>(next - base);
      }
      i = static_cast<std::size_t>(next - base);
    }
  }
}

// Why ScanQuotedValue stopped at `i`.
[[gnu::cold]] std::string ValueFault(std::string_view buffer, std::size_t i) {
  if (i >= buffer.size()) {
    return std::string(reason::kUnexpectedEof);
  }
  if (buffer[i] == '<') {
    return std::string(reason::kLessThanInValue);
  }
  const auto *p = reinterpret_cast<const unsigned char *>(buffer.data()) + i;
  return CharacterFault(p, p + (buffer.size() - i));
}

// Appends the attribute value `raw`, whose bytes the scanner has already
// checked, to `out` with its references decoded and its line ends and white
// space made spaces. Nothing decodes to more bytes than it is written with, so
// the room is made once.
void DecodeAttributeValue(std::string_view raw, std::string &out) {
  const std::size_t offset = out.size();
  out.resize_and_overwrite(offset + raw.size(), [&](char *data, std::size_t) {
    const auto *p = reinterpret_cast<const unsigned char *>(raw.data());
    const unsigned char *const end = p + raw.size();
    char *o = data + offset;
    while (p < end) {
      const unsigned char c = *p;
      if (c == '&') {
        char32_t cp;
        if (const std::size_t length = ReadReference(p, end, cp); length != 0) {
          o = WriteUtf8(cp, o);
          p += length;
          continue;
        }
        *o++ = '&';
      } else if (c == '\r') {
        if (p + 1 < end && p[1] == '\n') {
          ++p;
        }
        *o++ = ' ';
      } else if (c == '\n' || c == '\t') {
        *o++ = ' ';
      } else {
        *o++ = static_cast<char>(c);
      }
      ++p;
    }
    return static_cast<std::size_t>(o - data);
  });
}

// The value of the "encoding" pseudo-attribute of an XML declaration's content,
// if it has one that reads as name="value" or name='value'.
std::optional<std::string_view> DeclaredEncodingLabel(std::string_view content) {
  std::size_t i = 0;
  for (;;) {
    i = SkipSpaces(content, i);
    const std::size_t name_begin = i;
    while (i < content.size() && Has(static_cast<unsigned char>(content[i]), kNameChar)) {
      ++i;
    }
    if (i == name_begin) {
      return std::nullopt;
    }
    const std::string_view name = content.substr(name_begin, i - name_begin);
    i = SkipSpaces(content, i);
    if (i >= content.size() || content[i] != '=') {
      return std::nullopt;
    }
    i = SkipSpaces(content, i + 1);
    if (i >= content.size() || (content[i] != '"' && content[i] != '\'')) {
      return std::nullopt;
    }
    const std::size_t close = content.find(content[i], i + 1);
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    if (name == "encoding") {
      return content.substr(i + 1, close - i - 1);
    }
    i = close + 1;
  }
}

} // namespace

XmlReader::XmlReader(std::string_view body) : buf_(body) {
  if (const std::optional<XmlEncoding> marked = Utf16ByteOrderMark(body)) {
    // The byte-order mark decides the encoding, as XML has it; the whole text
    // after it is read as UTF-8 and the declaration's label is not looked at.
    encoding_settled_ = true;
    const bool converted = ConvertToUtf8(*marked, body.substr(kUtf16MarkSize), converted_);
    buf_ = converted_;
    if (!converted) {
      (void)Fault(0, reason::ConversionFailed(*marked));
    }
  }
  names_end_inside_ = NamesEndInside(buf_);
}

bool XmlReader::Fault(std::size_t position, std::string_view why) {
  error_ = Error{SyntaxError(buf_, position, why)};
  return false;
}

Result<XmlToken> XmlReader::Next() {
  if (!Advance(false, true)) {
    return std::unexpected(*error_);
  }
  return token_;
}

Result<XmlToken> XmlReader::NextElementToken() {
  if (!AdvanceToElementToken()) {
    return std::unexpected(*error_);
  }
  return token_;
}

[[gnu::always_inline]] inline bool XmlReader::AdvanceToElementToken() {
  for (;;) {
    if (!Advance(false, false)) {
      return false;
    }
    if (token_ != XmlToken::CharData && token_ != XmlToken::CData && token_ != XmlToken::Comment &&
        token_ != XmlToken::ProcessingInstruction && token_ != XmlToken::Doctype) {
      return true;
    }
  }
}

[[gnu::always_inline]] inline bool XmlReader::Advance(bool skipping, bool text) {
  if (error_) {
    return false;
  }
  if (pop_pending_) {
    PopElement();
    pop_pending_ = false;
  }
  if (closes_pending_ > 0) {
    EmitEnd();
    return true;
  }
  text_ = {};
  if (root_closed_) {
    token_ = XmlToken::EndOfDocument;
    return true;
  }
  if (pos_ >= buf_.size()) {
    if (!open_.empty()) {
      return Fault(buf_.size(), reason::kUnexpectedEof);
    }
    token_ = XmlToken::EndOfDocument;
    return true;
  }
  if (buf_[pos_] == '<') {
    return ReadMarkup(skipping);
  }
  if (!text) {
    // The markup after the text is read at once: no token is owed for the text.
    if (!SkipCharData()) {
      return false;
    }
    if (pos_ < buf_.size()) {
      return ReadMarkup(skipping);
    }
    token_ = XmlToken::CharData;
    return true;
  }
  if (ReadIndentation()) {
    return true;
  }
  return ReadCharData(skipping);
}

[[gnu::always_inline]] inline bool XmlReader::ReadIndentation() {
  const auto *const begin = reinterpret_cast<const unsigned char *>(buf_.data()) + pos_;
  const unsigned char *const end = begin + (buf_.size() - pos_);
  const unsigned char *const p = SkipIndentation(begin, end);
  if (p < end && *p == '\r') {
    return ReadIndentationWithCarriageReturns();
  }
  if (p == end || *p != '<' || p == begin) {
    return false;
  }
  const auto size = static_cast<std::size_t>(p - begin);
  token_ = XmlToken::CharData;
  text_ = std::string_view(buf_.data() + pos_, size);
  pos_ += size;
  return true;
}

// Files written with CRLF line ends have them between the tags too, which then read as line
// feeds.
[[gnu::noinline]] bool XmlReader::ReadIndentationWithCarriageReturns() {
  std::size_t end = pos_;
  while (end < buf_.size() && Has(static_cast<unsigned char>(buf_[end]), kSpace)) {
    ++end;
  }
  if (end == buf_.size() || buf_[end] != '<') {
    return false;
  }
  text_scratch_.clear();
  for (std::size_t i = pos_; i < end; ++i) {
    if (buf_[i] != '\r') {
      text_scratch_.push_back(buf_[i]);
    } else if (i + 1 == end || buf_[i + 1] != '\n') {
      text_scratch_.push_back('\n');
    }
  }
  token_ = XmlToken::CharData;
  text_ = text_scratch_;
  pos_ = end;
  return true;
}

[[gnu::always_inline]] inline bool XmlReader::ReadMarkup(bool skipping) {
  if (pos_ + 1 >= buf_.size()) {
    return Fault(buf_.size(), reason::kUnexpectedEof);
  }
  const std::string_view rest = buf_.substr(pos_);
  switch (rest[1]) {
  case '/':
    return ReadEndTag();
  case '?':
    return ReadProcessingInstruction();
  case '!':
    if (rest.starts_with("<!--")) {
      return ReadComment();
    }
    if (rest.starts_with("<![CDATA[")) {
      return ReadCData(skipping);
    }
    return ReadDoctype();
  default:
    return skipping ? ReadStartTag<true>() : ReadStartTag<false>();
  }
}

// One pass finds the end of the section, checks its characters and notes its carriage returns.
bool XmlReader::ScanCData(std::size_t begin, std::size_t &close, bool &has_cr) {
  const auto *base = reinterpret_cast<const unsigned char *>(buf_.data());
  const unsigned char *const end = base + buf_.size();
  const unsigned char *p = base + begin;
  for (;;) {
    p = FindStopWide<']'>(p, end, kCDataStop);
    if (p == end) {
      return Fault(buf_.size(), reason::kUnexpectedEof);
    }
    if (*p == ']') {
      if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
        close = static_cast<std::size_t>(p - base);
        return true;
      }
      ++p;
    } else if (*p == '\r') {
      has_cr = true;
      ++p;
    } else {
      bool allowed = true;
      const unsigned char *const next = SkipAllowedRun<kCDataStop>(p, end, allowed);
      if (!allowed) {
        // A section that never ends fails at the end of the body, whatever it holds.
        const auto at = static_cast<std::size_t>(next - base);
        if (buf_.find("]]>", at) == std::string_view::npos) {
          return Fault(buf_.size(), reason::kUnexpectedEof);
        }
        return Fault(at, CharacterFault(next, end));
      }
      p = next;
    }
  }
}

// As ReadCharData reads past character data, without making a token of it: the same checks,
// and indentation first, which most text between tags is.
[[gnu::always_inline]] inline bool XmlReader::SkipCharData() {
  const auto *base = reinterpret_cast<const unsigned char *>(buf_.data());
  const unsigned char *const end = base + buf_.size();
  const unsigned char *p = SkipIndentation<true>(base + pos_, end);
  while (p != end && *p != '<') {
    p = SkipPlainText(p, end, false);
    if (p == end || *p == '<') {
      break;
    }
    bool allowed = true;
    p = SkipTextStop<kSkipStop>(p, end, allowed);
    if (!allowed) {
      return Fault(static_cast<std::size_t>(p - base), TextFault(p, end));
    }
  }
  pos_ = static_cast<std::size_t>(p - base);
  return true;
}

bool XmlReader::ReadCharData(bool skipping) {
  const auto *base = reinterpret_cast<const unsigned char *>(buf_.data());
  const unsigned char *const begin = base + pos_;
  const unsigned char *const end = base + buf_.size();

  // Checks the bytes up to the "<" that ends the text, or up to the first that
  // needs decoding; text that is read past is only checked, so references and
  // carriage returns need no look there.
  const unsigned char *p = begin;
  for (;;) {
    p = SkipPlainText(p, end, !skipping);
    if (p == end || *p == '<' || *p == '&' || *p == '\r') {
      break;
    }
    bool allowed = true;
    p = SkipTextStop(p, end, allowed);
    if (!allowed) {
      return Fault(static_cast<std::size_t>(p - base), TextFault(p, end));
    }
  }

  token_ = XmlToken::CharData;
  const unsigned char *text_end = p;
  if (p == end || *p == '<') {
    text_ = Span(buf_, pos_, static_cast<std::size_t>(text_end - base));
  } else {
    const auto *found = static_cast<const unsigned char *>(std::memchr(p, '<', end - p));
    text_end = found != nullptr ? found : end;
    // From the first reference or carriage return on, checking and decoding
    // are one pass that writes into the scratch; decoded text is never longer
    // than the text as written.
    const unsigned char *fault_at = nullptr;
    text_scratch_.resize_and_overwrite(
        static_cast<std::size_t>(text_end - begin), [&](char *data, std::size_t) {
          std::memcpy(data, begin, static_cast<std::size_t>(p - begin));
          char *const written = DecodeText(p, text_end, data + (p - begin), fault_at);
          return static_cast<std::size_t>(written - data);
        });
    if (fault_at != nullptr) {
      return Fault(static_cast<std::size_t>(fault_at - base), TextFault(fault_at, text_end));
    }
    text_ = text_scratch_;
  }
  pos_ = static_cast<std::size_t>(text_end - base);
  return true;
}

bool XmlReader::ReadCData(bool skipping) {
  const std::size_t begin = pos_ + 9; // after "<![CDATA["
  std::size_t close = 0;
  bool has_cr = false;
  if (!ScanCData(begin, close, has_cr)) {
    return false;
  }
  pos_ = close + 3;
  token_ = XmlToken::CData;
  text_ = buf_.substr(begin, close - begin);
  if (has_cr && !skipping) {
    // Only line ends need normalising: CDATA holds no references.
    text_scratch_.clear();
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] != '\r') {
        text_scratch_.push_back(text_[i]);
      } else if (i + 1 >= text_.size() || text_[i + 1] != '\n') {
        text_scratch_.push_back('\n');
      }
    }
    text_ = text_scratch_;
  }
  return true;
}

bool XmlReader::ReadComment() {
  const std::size_t begin = pos_ + 4; // after "<!--"
  const std::size_t close = buf_.find("-->", begin);
  if (close == std::string_view::npos) {
    return Fault(buf_.size(), reason::kUnexpectedEof);
  }
  text_ = buf_.substr(begin, close - begin);
  pos_ = close + 3;
  token_ = XmlToken::Comment;
  return true;
}

bool XmlReader::ReadProcessingInstruction() {
  const std::size_t declaration_begin = pos_;
  const std::size_t target_begin = pos_ + 2;
  const std::size_t target_end = ScanName(buf_, target_begin);
  if (target_end == target_begin) {
    return Fault(target_begin,
                 target_begin >= buf_.size() ? reason::kUnexpectedEof : reason::kTargetName);
  }
  const std::size_t close = buf_.find("?>", target_end);
  if (close == std::string_view::npos) {
    return Fault(buf_.size(), reason::kUnexpectedEof);
  }
  const std::size_t content_begin = std::min(SkipSpaces(buf_, target_end), close);
  target_ = buf_.substr(target_begin, target_end - target_begin);
  text_ = buf_.substr(content_begin, close - content_begin);
  pos_ = close + 2;
  token_ = XmlToken::ProcessingInstruction;
  if (target_ == "xml" && !declaration_seen_ && !root_seen_) {
    declaration_seen_ = true;
    if (!ReadDeclaredEncoding(declaration_begin)) {
      return false;
    }
  }
  return true;
}

bool XmlReader::ReadDeclaredEncoding(std::size_t declaration_begin) {
  const std::optional<std::string_view> label = DeclaredEncodingLabel(text_);
  if (!label || encoding_settled_) {
    return true;
  }
  const std::optional<XmlEncoding> encoding = FindEncodingByLabel(*label);
  if (!encoding) {
    return Fault(declaration_begin, reason::UnknownEncoding(*label));
  }
  if (*encoding == XmlEncoding::Utf8) {
    return true;
  }
  // Everything up to the end of the declaration has been read as it stands; the
  // rest is converted, and the reading goes on in the copy at the same offset.
  converted_.assign(buf_.substr(0, pos_));
  if (!ConvertToUtf8(*encoding, buf_.substr(pos_), converted_)) {
    return Fault(declaration_begin, reason::ConversionFailed(*encoding));
  }
  buf_ = converted_;
  names_end_inside_ = NamesEndInside(buf_);
  return true;
}

bool XmlReader::ReadDoctype() {
  // Passed over, internal subset and all: nested markup and quoted strings may
  // hold ">".
  std::size_t i = pos_ + 2;
  std::size_t depth = 0;
  char quote = 0;
  for (; i < buf_.size(); ++i) {
    const char c = buf_[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      if (buf_.compare(i, 4, "<!--") == 0) {
        const std::size_t close = buf_.find("-->", i + 4);
        if (close == std::string_view::npos) {
          break;
        }
        i = close + 2;
      } else {
        ++depth;
      }
    } else if (c == '>') {
      if (depth == 0) {
        text_ = buf_.substr(pos_ + 2, i - pos_ - 2);
        pos_ = i + 1;
        token_ = XmlToken::Doctype;
        return true;
      }
      --depth;
    }
  }
  return Fault(buf_.size(), reason::kUnexpectedEof);
}

// The steps of reading a start tag are functions of their own, inlined into
// ReadStartTag: start tags are much of a feed, and a call for every attribute
// and step costs about a tenth of the tag's reading.
template <bool skipping> bool XmlReader::ReadStartTag() {
  // The buffer in locals: the stores of the reading through pointers to bytes might change
  // members, which would otherwise be loaded again after each.
  const std::string_view buffer = buf_;
  const bool ends_inside = names_end_inside_;
  const std::size_t name_begin = pos_ + 1;
  std::size_t prefix_size;
  const std::size_t name_end = ScanQualifiedName(buffer, name_begin, ends_inside, prefix_size);
  if (name_end == name_begin) {
    return Fault(name_begin, reason::kElementName);
  }
  const std::string_view qualified = Span(buffer, name_begin, name_end);
  if (!skipping) {
    // Every attribute sets a bit of the mask: without one, there is nothing to clear.
    if (attribute_name_mask_ != 0) {
      attributes_.clear();
      spaces_pending_ = false;
      attribute_name_mask_ = 0;
    }
    if (to_decode_size_ != 0) { // only then did a value go to the scratch
      attribute_scratch_.clear();
      to_decode_ = 0;
      more_to_decode_.clear();
      to_decode_size_ = 0;
    }
  }
  // The element is open from here, so that the reading of the attributes keeps less at hand;
  // the declarations that the tag makes follow the mark.
  open_.push_back({qualified, static_cast<std::uint32_t>(prefix_size), scope_.Mark(), 0, {}});
  bool self_closing = false;
  std::size_t tag_end = name_end + 1;
  // Most tags of a feed are a name alone, "<title>": nothing to look for after it.
  if (name_end >= buffer.size() || buffer[name_end] != '>') {
    tag_end = name_end;
    if (!ReadAttributes(buffer, ends_inside, tag_end,
                        skipping ? AttributePass::Skip : AttributePass::Keep, self_closing)) {
      open_.pop_back();
      return false;
    }
    // Nothing decodes to more bytes than it is written with.
    if (!skipping && to_decode_size_ > attribute_scratch_.capacity()) {
      attribute_scratch_.reserve(to_decode_size_);
    }
  }

  OpenElement &element = open_.back();
  element.content_begin = tag_end;
  root_seen_ = true;
  pos_ = tag_end;
  token_ = XmlToken::StartElement;
  empty_element_ = self_closing;
  if (self_closing) {
    closes_pending_ = 1;
    end_tag_begin_ = tag_end;
  }
  if (!skipping) {
    qualified_ = element.qualified;
    prefix_ = PrefixOf(element.qualified, element.prefix_size);
    local_ = LocalOf(element.qualified, element.prefix_size);
    space_ = scope_.Resolve(prefix_, true);
    element.space = space_;
  }
  return true;
}

[[gnu::always_inline]] inline bool XmlReader::ReadAttributes(std::string_view buffer,
                                                             bool ends_inside, std::size_t &i,
                                                             AttributePass pass,
                                                             bool &self_closing) {
  const std::size_t size = buffer.size();
  for (;;) {
    // Mostly a space and the next attribute's name.
    if (i + 1 < size && buffer[i] == ' ' &&
        Has(static_cast<unsigned char>(buffer[i + 1]), kNameStart)) {
      ++i;
    } else {
      i = SkipSpaces(buffer, i);
      if (i >= size) {
        return Fault(size, reason::kUnexpectedEof);
      }
      if (buffer[i] == '>') {
        ++i;
        return true;
      }
      if (buffer[i] == '/') {
        if (i + 1 >= size) {
          return Fault(size, reason::kUnexpectedEof);
        }
        if (buffer[i + 1] != '>') {
          return Fault(i, reason::kTagEnd);
        }
        self_closing = true;
        i += 2;
        return true;
      }
    }
    if (!ReadAttribute(buffer, ends_inside, i, pass)) {
      return false;
    }
  }
}

[[gnu::always_inline]] inline bool XmlReader::ReadAttribute(std::string_view buffer,
                                                            bool ends_inside, std::size_t &i,
                                                            AttributePass pass) {
  const std::size_t size = buffer.size();
  std::size_t prefix_size;
  const std::size_t name_end = ScanQualifiedName(buffer, i, ends_inside, prefix_size);
  if (name_end == i) {
    return Fault(i, reason::kAttributeName);
  }
  const std::string_view name = Span(buffer, i, name_end);
  // Mostly name="value", with no space to pass over.
  i = name_end < size && buffer[name_end] == '=' ? name_end : SkipSpaces(buffer, name_end);
  std::string_view value = name; // an attribute without "=" has its own name as value
  bool needs_decoding = false;
  if (i < size && buffer[i] == '=') {
    ++i;
    if (i < size && buffer[i] != '"') {
      i = SkipSpaces(buffer, i);
    }
    if (i >= size) {
      return Fault(size, reason::kUnexpectedEof);
    }
    const char quote = buffer[i];
    const std::size_t value_begin = quote == '"' || quote == '\'' ? i + 1 : i;
    if (value_begin == i) {
      while (i < size && Has(static_cast<unsigned char>(buffer[i]), kUnquoted)) {
        ++i;
      }
      value = Span(buffer, value_begin, i);
    } else {
      bool allowed = true;
      const std::size_t close =
          quote == '"' ? ScanQuotedValue<'"'>(buffer, value_begin, needs_decoding, allowed)
                       : ScanQuotedValue<'\''>(buffer, value_begin, needs_decoding, allowed);
      if (!allowed) {
        return Fault(close, ValueFault(buffer, close));
      }
      value = Span(buffer, value_begin, close);
      i = close + 1;
    }
  }
  if (pass == AttributePass::Skip) {
    return true;
  }
  const std::string_view prefix = PrefixOf(name, prefix_size);
  const std::string_view local = LocalOf(name, prefix_size);
  if (needs_decoding) {
    if (const std::size_t index = attributes_.size(); index < 64) {
      to_decode_ |= std::uint64_t{1} << index;
    } else {
      NoteMoreToDecode(index);
    }
    to_decode_size_ += value.size();
  }
  attributes_.push_back({prefix, local, {}, value});
  attribute_name_mask_ |= NameBit(local);
  if (prefix_size == 0) {
    // A default namespace declaration holds for the element's own name and all its attributes.
    if (name.size() == 5 && SameBytes(name.data(), "xmlns")) {
      attributes_.back().space = kXmlnsNamespace;
      DeclareNamespace({}, value, needs_decoding);
    }
    return true;
  }
  // The namespaces of prefixed attributes are looked up when the attributes are asked for,
  // after all the tag's declarations; most tags have none.
  spaces_pending_ = true;
  if (prefix_size == 5 && SameBytes(name.data(), "xmlns") && local != "xml" && local != "xmlns") {
    DeclareNamespace(local, value, needs_decoding);
  }
  return true;
}

[[gnu::always_inline]] inline void
XmlReader::DeclareNamespace(std::string_view prefix, std::string_view uri, bool needs_decoding) {
  if (!needs_decoding) {
    scope_.Declare(prefix, uri, false);
    return;
  }
  DeclareDecodedNamespace(prefix, uri);
}

void XmlReader::DeclareDecodedNamespace(std::string_view prefix, std::string_view uri) {
  // The scope keeps its own copy of a decoded namespace.
  declaration_scratch_.clear();
  DecodeAttributeValue(uri, declaration_scratch_);
  scope_.Declare(prefix, declaration_scratch_, true);
}

void XmlReader::ResolveAttributeSpaces() const {
  spaces_pending_ = false;
  for (XmlAttribute &attribute : attributes_) {
    if (attribute.prefix == "xmlns") {
      attribute.space = kXmlnsNamespace;
    } else if (!attribute.prefix.empty()) {
      attribute.space = scope_.Resolve(attribute.prefix, false);
    }
  }
}

void XmlReader::NoteMoreToDecode(std::size_t index) {
  if (more_to_decode_.size() < index / 64) {
    more_to_decode_.resize(index / 64);
  }
  more_to_decode_[index / 64 - 1] |= std::uint64_t{1} << (index % 64);
}

std::string_view XmlReader::DecodedAttributeValue(std::size_t index) const {
  XmlAttribute &attribute = attributes_[index];
  std::uint64_t *const word = index < 64 ? &to_decode_
                              : index / 64 - 1 < more_to_decode_.size()
                                  ? &more_to_decode_[index / 64 - 1]
                                  : nullptr;
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  if (word != nullptr && (*word & bit) != 0) {
    *word &= ~bit;
    const std::size_t offset = attribute_scratch_.size();
    DecodeAttributeValue(attribute.value, attribute_scratch_);
    attribute.value = std::string_view(attribute_scratch_).substr(offset);
  }
  return attribute.value;
}

std::span<const XmlAttribute> XmlReader::Attributes() const {
  (void)AttributeNames();
  if (to_decode_size_ != 0) {
    for (std::size_t k = 0; k < attributes_.size(); ++k) {
      (void)AttributeValue(k);
    }
  }
  return attributes_;
}

bool XmlReader::ReadEndTag() {
  const std::size_t tag_begin = pos_;
  if (tag_begin + 2 >= buf_.size()) {
    return Fault(buf_.size(), reason::kUnexpectedEof);
  }
  if (!open_.empty()) {
    if (const std::size_t tag_end = InnermostEndTagEnd(); tag_end != 0) {
      pos_ = tag_end;
      closes_pending_ = 1;
      end_tag_begin_ = tag_begin;
      EmitEnd();
      return true;
    }
  }
  return ReadOtherEndTag(tag_begin);
}

// The usual end tag, "</" and the innermost element's name and ">", closes that element alone:
// the name needs no scan and no search.
[[gnu::always_inline]] inline std::size_t XmlReader::InnermostEndTagEnd() const {
  const std::string_view innermost = open_.back().qualified;
  const std::size_t close = pos_ + 2 + innermost.size();
  if (close < buf_.size() && buf_[close] == '>' && SameBytes(buf_.data() + pos_ + 2, innermost)) {
    return close + 1;
  }
  return 0;
}

// Apart from the usual end tag, so that it alone pays for the registers and the error paths
// of the rest.
[[gnu::noinline]] bool XmlReader::ReadOtherEndTag(std::size_t tag_begin) {
  const std::size_t name_begin = tag_begin + 2;
  const std::size_t name_end = ScanName(buf_, name_begin);
  if (name_end == name_begin) {
    return Fault(name_begin, reason::kEndElementName);
  }
  const std::string_view name = buf_.substr(name_begin, name_end - name_begin);
  const std::size_t close = SkipSpaces(buf_, name_end);
  if (close >= buf_.size()) {
    return Fault(buf_.size(), reason::kUnexpectedEof);
  }
  if (buf_[close] != '>') {
    return Fault(close, reason::EndTagJunk(name));
  }
  if (open_.empty()) {
    return Fault(tag_begin, reason::UnexpectedEndElement(name));
  }
  pos_ = close + 1;
  // Close up to the innermost open element of this name, or all of them when
  // none has it; the search costs no more than the closing it leads to.
  std::size_t match = open_.size();
  while (match > 0 && open_[match - 1].qualified != name) {
    --match;
  }
  closes_pending_ = match > 0 ? open_.size() - match + 1 : open_.size();
  end_tag_begin_ = tag_begin;
  EmitEnd();
  return true;
}

[[gnu::always_inline]] inline void XmlReader::EmitEnd() {
  const OpenElement &element = open_.back();
  qualified_ = element.qualified;
  prefix_ = PrefixOf(element.qualified, element.prefix_size);
  local_ = LocalOf(element.qualified, element.prefix_size);
  // The element's declarations are still in scope: its namespace is the one its start tag had.
  space_ = element.space.data() != nullptr ? element.space : scope_.Resolve(prefix_, true);
  attributes_.clear();
  spaces_pending_ = false;
  attribute_name_mask_ = 0;
  text_ = {};
  empty_element_ = false;
  token_ = XmlToken::EndElement;
  --closes_pending_;
  // The element stays open, its declarations in scope, until the next token is
  // read.
  pop_pending_ = true;
}

[[gnu::always_inline]] inline void XmlReader::PopElement() {
  scope_.EndTo(open_.back().binding_mark);
  open_.pop_back();
  root_closed_ = open_.empty();
}

std::optional<std::string_view> XmlReader::DeclaredPrefix(std::string_view space) const {
  return scope_.DeclaredPrefix(space);
}

const XmlAttribute *XmlReader::FindAttribute(std::string_view local) const {
  (void)AttributeNames();
  for (std::size_t k = 0; k < attributes_.size(); ++k) {
    if (attributes_[k].local == local) {
      (void)AttributeValue(k);
      return &attributes_[k];
    }
  }
  return nullptr;
}

// Unused elements are most of what a feed reader reads past, so the usual pieces of their
// content, text and tags that open and close in order, are checked here without a token each;
// anything else takes the way of Next() one token at a time, with every check of a token.
template <bool emit_end> [[gnu::always_inline]] inline XmlReader::Skipped XmlReader::SkipContent() {
  if (error_) {
    return Skipped::Fault;
  }
  if (!emit_end && empty_element_) { // "<name/>", closed by itself
    closes_pending_ = 0;
    PopElement();
    return Skipped::Closed;
  }
  const std::size_t depth = open_.size();
  const std::size_t size = buf_.size();
  for (;;) {
    if (pop_pending_) {
      PopElement();
      pop_pending_ = false;
    }
    // Text runs up to the markup after it, which is read in the same round.
    if (closes_pending_ == 0 && pos_ < size && buf_[pos_] != '<' && !SkipCharData()) {
      return Skipped::Fault;
    }
    if (closes_pending_ == 0 && pos_ + 1 < size) {
      const auto next = static_cast<unsigned char>(buf_[pos_ + 1]);
      if (next == '/') {
        if (const std::size_t tag_end = InnermostEndTagEnd(); tag_end != 0) {
          if (open_.size() == depth) {
            if (emit_end) {
              closes_pending_ = 1;
              end_tag_begin_ = pos_;
              pos_ = tag_end;
              EmitEnd();
              return Skipped::EndToken;
            }
            pos_ = tag_end;
            PopElement();
            return Skipped::Closed;
          }
          pos_ = tag_end;
          PopElement();
          continue;
        }
      } else if (Has(next, kNameStart)) {
        if (!ReadStartTag<true>()) {
          return Skipped::Fault;
        }
        if (closes_pending_ != 0) { // "<name/>"
          closes_pending_ = 0;
          PopElement();
        }
        continue;
      }
    }
    if (!Advance(true, true)) {
      return Skipped::Fault;
    }
    if (token_ == XmlToken::EndElement && open_.size() == depth) {
      return Skipped::EndToken;
    }
  }
}

Status XmlReader::Skip() {
  if (token_ != XmlToken::StartElement) {
    return {};
  }
  if (SkipContent<true>() == Skipped::Fault) {
    return std::unexpected(*error_);
  }
  return {};
}

Result<XmlToken> XmlReader::SkipToNextElementToken() {
  if (token_ == XmlToken::StartElement) {
    const Skipped skipped = SkipContent<false>();
    if (skipped == Skipped::Fault) {
      return std::unexpected(*error_);
    }
    // When the element read past is closed at once, nothing is owed: the text after it and
    // the tag after that, the next sibling's start tag or the parent's end tag, are read
    // without the look at that state that a step of the reading begins with. Past the root's
    // end tag nothing more is read.
    if (skipped == Skipped::Closed && !root_closed_ && pos_ < buf_.size()) {
      if (buf_[pos_] != '<' && !SkipCharData()) {
        return std::unexpected(*error_);
      }
      if (pos_ + 1 < buf_.size() && buf_[pos_] == '<') {
        const auto next = static_cast<unsigned char>(buf_[pos_ + 1]);
        if (Has(next, kNameStart) || next == '/') {
          text_ = {};
          if (!(next == '/' ? ReadEndTag() : ReadStartTag<false>())) {
            return std::unexpected(*error_);
          }
          return token_;
        }
      }
    }
  }
  if (!AdvanceToElementToken()) {
    return std::unexpected(*error_);
  }
  return token_;
}

Result<std::string_view> XmlReader::ReadInnerMarkup() {
  if (token_ != XmlToken::StartElement) {
    return std::string_view{};
  }
  const std::size_t begin = open_.back().content_begin;
  if (Status skipped = Skip(); !skipped) {
    return std::unexpected(skipped.error());
  }
  return buf_.substr(begin, end_tag_begin_ - begin);
}

Result<std::string> XmlReader::ReadDirectText() {
  std::string text;
  if (token_ != XmlToken::StartElement) {
    return text;
  }
  const std::size_t depth = open_.size();
  for (;;) {
    Result<XmlToken> token = Next();
    if (!token) {
      return std::unexpected(token.error());
    }
    if (*token == XmlToken::EndElement && open_.size() == depth) {
      return text;
    }
    if (*token == XmlToken::CharData || *token == XmlToken::CData) {
      text.append(text_);
    } else if (*token == XmlToken::StartElement) {
      if (Status skipped = Skip(); !skipped) {
        return std::unexpected(skipped.error());
      }
    }
  }
}

Status XmlReader::ReadToRoot() {
  for (;;) {
    Result<XmlToken> token = Next();
    if (!token) {
      return std::unexpected(token.error());
    }
    if (*token == XmlToken::StartElement) {
      return {};
    }
    if (*token == XmlToken::EndOfDocument) {
      return Fail(SyntaxError(buf_, buf_.size(), reason::kNoRoot));
    }
  }
}

Result<std::string> ReadRootLocalName(std::string_view body) {
  XmlReader reader(body);
  if (Status root = reader.ReadToRoot(); !root) {
    return std::unexpected(std::move(root.error()));
  }
  return std::string(reader.LocalName());
}
