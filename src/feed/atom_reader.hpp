// The Atom reader: a whole body in, its entries in document order out.
#pragma once

#include <string_view>

#include "feed/records.hpp"
#include "result.hpp"

// Reads a Atom document from its first byte; one error fails the whole document.
[[nodiscard]] Result<ParsedFeed> ReadAtomFeed(std::string_view body);
