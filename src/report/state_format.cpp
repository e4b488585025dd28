#include "report/state_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <openssl/sha.h>

#include "base/ascii.hpp"

namespace {

constexpr std::string_view kLinkKind = "link";
constexpr std::string_view kEntryKind = "entry"; // an entry without a link: title and instant
constexpr std::string_view kHashPrefix = "sha256:";
// The seconds of the hashed form: std::to_string never writes a negative zero.
constexpr std::string_view kHashedInstant = "-0.000000000";
// A header written on a system that ends lines in CR LF.
constexpr std::string_view kCrlfHeader = "# ghfeed state 1\r\n";

// What a hashed key adds after its feed address, at most: "\trelease\tentry\tsha256:HASH\t-0...".
constexpr std::size_t kHashedTail =
    1 + 7 + 1 + kEntryKind.size() + 1 + kHashPrefix.size() + 64 + 1 + kHashedInstant.size();
// The longest feed address a key writes as it is: a longer one would leave no room for the
// hashed form within kLongestStateKey.
constexpr std::size_t kLongestFeedField = kLongestStateKey - kHashedTail;

std::string parseFault(std::string_view path, std::size_t line, std::string_view reason) {
  return "parse " + std::string(path) + ":" + std::to_string(line) + ": " + std::string(reason);
}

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

// "sha256:" and the SHA-256 of `bytes` in lower-case hexadecimal.
std::string hashed(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest.data());
  std::string text(kHashPrefix);
  for (unsigned char byte : digest) {
    AppendLowerHex(text, byte, 2);
  }
  return text;
}

// The feed field as a key writes it: the escaped address, or its hash when it is too long.
std::string feedField(std::string_view escaped_feed) {
  return escaped_feed.size() <= kLongestFeedField ? std::string(escaped_feed)
                                                  : hashed(escaped_feed);
}

bool isEscapeCode(char c) { return c == '\\' || c == 't' || c == 'n' || c == 'r'; }

// A field as written: no raw tab, line feed or carriage return, and a backslash only before
// one of the four escaped characters.
bool isEscapedField(std::string_view field) {
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
    if (c == '\\') {
      if (i + 1 == field.size() || !isEscapeCode(field[++i])) {
        return false;
      }
    }
  }
  return true;
}

// "SECONDS.NANOSECONDS", nine digits after the point.
std::string instantText(Instant instant) {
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
  return digits(seconds) && seconds.size() <= 18 && digits(text.substr(dot + 1));
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

// Why a key line is not one, or nullptr: every check in the order that decides the reason.
const char *keyFault(std::string_view line) {
  const std::vector<std::string_view> fields = splitFields(line);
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
    return fields.size() == 5 && isInstantText(fields[4]) ? nullptr : "bad entry key";
  }
  return "unknown key kind";
}

// Where `text` holds `c`, or null; memchr, which runs many bytes at a time.
const char *find(const char *from, const char *to, char c) {
  return static_cast<const char *>(std::memchr(from, c, static_cast<std::size_t>(to - from)));
}

// The first byte of `content` that no key line may hold (a backslash that starts no escape, a
// carriage return that ends no line), or its end. Found once for the whole file, so that the
// lines before it need no byte-by-byte look.
const char *firstBadEscape(std::string_view content) {
  const char *const end = content.data() + content.size();
  const char *bad = end;
  for (const char *at = content.data(); (at = find(at, end, '\\')) != nullptr; at += 2) {
    if (at + 1 == end || !isEscapeCode(at[1])) {
      bad = at;
      break;
    }
  }
  for (const char *at = content.data(); (at = find(at, bad, '\r')) != nullptr; ++at) {
    if (at + 1 == end || at[1] != '\n') {
      return at;
    }
  }
  return bad;
}

// Whether `text` starts with `word` (at most eight bytes), compared as one 64-bit number where
// eight bytes are at hand: the few fixed words of a key line cost no call of memcmp on 32-bit
// targets.
template <std::size_t N> bool startsWithWord(std::string_view text, const char (&word)[N]) {
  constexpr std::size_t kSize = N - 1;
  static_assert(kSize <= sizeof(std::uint64_t));
  if (text.size() < sizeof(std::uint64_t)) {
    return text.starts_with(std::string_view(word, kSize));
  }
  std::array<char, sizeof(std::uint64_t)> wanted{};
  std::array<unsigned char, sizeof(std::uint64_t)> mask{};
  for (std::size_t i = 0; i < kSize; ++i) {
    wanted[i] = word[i];
    mask[i] = 0xFF;
  }
  std::uint64_t given = 0;
  std::memcpy(&given, text.data(), sizeof given);
  return ((given ^ std::bit_cast<std::uint64_t>(wanted)) & std::bit_cast<std::uint64_t>(mask)) == 0;
}

