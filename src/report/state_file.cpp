#include "report/state_file.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errno_text.hpp"
#include "report/file_target.hpp"
#include "report/report_file.hpp"

namespace {

// The bytes of a file in one buffer of their size, left uninitialised until read: a large
// state costs its size once.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;

  [[nodiscard]] std::string_view View() const { return {data.get(), size}; }
};

// Reads what `fd` holds from the start, growing the buffer should the file have grown since
// it was measured.
Result<FileBytes> readWhole(int fd, std::size_t expected, const std::string &path) {
  FileBytes bytes;
  std::size_t capacity = expected + 1; // one spare byte to see the end without a second read
  bytes.data = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    if (bytes.size == capacity) {
      const std::size_t larger = capacity * 2;
      auto grown = std::make_unique_for_overwrite<char[]>(larger);
      std::copy_n(bytes.data.get(), bytes.size, grown.get());
      bytes.data = std::move(grown);
      capacity = larger;
    }
    const ssize_t got = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (got > 0) {
      bytes.size += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return bytes;
    } else if (errno != EINTR) {
      return Fail(FileFault("read", path, ErrnoText(errno)));
    }
  }
}

// The file's bytes; none for a missing file.
Result<FileBytes> readState(const std::string &path) {
  Result<FileTarget> target = ResolveFileTarget(path);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  switch (target->kind) {
  case TargetKind::Missing:
    return FileBytes();
  case TargetKind::Regular:
    break;
  case TargetKind::Directory:
    return Fail(FileFault("open", path, ErrnoText(EISDIR)));
  case TargetKind::Fifo:
  case TargetKind::Device:
    return Fail(FileFault("open", path, "not a regular file"));
  }
  const int fd = ::open(target->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) {
      return FileBytes();
    }
    return Fail(FileFault("open", path, ErrnoText(errno)));
  }
  struct stat info{};
  const std::size_t expected =
      ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  Result<FileBytes> bytes = readWhole(fd, expected, path);
  ::close(fd);
  return bytes;
}

// Writes into a file written whole in chunks, so that the many short lines of a state make a
// few large writes; the first failure is kept and ends the writing.
class ChunkedWrite {
public:
  explicit ChunkedWrite(ReportFile &file) : file_(file) {}

  void Add(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kChunk) {
      flush();
    }
    if (bytes.size() > kChunk) {
      keep(file_.Write(bytes));
    } else {
      buffer_ += bytes;
    }
  }

  [[nodiscard]] Status Finish() {
    flush();
    return std::move(status_);
  }

private:
  static constexpr std::size_t kChunk = 65536;

  void flush() {
    keep(file_.Write(buffer_));
    buffer_.clear();
  }
  void keep(Status written) {
    if (status_ && !written) {
      status_ = std::move(written);
    }
  }

  ReportFile &file_;
  std::string buffer_;
  Status status_;
};

} // namespace

Result<StateFile> StateFile::Open(std::string path, std::span<const StateFeed> feeds) {
  std::vector<Feed> read_feeds;
  std::vector<std::string> names;
  for (const StateFeed &feed : feeds) {
    read_feeds.push_back(Feed{FeedLines(feed.address, feed.run), true, {}, std::nullopt});
    names.push_back(read_feeds.back().lines.plain);
  }
  Result<StateLock> lock = StateLock::Take(path + ".lock", names);
  if (!lock) {
    return std::unexpected(std::move(lock.error()));
  }
  StateFile state(std::move(path), std::move(*lock));
  state.feeds_ = std::move(read_feeds);
  if (Status locked = state.lock_.LockFile(); !locked) {
    return std::unexpected(std::move(locked.error()));
  }
  Result<FileBytes> content = readState(state.path_);
  state.lock_.UnlockFile();
  if (!content) {
    return std::unexpected(std::move(content.error()));
  }
  StateKeys keys(content->View(), state.path_);
  while (const std::optional<StateKeyLine> line = keys.Next()) {
    for (Feed &feed : state.feeds_) {
      if (feed.lines.Holds(line->key, line->feed_size)) {
        feed.in_file.emplace(line->key);
        state.seen_.insert(KeptStateKey(line->key));
        break;
      }
    }
  }
  if (Status parsed = keys.Checked(); !parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  return state;
}

void StateFile::Replace(std::string_view feed_address, std::string_view run,
                        const std::vector<std::string> &keys) {
  StateFeedLines lines = FeedLines(feed_address, run);
  auto feed = std::find_if(feeds_.begin(), feeds_.end(), [&lines](const Feed &known) {
    return known.lines.plain == lines.plain;
  });
  if (feed == feeds_.end()) {
    // Not opened for: what the file holds for it is not known, so Save writes it.
    feeds_.push_back(Feed{std::move(lines), false, {}, std::nullopt});
    feed = std::prev(feeds_.end());
  }
  feed->keys.emplace();
  KeySet added;
  for (const std::string &key : keys) {
    if (added.insert(key).second) {
      feed->keys->push_back(key);
    }
  }
}

bool StateFile::changes(const Feed &feed) {
  if (!feed.keys) {
    return false;
  }
  return !feed.read || feed.keys->size() != feed.in_file.size() ||
         !std::ranges::all_of(
             *feed.keys, [&feed](const std::string &key) { return feed.in_file.contains(key); });
}

Status StateFile::Save() {
  if (std::ranges::none_of(feeds_, changes)) {
    return {}; // the file already holds these keys: nothing to write
  }
  if (Status locked = lock_.LockFile(); !locked) {
    return locked;
  }
  Status saved = rewrite();
  lock_.UnlockFile();
  return saved;
}

Status StateFile::rewrite() {
  Result<FileBytes> content = readState(path_);
  if (!content) {
    return std::unexpected(std::move(content.error()));
  }
  Result<ReportFile> file = ReportFile::Open(path_);
  if (!file) {
    return std::unexpected(std::move(file.error()));
  }
  // Every line stays but those of the feeds replaced, whose keys follow the others', in the
  // order of the feeds.
  ChunkedWrite out(*file);
  out.Add(kStateHeader);
  StateKeys keys(content->View(), path_);
  while (const std::optional<StateKeyLine> line = keys.Next()) {
    const bool replaced = std::ranges::any_of(feeds_, [&line](const Feed &feed) {
      return feed.keys && feed.lines.Holds(line->key, line->feed_size);
    });
    if (!replaced) {
      out.Add(line->key);
      out.Add("\n");
    }
  }
  if (Status parsed = keys.Checked(); !parsed) {
    return parsed; // the temporary file goes with `file`
  }
  content->data.reset(); // no longer needed while the new keys are written
  for (const Feed &feed : feeds_) {
    if (feed.keys) {
      for (const std::string &key : *feed.keys) {
        out.Add(key);
        out.Add("\n");
      }
    }
  }
  if (Status written = out.Finish(); !written) {
    return written;
  }
  if (Status finished = file->Finish(); !finished) {
    return finished;
  }
  for (Feed &feed : feeds_) {
    if (feed.keys) {
      feed.read = true;
      feed.in_file = KeySet(feed.keys->begin(), feed.keys->end());
    }
  }
  return {};
}
