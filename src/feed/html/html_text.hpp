// Release notes as plain text: the HTML of an entry's content turned into lines a person or a
// chat bot can read. The walk is html_note_walk.hpp's and the line keeping note_lines.hpp's;
// this module says what each element becomes in plain text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/ascii.hpp"

// The text of `content`: block elements (p, div, headings, lists, list items, blockquote, pre,
// table rows, br) end lines, and paragraphs, headings, quotes, pre blocks, tables and lists that
// stand outside any list are set apart by one empty line; each list item starts with "- " or,
// in an ordered list, its number ("3. ", counting from the list's start), its later lines
// indented to its text and nested lists further in; a task list item's tick is "[x] " or
// "[ ] "; table cells on a row are set apart by " | "; an image gives its alt text and a link
// with no text of its own its address; other inline markup keeps only its text, with character
// references decoded; white space is collapsed outside pre, and pre is kept line for line,
// empty lines included. No line ends in white space, no more than one empty line stands in a
// row outside pre and none at the start or the end. Script, style, template and SVG content is
// dropped. Content that holds no tag (plain text) is given back unchanged; markup too deep to
// be parsed gives its text, tags dropped.
std::string HtmlToText(std::string_view content);

// Whether a "<" followed by `next` opens a tag, an end tag, a comment or a declaration.
inline bool OpensHtmlTag(char next) {
  return IsAsciiAlpha(next) || next == '/' || next == '!' || next == '?';
}

// Whether `content` holds a tag: a "<" that opens one. Content without one is plain text, given
// back by HtmlToText and HtmlToMarkdown unparsed.
inline bool HoldsHtmlTag(std::string_view content) {
  for (std::size_t at = content.find('<'); at != std::string_view::npos && at + 1 < content.size();
       at = content.find('<', at + 1)) {
    if (OpensHtmlTag(content[at + 1])) {
      return true;
    }
  }
  return false;
}
