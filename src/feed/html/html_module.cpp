// The entry of the HTML module: the table of the operations that parse.
#include "feed/html/html_module.hpp"

#include "feed/html/html_content.hpp"
#include "feed/html/html_markdown.hpp"
#include "feed/html/html_text.hpp"

namespace {

constexpr HtmlModule kModule{&UnwrapSingleDiv, &ResolveLinksInHtml, &ResolveLinksInUnwrappedDiv,
                             &HtmlToText, &HtmlToMarkdown};

} // namespace

extern "C" __attribute__((visibility("default"))) const HtmlModule *ghfeed_html_module() {
  return &kModule;
}
