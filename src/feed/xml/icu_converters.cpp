#include "feed/xml/icu_converters.hpp"

#include <optional>

#include <dlfcn.h>
#include <unicode/uvernum.h>

// ICU's headers rename each function after the library's version (ucnv_open is a macro for
// ucnv_open_72, say); the second step expands that macro before it is made a string.
#define GHFEED_ICU_NAME_TEXT(name) #name
#define GHFEED_ICU_NAME(name) GHFEED_ICU_NAME_TEXT(name)

namespace {

constexpr const char *kLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;

template <class Function> bool load(void *library, const char *name, Function &function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<IcuConverters> loadConverters() {
  void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return std::nullopt;
  }
  IcuConverters functions{};
  if (!load(library, GHFEED_ICU_NAME(ucnv_open), functions.open) ||
      !load(library, GHFEED_ICU_NAME(ucnv_close), functions.close) ||
      !load(library, GHFEED_ICU_NAME(ucnv_convertEx), functions.convert) ||
      !load(library, GHFEED_ICU_NAME(ucnv_setToUCallBack), functions.set_to_unicode_callback) ||
      !load(library, GHFEED_ICU_NAME(ucnv_cbToUWriteUChars), functions.write_to_unicode)) {
    return std::nullopt; // the library stays loaded: nothing else would use the address space
  }
  return functions;
}

} // namespace

const IcuConverters *LoadIcuConverters() {
  static const std::optional<IcuConverters> converters = loadConverters();
  return converters ? &*converters : nullptr;
}
