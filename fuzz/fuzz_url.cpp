// URI references: the input up to its first line feed is a base, the rest a reference; both are
// parsed, written back in normal form, and the reference resolved both ways; the check of the
// reference must give the parse's verdict and message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view base_text = input.substr(0, split);
  const std::string_view reference_text =
      split == std::string_view::npos ? input : input.substr(split + 1);
  (void)RedactAddress(input);
  (void)ParseAddress(base_text);
  const Result<Uri> base = ParseUriReference(base_text);
  const Result<Uri> reference = ParseUriReference(reference_text);
  const Status checked = CheckUriReference(reference_text); // says what the parse says
  if (checked.has_value() != reference.has_value() ||
      (!checked && checked.error().message != reference.error().message)) {
    std::abort();
  }
  if (base && reference) {
    (void)FormatUri(ResolveReference(*base, *reference));
    (void)FormatUri(ResolveAsDirectory(*base, *reference));
  }
  if (reference) {
    (void)FormatUri(*reference);
  }
  return 0;
}
