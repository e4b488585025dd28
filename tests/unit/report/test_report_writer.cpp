#include "report/report_writer.hpp"

#include <csignal>
#include <filesystem>
#include <vector>

#include <sys/resource.h>

#include "report/report_block.hpp"
#include "test_support.hpp"

namespace {

using test_support::CapturedFd;
using test_support::FailsWith;
using test_support::ReadFile;
using test_support::ScopedCwd;
using test_support::Succeeds;
using test_support::TempDir;
using test_support::WriteFile;

// Makes distinct records, newest first: each is one day (86400 seconds) older than the one before.
// The cast keeps the subtraction signed, as `i` is unsigned.
std::vector<Release> releases(std::size_t count) {
  std::vector<Release> list;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string tag = "v1." + std::to_string(i);
    list.push_back({tag, "<p>notes of " + tag + "</p>\n<p>second line</p>",
                    "https://github.com/o/r/releases/tag/" + tag,
                    Instant{1705336205 - static_cast<std::int64_t>(i) * 86400, 0}});
  }
  return list;
}

// All share one instant, so only their place in the list can give the order of the report.
std::vector<Commit> commits(std::size_t count) {
  std::vector<Commit> list;
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back({"commit " + std::to_string(i),
                    "https://github.com/o/r/commit/" + std::to_string(i), Instant{1705336205, 0}});
  }
  return list;
}

// Builds the expected text from the block formatter, which has tests of its own; here only the
// choice and order of records matter. `count` must not exceed the number of records, as the index
// is not checked.
template <class Record, class Format>
std::string blocks(const std::vector<Record> &records, std::size_t count, Format format) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += format(records[i]);
  }
  return text;
}

TEST(WriteReleaseReport, WritesAtMostTheLimitInRecordOrder) {
  struct Case {
    std::int32_t limit;
    std::size_t records;
    std::size_t written;
  };
  // The number written is the smaller of limit and records, and a limit of zero or less writes
  // none. The two extreme 32-bit limits would reveal a conversion to unsigned or an overflow when
  // the limit is compared with the count.
  const Case cases[] = {
      {1, 5, 1}, {10, 3, 3},         {3, 3, 3}, {0, 3, 0}, {-1, 3, 0}, {-2147483647 - 1, 3, 0},
      {5, 0, 0}, {2147483647, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.limit << " of " << c.records);
    TempDir dir;
    // Without an old report, the cases that write no record could not show that the file is still
    // emptied.
    WriteFile(dir / "releases.atom", "an old report that must go\n");
    const std::vector<Release> list = releases(c.records);
    CapturedFd out(STDOUT_FILENO);
    const Status status = WriteReleaseReport(list, c.limit, dir.Path());
    // Collected before the first assertion, so that no output of the test framework mixes with the
    // report.
    const std::string printed = out.Take();
    ASSERT_THAT(status, Succeeds());
    const std::string expected = blocks(list, c.written, FormatReleaseBlock);
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(ReadFile(dir / "releases.atom"), expected);
  }
}

TEST(WriteCommitReport, WritesAtMostTheLimitInRecordOrder) {
  TempDir dir;
  const std::vector<Commit> list = commits(4);
  CapturedFd out(STDOUT_FILENO);
  const Status status = WriteCommitReport(list, 3, dir.Path());
  const std::string printed = out.Take();
  ASSERT_THAT(status, Succeeds());
  const std::string expected = blocks(list, 3, FormatCommitBlock);
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(ReadFile(dir / "commits.atom"), expected);
  // A commit report must not touch the file of the other kind.
  EXPECT_FALSE(std::filesystem::exists(dir / "releases.atom"));
}

