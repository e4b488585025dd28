#include "run_control.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "base/console.hpp"
#include "test_support.hpp"

namespace {

using test_support::CapturedFd;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

constexpr std::string_view kHelp = "使用说明：\n"
                                   "  -u    指定 GitHub 仓库链接（必填项）\n"
                                   "  -r    解析版本记录 releases.atom\n"
                                   "  -c    解析提交记录 commits.atom\n"
                                   "  -all  同时解析 releases.atom 和 commits.atom\n"
                                   "  -n    指定检查的数量，默认为 1\n"
                                   "  -o    指定输出文件的目录路径（发布版本为releases.atom "
                                   "提交记录为commits.atom）\n";

constexpr std::string_view kUsage = "Usage of ./ghfeed:\n"
                                    "  -all\n"
                                    "    \t同时解析 releases.atom 和 commits.atom\n"
                                    "  -c\t解析提交记录 commits.atom\n"
                                    "  -n int\n"
                                    "    \t指定检查的数量 (default 1)\n"
                                    "  -o string\n"
                                    "    \t指定输出文件的目录路径（文件夹）\n"
                                    "  -r\t解析版本记录 releases.atom\n"
                                    "  -u string\n"
                                    "    \t指定 GitHub 仓库链接（必填项）\n";

// 2024-01-15 16:30:05 UTC, 2024-01-16 00:30:05 on the report clock.
constexpr Instant kWhen{1705336205, 0};

const Release kRelease{"v2.0.0", "<p>Notes</p>", "https://github.com/o/r/releases/tag/v2.0.0",
                       kWhen};
const Commit kCommit{"Fix the parser", "https://github.com/o/r/commit/abc", kWhen};

constexpr std::string_view kReleaseBlock =
    "发布版本：v2.0.0\n发布时间：2024-01-16 00:30:05\n"
    "发布说明：<p>Notes</p>\n"
    "版本链接：https://github.com/o/r/releases/tag/v2.0.0\n\n";
constexpr std::string_view kCommitBlock =
    "提交说明：Fix the parser\n提交时间：2024-01-16 00:30:05\n"
    "详细链接：https://github.com/o/r/commit/abc\n\n";

// Fetches that give fixed records or a fixed error, printing the error text
// first as the real fetches do, and remember which addresses they were asked
// for.
struct FakeFeeds {
  std::vector<Release> releases{kRelease};
  std::vector<Commit> commits{kCommit};
  std::optional<std::string> release_error;
  std::optional<std::string> commit_error;
  std::vector<std::string> calls;
  std::vector<FetchSettings> settings;
  std::vector<std::string> demands; // "shown N, content" or "shown N, no content"

  void noteDemand(const EntryDemand &demand) {
    demands.push_back("shown " + std::to_string(demand.shown) +
                      (demand.content ? ", content" : ", no content"));
  }

  Fetchers fetchers() {
    return Fetchers{[this](std::string_view address, const FetchSettings &given,
                           const EntryDemand &demand) -> Result<std::vector<Release>> {
                      calls.push_back("releases " + std::string(address));
                      settings.push_back(given);
                      noteDemand(demand);
                      if (release_error) {
                        PrintMessage(*release_error + "\n");
                        return Fail(*release_error);
                      }
                      return releases;
                    },
                    [this](std::string_view address, const FetchSettings &given,
                           const EntryDemand &demand) -> Result<std::vector<Commit>> {
                      calls.push_back("commits " + std::string(address));
                      settings.push_back(given);
                      noteDemand(demand);
                      if (commit_error) {
                        PrintMessage(*commit_error + "\n");
                        return Fail(*commit_error);
                      }
                      return commits;
                    }};
  }
};

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};

