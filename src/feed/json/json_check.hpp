// Validity of JSON text: whether a run of bytes is exactly one JSON value by
// the grammar of RFC 8259. Kind detection uses it to recognise JSON Feed bodies
// and the JSON Feed reader to refuse anything else; reading values out of the
// text is left to the reader.
#pragma once

#include <string_view>

// Whether `text` is exactly one JSON value from its first byte to its end, with
// JSON white space (space, tab, line feed, carriage return) allowed before and
// after it. Numbers of any size and precision, any \u escape (a lone surrogate
// included) and any depth of nesting are valid. JSON text is UTF-8, so a string
// holding bytes that are not well-formed UTF-8 (overlong forms, encoded
// surrogates, values above U+10FFFF, truncated sequences) is not valid; nor is
// a byte-order mark. One pass over the bytes; memory of one bit per open array
// or object.
[[nodiscard]] bool IsValidJson(std::string_view text);
