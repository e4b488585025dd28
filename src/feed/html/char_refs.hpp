// Decoding of HTML character references in feed text (named and numeric), as
// the Atom text rule and the RSS text of standard elements need it. CDATA
// sections and trimming are left to the text rule (feed_text.hpp).
#pragma once

#include <string>
#include <string_view>

// Decodes the character references of `text` from left to right. Each piece
// from an "&" to the first ";" after it is decoded as HTML decodes references
// in text (named references with the legacy names that need no ";", numeric
// references with the replacement of code points that are not allowed); a piece
// that is no reference stays as written. Decoding stops, leaving the rest
// unchanged, at an "&" that is the last character, that has no ";" after it, or
// whose piece up to that ";" holds a space. Never fails.
std::string DecodeCharacterReferences(std::string_view text);
