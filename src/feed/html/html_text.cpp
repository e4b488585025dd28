#include "feed/html/html_text.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "feed/html/html_parse.hpp"

namespace {

// How an element shapes the lines.
enum class Shape {
  Inline,    // only its text counts
  Line,      // starts and ends a line
  Paragraph, // starts and ends a line, with an empty line on either side outside a list
  List,      // ul, ol: a Paragraph at the top, a Line inside another list
  Item,      // li: a Line that starts with the item's mark
  Cell,      // td, th: set apart from the cell before by a space
  Break,     // br: ends the line at once
  Preformatted,
  Dropped, // script, style, template: nothing of it is shown
};

Shape shapeOf(GumboTag tag) {
  switch (tag) {
  case GUMBO_TAG_P:
  case GUMBO_TAG_H1:
  case GUMBO_TAG_H2:
  case GUMBO_TAG_H3:
  case GUMBO_TAG_H4:
  case GUMBO_TAG_H5:
  case GUMBO_TAG_H6:
  case GUMBO_TAG_BLOCKQUOTE:
  case GUMBO_TAG_TABLE:
  case GUMBO_TAG_DL:
  case GUMBO_TAG_HR:
    return Shape::Paragraph;
  case GUMBO_TAG_DIV:
  case GUMBO_TAG_TR:
  case GUMBO_TAG_DT:
  case GUMBO_TAG_DD:
  case GUMBO_TAG_SECTION:
  case GUMBO_TAG_ARTICLE:
  case GUMBO_TAG_HEADER:
  case GUMBO_TAG_FOOTER:
  case GUMBO_TAG_DETAILS:
  case GUMBO_TAG_SUMMARY:
  case GUMBO_TAG_FIGURE:
  case GUMBO_TAG_FIGCAPTION:
  case GUMBO_TAG_CAPTION:
    return Shape::Line;
  case GUMBO_TAG_UL:
  case GUMBO_TAG_OL:
  case GUMBO_TAG_MENU:
    return Shape::List;
  case GUMBO_TAG_LI:
    return Shape::Item;
  case GUMBO_TAG_TD:
  case GUMBO_TAG_TH:
    return Shape::Cell;
  case GUMBO_TAG_BR:
    return Shape::Break;
  case GUMBO_TAG_PRE:
  case GUMBO_TAG_LISTING:
  case GUMBO_TAG_XMP:
  case GUMBO_TAG_PLAINTEXT:
    return Shape::Preformatted;
  case GUMBO_TAG_SCRIPT:
  case GUMBO_TAG_STYLE:
  case GUMBO_TAG_TEMPLATE:
  case GUMBO_TAG_HEAD:
    return Shape::Dropped;
  default:
    return Shape::Inline;
  }
}

// Builds the text line by line. Line ends asked for by blocks are held back until the next
// visible character, so blocks that meet give one line end (or one empty line), and nothing is
// written at the start or the end.
class TextBuilder {
public:
  // Asks for the line to end before the next text: `newlines` 1 ends it, 2 adds an empty line.
  void EndLine(int newlines) {
    if (!out_.empty()) {
      pending_newlines_ = std::max(pending_newlines_, newlines);
    }
    gap_.clear();
  }

  // A br: each one ends a line of its own, so two in a row leave an empty line.
  void Break() {
    if (!out_.empty()) {
      pending_newlines_ = std::min(pending_newlines_ + 1, 2);
    }
    gap_.clear();
  }

  // The next text starts a list item at `depth` (1 for a list that stands outside any other).
  void StartItem(std::size_t depth) {
    EndLine(1);
    item_depth_ = depth;
    item_mark_pending_ = true;
  }

  void SetListDepth(std::size_t depth) { list_depth_ = depth; }

  // Text outside pre: runs of white space become one space, dropped at the line's edges.
  void Text(std::string_view text) {
    for (char c : text) {
      if (IsAsciiWhitespace(c)) {
        if (!at_line_start_ && pending_newlines_ == 0) {
          gap_.assign(1, ' ');
        }
        continue;
      }
      putVisible(c);
    }
  }

  // Text inside pre: kept as it is, line ends included.
  void Preformatted(std::string_view text) {
    for (char c : text) {
      if (c == '\n') {
        Break();
        continue;
      }
      if (c == '\r') {
        continue;
      }
      if (c == ' ' || c == '\t') {
        gap_ += c; // kept, unless the line ends after it
        continue;
      }
      putVisible(c);
    }
  }

