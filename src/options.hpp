// The option set: one table of options drives parsing, the messages of a bad command line and
// the usage screen. What the options mean, and what happens after parsing, belongs to run
// control; printing and exit statuses belong to main.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

// What an option's value is. Seconds: a decimal number of seconds greater than 0, such as
// "1" or "0.5", held as milliseconds rounded up and at most kMaxSecondsMilliseconds.
enum class OptionKind { Bool, Text, Int, Seconds };

// The longest duration a Seconds option takes, in milliseconds: what a signed 32-bit count of
// milliseconds holds, so the value fits every platform's `long`.
inline constexpr std::int64_t kMaxSecondsMilliseconds = 2147483647;

// One row of the option table.
struct OptionSpec {
  std::string_view name; // written after one dash or two, case-sensitive
  OptionKind kind;
  std::string_view usage; // the text of the option's entry on the usage screen
  // The value the option holds when the command line does not set it, written as it would be
  // on the command line. Empty means the empty value of its kind (empty text, false, 0), which
  // the usage screen does not show.
  std::string_view default_value;
  // Left out of the usage screen (options added after the first six, which keep that screen
  // as it always was); parsed like any other.
  bool hidden = false;
  // The least and the most value an Int option takes; beyond them the value is out of range.
  std::int32_t minimum = INT32_MIN;
  std::int32_t maximum = INT32_MAX;
  // For a Text option: the reason a value is refused, or none when it is taken; null takes
  // every value.
  std::optional<std::string> (*refusal)(std::string_view value) = nullptr;
  // How a refused value shows in the message (one that may hold a password hides it); null
  // shows it as given.
  std::string (*shown)(std::string_view value) = nullptr;
};

// "invalid value \"VALUE\" for flag -NAME: REASON", the message of a refused value.
[[nodiscard]] std::string InvalidValueMessage(std::string_view value, std::string_view name,
                                              std::string_view reason);

// The values of all options of a table after parsing, looked up by name. Asking for a name
// the table does not hold, or with the wrong kind, is a programming error and aborts.
class OptionValues {
public:
  explicit OptionValues(std::span<const OptionSpec> table);

  [[nodiscard]] bool Flag(std::string_view name) const;
  [[nodiscard]] const std::string &Text(std::string_view name) const;
  [[nodiscard]] std::int32_t Number(std::string_view name) const;
  // A Seconds option's value in milliseconds; 0 when the command line did not set it.
  [[nodiscard]] std::int64_t Milliseconds(std::string_view name) const;
  // Where each value the command line gave a Text option stands in the arguments parsed, in
  // order (the last one is the value): views into the arguments themselves.
  [[nodiscard]] const std::vector<std::string_view> &Sources(std::string_view name) const;

private:
  friend class OptionParser;
  struct Value {
    bool flag = false;
    std::int32_t number = 0;
    std::int64_t milliseconds = 0;
    std::string text;
    std::vector<std::string_view> sources;
  };
  [[nodiscard]] std::size_t indexOf(std::string_view name, OptionKind kind) const;

  std::span<const OptionSpec> table_;
  std::vector<Value> values_;
};

// What a command line gave: the option values, or a request for the usage screen.
struct ParsedOptions {
  bool help_requested = false; // -h or -help was given; the values are then incomplete
  OptionValues values;
};

// Parses `args` (the arguments after the invocation name) against `table`, left to right,
// stopping at the first argument that is no option ("-" alone, or not beginning with "-") and
// after "--". A bad command line gives the one message line that tells why (without its line
// feed). Arguments after the options are not looked at.
[[nodiscard]] Result<ParsedOptions> ParseOptions(std::span<const OptionSpec> table,
                                                 std::span<const std::string_view> args);

// The usage screen of `table` for the invocation name `program`: "Usage of PROGRAM:" and one
// entry per option in byte order of the names, every line ended by a line feed. Hidden options
// have no entry.
std::string UsageScreen(std::string_view program, std::span<const OptionSpec> table);
