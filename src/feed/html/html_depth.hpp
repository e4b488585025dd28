// A cheap look at HTML markup before it is parsed: would the parser nest open
// elements too deeply, or multiply them? The HTML parser's time grows with the
// square of the nesting depth, and the formatting elements (b, i, a, ...) that
// it reopens after an implicit close can make it build far more elements than
// the markup has tags. Markup that goes past either bound counts as HTML that
// cannot be parsed (html_parse.hpp).
//
// The scan follows the parts of HTML tree building that decide how many
// elements stay open: void and raw-text elements, comments, foreign (SVG,
// MathML) content with its self-closing tags, end tags that close an element
// only when it is in scope or when no blocking element lies above it, start tags
// that close an open paragraph, list item, cell or row, and the list of
// formatting elements that the parser reopens before text and most start tags.
// It counts open tags of the markup, not the elements the parser adds by itself
// (html, body, tbody, ...); where it cannot follow the parser exactly, it keeps
// an element counted as open.
#pragma once

#include <cstddef>
#include <string_view>

// Markup nesting deeper than this many open tags counts as HTML that cannot be
// parsed: well above real release notes and above the depth at which browsers
// stop nesting.
inline constexpr std::size_t kHtmlNestingLimit = 1000;

// True when parsing `markup` would hold more than `nesting_limit` elements open
// at once (closed formatting elements waiting to be reopened count as open), or
// would reopen formatting elements more than `nesting_limit` plus one per two
// bytes of markup times in all. Stops reading as soon as a bound is passed.
[[nodiscard]] bool ExceedsHtmlParseBounds(std::string_view markup, std::size_t nesting_limit);
