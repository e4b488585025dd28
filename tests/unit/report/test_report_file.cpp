/*
 * Exercises the file layer of the report writer against real files in a fresh temporary directory.
 * OpenReportFile resolves the path, Write hands over bytes and Finish puts them in place; until
 * Finish a regular file keeps its old content, because the new bytes gather in a hidden temporary
 * file beside it. ReplaceFileContent does the three steps in one call. Devices and FIFOs are
 * written directly instead. Besides content, the tests compare mode, owner, inode, times and
 * directory listing, since a wrong replacement can hold the right bytes. WriteWhole, the loop
 * below these writes, is driven by a scripted system call at the end.
 */
#include "report/report_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace {

using test_support::FailsWith;
using test_support::ReadFile;
using test_support::Succeeds;
using test_support::TempDir;
using test_support::WriteFile;

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. A failed
// stat is recorded as a test failure and yields 0, as `info` starts zeroed.
mode_t modeOf(const std::string &path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Every entry of `dir` but the ones named, so that a test sees any temporary file left over.
std::vector<std::string> namesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator promises no order, so the names are sorted to compare with literal
  // lists. A dot sorts before letters, which puts a hidden temporary file first.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OpenReportFile, CreatesWithTheUmaskOrReplacesKeepingTheMode) {
  TempDir dir;
  // The mask belongs to the whole process, so it is set just around the opening and then put back.
  // A new file asks for 0666, and 0666 without 022 gives the 0644 expected below. Finish runs
  // under the old mask again, so the mode has to come from the time of opening.
  const mode_t old_mask = ::umask(022);
  Result<ReportFile> created = OpenReportFile(dir.Path(), "releases.atom");
  ::umask(old_mask);
  ASSERT_THAT(created, Succeeds());
  EXPECT_EQ(created->Path(), dir / "releases.atom");
  ASSERT_THAT(created->Finish(), Succeeds());
  EXPECT_EQ(modeOf(dir / "releases.atom"), 0644u);

  // An existing file keeps its old bytes until the new ones are all written, then holds none
  // of them; its mode stays.
  WriteFile(dir / "commits.atom", "an old report, longer than the new one\n");
  // 0600 is not what a new file would get under the common mask 022, so a replacement that forgot
  // to copy the mode would show.
  ASSERT_EQ(::chmod((dir / "commits.atom").c_str(), 0600), 0);
  // The needless "/./" must lead to the same file.
  Result<ReportFile> replaced = OpenReportFile(dir.Path() + "/./", "commits.atom");
  ASSERT_THAT(replaced, Succeeds());
  EXPECT_FALSE(replaced->WritesInPlace());
  ASSERT_THAT(replaced->Write("new\n"), Succeeds());
  // Read between Write and Finish: the new bytes are already handed over, yet a reader of the
  // report still finds the old ones.
  EXPECT_EQ(ReadFile(dir / "commits.atom"), "an old report, longer than the new one\n");
  ASSERT_THAT(replaced->Finish(), Succeeds());
  EXPECT_EQ(ReadFile(dir / "commits.atom"), "new\n");
  EXPECT_EQ(modeOf(dir / "commits.atom"), 0600u);
  // Two opened reports leave two names, so both temporary files are gone.
  EXPECT_EQ(namesIn(dir.Path()), (std::vector<std::string>{"commits.atom", "releases.atom"}));
}

