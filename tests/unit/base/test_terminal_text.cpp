#include "base/terminal_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(EscapeForTerminal, ShowsControlsAndBidiCharactersEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      // Left as they are: printable text of any script, tab, line feed, other bad bytes.
      {"v1.2 发布 ✓\tnotes\n", "v1.2 发布 ✓\tnotes\n"},
      {"\xff\xfe and \xe4\xb8", "\xff\xfe and \xe4\xb8"},
      {"\u200e\u200f", "\u200e\u200f"}, // marks steer nothing beyond themselves
      // C0 controls and DEL.
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},
      {std::string("a\rb\bc\x7f") + '\0', "a\\x0db\\x08c\\x7f\\x00"},
      // C1 controls, encoded and as lone bytes.
      {"\u009b2J\u0085", "\\u009b2J\\u0085"},
      {"\x9b"
       "2J\x80",
       "\\x9b2J\\x80"},
      // Embedding, override and isolate characters.
      {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeForTerminal(c.text), c.shown);
    EXPECT_EQ(NeedsTerminalEscaping(c.text), c.text != c.shown);
  }
}

} // namespace
