// Files written whole: a report file (or any other file a run writes, such as a state file)
// gets its new content through a hidden temporary file beside it, renamed over it only once
// every byte is written and the temporary file closed without error, so a reader, a second run
// or a failure never sees a mix of old and new content. Which file a run uses and what goes in
// it belongs to the report writer.
//
// Use: Open, Write as often as needed, then Finish; a file dropped before Finish (any failure)
// leaves the old content as it was. ReplaceFileContent does all three for content at hand.
//
// The rules, applied after the links at the path are followed (trusted links only, see
// file_target):
// - a regular file or none: a temporary file ".NAME.XXXXXX" in the same directory, created
//   with mode 0666 less the umask; an existing file's permission bits (and owner and group,
//   where the process may set them) are copied to it; it is synced, closed and renamed over
//   the file. When the directory allows no new file but the existing file is writable, that
//   file is emptied and written in place;
// - an existing regular file whose bytes turn out to be exactly the new content is left as it
//   is but for its times, which are set to now as a rewrite would set them: no sync and no
//   rename for a report that has not changed since the last run (the common cron run);
// - a FIFO is opened without blocking (no reader: the open fails at once), a device in place;
//   a directory fails with "is a directory";
// - the temporary file is removed on every failure and when SIGTERM, SIGINT or SIGHUP ends the
//   run (temporary_files); SIGKILL may leave it, never a partial file.
// Messages name the path as given: "open PATH: REASON" when the file cannot be opened,
// "write PATH: REASON" when a write, the sync, the close or the rename fails.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.hpp"

struct FileTarget;

// A file being written whole, or none. Dropped before Finish, it discards what was written.
class ReportFile {
public:
  ReportFile() = default;
  ReportFile(ReportFile &&other) noexcept;
  ReportFile &operator=(ReportFile &&other) noexcept;
  ReportFile(const ReportFile &) = delete;
  ReportFile &operator=(const ReportFile &) = delete;
  ~ReportFile() { Discard(); }

  // Opens `path` to be written whole by the rules above; the error reads "open PATH: REASON".
  [[nodiscard]] static Result<ReportFile> Open(std::string path);

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The path as it was given, which the messages name.
  [[nodiscard]] const std::string &Path() const { return path_; }
  // Whether the bytes go straight into the file rather than through a temporary file.
  [[nodiscard]] bool WritesInPlace() const { return temporary_ == nullptr; }

  // Writes `bytes` whole; the error reads "write PATH: REASON".
  [[nodiscard]] Status Write(std::string_view bytes);

  // Makes what was written the file's content: the temporary file synced, closed and renamed
  // over the file (or, when the file already held exactly these bytes, dropped and the file's
  // times set to now), or the file written in place closed. Afterwards the file is none. The
  // error reads "write PATH: REASON"; the old content then stays.
  [[nodiscard]] Status Finish();

  // Drops what was written (the temporary file removed; a file written in place is closed as
  // it is). Afterwards the file is none.
  void Discard();

private:
  // Opens the file that `target` found, to compare the bytes written with.
  void OpenOld(const FileTarget &target);
  // Compares `bytes`, the next ones written, with the old file's bytes at the same place, and
  // stops comparing at the first difference.
  void CompareWithOld(std::string_view bytes);
  // Whether the old file held exactly the bytes written, and nothing after them.
  [[nodiscard]] bool OldIsUnchanged() const;
  void CloseOld();

  int fd_ = -1;
  std::string path_;
  std::string target_;                     // what the temporary file is renamed to
  std::unique_ptr<std::string> temporary_; // its path, at an address the signal handler keeps
  int slot_ = -1;                          // its registration with temporary_files
  int old_fd_ = -1;    // the file being replaced, read while its bytes match the written ones
  off_t old_size_ = 0; // its size when opened
  off_t compared_ = 0; // how many bytes of it match what was written
};

// Opens the report file `file_name` in `output_dir` (path as ReportPath forms it) with
// ReportFile::Open. No directory is made.
[[nodiscard]] Result<ReportFile> OpenReportFile(std::string_view output_dir,
                                                std::string_view file_name);

// Replaces the content of the file at `path` with `content` whole: Open, Write and Finish.
[[nodiscard]] Status ReplaceFileContent(std::string path, std::string_view content);

// One write call of the system: takes some of the bytes and gives how many, or -1 with errno.
using WriteSome = std::function<ssize_t(std::string_view bytes)>;

// Writes `bytes` whole through `write_some`, continuing partial writes and retrying when a
// signal interrupts one. The error reads "write PATH: REASON"; a write that takes nothing
// without an error gives the reason "unexpected EOF".
[[nodiscard]] Status WriteWhole(std::string_view path, std::string_view bytes,
                                const WriteSome &write_some);
