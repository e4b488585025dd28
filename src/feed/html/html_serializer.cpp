#include "feed/html/html_serializer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace {

// Elements written as "<name .../>" with nothing more.
constexpr std::array<std::string_view, 15> kVoidElements{
    "area",   "base", "br",   "col",   "embed",  "hr",    "img", "input",
    "keygen", "link", "meta", "param", "source", "track", "wbr"};

// HTML elements whose text children are written as they are. noscript is not
// among them: the parser reads noscript content as markup (as with scripting
// disabled), so its text has had its references decoded and must be escaped
// again to mean what the markup meant.
constexpr std::array<std::string_view, 7> kRawTextElements{
    "iframe", "noembed", "noframes", "plaintext", "script", "style", "xmp"};

// HTML elements after whose start tag an HTML parser drops one line feed.
constexpr std::array<std::string_view, 3> kLeadingNewlineElements{"pre", "listing", "textarea"};

template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N> &names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// The escape of each byte that has one; the other bytes are written as they
// are, in runs.
constexpr std::string_view EscapeOf(char c) {
  switch (c) {
  case '&':
    return "&amp;";
  case '\'':
    return "&#39;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case '"':
    return "&#34;";
  case '\r':
    return "&#13;";
  default:
    return {};
  }
}

// The texts of a tree are NUL-terminated, so the C library's scan for a set
// of bytes (vectorised where the machine has it) finds each run.
void AppendEscaped(const char *text, std::string &out) {
  while (true) {
    const std::size_t run = std::strcspn(text, "&'<>\"\r");
    out.append(text, run);
    text += run;
    if (*text == '\0')
      return;
    out += EscapeOf(*text);
    ++text;
  }
}

void AppendQuoted(std::string_view identifier, std::string &out) {
  const char quote = identifier.find('"') == std::string_view::npos ? '"' : '\'';
  out += quote;
  out += identifier;
  out += quote;
}

const char *OrEmpty(const char *text) { return text == nullptr ? "" : text; }

