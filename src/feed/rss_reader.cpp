#include "feed/rss_reader.hpp"

// Placeholder until the RSS reader is built.
Result<ParsedFeed> ReadRssFeed(std::string_view) { return Fail("the RSS reader is not built yet"); }
