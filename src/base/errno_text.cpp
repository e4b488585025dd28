#include "base/errno_text.hpp"

#include <cstring>

#include <locale.h>

#include "base/ascii.hpp"

std::string ErrnoText(int error_number) {
  // The C locale is asked for explicitly, so the words stay the same whatever the environment
  // or any library does with the process's locale.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  std::string text =
      c_locale != locale_t{} ? ::strerror_l(error_number, c_locale) : std::strerror(error_number);
  if (!text.empty()) {
    text[0] = AsciiToLower(text[0]);
  }
  return text;
}
