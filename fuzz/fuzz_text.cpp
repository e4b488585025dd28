// The text rule: the first byte chooses the element's type and mode and whether a base is in
// force; the rest is its raw inner markup. Character references are decoded on their own too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "feed/feed_text.hpp"
#include "feed/html/char_refs.hpp"
#include "feed/url/url.hpp"

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypeModes = {{
    {"", ""},
    {"text", ""},
    {"html", ""},
    {"xhtml", ""},
    {"text/html", ""},
    {"", "escaped"},
    {"application/octet-stream", "base64"},
    {"HTML", "xml"},
}};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view raw(reinterpret_cast<const char *>(data) + 1, size - 1);
  const auto [type, mode] = kTypeModes[data[0] % kTypeModes.size()];
  std::optional<Uri> base;
  if (data[0] & 0x80) {
    base = *ParseUriReference("https://example.com/o/r/releases");
  }
  (void)DecodeCharacterReferences(raw);
  (void)ReadPlainText(raw);
  (void)ReadAtomText(raw, type, mode, base);
  return 0;
}
