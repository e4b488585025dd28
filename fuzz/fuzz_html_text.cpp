// Release notes as text and as Markdown: any markup through the HTML parser, the note walk and
// both emitters, and each form cut to a length the first byte picks. Whatever the conversions
// give for markup they changed starts and ends with no line end and has no line ending in a
// space or a tab; a cut never holds more than its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "feed/html/html_markdown.hpp"
#include "feed/html/html_text.hpp"
#include "feed/html/note_cut.hpp"

namespace {

void check(std::string_view markup, const std::string &notes, std::size_t limit, bool markdown) {
  if (notes != markup &&
      (notes.starts_with('\n') || notes.ends_with('\n') || notes.ends_with(' ') ||
       notes.find(" \n") != std::string::npos || notes.find("\t\n") != std::string::npos)) {
    std::abort();
  }
  if (CutNotes(notes, limit, markdown).size() > limit) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view markup(reinterpret_cast<const char *>(data), size);
  const std::size_t limit = 16 + (size > 0 ? data[0] : 0);
  check(markup, HtmlToText(markup), limit, false);
  check(markup, HtmlToMarkdown(markup), limit, true);
  return 0;
}
