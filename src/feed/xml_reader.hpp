// The lenient XML reader that kind detection and the Atom and RSS readers share.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

// Reads the body leniently (declared encoding converted) up to its first start tag and gives
// that tag's local name as written; an error if the reading fails or no start tag comes.
[[nodiscard]] Result<std::string> ReadRootLocalName(std::string_view body);
