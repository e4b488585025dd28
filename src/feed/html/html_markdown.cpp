#include "feed/html/html_markdown.hpp"

#include <algorithm>
#include <vector>

#include "base/ascii.hpp"
#include "feed/html/html_note_walk.hpp"
#include "feed/html/html_text.hpp"
#include "feed/html/note_lines.hpp"

namespace {

constexpr bool isAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Where a word of text stands, as far as its escapes are concerned.
struct WordPlace {
  char before;     // the byte before it; ' ' after white space
  char after;      // the byte after it; ' ' before white space, 0 at the end of a text node
  bool line_start; // nothing but prefixes before it on its line
  bool in_link;    // inside a link's text or an image's alt text
  bool in_cell;    // inside a table cell
};

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// `word` (no white space in it) with a backslash before each character that would start or end
// Markdown markup where it stands. Emphasis marks only matter where they can open or close a
// span: not between two spaces, and "_" not inside a word either.
void appendEscaped(std::string &out, std::string_view word, const WordPlace &place) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    const char before = i == 0 ? place.before : word[i - 1];
    const char after = i + 1 < word.size() ? word[i + 1] : place.after;
    bool escape = false;
    switch (c) {
    case '\\':
      escape = after == 0 || isAsciiPunct(after);
      break;
    case '`':
    case '[':
      escape = true;
      break;
    case ']':
      escape = place.in_link;
      break;
    case '|':
      escape = place.in_cell;
      break;
    case '*':
    case '~':
      escape = !(isSpace(before) && isSpace(after));
      break;
    case '_':
      escape =
          !(isSpace(before) && isSpace(after)) && !(IsAsciiAlnum(before) && IsAsciiAlnum(after));
      break;
    case '<':
      escape = after == 0 || OpensHtmlTag(after);
      break;
    case '&': {
      // Only what would read as a character reference: "&name;" or "&#...;".
      std::size_t end = i + 1;
      while (end < word.size() && (IsAsciiAlnum(word[end]) || (end == i + 1 && word[end] == '#'))) {
        ++end;
      }
      escape = end > i + 1 && end < word.size() && word[end] == ';';
      break;
    }
    default:
      break;
    }
    if (i == 0 && place.line_start) {
      // What opens a block at the start of a line: a heading, a quote, a list item, a
      // thematic break or a setext underline.
      const bool word_ends = word.size() == 1 && (place.after == ' ' || place.after == 0);
      const bool all_same = std::ranges::all_of(word, [c](char other) { return other == c; });
      switch (c) {
      case '#':
      case '>':
        escape = true;
        break;
      case '-':
      case '=':
        escape = escape || word_ends || all_same;
        break;
      case '+':
        escape = word_ends;
        break;
      default:
        break;
      }
    }
    if (escape) {
      out += '\\';
    }
    out += c;
  }
  // "1." or "1)" alone at the start of a line would open an ordered list.
  if (place.line_start && word.size() >= 2 && word.size() <= 10 &&
      (word.back() == '.' || word.back() == ')') &&
      std::all_of(word.begin(), word.end() - 1, IsAsciiDigit) &&
      (place.after == ' ' || place.after == 0)) {
    out.insert(out.size() - 1, 1, '\\');
  }
}

// The longest run of backticks in `text`.
std::size_t longestBacktickRun(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// A link's or an image's address as a Markdown destination: spaces, controls and angle
// brackets percent-encoded, and the characters that would end it escaped.
std::string destination(std::string_view address) {
  std::string out;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>') {
      out += '%';
      AppendUpperHex(out, byte, 2);
      continue;
    }
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// An address that may stand as an autolink "<address>": a scheme, then no space or angle
// bracket.
bool autolinkable(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon < 2 || !IsAsciiAlpha(address[0])) {
    return false;
  }
  return std::ranges::none_of(address, [](char c) {
    return c == '<' || c == '>' || static_cast<unsigned char>(c) <= 0x20 || c == '\x7F';
  });
}

bool isTablePart(NoteTag tag) {
  return tag == NoteTag::Table || tag == NoteTag::Row || tag == NoteTag::Cell;
}

