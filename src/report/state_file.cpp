/*
 * Keeps a list of tab-separated keys in a text file, and holds a lock on a second file beside it
 * while the list is in use. Open takes the lock first, then reads and checks the file line by
 * line, filling keys_ in file order and seen_ with the same keys. Replace changes keys_ alone, so
 * seen_ goes on holding what was loaded, and nothing reaches the disk before Save writes keys_
 * out. The lock lasts until the object is destroyed, so two runs that both use Open cannot
 * overwrite each other's changes.
 */
#include "report/state_file.hpp"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/errno_text.hpp"
#include "report/file_target.hpp"
#include "report/report_file.hpp"

namespace {

// The line feed is part of the match: without it a first line such as "# ghfeed state 10" would
// pass too.
constexpr std::string_view kHeader = "# ghfeed state 1\n";
constexpr std::string_view kLinkKind = "link";
constexpr std::string_view kEntryKind = "entry"; // an entry without a link: title and instant

std::string parseFault(std::string_view path, std::size_t line, std::string_view reason) {
  return "parse " + std::string(path) + ":" + std::to_string(line) + ": " + std::string(reason);
}

// Tabs separate fields and line feeds end keys, so neither may appear raw. Escaping the backslash
// as well keeps a real tab distinct from a backslash followed by "t".
void appendEscaped(std::string &out, std::string_view field) {
  for (char c : field) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
}

// A field as written: no raw tab, line feed or carriage return, and a backslash only before
// one of the four escaped characters.
bool isEscapedField(std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
    if (c == '\\') {
      if (i + 1 == field.size()) {
        return false;
      }
      // Steps over the escaped character, so the second backslash of a pair is not taken for the
      // start of another escape.
      const char next = field[++i];
      if (next != '\\' && next != 't' && next != 'n' && next != 'r') {
        return false;
      }
    }
  }
  return true;
}

// "SECONDS.NANOSECONDS", nine digits after the point.
std::string instantText(Instant instant) {
  // Needs nanoseconds from 0 to 999999999, as a longer text would wrap the unsigned padding count.
  // 5 becomes "000000005".
  std::string nanoseconds = std::to_string(instant.nanoseconds);
  return std::to_string(instant.seconds) + "." + std::string(9 - nanoseconds.size(), '0') +
         nanoseconds;
}

bool isInstantText(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) {
    return false;
  }
  std::string_view seconds = text.substr(0, dot);
  if (seconds.starts_with('-')) {
    seconds.remove_prefix(1);
  }
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // At most 18 digits keep the seconds within a signed 64-bit integer.
  return digits(seconds) && seconds.size() <= 18 && digits(text.substr(dot + 1));
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    // At the last field `tab` is npos and substr cuts the oversized count to what is left. Empty
    // fields are kept, so an empty line still gives one field.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

// Why a key line is not one, or nullptr.
const char *keyFault(std::string_view line) {
  const std::vector<std::string_view> fields = splitFields(line);
  // A link key has four fields and an entry key five; this check makes the indexing up to
  // fields[3] below valid.
  if (fields.size() < 4) {
    return "too few fields";
  }
  for (std::string_view field : fields) {
    if (!isEscapedField(field)) {
      return "bad escape";
    }
  }
  if (fields[0].empty()) {
    return "no feed address";
  }
  if (fields[1] != "release" && fields[1] != "commit") {
    return "unknown run";
  }
  if (fields[2] == kLinkKind) {
    return fields.size() == 4 && !fields[3].empty() ? nullptr : "bad link key";
  }
  if (fields[2] == kEntryKind) {
    // The title in fields[3] may be empty, unlike the address of a link key.
    return fields.size() == 5 && isInstantText(fields[4]) ? nullptr : "bad entry key";
  }
  return "unknown key kind";
}

// The "FEED\tRUN\t" a feed's keys start with.
std::string feedPrefix(std::string_view feed_address, std::string_view run) {
  // The closing tab makes this match whole fields only, so a feed address that merely begins with
  // another one does not share its prefix.
  std::string prefix;
  appendEscaped(prefix, feed_address);
  prefix += '\t';
  prefix += run;
  prefix += '\t';
  return prefix;
}

// The lock file, its links followed by the same trust rule as the state file itself.
Result<int> takeLock(const std::string &lock_path) {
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
  // Waits for as long as another process holds the lock; a signal that interrupts the wait only
  // starts it again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      // Saved first because close() may change errno.
      const int error = errno;
      ::close(fd);
      return Fail(FileFault("lock", lock_path, ErrnoText(error)));
    }
  }
  return fd;
}

