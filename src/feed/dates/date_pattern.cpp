/*
 * Reads a text by a compiled form: a cursor moves forward over the text while the form's tokens,
 * in order, each take their bytes and fill in a shared reading. The first token that fails ends
 * the match with no result, and so does text left over. Clock and offset ranges are checked as
 * they are read, whereas AM or PM, the month and the day wait until the tokens are done. Counting
 * the marks is a separate pass over the text, whose result can be compared with a form's own
 * counts before a match is tried.
 */
#include "feed/dates/date_pattern.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "feed/dates/instant.hpp"

namespace {

// Whether the text's first byte can start a text of the form.
bool LeadFits(const DatePattern &pattern, std::string_view text) {
  // This comes first because front() on an empty view is undefined.
  if (text.empty()) {
    return pattern.lead == DateLead::kAny;
  }
  const char c = text.front();
  switch (pattern.lead) {
  case DateLead::kAny:
    return true;
  case DateLead::kDigit:
    return IsAsciiDigit(c);
  case DateLead::kLetter:
    return IsAsciiAlpha(c);
  case DateLead::kByte:
    return c == pattern.lead_byte;
  }
  return true;
}

// The matching state: the text not yet read and the fields read so far.
struct Matcher {
  // A view of the caller's text that shrinks from the front; the zone in the reading points into
  // the same bytes, so the text must outlive the reading.
  std::string_view rest;
  DateReading reading;
  // Kept apart from the hour because a form may place the marker before the hour; MatchDatePattern
  // combines the two.
  enum class Meridiem : std::uint8_t { kNone, kAm, kPm } meridiem = Meridiem::kNone;

  // On failure nothing is consumed, so callers can try another literal or treat this one as
  // optional.
  bool TakeLiteral(std::string_view literal) {
    if (!rest.starts_with(literal)) {
      return false;
    }
    rest.remove_prefix(literal.size());
    return true;
  }

  bool TakeSpaces() {
    // With nothing but spaces left the search gives npos, which min turns into the remaining
    // length; on empty text that is 0 and the field fails.
    const std::size_t n = std::min(rest.find_first_not_of(' '), rest.size());
    rest.remove_prefix(n);
    return n > 0;
  }

