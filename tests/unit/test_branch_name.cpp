#include "branch_name.hpp"

#include <gtest/gtest.h>

namespace {

// Each row as `git check-ref-format --branch NAME` (git 2.39) answers it, but for "@", which
// git reads there as the current branch and which is no name of its own.
TEST(IsBranchName, FollowsGitsRules) {
  struct Case {
    const char *name;
    bool valid;
  };
  const Case cases[] = {
      {"dev", true},
      {"release/2.x", true},
      {"feature/a/b.c", true},
      {"x-", true},
      {"a@b", true},
      {"@a", true},
      {"a@", true},
      {"a.b", true},
      {"a.lockx", true},
      {"refs/heads/x", true},
      {"中文", true},
      {"issue#12%", true},
      {"", false},
      {"@", false},
      {"HEAD", false},
      {"-x", false},
      {"a..b", false},
      {"../../x", false},
      {"...", false},
      {".", false},
      {".a", false},
      {"a/.b", false},
      {"a.lock", false},
      {"a.lock/b", false},
      {"foo.lock.", false},
      {"a.", false},
      {"a/", false},
      {"a/b/", false},
      {"/a", false},
      {"a//b", false},
      {"a@{b", false},
      {"a b", false},
      {"a~b", false},
      {"a^b", false},
      {"a:b", false},
      {"a?b", false},
      {"a*b", false},
      {"a[b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"a\x7f"
       "b",
       false},
      {"a\nb", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsBranchName(c.name), c.valid);
  }
}

} // namespace