// Whether the line from `begin` to `end` (its line end), which holds no bad escape, is a key
// line, checked with a few calls of memchr in the shape of every line the system writes; a
// line it does not confirm goes to keyFault, which names the fault. The search for tabs runs
// on past the line: `tab` is the first tab at or after `begin` (or null), and is left at the
// first tab after the line's last field, which is the next line's first tab when this line is
// one. So a line costs two runs of memchr, one for its end and one for its tabs.
bool isPlainKey(const char *begin, const char *end, const char *content_end, const char *&tab) {
  const char *const feed_end = tab;
  if (feed_end == nullptr || feed_end >= end || feed_end == begin) {
    return false;
  }
  const std::string_view rest(feed_end + 1, static_cast<std::size_t>(end - feed_end - 1));
  std::string_view kind;
  if (startsWithWord(rest, "release\t")) {
    kind = rest.substr(8);
  } else if (startsWithWord(rest, "commit\t")) {
    kind = rest.substr(7);
  } else {
    return false;
  }
  if (startsWithWord(kind, "link\t")) {
    tab = find(kind.data() + 5, content_end, '\t');
    return kind.size() > 5 && (tab == nullptr || tab > end);
  }
  if (!startsWithWord(kind, "entry\t")) {
    return false;
  }
  const char *const instant = find(kind.data() + 6, end, '\t');
  if (instant == nullptr) {
    return false;
  }
  tab = find(instant + 1, content_end, '\t');
  return (tab == nullptr || tab > end) &&
         isInstantText(std::string_view(instant + 1, static_cast<std::size_t>(end - instant - 1)));
}

} // namespace

std::string StateKey(std::string_view feed_address, std::string_view run, std::string_view link,
                     std::string_view title, Instant instant) {
  std::string key;
  appendEscaped(key, feed_address);
  key += '\t';
  key += run;
  key += '\t';
  if (!link.empty()) {
    key += kLinkKind;
    key += '\t';
    appendEscaped(key, link);
  } else {
    key += kEntryKind;
    key += '\t';
    appendEscaped(key, title);
    key += '\t';
    key += instantText(instant);
  }
  return key.size() <= kLongestStateKey ? key : KeptStateKey(key);
}

std::string KeptStateKey(std::string_view key) {
  if (key.size() <= kLongestStateKey) {
    return std::string(key);
  }
  const std::size_t feed_end = key.find('\t');
  const std::size_t run_end = key.find('\t', feed_end + 1);
  std::string kept = feedField(key.substr(0, feed_end));
  kept += key.substr(feed_end, run_end + 1 - feed_end);
  kept += kEntryKind;
  kept += '\t';
  kept += hashed(key);
  kept += '\t';
  kept += kHashedInstant;
  return kept;
}

StateFeedLines FeedLines(std::string_view feed_address, std::string_view run) {
  std::string escaped;
  appendEscaped(escaped, feed_address);
  std::string tail(1, '\t');
  tail += run;
  tail += '\t';
  StateFeedLines lines{escaped + tail, {}, tail.size()};
  if (escaped.size() > kLongestFeedField) {
    lines.hashed = hashed(escaped) + tail;
  }
  return lines;
}

StateKeys::StateKeys(std::string_view content, std::string_view path)
    : path_(path), start_(content.data()), end_(content.data() + content.size()) {
  if (content.empty()) {
    line_ = end_; // missing or empty: nothing seen yet
    return;
  }
  std::size_t header = 0;
  if (content.starts_with(kStateHeader)) {
    header = kStateHeader.size();
  } else if (content.starts_with(kCrlfHeader)) {
    header = kCrlfHeader.size();
  } else {
    fail(start_, "not a ghfeed state file");
    return;
  }
  line_ = content.data() + header;
  bad_escape_ = firstBadEscape(content.substr(header));
  tab_ = find(line_, end_, '\t');
}

std::optional<StateKeyLine> StateKeys::Next() {
  if (line_ == end_) {
    return std::nullopt;
  }
  const char *const line = line_;
  const char *const line_end = find(line, end_, '\n');
  if (line_end == nullptr) {
    return fail(line, "line not ended");
  }
  const char *key_end = line_end;
  if (key_end != line && key_end[-1] == '\r') {
    --key_end;
  }
  const std::string_view key(line, static_cast<std::size_t>(key_end - line));
  std::size_t feed_size = static_cast<std::size_t>(tab_ - line);
  const bool holds_bad_escape = bad_escape_ >= line && bad_escape_ < key_end;
  if (holds_bad_escape || !isPlainKey(line, key_end, end_, tab_)) {
    if (const char *why = keyFault(key)) {
      return fail(line, why);
    }
    feed_size = key.find('\t');
    tab_ = find(line_end, end_, '\t'); // the next line's first tab
  }
  line_ = line_end + 1;
  return StateKeyLine{key, feed_size};
}

std::nullopt_t StateKeys::fail(const char *line, std::string_view reason) {
  // Lines are counted only here, where a message needs the number.
  const std::size_t line_number = 1 + static_cast<std::size_t>(std::count(start_, line, '\n'));
  fault_ = parseFault(path_, line_number, reason);
  line_ = end_;
  return std::nullopt;
}

Status StateKeys::Checked() const {
  if (fault_) {
    return Fail(*fault_);
  }
  return {};
}
