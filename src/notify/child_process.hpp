// Running a shell command of the user's with bytes on its standard input and a bounded time:
// `/bin/sh -c COMMAND` in a process group of its own, with the environment given and nothing
// of the caller's on its command line, standard output and standard error on the caller's
// standard error. When the time runs out the whole group is killed. SIGPIPE is blocked while
// the input is written, so a command that does not read its input is judged by how it ends
// alone. Which commands run, with what, belongs to the caller.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// How a command ended.
enum class ChildEnd {
  Exited,     // `number` is its exit status
  Killed,     // `number` is the signal that ended it
  TimedOut,   // it had not ended by the deadline; its process group was killed
  NotStarted, // `number` is the errno of the pipe or the spawn that failed
};

struct ChildOutcome {
  ChildEnd end = ChildEnd::NotStarted;
  int number = 0;

  // Exited with status 0.
  [[nodiscard]] bool Succeeded() const { return end == ChildEnd::Exited && number == 0; }
};

// The time a command is given: 60 s. With the test hooks compiled in, the environment variable
// GHFEED_TEST_NOTIFY_DEADLINE_MS may shorten it; the messages still name 60 s.
[[nodiscard]] std::chrono::milliseconds CommandDeadline();

// A signal the caller received and passes on (SIGTERM to end a run), or 0.
using SignalToPass = std::function<int()>;

// Runs `/bin/sh -c command` with `environment` ("NAME=VALUE" strings) as its environment and
// `input` on its standard input, and waits for it to end, at most `deadline`. Once `to_pass`
// gives a signal, it is sent to the command's process group, which is then waited for as before.
[[nodiscard]] ChildOutcome RunShellCommand(const std::string &command,
                                           std::span<const std::string> environment,
                                           std::string_view input,
                                           std::chrono::milliseconds deadline,
                                           const SignalToPass &to_pass = {});

// What the messages say of an outcome that is no success: "exit status N", "killed by signal
// S", "no exit within 60 s", or "start /bin/sh: REASON". Never the command itself, which may
// hold a robot's key.
[[nodiscard]] std::string DescribeOutcome(const ChildOutcome &outcome);
