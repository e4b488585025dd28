#include "argument_blanking.hpp"

#include <algorithm>

void BlankUserInfo(std::string_view argument) {
  const size_t slashes = argument.find("//");
  if (slashes == std::string_view::npos) {
    return;
  }
  const size_t start = slashes + 2;
  const size_t end = std::min(argument.find_first_of("/?#", start), argument.size());
  const size_t at = argument.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) {
    return;
  }
  // The memory is the argument vector's, handed over as a view only for reading elsewhere.
  char *const bytes = const_cast<char *>(argument.data());
  std::fill(bytes + start, bytes + start + at, ' ');
}
