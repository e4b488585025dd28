// Whether the content of an element, written out (html_serializer.hpp) and
// parsed again as a whole document, gives back the same tree in the body: the
// question that decides whether a div unwrapped from a note must be parsed a
// second time before its links are resolved, or can be finished from the tree
// already built. The answer is yes only for content made of common elements
// (paragraphs, lists, headings, pre blocks, links, inline markup) standing
// where the parser puts them by plain insertion, so that neither a second
// parse nor this check depends on the parser's error recovery; anything else
// gets "no" and is parsed again.
#pragma once

#include <gumbo.h>

// True when the serialisation of `element`'s child nodes, parsed as a
// document, builds an empty head and a body whose child nodes write out as
// that same serialisation less its leading ASCII white space, and stays within
// the nesting bound of html_depth.hpp.
[[nodiscard]] bool ContentReparsesUnchanged(const GumboNode &element);
