/*
 * Rewrites HTML fragments from feed text: one function removes a lone div around the content, the
 * other resolves links against a base URI. Both parse the markup into a Gumbo tree, work on that
 * tree and serialize it again, and both return the markup as it came when parsing or serializing
 * gives nothing. ReadAtomText unwraps before it resolves, so the second function sees the markup
 * without its div.
 */
#include "feed/html/html_content.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "feed/html/html_parse.hpp"
#include "feed/html/html_serializer.hpp"

namespace {

// The attributes that hold links; of each element only the first of them is
// resolved.
constexpr std::array<std::string_view, 12> kLinkAttributes{
    "action", "background", "cite",   "codebase", "data", "href",
    "poster", "profile",    "scheme", "src",      "uri",  "usemap"};

// The parser supplies html, head and body even for a bare fragment; ResolveLinksInHtml cuts this
// frame off again.
constexpr std::string_view kDocumentStart = "<html><head></head><body>";
constexpr std::string_view kDocumentEnd = "</body></html>";

// Gumbo gives template elements a node type of their own but keeps their data in v.element too, so
// that member may be read wherever this is true.
bool IsElement(const GumboNode &node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

void ResolveFirstLinkAttribute(GumboElement &element, const Uri &base, HtmlDocument &document) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    auto &attribute = *static_cast<GumboAttribute *>(element.attributes.data[i]);
    if (std::ranges::find(kLinkAttributes, std::string_view(attribute.name)) ==
        kLinkAttributes.end())
      continue;
    // A value that is no URI reference stays as it is; either way the element's
    // later attributes are not looked at.
    if (Result<Uri> reference = ParseUriReference(attribute.value)) {
      // The attribute holds a bare pointer, so the document keeps the new string alive until it is
      // serialized. With a base path of /blog, "a.png" becomes /blog/a.png.
      attribute.value = document.Keep(FormatUri(ResolveAsDirectory(base, *reference)));
    }
    return;
  }
}

} // namespace

// Only elements directly in the body are counted: "<div><p>a</p></div>" gives "<p>a</p>", while
// two sibling divs come back unchanged.
std::string UnwrapSingleDiv(std::string_view markup) {
  // Without "<" there is no element, so no div to remove.
  if (markup.find('<') == std::string_view::npos)
    return std::string(markup);
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return std::string(markup);
  const GumboNode *body = document->Body();
  if (body == nullptr)
    return std::string(markup);

  const GumboNode *only_element = nullptr;
  const GumboVector &children = body->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto &child = *static_cast<const GumboNode *>(children.data[i]);
    if (!IsElement(child))
      continue;
    if (only_element != nullptr)
      return std::string(markup);
    only_element = &child;
  }
  if (only_element == nullptr || only_element->type != GUMBO_NODE_ELEMENT ||
      only_element->v.element.tag != GUMBO_TAG_DIV ||
      only_element->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
    return std::string(markup);
  std::optional<std::string> inner = SerializeChildren(*only_element);
  return inner ? *std::move(inner) : std::string(markup);
}

// Without a base the markup stays byte for byte; with one it is written anew by the serializer,
// even if no link changed.
std::string ResolveLinksInHtml(const std::optional<Uri> &base, std::string_view markup) {
  if (!base)
    return std::string(markup);
  std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return std::string(markup);

  // Every element, in document order, without recursion.
  std::vector<GumboNode *> pending{document->Document()};
  while (!pending.empty()) {
    GumboNode *node = pending.back();
    pending.pop_back();
    const GumboVector *children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (IsElement(*node)) {
      ResolveFirstLinkAttribute(node->v.element, *base, *document);
      children = &node->v.element.children;
    } else {
      continue;
    }
    // Pushed last to first, so the first child is popped next and document order holds.
    for (unsigned i = children->length; i > 0; --i)
      pending.push_back(static_cast<GumboNode *>(children->data[i - 1]));
  }

  std::optional<std::string> written = SerializeDocument(*document);
  if (!written)
    return std::string(markup);
  std::string_view result = *written;
  if (result.starts_with(kDocumentStart))
    result.remove_prefix(kDocumentStart.size());
  if (result.ends_with(kDocumentEnd))
    result.remove_suffix(kDocumentEnd.size());
  return std::string(result);
}
