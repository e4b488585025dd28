// The bytes a feed body may carry before its first significant byte: white space, NUL and the
// bytes of the UTF-8 and UTF-16 byte-order marks. Kind detection and the JSON Feed reader pass
// over the same ones, from this one definition.
#pragma once

#include <string_view>

inline constexpr std::string_view kLeadingBytes("\0\t\n\r \xEF\xBB\xBF\xFE\xFF", 10);

// `body` from its first significant byte on; empty when it has none.
inline std::string_view SkipLeadingBytes(std::string_view body) {
  const std::size_t first = body.find_first_not_of(kLeadingBytes);
  return first == std::string_view::npos ? std::string_view() : body.substr(first);
}
