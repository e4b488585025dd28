// The state file of -state: the keys of the entries already seen, so that a run reports only
// what is new. A key names the feed address read, the run and the entry's link (or, for an
// entry without a link, its title and instant); state_format has the text of the file.
//
// A run opens the file for the feeds it reads: it takes their locks (state_lock), held until
// the value is dropped, so that no other run of those feeds chooses what is new meanwhile, and
// reads the file once under the lock of the file itself, keeping only the keys of its own feeds
// (the rest of the file is checked, not kept). Saving replaces the keys of the feeds handed to
// Replace and keeps every other line as it is: under the lock of the file it reads the file
// again, as other runs may have changed other feeds' keys since, and replaces it whole
// (report_file: trusted links only, a temporary file renamed over it, permission bits kept). A
// save that would change no feed's keys writes nothing. Which entries a run reports belongs to
// run control.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "report/state_format.hpp"
#include "report/state_lock.hpp"

// One feed that a run reads: its address as keys name it (without a password) and the run,
// "release" or "commit".
struct StateFeed {
  std::string address;
  std::string run;
};

// The seen keys of the feeds a run reads, in one state file; the feeds stay locked while the
// value lives.
class StateFile {
public:
  // Takes the locks of `feeds` on PATH.lock (waiting for other runs of the same feeds to end)
  // and reads PATH; a missing PATH is an empty state. The error is the message text: "lock
  // PATH.lock: REASON", "open PATH: REASON", "read PATH: REASON" or "parse PATH:LINE: REASON".
  [[nodiscard]] static Result<StateFile> Open(std::string path, std::span<const StateFeed> feeds);

  // Whether `key` (as StateKey gives it, of one of the feeds opened) was in the file when it
  // was opened.
  [[nodiscard]] bool Seen(std::string_view key) const { return seen_.contains(key); }

  // Makes `keys` the keys of the feed at `feed_address` for `run`, in place of the ones it
  // had; the keys of other feeds and runs stay as they are. Nothing is written before Save.
  void Replace(std::string_view feed_address, std::string_view run,
               const std::vector<std::string> &keys);

  // Writes the keys handed to Replace, the feeds still locked, when they differ from what the
  // file holds for those feeds; the other lines stay. May be called again after more calls of
  // Replace. The error reads "lock PATH.lock: REASON", "open PATH: REASON", "read PATH:
  // REASON", "parse PATH:LINE: REASON" (when the file was changed by hand meanwhile) or "write
  // PATH: REASON"; the file then stays as it was.
  [[nodiscard]] Status Save();

private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>()(key);
    }
  };
  using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

  // One feed of the run: what the file holds for it, and what Replace gave it.
  struct Feed {
    StateFeedLines lines;
    bool read = false; // whether in_file was read from the file or written to it
    KeySet in_file;    // its key lines as the file holds them
    std::optional<std::vector<std::string>> keys; // each once, in the order given
  };

  StateFile(std::string path, StateLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}

  // Whether Save has anything to write for `feed`.
  [[nodiscard]] static bool changes(const Feed &feed);
  // Save's read and write, under the lock of the file.
  [[nodiscard]] Status rewrite();

  std::string path_;
  StateLock lock_;
  std::vector<Feed> feeds_;
  KeySet seen_; // what was read for the feeds, for Seen
};