// The replacement is a new file made by root, so it would belong to root unless owner and group
// are copied from the old one. The mode is checked as well, because changing the owner and setting
// the mode must not undo each other.
TEST(OpenReportFile, KeepsTheOwnerWhereItMaySetIt) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  TempDir dir;
  WriteFile(dir / "releases.atom", "old\n");
  ASSERT_EQ(::chown((dir / "releases.atom").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((dir / "releases.atom").c_str(), 0640), 0);
  // The content has to differ from "old\n": equal bytes would leave the file in place and the
  // owner would be kept without any copying.
  ASSERT_THAT(ReplaceFileContent(dir / "releases.atom", "new\n"), Succeeds());
  struct stat info{};
  ASSERT_EQ(::stat((dir / "releases.atom").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(dir / "releases.atom"), "new\n");
}

TEST(ReportFile, DroppedBeforeFinishLeavesTheOldContent) {
  TempDir dir;
  WriteFile(dir / "releases.atom", "old\n");
  {
    // The inner scope ends the life of `file` without Finish, so its destructor has to remove the
    // temporary file.
    Result<ReportFile> file = OpenReportFile(dir.Path(), "releases.atom");
    ASSERT_THAT(file, Succeeds());
    ASSERT_THAT(file->Write("half a bl"), Succeeds());
    EXPECT_EQ(namesIn(dir.Path()).size(), 2u); // the report and its hidden temporary file
    // The first sorted name is the temporary one: the report's name with a dot in front, then a
    // dot and a varying rest that the test leaves open.
    EXPECT_EQ(namesIn(dir.Path())[0].rfind(".releases.atom.", 0), 0u);
  }
  EXPECT_EQ(ReadFile(dir / "releases.atom"), "old\n");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"releases.atom"});
}

// Returns the whole record, so that a test can hold a state from before the call against the one
// after it; all fields are zero if stat fails.
struct stat statOf(const std::string &path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Sets the file's times to a moment long past, so that a test sees whether they were set.
void makeOld(const std::string &path) {
  // The first element sets the access time, the second the modification time.
  const timespec long_ago[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
}

// When the new bytes equal the old file, Finish drops the temporary file and only renews the times
// of the old one. The inode shows which of the two happened: a replacement would bring a new inode
// with the same content and mode.
TEST(ReplaceFileContent, LeavesAFileThatHoldsTheNewBytesButForItsTimes) {
  TempDir dir;
  const std::string report = dir / "releases.atom";
  WriteFile(report, "block one\nblock two\n");
  ASSERT_EQ(::chmod(report.c_str(), 0604), 0);
  makeOld(report);
  const struct stat before = statOf(report);

  // Written in pieces that do not follow the old file's lines.
  Result<ReportFile> file = OpenReportFile(dir.Path(), "releases.atom");
  ASSERT_THAT(file, Succeeds());
  // The pieces join to the 20 bytes of the old file but break inside its lines, so the comparison
  // has to work on the byte stream and not on one call or line at a time.
  for (std::string_view piece : {"block o", "ne\nblock two", "\n"}) {
    ASSERT_THAT(file->Write(piece), Succeeds());
  }
  ASSERT_THAT(file->Finish(), Succeeds());
  // Taken before the ReadFile below, since reading may itself move the access time.
  const struct stat after = statOf(report);
  EXPECT_EQ(after.st_ino, before.st_ino); // not replaced
  // The old times lie in 2001, so a gap of more than a year proves that they were set, however
  // coarse the clock of the file system is.
  EXPECT_GT(after.st_mtim.tv_sec, before.st_mtim.tv_sec + 3600 * 24 * 365);
  EXPECT_GT(after.st_atim.tv_sec, before.st_atim.tv_sec + 3600 * 24 * 365);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadFile(report), "block one\nblock two\n");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"releases.atom"});
}

// The counterpart of the test above: one differing byte, a shorter text or a longer one must each
// lead to a replacement.
TEST(ReplaceFileContent, ReplacesAFileThatDiffersAnywhere) {
  const std::string old = "block one\nblock two\n";
  // The third case matches the old file as far as it goes and the fourth contains it whole, so a
  // comparison that stops at the shorter length would wrongly find them equal. The empty text has
  // no byte to compare at all.
  const std::string cases[] = {
      "block one\nblock twO\n",              // the same size, the last byte differs
      "Block one\nblock two\n",              // the first byte
      "block one\n",                         // the old file's start
      "block one\nblock two\nblock three\n", // the old file and more
      "",
  };
  for (const std::string &content : cases) {
    SCOPED_TRACE(content);
    TempDir dir;
    const std::string report = dir / "releases.atom";
    WriteFile(report, old);
    makeOld(report);
    const struct stat before = statOf(report);
    ASSERT_THAT(ReplaceFileContent(report, content), Succeeds());
    EXPECT_EQ(ReadFile(report), content);
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number.
    EXPECT_NE(statOf(report).st_ino, before.st_ino);
    EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"releases.atom"});
  }
}

