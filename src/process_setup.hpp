// What the process puts right before it does anything else, so that what it inherited cannot
// turn a failure into a silent one or send a report where it does not belong.
#pragma once

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no file the
// run opens takes the place of a standard stream (a report file on descriptor 1 would get
// every block twice). Ignores SIGXFSZ, so that a file-size limit makes a write fail with its
// message ("file too large") instead of killing the process without a word. Installs the
// handlers that remove temporary files on the signals that end a run, while it can still tell
// which of them the process was started with ignored.
void PrepareProcess();

// Ends the process with `status` once the run is over, without the clean-up that exit() would
// do: the libraries' handlers (OpenSSL's frees every table it made, libcurl's too) and the
// destructors of static objects cost more than the small run itself, and the kernel frees the
// same memory at once. Nothing is lost: every text went to its descriptor as it was printed
// and every report file was closed before the run ended. Sanitizer builds end through exit(),
// so that the leak check still runs.
[[noreturn]] void EndProcess(int status);
