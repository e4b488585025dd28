/*
 * Checks with a table of directories, none of which is created, that ReportPath joins directory
 * and file name and tidies the result as text.
 */
#include "report/report_path.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ReportPath, CleansTheJoinedPathLexically) {
  struct Case {
    const char *output_dir;
    const char *expected;
  };
  // A ".." removes the name before it: "a/b/../../.." uses up both names and keeps one "..".
  // Directly below the root it is dropped, and "..." is an ordinary name.
  const Case cases[] = {
      {"", "releases.atom"},
      {"out", "out/releases.atom"},
      {"out/", "out/releases.atom"},
      {"./out//sub/", "out/sub/releases.atom"},
      {"/", "/releases.atom"},
      {"/data/../tmp", "/tmp/releases.atom"},
      {"a/..", "releases.atom"},
      {"../x", "../x/releases.atom"},
      {"/..", "/releases.atom"},
      // More of the same rules.
      {".", "releases.atom"},
      {"//a///b", "/a/b/releases.atom"},
      {"../../a/../b", "../../b/releases.atom"},
      {"a/b/../../..", "../releases.atom"},
      {"/a/./../../b/.", "/b/releases.atom"},
      {"...", ".../releases.atom"},
      {"a b/ü", "a b/ü/releases.atom"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output_dir);
    EXPECT_EQ(ReportPath(c.output_dir, "releases.atom"), c.expected);
  }
  EXPECT_EQ(ReportPath("out", "commits.atom"), "out/commits.atom");
}

} // namespace