std::string uppered(std::string_view text) {
  std::string upper(text);
  for (char &c : upper) {
    if (IsAsciiLower(c)) {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

class MarkdownEmitter final : public NoteEmitter {
public:
  void Enter(const NoteElement &element) override {
    if (cells_ > 0 && isTablePart(element.tag)) {
      ++nested_table_parts_; // a table in a cell: its cells run on in the cell
      lines_.Gap();
      return;
    }
    switch (element.tag) {
    case NoteTag::Paragraph:
    case NoteTag::Line:
    case NoteTag::List:
    case NoteTag::Table:
      blockGap(element);
      break;
    case NoteTag::Heading:
      blockGap(element);
      lines_.OpenMark(std::string(static_cast<std::size_t>(element.level), '#') + " ");
      lines_.SingleLine(true);
      break;
    case NoteTag::Quote:
      blockGap(element);
      lines_.PushPrefix("> ", "> ");
      break;
    case NoteTag::Item:
      lines_.OpenItem(element.ordered, element.number);
      break;
    case NoteTag::Row:
      lines_.EndLine(1);
      header_row_ = element.index == 0;
      header_aligns_.clear();
      break;
    case NoteTag::Cell:
      if (element.index == 0) {
        lines_.Put("|");
      }
      if (header_row_) {
        header_aligns_.push_back(element.align);
      }
      lines_.Gap();
      lines_.SingleLine(true);
      ++cells_;
      break;
    case NoteTag::Emphasis:
      lines_.OpenMark("*");
      break;
    case NoteTag::Strong:
      lines_.OpenMark("**");
      break;
    case NoteTag::Strike:
      lines_.OpenMark("~~");
      break;
    case NoteTag::Link:
      lines_.OpenMark("[");
      ++links_;
      break;
    default:
      break;
    }
  }

  void Leave(const NoteElement &element) override {
    if (nested_table_parts_ > 0 && isTablePart(element.tag)) {
      --nested_table_parts_;
      lines_.Gap();
      return;
    }
    switch (element.tag) {
    case NoteTag::Paragraph:
    case NoteTag::Line:
    case NoteTag::List:
    case NoteTag::Table:
      blockGap(element);
      break;
    case NoteTag::Heading:
      lines_.SingleLine(false);
      if (lines_.CloseMark()) {
        blockGap(element);
      }
      break;
    case NoteTag::Quote:
      lines_.PopPrefix();
      blockGap(element);
      break;
    case NoteTag::Item:
      lines_.PopPrefix();
      lines_.EndLine(1);
      break;
    case NoteTag::Row:
      lines_.EndLine(1);
      if (element.index == 0 && element.count > 0) {
        // The first row is the header: the delimiter row follows it.
        std::string delimiter = "|";
        for (const std::string_view align : header_aligns_) {
          delimiter += EqualsIgnoringAsciiCase(align, "center")  ? " :---: |"
                       : EqualsIgnoringAsciiCase(align, "right") ? " ---: |"
                       : EqualsIgnoringAsciiCase(align, "left")  ? " :--- |"
                                                                 : " --- |";
        }
        lines_.Put(delimiter);
        lines_.EndLine(1);
      }
      break;
    case NoteTag::Cell:
      --cells_;
      lines_.SingleLine(false);
      lines_.Gap();
      lines_.Put("|");
      break;
    case NoteTag::Emphasis:
      closeSpan("*");
      break;
    case NoteTag::Strong:
      closeSpan("**");
      break;
    case NoteTag::Strike:
      closeSpan("~~");
      break;
    case NoteTag::Link:
      --links_;
      closeLink(element.href);
      break;
    default:
      break;
    }
  }

  void Leaf(const NoteElement &element) override {
    switch (element.tag) {
    case NoteTag::AlertTitle:
      if (!element.alert.empty()) {
        lines_.Put("[!" + uppered(element.alert) + "]");
        lines_.EndLine(1);
        after_alert_title_ = lines_.Size();
      } else {
        blockGap(element);
        Text(element.text);
        blockGap(element);
      }
      break;
    case NoteTag::Pre:
      if (lines_.InSingleLine()) {
        code(element.text);
      } else {
        codeBlock(element);
      }
      break;
    case NoteTag::Code:
      code(element.text);
      break;
    case NoteTag::Image:
      if (element.src.empty()) {
        Text(element.alt);
        break;
      }
      {
        std::string image = "![";
        ++links_;
        appendText(image, element.alt);
        --links_;
        image += "](" + destination(element.src) + ")";
        lines_.Put(image);
      }
      break;
    case NoteTag::Checkbox:
      lines_.Put(element.checked ? "[x]" : "[ ]");
      lines_.Gap();
      break;
    case NoteTag::Break:
      lines_.Break();
      break;
    case NoteTag::Rule:
      blockGap(element);
      lines_.Put("---");
      blockGap(element);
      break;
    default:
      break;
    }
  }

  void Text(std::string_view text) override {
    std::size_t at = 0;
    while (at < text.size()) {
      if (IsAsciiWhitespace(text[at])) {
        lines_.Gap();
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < text.size() && !IsAsciiWhitespace(text[end])) {
        ++end;
      }
      word_.clear();
      const char after = end < text.size() ? ' ' : '\0';
      appendWord(word_, text.substr(at, end - at), at > 0 ? ' ' : 0, after);
      lines_.Put(word_);
      at = end;
    }
  }

  std::string Take() { return lines_.Take(); }

private:
  // The line ends around a block: an empty line, but a list, a code block or a block that only
  // starts a line, inside an item, stays on the next line.
  void blockGap(const NoteElement &element) {
    const bool tight =
        element.lists > 0 && (element.tag == NoteTag::List || element.tag == NoteTag::Line ||
                              element.tag == NoteTag::Pre);
    // The first paragraph of an alert follows its title line.
    const bool after_title = lines_.Size() == after_alert_title_;
    lines_.EndLine(tight || after_title ? 1 : 2);
  }

  // `before` is ' ' when white space of the same text stands before the word, else 0 to take
  // what stands before it in the output.
  void appendWord(std::string &out, std::string_view word, char before, char after) {
    if (before != ' ') {
      if (lines_.AtLineStart() || lines_.GapPending()) {
        before = ' ';
      } else if (lines_.MarksPending()) {
        before = '*'; // an opening mark: punctuation
      } else {
        before = isSpace(lines_.LastByte()) ? ' ' : lines_.LastByte();
      }
    }
    const WordPlace place{before, after, lines_.AtLineStart(), links_ > 0, cells_ > 0};
    appendEscaped(out, word, place);
  }

  // Text inside a mark written at once (alt text): words escaped, white space collapsed.
  void appendText(std::string &out, std::string_view text) {
    bool gap = false;
    std::size_t at = 0;
    while (at < text.size()) {
      if (IsAsciiWhitespace(text[at])) {
        gap = true;
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < text.size() && !IsAsciiWhitespace(text[end])) {
        ++end;
      }
      if (gap && out.back() != '[') {
        out += ' ';
      }
      WordPlace place{gap ? ' ' : out.back(), end < text.size() ? ' ' : '\0', false, true,
                      cells_ > 0};
      appendEscaped(out, text.substr(at, end - at), place);
      gap = false;
      at = end;
    }
  }

  void closeSpan(std::string_view mark) {
    if (lines_.CloseMark()) {
      lines_.Append(mark);
    }
  }

  void closeLink(std::string_view href) {
    const std::optional<std::size_t> at = lines_.CloseMark();
    if (!at) {
      // No text of its own: the address stands for it.
      if (href.empty() || href.starts_with('#')) {
        return;
      }
      if (autolinkable(href)) {
        std::string autolink = "<";
        autolink += href;
        autolink += '>';
        lines_.Put(autolink);
      } else {
        std::string link = "[";
        ++links_;
        appendText(link, href);
        --links_;
        lines_.Put(link + "](" + destination(href) + ")");
      }
      return;
    }
    if (lines_.WrittenFrom(*at + 1) == href && autolinkable(href)) {
      lines_.Overwrite(*at, '<');
      lines_.Append(">");
      return;
    }
    lines_.Append("](" + destination(href) + ")");
  }

  // Inline code: white space collapsed, in backticks one more than the longest run inside.
  void code(std::string_view raw) {
    std::string text;
    bool gap = false;
    for (const char c : raw) {
      if (IsAsciiWhitespace(c)) {
        gap = true;
        continue;
      }
      if (gap && !text.empty()) {
        text += ' ';
      }
      gap = false;
      if (c == '|' && cells_ > 0) {
        text += '\\';
      }
      text += c;
    }
    if (raw.empty()) {
      return;
    }
    if (IsAsciiWhitespace(raw.front())) {
      lines_.Gap();
    }
    if (!text.empty()) {
      const std::string ticks(longestBacktickRun(text) + 1, '`');
      const bool pad = text.front() == '`' || text.back() == '`';
      lines_.Put(ticks + (pad ? " " : "") + text + (pad ? " " : "") + ticks);
    }
    if (IsAsciiWhitespace(raw.back())) {
      lines_.Gap();
    }
  }

  // A fenced code block: the fence longer than any run of backticks inside.
  void codeBlock(const NoteElement &element) {
    if (std::ranges::all_of(element.text, IsAsciiWhitespace)) {
      return;
    }
    const std::string fence(std::max<std::size_t>(3, longestBacktickRun(element.text) + 1), '`');
    blockGap(element);
    std::string language;
    for (const char c : element.language) {
      if (!IsAsciiWhitespace(c) && c != '`') {
        language += c;
      }
    }
    lines_.Put(fence + language);
    lines_.EndLine(1);
    lines_.Verbatim(element.text);
    lines_.EndLine(1);
    lines_.Put(fence);
    blockGap(element);
  }

  NoteLines lines_{"\\"};
  std::string word_;
  std::size_t links_ = 0; // open links, and image alt text being written
  std::size_t cells_ = 0; // open table cells
  std::size_t nested_table_parts_ = 0;
  bool header_row_ = false;                     // the first row of a table is open
  std::vector<std::string_view> header_aligns_; // of its cells, for the delimiter row
  std::size_t after_alert_title_ = std::string::npos;
};

} // namespace

std::string HtmlToMarkdown(std::string_view content) {
  MarkdownEmitter emitter;
  if (!WalkNotes(content, emitter)) {
    return std::string(content);
  }
  return emitter.Take();
}
