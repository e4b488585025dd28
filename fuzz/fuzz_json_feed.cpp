// JSON Feed: the validity check that kind detection uses, the reader of the items, and the one
// pass that does both, held to them: whenever it is sure, the text is valid JSON and the reader
// gives the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "feed/json/json_check.hpp"
#include "feed/json_feed.hpp"
#include "feed/leading_bytes.hpp"

namespace {

bool SameEntries(const ParsedFeed &a, const ParsedFeed &b) {
  if (a.entries.size() != b.entries.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    const FeedEntry &x = a.entries[i];
    const FeedEntry &y = b.entries[i];
    if (x.title != y.title || x.content != y.content || x.link != y.link ||
        x.published != y.published) {
      return false;
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string body(reinterpret_cast<const char *>(data), size);
  (void)ReadJsonFeed(body);
  body.reserve(size + kJsonFeedPadding);
  if (const std::optional<ParsedFeed> one_pass = ReadJsonFeedInOnePass(body)) {
    const Result<ParsedFeed> read = ReadValidJsonFeedInPlace(body);
    if (!IsValidJson(SkipLeadingBytes(body)) || !read || !SameEntries(*one_pass, *read)) {
      std::abort();
    }
  }
  return 0;
}
