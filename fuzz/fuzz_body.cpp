// The whole path of a received body, as a fetch reads it: kind detection, the reader of the
// kind found (in a buffer with the spare capacity a fetch asks the HTTP client for), and the
// records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "feed/feed_reader.hpp"
#include "feed/json_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string body;
  body.reserve(size + kJsonFeedPadding);
  body.assign(reinterpret_cast<const char *>(data), size);
  if (Result<ParsedFeed> feed = ReadFeedBody(body)) {
    (void)ReleasesFromFeed(*std::move(feed));
  }
  return 0;
}
