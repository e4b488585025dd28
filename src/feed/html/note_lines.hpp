// The lines of converted release notes: what the plain-text and the Markdown forms of notes
// share. Holds back line ends, spaces and opening marks until visible text follows, so blocks
// that meet give one line end (or one empty line), nothing is written at the start or the end,
// no line ends in white space and an element without text leaves no mark. Each line starts with
// the prefixes of the blocks it stands in (list item marks and indents, quote marks). What marks
// to write is the emitters' business (html_text.cpp, html_markdown.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NoteLines {
public:
  // `hard_break` is written before the line end of a br ("" folds br into line ends, so two
  // in a row leave an empty line).
  explicit NoteLines(std::string_view hard_break) : hard_break_(hard_break) {}

  // Asks for the line to end before the next text: `newlines` 1 ends it, 2 adds an empty line.
  void EndLine(int newlines);
  // A br.
  void Break();
  // Asks for one space before the next text on the line, or for `gap` (a literal) in its place.
  void Gap(std::string_view gap = " ");

  // Text outside pre: runs of white space become one space, dropped at the line's edges.
  void Text(std::string_view text);
  // Visible bytes written as they are (marks, escaped text), after what is held back.
  void Put(std::string_view visible);
  // Lines of preformatted text, each written as it is (white space at its end dropped);
  // empty lines inside stay, those at either end go.
  void Verbatim(std::string_view text);
  // Bytes that belong to what was written last (a closing mark): written at once, before any
  // line end, space or mark held back.
  void Append(std::string_view closing);

  // Opens a mark written before the next visible text; CloseMark gives where it was written, or
  // nothing when no text came (the mark is then dropped). Marks nest.
  void OpenMark(std::string_view mark);
  [[nodiscard]] std::optional<std::size_t> CloseMark();

  // Lines written from now on start with `first` (the first of them) or `rest`; an empty line
  // gets `rest` without its trailing white space. Prefixes nest.
  void PushPrefix(std::string_view first, std::string_view rest);
  void PopPrefix();
  // A list item on a line of its own: `N. ` when ordered, else `- `; its later lines are
  // indented to its text. PopPrefix ends it.
  void OpenItem(bool ordered, long number);

  // While on (counted), line ends and breaks become spaces: headings, table cells.
  void SingleLine(bool on) { single_line_ += on ? 1 : -1; }
  [[nodiscard]] bool InSingleLine() const { return single_line_ > 0; }

  // Whether the next visible text starts a line; the last byte written.
  [[nodiscard]] bool AtLineStart() const {
    return at_line_start_ || pending_newlines_ > 0 || pending_breaks_ > 0;
  }
  [[nodiscard]] char LastByte() const { return out_.empty() ? '\n' : out_.back(); }
  // Whether a space or an opening mark waits for the next visible text.
  [[nodiscard]] bool GapPending() const { return !gap_.empty(); }
  [[nodiscard]] bool MarksPending() const { return unwritten_marks_ > 0; }
  [[nodiscard]] std::size_t Size() const { return out_.size(); }
  // The bytes written from `at` on.
  [[nodiscard]] std::string_view WrittenFrom(std::size_t at) const {
    return std::string_view(out_).substr(at);
  }
  void Overwrite(std::size_t at, char c) { out_[at] = c; }

  std::string Take() { return std::move(out_); }

private:
  struct Prefix {
    std::string first;
    std::string rest;
    bool used = false;
  };
  struct Mark {
    std::string text;
    std::size_t at = std::string::npos;
  };
  void flush();
  void startLine(bool empty);

  std::string hard_break_;
  std::string out_;
  int pending_newlines_ = 0;
  int pending_breaks_ = 0;
  std::string_view gap_; // written only if a visible character follows on the line
  bool at_line_start_ = true;
  int single_line_ = 0;
  std::vector<Prefix> prefixes_;
  std::vector<Mark> marks_;
  std::size_t unwritten_marks_ = 0; // the last ones of marks_
};
