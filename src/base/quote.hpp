// The quoted form of a text in messages: the option parser's %q, the "Get" lines of failed
// fetches and the "parse" messages of addresses that are no URI reference all use it.
#pragma once

#include <string>
#include <string_view>

// The text in double quotes: a double quote and a backslash get a backslash before them;
// \a \b \f \n \r \t \v for those controls; other C0 controls and DEL as \x with two hex digits;
// other characters that are not printable (not a letter, mark, number, punctuation, symbol or
// U+0020) as \u with four hex digits, or \U with eight above U+FFFF; each byte that is not
// valid UTF-8 as \x with two hex digits. Printable characters of any script stay as they are.
std::string QuoteText(std::string_view text);
