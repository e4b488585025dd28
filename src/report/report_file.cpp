#include "report/report_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "base/errno_text.hpp"
#include "report/report_path.hpp"

// Large files stay writable on 32-bit targets: the build defines _FILE_OFFSET_BITS=64, which
// makes open() open with O_LARGEFILE there.
static_assert(sizeof(off_t) == 8, "report files need 64-bit file offsets");

ReportFile::ReportFile(ReportFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ReportFile &ReportFile::operator=(ReportFile &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void ReportFile::Close() {
  if (fd_ >= 0) {
    // The descriptor is gone whatever close() says, so its result is of no use here.
    (void)::close(fd_);
    fd_ = -1;
  }
}

Status ReportFile::Write(std::string_view bytes) {
  return WriteWhole(path_, bytes, [fd = fd_](std::string_view rest) {
    return ::write(fd, rest.data(), rest.size());
  });
}

Result<ReportFile> OpenReportFile(std::string_view output_dir, std::string_view file_name) {
  std::string path = ReportPath(output_dir, file_name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Fail("open " + path + ": " + ErrnoText(errno));
  }
  return ReportFile(fd, std::move(path));
}

Status WriteWhole(std::string_view path, std::string_view bytes, const WriteSome &write_some) {
  while (!bytes.empty()) {
    const ssize_t taken = write_some(bytes);
    if (taken > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(taken));
      continue;
    }
    if (taken < 0 && errno == EINTR) {
      continue;
    }
    const std::string reason = taken == 0 ? "unexpected EOF" : ErrnoText(errno);
    return Fail("write " + std::string(path) + ": " + reason);
  }
  return {};
}
