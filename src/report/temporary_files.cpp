#include "report/temporary_files.hpp"

#include <array>
#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

// A run holds one report's temporary file at a time; a few more slots leave room for other
// files written whole.
constexpr std::size_t kSlots = 8;
std::array<std::atomic<const char *>, kSlots> g_paths{};

constexpr std::array<int, 4> kCleanedSignals = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

// While a TerminationDeferred lives: the first of SIGTERM, SIGINT and SIGHUP that came.
std::atomic<bool> g_deferring{false};
volatile std::sig_atomic_t g_deferred = 0;

// Async-signal-safe: unlink, sigaction and raise only (or a note of the signal, while the ending
// is deferred). The signal is blocked while the handler runs, so the raise takes effect with the
// default action as soon as the handler returns.
extern "C" void removeTemporariesAndDie(int signal_number) {
  if (signal_number != SIGPIPE && g_deferring.load()) {
    if (g_deferred == 0) {
      g_deferred = signal_number;
    }
    return;
  }
  for (std::atomic<const char *> &slot : g_paths) {
    if (const char *path = slot.exchange(nullptr)) {
      (void)::unlink(path);
    }
  }
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  (void)::sigaction(signal_number, &default_action, nullptr);
  (void)::raise(signal_number);
}

void installHandlersOnce() {
  static const bool installed = [] {
    for (int signal_number : kCleanedSignals) {
      struct sigaction old_action{};
      if (::sigaction(signal_number, nullptr, &old_action) != 0 ||
          old_action.sa_handler == SIG_IGN) {
        continue; // ignored at start (nohup, a background job): it stays ignored
      }
      struct sigaction action{};
      action.sa_handler = removeTemporariesAndDie;
      sigemptyset(&action.sa_mask);
      for (int other : kCleanedSignals) {
        sigaddset(&action.sa_mask, other); // one handler at a time
      }
      (void)::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

} // namespace

void InstallTemporaryFileCleanup() { installHandlersOnce(); }

TerminationDeferred::TerminationDeferred() {
  installHandlersOnce();
  g_deferring.store(true);
}

TerminationDeferred::~TerminationDeferred() { g_deferring.store(false); }

int TerminationSignal() { return g_deferred; }

void EndByTerminationSignal() {
  if (const int signal_number = g_deferred; signal_number != 0) {
    g_deferring.store(false);
    removeTemporariesAndDie(signal_number);
  }
}

int RememberTemporaryFile(const std::string &path) {
  installHandlersOnce();
  for (std::size_t i = 0; i < kSlots; ++i) {
    const char *expected = nullptr;
    if (g_paths[i].compare_exchange_strong(expected, path.c_str())) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) {
    g_paths[static_cast<std::size_t>(slot)].store(nullptr);
  }
}
