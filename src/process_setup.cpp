#include "process_setup.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "base/address_sanitizer.hpp"
#include "report/temporary_files.hpp"

void PrepareProcess() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor is this one, since those below it are open by now.
    const int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      (void)::dup2(null_fd, fd);
      (void)::close(null_fd);
    }
  }
  (void)std::signal(SIGXFSZ, SIG_IGN);
  InstallTemporaryFileCleanup();
}

void EndProcess(int status) {
#if defined(GHFEED_ADDRESS_SANITIZER)
  std::exit(status);
#else
  // No stream of the C library is written to; a flush is kept for any that ever is.
  (void)std::fflush(nullptr);
  ::_exit(status);
#endif
}
