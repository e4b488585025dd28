// Where a write to a path lands: symbolic links at the path followed only when they are
// trusted (owned by the process's effective user or by root, the rule the kernel applies in
// sticky directories), and what kind of file is found at the end. Writing belongs to
// report_file.
#pragma once

#include <string>

#include <sys/stat.h>

#include "base/result.hpp"

enum class TargetKind {
  Missing,   // nothing there yet: a new file
  Regular,   // an existing regular file
  Directory, // never written
  Fifo,      // written in place, opened without blocking
  Device,    // a character or block device, a socket: written in place
};

struct FileTarget {
  std::string path; // the file itself: `path` with every link followed
  TargetKind kind = TargetKind::Missing;
  struct stat info{}; // what lstat said of it, when it exists
  // `path` is a link that only the kernel can follow, such as /proc/self/fd/1 behind
  // /dev/stdout naming a pipe: it must be opened through the link.
  bool open_through_link = false;
};

// Follows the links at `path` (at most 40) and looks at what they lead to. The error reads
// "open PATH: REASON", PATH as given: the system's reason, or "untrusted symbolic link: owned by
// uid N" for a link that another user owns.
[[nodiscard]] Result<FileTarget> ResolveFileTarget(const std::string &path);

// "VERB PATH: REASON" ("open releases.atom: permission denied"), the form of every message
// about a file that the report steps and the state file touch.
[[nodiscard]] std::string FileFault(std::string_view verb, std::string_view path,
                                    std::string_view reason);

// The directory part of `path` with its trailing "/" ("" for a bare name), so that
// DirectoryPrefix(path) + name names a file beside it.
std::string DirectoryPrefix(std::string_view path);
