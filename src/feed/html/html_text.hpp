// Release notes as plain text: the HTML of an entry's content turned into lines a person or a
// chat bot can read. Parsing is html_parse.hpp's; this module only walks the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/ascii.hpp"

// The text of `content`: block elements (p, div, headings, lists, list items, blockquote, pre,
// table rows, br) end lines, and paragraphs, headings, quotes, pre blocks, tables and lists that
// stand outside any list are set apart by one empty line; each list item starts with "- ",
// indented two spaces per level of nesting; links and inline markup keep only their text, with
// character references decoded; white space is collapsed outside pre; no line ends in white
// space, no more than one empty line stands in a row and none at the start or the end. Script,
// style and template content is dropped. Content that holds no tag (plain text) and markup that
// cannot be parsed are given back unchanged.
std::string HtmlToText(std::string_view content);

// Whether `content` holds a tag: a "<" that opens a tag, an end tag, a comment or a
// declaration. Content without one is plain text, given back by HtmlToText unparsed.
inline bool HoldsHtmlTag(std::string_view content) {
  for (std::size_t at = content.find('<'); at != std::string_view::npos && at + 1 < content.size();
       at = content.find('<', at + 1)) {
    const char next = content[at + 1];
    if (IsAsciiAlpha(next) || next == '/' || next == '!' || next == '?') {
      return true;
    }
  }
  return false;
}
