// The date forms that feeds are read by, in the order in which they are tried:
// the general forms, then the named-zone forms, which end in a zone
// abbreviation. Only the data lives here; date_pattern reads it and feed_date
// decides the zone.
#pragma once

#include <span>
#include <string_view>

#include "feed/dates/date_pattern.hpp"

// A form and the label it is known by ("A3", "B16").
struct DateForm {
  std::string_view label;
  DatePattern pattern;
};

// The general forms A1 to A127, in the order of trial.
std::span<const DateForm> GeneralDateForms();

// The named-zone forms B1 to B45, in the order of trial.
std::span<const DateForm> NamedZoneDateForms();