  // Exactly `count` digits.
  bool TakeFixedDigits(std::size_t count, int &value) {
    if (rest.size() < count) {
      return false;
    }
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!IsAsciiDigit(rest[i])) {
        return false;
      }
      result = result * 10 + (rest[i] - '0');
    }
    rest.remove_prefix(count);
    value = result;
    return true;
  }

  // One digit, or two where two digits follow.
  bool TakeOneOrTwoDigits(int &value) {
    if (rest.empty() || !IsAsciiDigit(rest[0])) {
      return false;
    }
    // Two digits are taken whenever they are there, and none is given back: "115" gives 11 and
    // leaves "5" to the next token.
    return TakeFixedDigits(rest.size() > 1 && IsAsciiDigit(rest[1]) ? 2 : 1, value);
  }

  // The index of the name in `names` that the text starts with (its first three
  // letters when `abbreviated`), ignoring letter case.
  template <std::size_t N>
  bool TakeName(const std::array<std::string_view, N> &names, bool abbreviated, int &index) {
    // An abbreviated field takes three letters of "January" and leaves "uary", on which the next
    // token or the end check fails.
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view name = abbreviated ? names[i].substr(0, 3) : names[i];
      if (StartsWithIgnoringAsciiCase(rest, name)) {
        rest.remove_prefix(name.size());
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // A fraction of a second: the digits after a full stop or comma, the first
  // nine counting. With `tenths` exactly one digit is taken.
  bool TakeFraction(bool tenths) {
    // A mark without a digit after it is left unread, so a literal "." or "," in the form can
    // still take it.
    if (rest.size() < 2 || (rest[0] != '.' && rest[0] != ',') || !IsAsciiDigit(rest[1])) {
      return false;
    }
    std::size_t end = 1;
    std::int32_t nanosecond = 0;
    std::int32_t scale = 100'000'000;
    // The scale reaches 0 after nine digits, so further digits are consumed but add nothing: ".5"
    // gives 500000000, and the sum stays below one second.
    while (end < rest.size() && IsAsciiDigit(rest[end]) && (!tenths || end < 2)) {
      nanosecond += (rest[end] - '0') * scale;
      scale /= 10;
      ++end;
    }
    rest.remove_prefix(end);
    reading.nanosecond = nanosecond;
    return true;
  }

  // A sign and two-digit groups of hours (00 to 23), minutes and seconds (00 to
  // 59) laid out as `layout`, where '#' is a digit and ':' itself ("####",
  // "##:##", "##", "##:##:##"); east is positive.
  bool TakeOffset(std::string_view layout) {
    // This length check covers every index read in the loop below.
    if (rest.size() < 1 + layout.size() || (rest[0] != '+' && rest[0] != '-')) {
      return false;
    }
    // Groups that the layout lacks stay 0, so "##" reads as whole hours; the array holds the
    // digits of the longest layout.
    int digits[6] = {0, 0, 0, 0, 0, 0};
    std::size_t count = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const char c = rest[1 + i];
      if (layout[i] == ':') {
        if (c != ':') {
          return false;
        }
      } else if (!IsAsciiDigit(c)) {
        return false;
      } else {
        digits[count++] = c - '0';
      }
    }
    const int hours = digits[0] * 10 + digits[1];
    const int minutes = digits[2] * 10 + digits[3];
    const int seconds = digits[4] * 10 + digits[5];
    // "+99:00" is no offset: the text goes on to the later forms.
    if (hours > 23 || minutes > 59 || seconds > 59) {
      return false;
    }
    // The sign is read before the prefix is removed. "-0330" gives -(3 * 60 + 30) * 60 = -12600.
    reading.offset = (rest[0] == '-' ? -1 : 1) * ((hours * 60 + minutes) * 60 + seconds);
    rest.remove_prefix(1 + layout.size());
    return true;
  }

  bool TakeZone() {
    const std::size_t n = ZoneLength(rest);
    if (n == 0) {
      return false;
    }
    reading.zone = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }

  // The length of a sign and a whole number from 0 to 23 at the start of
  // `text`, or 0.
  static std::size_t SignedHoursLength(std::string_view text) {
    if (text.empty() || (text[0] != '+' && text[0] != '-')) {
      return 0;
    }
    std::size_t n = 1;
    int value = 0;
    while (n < text.size() && IsAsciiDigit(text[n])) {
      // The cap stops a long run of digits from overflowing, and 100 is still above 23, so the run
      // is refused. Leading zeros do no harm: "+0005" is 5.
      value = std::min(value * 10 + (text[n] - '0'), 100);
      ++n;
    }
    return n > 1 && value <= 23 ? n : 0;
  }

  // The length of the zone abbreviation at the start of `text`, or 0; the
  // alternatives are tried in order and the first that applies is taken.
  static std::size_t ZoneLength(std::string_view text) {
    if (text.starts_with("UTC")) {
      return 3;
    }
    // These hold a lower-case letter, so the count of capitals below would stop at 1 and refuse
    // them.
    if (text.starts_with("ChST") || text.starts_with("MeST")) {
      return 4;
    }
    if (text.starts_with("GMT")) {
      // A number out of range is not part of the zone: "GMT+5" has length 5, but "GMT+24" has
      // length 3 and leaves "+24" unread.
      return 3 + SignedHoursLength(text.substr(3));
    }
    if (const std::size_t n = SignedHoursLength(text)) {
      return n;
    }
    std::size_t capitals = 0;
    // The whole run is counted, so six capitals give no zone rather than their first three.
    while (capitals < text.size() && IsAsciiUpper(text[capitals])) {
      ++capitals;
    }
    switch (capitals) {
    case 3:
      return 3;
    case 4:
      return text[3] == 'T' || text.starts_with("WITA") ? 4 : 0;
    case 5:
      return text[4] == 'T' ? 5 : 0;
    default:
      return 0;
    }
  }

  bool TakeMeridiem(std::string_view am, std::string_view pm) {
    if (TakeLiteral(am)) {
      meridiem = Meridiem::kAm;
      return true;
    }
    if (TakeLiteral(pm)) {
      meridiem = Meridiem::kPm;
      return true;
    }
    return false;
  }

  bool TakeHour(bool twelve_hour, bool two_digits) {
    int hour = 0;
    // A twelve-hour field accepts 0 as well as 12. Digits consumed before a range failure are not
    // put back, since the failure ends the match.
    if (!(two_digits ? TakeFixedDigits(2, hour) : TakeOneOrTwoDigits(hour)) ||
        hour > (twelve_hour ? 12 : 23)) {
      return false;
    }
    reading.hour = hour;
    return true;
  }

  bool TakeSixtieth(bool two_digits, int &value) {
    int result = 0;
    if (!(two_digits ? TakeFixedDigits(2, result) : TakeOneOrTwoDigits(result)) || result > 59) {
      return false;
    }
    value = result;
    return true;
  }

  bool TakeSecond(bool two_digits, bool tenths_follow) {
    if (!TakeSixtieth(two_digits, reading.second)) {
      return false;
    }
    // The fraction must be left for a tenths token that follows, which would otherwise find
    // nothing and fail.
    if (!tenths_follow) {
      TakeFraction(false); // a fraction written after the seconds is theirs
    }
    return true;
  }

  bool Take(const DatePattern &pattern, std::size_t index) {
    const DateToken token = pattern.tokens[index];
    // The bound is tested before the next token is looked at.
    const bool tenths_follow =
        index + 1 < pattern.size && pattern.tokens[index + 1].field == DateField::kTenths;
    int value = 0;
    switch (token.field) {
    case DateField::kLiteral:
      return TakeLiteral(pattern.notation.substr(token.start, token.length));
    case DateField::kSpaces:
      return TakeSpaces();
    case DateField::kYear4:
      if (!TakeFixedDigits(4, value)) {
        return false;
      }
      reading.year = value;
      return true;
    case DateField::kYear2:
      if (!TakeFixedDigits(2, value)) {
        return false;
      }
      // 69 gives 1969 and 68 gives 2068.
      reading.year = value >= 69 ? 1900 + value : 2000 + value;
      return true;
    case DateField::kMonth2:
      // Any two digits pass here, "13" and "00" included; MatchDatePattern refuses them at the
      // end.
      return TakeFixedDigits(2, reading.month);
    case DateField::kMonth:
      return TakeOneOrTwoDigits(reading.month);
    case DateField::kMonthAbbr:
    case DateField::kMonthName:
      if (!TakeName(kMonthNames, token.field == DateField::kMonthAbbr, value)) {
        return false;
      }
      reading.month = value + 1;
      return true;
    case DateField::kDay2:
      return TakeFixedDigits(2, reading.day);
    case DateField::kDaySpaced:
      // The result is ignored because the space is optional.
      TakeLiteral(" ");
      return TakeOneOrTwoDigits(reading.day);
    case DateField::kDay:
      return TakeOneOrTwoDigits(reading.day);
    case DateField::kWeekdayAbbr:
    case DateField::kWeekdayName:
      // The index is dropped, so a weekday that disagrees with the date still matches.
      return TakeName(kWeekdayNames, token.field == DateField::kWeekdayAbbr, value);
    case DateField::kHour:
      return TakeHour(false, false);
    case DateField::kHour12:
      return TakeHour(true, false);
    case DateField::kHour12Two:
      return TakeHour(true, true);
    case DateField::kMinute2:
    case DateField::kMinute:
      return TakeSixtieth(token.field == DateField::kMinute2, reading.minute);
    case DateField::kSecond2:
    case DateField::kSecond:
      return TakeSecond(token.field == DateField::kSecond2, tenths_follow);
    case DateField::kTenths:
      return TakeFraction(true);
    case DateField::kMeridiemUpper:
      return TakeMeridiem("AM", "PM");
    case DateField::kMeridiemLower:
      return TakeMeridiem("am", "pm");
    case DateField::kAfternoonDots:
      if (!TakeLiteral("p.m.")) {
        return false;
      }
      meridiem = Meridiem::kPm;
      return true;
    case DateField::kOffsetHhmm:
      return TakeOffset("####");
    case DateField::kOffsetHhColonMm:
      return TakeOffset("##:##");
    case DateField::kOffsetHh:
      return TakeOffset("##");
    case DateField::kOffsetHhMmSs:
      return TakeOffset("##:##:##");
    case DateField::kOffsetOrZ:
      if (TakeLiteral("Z")) {
        // An offset of 0 differs from an unset one, which means that no offset field was read.
        reading.offset = 0;
        return true;
      }
      return TakeOffset("##:##");
    case DateField::kOffsetMinus700:
      // Three digits do not fit the four-digit layout of TakeOffset, hence a literal of its own.
      if (!TakeLiteral("-700")) {
        return false;
      }
      reading.offset = -7 * 3600;
      return true;
    case DateField::kZone:
      return TakeZone();
    }
    return false;
  }
};

} // namespace

