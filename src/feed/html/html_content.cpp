#include "feed/html/html_content.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "feed/html/html_parse.hpp"
#include "feed/html/html_reparse.hpp"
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

// The div that is the body's only element (text and comments beside it do
// not count), or nullptr.
GumboNode *SingleDiv(const HtmlDocument &document) {
  const GumboNode *body = document.Body();
  if (body == nullptr)
    return nullptr;
  GumboNode *only_element = nullptr;
  const GumboVector &children = body->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    auto *child = static_cast<GumboNode *>(children.data[i]);
    if (!IsElement(*child))
      continue;
    if (only_element != nullptr)
      return nullptr;
    only_element = child;
  }
  if (only_element == nullptr || only_element->type != GUMBO_NODE_ELEMENT ||
      only_element->v.element.tag != GUMBO_TAG_DIV ||
      only_element->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
    return nullptr;
  return only_element;
}

// Resolves the links of every element from `root` down, in document order,
// without recursion.
void ResolveLinksFrom(GumboNode *root, const Uri &base, HtmlDocument &document) {
  std::vector<GumboNode *> pending{root};
  while (!pending.empty()) {
    GumboNode *node = pending.back();
    pending.pop_back();
    const GumboVector *children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (IsElement(*node)) {
      ResolveFirstLinkAttribute(node->v.element, base, document);
      children = &node->v.element.children;
    } else {
      continue;
    }
    for (unsigned i = children->length; i > 0; --i)
      pending.push_back(static_cast<GumboNode *>(children->data[i - 1]));
  }
}

// The whole document parsed from `markup`, its links resolved, written out
// without the wrapper the parser added; `markup` itself when it cannot be
// written.
std::string ResolveLinksInDocument(HtmlDocument &document, const Uri &base,
                                   std::string_view markup) {
  ResolveLinksFrom(document.Document(), base, document);
  std::optional<std::string> written = SerializeDocument(document);
  if (!written)
    return std::string(markup);
  std::string_view result = *written;
  if (result.starts_with(kDocumentStart))
    result.remove_prefix(kDocumentStart.size());
  if (result.ends_with(kDocumentEnd))
    result.remove_suffix(kDocumentEnd.size());
  return std::string(result);
}

} // namespace

std::string UnwrapSingleDiv(std::string_view markup) {
  // Without "<" there is no element, so no div to remove.
  if (markup.find('<') == std::string_view::npos)
    return std::string(markup);
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return std::string(markup);
  const GumboNode *div = SingleDiv(*document);
  if (div == nullptr)
    return std::string(markup);
  std::optional<std::string> inner = SerializeChildren(*div);
  return inner ? *std::move(inner) : std::string(markup);
}

std::string ResolveLinksInHtml(const std::optional<Uri> &base, std::string_view markup) {
  if (!base)
    return std::string(markup);
  std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return std::string(markup);
  return ResolveLinksInDocument(*document, *base, markup);
}

std::string ResolveLinksInUnwrappedDiv(const std::optional<Uri> &base, std::string_view markup) {
  if (!base || markup.find('<') == std::string_view::npos)
    return ResolveLinksInHtml(base, UnwrapSingleDiv(markup));
  std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return std::string(markup); // neither step can parse it
  GumboNode *div = SingleDiv(*document);
  if (div == nullptr)
    return ResolveLinksInDocument(*document, *base, markup); // nothing unwrapped
  if (!ContentReparsesUnchanged(*div)) {
    std::optional<std::string> inner = SerializeChildren(*div);
    if (!inner)
      return ResolveLinksInDocument(*document, *base, markup); // nothing unwrapped
    return ResolveLinksInHtml(base, *inner);
  }
  // Parsing the div's content again would build the same tree under the body,
  // after white space at its start, so the links are resolved in this one.
  ResolveLinksFrom(div, *base, *document);
  std::optional<std::string> inner = SerializeChildren(*div);
  if (!inner)
    return ResolveLinksInHtml(base, UnwrapSingleDiv(markup));
  const std::size_t start = inner->find_first_not_of("\t\n\f ");
  inner->erase(0, start == std::string::npos ? inner->size() : start);
  return *std::move(inner);
}
