// The notation in which date forms are written and the one matcher that reads a
// text by a form. Owns the fields, their digit rules and the checks of month,
// day, clock and offset ranges. Which forms exist and in what order they are
// tried is date_forms'; what a zone abbreviation stands for is feed_date's.
//
// Notation: a field in braces, e.g. "{yyyy}-{MM}-{dd}T{H}:{mm}:{ss}{Z/±hh:mm}";
// any other character stands for itself, letter case included, and a space
// stands for a run of one or more spaces. Forms are compiled at build time, so
// matching allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The English month and weekday names, lower case, January and Sunday first; their first three
// letters are the abbreviations.
inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december",
};
inline constexpr std::array<std::string_view, 7> kWeekdayNames = {
    "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
};

// One element of a date form.
enum class DateField : std::uint8_t {
  kLiteral,         // text present as written
  kSpaces,          // one or more spaces
  kYear4,           // {yyyy}: exactly four digits
  kYear2,           // {yy}: 69 to 99 in the 1900s, 00 to 68 in the 2000s
  kMonth2,          // {MM}: exactly two digits
  kMonth,           // {M}: one digit, or two where two follow
  kMonthAbbr,       // {MMM}: "Jan" to "Dec" in any letter case
  kMonthName,       // {MMMM}: "January" to "December" in any letter case
  kDay2,            // {dd}
  kDay,             // {d}
  kDaySpaced,       // {_d}: {d} after one optional extra space
  kWeekdayAbbr,     // {EEE}: "Sun" to "Sat"; not compared with the date
  kWeekdayName,     // {EEEE}: "Sunday" to "Saturday"; not compared with the date
  kHour,            // {H}: 0 to 23, one digit or two where two follow
  kHour12,          // {h}: 0 to 12, one digit or two where two follow
  kHour12Two,       // {hh}: 0 to 12, exactly two digits
  kMinute2,         // {mm}
  kMinute,          // {m}: one or two digits
  kSecond2,         // {ss}; a following ".digits" or ",digits" is its fraction
  kSecond,          // {s}: one or two digits; the same fraction rule
  kTenths,          // {.f}: a full stop or comma and exactly one digit
  kMeridiemUpper,   // {AM}: "AM" or "PM"
  kMeridiemLower,   // {am}: "am" or "pm"
  kAfternoonDots,   // {p.m.}: the text "p.m.", which marks an afternoon
  kOffsetHhmm,      // {±hhmm}
  kOffsetHhColonMm, // {±hh:mm}
  kOffsetHh,        // {±hh}
  kOffsetHhMmSs,    // {±hh:mm:ss}
  kOffsetOrZ,       // {Z/±hh:mm}: "Z" (UTC) or {±hh:mm}
  kOffsetMinus700,  // {-700}: the text "-700", read as seven hours west of UTC
  kZone,            // {zone}: a zone abbreviation
};

// One element of a compiled form; a literal is the notation's bytes [start,
// start + length).
struct DateToken {
  DateField field = DateField::kLiteral;
  std::uint8_t start = 0;
  std::uint8_t length = 0;
};

inline constexpr std::size_t kMaxDateTokens = 20;

// What the first byte of a text that a form reads must be, so that most forms
// are passed over at the first byte.
enum class DateLead : std::uint8_t { kAny, kDigit, kLetter, kByte };

// The marks counted in a text and in a form: runs of spaces, and ",", ":", "-", "/" and "."
// (in a form, in its literals). Each literal of a form takes bytes of its own and each run of
// spaces of a form takes a whole run of the text, so a text with fewer of any mark than the
// form is not read by it. Only runs of spaces and {_d} take spaces, so neither is a text with
// more runs than the form's runs and {_d} fields together. The counts, up to 127, are the
// bytes of one word, that of the runs the lowest.
inline constexpr std::string_view kDateMarks = " ,:-/.";
using DateMarkCounts = std::uint64_t;

// The counts `counts` with one more of mark number `mark`, kept at most 127.
constexpr DateMarkCounts AddDateMark(DateMarkCounts counts, std::size_t mark) {
  const unsigned shift = 8 * static_cast<unsigned>(mark);
  return ((counts >> shift) & 0xFF) == 127 ? counts : counts + (std::uint64_t{1} << shift);
}

// A form compiled from its notation. `valid` is false when the notation has an
// unknown field, an unpaired brace, too many elements or is longer than 255
// bytes.
struct DatePattern {
  std::string_view notation;
  std::array<DateToken, kMaxDateTokens> tokens{};
  std::uint8_t size = 0;
  bool valid = false;
  DateLead lead = DateLead::kAny;
  char lead_byte = 0;               // with DateLead::kByte
  DateMarkCounts least_marks = 0;   // of the literals and the runs of spaces
  std::uint8_t most_space_runs = 0; // the runs of spaces and the {_d} fields
};

