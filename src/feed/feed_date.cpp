#include "feed/feed_date.hpp"

// Placeholder until the date reader is built.
std::optional<Instant> ParseFeedDate(std::string_view) { return std::nullopt; }
