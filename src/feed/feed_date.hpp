// The one date reader of all feed kinds.
#pragma once

#include <optional>
#include <string_view>

#include "feed/instant.hpp"

// The instant a feed's date text names, in UTC, or none. A text that reads as no date is
// never an error.
std::optional<Instant> ParseFeedDate(std::string_view text);
