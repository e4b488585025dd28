#include "options.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/ascii.hpp"
#include "base/quote.hpp"
#include "feed/url/url.hpp"

namespace {

// Why a value of an integer option was refused; the words go into the message.
enum class IntFault { None, Syntax, Range };

struct IntParse {
  std::int32_t value = 0;
  IntFault fault = IntFault::None;
};

// An integer literal: optional sign; then 0x/0X, 0o/0O, 0b/0B with digits of that base, a
// leading 0 with octal digits, or decimal digits. Single underscores may stand between two
// digits and between a prefix and the first digit. The whole text must be a literal before its
// range is looked at, so "99999999999x" is a syntax fault, not a range fault.
IntParse parseIntLiteral(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  bool after_prefix = false; // an underscore may follow a prefix of two characters
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
    case 'x':
    case 'X':
      base = 16;
      break;
    case 'o':
    case 'O':
      base = 8;
      break;
    case 'b':
    case 'B':
      base = 2;
      break;
    default:
      break;
    }
    if (base != 10) {
      text.remove_prefix(2);
      after_prefix = true;
    }
  }
  if (base == 10 && text.size() >= 2 && text[0] == '0') {
    base = 8; // the leading 0 is itself a digit, so "0_7" is fine and "0" alone is zero
  }

  // Magnitude up to 2^31, the largest a negative 32-bit value needs; more is out of range.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  bool too_large = false;
  bool any_digit = false;
  bool last_was_underscore = false;
  for (char c : text) {
    if (c == '_') {
      if (last_was_underscore || (!any_digit && !after_prefix)) {
        return {0, IntFault::Syntax};
      }
      last_was_underscore = true;
      continue;
    }
    const int digit = AsciiDigitValue(c);
    if (digit < 0 || digit >= base) {
      return {0, IntFault::Syntax};
    }
    any_digit = true;
    last_was_underscore = false;
    if (!too_large) {
      magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      too_large = magnitude > kLimit;
    }
  }
  if (!any_digit || last_was_underscore) {
    return {0, IntFault::Syntax};
  }
  if (too_large || (!negative && magnitude == kLimit)) {
    return {0, IntFault::Range};
  }
  const std::int64_t signed_value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return {static_cast<std::int32_t>(signed_value), IntFault::None};
}

// A decimal number of seconds: digits, optionally a "." and more digits (either side may be
// empty, not both), in milliseconds rounded up. Zero, and more than kMaxSecondsMilliseconds,
// are out of range.
struct SecondsParse {
  std::int64_t milliseconds = 0;
  IntFault fault = IntFault::None;
};

SecondsParse parseSeconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const auto all_digits = [](std::string_view digits) {
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) {
    return {0, IntFault::Syntax};
  }
  std::int64_t milliseconds = 0;
  for (char c : whole) {
    milliseconds = milliseconds * 10 + (c - '0') * 1000;
    if (milliseconds > kMaxSecondsMilliseconds) {
      return {0, IntFault::Range};
    }
  }
  std::int64_t scale = 100;
  bool below_a_millisecond = false;
  for (char c : fraction) {
    if (scale > 0) {
      milliseconds += (c - '0') * scale;
      scale /= 10;
    } else if (c != '0') {
      below_a_millisecond = true;
    }
  }
  if (below_a_millisecond) {
    ++milliseconds;
  }
  if (milliseconds == 0 || milliseconds > kMaxSecondsMilliseconds) {
    return {0, IntFault::Range};
  }
  return {milliseconds, IntFault::None};
}

// The boolean words, letter case exactly as listed.
std::optional<bool> parseBool(std::string_view text) {
  constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) {
    return true;
  }
  if (std::ranges::find(kFalse, text) != std::end(kFalse)) {
    return false;
  }
  return std::nullopt;
}

