#include "feed/feed_reader.hpp"

// Placeholder until fetching is built: every fetch fails with a plain error.

FeedKind DetectFeedKind(std::string_view) { return FeedKind::Unrecognised; }

Result<ParsedFeed> FetchFeed(std::string_view) { return Fail("fetching is not built yet"); }

Result<std::vector<Release>> GetReleases(std::string_view) {
  return Fail("fetching is not built yet");
}

Result<std::vector<Commit>> GetCommits(std::string_view) {
  return Fail("fetching is not built yet");
}
