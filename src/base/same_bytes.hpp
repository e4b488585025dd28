// Short byte strings compared a word at a time: names and namespaces are a few words, which
// cost less compared in place than through the library's call.
//
//   SameBytes(tag + 2, "title")  // whether the five bytes at tag + 2 are "title"
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

template <class Word> bool SameWord(const char *a, const char *b) {
  Word x;
  Word y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}

// Whether the name.size() bytes at `at` are those of `name`.
[[gnu::always_inline]] inline bool SameBytes(const char *at, std::string_view name) {
  const std::size_t size = name.size();
  const char *const want = name.data();
  if (size >= 8) {
    for (std::size_t k = 0; k + 8 < size; k += 8) {
      if (!SameWord<std::uint64_t>(at + k, want + k)) {
        return false;
      }
    }
    // The last word may overlap the one before it.
    return SameWord<std::uint64_t>(at + size - 8, want + size - 8);
  }
  if (size >= 4) {
    return SameWord<std::uint32_t>(at, want) &&
           SameWord<std::uint32_t>(at + size - 4, want + size - 4);
  }
  for (std::size_t k = 0; k < size; ++k) {
    if (at[k] != want[k]) {
      return false;
    }
  }
  return true;
}
