#include "base/errno_text.hpp"

#include <cstring>

#include <locale.h>

std::string ErrnoText(int error_number) {
  // The C locale is asked for explicitly, so the words stay the same whatever the environment
  // or any library does with the process's locale.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  std::string text =
      c_locale != locale_t{} ? ::strerror_l(error_number, c_locale) : std::strerror(error_number);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}
