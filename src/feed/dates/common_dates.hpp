// The shortcut for the two notations that nearly every feed writes: RFC 3339 date-times and
// RFC 822 dates with a four-digit year, with a weekday or (with an offset) without, with
// seconds or (with a weekday) without. Read by hand in their plainest layout, they give exactly
// the reading of the first date form that reads them (A3, A7, A8, A31, A75, A78, B12 or B16;
// no form before it reads such a text), in a few dozen instructions instead of a trial of the
// forms. Any other layout, and any field out of its range, is left to the forms; what the
// reading's zone stands for is feed_date's.
#pragma once

#include <optional>
#include <string_view>

#include "feed/dates/date_pattern.hpp"

struct CommonDateReading {
  DateReading reading;
  std::string_view form; // the label of the form that would have read it
};

// The reading of `text` (trimmed) when it is written in one of the plain layouts: "2024-01-15
// T08:30:00Z" (without the space) with an optional fraction of one to nine digits and "Z" or
// "+hh:mm"; "Mon, 15 Jan 2024 08:30:00 GMT", also without ":00", with single spaces and
// "+hhmm" or three capitals as the zone; and "15 Jan 2024 08:30:00 +hhmm". None for any other
// text, which may still be a date.
std::optional<CommonDateReading> ReadCommonDate(std::string_view text);
