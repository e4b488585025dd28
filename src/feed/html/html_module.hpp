// The HTML operations that parse markup (html_content.hpp, html_text.hpp, html_markdown.hpp)
// as the program's private module (base/private_module.hpp): gumbo is loaded only by a run that
// has markup to parse. The functions of those headers that the program calls take the cases
// that need no parse themselves and forward the rest to the module (html_loader.cpp); the
// module holds the parser, the serialiser and the walks over the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "feed/url/url.hpp"

// What the module gives: the operations that parse.
struct HtmlModule {
  std::string (*unwrap_single_div)(std::string_view markup);
  std::string (*resolve_links)(const std::optional<Uri> &base, std::string_view markup);
  std::string (*resolve_links_in_unwrapped_div)(const std::optional<Uri> &base,
                                                std::string_view markup);
  std::string (*to_text)(std::string_view content);
  std::string (*to_markdown)(std::string_view content);
};

// The name of the function the module exports; it takes nothing and gives a const HtmlModule *.
inline constexpr const char *kHtmlModuleEntry = "ghfeed_html_module";

// The file of the module.
inline constexpr const char *kHtmlModuleFile = "ghfeed-html.so";
