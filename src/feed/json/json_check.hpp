// Validity of JSON text: whether a run of bytes is exactly one JSON value by
// the grammar of RFC 8259, and the grammar of single number and string tokens.
// Kind detection uses the first to recognise JSON Feed bodies and the JSON Feed
// reader to refuse anything else; the reader checks tokens with the others when
// it checks a document as it reads. Reading values out of the text is left to
// the reader.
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

// Whether `token` is exactly one JSON number, of any size and precision.
[[nodiscard]] bool IsJsonNumber(std::string_view token);

// Whether every backslash in `content`, the bytes between a string token's
// quotes, starts a valid escape that ends within it (any \u escape counts, a
// lone surrogate included). The other rules of a string's bytes (no unescaped
// quote mark or control character, well-formed UTF-8) are the caller's: the
// JSON library's tokenizer checks them for a whole document.
[[nodiscard]] bool HasValidEscapes(std::string_view content);
