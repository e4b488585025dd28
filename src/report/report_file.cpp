#include "report/report_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errno_text.hpp"
#include "report/file_target.hpp"
#include "report/report_path.hpp"
#include "report/temporary_files.hpp"

// Large files stay writable on 32-bit targets: the build defines _FILE_OFFSET_BITS=64, which
// makes open() open with O_LARGEFILE there.
static_assert(sizeof(off_t) == 8, "report files need 64-bit file offsets");

namespace {

std::string openFailure(std::string_view path, int error_number) {
  return FileFault("open", path, ErrnoText(error_number));
}

std::string writeFailure(std::string_view path, int error_number) {
  return FileFault("write", path, ErrnoText(error_number));
}

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Six letters or digits, different for every call and every process.
std::string randomSuffix() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the process id and the clock still tell runs apart, and
    // O_EXCL settles any clash.
    static std::uint64_t counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                        static_cast<std::uint64_t>(now.tv_nsec) ^ (++counter << 32);
    for (unsigned char &byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
    }
  }
  std::string suffix;
  for (unsigned char byte : bytes) {
    suffix += kAlphabet[byte % kAlphabet.size()];
  }
  return suffix;
}

// The existing file's owner, group and permission bits on the file that replaces it. An owner
// the process may not give keeps the process's own; the group alone may still be allowed.
void copyOwnerAndMode(int fd, const struct stat &old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither allowed: the file keeps the process's owner and group.
  }
  (void)::fchmod(fd, old.st_mode & 07777);
}

} // namespace

ReportFile::ReportFile(ReportFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      target_(std::move(other.target_)), temporary_(std::move(other.temporary_)),
      slot_(std::exchange(other.slot_, -1)), old_fd_(std::exchange(other.old_fd_, -1)),
      old_size_(other.old_size_), compared_(other.compared_) {}

ReportFile &ReportFile::operator=(ReportFile &&other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    slot_ = std::exchange(other.slot_, -1);
    old_fd_ = std::exchange(other.old_fd_, -1);
    old_size_ = other.old_size_;
    compared_ = other.compared_;
  }
  return *this;
}

