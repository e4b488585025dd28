// The whole path of a received body: kind detection, the reader of the kind found, and the
// records made of its entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed/atom_reader.hpp"
#include "feed/feed_reader.hpp"
#include "feed/json_feed.hpp"
#include "feed/rss_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char *>(data), size);
  Result<ParsedFeed> feed = Fail("");
  switch (DetectFeedKind(body)) {
  case FeedKind::Atom:
    feed = ReadAtomFeed(body);
    break;
  case FeedKind::RSS:
    feed = ReadRssFeed(body);
    break;
  case FeedKind::JSONFeed:
    feed = ReadJsonFeed(body);
    break;
  case FeedKind::Unrecognised:
    break;
  }
  if (feed) {
    (void)ReleasesFromFeed(*feed);
  }
  return 0;
}
