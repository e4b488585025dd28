/*
 * Gathers the output in out_, while line ends, breaks, gaps and opening marks wait beside it. Put
 * and Verbatim call flush, which settles what waits and has startLine write the prefixes; EndLine,
 * Break and Gap only change what waits, so a request that no text follows is never written. Append
 * goes round all this and leaves what waits as it was.
 */
#include "feed/html/note_lines.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace {

std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace

void NoteLines::EndLine(int newlines) {
  if (single_line_ > 0) {
    Gap();
    return;
  }
  if (!out_.empty()) {
    // The larger request wins: 1 and then 2 gives one empty line, not three line ends. A waiting
    // br is absorbed, so one at the end of a block adds nothing.
    pending_newlines_ = std::max(pending_newlines_, newlines);
    pending_breaks_ = 0;
  }
  gap_ = {};
}

void NoteLines::Break() {
  if (single_line_ > 0) {
    Gap();
    return;
  }
  if (!out_.empty()) {
    if (hard_break_.empty()) {
      pending_newlines_ = std::min(pending_newlines_ + 1, 2);
    } else if (pending_newlines_ == 0) {
      pending_breaks_ = std::min(pending_breaks_ + 1, 2);
    }
  }
  gap_ = {};
}

void NoteLines::Gap(std::string_view gap) {
  // A longer gap replaces a shorter one, so " | " outlasts the spaces around it. Only a view is
  // kept until flush, so its bytes must live that long.
  if (!at_line_start_ && pending_newlines_ == 0 && pending_breaks_ == 0 &&
      gap.size() > gap_.size()) {
    gap_ = gap;
  }
}

void NoteLines::Text(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsAsciiWhitespace(text[at])) {
      Gap();
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !IsAsciiWhitespace(text[end])) {
      ++end;
    }
    Put(text.substr(at, end - at));
    at = end;
  }
}

void NoteLines::Put(std::string_view visible) {
  if (visible.empty()) {
    return;
  }
  flush();
  out_ += visible;
}

void NoteLines::Verbatim(std::string_view text) {
  // The lines between the first and the last that hold more than white space.
  std::vector<std::string_view> lines;
  std::size_t kept = 0; // lines up to the last one with text
  // The bound lets through the empty line after a final line end. For "\n a\n\nb\n" the list
  // becomes " a", "", "b", "" and kept is 3.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = trimEnd(text.substr(at, end - at));
    if (!line.empty() || !lines.empty()) {
      lines.push_back(line);
      if (!line.empty()) {
        kept = lines.size();
      }
    }
    at = end + 1;
  }
  for (std::size_t i = 0; i < kept; ++i) {
    if (i == 0) {
      flush();
    } else {
      out_ += '\n';
      startLine(lines[i].empty());
    }
    out_ += lines[i];
  }
}

void NoteLines::Append(std::string_view closing) { out_ += closing; }

void NoteLines::OpenMark(std::string_view mark) {
  marks_.push_back({std::string(mark)});
  ++unwritten_marks_;
}

std::optional<std::size_t> NoteLines::CloseMark() {
  const Mark mark = std::move(marks_.back());
  marks_.pop_back();
  // flush writes all waiting marks together, so the unwritten ones are the last of marks_ and the
  // count stays right when one is popped.
  if (mark.at == std::string::npos) {
    --unwritten_marks_;
    return std::nullopt;
  }
  return mark.at;
}

void NoteLines::PushPrefix(std::string_view first, std::string_view rest) {
  prefixes_.push_back({std::string(first), std::string(rest)});
}

void NoteLines::PopPrefix() { prefixes_.pop_back(); }

void NoteLines::OpenItem(bool ordered, long number) {
  EndLine(1);
  const std::string mark = ordered ? std::to_string(number) + ". " : std::string("- ");
  PushPrefix(mark, std::string(mark.size(), ' '));
}

void NoteLines::flush() {
  if (pending_newlines_ > 0) {
    // With 2 waiting inside a quote already begun with prefix "> ", the loop writes "\n>" and the
    // lines after it "\n> ".
    for (int i = 1; i < pending_newlines_; ++i) {
      out_ += '\n';
      startLine(true);
    }
    out_ += '\n';
    startLine(false);
  } else if (pending_breaks_ > 0) {
    for (int i = 0; i < pending_breaks_; ++i) {
      out_ += hard_break_;
      out_ += '\n';
      startLine(false);
    }
  } else if (at_line_start_) {
    startLine(false);
  } else {
    out_ += gap_;
  }
  pending_newlines_ = 0;
  pending_breaks_ = 0;
  at_line_start_ = false;
  gap_ = {};
  // Marks come after the line end, prefixes or gap, so they touch the text they open.
  for (std::size_t i = marks_.size() - unwritten_marks_; i < marks_.size(); ++i) {
    marks_[i].at = out_.size();
    out_ += marks_[i].text;
  }
  unwritten_marks_ = 0;
}

// An empty line gets the prefixes of the blocks that already hold a line, so it stays inside
// them (a quote) without trailing white space; a block whose first line is still to come is
// not yet open.
void NoteLines::startLine(bool empty) {
  if (empty) {
    const std::size_t line_start = out_.size();
    for (const Prefix &prefix : prefixes_) {
      if (prefix.used) {
        out_ += prefix.rest;
      }
    }
    out_.resize(line_start + trimEnd(std::string_view(out_).substr(line_start)).size());
    return;
  }
  for (Prefix &prefix : prefixes_) {
    // Prefixes not yet used share a line: an item opened straight inside another gives "- - text".
    out_ += prefix.used ? prefix.rest : prefix.first;
    prefix.used = true;
  }
}
