// Feed dates: any text, in every form the date reader tries; the shortcut for the common
// notations must read it as the trial of the forms does, and no form that the text's marks pass
// over may read it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "feed/dates/date_forms.hpp"
#include "feed/dates/feed_date.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const auto read = ReadFeedDate(text);
  const auto by_forms = ReadFeedDateByForms(text);
  if (read.has_value() != by_forms.has_value() ||
      (read && (read->instant != by_forms->instant || read->form != by_forms->form))) {
    std::abort();
  }
  const DateMarkCounts marks = CountDateMarks(text);
  for (std::span<const DateForm> forms : {GeneralDateForms(), NamedZoneDateForms()}) {
    for (const DateForm &form : forms) {
      if (!MarksFit(form.pattern, marks) && MatchDatePattern(form.pattern, text)) {
        std::abort();
      }
    }
  }
  return 0;
}
