// The walk shared by the conversions of release notes (plain text, Markdown): reads the HTML of
// an entry's content as the parser builds it and tells an emitter, element by element, what
// each one is to a reader (a paragraph, a list item and its number, a link and its address, a
// code block and its language...). The emitter decides what to write. Markup too deep for the
// parser is still read, by a plain scan that keeps the text and the line ends of block tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What an element is to a reader of the notes.
enum class NoteTag {
  Paragraph, // p, table, dl: a block set apart by an empty line
  Heading,   // h1..h6; `level`
  Line,      // div, tr-like blocks, dt, dd, figure...: starts and ends a line
  Quote,     // blockquote, or a GitHub alert (`alert` names its kind, "NOTE", "WARNING"...)
  List,      // ul, ol; `ordered`
  Item,      // li; `ordered`, `number`
  Table,
  Row,  // `index` among the table's rows; at Leave, `count` is its number of cells
  Cell, // `index` among the row's cells
  Emphasis,
  Strong,
  Strike,
  Link, // `href`
  // Leaves: told once, their content already read into `text`.
  AlertTitle, // the title line of a GitHub alert; `alert`, `text`
  Pre,        // `text` as written, `language` when the markup names one
  Code,       // inline code: `text`
  Image,      // `alt`, `src`
  Checkbox,   // a task list tick; `checked`
  Break,      // br
  Rule,       // hr
};

struct NoteElement {
  NoteTag tag = NoteTag::Line;
  std::size_t lists = 0; // lists open around the element (the element's own not counted)
  int level = 0;
  bool ordered = false;
  bool checked = false;
  long number = 0;
  std::size_t index = 0;
  std::size_t count = 0;
  std::string_view href;
  std::string_view alt;
  std::string_view src;
  std::string_view language;
  std::string_view alert;
  std::string_view align;
  std::string text;
};

// What the walk tells; Enter and Leave pair up and nest as the elements do.
class NoteEmitter {
public:
  virtual ~NoteEmitter() = default;
  virtual void Enter(const NoteElement &element) = 0;
  virtual void Leave(const NoteElement &element) = 0;
  virtual void Leaf(const NoteElement &element) = 0;
  // Text outside pre and code, character references decoded, white space as written.
  virtual void Text(std::string_view text) = 0;
};

// Walks `content` (the HTML of release notes) into `emitter`. False, telling nothing, when the
// content holds no tag: it is plain text. Script, style, template, SVG and comments are dropped.
bool WalkNotes(std::string_view content, NoteEmitter &emitter);
