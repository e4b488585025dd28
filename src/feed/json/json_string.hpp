// Decoding JSON string tokens into UTF-8 text: the escapes of RFC 8259,
// surrogate pairs joined, lone surrogates replaced. Whether a token is valid
// JSON is json_check's concern.
#pragma once

#include <string>
#include <string_view>

// The text that a string token's content (the bytes between its quotes) stands
// for. Escapes are decoded, \u escapes of a surrogate pair give their one
// character, and each lone surrogate escape gives U+FFFD; every other byte is
// kept as it is, nothing trimmed. A backslash that starts no valid escape is
// kept as written.
std::string DecodeJsonString(std::string_view content);
