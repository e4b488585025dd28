// The program's side of the HTML operations that parse: each gives back what needs no parse
// at once, as the module would, and forwards the rest to the module, loaded on first need.
#include "base/private_module.hpp"
#include "feed/html/html_content.hpp"
#include "feed/html/html_markdown.hpp"
#include "feed/html/html_module.hpp"
#include "feed/html/html_text.hpp"

namespace {

const HtmlModule &loadedModule() {
  static const HtmlModule *const module = [] {
    using Entry = const HtmlModule *(*)();
    return reinterpret_cast<Entry>(PrivateModuleSymbol(kHtmlModuleFile, kHtmlModuleEntry))();
  }();
  return *module;
}

} // namespace

std::string UnwrapSingleDiv(std::string_view markup) {
  if (markup.find('<') == std::string_view::npos) {
    return std::string(markup);
  }
  return loadedModule().unwrap_single_div(markup);
}

std::string ResolveLinksInHtml(const std::optional<Uri> &base, std::string_view markup) {
  if (!base) {
    return std::string(markup);
  }
  return loadedModule().resolve_links(base, markup);
}

std::string ResolveLinksInUnwrappedDiv(const std::optional<Uri> &base, std::string_view markup) {
  if (!base) {
    return UnwrapSingleDiv(markup);
  }
  return loadedModule().resolve_links_in_unwrapped_div(base, markup);
}

std::string HtmlToText(std::string_view content) {
  if (!HoldsHtmlTag(content)) {
    return std::string(content);
  }
  return loadedModule().to_text(content);
}

std::string HtmlToMarkdown(std::string_view content) {
  if (!HoldsHtmlTag(content)) {
    return std::string(content);
  }
  return loadedModule().to_markdown(content);
}
