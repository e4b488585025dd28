/*
 * Answers the URL calls with fixed results: parsing fails for every input, formatting yields an
 * empty string, and resolution ignores the base.
 */
#include "feed/url.hpp"

// Placeholder until the URL module is built.
Result<Uri> ParseUriReference(std::string_view) { return Fail("url parsing is not built yet"); }
std::string FormatUri(const Uri &) { return {}; }
Uri ResolveReference(const Uri &, const Uri &reference) { return reference; }
Uri ResolveAsDirectory(const Uri &, const Uri &reference) { return reference; }
std::string RedactAddress(std::string_view address) { return std::string(address); }