// The fixed texts of a bad command line.
// The argument as given, but for a value after "=", which may be an address with a password.
std::string badSyntax(std::string_view argument) {
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    return "bad flag syntax: " + std::string(argument);
  }
  return "bad flag syntax: " + std::string(argument.substr(0, equals + 1)) +
         RedactAddress(argument.substr(equals + 1));
}
std::string notDefined(std::string_view name) {
  return "flag provided but not defined: -" + std::string(name);
}
std::string badBool(std::string_view value, std::string_view name) {
  return "invalid boolean value " + QuoteText(value) + " for -" + std::string(name) +
         ": parse error";
}
std::string needsArgument(std::string_view name) {
  return "flag needs an argument: -" + std::string(name);
}
std::string badValue(std::string_view value, std::string_view name, IntFault fault) {
  return InvalidValueMessage(value, name,
                             fault == IntFault::Range ? "value out of range" : "parse error");
}

constexpr std::string_view kUsageIndent = "\n    \t";

} // namespace

// Reads the options of one command line into OptionValues; holds the cursor over the arguments.
class OptionParser {
public:
  OptionParser(std::span<const OptionSpec> table, std::span<const std::string_view> args)
      : table_(table), args_(args), values_(table) {}

  Result<ParsedOptions> Run() {
    while (next_ < args_.size()) {
      const std::string_view argument = args_[next_];
      if (argument.size() < 2 || argument[0] != '-') {
        break; // a non-option, or "-" alone: it and what follows stay unread
      }
      ++next_;
      if (argument == "--") {
        break;
      }
      const std::size_t dashes = argument[1] == '-' ? 2 : 1;
      const std::string_view body = argument.substr(dashes);
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        return Fail(badSyntax(argument));
      }
      // The name ends at the first "=" after its first character.
      const std::size_t equals = body.find('=', 1);
      const std::string_view name = body.substr(0, equals);
      std::optional<std::string_view> value;
      if (equals != std::string_view::npos) {
        value = body.substr(equals + 1);
      }

      const auto row = std::ranges::find(table_, name, &OptionSpec::name);
      if (row == table_.end()) {
        if (name == "h" || name == "help") {
          return ParsedOptions{true, std::move(values_)};
        }
        return Fail(notDefined(name));
      }
      if (Status set = setOption(*row, value); !set) {
        return std::unexpected(std::move(set.error()));
      }
    }
    return ParsedOptions{false, std::move(values_)};
  }

private:
  Status setOption(const OptionSpec &option, std::optional<std::string_view> value) {
    OptionValues::Value &slot = values_.values_[values_.indexOf(option.name, option.kind)];
    if (option.kind == OptionKind::Bool) {
      // A boolean option never takes the next argument as its value.
      if (!value) {
        slot.flag = true;
        return {};
      }
      const std::optional<bool> flag = parseBool(*value);
      if (!flag) {
        return Fail(badBool(*value, option.name));
      }
      slot.flag = *flag;
      return {};
    }
    if (!value) {
      if (next_ == args_.size()) {
        return Fail(needsArgument(option.name));
      }
      value = args_[next_++]; // whatever it is, one beginning with "-" included
    }
    if (option.kind == OptionKind::Text) {
      if (option.refusal != nullptr) {
        if (std::optional<std::string> reason = option.refusal(*value)) {
          const std::string shown =
              option.shown != nullptr ? option.shown(*value) : std::string(*value);
          return Fail(InvalidValueMessage(shown, option.name, *reason));
        }
      }
      slot.text = std::string(*value);
      slot.sources.push_back(*value);
      return {};
    }
    if (option.kind == OptionKind::Seconds) {
      const SecondsParse seconds = parseSeconds(*value);
      if (seconds.fault != IntFault::None) {
        return Fail(badValue(*value, option.name, seconds.fault));
      }
      slot.milliseconds = seconds.milliseconds;
      return {};
    }
    const IntParse number = parseIntLiteral(*value);
    if (number.fault == IntFault::None &&
        (number.value < option.minimum || number.value > option.maximum)) {
      return Fail(badValue(*value, option.name, IntFault::Range));
    }
    if (number.fault != IntFault::None) {
      return Fail(badValue(*value, option.name, number.fault));
    }
    slot.number = number.value;
    return {};
  }

  std::span<const OptionSpec> table_;
  std::span<const std::string_view> args_;
  std::size_t next_ = 0;
  OptionValues values_;
};

