// The well-known feed-module namespaces and their customary prefixes. An element's prefix
// decides whether a feed reader matches it by name (a standard element) or reads past it as
// an extension; this table is the first place that prefix is looked up.
#pragma once

#include <optional>
#include <string_view>

// The customary prefix of a well-known feed-module namespace, or none for any other
// namespace. Namespace names compare exactly.
std::optional<std::string_view> WellKnownPrefix(std::string_view namespace_name);

// Whether elements of this prefix are standard elements: the empty prefix, "rss", "rdf" and
// "content".
bool IsStandardPrefix(std::string_view prefix);
