// Report files: opening one in the output directory (created, or emptied keeping its owner
// and mode) and writing blocks to it whole. Which file a run uses and what goes in it belongs
// to the report writer; when the files are closed belongs to run control.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.hpp"

// An open report file, or none. It owns its descriptor and closes it when dropped; a failure
// to close is ignored.
class ReportFile {
public:
  ReportFile() = default;
  ReportFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ReportFile(ReportFile &&other) noexcept;
  ReportFile &operator=(ReportFile &&other) noexcept;
  ReportFile(const ReportFile &) = delete;
  ReportFile &operator=(const ReportFile &) = delete;
  ~ReportFile() { Close(); }

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // The path as it was opened, which the messages name.
  [[nodiscard]] const std::string &Path() const { return path_; }

  // Writes `bytes` whole; the error reads "write PATH: REASON".
  [[nodiscard]] Status Write(std::string_view bytes);

  // Closes the file if it is open; afterwards it is none.
  void Close();

private:
  int fd_ = -1;
  std::string path_;
};

// Opens the report file `file_name` in `output_dir` (path as ReportPath forms it) for reading
// and writing: created with mode 0666 less the umask, or truncated to length 0 keeping its
// owner and mode; symbolic links are followed; no directory is made. The error reads
// "open PATH: REASON".
[[nodiscard]] Result<ReportFile> OpenReportFile(std::string_view output_dir,
                                                std::string_view file_name);

// One write call of the system: takes some of the bytes and gives how many, or -1 with errno.
using WriteSome = std::function<ssize_t(std::string_view bytes)>;

// Writes `bytes` whole through `write_some`, continuing partial writes and retrying when a
// signal interrupts one. The error reads "write PATH: REASON"; a write that takes nothing
// without an error gives the reason "unexpected EOF".
[[nodiscard]] Status WriteWhole(std::string_view path, std::string_view bytes,
                                const WriteSome &write_some);
