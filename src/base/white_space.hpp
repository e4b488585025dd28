// Unicode white space at the ends of a UTF-8 text. Owns the White_Space set;
// what counts as white space inside a text is left to each reader.
#pragma once

#include <string_view>

// The text without the characters of Unicode's White_Space property at its
// start and end (U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Bytes that are not UTF-8 are
// kept.
std::string_view TrimWhiteSpace(std::string_view text);
