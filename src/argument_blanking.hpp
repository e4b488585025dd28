// Hiding credentials from other users of the machine: once the options are read, the user and
// password of an address in the program's own argument memory are overwritten, as curl does,
// so that `ps` and /proc/PID/cmdline no longer show them while the run goes on.
#pragma once

#include <string_view>

// Overwrites with spaces the user-info of the address `argument` (everything between "//"
// and the last "@" of its authority), in place: `argument` must view writable memory, such as
// an element of main's argument vector. An address without user-info is left alone.
void BlankUserInfo(std::string_view argument);
