// Base64 decoding (RFC 4648, standard alphabet) of Atom text whose type asks
// for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes that `text` encodes, or nothing when it is no base64: the closing
// "=" characters are required (the length, without line breaks, is a multiple
// of four), carriage returns and line feeds are ignored anywhere, and every
// other character outside the alphabet is invalid. Unused bits of the last
// character are not checked. The empty text decodes to no bytes.
std::optional<std::string> DecodeBase64(std::string_view text);
