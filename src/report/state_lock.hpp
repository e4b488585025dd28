// The locks of a state file, all on its lock file "FILE.lock" (made beside it and left there):
// one byte a feed, held by a run for as long as it reads that feed, and byte 0 for the file
// itself, held only while the file is read or replaced. So runs of different feeds sharing the
// file wait on each other only for a read or a write of it, never for a fetch, and two runs of
// one feed follow each other. The byte of a feed comes from a hash of its name: two feeds that
// land on one byte only make their runs wait for each other. The locks are open file
// description locks (fcntl F_OFD_SETLKW), which belong to the one descriptor that took them and
// end with it, even when the process dies. A run takes its feeds' bytes in ascending order
// before the file's, so no two runs can each hold what the other waits for. What the file holds
// belongs to state_file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

class StateLock {
public:
  // Opens `lock_path` (made when missing; its links followed by the trust rule of the files
  // the runs write) and takes the locks of the feeds `feed_names`, waiting for other runs to
  // let go of them. The error reads "lock LOCK_PATH: REASON".
  [[nodiscard]] static Result<StateLock> Take(const std::string &lock_path,
                                              std::span<const std::string> feed_names);

  StateLock(StateLock &&other) noexcept;
  StateLock &operator=(StateLock &&other) = delete;
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;
  ~StateLock(); // lets go of every lock

  // Takes the lock of the file itself, waiting for another run's read or write to end; the
  // error reads "lock LOCK_PATH: REASON".
  [[nodiscard]] Status LockFile() const;
  // Lets go of the lock of the file itself; the feeds stay locked.
  void UnlockFile() const;

private:
  StateLock(std::string lock_path, int fd) : lock_path_(std::move(lock_path)), fd_(fd) {}

  std::string lock_path_;
  int fd_ = -1;
};
