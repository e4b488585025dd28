// Blocks of bytes looked at all at once for one byte value, for the scanners that copy the runs
// between the bytes they stop at (SSE2 where the machine has it, else a word at a time).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
inline constexpr std::size_t kByteBlockSize = 16;
#else
inline constexpr std::size_t kByteBlockSize = 8;
#endif

// The offset in the block of kByteBlockSize bytes at `p` of its first byte equal to `byte`, or
// kByteBlockSize when it holds none.
inline std::size_t FindByteInBlock(const char *p, char byte) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  const auto hits =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
  return hits == 0 ? kByteBlockSize : static_cast<std::size_t>(std::countr_zero(hits));
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = std::byteswap(word); // byte k at bits 8k to 8k + 7, as on little-endian machines
  }
  const std::uint64_t diff = word ^ (kOnes * static_cast<unsigned char>(byte));
  // Exact up to the first zero byte of `diff`, which is all that is read of it.
  const std::uint64_t hits = (diff - kOnes) & ~diff & kHigh;
  return hits == 0 ? kByteBlockSize : static_cast<std::size_t>(std::countr_zero(hits) / 8);
#endif
}
