// Decoding JSON string tokens into UTF-8 text: the escapes of RFC 8259,
// surrogate pairs joined, lone surrogates replaced. Whether a token is valid
// JSON is json_check's concern.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of a string token's content: the bytes from `after_quote` (just
// past the opening quote) up to its closing quote, escaped quotes skipped. The
// whole of `after_quote` when no closing quote comes.
std::size_t JsonStringContentLength(std::string_view after_quote);
// The same, with `escaped` set when the content holds a backslash.
std::size_t JsonStringContentLength(std::string_view after_quote, bool &escaped);

// The text that a string token's content (the bytes between its quotes) stands
// for. Escapes are decoded, \u escapes of a surrogate pair give their one
// character, and each lone surrogate escape gives U+FFFD; every other byte is
// kept as it is, nothing trimmed. A backslash that starts no valid escape is
// kept as written.
std::string DecodeJsonString(std::string_view content);
