// Converted release notes cut to a byte length, for chat bots that cap a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The ellipsis that ends cut notes.
inline constexpr std::string_view kCutMark = "\u2026";

// `notes` when they hold at most `limit` bytes; otherwise as many of their first bytes as fit
// in `limit` with kCutMark after them, never ending inside a UTF-8 character. When a line ends
// in the last fifth of the limit, the cut falls there and the mark starts the next line. With
// `markdown`, a code fence left open is closed (or cut before when nothing of its code fits),
// and a link, autolink or code span that would be left half written is cut before. `limit` is
// at least 16.
std::string CutNotes(std::string_view notes, std::size_t limit, bool markdown);
