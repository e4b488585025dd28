// The program's private shared modules: code that needs a library most runs never use (gumbo
// for HTML, simdjson for JSON Feed) lives in a module of its own, loaded (dlopen) the first
// time a run needs it, so that only those runs pay for mapping and relocating the library. A
// module is looked for next to the running executable (the build tree), then in the directory
// the package installs them to, as it lies from the executable's (../lib/<triplet>/ghfeed from
// /usr/bin). What each module holds is its caller's.
#pragma once

// The address of `symbol` in the module file `file_name` (a bare file name), loading the module
// the first time. A module that cannot be loaded, or that lacks the symbol, is a broken
// installation, as a missing library would be: the message goes to standard error and the
// process ends with status 1.
void *PrivateModuleSymbol(const char *file_name, const char *symbol);