DateMarkCounts CountDateMarks(std::string_view text) {
  DateMarkCounts marks = 0;
  char last = '\0';
  for (const char c : text) {
    switch (c) {
    case ' ':
      if (last != ' ') {
        marks = AddDateMark(marks, 0);
      }
      break;
    case ',':
    case ':':
    case '-':
    case '/':
    case '.':
      // The position in kDateMarks is the number of the byte that counts the mark, so each
      // character listed above must also be in kDateMarks.
      marks = AddDateMark(marks, kDateMarks.find(c));
      break;
    default:
      break;
    }
    // Updated for every character, so that "a b c" counts two runs of spaces while "a  b" counts
    // one.
    last = c;
  }
  return marks;
}

std::optional<DateReading> MatchDatePattern(const DatePattern &pattern, std::string_view text) {
  if (!pattern.valid || !LeadFits(pattern, text)) {
    return std::nullopt;
  }
  Matcher matcher{text, {}};
  for (std::size_t i = 0; i < pattern.size; ++i) {
    if (!matcher.Take(pattern, i)) {
      return std::nullopt;
    }
  }
  if (!matcher.rest.empty()) {
    return std::nullopt;
  }
  DateReading &reading = matcher.reading;
  // "3 PM" becomes 15 and "12 PM" stays 12, while "12 AM" becomes 0. An hour already past 12 is
  // left alone.
  if (matcher.meridiem == Matcher::Meridiem::kPm && reading.hour < 12) {
    reading.hour += 12;
  } else if (matcher.meridiem == Matcher::Meridiem::kAm && reading.hour == 12) {
    reading.hour = 0;
  }
  // Checked after all tokens because the day may come before its month or year. The month is
  // tested first, so DaysInMonth is called with 1 to 12; fields that the form lacks keep their
  // defaults.
  if (reading.month < 1 || reading.month > 12 || reading.day < 1 ||
      reading.day > DaysInMonth(reading.year, reading.month)) {
    return std::nullopt;
  }
  return reading;
}
