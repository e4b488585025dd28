#include "feed/html/note_cut.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string_view notes;
  std::size_t limit;
  bool markdown;
  std::string_view expected;
};

TEST(CutNotes, CutsWithinTheLimitAtACharacterOrALineEnd) {
  const Case cases[] = {
      {"short", 16, false, "short"},
      {"exactly sixteen!", 16, false, "exactly sixteen!"},
      {"0123456789abcdefXYZ", 16, false, "0123456789abc\u2026"},
      {"one two three four five", 16, false, "one two three\u2026"}, // no space before the mark
      // Never inside a character: 中 is three bytes.
      {"\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d", 16, false, "\u4e2d\u4e2d\u4e2d\u4e2d\u2026"},
      {"\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d\u4e2d", 17, false, "\u4e2d\u4e2d\u4e2d\u4e2d\u2026"},
      // A line end in the last fifth of the limit: the cut falls there.
      {"first line here\nsecond line that is long", 20, false, "first line here\n\u2026"},
      {"para one\n\npara two is long enough", 12, false, "para one\n\u2026"},
      // One earlier is not taken.
      {"ab\ncdefghijklmnopqrstuvwxyz", 16, false, "ab\ncdefghijkl\u2026"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.notes) + " / " + std::to_string(c.limit));
    const std::string cut = CutNotes(c.notes, c.limit, c.markdown);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(cut.size(), c.limit);
  }
}

TEST(CutNotes, LeavesNoMarkdownHalfWritten) {
  const Case cases[] = {
      // A link, an image, an autolink or a code span cut in the middle is cut before.
      {"see [the changelog](https://x.test/log) now", 30, true, "see\u2026"},
      {"see ![shot](https://x.test/s.png)", 26, true, "see\u2026"},
      {"at <https://x.test/long/path> ok", 20, true, "at\u2026"},
      {"run `make install now` please", 20, true, "run\u2026"},
      {"[a](u) and [b](v) and [c](w) x", 24, true, "[a](u) and [b](v) and\u2026"},
      {"text with a [x] tick and more words", 20, true, "text with a [x] t\u2026"}, // no link
      // A backslash with nothing left to escape goes.
      {"abcdefghijkl\\*mnop", 16, true, "abcdefghijkl\u2026"},
      // An open code fence is closed, with its prefix...
      {"```sh\nline one\nline two\nline three\n```", 36, true,
       "```sh\nline one\nline two\n```\n\u2026"},
      {"- run:\n  ```\n  aaaa\n  bbbb\n  cccc\n  ```", 34, true,
       "- run:\n  ```\n  aaaa\n  ```\n\u2026"},
      {"> ```\n> aaaa\n> bbbb\n> cccc\n> ```", 28, true, "> ```\n> aaaa\n> bbb\n> ```\n\u2026"},
      // ...or cut before when none of its code fits.
      {"intro\n\n```sh\nlong line of code here\n```", 22, true, "intro\n\n\u2026"},
      // Plain text keeps what Markdown would not.
      {"see [the changelog](https://x.test/log) now", 30, false,
       "see [the changelog](https:/\u2026"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.notes) + " / " + std::to_string(c.limit));
    const std::string cut = CutNotes(c.notes, c.limit, c.markdown);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(cut.size(), c.limit);
  }
}

} // namespace
