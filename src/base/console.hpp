// Writing the program's texts to standard output and standard error. Each text goes to the
// descriptor at once, with no buffer in between, so standard output and the report files show
// their lines in the order the program made them. A write that fails is remembered for
// standard output, so that a report step can tell that its reader did not get the records
// (a full disk, an I/O error, a closed pipe while SIGPIPE is ignored; with SIGPIPE at its
// default action a closed pipe ends the process instead). Where the
// descriptor is a terminal, control characters in the text are shown escaped
// (terminal_text); anything else gets the bytes unchanged.
#pragma once

#include <string_view>

// Writes `text` whole to standard output (descriptor 1).
void PrintOut(std::string_view text);

// Writes `text` whole to standard error (descriptor 2).
void PrintErr(std::string_view text);

// Writes a message line of the program (a fetch error, a report-file failure) whole to
// standard output, or to standard error while RouteMessagesToStandardError(true) holds.
void PrintMessage(std::string_view text);

// 0 while every write to standard output took all of its text; else the errno of the first
// one that failed (EIO for a write that took nothing without a reason).
[[nodiscard]] int StandardOutputError();

// Sends every later PrintMessage to standard error (true), so that standard output carries
// only records (JSON lines) that a script can parse, or back to standard output (false).
void RouteMessagesToStandardError(bool to_standard_error);