  // A space between two table cells on one line.
  void Separate() {
    if (!at_line_start_ && pending_newlines_ == 0 && gap_.empty()) {
      gap_.assign(1, ' ');
    }
  }

  std::string Take() { return std::move(out_); }

private:
  void putVisible(char c) {
    if (pending_newlines_ > 0) {
      out_.append(static_cast<std::size_t>(pending_newlines_), '\n');
      pending_newlines_ = 0;
      at_line_start_ = true;
    }
    if (at_line_start_) {
      if (item_mark_pending_) {
        out_.append(2 * (item_depth_ - 1), ' ');
        out_ += "- ";
        item_mark_pending_ = false;
      } else if (list_depth_ > 0) {
        out_.append(2 * list_depth_, ' '); // a later line of an item lines up with its text
      }
      at_line_start_ = false;
    }
    out_ += gap_;
    gap_.clear();
    out_ += c;
  }

  std::string out_;
  int pending_newlines_ = 0;
  std::string gap_; // white space written only if a visible character follows on the line
  bool at_line_start_ = true;
  std::size_t list_depth_ = 0;
  std::size_t item_depth_ = 0;
  bool item_mark_pending_ = false;
};

const GumboVector &childrenOf(const GumboNode &node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

// Walks the tree without recursion (markup controls its depth), calling the builder on the way
// into and out of each element.
std::string textOf(const GumboNode &root) {
  struct Frame {
    const GumboNode *node;
    std::size_t next_child = 0;
    Shape shape = Shape::Inline;
  };
  TextBuilder builder;
  std::vector<Frame> stack;
  std::size_t list_depth = 0;
  std::size_t pre_depth = 0;
  stack.push_back({&root});
  while (!stack.empty()) {
    Frame &frame = stack.back();
    const GumboVector &children = childrenOf(*frame.node);
    if (frame.next_child == children.length) {
      // Leaving the element.
      switch (frame.shape) {
      case Shape::Paragraph:
      case Shape::Preformatted:
        builder.EndLine(list_depth == 0 ? 2 : 1); // a list item's paragraphs stay together
        break;
      case Shape::List:
        builder.SetListDepth(--list_depth);
        builder.EndLine(list_depth == 0 ? 2 : 1);
        break;
      case Shape::Line:
      case Shape::Item:
        builder.EndLine(1);
        break;
      default:
        break;
      }
      if (frame.shape == Shape::Preformatted) {
        --pre_depth;
      }
      stack.pop_back();
      continue;
    }
    const GumboNode &child = *static_cast<const GumboNode *>(children.data[frame.next_child++]);
    switch (child.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      if (pre_depth > 0) {
        builder.Preformatted(child.v.text.text);
      } else {
        builder.Text(child.v.text.text);
      }
      continue;
    case GUMBO_NODE_ELEMENT:
      break;
    default:
      continue; // comments; a template's content is dropped with it
    }
    const Shape shape = shapeOf(child.v.element.tag);
    switch (shape) {
    case Shape::Dropped:
      continue;
    case Shape::Break:
      builder.Break();
      continue;
    case Shape::Paragraph:
    case Shape::Preformatted:
      builder.EndLine(list_depth == 0 ? 2 : 1);
      break;
    case Shape::List:
      builder.EndLine(list_depth == 0 ? 2 : 1);
      builder.SetListDepth(++list_depth);
      break;
    case Shape::Line:
      builder.EndLine(1);
      break;
    case Shape::Item:
      builder.StartItem(std::max<std::size_t>(list_depth, 1));
      break;
    case Shape::Cell:
      builder.Separate();
      break;
    case Shape::Inline:
      break;
    }
    if (shape == Shape::Preformatted) {
      ++pre_depth;
    }
    stack.push_back({&child, 0, shape});
  }
  return builder.Take();
}

} // namespace

std::string HtmlToText(std::string_view content) {
  if (!HoldsHtmlTag(content)) {
    return std::string(content);
  }
  std::optional<HtmlDocument> document = HtmlDocument::Parse(content);
  if (!document) {
    return std::string(content);
  }
  const GumboNode *body = document->Body();
  return textOf(body != nullptr ? *body : *document->Document());
}
