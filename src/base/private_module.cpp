#include "base/private_module.hpp"

#include <climits>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "base/console.hpp"

namespace {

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
  void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
