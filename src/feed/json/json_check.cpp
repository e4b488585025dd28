#include "feed/json/json_check.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/ascii.hpp"
#include "base/cpu_features.hpp"
#include "base/utf8.hpp"

#if defined(GHFEED_AVX2_PATHS)
#include <immintrin.h>
#endif

namespace {

// The open arrays and objects, innermost last, one bit each (1 for an object),
// so the depth a document may reach is bounded only by its length, at one bit
// per level.
class OpenContainers {
public:
  bool Empty() const { return depth_ == 0; }

  void Push(bool is_object) {
    if (depth_ % 64 == 0 && depth_ / 64 == words_.size()) {
      words_.push_back(0);
    }
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    std::uint64_t &word = words_[depth_ / 64];
    word = is_object ? (word | bit) : (word & ~bit);
    ++depth_;
  }

  void Pop() { --depth_; }

  bool TopIsObject() const {
    const std::size_t top = depth_ - 1;
    return (words_[top / 64] >> (top % 64)) & 1;
  }

private:
  std::vector<std::uint64_t> words_;
  std::size_t depth_ = 0;
};

// Whether `letter` after a backslash makes a whole escape: all but "u", which takes four hex
// digits.
bool IsOneLetterEscape(char letter) {
  switch (letter) {
  case '"':
  case '\\':
  case '/':
  case 'b':
  case 'f':
  case 'n':
  case 'r':
  case 't':
    return true;
  default:
    return false;
  }
}

// A cursor over the text; every step either matches and advances or reports
// failure, and a failure ends the whole check, so nothing ever needs to be
// undone.
class Checker {
public:
  explicit Checker(std::string_view text)
      : at_(reinterpret_cast<const unsigned char *>(text.data())), end_(at_ + text.size()) {}

  bool AtEnd() const { return at_ == end_; }
  const char *At() const { return reinterpret_cast<const char *>(at_); }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, of any length: the
  // size of the number is the reader's concern, not the grammar's.
  bool Number() {
    Take('-');
    if (!Take('0') && !Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) {
      return false;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) {
        Take('-');
      }
      return Digits();
    }
    return true;
  }

  // The part of an escape after its backslash. Any four hex digits count:
  // pairing surrogates is the decoder's business.
  bool Escape() {
    if (at_ == end_) {
      return false;
    }
    const auto letter = static_cast<char>(*at_++);
    if (IsOneLetterEscape(letter)) {
      return true;
    }
    if (letter != 'u' || end_ - at_ < 4) {
      return false;
    }
    for (int i = 0; i < 4; ++i) {
      if (!IsAsciiHexDigit(static_cast<char>(*at_++))) {
        return false;
      }
    }
    return true;
  }

  bool Check() {
    SkipSpace();
    for (;;) {
      // At the start of a value.
      if (at_ == end_) {
        return false;
      }
      const unsigned char c = *at_;
      if (c == '{' || c == '[') {
        ++at_;
        SkipSpace();
        if (at_ != end_ && *at_ == (c == '{' ? '}' : ']')) {
          ++at_; // an empty container is a whole value
        } else {
          open_.Push(c == '{');
          if (c == '{' && !Key()) {
            return false;
          }
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: close containers until one goes on with another value.
      for (;;) {
        SkipSpace();
        if (open_.Empty()) {
          return at_ == end_;
        }
        if (at_ == end_) {
          return false;
        }
        const bool in_object = open_.TopIsObject();
        if (*at_ == ',') {
          ++at_;
          SkipSpace();
          if (in_object && !Key()) {
            return false;
          }
          break;
        }
        if (*at_ != (in_object ? '}' : ']')) {
          return false;
        }
        ++at_;
        open_.Pop();
      }
    }
  }

private:
  void SkipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
      ++at_;
    }
  }

  bool Take(unsigned char c) {
    if (at_ != end_ && *at_ == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // A member's name and its colon, leaving the cursor at the member's value.
  bool Key() {
    if (!Take('"') || !StringRest()) {
      return false;
    }
    SkipSpace();
    if (!Take(':')) {
      return false;
    }
    SkipSpace();
    return true;
  }

  bool Scalar() {
    switch (*at_) {
    case '"':
      ++at_;
      return StringRest();
    case 't':
      return Word("true");
    case 'f':
      return Word("false");
    case 'n':
      return Word("null");
    default:
      return Number();
    }
  }

  bool Word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::memcmp(at_, word.data(), word.size()) != 0) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  bool Digits() {
    if (at_ == end_ || !IsAsciiDigit(static_cast<char>(*at_))) {
      return false;
    }
    while (at_ != end_ && IsAsciiDigit(static_cast<char>(*at_))) {
      ++at_;
    }
    return true;
  }

  // A mask with the high bit set in each of eight bytes that is a quote, a
  // backslash, a control character or not ASCII. Borrows only run towards
  // higher bytes, so the lowest bit set always marks a real one.
  static std::uint64_t FlaggedBytes(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const std::uint64_t quotes = bytes ^ (kOnes * '"');
    const std::uint64_t backslashes = bytes ^ (kOnes * '\\');
    const std::uint64_t zero_quote = (quotes - kOnes) & ~quotes;
    const std::uint64_t zero_backslash = (backslashes - kOnes) & ~backslashes;
    const std::uint64_t below_space = (bytes - kOnes * 0x20) & ~bytes;
    return (zero_quote | zero_backslash | below_space | bytes) & kHigh;
  }

  // The rest of a string after its opening quote, through its closing quote.
  bool StringRest() {
    for (;;) {
      // Plain ASCII runs, eight bytes at a time.
      while (end_ - at_ >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at_, sizeof bytes);
        if constexpr (std::endian::native == std::endian::big) {
          bytes = std::byteswap(bytes); // the first byte in the lowest place
        }
        if (const std::uint64_t flagged = FlaggedBytes(bytes)) {
          at_ += std::countr_zero(flagged) / 8;
          break;
        }
        at_ += 8;
      }
      if (at_ == end_) {
        return false;
      }
      const unsigned char c = *at_;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        if (!Escape()) {
          return false;
        }
      } else if (c < 0x20) {
        return false; // control characters must be escaped
      } else if (c < 0x80) {
        ++at_;
      } else if (!Utf8Sequence()) {
        return false;
      }
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes.
  bool Utf8Sequence() {
    char32_t cp;
    const std::size_t length = ReadUtf8Sequence(at_, end_, cp);
    at_ += length;
    return length != 0;
  }

  const unsigned char *at_;
  const unsigned char *end_;
  OpenContainers open_;
};

} // namespace