std::string InvalidValueMessage(std::string_view value, std::string_view name,
                                std::string_view reason) {
  return "invalid value " + QuoteText(value) + " for flag -" + std::string(name) + ": " +
         std::string(reason);
}

OptionValues::OptionValues(std::span<const OptionSpec> table)
    : table_(table), values_(table.size()) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionSpec &option = table[i];
    if (option.default_value.empty()) {
      continue;
    }
    switch (option.kind) {
    case OptionKind::Bool: {
      const std::optional<bool> flag = parseBool(option.default_value);
      if (!flag) {
        std::abort(); // a table whose default is no boolean word
      }
      values_[i].flag = *flag;
      break;
    }
    case OptionKind::Int: {
      const IntParse number = parseIntLiteral(option.default_value);
      if (number.fault != IntFault::None) {
        std::abort(); // a table whose default is no 32-bit integer literal
      }
      values_[i].number = number.value;
      break;
    }
    case OptionKind::Seconds: {
      const SecondsParse seconds = parseSeconds(option.default_value);
      if (seconds.fault != IntFault::None) {
        std::abort(); // a table whose default is no duration
      }
      values_[i].milliseconds = seconds.milliseconds;
      break;
    }
    case OptionKind::Text:
      values_[i].text = std::string(option.default_value);
      break;
    }
  }
}

std::size_t OptionValues::indexOf(std::string_view name, OptionKind kind) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (table_[i].name == name && table_[i].kind == kind) {
      return i;
    }
  }
  std::abort(); // asked for an option the table does not declare with that kind
}

bool OptionValues::Flag(std::string_view name) const {
  return values_[indexOf(name, OptionKind::Bool)].flag;
}

const std::string &OptionValues::Text(std::string_view name) const {
  return values_[indexOf(name, OptionKind::Text)].text;
}

std::int32_t OptionValues::Number(std::string_view name) const {
  return values_[indexOf(name, OptionKind::Int)].number;
}

std::int64_t OptionValues::Milliseconds(std::string_view name) const {
  return values_[indexOf(name, OptionKind::Seconds)].milliseconds;
}

const std::vector<std::string_view> &OptionValues::Sources(std::string_view name) const {
  return values_[indexOf(name, OptionKind::Text)].sources;
}

Result<ParsedOptions> ParseOptions(std::span<const OptionSpec> table,
                                   std::span<const std::string_view> args) {
  return OptionParser(table, args).Run();
}

std::string UsageScreen(std::string_view program, std::span<const OptionSpec> table) {
  std::vector<const OptionSpec *> sorted;
  sorted.reserve(table.size());
  for (const OptionSpec &option : table) {
    if (!option.hidden) {
      sorted.push_back(&option);
    }
  }
  // Byte order of the names: string_view compares as unsigned bytes.
  std::ranges::sort(sorted, {}, &OptionSpec::name);

  std::string screen = "Usage of " + std::string(program) + ":\n";
  for (const OptionSpec *option : sorted) {
    std::string entry = "  -" + std::string(option->name);
    switch (option->kind) {
    case OptionKind::Text:
      entry += " string";
      break;
    case OptionKind::Int:
      entry += " int";
      break;
    case OptionKind::Seconds:
      entry += " seconds";
      break;
    case OptionKind::Bool:
      break;
    }
    // Only a one-letter boolean option keeps its usage text on the same line.
    entry += entry.size() <= 4 ? std::string_view("\t") : kUsageIndent;
    for (char c : option->usage) {
      if (c == '\n') {
        entry += kUsageIndent;
      } else {
        entry += c;
      }
    }
    if (!option->default_value.empty()) {
      entry += " (default ";
      entry += option->kind == OptionKind::Text ? QuoteText(option->default_value)
                                                : std::string(option->default_value);
      entry += ')';
    }
    screen += entry;
    screen += '\n';
  }
  return screen;
}
