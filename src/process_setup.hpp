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
