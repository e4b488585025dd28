// Feed dates: any text, in every form the date reader tries; the shortcut for the common
// notations must read it as the trial of the forms does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/dates/feed_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto read = ReadFeedDate(text);
  const auto by_forms = ReadFeedDateByForms(text);
  if (read.has_value() != by_forms.has_value() ||
      (read && (read->instant != by_forms->instant || read->form != by_forms->form))) {
    std::abort();
  }
  return 0;
}