// At the time of Write the bytes match the old file exactly, so a verdict reached there would be
// "unchanged". Finish has to notice that the old file has gone from 6 to 11 bytes and replace it
// after all.
TEST(ReplaceFileContent, ReplacesAFileThatGrewWhileTheNewBytesWereWritten) {
  TempDir dir;
  const std::string report = dir / "releases.atom";
  WriteFile(report, "block\n");
  Result<ReportFile> file = OpenReportFile(dir.Path(), "releases.atom");
  ASSERT_THAT(file, Succeeds());
  ASSERT_THAT(file->Write("block\n"), Succeeds());
  // Another writer appends to the old file before this one finishes.
  {
    // Appending keeps the inode, so this is the very file that the open report is compared with.
    std::FILE *old = std::fopen(report.c_str(), "a");
    ASSERT_NE(old, nullptr);
    std::fputs("more\n", old);
    std::fclose(old);
  }
  ASSERT_THAT(file->Finish(), Succeeds());
  EXPECT_EQ(ReadFile(report), "block\n");
}

// Links made by the running user are followed, for the file as well as for the directory. The link
// itself must survive; only what it points to is replaced.
TEST(OpenReportFile, FollowsTrustedLinksAndReplacesTheirTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteFile(dir / "real/target", "old bytes\n");
  ASSERT_EQ(::chmod((dir / "real/target").c_str(), 0604), 0);
  // A relative target, to be resolved from the link's own directory and not from the working
  // directory of the test.
  std::filesystem::create_symlink("real/target", dir / "releases.atom");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
  // Points to a name that does not exist yet.
  std::filesystem::create_symlink(dir / "real/new", dir / "dangling");

  ASSERT_THAT(ReplaceFileContent(dir / "releases.atom", "block\n"), Succeeds());
  EXPECT_EQ(ReadFile(dir / "real/target"), "block\n");
  EXPECT_EQ(modeOf(dir / "real/target"), 0604u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "releases.atom"));

  Result<ReportFile> through_dir_link = OpenReportFile(dir / "linked", "commits.atom");
  ASSERT_THAT(through_dir_link, Succeeds());
  ASSERT_THAT(through_dir_link->Finish(), Succeeds());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "real/commits.atom"));

  // A trusted link to nothing names the new file.
  ASSERT_THAT(ReplaceFileContent(dir / "dangling", "made\n"), Succeeds());
  EXPECT_EQ(ReadFile(dir / "real/new"), "made\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
  // The listing of the target directory shows that no temporary file stayed there either.
  EXPECT_EQ(namesIn(dir / "real"), (std::vector<std::string>{"commits.atom", "new", "target"}));
}

// The links are given to another user while the directory and the target remain root's, so the
// owner of the link alone decides. The refusal has to come at opening, before anything is created
// or changed.
TEST(OpenReportFile, RefusesALinkOwnedByAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may make a link that another user owns";
  }
  TempDir dir;
  WriteFile(dir / "victim", "not to be touched\n");
  std::filesystem::create_symlink(dir / "victim", dir / "releases.atom");
  // One link leads to an existing file and this one to nothing, as both kinds must be refused.
  std::filesystem::create_symlink(dir / "planted", dir / "commits.atom");
  // lchown changes the link itself; chown would follow it and give away the target.
  ASSERT_EQ(::lchown((dir / "releases.atom").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::lchown((dir / "commits.atom").c_str(), 65534, 65534), 0);
  for (const char *name : {"releases.atom", "commits.atom"}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(
        OpenReportFile(dir.Path(), name),
        FailsWith("open " + (dir / name) + ": untrusted symbolic link: owned by uid 65534"));
  }
  EXPECT_EQ(ReadFile(dir / "victim"), "not to be touched\n");
  // "planted" is absent, so the dangling link created nothing.
  EXPECT_EQ(namesIn(dir.Path()),
            (std::vector<std::string>{"commits.atom", "releases.atom", "victim"}));
}