namespace date_pattern_detail {

struct FieldName {
  std::string_view name;
  DateField field;
};

inline constexpr FieldName kFieldNames[] = {
    {"yyyy", DateField::kYear4},
    {"yy", DateField::kYear2},
    {"MM", DateField::kMonth2},
    {"M", DateField::kMonth},
    {"MMM", DateField::kMonthAbbr},
    {"MMMM", DateField::kMonthName},
    {"dd", DateField::kDay2},
    {"d", DateField::kDay},
    {"_d", DateField::kDaySpaced},
    {"EEE", DateField::kWeekdayAbbr},
    {"EEEE", DateField::kWeekdayName},
    {"H", DateField::kHour},
    {"h", DateField::kHour12},
    {"hh", DateField::kHour12Two},
    {"mm", DateField::kMinute2},
    {"m", DateField::kMinute},
    {"ss", DateField::kSecond2},
    {"s", DateField::kSecond},
    {".f", DateField::kTenths},
    {"AM", DateField::kMeridiemUpper},
    {"am", DateField::kMeridiemLower},
    {"p.m.", DateField::kAfternoonDots},
    {"±hhmm", DateField::kOffsetHhmm},
    {"±hh:mm", DateField::kOffsetHhColonMm},
    {"±hh", DateField::kOffsetHh},
    {"±hh:mm:ss", DateField::kOffsetHhMmSs},
    {"Z/±hh:mm", DateField::kOffsetOrZ},
    {"-700", DateField::kOffsetMinus700},
    {"zone", DateField::kZone},
};

} // namespace date_pattern_detail

// Compiles a form's notation; meant for constant evaluation, so a bad notation
// is caught at build time by a static_assert on `valid`.
constexpr DatePattern CompileDatePattern(std::string_view notation) {
  DatePattern pattern;
  pattern.notation = notation;
  if (notation.empty() || notation.size() > 255) {
    return pattern;
  }
  std::size_t i = 0;
  while (i < notation.size()) {
    if (pattern.size == kMaxDateTokens) {
      return DatePattern{};
    }
    DateToken token;
    if (notation[i] == '{') {
      const std::size_t close = notation.find('}', i);
      if (close == std::string_view::npos) {
        return DatePattern{};
      }
      const std::string_view name = notation.substr(i + 1, close - i - 1);
      bool known = false;
      for (const auto &entry : date_pattern_detail::kFieldNames) {
        if (entry.name == name) {
          token.field = entry.field;
          known = true;
        }
      }
      if (!known) {
        return DatePattern{};
      }
      if (token.field == DateField::kDaySpaced) {
        ++pattern.most_space_runs;
      }
      i = close + 1;
    } else if (notation[i] == ' ') {
      while (i < notation.size() && notation[i] == ' ') {
        ++i;
      }
      token.field = DateField::kSpaces;
      pattern.least_marks = AddDateMark(pattern.least_marks, 0);
      ++pattern.most_space_runs;
    } else {
      const std::size_t start = i;
      while (i < notation.size() && notation[i] != '{' && notation[i] != ' ') {
        if (notation[i] == '}') {
          return DatePattern{};
        }
        if (const std::size_t mark = kDateMarks.find(notation[i]); mark != std::string_view::npos) {
          pattern.least_marks = AddDateMark(pattern.least_marks, mark);
        }
        ++i;
      }
      token = DateToken{DateField::kLiteral, static_cast<std::uint8_t>(start),
                        static_cast<std::uint8_t>(i - start)};
    }
    pattern.tokens[pattern.size++] = token;
  }
  const DateToken first = pattern.tokens[0];
  switch (first.field) {
  case DateField::kLiteral:
    pattern.lead = DateLead::kByte;
    pattern.lead_byte = notation[first.start];
    break;
  case DateField::kYear4:
  case DateField::kYear2:
  case DateField::kMonth2:
  case DateField::kMonth:
  case DateField::kDay2:
  case DateField::kDay:
  case DateField::kHour:
  case DateField::kHour12:
  case DateField::kHour12Two:
  case DateField::kMinute2:
  case DateField::kMinute:
  case DateField::kSecond2:
  case DateField::kSecond:
    pattern.lead = DateLead::kDigit;
    break;
  case DateField::kMonthAbbr:
  case DateField::kMonthName:
  case DateField::kWeekdayAbbr:
  case DateField::kWeekdayName:
    pattern.lead = DateLead::kLetter;
    break;
  default:
    pattern.lead = DateLead::kAny;
    break;
  }
  pattern.valid = true;
  return pattern;
}

// What a text gives by a form: a checked civil date and clock time, and the
// text's offset and zone abbreviation, not yet applied.
struct DateReading {
  std::int64_t year = 0; // 0 when the form has no year field
  int month = 1;
  int day = 1;
  int hour = 0; // 0 to 23, any "AM" or "PM" applied
  int minute = 0;
  int second = 0;
  std::int32_t nanosecond = 0;
  std::optional<std::int32_t> offset; // seconds east of UTC from an offset field; "Z" gives 0
  std::string_view zone;              // the zone field's text; empty when the form has none
};

// Reads the whole of `text` by `pattern`, or gives none: a field that does not
// match, text left over, a month outside 1 to 12, a day that the month does not
// have, or a clock time out of range. Nothing is retried: each field takes what
// its rule says and the cursor only moves forward.
// The marks of `text`.
DateMarkCounts CountDateMarks(std::string_view text);

// Whether a text of these marks holds as many of each as the form, and no more runs of spaces
// than it takes: false when the form cannot read it. Each byte of (text | 0x80) - form keeps
// its high bit exactly where the text has as many, and no byte borrows from the next.
inline bool MarksFit(const DatePattern &pattern, DateMarkCounts marks) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  return (((marks | kHigh) - pattern.least_marks) & kHigh) == kHigh &&
         (marks & 0xFF) <= pattern.most_space_runs;
}

[[nodiscard]] std::optional<DateReading> MatchDatePattern(const DatePattern &pattern,
                                                          std::string_view text);
