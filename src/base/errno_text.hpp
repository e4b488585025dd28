// The system's description of an error number as messages show it.
#pragma once

#include <string>

// The C library's text for `error_number` in the C locale, with its first letter in lower
// case: ENOENT gives "no such file or directory". It never depends on the user's locale.
std::string ErrnoText(int error_number);
