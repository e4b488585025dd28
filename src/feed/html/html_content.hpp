// The two operations on HTML held in feed text: removing a div that wraps all
// of it, and resolving the links in it against a base URI. Both parse the
// markup as a whole HTML document (html_parse.hpp) and write it back with the
// system's serialiser (html_serializer.hpp); on any fault (markup that cannot
// be parsed, a tree that cannot be written) they give the markup back
// unchanged, so neither fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "feed/url/url.hpp"

// When the body of the parsed document has exactly one child element and it is
// a div (text and comments beside it do not count), the serialisation of the
// div's child nodes; otherwise the markup unchanged, not written again. Markup
// without "<" holds no element and is not parsed.
std::string UnwrapSingleDiv(std::string_view markup);

// With a base, every element's first attribute among action, background, cite,
// codebase, data, href, poster, profile, scheme, src, uri and usemap resolved
// against it by the directory rule and written in normal form (left as it is
// when it does not resolve), the whole document serialised, and a leading
// "<html><head></head><body>" and a trailing "</body></html>" removed where
// they stand exactly so. Without a base, the markup unchanged and not parsed.
std::string ResolveLinksInHtml(const std::optional<Uri> &base, std::string_view markup);

// ResolveLinksInHtml(base, UnwrapSingleDiv(markup)), the reading of XHTML
// content, parsing the markup once where that gives the same text: when the
// div's content would parse back into the same tree (html_reparse.hpp), its
// links are resolved in the tree already built.
std::string ResolveLinksInUnwrappedDiv(const std::optional<Uri> &base, std::string_view markup);
