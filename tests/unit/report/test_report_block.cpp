#include "report/report_block.hpp"

#include <gtest/gtest.h>

namespace {

constexpr Instant kWhen{1705336205, 0}; // 2024-01-16 00:30:05 on the report clock

TEST(FormatReleaseBlock, FillsTheTemplateByteForByte) {
  struct Case {
    Release release;
    std::string expected;
  };
  const Case cases[] = {
      {{"v1.2.0", "<h2>What's Changed</h2>\n<ul>\n<li>Fix</li>\n</ul>",
        "https://github.com/o/r/releases/tag/v1.2.0", kWhen},
       "发布版本：v1.2.0\n"
       "发布时间：2024-01-16 00:30:05\n"
       "发布说明：<h2>What's Changed</h2>\n<ul>\n<li>Fix</li>\n</ul>\n"
       "版本链接：https://github.com/o/r/releases/tag/v1.2.0\n\n"},
      // Percent signs are no directives; empty fields leave the label alone on
      // its line.
      {{"%s %v %%", "", "", kWhen},
       "发布版本：%s %v %%\n发布时间：2024-01-16 "
       "00:30:05\n发布说明：\n版本链接：\n\n"},
      // Line ends and spaces of a field are kept as they are.
      {{" t\r\n", "a\r\nb\n\n", "u ", kWhen},
       "发布版本： t\r\n\n发布时间：2024-01-16 "
       "00:30:05\n发布说明：a\r\nb\n\n\n版本链接：u \n\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.release.Tag);
    EXPECT_EQ(FormatReleaseBlock(c.release), c.expected);
  }
  // The template is 73 bytes less its four places; the time fills 19.
  EXPECT_EQ(FormatReleaseBlock({"", "", "", kWhen}).size(), 73u - 4 * 2 + 19);
}

TEST(FormatCommitBlock, FillsTheTemplateByteForByte) {
  struct Case {
    Commit commit;
    std::string expected;
  };
  const Case cases[] = {
      {{"feat: add picker (#779)", "https://github.com/o/r/commit/2746c71", kWhen},
       "提交说明：feat: add picker (#779)\n"
       "提交时间：2024-01-16 00:30:05\n"
       "详细链接：https://github.com/o/r/commit/2746c71\n\n"},
      {{"", "", kWhen}, "提交说明：\n提交时间：2024-01-16 00:30:05\n详细链接：\n\n"},
      {{"100% %s", "https://h/%2F", kWhen},
       "提交说明：100% %s\n提交时间：2024-01-16 "
       "00:30:05\n详细链接：https://h/%2F\n\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.commit.Title);
    EXPECT_EQ(FormatCommitBlock(c.commit), c.expected);
  }
  EXPECT_EQ(FormatCommitBlock({"", "", kWhen}).size(), 55u - 3 * 2 + 19);
}

} // namespace
