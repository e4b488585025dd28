// The JSON Feed reader: a whole body in, its entries in document order out.
#pragma once

#include <string_view>

#include "feed/records.hpp"
#include "result.hpp"

// Reads a JSON Feed document from its first byte; one error fails the whole document.
[[nodiscard]] Result<ParsedFeed> ReadJsonFeed(std::string_view body);

// Whether the bytes form exactly one valid JSON value (RFC 8259), with numbers of any size,
// any escape and any depth.
bool IsValidJson(std::string_view text);
