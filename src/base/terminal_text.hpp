// Text made safe for a terminal: characters that would steer it (escape sequences, clipboard
// writes, carriage returns, bidi overrides) are shown in a visible escaped form instead. Only
// what goes to a terminal is escaped; console decides when.
#pragma once

#include <string>
#include <string_view>

// Whether a terminal acts on `cp` instead of showing it: DEL, the C1 controls (U+0080 to
// U+009F), and the bidi embedding, override and isolate characters (U+202A to U+202E, U+2066
// to U+2069). EscapeForTerminal escapes these and the C0 controls but tab and line feed.
[[nodiscard]] bool SteersTerminal(char32_t cp);

// Whether `text` holds anything that EscapeForTerminal changes.
[[nodiscard]] bool NeedsTerminalEscaping(std::string_view text);

// `text` with each C0 control but tab and line feed, and DEL, written as \xHH (ESC reads \x1b);
// each C1 control, U+0080 to U+009F, as \uHHHH (CSI reads \u009b), or as \xHH where it stands
// as a lone byte that is no UTF-8; and the bidi embedding, override and isolate characters
// (U+202A to U+202E, U+2066 to U+2069) as \uHHHH. Hex digits in lower case; everything else,
// other invalid bytes included, as it is.
[[nodiscard]] std::string EscapeForTerminal(std::string_view text);