// Standard output shows each record's block, its JSON line with the feed, or nothing at all;
// the report file gets the blocks whatever it shows.
TEST(WriteCommitReport, EchoesWhatStandardOutputIsToShow) {
  const std::vector<Commit> list = commits(2);
  const std::string expected_file = blocks(list, 2, FormatCommitBlock);
  struct Case {
    Echo echo;
    std::string printed;
  };
  const Case cases[] = {
      {{}, expected_file},
      {{EchoKind::JsonLines, JsonTarget::Plain, "F"},
       FormatCommitJson(list[0], "F", JsonTarget::Plain) +
           FormatCommitJson(list[1], "F", JsonTarget::Plain)},
      {{EchoKind::Nothing, JsonTarget::Plain, "F"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printed);
    TempDir dir;
    CapturedFd out(STDOUT_FILENO);
    const Status status = WriteCommitReport(list, 2, dir.Path(), c.echo);
    EXPECT_EQ(out.Take(), c.printed);
    ASSERT_THAT(status, Succeeds());
    EXPECT_EQ(ReadFile(dir / "commits.atom"), expected_file);
  }
}

// Fixes the order for one block: echo first, then file. Block 0 is therefore on standard output
// although its write failed, and blocks 1 and 2 appear nowhere.
TEST(WriteReleaseReport, StopsAtAFullDeviceAfterEchoingTheBlock) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "releases.atom");
  const std::vector<Release> list = releases(3);
  std::string printed;
  Status status;
  {
    // Both helpers end with this scope, in reverse order: standard output is restored, then the
    // working directory, before the temporary directory goes away.
    ScopedCwd cwd(dir.Path()); // an empty output directory: the working directory
    CapturedFd out(STDOUT_FILENO);
    status = WriteReleaseReport(list, 3, "");
    printed = out.Take();
  }
  // With an empty directory the path in the message is the bare file name.
  constexpr const char *kMessage =
      "写入发布版本文件时出错: write releases.atom: no space left on device";
  EXPECT_THAT(status, FailsWith(kMessage));
  EXPECT_EQ(printed, FormatReleaseBlock(list[0]) + kMessage + "\n");
}

TEST(WriteCommitReport, StopsAtAFullDeviceAfterEchoingTheBlock) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "commits.atom");
  const std::vector<Commit> list = commits(2);
  CapturedFd out(STDOUT_FILENO);
  // The added slash must not show up twice in the message.
  const Status status = WriteCommitReport(list, 2, dir.Path() + "/");
  const std::string printed = out.Take();
  const std::string message =
      "写入提交记录文件时出错: write " + dir.Path() + "/commits.atom: no space left on device";
  EXPECT_THAT(status, FailsWith(message));
  EXPECT_EQ(printed, FormatCommitBlock(list[0]) + message + "\n");
}

// The file is opened before any record is formatted, so the output consists of the message alone,
// for both kinds of report.
TEST(WriteReport, PrintsTheOpenMessageAndMakesNoBlock) {
  TempDir dir;
  struct Case {
    bool release;
    std::string message;
  };
  const Case cases[] = {
      {true, "创建或清空发布版本文件时出错: open " + dir.Path() +
                 "/missing/releases.atom: no such file or directory"},
      {false, "创建或清空提交记录文件时出错: open " + dir.Path() +
                  "/missing/commits.atom: no such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    CapturedFd out(STDOUT_FILENO);
    const Status status = c.release ? WriteReleaseReport(releases(2), 2, dir / "missing")
                                    : WriteCommitReport(commits(2), 2, dir / "missing");
    EXPECT_EQ(out.Take(), c.message + "\n");
    EXPECT_THAT(status, FailsWith(c.message));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  }
}

// A file-size limit that the second block crosses: the system takes part of it, then refuses.
// The old report stays as it was and no temporary file is left.
TEST(WriteReleaseReport, KeepsTheOldReportWhenALaterBlockFails) {
  TempDir dir;
  constexpr std::string_view kOld = "the report of the run before\n";
  WriteFile(dir / "releases.atom", kOld);
  const std::vector<Release> list = releases(3);
  const std::string first = FormatReleaseBlock(list[0]);
  constexpr std::size_t kTakenOfSecond = 10;

  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  rlimit small = old_limit;
  // The first block fits completely and the second has room for 10 bytes. The next attempt to
  // write fails with EFBIG, so the error strikes when part of the new report is already stored.
  small.rlim_cur = first.size() + kTakenOfSecond;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN); // get EFBIG instead of the signal
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  CapturedFd out(STDOUT_FILENO); // a pipe, which the limit does not touch
  const Status status = WriteReleaseReport(list, 3, dir.Path());
  const std::string printed = out.Take();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Restored after the limit, so the signal stays ignored as long as the small limit is in force.
  std::signal(SIGXFSZ, old_handler);

  const std::string message =
      "写入发布版本文件时出错: write " + dir.Path() + "/releases.atom: file too large";
  EXPECT_THAT(status, FailsWith(message));
  // The second block is echoed in full although the file took only 10 bytes of it; the third is
  // not reached.
  EXPECT_EQ(printed, first + FormatReleaseBlock(list[1]) + message + "\n");
  // The partial report went to the temporary file, which is dropped without Finish.
  EXPECT_EQ(ReadFile(dir / "releases.atom"), kOld);
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"releases.atom"});
}

} // namespace