bool IsElement(const GumboNode &node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

const GumboVector &ChildrenOf(const GumboNode &node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

// The name of an element the parser did not know, from its start tag as
// written: up to white space, "/" or ">", ASCII letters in lower case and NUL
// read as U+FFFD, as the tokenizer reads it. Empty when the element has no
// start tag of its own.
std::string NameFromStartTag(const GumboStringPiece &tag) {
  std::string name;
  for (std::size_t i = 1; i < tag.length; ++i) {
    const char c = tag.data[i];
    if (IsAsciiWhitespace(c) || c == '/' || c == '>')
      break;
    if (c == '\0') {
      name += "\uFFFD";
    } else {
      name += AsciiToLower(c);
    }
  }
  return name;
}

// The element's tag name as HTML names it: lower case, except for SVG names in
// mixed case (foreignObject, clipPath, ...).
std::string TagName(const GumboElement &element) {
  std::string name = element.tag == GUMBO_TAG_UNKNOWN ? NameFromStartTag(element.original_tag)
                                                      : gumbo_normalized_tagname(element.tag);
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    const GumboStringPiece piece{name.data(), name.size()};
    if (const char *adjusted = gumbo_normalize_svg_tagname(&piece))
      name = adjusted;
  }
  return name;
}

std::string_view AttributePrefix(const GumboAttribute &attribute) {
  switch (attribute.attr_namespace) {
  case GUMBO_ATTR_NAMESPACE_XLINK:
    return "xlink";
  case GUMBO_ATTR_NAMESPACE_XML:
    return "xml";
  case GUMBO_ATTR_NAMESPACE_XMLNS:
    // The attribute xmlns itself is in the XMLNS namespace without a prefix.
    return std::strcmp(attribute.name, "xmlns") == 0 ? "" : "xmlns";
  case GUMBO_ATTR_NAMESPACE_NONE:
    break;
  }
  return "";
}

bool IsRawTextElement(const GumboNode &node) {
  return IsElement(node) && node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
         IsOneOf(kRawTextElements, TagName(node.v.element));
}

class Serializer {
public:
  // Writes the children of `parent`; a document's type goes before child
  // `doctype_index`.
  bool Write(const GumboNode &parent, const GumboDocument *doctype, std::size_t doctype_index) {
    stack_.push_back({&parent, "", IsRawTextElement(parent), 0});
    while (!stack_.empty() && !stopped_) {
      Frame &frame = stack_.back();
      const GumboVector &children = ChildrenOf(*frame.node);
      if (doctype != nullptr && frame.node->type == GUMBO_NODE_DOCUMENT &&
          frame.next == std::min<std::size_t>(doctype_index, children.length)) {
        WriteDoctype(*doctype);
        doctype = nullptr;
      }
      if (frame.next == children.length) {
        Close(frame);
        continue;
      }
      const GumboNode &child = *static_cast<const GumboNode *>(children.data[frame.next++]);
      if (!WriteNode(child, frame.raw_text))
        return false;
    }
    return true;
  }

  std::string Take() { return std::move(out_); }

private:
  struct Frame {
    const GumboNode *node;
    std::string name; // the element's tag name; empty for the node whose
                      // children are written
    bool raw_text;    // its text children are written unescaped
    unsigned next;    // index of the next child to write
  };

  // Writes one node; an element with children gets a frame of its own.
  bool WriteNode(const GumboNode &node, bool raw_text) {
    switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: // CDATA sections of SVG and MathML content are text
      if (raw_text) {
        out_ += node.v.text.text;
      } else {
        AppendEscaped(node.v.text.text, out_);
      }
      return true;
    case GUMBO_NODE_COMMENT:
      out_ += "<!--";
      AppendEscaped(node.v.text.text, out_);
      out_ += "-->";
      return true;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: // its content is held as its children
      return OpenElement(node);
    case GUMBO_NODE_DOCUMENT:
      break;
    }
    return false;
  }

  bool OpenElement(const GumboNode &node) {
    const GumboElement &element = node.v.element;
    std::string name = TagName(element);
    if (name.empty())
      return false;
    out_ += '<';
    out_ += name;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto &attribute = *static_cast<const GumboAttribute *>(element.attributes.data[i]);
      out_ += ' ';
      if (std::string_view prefix = AttributePrefix(attribute); !prefix.empty()) {
        out_ += prefix;
        out_ += ':';
      }
      out_ += attribute.name;
      out_ += "=\"";
      AppendEscaped(attribute.value, out_);
      out_ += '"';
    }
    if (IsOneOf(kVoidElements, name)) {
      if (element.children.length != 0)
        return false;
      out_ += "/>";
      return true;
    }
    out_ += '>';
    const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
    if (html && IsOneOf(kLeadingNewlineElements, name) && element.children.length != 0) {
      const auto &first = *static_cast<const GumboNode *>(element.children.data[0]);
      if ((first.type == GUMBO_NODE_TEXT || first.type == GUMBO_NODE_WHITESPACE) &&
          first.v.text.text[0] == '\n')
        out_ += '\n';
    }
    const bool raw_text = html && IsOneOf(kRawTextElements, name);
    stack_.push_back({&node, std::move(name), raw_text, 0});
    return true;
  }

  void Close(const Frame &frame) {
    if (!frame.name.empty()) {
      if (frame.name == "plaintext" &&
          frame.node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        stopped_ = true; // plaintext has no end tag, and nothing after it is written
        return;
      }
      out_ += "</";
      out_ += frame.name;
      out_ += '>';
    }
    stack_.pop_back();
  }

  void WriteDoctype(const GumboDocument &doctype) {
    out_ += "<!DOCTYPE ";
    AppendEscaped(OrEmpty(doctype.name), out_);
    // gumbo gives an identifier that is missing as empty, so an empty one
    // counts as missing.
    const std::string_view public_id = OrEmpty(doctype.public_identifier);
    const std::string_view system_id = OrEmpty(doctype.system_identifier);
    if (!public_id.empty()) {
      out_ += " PUBLIC ";
      AppendQuoted(public_id, out_);
      if (!system_id.empty()) {
        out_ += ' ';
        AppendQuoted(system_id, out_);
      }
    } else if (!system_id.empty()) {
      out_ += " SYSTEM ";
      AppendQuoted(system_id, out_);
    }
    out_ += '>';
  }

  std::vector<Frame> stack_;
  std::string out_;
  bool stopped_ = false;
};

} // namespace

std::optional<std::string> SerializeChildren(const GumboNode &parent) {
  if (!IsElement(parent))
    return std::nullopt;
  Serializer serializer;
  if (!serializer.Write(parent, nullptr, 0))
    return std::nullopt;
  return serializer.Take();
}

std::optional<std::string> SerializeDocument(const HtmlDocument &document) {
  const GumboNode &root = *document.Document();
  Serializer serializer;
  const GumboDocument *doctype = document.HasDoctype() ? &root.v.document : nullptr;
  if (!serializer.Write(root, doctype, document.DoctypeIndex()))
    return std::nullopt;
  return serializer.Take();
}
