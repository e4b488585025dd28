// The text of a state file: the header line, the key lines and how one is checked, the form a
// key takes when it is too long to be kept as it is, and which lines belong to which feed.
// Reading, locking and writing the file belong to state_file.
//
// The file is "# ghfeed state 1" and then one key a line: "FEED\tRUN\tlink\tLINK" or, for an
// entry without a link, "FEED\tRUN\tentry\tTITLE\tSECONDS.NANOSECONDS", fields with backslash,
// tab, line feed and carriage return escaped. A key longer than kLongestStateKey bytes is kept
// as "FEED\tRUN\tentry\tsha256:HASH\t-0.000000000": HASH is the SHA-256 of the whole key, and
// "-0" is a number of seconds that no real key holds, so the form never stands for another key.
// A FEED too long to leave room for that is itself "sha256:HASH", the hash of the address as
// written; no feed that can be read has such an address, as only http and https are fetched.
// Every key line is thus a line that older readers of the file take as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "feed/dates/instant.hpp"

inline constexpr std::string_view kStateHeader = "# ghfeed state 1\n";

// The longest key line kept as it is, in bytes, without its line end.
inline constexpr std::size_t kLongestStateKey = 4096;

// The key of one entry of the feed at `feed_address` read by `run` ("release" or "commit"), in
// the form the file keeps it.
std::string StateKey(std::string_view feed_address, std::string_view run, std::string_view link,
                     std::string_view title, Instant instant);

// `key` (a checked key line) in the form the file keeps it: itself, or the hashed form when it
// is longer than kLongestStateKey, as a file written before that form existed may hold it.
std::string KeptStateKey(std::string_view key);

// The starts of the key lines of the feed at `feed_address` read by `run`.
struct StateFeedLines {
  std::string plain;         // "FEED\tRUN\t", the address written as keys write it
  std::string hashed;        // the same with FEED hashed; empty when the address is short enough
  std::size_t tail_size = 0; // of the "\tRUN\t" after FEED

  // Whether the key line `key`, whose feed field is `feed_size` bytes long, is one of the
  // feed's. The sizes tell most other feeds' lines apart before any byte is compared.
  [[nodiscard]] bool Holds(std::string_view key, std::size_t feed_size) const {
    const auto starts = [key, feed_size, this](const std::string &start) {
      return feed_size + tail_size == start.size() && key.starts_with(start);
    };
    return starts(plain) || (!hashed.empty() && starts(hashed));
  }
};
StateFeedLines FeedLines(std::string_view feed_address, std::string_view run);

// One key line of a state file.
struct StateKeyLine {
  std::string_view key;  // without its line end
  std::size_t feed_size; // of its feed field, the bytes before the first tab
};

// The key lines of the bytes of a whole state file, in file order, each checked as it is
// read; a line ending in CR LF reads as one ending in LF, and empty bytes are a file without
// keys. The bytes stay where they are: every line is a view of them.
class StateKeys {
public:
  StateKeys(std::string_view content, std::string_view path);

  // The next key line; none at the end of the file or at the first line that is not a key.
  [[nodiscard]] std::optional<StateKeyLine> Next();
  // Once Next gave none: whether every line was a key, or the fault, which reads "parse
  // PATH:LINE: REASON".
  [[nodiscard]] Status Checked() const;

private:
  // Ends the reading at the line starting at `line`, which is not a key for `reason`.
  std::nullopt_t fail(const char *line, std::string_view reason);

  std::string_view path_;
  const char *start_;
  const char *end_;
  const char *line_ = nullptr;       // the start of the next line
  const char *tab_ = nullptr;        // the first tab at or after line_, or null
  const char *bad_escape_ = nullptr; // the first byte no key line may hold, or end_
  std::optional<std::string> fault_;
};
