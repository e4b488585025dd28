#include "feed/html/html_reparse.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "feed/html/html_depth.hpp"

namespace {

// What a second parse does with each element of the content. Elements outside
// these classes make the answer "no".
enum Role : std::uint16_t {
  kUnknownRole = 0,
  // Inserted where it stands, with no rule of its own.
  kPhrasing = 1u << 0,
  // One of the formatting elements the parser keeps a list of; an open one of
  // the same name above it would be closed by its start tag.
  kFormatting = 1u << 1,
  // Its start tag closes an open paragraph.
  kClosesParagraph = 1u << 2,
  // Ends the search for an open list item (li, dd, dt) that the start tag of
  // another one closes.
  kStopsItemSearch = 1u << 3,
  // Has no content and no end tag.
  kVoid = 1u << 4,
  kHeading = 1u << 5,
  kListItem = 1u << 6,       // li
  kDefinitionItem = 1u << 7, // dd, dt
  kParagraph = 1u << 8,      // p
};

std::uint16_t RoleOf(GumboTag tag) {
  switch (tag) {
  case GUMBO_TAG_SPAN:
  case GUMBO_TAG_ABBR:
  case GUMBO_TAG_BDI:
  case GUMBO_TAG_BDO:
  case GUMBO_TAG_CITE:
  case GUMBO_TAG_DFN:
  case GUMBO_TAG_KBD:
  case GUMBO_TAG_MARK:
  case GUMBO_TAG_Q:
  case GUMBO_TAG_SAMP:
  case GUMBO_TAG_SUB:
  case GUMBO_TAG_SUP:
  case GUMBO_TAG_TIME:
  case GUMBO_TAG_VAR:
  case GUMBO_TAG_INS:
  case GUMBO_TAG_DEL:
    return kPhrasing;
  case GUMBO_TAG_A:
  case GUMBO_TAG_B:
  case GUMBO_TAG_BIG:
  case GUMBO_TAG_CODE:
  case GUMBO_TAG_EM:
  case GUMBO_TAG_I:
  case GUMBO_TAG_S:
  case GUMBO_TAG_SMALL:
  case GUMBO_TAG_STRIKE:
  case GUMBO_TAG_STRONG:
  case GUMBO_TAG_TT:
  case GUMBO_TAG_U:
    return kFormatting;
  case GUMBO_TAG_BR:
  case GUMBO_TAG_IMG:
  case GUMBO_TAG_WBR:
    return kVoid;
  case GUMBO_TAG_HR:
    return kVoid | kClosesParagraph;
  case GUMBO_TAG_P:
    return kClosesParagraph | kParagraph;
  case GUMBO_TAG_DIV:
  case GUMBO_TAG_ADDRESS:
    return kClosesParagraph;
  case GUMBO_TAG_UL:
  case GUMBO_TAG_OL:
  case GUMBO_TAG_DL:
  case GUMBO_TAG_BLOCKQUOTE:
  case GUMBO_TAG_PRE:
    return kClosesParagraph | kStopsItemSearch;
  // Sectioning elements close a paragraph too; whether they end the search
  // for a list item has changed between versions of HTML, so they are taken
  // not to, and an item inside one inside another item makes the answer "no".
  case GUMBO_TAG_ARTICLE:
  case GUMBO_TAG_ASIDE:
  case GUMBO_TAG_SECTION:
  case GUMBO_TAG_HEADER:
  case GUMBO_TAG_FOOTER:
  case GUMBO_TAG_NAV:
  case GUMBO_TAG_MAIN:
  case GUMBO_TAG_FIGURE:
  case GUMBO_TAG_FIGCAPTION:
  case GUMBO_TAG_DETAILS:
  case GUMBO_TAG_SUMMARY:
  case GUMBO_TAG_CENTER:
    return kClosesParagraph;
  case GUMBO_TAG_H1:
  case GUMBO_TAG_H2:
  case GUMBO_TAG_H3:
  case GUMBO_TAG_H4:
  case GUMBO_TAG_H5:
  case GUMBO_TAG_H6:
    return kClosesParagraph | kStopsItemSearch | kHeading;
  case GUMBO_TAG_LI:
    return kClosesParagraph | kStopsItemSearch | kListItem;
  case GUMBO_TAG_DD:
  case GUMBO_TAG_DT:
    return kClosesParagraph | kStopsItemSearch | kDefinitionItem;
  default:
    return kUnknownRole;
  }
}

// What the open elements above a node mean for a start tag there: the state
// the second parse would be in, built from the node's ancestors in the
// content.
struct Context {
  bool in_paragraph = false;   // a p is open
  bool list_item_open = false; // an li is found before a search stopper
  bool definition_item_open = false;
  bool parent_is_heading = false;
  std::uint32_t formatting_open = 0; // bit per formatting tag open, by FormattingBit
  std::size_t depth = 0;
};

std::uint32_t FormattingBit(GumboTag tag) {
  switch (tag) {
  case GUMBO_TAG_A:
    return 1u << 0;
  case GUMBO_TAG_B:
    return 1u << 1;
  case GUMBO_TAG_BIG:
    return 1u << 2;
  case GUMBO_TAG_CODE:
    return 1u << 3;
  case GUMBO_TAG_EM:
    return 1u << 4;
  case GUMBO_TAG_I:
    return 1u << 5;
  case GUMBO_TAG_S:
    return 1u << 6;
  case GUMBO_TAG_SMALL:
    return 1u << 7;
  case GUMBO_TAG_STRIKE:
    return 1u << 8;
  case GUMBO_TAG_STRONG:
    return 1u << 9;
  case GUMBO_TAG_TT:
    return 1u << 10;
  case GUMBO_TAG_U:
    return 1u << 11;
  default:
    return 0;
  }
}

// Attribute names the tokenizer reads back as they are written, whatever
// follows them.
bool IsPlainAttributeName(std::string_view name) {
  if (name.empty())
    return false;
  return std::ranges::all_of(name, [](char c) {
    return IsAsciiLower(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == ':' || c == '.';
  });
}

// Whether `text` holds a character that the parser's input stream replaces
// by U+FFFD: a control other than white space, a C1 control, a noncharacter,
// or bytes that are no UTF-8 (gumbo's reading of a numeric reference too
// large for its arithmetic can leave some in the tree). A character
// reference can put the others in the tree; written out as they are, they
// would be read back as U+FFFD.
bool HoldsReplacedCharacter(const char *text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const auto *const end = p + std::strlen(text);
  while (p < end) {
    if (*p < 0x80) {
      if ((*p < 0x20 && !IsAsciiWhitespace(static_cast<char>(*p))) || *p == 0x7F)
        return true;
      ++p;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = ReadUtf8Sequence(p, end, cp);
    if (length == 0 || cp <= 0x9F || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
      return true;
    p += length;
  }
  return false;
}

// A comment is written with its text escaped; only text that escaping and
// the comment syntax leave alone reads back the same.
bool IsPlainCommentText(std::string_view text) {
  return text.find_first_of("&'<>\"\r-!") == std::string_view::npos;
}

// Whether the element, with the open elements of `context` above it, is
// inserted where it stands by a second parse; `inner` gets the context of its
// children.
bool InsertedInPlace(const GumboElement &element, const Context &context, Context &inner) {
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
    return false;
  const std::uint16_t role = RoleOf(element.tag);
  if (role == kUnknownRole)
    return false;
  if ((role & kClosesParagraph) && context.in_paragraph)
    return false;
  if ((role & kHeading) && context.parent_is_heading)
    return false;
  if ((role & kListItem) && context.list_item_open)
    return false;
  if ((role & kDefinitionItem) && context.definition_item_open)
    return false;
  const std::uint32_t bit = FormattingBit(element.tag);
  if (bit & context.formatting_open)
    return false;
  if ((role & kVoid) && element.children.length != 0)
    return false;
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto &attribute = *static_cast<const GumboAttribute *>(element.attributes.data[i]);
    if (attribute.attr_namespace != GUMBO_ATTR_NAMESPACE_NONE ||
        !IsPlainAttributeName(attribute.name) || HoldsReplacedCharacter(attribute.value))
      return false;
  }

  inner.in_paragraph = context.in_paragraph || (role & kParagraph);
  inner.list_item_open =
      (role & kListItem) || (!(role & kStopsItemSearch) && context.list_item_open);
  inner.definition_item_open =
      (role & kDefinitionItem) || (!(role & kStopsItemSearch) && context.definition_item_open);
  inner.parent_is_heading = role & kHeading;
  inner.formatting_open = context.formatting_open | bit;
  inner.depth = context.depth + 1;
  return inner.depth <= kHtmlNestingLimit;
}

// Before the first element or text that is not white space, a document parse
// drops white space and puts comments outside the html element. White space
// written as a reference (a carriage return), and a byte order mark where the
// text starts, are not taken on.
bool StartsPlainly(const GumboVector &children) {
  for (unsigned i = 0; i < children.length; ++i) {
    const auto &child = *static_cast<const GumboNode *>(children.data[i]);
    if (child.type == GUMBO_NODE_ELEMENT)
      return true;
    if (child.type != GUMBO_NODE_TEXT && child.type != GUMBO_NODE_WHITESPACE)
      return false;
    for (const char *c = child.v.text.text; *c != '\0'; ++c) {
      if (*c == '\r')
        return false;
      if (*c != '\t' && *c != '\n' && *c != '\f' && *c != ' ')
        return !std::string_view(c).starts_with("\xEF\xBB\xBF");
    }
  }
  return true;
}

} // namespace

bool ContentReparsesUnchanged(const GumboNode &element) {
  if (element.type != GUMBO_NODE_ELEMENT || !StartsPlainly(element.v.element.children))
    return false;
  struct Pending {
    const GumboNode *node;
    Context context;
  };
  std::vector<Pending> pending;
  const auto push_children = [&](const GumboNode &parent, const Context &context) {
    const GumboVector &children = parent.v.element.children;
    for (unsigned i = children.length; i > 0; --i)
      pending.push_back({static_cast<const GumboNode *>(children.data[i - 1]), context});
  };
  push_children(element, Context{});
  while (!pending.empty()) {
    const Pending item = pending.back();
    pending.pop_back();
    switch (item.node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
      if (HoldsReplacedCharacter(item.node->v.text.text))
        return false;
      break;
    case GUMBO_NODE_COMMENT:
      if (!IsPlainCommentText(item.node->v.text.text) ||
          HoldsReplacedCharacter(item.node->v.text.text))
        return false;
      break;
    case GUMBO_NODE_ELEMENT: {
      Context inner;
      if (!InsertedInPlace(item.node->v.element, item.context, inner))
        return false;
      push_children(*item.node, inner);
      break;
    }
    default: // templates, CDATA sections of foreign content
      return false;
    }
  }
  return true;
}