// A device or FIFO must stay what it is: putting a regular file over its name would cut off
// whoever uses it. Such a target is therefore opened and written directly, and WritesInPlace tells
// the caller so.
TEST(OpenReportFile, WritesDevicesAndFifosInPlace) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/null", dir / "releases.atom");
  Result<ReportFile> null_file = OpenReportFile(dir.Path(), "releases.atom");
  ASSERT_THAT(null_file, Succeeds());
  EXPECT_TRUE(null_file->WritesInPlace());
  ASSERT_THAT(null_file->Write("block\n"), Succeeds());
  ASSERT_THAT(null_file->Finish(), Succeeds());
  // Looks at the device itself afterwards, because a test run as root could really have replaced
  // it.
  struct stat info{};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  // A FIFO without a reader fails at once instead of waiting for one.
  ASSERT_EQ(::mkfifo((dir / "commits.atom").c_str(), 0600), 0);
  EXPECT_THAT(OpenReportFile(dir.Path(), "commits.atom"),
              FailsWith("open " + (dir / "commits.atom") + ": no such device or address"));
  std::string received;
  // Opening a FIFO for reading blocks until a writer comes, so the reader needs its own thread.
  std::thread reader([&] { received = ReadFile(dir / "commits.atom"); });
  Result<ReportFile> fifo;
  // Each try fails until the reader's open is under way, so the loop repeats the opening and keeps
  // the first one that succeeds.
  while (!(fifo = OpenReportFile(dir.Path(), "commits.atom"))) {
    std::this_thread::yield(); // until the reader has opened its end
  }
  ASSERT_THAT(fifo->Write("through the pipe\n"), Succeeds());
  ASSERT_THAT(fifo->Finish(), Succeeds());
  // `fifo` is still alive here, so Finish must have closed the writing end; otherwise the reader
  // would wait for the end of the data and join would not return.
  reader.join();
  EXPECT_EQ(received, "through the pipe\n");
  EXPECT_EQ(namesIn(dir.Path()), (std::vector<std::string>{"commits.atom", "releases.atom"}));
}

TEST(OpenReportFile, NamesThePathAndTheSystemReason) {
  TempDir dir;
  WriteFile(dir / "plain", "a file, not a directory\n");
  std::filesystem::create_directory(dir / "taken");
  std::filesystem::create_directory(dir / "taken/releases.atom");
  struct Case {
    std::string output_dir;
    std::string message;
  };
  // The message shows the cleaned path. In the last case "missing/.." cancels out before the
  // system sees it; passed on as given, it would fail because "missing" does not exist.
  const Case cases[] = {
      {dir / "missing", "open " + dir.Path() + "/missing/releases.atom: no such file or directory"},
      {dir / "plain", "open " + dir.Path() + "/plain/releases.atom: not a directory"},
      {dir / "taken", "open " + dir.Path() + "/taken/releases.atom: is a directory"},
      {dir / "missing/../taken//", "open " + dir.Path() + "/taken/releases.atom: is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output_dir);
    EXPECT_THAT(OpenReportFile(c.output_dir, "releases.atom"), FailsWith(c.message));
  }
  // No directory is made for a missing output directory.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// What `open` gives when run as an ordinary user: as root, in a child process that has given
// up root for the user nobody (root is never refused); otherwise right here.
std::string OpenedAsOrdinaryUser(const std::function<Result<ReportFile>()> &open) {
  // Turns the result into plain text, as only bytes can pass through the pipe from the child.
  const auto outcome = [&open] {
    Result<ReportFile> file = open();
    return file ? std::string("opened") : file.error().message;
  };
  if (::geteuid() != 0) {
    return outcome();
  }
  int ends[2];
  if (::pipe(ends) != 0) {
    return "pipe failed";
  }
  // A fork is needed because giving up root cannot be taken back in the same process. The child
  // leaves through _exit, so it runs none of the exit handlers inherited from the test program.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    // Starts as a failure, so a child that could not give up root reports that instead of trying
    // the opening as root.
    int status = 1;
    // The user goes last: once setuid has succeeded, the process may no longer change its groups.
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const std::string text = outcome();
      status =
          ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    }
    ::_exit(status);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[512];
  // Ends when read returns 0, which needs the parent's own copy of the writing end closed first.
  // Reading before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  // The failed fork is tested first, because waitpid with -1 would wait for any child.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "the child as nobody failed";
  }
  return text;
}

