#include "report/state_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/errno_text.hpp"
#include "report/file_target.hpp"

namespace {

// Byte 0 locks the file; feeds lock bytes 1 to kFeedBytes. Offsets stay below 2^31, which
// every file system's locks take.
constexpr off_t kFileByte = 0;
constexpr std::uint64_t kFeedBytes = 0x7FFFFFFE;

// FNV-1a: stable across builds and machines sharing a file, and enough to spread feeds.
off_t feedByte(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  }
  return static_cast<off_t>(1 + hash % kFeedBytes);
}

// Sets the lock of one byte (F_WRLCK to take it, waiting; F_UNLCK to let go of it); gives
// errno on failure.
int setLock(int fd, off_t byte, short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

} // namespace

Result<StateLock> StateLock::Take(const std::string &lock_path,
                                  std::span<const std::string> feed_names) {
  Result<FileTarget> target = ResolveFileTarget(lock_path);
  if (!target) {
    std::string message = target.error().message;
    if (message.starts_with("open ")) {
      message.replace(0, 4, "lock");
    }
    return Fail(std::move(message));
  }
  const int fd =
      ::open(target->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) {
    return Fail(FileFault("lock", lock_path, ErrnoText(errno)));
  }
  StateLock lock(lock_path, fd);
  std::vector<off_t> bytes;
  for (const std::string &name : feed_names) {
    bytes.push_back(feedByte(name));
  }
  std::sort(bytes.begin(), bytes.end());
  bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
  for (off_t byte : bytes) {
    if (const int error = setLock(fd, byte, F_WRLCK); error != 0) {
      return Fail(FileFault("lock", lock_path, ErrnoText(error)));
    }
  }
  return lock;
}

StateLock::StateLock(StateLock &&other) noexcept
    : lock_path_(std::move(other.lock_path_)), fd_(std::exchange(other.fd_, -1)) {}

StateLock::~StateLock() {
  if (fd_ >= 0) {
    ::close(fd_); // closing the descriptor lets go of its locks
  }
}

Status StateLock::LockFile() const {
  if (const int error = setLock(fd_, kFileByte, F_WRLCK); error != 0) {
    return Fail(FileFault("lock", lock_path_, ErrnoText(error)));
  }
  return {};
}

void StateLock::UnlockFile() const { (void)setLock(fd_, kFileByte, F_UNLCK); }
