// Release notes as GitHub-flavoured Markdown, for chat bots that render it: the HTML of an
// entry's content written back as the Markdown it was most likely made from. The walk is
// html_note_walk.hpp's and the line keeping note_lines.hpp's; this module says what each
// element becomes in Markdown and which characters of the text need a backslash.
#pragma once

#include <string>
#include <string_view>

// The Markdown of `content`: headings "#".."######"; paragraphs set apart by an empty line;
// emphasis "*", strong "**", strikethrough "~~"; inline code in backticks and code blocks
// fenced (with the language the markup names); block quotes "> " (a GitHub alert as
// "> [!NOTE]"); list items "- " or numbered from the list's start, nested lists indented to
// their item's text; task list ticks "[x] " and "[ ] "; links "[text](address)", "<address>"
// where the text is the address; images "![alt](source)"; tables as pipe tables; br as a hard
// line break ("\" at the line's end); details and summary as lines. Text gets a backslash only
// before the characters that would otherwise change the rendering where they stand. White
// space and empty lines as HtmlToText keeps them. Content that holds no tag (plain text) is
// given back unchanged; markup too deep to be parsed gives its text, tags dropped.
std::string HtmlToMarkdown(std::string_view content);
