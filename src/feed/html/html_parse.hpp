// Parsing of HTML markup as a whole document by the HTML parsing algorithm
// (gumbo), configured so that hostile markup cannot exhaust memory, time or the
// stack: no parse errors are kept (gumbo would copy its open-element stack for
// each one), every allocation comes from an arena freed at once (gumbo's own
// release of a tree recurses on its depth), and markup nesting deeper than
// kHtmlNestingLimit open tags (html_depth.hpp) counts as HTML that cannot be
// parsed. Writing a tree back is html_serializer.hpp's job.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "feed/html/html_depth.hpp"

class HtmlArena;

// A parsed document and the memory that holds it. The markup it was parsed from
// must outlive it: the tree points into it.
class HtmlDocument {
public:
  // The document parsed from `markup`, or nothing when the markup counts as
  // HTML that cannot be parsed (ExceedsHtmlParseBounds with `nesting_limit`).
  [[nodiscard]] static std::optional<HtmlDocument>
  Parse(std::string_view markup, std::size_t nesting_limit = kHtmlNestingLimit);

  HtmlDocument(HtmlDocument &&) noexcept;
  HtmlDocument &operator=(HtmlDocument &&) noexcept;
  ~HtmlDocument();

  // The document node; its children are the comments around the root and the
  // html element.
  GumboNode *Document() const;
  // The body element, or nullptr (a frameset document has none).
  GumboNode *Body() const;
  // Whether the markup had a document type, and the index among the document's
  // children before which it stands (gumbo keeps it apart from the children).
  bool HasDoctype() const;
  std::size_t DoctypeIndex() const;

  // A copy of `text`, NUL-terminated, that lives as long as the tree: for
  // attribute values written into it.
  const char *Keep(std::string_view text);

private:
  HtmlDocument(std::unique_ptr<HtmlArena> arena, GumboOutput *output, std::size_t doctype_index);

  std::unique_ptr<HtmlArena> arena_;
  GumboOutput *output_;
  std::size_t doctype_index_;
};
