#include "notify/child_process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ReadFile;
using test_support::TempDir;

const std::vector<std::string> kEnvironment = {"PATH=/usr/bin:/bin", "GHFEED_TITLE=$(touch x)"};

ChildOutcome run(const std::string &command, std::string_view input = "",
                 std::chrono::milliseconds deadline = 20s) {
  return RunShellCommand(command, kEnvironment, input, deadline);
}

TEST(RunShellCommand, TellsHowTheCommandEnded) {
  struct Case {
    std::string command;
    ChildEnd end;
    int number;
    std::string_view described;
  };
  const Case cases[] = {
      {"exit 0", ChildEnd::Exited, 0, "exit status 0"},
      {"exit 3", ChildEnd::Exited, 3, "exit status 3"},
      {"kill -TERM $$", ChildEnd::Killed, SIGTERM, "killed by signal 15"},
      {"sleep 10", ChildEnd::TimedOut, 0, "no exit within 60 s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const ChildOutcome outcome = run(c.command, "", 300ms);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.number, c.number);
    EXPECT_EQ(DescribeOutcome(outcome), c.described);
    EXPECT_EQ(outcome.Succeeded(), c.command == "exit 0");
  }
  EXPECT_EQ(DescribeOutcome({ChildEnd::NotStarted, ENOENT}),
            "start /bin/sh: no such file or directory");
}

TEST(RunShellCommand, GivesTheInputAndTheEnvironmentAsData) {
  TempDir dir;
  const std::string input = "{\"title\":\"$(touch pwned); rm -rf x\"}\n" + std::string(300000, 'y');
  const ChildOutcome outcome =
      run("cat > '" + dir / "in" + "'; printf %s \"$GHFEED_TITLE\" > '" + dir / "env" + "'", input);
  EXPECT_TRUE(outcome.Succeeded()) << DescribeOutcome(outcome);
  EXPECT_EQ(ReadFile(dir / "in"), input);
  EXPECT_EQ(ReadFile(dir / "env"), "$(touch x)");
  EXPECT_EQ(ReadFile(dir / "x"), "<missing>");
}

// A command that reads nothing of a large input is judged by its exit status alone, and the
// closed pipe does not end this process.
TEST(RunShellCommand, ACommandThatIgnoresItsInputIsJudgedByItsExit) {
  const std::string input(4 << 20, 'x');
  EXPECT_TRUE(run("exit 0", input).Succeeded());
  EXPECT_EQ(DescribeOutcome(run("exec 0<&-; exit 4", input)), "exit status 4");
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left pending";
}

// On the deadline the whole process group goes, so a robot's curl started by the shell does
// not live on; a command that keeps its input open is no reason to wait either.
TEST(RunShellCommand, TheDeadlineKillsTheWholeGroup) {
  TempDir dir;
  const auto started = std::chrono::steady_clock::now();
  const ChildOutcome outcome =
      run("sleep 30 & echo $! > '" + dir / "pid" + "'; wait", std::string(1 << 20, 'x'), 500ms);
  EXPECT_EQ(outcome.end, ChildEnd::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  const pid_t grandchild = std::stoi(ReadFile(dir / "pid"));
  // Killed; once reaped by whoever adopted it, it is gone. A zombie counts as ended.
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    const std::string stat = ReadFile("/proc/" + std::to_string(grandchild) + "/stat");
    ended = stat == "<missing>" || stat.find(") Z ") != std::string::npos;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);
}

} // namespace
