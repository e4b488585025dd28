#include "feed/json_feed.hpp"

// Placeholder until the JSON Feed reader is built.
Result<ParsedFeed> ReadJsonFeed(std::string_view) { return Fail("the JSON Feed reader is not built yet"); }

bool IsValidJson(std::string_view) { return false; }
