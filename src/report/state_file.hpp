// The state file of -state: the keys of the entries already seen, so that a run reports only
// what is new. A key names the feed address read, the run and the entry's link (or, for an
// entry without a link, its title and instant). The file is text, a first line
// "# ghfeed state 1" and then one key a line, fields separated by tabs with backslash, tab, line
// feed and carriage return escaped; it is read before any fetch and written whole (report_file:
// trusted links only, a temporary file renamed over it, permission bits kept), all under an
// exclusive lock on "FILE.lock" held from the read to the rename, so runs sharing the file do
// not lose each other's keys. Which entries a run reports belongs to run control.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "feed/dates/instant.hpp"

// The key of one entry of the feed at `feed_address` read by `run` ("release" or "commit").
std::string StateKey(std::string_view feed_address, std::string_view run, std::string_view link,
                     std::string_view title, Instant instant);

// The seen keys of one state file, locked while the value lives.
class StateFile {
public:
  // Takes the lock on PATH.lock (waiting for another run to let go of it) and reads PATH; a
  // missing PATH is an empty state. The error is the message text: "lock PATH.lock: REASON",
  // "open PATH: REASON", "read PATH: REASON" or "parse PATH:LINE: REASON".
  [[nodiscard]] static Result<StateFile> Open(std::string path);

  StateFile(StateFile &&other) noexcept;
  StateFile &operator=(StateFile &&other) = delete;
  StateFile(const StateFile &) = delete;
  StateFile &operator=(const StateFile &) = delete;
  ~StateFile(); // lets go of the lock

  [[nodiscard]] bool Seen(const std::string &key) const { return seen_.contains(key); }

  // Makes `keys` the keys of the feed at `feed_address` for `run`, in place of the ones it
  // had; the keys of other feeds and runs stay as they are. Nothing is written before Save.
  void Replace(std::string_view feed_address, std::string_view run,
               const std::vector<std::string> &keys);

  // Writes the keys whole, the lock still held. The error reads "open PATH: REASON" or
  // "write PATH: REASON"; the file then stays as it was.
  [[nodiscard]] Status Save() const;

private:
  StateFile(std::string path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}

  std::string path_;
  int lock_fd_ = -1;
  std::vector<std::string> keys_;        // in file order, each once
  std::unordered_set<std::string> seen_; // what was read, for Seen
};