TEST(OpenReportFile, ReportsMissingPermission) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0); // nobody may look inside
  std::filesystem::create_directory(dir / "locked");
  // For the owner this leaves reading and searching but no creating of files; for nobody it leaves
  // no access at all. Both ways of running give the same message.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0500), 0);
  EXPECT_EQ(
      OpenedAsOrdinaryUser([&dir] { return OpenReportFile(dir / "locked", "releases.atom"); }),
      "open " + dir.Path() + "/locked/releases.atom: permission denied");
  EXPECT_EQ(namesIn(dir / "locked"), std::vector<std::string>{});
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0700), 0);
}

// Every write to /dev/full fails with ENOSPC. The error comes from Write itself, and the message
// names the report path rather than the device behind the link.
TEST(ReportFileWrite, ReportsAFullDevice) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "releases.atom");
  Result<ReportFile> file = OpenReportFile(dir.Path(), "releases.atom");
  ASSERT_THAT(file, Succeeds());
  EXPECT_THAT(file->Write("block\n"),
              FailsWith("write " + dir.Path() + "/releases.atom: no space left on device"));
}

// A system write that behaves as scripted: each step takes that many bytes, or
// fails.
struct Step {
  ssize_t result; // bytes taken, 0, or -1
  int error = 0;  // errno when result is -1
};

// Checks that WriteWhole goes on after a partial or interrupted write and stops at any other
// failure. Each case scripts the answers of the system for the 11 bytes of "hello world".
TEST(WriteWhole, ContinuesPartialWritesAndReportsFailures) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::string written; // what reached the "file"
    const char *message; // nullptr: success
  };
  // In the second case 3, 3, 1 and 4 bytes add up to 11. In the third, EINTR takes nothing and the
  // remaining 6 bytes are offered again. An answer of 0 has no errno to report and must end the
  // loop, which could otherwise run forever.
  const Case cases[] = {
      {"all at once", {{11}}, "hello world", nullptr},
      {"a few bytes at a time", {{3}, {3}, {1}, {4}}, "hello world", nullptr},
      {"interrupted by a signal, then continued", {{5}, {-1, EINTR}, {6}}, "hello world", nullptr},
      {"the system takes nothing without an error",
       {{4}, {0}},
       "hell",
       "write out/r.atom: unexpected EOF"},
      {"the disk fills up after part of the block",
       {{6}, {-1, ENOSPC}},
       "hello ",
       "write out/r.atom: no space left on device"},
      {"a file too large", {{-1, EFBIG}}, "", "write out/r.atom: file too large"},
      {"an input/output error", {{-1, EIO}}, "", "write out/r.atom: input/output error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string written;
    std::size_t next = 0;
    // `rest` is what WriteWhole believes is still unwritten. Appending its front part exposes a
    // wrong remainder: starting over after a partial write would give "helhel" instead of "hello
    // ".
    const Status status = WriteWhole("out/r.atom", "hello world", [&](std::string_view rest) {
      // Guards the index below and reports a call that the script did not foresee, such as one
      // after an error.
      if (next == c.steps.size()) {
        ADD_FAILURE() << "wrote again after the last step";
        return ssize_t{-1};
      }
      const Step step = c.steps[next++];
      if (step.result < 0) {
        errno = step.error;
        return step.result;
      }
      written.append(rest.substr(0, static_cast<std::size_t>(step.result)));
      return step.result;
    });
    EXPECT_EQ(written, c.written);
    // Calls that are missing show here, for instance if EINTR were taken as the end.
    EXPECT_EQ(next, c.steps.size());
    if (c.message == nullptr) {
      EXPECT_THAT(status, Succeeds());
    } else {
      EXPECT_THAT(status, FailsWith(std::string(c.message)));
    }
  }
}

} // namespace