RunOutput run(const std::vector<std::string> &args, const Fetchers &fetchers) {
  std::vector<std::string_view> argv{"./ghfeed"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOutput output;
  CapturedFd out(STDOUT_FILENO);
  CapturedFd err(STDERR_FILENO);
  output.status = runMain(argv, fetchers);
  output.err = err.Take();
  output.out = out.Take();
  return output;
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(CompleteFeedAddress, AppendsTheFeedOfTheRun) {
  struct Case {
    std::string_view address;
    bool release, commit, both;
    std::string_view expected;
  };
  const Case cases[] = {
      // No run option: unchanged, whatever the address.
      {"R", false, false, false, "R"},
      {"R/", false, false, false, "R/"},
      // Release suffix for -r or -all, alone or with -c.
      {"R", true, false, false, "R/releases.atom"},
      {"R/", true, false, false, "R/releases.atom"},
      {"R//", true, false, false, "R//releases.atom"},
      {"R", false, false, true, "R/releases.atom"},
      {"R", true, true, false, "R/releases.atom"},
      {"R", false, true, true, "R/releases.atom"},
      {"R/Releases.atom", true, false, false, "R/Releases.atom/releases.atom"},
      // Commit suffix for -c alone.
      {"R", false, true, false, "R/commits.atom"},
      {"R/", false, true, false, "R/commits.atom"},
      {"X/releases.atom.d", false, true, false, "X/releases.atom.d/commits.atom"},
      // A feed address stays as it is for every run option.
      {"R/releases.atom", true, true, true, "R/releases.atom"},
      {"R/commits.atom", true, false, false, "R/commits.atom"},
      {"R/releases.atom", false, true, false, "R/releases.atom"},
      // Only a "/" before the name counts.
      {"Rreleases.atom", true, false, false, "Rreleases.atom/releases.atom"},
      {"", true, false, false, "/releases.atom"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(completeFeedAddress(c.address, c.release, c.commit, c.both), c.expected);
  }
}

TEST(CommitFeedAddress, ReplacesTheFirstReleaseFeedName) {
  struct Case {
    std::string_view completed;
    std::string_view expected;
  };
  const Case cases[] = {
      {"R/releases.atom", "R/commits.atom"},
      {"X/releases.atom.d/releases.atom", "X/commits.atom.d/releases.atom"},
      {"X/releases.atom.d/commits.atom", "X/commits.atom.d/commits.atom"},
      {"https://h/feed.xml", "https://h/feed.xml"},
      {"R/commits.atom", "R/commits.atom"},
      {"releases.atomreleases.atom", "commits.atomreleases.atom"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.completed);
    EXPECT_EQ(commitFeedAddress(c.completed), c.expected);
  }
}

// What a directory holds before a run: stale report files, or a trap for one of
// them.
enum class Before { Stale, ReleaseFileIsFull, CommitFileIsFull, CommitFileIsDirectory };

TEST(RunMain, TakesEveryWayOutWithItsOutputFilesAndStatus) {
  constexpr std::string_view kStale = "stale block\n";
  constexpr std::string_view R = "https://github.com/o/r";
  struct Case {
    std::string_view name;
    std::vector<std::string> args; // "{dir}" is the output directory
    std::optional<std::string> release_error;
    std::optional<std::string> commit_error;
    Before setup;
    std::vector<std::string> calls;
    std::string out; // "{dir}" is the output directory
    std::string release_file;
    std::string commit_file;
    int status;
  };
  const std::string stale(kStale);
  const std::string r(R);
  const std::string rel_block(kReleaseBlock);
  const std::string com_block(kCommitBlock);
  const std::string rel_heading = "=== 发布版本信息 ===\n";
  const std::string com_heading = "=== 提交记录信息 ===\n";
  const Case cases[] = {
      {"both runs succeed",
       {"-u", r, "-all", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + rel_block + com_heading + com_block,
       rel_block,
       com_block,
       0},
      {"release fetch fails: no heading, no commit run, no file touched",
       {"-u", r, "-all", "-o", "{dir}"},
       "http error: 404 Not Found",
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom"},
       "http error: 404 Not Found\n解析发布版本时出错: " + r +
           "/releases.atom http error: 404 Not Found\n",
       stale,
       stale,
       1},
      {"release report file cannot be opened",
       {"-u", r, "-all", "-o", "{dir}/missing"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom"},
       rel_heading + "创建或清空发布版本文件时出错: open "
                     "{dir}/missing/releases.atom: no such file or "
                     "directory\n",
       stale,
       stale,
       1},
      {"release block cannot be written: no commit run",
       {"-u", r, "-all", "-o", "{dir}"},
       {},
       {},
       Before::ReleaseFileIsFull,
       {"releases " + r + "/releases.atom"},
       rel_heading + rel_block +
           "写入发布版本文件时出错: write {dir}/releases.atom: no space left "
           "on device\n",
       "<link>",
       stale,
       1},
      {"commit fetch fails: the line names the completed address",
       {"-u", r, "-all", "-o", "{dir}"},
       {},
       "http error: 500 Internal Server Error",
       Before::Stale,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + rel_block + "http error: 500 Internal Server Error\n解析提交记录时出错: " + r +
           "/releases.atom http error: 500 Internal Server Error\n",
       rel_block,
       stale,
       1},
      {"commit report file cannot be opened",
       {"-u", r, "-all", "-o", "{dir}"},
       {},
       {},
       Before::CommitFileIsDirectory,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + rel_block + com_heading +
           "创建或清空提交记录文件时出错: open {dir}/commits.atom: is a "
           "directory\n",
       rel_block,
       "<directory>",
       1},
      {"commit block cannot be written",
       {"-u", r, "-all", "-o", "{dir}"},
       {},
       {},
       Before::CommitFileIsFull,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + rel_block + com_heading + com_block +
           "写入提交记录文件时出错: write {dir}/commits.atom: no space left on "
           "device\n",
       rel_block,
       "<link>",
       1},
      {"commit run alone",
       {"-c", "-u", r + "/", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {"commits " + r + "/commits.atom"},
       com_heading + com_block,
       stale,
       com_block,
       0},
      {"-r and -c make both runs, release first",
       {"-c", "-r", "-u", r, "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + rel_block + com_heading + com_block,
       rel_block,
       com_block,
       0},

      // The mode default reads the address of -u unchanged.
      {"no run option: a release run on the address itself",
       {"-u", "https://example.org/feed.xml", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {"releases https://example.org/feed.xml"},
       rel_heading + rel_block,
       rel_block,
       stale,
       0},
      {"-r=false counts as no run option",
       {"-u", r, "-r=false", "-o", "{dir}"},
       "Failed to detect feed type",
       {},
       Before::Stale,
       {"releases " + r},
       "Failed to detect feed type\n解析发布版本时出错: " + r + " Failed to detect feed type\n",
       stale,
       stale,
       1},
      {"-u -r takes -r as the address",
       {"-o", "{dir}", "-u", "-r"},
       "Get \"-r\": unsupported protocol scheme \"\"",
       {},
       Before::Stale,
       {"releases -r"},
       "Get \"-r\": unsupported protocol scheme \"\"\n解析发布版本时出错: -r "
       "Get \"-r\": "
       "unsupported protocol scheme \"\"\n",
       stale,
       stale,
       1},
      {"options after a non-option are unread",
       {"-o", "{dir}", "-u", r, "extra", "-all"},
       {},
       {},
       Before::Stale,
       {"releases " + r},
       rel_heading + rel_block,
       rel_block,
       stale,
       0},
      {"options after -- are unread",
       {"-o", "{dir}", "-u", r, "--", "-all"},
       {},
       {},
       Before::Stale,
       {"releases " + r},
       rel_heading + rel_block,
       rel_block,
       stale,
       0},
      {"-r false ends the options before -c",
       {"-o", "{dir}", "-u", r, "-r", "false", "-c"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom"},
       rel_heading + rel_block,
       rel_block,
       stale,
       0},

      // Feed addresses are not completed.
      {"-r with the commit feed reads the commit feed",
       {"-o", "{dir}", "-r", "-u", r + "/commits.atom"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/commits.atom"},
       rel_heading + rel_block,
       rel_block,
       stale,
       0},
      {"-c with the release feed reads the commit feed, the line names the "
       "release feed",
       {"-o", "{dir}", "-c", "-u", r + "/releases.atom"},
       {},
       "boom",
       Before::Stale,
       {"commits " + r + "/commits.atom"},
       "boom\n解析提交记录时出错: " + r + "/releases.atom boom\n",
       stale,
       stale,
       1},
      {"-c with releases.atom inside the address",
       {"-o", "{dir}", "-c", "-u", "X/releases.atom.d"},
       {},
       {},
       Before::Stale,
       {"commits X/commits.atom.d/commits.atom"},
       com_heading + com_block,
       stale,
       com_block,
       0},

      // Limits of 0 or less empty the files and write no block.
      {"limit 0",
       {"-u", r, "-all", "-n", "0", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + com_heading,
       "",
       "",
       0},
      {"negative limit",
       {"-u", r, "-all", "-n", "-0x80000000", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {"releases " + r + "/releases.atom", "commits " + r + "/commits.atom"},
       rel_heading + com_heading,
       "",
       "",
       0},

      // Nothing is fetched and no file touched before the runs.
      {"no address: the help screen",
       {"-all", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {},
       std::string(kHelp),
       stale,
       stale,
       0},
      {"empty address: the help screen",
       {"-u=", "-o", "{dir}"},
       {},
       {},
       Before::Stale,
       {},
       std::string(kHelp),
       stale,
       stale,
       0},
      {"help requested",
       {"-u", r, "-all", "-o", "{dir}", "-help"},
       {},
       {},
       Before::Stale,
       {},
       "",
       stale,
       stale,
       0},
      {"bad command line",
       {"-u", r, "-all", "-o", "{dir}", "-n", "08"},
       {},
       {},
       Before::Stale,
       {},
       "",
       stale,
       stale,
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    switch (c.setup) {
    case Before::Stale:
      WriteFile(dir / "releases.atom", kStale);
      WriteFile(dir / "commits.atom", kStale);
      break;
    case Before::ReleaseFileIsFull:
      std::filesystem::create_symlink("/dev/full", dir / "releases.atom");
      WriteFile(dir / "commits.atom", kStale);
      break;
    case Before::CommitFileIsFull:
      WriteFile(dir / "releases.atom", kStale);
      std::filesystem::create_symlink("/dev/full", dir / "commits.atom");
      break;
    case Before::CommitFileIsDirectory:
      WriteFile(dir / "releases.atom", kStale);
      std::filesystem::create_directory(dir / "commits.atom");
      break;
    }
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
      args.push_back(replaceAll(arg, "{dir}", dir.Path()));
    }
    FakeFeeds feeds;
    feeds.release_error = c.release_error;
    feeds.commit_error = c.commit_error;

    const std::size_t descriptors = openDescriptors();
    const RunOutput output = run(args, feeds.fetchers());
    EXPECT_EQ(openDescriptors(), descriptors) << "a report file was left open";

    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.out, replaceAll(c.out, "{dir}", dir.Path()));
    EXPECT_EQ(feeds.calls, c.calls);
    const auto fileState = [&](std::string_view name) {
      const std::string path = dir / name;
      if (std::filesystem::is_symlink(path)) {
        return std::string("<link>");
      }
      if (std::filesystem::is_directory(path)) {
        return std::string("<directory>");
      }
      return ReadFile(path);
    };
    EXPECT_EQ(fileState("releases.atom"), c.release_file);
    EXPECT_EQ(fileState("commits.atom"), c.commit_file);
    if (c.status == 2) {
      EXPECT_EQ(output.err,
                "invalid value \"08\" for flag -n: parse error\n" + std::string(kUsage));
    } else if (c.args.back() == "-help") {
      EXPECT_EQ(output.err, kUsage);
    } else {
      EXPECT_EQ(output.err, "");
    }
  }
}

TEST(RunMain, AppliesTheLimitOfEachRun) {
  struct Case {
    std::string_view limit;
    std::size_t records;
    std::size_t blocks;
    std::string_view shown; // the entries each run asks the reader to decode in full
  };
  const Case cases[] = {
      {"", 5, 1, "1"}, // the default limit 1
      {"10", 3, 3, "10"},      {"010", 20, 8, "8"}, {"0x10", 20, 16, "16"},
      {"1_000", 3, 3, "1000"}, {"+3", 5, 3, "3"},   {"2147483647", 2, 2, "2147483647"},
      {"0", 2, 0, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limit);
    TempDir dir;
    FakeFeeds feeds;
    feeds.releases.assign(c.records, kRelease);
    feeds.commits.assign(c.records, kCommit);
    std::vector<std::string> args{"-all", "-u", "R", "-o", dir.Path()};
    if (!c.limit.empty()) {
      args.insert(args.end(), {"-n", std::string(c.limit)});
    }
    const RunOutput output = run(args, feeds.fetchers());
    ASSERT_EQ(output.status, 0);
    std::string releases, commits;
    for (std::size_t i = 0; i < c.blocks; ++i) {
      releases += kReleaseBlock;
      commits += kCommitBlock;
    }
    EXPECT_EQ(ReadFile(dir / "releases.atom"), releases);
    EXPECT_EQ(ReadFile(dir / "commits.atom"), commits);
    EXPECT_EQ(output.out, "=== 发布版本信息 ===\n" + releases + "=== 提交记录信息 ===\n" + commits);
    // Commit records have no content, so the commit run asks for none.
    EXPECT_EQ(feeds.demands,
              (std::vector<std::string>{"shown " + std::string(c.shown) + ", content",
                                        "shown " + std::string(c.shown) + ", no content"}));
  }
}

TEST(RunMain, PrintsTheScreensOnTheirStreams) {
  FakeFeeds feeds;
  const RunOutput none = run({}, feeds.fetchers());
  EXPECT_EQ(none.out, kHelp);
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.status, 0);

  const RunOutput help = run({"-h"}, feeds.fetchers());
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err, kUsage);
  EXPECT_EQ(help.status, 0);

  const RunOutput bad = run({"-u"}, feeds.fetchers());
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "flag needs an argument: -u\n" + std::string(kUsage));
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(feeds.calls.empty());
}

TEST(RunMain, CreatesNewReportFilesWithTheUmaskApplied) {
  TempDir dir;
  FakeFeeds feeds;
  const mode_t old_mask = ::umask(022);
  const RunOutput output = run({"-u", "R", "-all", "-o", dir.Path()}, feeds.fetchers());
  ::umask(old_mask);
  ASSERT_EQ(output.status, 0);
  for (const char *name : {"releases.atom", "commits.atom"}) {
    struct stat info{};
    ASSERT_EQ(::stat((dir / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
  }
}

// The address of a fetch-error line keeps no password.
TEST(RunMain, HidesThePasswordOfTheAddress) {
  FakeFeeds feeds;
  feeds.release_error = "http error: 401 Unauthorized";
  const RunOutput output =
      run({"-u", "https://alice:s3cret@example.org/o/r", "-all"}, feeds.fetchers());
  EXPECT_EQ(output.out, "http error: 401 Unauthorized\n解析发布版本时出错: "
                        "https://alice:***@example.org/o/r/releases.atom http error: 401 "
                        "Unauthorized\n");
  // The fetch itself still gets the address as given.
  EXPECT_EQ(feeds.calls, std::vector<std::string>{
                             "releases https://alice:s3cret@example.org/o/r/releases.atom"});
}

TEST(BranchFeedAddress, NamesTheBranchFeedInPlaceOfTheDefault) {
  struct Case {
    std::string_view commit_address;
    std::string_view branch;
    std::string_view expected;
  };
  const Case cases[] = {
      {"R/commits.atom", "", "R/commits.atom"},
      {"R/commits.atom", "dev", "R/commits/dev.atom"},
      {"R/commits.atom", "release/2.x", "R/commits/release/2.x.atom"}, // the slash kept
      {"R/commits.atom", "a b#c?d%e", "R/commits/a%20b%23c%3Fd%25e.atom"},
      {"R/commits.atom", "分支", "R/commits/%E5%88%86%E6%94%AF.atom"},
      {"R/commits.atom", "v1.0-rc_1~x+y@z", "R/commits/v1.0-rc_1~x+y@z.atom"},
      {"X/commits.atom.d/commits.atom", "b", "X/commits.atom.d/commits/b.atom"},
      {"https://h/feed.xml", "b", "https://h/feed.xml"}, // no commit feed to replace
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.branch);
    EXPECT_EQ(branchFeedAddress(c.commit_address, c.branch), c.expected);
  }
}

TEST(RunMain, HandsTheFetchSettingsToBothRuns) {
  TempDir dir;
  FakeFeeds feeds;
  const RunOutput output = run({"-u", "R", "-all", "-proxy", "http://p:1", "-timeout", "2.5",
                                "--retry=3", "-branch", "dev", "-o", dir.Path()},
                               feeds.fetchers());
  ASSERT_EQ(feeds.calls,
            (std::vector<std::string>{"releases R/releases.atom", "commits R/commits/dev.atom"}));
  ASSERT_EQ(feeds.settings.size(), 2u);
  for (const FetchSettings &given : feeds.settings) {
    EXPECT_EQ(given.proxy, "http://p:1");
    EXPECT_EQ(given.try_deadline_ms, 2500);
    EXPECT_EQ(given.retries, 3);
  }
}

TEST(RunMain, PrintsTheVersionAlone) {
  FakeFeeds feeds;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-version"}, {"--version=true", "-u", "R", "-all"}}) {
    const RunOutput output = run(args, feeds.fetchers());
    EXPECT_EQ(output.out, "ghfeed " GHFEED_VERSION "\n");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.status, 0);
  }
  EXPECT_TRUE(feeds.calls.empty());
}

TEST(RunMain, JsonPutsRecordsOnStandardOutputAndMessagesOnStandardError) {
  TempDir dir;
  FakeFeeds feeds;
  const RunOutput both = run({"-u", "R", "-all", "-json", "-o", dir.Path()}, feeds.fetchers());
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, "{\"run\":\"release\",\"title\":\"v2.0.0\","
                      "\"time\":\"2024-01-16T00:30:05+08:00\",\"content\":\"<p>Notes</p>\","
                      "\"link\":\"https://github.com/o/r/releases/tag/v2.0.0\","
                      "\"feed\":\"R/releases.atom\"}\n"
                      "{\"run\":\"commit\",\"title\":\"Fix the parser\","
                      "\"time\":\"2024-01-16T00:30:05+08:00\","
                      "\"link\":\"https://github.com/o/r/commit/abc\","
                      "\"feed\":\"R/commits.atom\"}\n");
  EXPECT_EQ(both.err, "");
  // The report files keep their blocks.
  EXPECT_EQ(ReadFile(dir / "releases.atom"), kReleaseBlock);
  EXPECT_EQ(ReadFile(dir / "commits.atom"), kCommitBlock);

  feeds.commit_error = "http error: 503 Service Unavailable";
  const RunOutput failed =
      run({"-u", "R", "-all", "-json", "-o", dir.Path() + "/missing"}, feeds.fetchers());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "创建或清空发布版本文件时出错: open " + dir.Path() +
                            "/missing/releases.atom: no such file or directory\n");
  const RunOutput fetch_failed = run({"-u", "R", "-c", "-json"}, feeds.fetchers());
  EXPECT_EQ(fetch_failed.out, "");
  EXPECT_EQ(fetch_failed.err, "http error: 503 Service Unavailable\n解析提交记录时出错: "
                              "R/commits.atom http error: 503 Service Unavailable\n");

  // Without -json the messages are back on standard output.
  const RunOutput plain = run({"-u", "R", "-c"}, feeds.fetchers());
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, fetch_failed.err);
}

TEST(RunMain, TextTurnsTheShownNotesIntoText) {
  TempDir dir;
  FakeFeeds feeds;
  feeds.releases = {kRelease, kRelease};
  feeds.releases[0].Content = "<ul><li>one &amp; <b>two</b></li></ul>";
  const RunOutput output = run({"-u", "R", "-r", "-text", "-o", dir.Path()}, feeds.fetchers());
  const std::string block = "发布版本：v2.0.0\n发布时间：2024-01-16 00:30:05\n"
                            "发布说明：- one & two\n"
                            "版本链接：https://github.com/o/r/releases/tag/v2.0.0\n\n";
  EXPECT_EQ(output.out, "=== 发布版本信息 ===\n" + block);
  EXPECT_EQ(ReadFile(dir / "releases.atom"), block);
}

} // namespace
