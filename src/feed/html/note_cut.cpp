#include "feed/html/note_cut.hpp"

#include <optional>
#include <vector>

#include "base/ascii.hpp"

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the first bytes of `notes` to keep within `budget` (less than its size): at a
// line end that falls in the last fifth of `limit` (the line end kept), else at the last
// character boundary, white space before it dropped.
std::size_t cutLength(std::string_view notes, std::size_t budget, std::size_t limit) {
  const std::size_t line_end = notes.rfind('\n', budget == 0 ? 0 : budget - 1);
  if (line_end != std::string_view::npos && line_end + 1 + kCutMark.size() >= limit - limit / 5) {
    std::size_t kept = line_end + 1;
    while (kept >= 2 && notes[kept - 2] == '\n') {
      --kept; // no empty line before the mark
    }
    return kept;
  }
  std::size_t kept = budget;
  while (kept > 0 && isContinuationByte(notes[kept])) {
    --kept;
  }
  while (kept > 0 && (notes[kept - 1] == ' ' || notes[kept - 1] == '\t')) {
    --kept;
  }
  return kept;
}

// A line's prefix in Markdown: quote marks, indents and list item marks. Gives its length.
std::size_t prefixLength(std::string_view line) {
  std::size_t at = 0;
  for (bool more = true; more;) {
    more = false;
    while (at < line.size() && (line[at] == ' ' || line[at] == '>')) {
      ++at;
      more = true;
    }
    if (at + 1 < line.size() && (line[at] == '-' || line[at] == '*' || line[at] == '+') &&
        line[at + 1] == ' ') {
      at += 2;
      more = true;
    }
    std::size_t digits = at;
    while (digits < line.size() && IsAsciiDigit(line[digits])) {
      ++digits;
    }
    if (digits > at && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
        line[digits + 1] == ' ') {
      at = digits + 2;
      more = true;
    }
  }
  return at;
}

// A run of three or more backticks or tildes at the start of `text`: its length, else 0.
std::size_t fenceRun(std::string_view text) {
  if (text.empty() || (text[0] != '`' && text[0] != '~')) {
    return 0;
  }
  std::size_t run = 0;
  while (run < text.size() && text[run] == text[0]) {
    ++run;
  }
  return run >= 3 ? run : 0;
}

// A code fence still open at the end of `kept`.
struct OpenFence {
  std::size_t line_start; // of its opening line
  std::string closing;    // the line that closes it, prefix included
};

std::optional<OpenFence> openFence(std::string_view kept) {
  std::optional<OpenFence> open;
  char fence_char = 0;
  std::size_t fence_size = 0;
  for (std::size_t at = 0; at < kept.size();) {
    std::size_t end = kept.find('\n', at);
    if (end == std::string_view::npos) {
      end = kept.size();
    }
    const std::string_view line = kept.substr(at, end - at);
    const std::size_t prefix = prefixLength(line);
    const std::string_view rest = line.substr(prefix);
    const std::size_t run = fenceRun(rest);
    if (!open && run > 0) {
      std::string closing(line.substr(0, prefix));
      for (char &c : closing) {
        c = c == '>' ? '>' : ' '; // list marks become the indent of the item's later lines
      }
      open = OpenFence{at, closing + std::string(rest.substr(0, run))};
      fence_char = rest[0];
      fence_size = run;
    } else if (open && run >= fence_size && rest[0] == fence_char &&
               rest.find_first_not_of(fence_char) == std::string_view::npos) {
      open.reset();
    }
    at = end + 1;
  }
  return open;
}

// Where the last line of `kept` leaves a link, an autolink or a code span half written: the
// start of the first such one, else the size of `kept`.
std::size_t halfWrittenAt(std::string_view kept) {
  const std::size_t line_start =
      kept.rfind('\n') == std::string_view::npos ? 0 : kept.rfind('\n') + 1;
  std::vector<std::size_t> brackets; // unclosed "[" of link texts
  for (std::size_t at = line_start; at < kept.size(); ++at) {
    const char c = kept[at];
    if (c == '\\') {
      ++at;
      continue;
    }
    if (c == '`') {
      std::size_t run = 0;
      while (at + run < kept.size() && kept[at + run] == '`') {
        ++run;
      }
      const std::size_t close = kept.find(std::string(run, '`'), at + run);
      if (close == std::string_view::npos) {
        return brackets.empty() ? at : brackets.front();
      }
      at = close + run - 1;
    } else if (c == '<' && at + 1 < kept.size() && IsAsciiAlpha(kept[at + 1])) {
      const std::size_t close = kept.find('>', at);
      if (close == std::string_view::npos) {
        return brackets.empty() ? at : brackets.front();
      }
      at = close;
    } else if (c == '[') {
      brackets.push_back(at);
    } else if (c == ']' && !brackets.empty()) {
      if (at + 1 == kept.size()) {
        return brackets.front();
      }
      if (kept[at + 1] == '(') {
        std::size_t close = at + 2;
        while (close < kept.size() && kept[close] != ')') {
          close += kept[close] == '\\' ? 2 : 1;
        }
        if (close >= kept.size()) {
          return brackets.front();
        }
        at = close;
      }
      brackets.pop_back();
    }
  }
  return brackets.empty() ? kept.size() : brackets.front();
}

std::string_view trimEndSpaces(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace

std::string CutNotes(std::string_view notes, std::size_t limit, bool markdown) {
  if (notes.size() <= limit) {
    return std::string(notes);
  }
  const std::size_t budget = limit - kCutMark.size();
  std::string_view kept = notes.substr(0, cutLength(notes, budget, limit));
  if (!markdown) {
    return std::string(kept) + std::string(kCutMark);
  }
  if (const std::optional<OpenFence> fence = openFence(kept)) {
    // Room for a line end, the closing fence and a line end before the mark.
    const std::size_t closing = fence->closing.size() + 2;
    const std::size_t code_start = notes.find('\n', fence->line_start);
    if (budget > closing && code_start != std::string_view::npos &&
        code_start + 1 < budget - closing) {
      kept = notes.substr(0, cutLength(notes, budget - closing, limit - closing));
      if (kept.size() > code_start + 1) {
        std::string cut(kept);
        if (cut.back() != '\n') {
          cut += '\n';
        }
        return cut + fence->closing + "\n" + std::string(kCutMark);
      }
    }
    kept = notes.substr(0, fence->line_start); // whole lines, before the fence
  } else {
    const std::size_t half = halfWrittenAt(kept);
    if (half < kept.size()) {
      // An image's "!" goes with its "[".
      kept =
          kept.substr(0, half > 0 && kept[half] == '[' && kept[half - 1] == '!' ? half - 1 : half);
    }
    std::size_t backslashes = 0;
    while (backslashes < kept.size() && kept[kept.size() - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    if (backslashes % 2 == 1) {
      kept.remove_suffix(1); // a backslash with nothing left to escape
    }
  }
  return std::string(trimEndSpaces(kept)) + std::string(kCutMark);
}
