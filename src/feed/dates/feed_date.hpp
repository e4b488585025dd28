// The one date reader of all feed kinds: a feed's date text to an instant in
// UTC. Owns the order in which the date forms are tried and what a zone
// abbreviation stands for; the forms are date_forms', the matching
// date_pattern's and the zones zone_database's.
#pragma once

#include <optional>
#include <string_view>

#include "feed/dates/instant.hpp"

// The instant a feed's date text names, in UTC, or none. A text that reads as
// no date is never an error.
std::optional<Instant> ParseFeedDate(std::string_view text);

// An instant and the label of the form that read it ("A3", "B16").
struct FeedDateReading {
  Instant instant;
  std::string_view form;
};

// ParseFeedDate with the form that gave the instant, for tests and diagnostics.
std::optional<FeedDateReading> ReadFeedDate(std::string_view text);

// ReadFeedDate by the trial of the forms alone, without the shortcut of common_dates, which
// must give the same; for tests.
std::optional<FeedDateReading> ReadFeedDateByForms(std::string_view text);
