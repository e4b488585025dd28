// Temporary files that must not outlive the run: while one is registered here, SIGTERM, SIGINT
// and SIGHUP remove it before they end the process as they would have. A signal that the
// process was started with ignored stays ignored. SIGKILL and SIGPIPE keep their actions, so a
// run they end may leave a registered file behind; it is the caller's to make such a file
// harmless (a hidden name next to the file it stands in for).
#pragma once

#include <string>

// Registers `path` until it is forgotten; `path` must stay alive and unchanged until then.
// Gives the slot to forget, or -1 when every slot is taken (the file is then not removed by a
// signal, and nothing else changes).
[[nodiscard]] int RememberTemporaryFile(const std::string &path);

// Ends the registration of `slot` (-1: nothing). Call it after the file was renamed or
// removed.
void ForgetTemporaryFile(int slot);
