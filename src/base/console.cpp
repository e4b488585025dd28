#include "base/console.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "base/terminal_text.hpp"

namespace {

int message_fd = STDOUT_FILENO;

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t taken = ::write(fd, text.data(), text.size());
    if (taken > 0) {
      text.remove_prefix(static_cast<std::size_t>(taken));
      continue;
    }
    if (taken < 0 && errno == EINTR) {
      continue;
    }
    if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor inherited in non-blocking mode: wait until it takes more, rather than
      // dropping the rest of the text.
      pollfd wait_for{fd, POLLOUT, 0};
      if (::poll(&wait_for, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
    }
    return; // any other failure goes unnoticed, as the caller asks
  }
}

// Escaped only for a terminal, which the text could otherwise steer; a file or a pipe gets the
// bytes as they are. Asked once per descriptor: they stay what they were at start.
void print(int fd, std::string_view text) {
  static const bool out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  static const bool err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  const bool to_terminal = fd == STDOUT_FILENO ? out_is_terminal : err_is_terminal;
  if (to_terminal && NeedsTerminalEscaping(text)) {
    writeAll(fd, EscapeForTerminal(text));
  } else {
    writeAll(fd, text);
  }
}

} // namespace

void PrintOut(std::string_view text) { print(STDOUT_FILENO, text); }

void PrintErr(std::string_view text) { print(STDERR_FILENO, text); }

void PrintMessage(std::string_view text) { print(message_fd, text); }

void RouteMessagesToStandardError(bool to_standard_error) {
  message_fd = to_standard_error ? STDERR_FILENO : STDOUT_FILENO;
}
