// Trimming of white space as Unicode defines it (the White_Space property), for
// feed text that is trimmed before anything in it is decoded.
#pragma once

#include <string_view>

// `text` without its leading and trailing White_Space characters
// (U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Bytes that are not UTF-8 are no white space
// and end the trimming.
std::string_view TrimUnicodeWhiteSpace(std::string_view text);
