// Feed dates: any text, in every form the date reader tries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed/dates/feed_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  (void)ParseFeedDate(std::string_view(reinterpret_cast<const char *>(data), size));
  return 0;
}
