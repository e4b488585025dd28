// Skip() and ReadInnerMarkup() read past an element's content on a way of their own; they must
// stop where reading every token with Next() stops, with the same error, and leave the reader
// where Next() leaves it. The first byte picks which start tag of the rest is read past.
// NextElementToken() must give the element tokens of Next() and its error, and
// SkipToNextElementToken() what Skip() and then NextElementToken() give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "feed/xml/xml_reader.hpp"

namespace {

enum class Way { EveryToken, Skip, InnerMarkup, SkipThenNextElement, SkipToNextElement };

// What the reading gives from the chosen element's end on: an error, or the end element and
// every later token.
std::string ReadPast(std::string_view body, unsigned which, Way way) {
  XmlReader reader(body);
  for (unsigned seen = 0;;) {
    const Result<XmlToken> token = reader.Next();
    if (!token || *token == XmlToken::EndOfDocument) {
      return "no such element";
    }
    if (*token == XmlToken::StartElement && seen++ == which) {
      break;
    }
  }
  const std::size_t depth = reader.Depth();
  std::string out;
  if (way == Way::Skip || way == Way::SkipThenNextElement) {
    if (const Status skipped = reader.Skip(); !skipped) {
      return skipped.error().message;
    }
    if (way == Way::SkipThenNextElement) {
      if (const Result<XmlToken> next = reader.NextElementToken(); !next) {
        return next.error().message;
      }
      out.append("next|");
    }
  } else if (way == Way::SkipToNextElement) {
    if (const Result<XmlToken> next = reader.SkipToNextElementToken(); !next) {
      return next.error().message;
    }
    out.append("next|");
  } else if (way == Way::InnerMarkup) {
    if (const Result<std::string_view> inner = reader.ReadInnerMarkup(); !inner) {
      return inner.error().message;
    }
  } else {
    for (Result<XmlToken> token = reader.Next();
         !token || *token != XmlToken::EndElement || reader.Depth() != depth;
         token = reader.Next()) {
      if (!token) {
        return token.error().message;
      }
    }
  }
  for (;;) {
    if (reader.Token() == XmlToken::StartElement || reader.Token() == XmlToken::EndElement) {
      out.append(reader.QualifiedName()).append("{").append(reader.Namespace()).append("}");
    } else {
      out.append(reader.Text());
    }
    out.append("|").append(std::to_string(reader.Depth())).append("|");
    const Result<XmlToken> token = reader.Next();
    if (!token) {
      return out.append(token.error().message);
    }
    if (*token == XmlToken::EndOfDocument) {
      return out;
    }
  }
}

// The start and end tokens of the whole reading, and its error.
std::string Elements(std::string_view body, bool by_element_token) {
  XmlReader reader(body);
  std::string out;
  for (;;) {
    const Result<XmlToken> token = by_element_token ? reader.NextElementToken() : reader.Next();
    if (!token) {
      return out.append(token.error().message);
    }
    if (*token == XmlToken::EndOfDocument) {
      return out;
    }
    if (*token == XmlToken::StartElement || *token == XmlToken::EndElement) {
      out.append(reader.QualifiedName()).append("{").append(reader.Namespace()).append("}");
      out.append(std::to_string(reader.Depth())).append("|");
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view body(reinterpret_cast<const char *>(data) + 1, size - 1);
  const unsigned which = data[0] % 8;
  const std::string every_token = ReadPast(body, which, Way::EveryToken);
  if (ReadPast(body, which, Way::Skip) != every_token ||
      ReadPast(body, which, Way::InnerMarkup) != every_token ||
      ReadPast(body, which, Way::SkipToNextElement) !=
          ReadPast(body, which, Way::SkipThenNextElement) ||
      Elements(body, true) != Elements(body, false)) {
    std::abort();
  }
  return 0;
}
