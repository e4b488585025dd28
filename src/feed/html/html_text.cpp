/*
 * Turns HTML notes into plain text by letting WalkNotes drive an emitter that passes words and
 * separators on to one NoteLines. Blocks ask for a line end both when entered and when left;
 * NoteLines holds these requests back and keeps the larger, so neighbouring blocks do not add up.
 * The result is taken only after a walk that succeeded.
 */
#include "feed/html/html_text.hpp"

#include <vector>

#include "feed/html/html_note_walk.hpp"
#include "feed/html/note_lines.hpp"

namespace {

class TextEmitter final : public NoteEmitter {
public:
  void Enter(const NoteElement &element) override {
    switch (element.tag) {
    case NoteTag::Item:
      lines_.OpenItem(element.ordered, element.number);
      break;
    case NoteTag::Cell:
      // Separators in a row do not add up in NoteLines: cells "a", "" and "b" give "a | b", and an
      // empty first cell leaves no separator at the line's start.
      if (element.index > 0) {
        lines_.Gap(" | ");
      }
      break;
    case NoteTag::Link:
      // Size leaves out held-back spaces and line ends, so it is unchanged in Leave unless
      // something visible, an image's alt text included, was written.
      link_starts_.push_back(lines_.Size());
      break;
    default:
      endBlock(element);
      break;
    }
  }

  void Leave(const NoteElement &element) override {
    switch (element.tag) {
    case NoteTag::Item:
      lines_.PopPrefix();
      lines_.EndLine(1);
      break;
    case NoteTag::Link:
      // A link with no text of its own shows where it leads; an in-page anchor leads nowhere
      // outside the page.
      if (lines_.Size() == link_starts_.back() && !element.href.starts_with('#')) {
        lines_.Text(element.href);
      }
      link_starts_.pop_back();
      break;
    default:
      endBlock(element);
      break;
    }
  }

  void Leaf(const NoteElement &element) override {
    switch (element.tag) {
    case NoteTag::AlertTitle:
    case NoteTag::Pre:
    case NoteTag::Rule:
      endBlock(element);
      if (element.tag == NoteTag::Pre) {
        lines_.Verbatim(element.text);
      } else {
        lines_.Text(element.text);
      }
      endBlock(element);
      break;
    case NoteTag::Code:
      lines_.Text(element.text);
      break;
    case NoteTag::Image:
      lines_.Text(element.alt);
      break;
    case NoteTag::Checkbox:
      // The space is held back, so a tick with no text after it ends its line without one.
      lines_.Put(element.checked ? "[x]" : "[ ]");
      lines_.Gap();
      break;
    case NoteTag::Break:
      lines_.Break();
      break;
    default:
      break;
    }
  }

  void Text(std::string_view text) override { lines_.Text(text); }

  std::string Take() { return lines_.Take(); }

private:
  // The line ends around a block: an empty line outside lists (a list item's paragraphs stay
  // together), one line end for the blocks that only start a line.
  void endBlock(const NoteElement &element) {
    switch (element.tag) {
    case NoteTag::Paragraph:
    case NoteTag::Heading:
    case NoteTag::Quote:
    case NoteTag::AlertTitle:
    case NoteTag::List:
    case NoteTag::Table:
    case NoteTag::Pre:
    case NoteTag::Rule:
      lines_.EndLine(element.lists == 0 ? 2 : 1);
      break;
    case NoteTag::Line:
    case NoteTag::Row:
      lines_.EndLine(1);
      break;
    default:
      break;
    }
  }

  NoteLines lines_{""};
  std::vector<std::size_t> link_starts_;
};

} // namespace

std::string HtmlToText(std::string_view content) {
  TextEmitter emitter;
  // Whatever the emitter gathered before a failed walk is dropped, and the caller gets the input
  // itself.
  if (!WalkNotes(content, emitter)) {
    return std::string(content);
  }
  return emitter.Take();
}
