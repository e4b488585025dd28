#include "notify/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/errno_text.hpp"

namespace {

constexpr std::chrono::milliseconds kDeadline{60'000};
constexpr std::string_view kDeadlineText = "no exit within 60 s";
constexpr std::string_view kShell = "/bin/sh";

// The longest pause between two looks at the command while it runs: short enough that a quick
// command costs little waiting, long enough that a slow one costs no processor time to speak of.
constexpr int kLongestPauseMs = 32;

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// Closes the descriptor, if open, and marks it closed.
void closeFd(int &fd) {
  if (fd >= 0) {
    (void)::close(fd);
    fd = -1;
  }
}

// The outcome of a status from waitpid.
ChildOutcome outcomeOf(int status) {
  if (WIFEXITED(status)) {
    return {ChildEnd::Exited, WEXITSTATUS(status)};
  }
  return {ChildEnd::Killed, WTERMSIG(status)};
}

// Waits for `pid` to end and gives its status.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// SIGPIPE blocked from construction to destruction, and a SIGPIPE that the writes raised in
// between taken off again, so it neither ends the process nor waits for a later unblocking.
class SigpipeBlocked {
public:
  SigpipeBlocked() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    (void)::pthread_sigmask(SIG_BLOCK, &pipe_only_, &saved_);
  }
  SigpipeBlocked(const SigpipeBlocked &) = delete;
  SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;
  ~SigpipeBlocked() {
    sigset_t pending;
    if (!was_pending_ && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec no_wait{0, 0};
      (void)::sigtimedwait(&pipe_only_, nullptr, &no_wait);
    }
    (void)::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

private:
  sigset_t pipe_only_{};
  sigset_t saved_{};
  bool was_pending_ = false;
};

// The spawn settings: descriptors and attributes, released on every way out.
class SpawnSetup {
public:
  SpawnSetup() {
    (void)::posix_spawn_file_actions_init(&actions_);
    (void)::posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;
  ~SpawnSetup() {
    (void)::posix_spawn_file_actions_destroy(&actions_);
    (void)::posix_spawnattr_destroy(&attributes_);
  }

  // Standard input from `input_fd`, standard output onto standard error; a process group of
  // its own, so the deadline can end everything the command started; SIGXFSZ back to its
  // default action, which this process ignores for its own report files.
  int Prepare(int input_fd) {
    int failed = ::posix_spawn_file_actions_adddup2(&actions_, input_fd, STDIN_FILENO);
    if (failed == 0) {
      failed = ::posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO);
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    if (failed == 0) {
      failed = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    }
    if (failed == 0) {
      failed = ::posix_spawnattr_setpgroup(&attributes_, 0);
    }
    if (failed == 0) {
      failed =
          ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    }
    return failed;
  }

  int Spawn(pid_t &pid, const std::string &command, std::span<const std::string> environment) {
    std::string shell(kShell);
    std::string dash_c = "-c";
    std::string name = "sh";
    std::string command_copy = command;
    char *argv[] = {name.data(), dash_c.data(), command_copy.data(), nullptr};
    std::vector<std::string> copies(environment.begin(), environment.end());
    std::vector<char *> envp;
    envp.reserve(copies.size() + 1);
    for (std::string &variable : copies) {
      envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    return ::posix_spawn(&pid, shell.c_str(), &actions_, &attributes_, argv, envp.data());
  }

private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

} // namespace

std::chrono::milliseconds CommandDeadline() {
#ifdef GHFEED_TEST_HOOKS
  if (const char *text = std::getenv("GHFEED_TEST_NOTIFY_DEADLINE_MS")) {
    const long long asked = std::strtoll(text, nullptr, 10);
    if (asked > 0 && asked < kDeadline.count()) {
      return std::chrono::milliseconds(asked);
    }
  }
#endif
  return kDeadline;
}

ChildOutcome RunShellCommand(const std::string &command, std::span<const std::string> environment,
                             std::string_view input, std::chrono::milliseconds deadline,
                             const SignalToPass &to_pass) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return {ChildEnd::NotStarted, errno};
  }
  int read_end = ends[0];
  int write_end = ends[1];
  pid_t pid = -1;
  {
    SpawnSetup setup;
    int failed = setup.Prepare(read_end);
    if (failed == 0) {
      failed = setup.Spawn(pid, command, environment);
    }
    closeFd(read_end);
    if (failed != 0) {
      closeFd(write_end);
      return {ChildEnd::NotStarted, failed};
    }
  }
  // Only this end: the command's end stays blocking.
  (void)::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);

  const SigpipeBlocked blocked;
  const auto until = now() + deadline;
  int pause_ms = 1;
  bool passed = false;
  for (;;) {
    // Every pause below ends early when a signal comes in, so one is passed on at once.
    if (const int signal_number = to_pass && !passed ? to_pass() : 0; signal_number != 0) {
      (void)::kill(-pid, signal_number);
      passed = true;
    }
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      closeFd(write_end);
      return outcomeOf(status);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now());
    if (left.count() <= 0) {
      (void)::kill(-pid, SIGKILL);
      (void)reap(pid);
      closeFd(write_end);
      return {ChildEnd::TimedOut, 0};
    }
    const int wait_ms = static_cast<int>(std::min<std::int64_t>(left.count() + 1, pause_ms));
    if (write_end >= 0 && input.empty()) {
      closeFd(write_end); // the command sees the end of its input
    }
    if (write_end < 0) {
      (void)::poll(nullptr, 0, wait_ms);
      pause_ms = std::min(pause_ms * 2, kLongestPauseMs);
      continue;
    }
    const ssize_t taken = ::write(write_end, input.data(), input.size());
    if (taken > 0) {
      input.remove_prefix(static_cast<std::size_t>(taken));
      continue;
    }
    if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd writable{write_end, POLLOUT, 0};
      (void)::poll(&writable, 1, wait_ms);
      pause_ms = std::min(pause_ms * 2, kLongestPauseMs);
      continue;
    }
    // EPIPE and the like: the command will not read the rest, which is no failure of itself.
    closeFd(write_end);
  }
}

std::string DescribeOutcome(const ChildOutcome &outcome) {
  switch (outcome.end) {
  case ChildEnd::Exited:
    return "exit status " + std::to_string(outcome.number);
  case ChildEnd::Killed:
    return "killed by signal " + std::to_string(outcome.number);
  case ChildEnd::TimedOut:
    return std::string(kDeadlineText);
  case ChildEnd::NotStarted:
    break;
  }
  return "start " + std::string(kShell) + ": " + ErrnoText(outcome.number);
}
