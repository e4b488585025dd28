// JSON Feed: the validity check that kind detection uses, and the reader of the items.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed/json/json_check.hpp"
#include "feed/json_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char *>(data), size);
  (void)IsValidJson(body);
  (void)ReadJsonFeed(body);
  return 0;
}
