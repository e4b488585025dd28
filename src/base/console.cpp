#include "base/console.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "base/terminal_text.hpp"

namespace {

int message_fd = STDOUT_FILENO;
int standard_output_error = 0; // the errno of the first write to descriptor 1 that failed

// Gives 0, or the errno of the failure that left part of the text unwritten.
int writeAll(int fd, std::string_view text) {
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
    return taken == 0 ? EIO : errno;
  }
  return 0;
}

// Escaped only for a terminal, which the text could otherwise steer; a file or a pipe gets the
// bytes as they are. Asked once per descriptor: they stay what they were at start.
void print(int fd, std::string_view text) {
  static const bool out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  static const bool err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  const bool to_terminal = fd == STDOUT_FILENO ? out_is_terminal : err_is_terminal;
  const int failed = to_terminal && NeedsTerminalEscaping(text)
                         ? writeAll(fd, EscapeForTerminal(text))
                         : writeAll(fd, text);
  if (failed != 0 && fd == STDOUT_FILENO && standard_output_error == 0) {
    standard_output_error = failed;
  }
}

} // namespace

void PrintOut(std::string_view text) { print(STDOUT_FILENO, text); }

void PrintErr(std::string_view text) { print(STDERR_FILENO, text); }

void PrintMessage(std::string_view text) { print(message_fd, text); }

int StandardOutputError() { return standard_output_error; }

void RouteMessagesToStandardError(bool to_standard_error) {
  message_fd = to_standard_error ? STDERR_FILENO : STDOUT_FILENO;
}
