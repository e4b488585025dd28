#include "base/private_module.hpp"

#include <climits>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "base/address_sanitizer.hpp"
#include "base/console.hpp"

namespace {

// A module and the libraries it brings (the shared C++ runtime among them) look their symbols up
// among themselves first: through the whole program's libraries first, relocating the runtime
// cost three times as much. Sanitizer runtimes refuse RTLD_DEEPBIND.
#if defined(GHFEED_ADDRESS_SANITIZER)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// The directory of the running executable, with its final "/".
std::string executableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof path) {
    return {};
  }
  const std::string executable(path, static_cast<std::size_t>(length));
  return executable.substr(0, executable.rfind('/') + 1);
}

[[noreturn]] void brokenInstallation(std::string_view what) {
  PrintErr("ghfeed: " + std::string(what) + "\n");
  std::_Exit(1);
}

} // namespace

void *PrivateModuleSymbol(const char *file_name, const char *symbol) {
  const std::string directory = executableDirectory();
  std::string path = directory + file_name;
  if (::access(path.c_str(), F_OK) != 0) {
    path = directory + GHFEED_MODULE_DIR_FROM_BINDIR "/" + file_name;
  }
  void *module = ::dlopen(path.c_str(), kOpenFlags);
  if (module == nullptr) {
    const char *why = ::dlerror();
    brokenInstallation(why != nullptr ? why : "cannot load " + path);
  }
  void *address = ::dlsym(module, symbol);
  if (address == nullptr) {
    brokenInstallation(std::string(file_name) + ": no symbol " + symbol);
  }
  return address;
}
