#include "base/console.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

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

} // namespace

void PrintOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void PrintErr(std::string_view text) { writeAll(STDERR_FILENO, text); }

void PrintMessage(std::string_view text) { writeAll(message_fd, text); }

void RouteMessagesToStandardError(bool to_standard_error) {
  message_fd = to_standard_error ? STDERR_FILENO : STDOUT_FILENO;
}
