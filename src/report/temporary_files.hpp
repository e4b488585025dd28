// Temporary files that must not outlive the run: while one is registered here, SIGTERM, SIGINT,
// SIGHUP and SIGPIPE (a reader of standard output that went away, `ghfeed ... | head`) remove
// it before they end the process as they would have, with the same status. A signal that the
// process was started with ignored stays ignored (with SIGPIPE ignored a closed pipe is a write
// error instead). SIGKILL cannot be caught, so a run it ends may leave a registered file
// behind; it is the caller's to make such a file harmless (a hidden name next to the file it
// stands in for).
#pragma once

#include <string>

// Installs the handlers now, so that which signals were ignored is judged as the process
// started rather than when the first file is registered. RememberTemporaryFile does it too.
void InstallTemporaryFileCleanup();

// While a value lives, SIGTERM, SIGINT and SIGHUP end nothing at once: the first of them is
// remembered (TerminationSignal), so that the holder can finish what must not be lost (a
// delivery's state) and then call EndByTerminationSignal. Signals ignored at start stay ignored.
class TerminationDeferred {
public:
  TerminationDeferred();
  TerminationDeferred(const TerminationDeferred &) = delete;
  TerminationDeferred &operator=(const TerminationDeferred &) = delete;
  ~TerminationDeferred();
};

// The signal a TerminationDeferred held back, or 0.
[[nodiscard]] int TerminationSignal();

// Ends the process by the signal held back, as it would have ended at once (temporary files
// removed, the signal's default action); returns at once when there was none.
void EndByTerminationSignal();

// Registers `path` until it is forgotten; `path` must stay alive and unchanged until then.
// Gives the slot to forget, or -1 when every slot is taken (the file is then not removed by a
// signal, and nothing else changes).
[[nodiscard]] int RememberTemporaryFile(const std::string &path);

// Ends the registration of `slot` (-1: nothing). Call it after the file was renamed or
// removed.
void ForgetTemporaryFile(int slot);
