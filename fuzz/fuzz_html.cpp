// HTML content: removing a wrapping div and resolving links against a base, both through the
// HTML parser and the serialiser, and the two together on one parse, which must give what the
// two steps one after the other give. The first byte chooses the base (none, a file-like path,
// a directory path, a relative one).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "feed/html/html_content.hpp"
#include "feed/url/url.hpp"

namespace {
constexpr std::array<std::string_view, 3> kBases = {"https://example.com/o/r/releases",
                                                    "http://[::1]:8080/a/b/", "../docs/"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view markup(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::optional<Uri> base;
  if (data[0] % 4 < kBases.size()) {
    base = *ParseUriReference(kBases[data[0] % 4]);
  }
  const std::string unwrapped = UnwrapSingleDiv(markup);
  (void)ResolveLinksInHtml(base, markup);
  if (ResolveLinksInUnwrappedDiv(base, markup) != ResolveLinksInHtml(base, unwrapped)) {
    std::abort();
  }
  return 0;
}
