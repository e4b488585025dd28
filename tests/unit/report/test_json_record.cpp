#include "report/json_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2025-02-27 21:05:44 UTC: 05:05:44 the next morning on the report clock.
constexpr Instant kWhen{1740690344, 999000000};

// The feed key comes last, so a consumer fed by several cron lines can tell them apart.
TEST(JsonRecord, WritesTheKeysInTheirOrder) {
  const Release release{"v1.0", "<p>notes</p>", "https://x/r/v1.0", kWhen};
  EXPECT_EQ(FormatReleaseJson(release, "https://x/releases.atom", JsonTarget::Plain),
            "{\"run\":\"release\",\"title\":\"v1.0\",\"time\":\"2025-02-28T05:05:44+08:00\","
            "\"content\":\"<p>notes</p>\",\"link\":\"https://x/r/v1.0\","
            "\"feed\":\"https://x/releases.atom\"}\n");
  const Commit commit{"Fix", "https://x/c/1", kWhen};
  EXPECT_EQ(FormatCommitJson(commit, "https://u:***@x/commits.atom", JsonTarget::Plain),
            "{\"run\":\"commit\",\"title\":\"Fix\",\"time\":\"2025-02-28T05:05:44+08:00\","
            "\"link\":\"https://x/c/1\",\"feed\":\"https://u:***@x/commits.atom\"}\n");
}

TEST(JsonRecord, EscapesStringsForTheirTarget) {
  struct Case {
    std::string_view text;
    std::string_view plain;
    std::string_view terminal;
  };
  const Case cases[] = {
      {"a\"b\\c/", R"("a\"b\\c/")", R"("a\"b\\c/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")",
       R"("\u0000\u0001\u001b\u001f")"},
      {"中文 ✓", "\"中文 ✓\"", "\"中文 ✓\""}, // UTF-8 kept as it is
      // DEL, C1, bidi controls: raw in a pipe, escaped on a terminal.
      {"\x7f", "\"\x7f\"", R"("\u007f")"},
      {"\u009b", "\"\u009b\"", R"("\u009b")"},
      {"\u202e\u2066\u200f", "\"\u202e\u2066\u200f\"", R"("\u202e\u2066\u200f")"},
      // The line and paragraph separators end lines for JavaScript and splitlines(): always
      // escaped.
      {"a\u2028b\u2029", R"("a\u2028b\u2029")", R"("a\u2028b\u2029")"},
      // Bytes that are no UTF-8 become U+FFFD so the line stays JSON.
      {"a\xff"
       "b\xc3",
       "\"a\uFFFDb\uFFFD\"", "\"a\uFFFDb\uFFFD\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(JsonString(c.text, JsonTarget::Plain), c.plain);
    EXPECT_EQ(JsonString(c.text, JsonTarget::Terminal), c.terminal);
  }
}

} // namespace
