/*
 * Turns the HTML of release notes into a stream of Enter, Leave, Leaf and Text calls on an
 * emitter. WalkNotes picks the path: content without a tag is refused, markup that parses goes
 * through walkTree, and the rest through scanMarkup. In walkTree, classify decides from an
 * element's tag, classes and attributes what it is, and the walk adds what depends on position,
 * such as item numbers and row and cell indexes. The string views in a NoteElement point into the
 * parsed tree, so an emitter must copy whatever it keeps beyond the walk.
 */
#include "feed/html/html_note_walk.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "feed/html/char_refs.hpp"
#include "feed/html/html_parse.hpp"
#include "feed/html/html_text.hpp"

namespace {

// An absent attribute and an empty one both give an empty view. Where the difference matters, as
// for href and checked, the callers ask gumbo_get_attribute themselves.
std::string_view attribute(const GumboElement &element, const char *name) {
  const GumboAttribute *found = gumbo_get_attribute(&element.attributes, name);
  return found != nullptr ? std::string_view(found->value) : std::string_view();
}

// The rest of the first class token of `element` that starts with `prefix`, or nothing.
std::optional<std::string_view> classWithPrefix(const GumboElement &element,
                                                std::string_view prefix) {
  const std::string_view classes = attribute(element, "class");
  std::size_t at = 0;
  while (at < classes.size()) {
    std::size_t end = at;
    while (end < classes.size() && !IsAsciiWhitespace(classes[end])) {
      ++end;
    }
    // Leading or doubled white space yields an empty token here, which cannot start with the
    // non-empty prefixes the callers pass. For "highlight highlight-source-x" and the prefix
    // "highlight-source-", the first token is too short and the second gives "x".
    const std::string_view token = classes.substr(at, end - at);
    if (token.starts_with(prefix)) {
      return token.substr(prefix.size());
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The kind of GitHub alert a class names ("note" of "markdown-alert-note"), or nothing.
std::string_view alertKind(const GumboElement &element) {
  constexpr std::string_view kKinds[] = {"note", "tip", "important", "warning", "caution"};
  const std::optional<std::string_view> kind = classWithPrefix(element, "markdown-alert-");
  if (!kind || std::ranges::find(kKinds, *kind) == std::end(kKinds)) {
    return {};
  }
  return *kind;
}

bool hasClass(const GumboElement &element, std::string_view name) {
  const std::optional<std::string_view> rest = classWithPrefix(element, name);
  return rest && rest->empty();
}

// Only for document and element nodes: the node's data is a union, and for a text node the element
// member would be read from the wrong bytes.
const GumboVector &childrenOf(const GumboNode &node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

// The text under `node`, in document order, without recursion: br gives a line end; script,
// style and template give nothing.
void collectText(const GumboNode &node, std::string &out) {
  std::vector<std::pair<const GumboNode *, unsigned>> stack{{&node, 0}};
  while (!stack.empty()) {
    auto &[parent, next] = stack.back();
    const GumboVector &children = childrenOf(*parent);
    if (next == children.length) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before a child is pushed, because emplace_back may move the stack's
    // storage and leave `parent` and `next` dangling. Neither is touched again in that round.
    const auto &child = *static_cast<const GumboNode *>(children.data[next++]);
    if (child.type == GUMBO_NODE_TEXT || child.type == GUMBO_NODE_WHITESPACE ||
        child.type == GUMBO_NODE_CDATA) {
      out += child.v.text.text;
    } else if (child.type == GUMBO_NODE_ELEMENT) {
      const GumboTag tag = child.v.element.tag;
      if (tag == GUMBO_TAG_BR) {
        out += '\n';
      } else if (tag != GUMBO_TAG_SCRIPT && tag != GUMBO_TAG_STYLE && tag != GUMBO_TAG_TEMPLATE) {
        stack.emplace_back(&child, 0);
      }
    }
  }
}

// The language a code block names: `<pre lang="x">`, a GitHub highlight wrapper
// (`<div class="highlight highlight-source-x">`) or `<code class="language-x">` inside.
std::string_view languageOf(const GumboNode &pre) {
  // The sources are tried in a fixed order and the first hit wins: the element's own lang, then
  // the parent's class, then a code element that is a direct child. An empty lang counts as none.
  if (const std::string_view lang = attribute(pre.v.element, "lang"); !lang.empty()) {
    return lang;
  }
  const GumboNode *parent = pre.parent;
  if (parent != nullptr && parent->type == GUMBO_NODE_ELEMENT) {
    if (const auto source = classWithPrefix(parent->v.element, "highlight-source-")) {
      return *source;
    }
  }
  const GumboVector &children = pre.v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto &child = *static_cast<const GumboNode *>(children.data[i]);
    if (child.type == GUMBO_NODE_ELEMENT && child.v.element.tag == GUMBO_TAG_CODE) {
      if (const auto language = classWithPrefix(child.v.element, "language-")) {
        return *language;
      }
    }
  }
  return {};
}

// What an element is: dropped with its content, counted for its text alone, or told to the
// emitter as `element`.
enum class Kind { Dropped, Inline, Note };

// Fills only the fields that follow from the node itself; numbers, indexes and collected text are
// added by walkTree. For Dropped and Inline the caller ignores `element`, so a tag already set in
// it does no harm.
Kind classify(const GumboNode &node, NoteElement &element) {
  const GumboElement &e = node.v.element;
  // Checked before the tag, so that the whole drawing goes, including any title or text element
  // inside it.
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
    return Kind::Dropped; // GitHub's icons: drawings, no text
  }
  switch (e.tag) {
  case GUMBO_TAG_P:
    if (hasClass(e, "markdown-alert-title")) {
      element.tag = NoteTag::AlertTitle;
      return Kind::Note;
    }
    [[fallthrough]];
  case GUMBO_TAG_TABLE:
    element.tag = e.tag == GUMBO_TAG_TABLE ? NoteTag::Table : NoteTag::Paragraph;
    return Kind::Note;
  case GUMBO_TAG_DL:
    element.tag = NoteTag::Paragraph;
    return Kind::Note;
  case GUMBO_TAG_H1:
  case GUMBO_TAG_H2:
  case GUMBO_TAG_H3:
  case GUMBO_TAG_H4:
  case GUMBO_TAG_H5:
  case GUMBO_TAG_H6:
    element.tag = NoteTag::Heading;
    // Relies on the parser's heading tags being consecutive: for h3 the difference is 2 and the
    // level 3.
    element.level = 1 + static_cast<int>(e.tag - GUMBO_TAG_H1);
    return Kind::Note;
  case GUMBO_TAG_BLOCKQUOTE:
    element.tag = NoteTag::Quote;
    return Kind::Note;
  case GUMBO_TAG_DIV:
    if (hasClass(e, "markdown-alert")) {
      element.tag = NoteTag::Quote;
      return Kind::Note;
    }
    [[fallthrough]];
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
    element.tag = e.tag == GUMBO_TAG_TR ? NoteTag::Row : NoteTag::Line;
    return Kind::Note;
  case GUMBO_TAG_UL:
  case GUMBO_TAG_MENU:
  case GUMBO_TAG_OL:
    element.tag = NoteTag::List;
    element.ordered = e.tag == GUMBO_TAG_OL;
    return Kind::Note;
  case GUMBO_TAG_LI:
    element.tag = NoteTag::Item;
    return Kind::Note;
  case GUMBO_TAG_TD:
  case GUMBO_TAG_TH:
    element.tag = NoteTag::Cell;
    element.align = attribute(e, "align");
    return Kind::Note;
  case GUMBO_TAG_BR:
    element.tag = NoteTag::Break;
    return Kind::Note;
  case GUMBO_TAG_HR:
    element.tag = NoteTag::Rule;
    return Kind::Note;
  case GUMBO_TAG_PRE:
  case GUMBO_TAG_LISTING:
  case GUMBO_TAG_XMP:
  case GUMBO_TAG_PLAINTEXT:
    element.tag = NoteTag::Pre;
    element.language = languageOf(node);
    return Kind::Note;
  case GUMBO_TAG_CODE:
  case GUMBO_TAG_TT:
  case GUMBO_TAG_KBD:
  case GUMBO_TAG_SAMP:
    element.tag = NoteTag::Code;
    return Kind::Note;
  case GUMBO_TAG_EM:
  case GUMBO_TAG_I:
    element.tag = NoteTag::Emphasis;
    return Kind::Note;
  case GUMBO_TAG_STRONG:
  case GUMBO_TAG_B:
    element.tag = NoteTag::Strong;
    return Kind::Note;
  case GUMBO_TAG_DEL:
  case GUMBO_TAG_S:
  case GUMBO_TAG_STRIKE:
    element.tag = NoteTag::Strike;
    return Kind::Note;
  case GUMBO_TAG_A:
    element.href = attribute(e, "href");
    element.tag = NoteTag::Link;
    // An anchor without href is only a target, so its content counts as plain text. An href that
    // is present but empty still makes a link.
    return gumbo_get_attribute(&e.attributes, "href") != nullptr ? Kind::Note : Kind::Inline;
  case GUMBO_TAG_IMG:
    element.tag = NoteTag::Image;
    element.alt = attribute(e, "alt");
    element.src = attribute(e, "src");
    return Kind::Note;
  case GUMBO_TAG_INPUT:
    if (attribute(e, "type") != "checkbox") {
      return Kind::Dropped;
    }
    element.tag = NoteTag::Checkbox;
    // Presence alone decides, as HTML defines it for boolean attributes: checked="" is ticked too.
    element.checked = gumbo_get_attribute(&e.attributes, "checked") != nullptr;
    return Kind::Note;
  case GUMBO_TAG_SCRIPT:
  case GUMBO_TAG_STYLE:
  case GUMBO_TAG_TEMPLATE:
  case GUMBO_TAG_HEAD:
    return Kind::Dropped;
  default:
    // Unknown elements keep their text. It also covers thead and tbody, so rows reach the emitter
    // as if they stood directly in the table.
    return Kind::Inline;
  }
}

// A leaf is told once and never pushed on the stack, so its children are not walked and no Leave
// follows. A tag listed here whose content matters needs that content collected in walkTree first.
bool isLeaf(NoteTag tag) {
  switch (tag) {
  case NoteTag::AlertTitle:
  case NoteTag::Pre:
  case NoteTag::Code:
  case NoteTag::Image:
  case NoteTag::Checkbox:
  case NoteTag::Break:
  case NoteTag::Rule:
    return true;
  default:
    return false;
  }
}

// A number attribute (a list's start, an item's value); `fallback` when it is no number.
long numberAttribute(const GumboElement &element, const char *name, long fallback) {
  const std::string_view text = attribute(element, name);
  long value = 0;
  std::size_t at = text.starts_with('-') ? 1 : 0;
  // Catches both an empty or absent attribute and a lone "-".
  if (at == text.size()) {
    return fallback;
  }
  for (; at < text.size(); ++at) {
    // The bound is tested before the multiplication, so the value never exceeds 999999999 and fits
    // a 32-bit long. For "1000000000" the value is 100000000 after nine digits, and the tenth
    // gives the fallback. A plus sign or a space gives the fallback as well.
    if (!IsAsciiDigit(text[at]) || value > 99999999) {
      return fallback;
    }
    value = value * 10 + (text[at] - '0');
  }
  return text.starts_with('-') ? -value : value;
}

// The parsed tree, without recursion (markup controls its depth).
void walkTree(const GumboNode &root, NoteEmitter &emitter) {
  struct Frame {
    const GumboNode *node;
    unsigned next_child = 0;
    std::optional<NoteElement> element; // nothing for an element that counts for its text
  };
  struct Counters {
    long next_number = 1; // of the list
    bool ordered = false;
  };
  // The three counter stacks move in step with the frames: a list, table or row pushes its counter
  // when entered and pops it when left, so back() belongs to the innermost one open.
  std::vector<Frame> stack;
  std::vector<Counters> lists;
  std::vector<std::size_t> rows;  // of each open table: rows so far
  std::vector<std::size_t> cells; // of each open row: cells so far
  // The root has no element, so the emitter gets neither Enter nor Leave for it.
  stack.push_back({&root, 0, std::nullopt});
  while (!stack.empty()) {
    Frame &frame = stack.back();
    const GumboVector &children = childrenOf(*frame.node);
    if (frame.next_child == children.length) {
      if (frame.element) {
        NoteElement &element = *frame.element;
        switch (element.tag) {
        case NoteTag::List:
          lists.pop_back();
          break;
        case NoteTag::Table:
          rows.pop_back();
          break;
        case NoteTag::Row:
          // The number of cells is known only once the row's children are done, so it is filled in
          // just before Leave.
          element.count = cells.back();
          cells.pop_back();
          break;
        default:
          break;
        }
        emitter.Leave(element);
      }
      stack.pop_back();
      continue;
    }
    // Advanced before any push, since push_back may move the frames and invalidate `frame`.
    const GumboNode &child = *static_cast<const GumboNode *>(children.data[frame.next_child++]);
    if (child.type == GUMBO_NODE_TEXT || child.type == GUMBO_NODE_WHITESPACE ||
        child.type == GUMBO_NODE_CDATA) {
      emitter.Text(child.v.text.text);
      continue;
    }
    if (child.type != GUMBO_NODE_ELEMENT) {
      continue; // comments
    }
    NoteElement element;
    const Kind kind = classify(child, element);
    if (kind == Kind::Dropped) {
      continue;
    }
    if (kind == Kind::Inline) {
      stack.push_back({&child, 0, std::nullopt});
      continue;
    }
    // Taken before the list pushes its own counter: an outermost list gets 0 and its items get 1.
    element.lists = lists.size();
    switch (element.tag) {
    case NoteTag::List:
      lists.push_back(
          {element.ordered ? numberAttribute(child.v.element, "start", 1) : 1, element.ordered});
      break;
    case NoteTag::Item:
      if (!lists.empty()) {
        Counters &list = lists.back();
        // A value attribute restarts the count from there. With start 5, two plain items get 5 and
        // 6; a third with value 10 gets 10, and the one after it 11. An item outside any list
        // keeps number 0 and is unordered.
        list.next_number = numberAttribute(child.v.element, "value", list.next_number);
        element.ordered = list.ordered;
        element.number = list.next_number++;
      }
      break;
    case NoteTag::Table:
      rows.push_back(0);
      break;
    case NoteTag::Row:
      if (!rows.empty()) {
        // The index is the count before this row, so the first row gets 0. A row outside a table
        // keeps 0.
        element.index = rows.back()++;
      }
      // Pushed even for a row outside a table, because leaving a row always pops.
      cells.push_back(0);
      break;
    case NoteTag::Cell:
      if (!cells.empty()) {
        element.index = cells.back()++;
      }
      break;
    case NoteTag::AlertTitle: {
      const GumboNode *quote = child.parent;
      if (quote != nullptr && quote->type == GUMBO_NODE_ELEMENT) {
        // The title carries no kind of its own; it is read from the class of the element around
        // it.
        element.alert = alertKind(quote->v.element);
      }
      collectText(child, element.text);
      break;
    }
    case NoteTag::Pre:
    case NoteTag::Code:
      collectText(child, element.text);
      break;
    default:
      break;
    }
    if (element.tag == NoteTag::Quote) {
      element.alert = alertKind(child.v.element);
    }
    if (isLeaf(element.tag)) {
      emitter.Leaf(element);
      continue;
    }
    // Enter must come before the push, which moves the element into the frame. That same element
    // is handed to Leave later.
    emitter.Enter(element);
    stack.push_back({&child, 0, std::move(element)});
  }
}

// Markup the parser will not take: its text, with the tags dropped, character references
// decoded, block tags ending lines and br breaking them; script and style content and
// comments dropped.
void scanMarkup(std::string_view markup, NoteEmitter &emitter) {
  const auto isBlock = [](std::string_view name) {
    constexpr std::string_view kBlocks[] = {
        "p",          "div",    "h1",         "h2",      "h3",      "h4",      "h5",
        "h6",         "ul",     "ol",         "li",      "tr",      "dt",      "dd",
        "pre",        "table",  "hr",         "section", "article", "details", "summary",
        "blockquote", "figure", "figcaption", "header",  "footer",  "dl",      "caption"};
    for (const std::string_view block : kBlocks) {
      if (name == block) {
        return true;
      }
    }
    return false;
  };
  // A default NoteElement already has the tag Line, so this one needs nothing set.
  const NoteElement line;
  NoteElement brk;
  brk.tag = NoteTag::Break;
  std::size_t at = 0;
  while (at < markup.size()) {
    std::size_t open = markup.find('<', at);
    // A "<" that opens no tag stays in the text, as in "a < b". One that is the very last
    // character is text too, which the next test sees to.
    while (open != std::string_view::npos && open + 1 < markup.size() &&
           !OpensHtmlTag(markup[open + 1])) {
      open = markup.find('<', open + 1);
    }
    if (open == std::string_view::npos || open + 1 >= markup.size()) {
      open = markup.size();
    }
    if (open > at) {
      emitter.Text(DecodeCharacterReferences(markup.substr(at, open - at)));
    }
    if (open == markup.size()) {
      break;
    }
    if (markup.substr(open).starts_with("<!--")) {
      // The search starts behind the opening "<!--". A comment that is never closed swallows the
      // rest.
      const std::size_t end = markup.find("-->", open + 4);
      at = end == std::string_view::npos ? markup.size() : end + 3;
      continue;
    }
    // The tag's name, then its end: the first ">" outside a quoted attribute value.
    std::size_t name_start = open + 1 + (markup[open + 1] == '/' ? 1 : 0);
    std::size_t name_end = name_start;
    while (name_end < markup.size() && IsAsciiAlnum(markup[name_end])) {
      ++name_end;
    }
    const std::string name = AsciiLowered(markup.substr(name_start, name_end - name_start));
    std::size_t end = name_end;
    char quote = 0;
    for (; end < markup.size(); ++end) {
      const char c = markup[end];
      if (quote != 0) {
        // Only the quote character that opened the value closes it, so the ">" in title="it's > 1"
        // does not end the tag.
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    // A tag without its ">" runs to the end of the markup, and the loop stops after it has been
    // acted on.
    at = end == markup.size() ? end : end + 1;
    const bool end_tag = markup[open + 1] == '/';
    if (name == "br") {
      emitter.Leaf(brk);
    } else if (isBlock(name)) {
      // An empty line element stands for the line end, for opening and closing tags alike, since
      // the scan does not match them up.
      emitter.Enter(line);
      // Only an opening tag starts the skip: at "</script>" it would drop the text that follows,
      // up to another closing tag or the end.
      emitter.Leave(line);
    } else if (!end_tag && (name == "script" || name == "style")) {
      std::size_t close = markup.find("</", at);
      while (close != std::string_view::npos &&
             !EqualsIgnoringAsciiCase(markup.substr(close + 2, name.size()), name)) {
        close = markup.find("</", close + 2);
      }
      // Stops at the closing tag rather than behind it; the next round reads it as an ordinary tag
      // that emits nothing.
      at = close == std::string_view::npos ? markup.size() : close;
    }
  }
}

} // namespace

bool WalkNotes(std::string_view content, NoteEmitter &emitter) {
  if (!HoldsHtmlTag(content)) {
    return false;
  }
  // Must live until the walk returns, as the views handed to the emitter point into its tree.
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(content);
  if (!document) {
    scanMarkup(content, emitter);
    return true;
  }
  const GumboNode *body = document->Body();
  // Without a body the walk starts at the document node, which is why childrenOf handles both
  // kinds and classify drops head.
  walkTree(body != nullptr ? *body : *document->Document(), emitter);
  return true;
}