Result<ReportFile> ReportFile::Open(std::string path) {
  Result<FileTarget> target = ResolveFileTarget(path);
  if (!target) {
    return Fail(std::move(target.error().message));
  }
  ReportFile file;
  file.path_ = std::move(path);
  const auto inPlace = [&](int flags) -> Result<ReportFile> {
    // O_NOFOLLOW: a link put in place since the links were looked at is not followed.
    const int no_follow = target->open_through_link ? 0 : O_NOFOLLOW;
    file.fd_ = ::open(target->path.c_str(), flags | O_CLOEXEC | no_follow | O_NOCTTY);
    if (file.fd_ < 0) {
      return Fail(openFailure(file.path_, errno));
    }
    return std::move(file);
  };

  switch (target->kind) {
  case TargetKind::Directory:
    return Fail(openFailure(file.path_, EISDIR));
  case TargetKind::Device:
    return inPlace(O_RDWR | O_TRUNC);
  case TargetKind::Fifo: {
    // Without a reader the open fails at once (ENXIO) instead of waiting for one; the writes
    // then block as on any pipe.
    Result<ReportFile> opened = inPlace(O_WRONLY | O_NONBLOCK);
    if (opened) {
      const int flags = ::fcntl(opened->fd_, F_GETFL);
      (void)::fcntl(opened->fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
    return opened;
  }
  case TargetKind::Regular:
    // A file the user made read-only stays refused, as it is when written in place.
    if (::faccessat(AT_FDCWD, target->path.c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail(openFailure(file.path_, errno));
    }
    break;
  case TargetKind::Missing:
    break;
  }

  const std::string prefix =
      DirectoryPrefix(target->path) + "." + std::string(baseName(target->path)) + ".";
  file.temporary_ = std::make_unique<std::string>();
  int error_number = EEXIST;
  for (int attempt = 0; attempt < 100 && error_number == EEXIST; ++attempt) {
    *file.temporary_ = prefix + randomSuffix();
    // Registered before it exists, so that no signal can come between its creation and its
    // registration.
    file.slot_ = RememberTemporaryFile(*file.temporary_);
    file.fd_ = ::open(file.temporary_->c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (file.fd_ >= 0) {
      break;
    }
    error_number = errno;
    ForgetTemporaryFile(std::exchange(file.slot_, -1));
  }
  if (file.fd_ < 0) {
    file.temporary_.reset();
    if (target->kind == TargetKind::Regular && (error_number == EACCES || error_number == EPERM)) {
      return inPlace(O_RDWR | O_TRUNC); // a directory that takes no new file
    }
    return Fail(openFailure(file.path_, error_number));
  }
  if (target->kind == TargetKind::Regular) {
    copyOwnerAndMode(file.fd_, target->info);
    file.OpenOld(*target);
  }
  file.target_ = std::move(target->path);
  return file;
}

void ReportFile::OpenOld(const FileTarget &target) {
  // Only the file that was looked at: one put in its place since is not compared with.
  const int no_follow = target.open_through_link ? 0 : O_NOFOLLOW;
  old_fd_ = ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | no_follow);
  struct stat info{};
  if (old_fd_ >= 0 && (::fstat(old_fd_, &info) != 0 || info.st_ino != target.info.st_ino ||
                       info.st_dev != target.info.st_dev || !S_ISREG(info.st_mode))) {
    CloseOld();
  }
  old_size_ = info.st_size;
}

void ReportFile::CompareWithOld(std::string_view bytes) {
  if (old_fd_ < 0) {
    return;
  }
  if (old_size_ - compared_ < static_cast<off_t>(bytes.size())) {
    CloseOld();
    return;
  }
  char old[16384];
  while (!bytes.empty()) {
    const ssize_t got = ::pread(old_fd_, old, std::min(bytes.size(), sizeof old), compared_);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || bytes.substr(0, static_cast<std::size_t>(got)) !=
                        std::string_view(old, static_cast<std::size_t>(got))) {
      CloseOld();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(got));
    compared_ += got;
  }
}

bool ReportFile::OldIsUnchanged() const {
  struct stat info{};
  return old_fd_ >= 0 && compared_ == old_size_ && ::fstat(old_fd_, &info) == 0 &&
         info.st_size == old_size_;
}

void ReportFile::CloseOld() {
  if (old_fd_ >= 0) {
    (void)::close(std::exchange(old_fd_, -1));
  }
}

Status ReportFile::Write(std::string_view bytes) {
  CompareWithOld(bytes);
  return WriteWhole(path_, bytes, [fd = fd_](std::string_view rest) {
    return ::write(fd, rest.data(), rest.size());
  });
}

Status ReportFile::Finish() {
  if (fd_ < 0) {
    return {};
  }
  // The old file already holds every byte: it stays, with the times a rewrite would give it.
  // Should its times not be settable, the new bytes go in the usual way.
  if (temporary_ && OldIsUnchanged() && ::futimens(old_fd_, nullptr) == 0) {
    Discard();
    return {};
  }
  CloseOld();
  int error_number = 0;
  if (temporary_ && ::fsync(fd_) != 0) {
    error_number = errno;
  }
  // The descriptor is gone whatever close() says; a failure still means the bytes may not
  // have reached the file.
  if (::close(std::exchange(fd_, -1)) != 0 && error_number == 0) {
    error_number = errno;
  }
  if (temporary_ && error_number == 0 && ::rename(temporary_->c_str(), target_.c_str()) != 0) {
    error_number = errno;
  }
  if (error_number != 0) {
    Discard();
    return Fail(writeFailure(path_, error_number));
  }
  ForgetTemporaryFile(std::exchange(slot_, -1));
  temporary_.reset();
  return {};
}

void ReportFile::Discard() {
  CloseOld();
  if (fd_ >= 0) {
    (void)::close(std::exchange(fd_, -1));
  }
  if (temporary_) {
    (void)::unlink(temporary_->c_str());
    ForgetTemporaryFile(std::exchange(slot_, -1));
    temporary_.reset();
  }
}

Result<ReportFile> OpenReportFile(std::string_view output_dir, std::string_view file_name) {
  return ReportFile::Open(ReportPath(output_dir, file_name));
}

Status ReplaceFileContent(std::string path, std::string_view content) {
  Result<ReportFile> file = ReportFile::Open(std::move(path));
  if (!file) {
    return Fail(std::move(file.error().message));
  }
  if (Status written = file->Write(content); !written) {
    return written;
  }
  return file->Finish();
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
