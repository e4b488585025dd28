/*
 * Tests the record of entries already reported, kept as text: a header line, then one key per line
 * with fields parted by tabs. StateKey builds such a key; Open takes a lock and parses the file,
 * Seen looks a key up, Replace swaps the keys of one feed and run, and Save writes the result. A
 * StateFile holds its lock until it is destroyed, so the tests put each one in a scope of its own
 * before opening the same path again. A file that does not parse is refused and left unchanged.
 */
#include "report/state_file.hpp"

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.hpp"

namespace {

using test_support::FailsWith;
using test_support::ReadFile;
using test_support::Succeeds;
using test_support::TempDir;
using test_support::WriteFile;

// Five nanoseconds show that the fraction is padded to nine digits in a key.
constexpr Instant kWhen{1705312859, 5};
constexpr std::string_view kHeader = "# ghfeed state 1\n";

TEST(StateKey, NamesFeedRunAndLinkOrTitleAndInstant) {
  // With a link, the link alone identifies the entry: title and instant do not appear, so a later
  // change of either leaves the key the same.
  EXPECT_EQ(StateKey("https://h/r/releases.atom", "release", "https://h/r/tag/v1", "v1", kWhen),
            "https://h/r/releases.atom\trelease\tlink\thttps://h/r/tag/v1");
  // Without a link, title and instant take its place. Tab, backslash, line feed and carriage
  // return are escaped, since raw ones would break the fields or lines of the file.
  EXPECT_EQ(StateKey("F", "commit", "", "a\tb\\c\nd\re", kWhen),
            "F\tcommit\tentry\ta\\tb\\\\c\\nd\\re\t1705312859.000000005");
  // An empty title still keeps its field. Seconds and nanoseconds are written side by side, so -1
  // and 999999999 are not combined into one negative fraction.
  EXPECT_EQ(StateKey("F", "release", "", "", Instant{-1, 999999999}),
            "F\trelease\tentry\t\t-1.999999999");
}

TEST(StateFile, AMissingOrEmptyFileIsAnEmptyState) {
  TempDir dir;
  const std::string path = dir / "state";
  // The first pass finds no file, the second an empty one. The state of the first pass is
  // destroyed with its iteration, which frees the lock for the second.
  for (bool create : {false, true}) {
    if (create) {
      WriteFile(path, "");
    }
    Result<StateFile> state = StateFile::Open(path);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_FALSE(state->Seen(StateKey("F", "release", "L", "", kWhen)));
  }
}

TEST(StateFile, KeepsOtherFeedsAndReplacesTheFeedsRead) {
  TempDir dir;
  const std::string path = dir / "state";
  const std::string a1 = StateKey("A", "release", "a1", "", kWhen);
  const std::string a2 = StateKey("A", "release", "a2", "", kWhen);
  const std::string a_commit = StateKey("A", "commit", "c1", "", kWhen);
  // The tab in the title is stored as an escape, so this line must come back from the file as the
  // same key.
  const std::string b1 = StateKey("B", "release", "", "untitled\tlink", kWhen);
  WriteFile(path, std::string(kHeader) + a1 + "\n" + b1 + "\n" + a_commit + "\n");
  {
    Result<StateFile> state = StateFile::Open(path);
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_TRUE(state->Seen(a1));
    EXPECT_TRUE(state->Seen(b1));
    EXPECT_FALSE(state->Seen(a2));
    // Feed and run together choose what is replaced: a1 goes, while A's commit key and B's key
    // stay in their old order. The new keys follow at the end, and the doubled a2 is written once.
    state->Replace("A", "release", {a2, a2});
    EXPECT_TRUE(state->Seen(a1)) << "Seen answers for what was read";
    EXPECT_THAT(state->Save(), Succeeds());
  }
  // a1 left the feed and is forgotten; B and A's commit run stay; a2 once.
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + b1 + "\n" + a_commit + "\n" + a2 + "\n");
}

TEST(StateFile, SavingKeepsThePermissionBits) {
  TempDir dir;
  const std::string path = dir / "state";
  WriteFile(path, "");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  {
    Result<StateFile> state = StateFile::Open(path);
    ASSERT_TRUE(state);
    // Gives Save something to write; the file starts empty, so its bytes really change.
    state->Replace("F", "commit", {StateKey("F", "commit", "L", "", kWhen)});
    EXPECT_THAT(state->Save(), Succeeds());
  }
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(StateFile, RefusesAFileItCannotParse) {
  struct Case {
    std::string content;
    std::string reason; // after "parse PATH:"
  };
  const std::string good = "F\trelease\tlink\tL\n";
  const Case cases[] = {
      {"everything is new\n", "1: not a ghfeed state file"},
      {"# ghfeed state 2\n", "1: not a ghfeed state file"},
      {std::string(kHeader) + good + "F\trelease\tlink\tL", "3: line not ended"},
      {std::string(kHeader) + "F\trelease\tlink\n", "2: too few fields"},
      {std::string(kHeader) + "\n", "2: too few fields"},
      {std::string(kHeader) + "F\trelease\tlink\tL\textra\n", "2: bad link key"},
      {std::string(kHeader) + "F\trelease\tlink\t\n", "2: bad link key"},
      {std::string(kHeader) + "F\tpush\tlink\tL\n", "2: unknown run"},
      {std::string(kHeader) + "\trelease\tlink\tL\n", "2: no feed address"},
      {std::string(kHeader) + "F\trelease\thash\tL\n", "2: unknown key kind"},
      {std::string(kHeader) + "F\trelease\tentry\tT\t12\n", "2: bad entry key"},
      {std::string(kHeader) + "F\trelease\tentry\tT\n", "2: bad entry key"},
      {std::string(kHeader) + "F\trelease\tlink\ta\\qb\n", "2: bad escape"},
      {std::string(kHeader) + "F\trelease\tlink\ta\\\n", "2: bad escape"},
      {std::string(kHeader) + "F\trelease\tlink\ta\rb\n", "2: bad escape"},
  };
  TempDir dir;
  const std::string path = dir / "state";
  // All cases use one path, so an Open that failed must also have let go of its lock, or the next
  // one would wait for it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(path, c.content);
    EXPECT_THAT(StateFile::Open(path), FailsWith("parse " + path + ":" + c.reason));
    EXPECT_EQ(ReadFile(path), c.content) << "left as it was";
  }
}

TEST(StateFile, RefusesWhatItCannotRead) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "state").c_str(), 0700), 0);
  // A directory in place of the file is reported as an error, not taken for an empty state.
  EXPECT_THAT(StateFile::Open(dir / "state"),
              FailsWith("open " + dir / "state" + ": is a directory"));
  // The lock file sits beside the state file and is taken first, so a missing directory is
  // reported for the lock.
  EXPECT_THAT(StateFile::Open(dir / "missing/state"),
              FailsWith("lock " + dir / "missing/state.lock" + ": no such file or directory"));
  // A plain opening for reading would wait here for a writer; Open has to return with an error
  // instead.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_THAT(StateFile::Open(dir / "fifo"),
              FailsWith("open " + dir / "fifo" + ": not a regular file"));
}

TEST(StateFile, HoldsTheLockUntilDropped) {
  TempDir dir;
  const std::string path = dir / "state";
  // The optional lets the test destroy the state at a chosen moment, with reset below.
  std::optional<Result<StateFile>> state(StateFile::Open(path));
  ASSERT_TRUE(*state);
  // flock belongs to the open file description, so a second open conflicts with the first even
  // within one process.
  const int other = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // LOCK_NB makes the call fail at once where it would otherwise wait for a lock held by this same
  // thread.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a second taker must wait";
  state.reset();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

} // namespace
