// The RSS reader: a whole body in, its entries in document order out.
#pragma once

#include <string_view>

#include "feed/records.hpp"
#include "result.hpp"

// Reads a RSS document from its first byte; one error fails the whole document.
[[nodiscard]] Result<ParsedFeed> ReadRssFeed(std::string_view body);
