// Release notes as text: any markup through the HTML parser and the text walk. Whatever it
// gives for markup it changed has no run of two empty lines and no empty line at either end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "feed/html/html_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view markup(reinterpret_cast<const char *>(data), size);
  const std::string text = HtmlToText(markup);
  if (text != markup && (text.find("\n\n\n") != std::string::npos || text.starts_with('\n') ||
                         text.ends_with('\n'))) {
    std::abort();
  }
  return 0;
}
