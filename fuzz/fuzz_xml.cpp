// The XML reader's token walk. A first byte below the number of labels puts an XML declaration
// naming that encoding before the rest, so the fuzzer reaches every conversion; each start tag
// is then, by a byte of the input, walked into, skipped, read as raw inner markup or read as
// direct text, and its attributes and namespace looked up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feed/xml/xml_reader.hpp"

namespace {
constexpr std::array<std::string_view, 12> kLabels = {
    "utf-8",  "windows-1252", "iso-8859-2", "gbk",         "shift_jis",      "utf-16le",
    "utf-16", "euc-kr",       "big5",       "iso-2022-jp", "x-user-defined", "replacement"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string body(reinterpret_cast<const char *>(data), size);
  if (size > 0 && data[0] < kLabels.size()) {
    body = "<?xml version=\"1.0\" encoding=\"" + std::string(kLabels[data[0]]) + "\"?>" +
           body.substr(1);
  }
  XmlReader reader(body);
  for (std::size_t step = 0;; ++step) {
    const Result<XmlToken> token = reader.Next();
    if (!token || *token == XmlToken::EndOfDocument) {
      break;
    }
    if (*token != XmlToken::StartElement) {
      continue;
    }
    (void)reader.FindAttribute("href");
    (void)reader.DeclaredPrefix(reader.Namespace());
    switch (size == 0 ? 0 : data[step % size] % 4) {
    case 1:
      (void)reader.Skip();
      break;
    case 2:
      (void)reader.ReadInnerMarkup();
      break;
    case 3:
      (void)reader.ReadDirectText();
      break;
    default:
      break;
    }
  }
  return 0;
}