// The file's bytes; none for a missing file.
Result<std::string> readState(const std::string &path) {
  Result<FileTarget> target = ResolveFileTarget(path);
  if (!target) {
    return std::unexpected(std::move(target.error()));
  }
  switch (target->kind) {
  case TargetKind::Missing:
    return std::string();
  case TargetKind::Regular:
    break;
  case TargetKind::Directory:
    return Fail(FileFault("open", path, ErrnoText(EISDIR)));
  // Refused before opening, since opening a FIFO for reading would wait for a writer.
  case TargetKind::Fifo:
  case TargetKind::Device:
    return Fail(FileFault("open", path, "not a regular file"));
  }
  const int fd = ::open(target->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    // The file can vanish after it was resolved; that counts as missing too.
    if (errno == ENOENT) {
      return std::string();
    }
    return Fail(FileFault("open", path, ErrnoText(errno)));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return Fail(FileFault("read", path, ErrnoText(error)));
    }
    break;
  }
  ::close(fd);
  return content;
}

} // namespace

std::string StateKey(std::string_view feed_address, std::string_view run, std::string_view link,
                     std::string_view title, Instant instant) {
  std::string key = feedPrefix(feed_address, run);
  // A link alone identifies an entry, so a changed title or date leaves its key the same. Without
  // a link, a change to either gives a new key.
  if (!link.empty()) {
    key += kLinkKind;
    key += '\t';
    appendEscaped(key, link);
    return key;
  }
  key += kEntryKind;
  key += '\t';
  appendEscaped(key, title);
  key += '\t';
  key += instantText(instant);
  return key;
}

Result<StateFile> StateFile::Open(std::string path) {
  // The lock is on a file of its own because Save may rename a new file over the state file, and a
  // lock on the replaced one would no longer keep others out. It is taken before reading so that
  // the keys read stay current until Save.
  Result<int> lock = takeLock(path + ".lock");
  if (!lock) {
    return std::unexpected(std::move(lock.error()));
  }
  // From here the object owns the descriptor, so each failing return below also releases the lock.
  StateFile state(std::move(path), *lock);
  Result<std::string> content = readState(state.path_);
  if (!content) {
    return std::unexpected(std::move(content.error()));
  }
  std::string_view rest = *content;
  if (rest.empty()) {
    return state; // missing or empty: nothing seen yet
  }
  if (!rest.starts_with(kHeader)) {
    return Fail(parseFault(state.path_, 1, "not a ghfeed state file"));
  }
  rest.remove_prefix(kHeader.size());
  for (std::size_t line_number = 2; !rest.empty(); ++line_number) {
    const std::size_t end = rest.find('\n');
    // Save ends each key with a line feed, so a last line without one may be a key cut short and
    // is refused.
    if (end == std::string_view::npos) {
      return Fail(parseFault(state.path_, line_number, "line not ended"));
    }
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (const char *why = keyFault(line)) {
      return Fail(parseFault(state.path_, line_number, why));
    }
    // A repeated line is dropped at its second appearance, which keeps keys_ free of duplicates
    // and in file order.
    if (state.seen_.emplace(line).second) {
      state.keys_.emplace_back(line);
    }
  }
  return state;
}

// The source gives up its descriptor; otherwise its destructor would close it and release the lock
// still in use here.
StateFile::StateFile(StateFile &&other) noexcept
    : path_(std::move(other.path_)), lock_fd_(std::exchange(other.lock_fd_, -1)),
      keys_(std::move(other.keys_)), seen_(std::move(other.seen_)) {}

StateFile::~StateFile() {
  if (lock_fd_ >= 0) {
    ::close(lock_fd_); // closing lets go of the lock
  }
}

// Other feeds' and runs' keys keep their order and the new ones go to the end; an empty `keys`
// just removes the old ones. The keys are expected to come from StateKey with the same feed and
// run, or a later Replace will not find them.
void StateFile::Replace(std::string_view feed_address, std::string_view run,
                        const std::vector<std::string> &keys) {
  const std::string prefix = feedPrefix(feed_address, run);
  std::erase_if(keys_, [&prefix](const std::string &key) { return key.starts_with(prefix); });
  std::unordered_set<std::string> added;
  for (const std::string &key : keys) {
    if (added.insert(key).second) {
      keys_.push_back(key);
    }
  }
}

// The header is written even when there are no keys. Unchanged keys in the same order give
// identical bytes, which lets ReportFile keep the existing file and only set its times.
Status StateFile::Save() const {
  std::string content(kHeader);
  for (const std::string &key : keys_) {
    content += key;
    content += '\n';
  }
  return ReplaceFileContent(path_, content);
}
