/*
 * Walks a path one symbolic link at a time with lstat and readlink, rather than leaving the last
 * component to the kernel, so that the owner of a link is checked before its destination is taken
 * up. The loop in ResolveFileTarget ends at the first path that is no link, at one that does not
 * exist, or with an error. Relative destinations are joined through DirectoryPrefix, and failures
 * are worded by FileFault with the path the caller gave.
 */
#include "report/file_target.hpp"

#include <cerrno>
#include <vector>

#include <unistd.h>

#include "base/errno_text.hpp"

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int kMaxLinks = 40;

bool isTrusted(const struct stat &link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

Result<std::string> readLink(const std::string &path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      return Fail(ErrnoText(errno));
    }
    // readlink neither ends the text with a null nor reports that it was cut, so a length equal to
    // the buffer's size may be a truncated one: 256 bytes read into 256 are read again into 512.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

TargetKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) {
    return TargetKind::Regular;
  }
  if (S_ISDIR(mode)) {
    return TargetKind::Directory;
  }
  if (S_ISFIFO(mode)) {
    return TargetKind::Fifo;
  }
  return TargetKind::Device;
}

} // namespace

std::string FileFault(std::string_view verb, std::string_view path, std::string_view reason) {
  return std::string(verb) + " " + std::string(path) + ": " + std::string(reason);
}

std::string DirectoryPrefix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

Result<FileTarget> ResolveFileTarget(const std::string &path) {
  FileTarget target;
  target.path = path;
  std::string last_link; // the last link followed, if any
  for (int links = 0;; ++links) {
    if (::lstat(target.path.c_str(), &target.info) != 0) {
      // Saved at once, because the stat below can overwrite errno.
      const int error_number = errno;
      // A link of /proc names a pipe or socket ("pipe:[1234]") that has no path: the kernel
      // still follows it to the file, which is then written in place.
      struct stat followed{};
      if (error_number == ENOENT && !last_link.empty() &&
          ::stat(last_link.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode) &&
          !S_ISDIR(followed.st_mode)) {
        // Goes back to the link, since the text read from it names nothing that can be opened;
        // info and kind describe the file behind it.
        target.path = last_link;
        target.info = followed;
        target.kind = kindOf(followed.st_mode);
        target.open_through_link = true;
        return target;
      }
      if (error_number == ENOENT) {
        target.kind = TargetKind::Missing; // a dangling trusted link names a new file
        return target;
      }
      return Fail(FileFault("open", path, ErrnoText(error_number)));
    }
    if (!S_ISLNK(target.info.st_mode)) {
      target.kind = kindOf(target.info.st_mode);
      return target;
    }
    if (!isTrusted(target.info)) {
      return Fail(
          FileFault("open", path,
                    "untrusted symbolic link: owned by uid " + std::to_string(target.info.st_uid)));
    }
    // Tested only when another link turns up: links 0 to 39 let 40 be followed, and a 41st gives
    // ELOOP, which also ends a cycle.
    if (links == kMaxLinks) {
      return Fail(FileFault("open", path, ErrnoText(ELOOP)));
    }
    Result<std::string> destination = readLink(target.path);
    if (!destination) {
      return Fail(FileFault("open", path, destination.error().message));
    }
    // Must be kept before target.path is replaced below.
    last_link = target.path;
    if (destination->starts_with('/')) {
      target.path = std::move(*destination);
    } else {
      // A relative destination counts from the link's own directory: "out/a" pointing to "../b"
      // gives "out/../b".
      target.path = DirectoryPrefix(target.path) + *destination;
    }
  }
}