bool IsValidJson(std::string_view text) { return Checker(text).Check(); }

bool IsJsonNumber(std::string_view token) {
  Checker checker(token);
  return checker.Number() && checker.AtEnd();
}

namespace {

// Whether the escape whose backslash is at `backslash` is valid; `next` is set to the byte
// after it.
bool CheckEscapeAt(const char *backslash, const char *end, const char *&next) {
  Checker escape(std::string_view(backslash + 1, static_cast<std::size_t>(end - backslash - 1)));
  const bool valid = escape.Escape();
  next = escape.At();
  return valid;
}

#if defined(GHFEED_AVX2_PATHS)
// The backslashes of the 32 bytes at `block`, bit k for byte k.
[[gnu::target("avx2")]] std::uint32_t Backslashes(const char *block) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\'))));
}

// The bytes of the 32 at `block` that are no letter of a one-letter escape, bit k for byte k:
// each byte's two halves look up a bit set of the letters with that half, and a letter has the
// bit of its high half among those of its low half.
[[gnu::target("avx2")]] std::uint32_t NoEscapeLetters(const char *block) {
  // High halves 2, 5, 6 and 7 have the bits 1, 2, 4 and 8; by low half, the letters '"' (0x22),
  // 'b' and 'r' at 2, 't' at 4, '\\' at 0xC, 'f' at 6, 'n' at 0xE, '/' at 0xF.
  const __m256i by_high = _mm256_setr_epi8(0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0, //
                                           0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i by_low = _mm256_setr_epi8(0, 0, 13, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1, //
                                          0, 0, 13, 0, 8, 0, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1);
  const __m256i halves = _mm256_set1_epi8(0x0F);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
  const __m256i low = _mm256_and_si256(bytes, halves);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halves);
  const __m256i letter =
      _mm256_and_si256(_mm256_shuffle_epi8(by_high, high), _mm256_shuffle_epi8(by_low, low));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(letter, _mm256_setzero_si256())));
}

// HasValidEscapes for content of at least 32 bytes, 32 bytes at a time: markup in a JSON string
// escapes every quote mark and line end, and a library search for each backslash costs more
// than the look at every byte.
[[gnu::target("avx2")]] bool HasValidEscapesAvx2(const char *p, const char *const end) {
  constexpr std::size_t kWide = 32;
  const char *next = p; // the first byte that no escape checked so far holds
  // The backslashes that `mask` flags in the block at `block`; one that an escape checked
  // before holds ("\\\\") is no escape of its own.
  const auto check = [end, &next](const char *block, std::uint32_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      const char *const backslash = block + std::countr_zero(mask);
      if (backslash < next) {
        continue;
      }
      // The one-letter escapes, nearly all, are taken here.
      if (backslash + 1 < end && IsOneLetterEscape(backslash[1])) {
        next = backslash + 2;
      } else if (!CheckEscapeAt(backslash, end, next)) {
        return false;
      }
    }
    return true;
  };
  for (; static_cast<std::size_t>(end - p) >= kWide; p += kWide) {
    const std::uint32_t mask = Backslashes(p);
    if (mask == 0) {
      continue;
    }
    // Nearly every block: each backslash is followed by a one-letter escape's letter, and the
    // last byte is none. Then every escape that starts in the block is valid and ends in it,
    // whichever backslashes start one, and the next block starts afresh.
    if ((mask >> (kWide - 1)) == 0 && static_cast<std::size_t>(end - p) > kWide &&
        (mask & NoEscapeLetters(p + 1)) == 0) {
      continue;
    }
    if (!check(p, mask)) {
      return false;
    }
  }
  if (p == end) {
    return true;
  }
  // The last bytes: one block read back from the end, its bytes before `p` already looked at.
  next = std::max(next, p);
  return check(end - kWide, Backslashes(end - kWide));
}
#endif

} // namespace

bool HasValidEscapes(std::string_view content) {
  const char *const end = content.data() + content.size();
  const char *at = content.data();
  if (content.empty()) {
    return true;
  }
#if defined(GHFEED_AVX2_PATHS)
  if (content.size() >= 32 && CpuHasAvx2()) {
    return HasValidEscapesAvx2(at, end);
  }
#endif
  // A backslash is rare in short text, so the library's search finds the next.
  while (const void *backslash = std::memchr(at, '\\', static_cast<std::size_t>(end - at))) {
    if (!CheckEscapeAt(static_cast<const char *>(backslash), end, at)) {
      return false;
    }
  }
  return true;
}
