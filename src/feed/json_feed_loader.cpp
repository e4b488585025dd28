// The program's side of the JSON Feed reader: json_feed.hpp's functions, each
// forwarding to the module picked for this processor (json_feed_module.hpp).
#include <cstdlib>
#include <string_view>

#include "base/cpu_features.hpp"
#include "base/private_module.hpp"
#include "feed/json_feed.hpp"
#include "feed/json_feed_module.hpp"

namespace {

// Sends each JSON Feed read through a function table that is fetched once per process. The first
// read picks one of these rows, loads its `file` and asks the module's entry function for the
// table; later reads go straight to the table.
struct Kernel {
  std::string_view name; // as simdjson and SIMDJSON_FORCE_IMPLEMENTATION name it
  const char *file;
  bool runs_here;
};

#if defined(GHFEED_JSON_FEED_X86_KERNELS)
// Best first; the instruction sets are those simdjson asks of each kernel.
const Kernel *pickKernel() {
  // Order is priority, as both the search and its default rely on it. Being static, the rows
  // outlive the call, so a pointer to one can be returned.
  static const Kernel kernels[] = {
      {"haswell", "ghfeed-json-feed-haswell.so",
       CpuHasAvx2() && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("pclmul")},
      {"westmere", "ghfeed-json-feed-westmere.so",
       __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul")},
      {"fallback", "ghfeed-json-feed-fallback.so", true},
  };
  const char *forced = std::getenv("SIMDJSON_FORCE_IMPLEMENTATION");
  // A forced name must match exactly and its kernel must run here; otherwise it is ignored. With
  // "haswell" forced on a processor that has SSE4.2 and PCLMUL but no AVX2, the next loop gives
  // westmere.
  for (const Kernel &kernel : kernels) {
    if (forced != nullptr && kernel.name == forced && kernel.runs_here) {
      return &kernel;
    }
  }
  for (const Kernel &kernel : kernels) {
    if (kernel.runs_here) {
      return &kernel;
    }
  }
  return &kernels[std::size(kernels) - 1];
}
#else
// With a single module there is nothing to choose, so the environment variable is not consulted.
const Kernel *pickKernel() {
  static const Kernel portable{"fallback", "ghfeed-json-feed.so", true};
  return &portable;
}
#endif

} // namespace

const JsonFeedModule &LoadedJsonFeedModule() {
  // Initialisation of a local static runs once even when threads race here, so a later change of
  // the environment variable has no effect.
  static const JsonFeedModule *const module = [] {
    using Entry = const JsonFeedModule *(*)();
    // The cast is unchecked: the exported function must have exactly this signature, and the
    // module must be built with the same JsonFeedModule layout.
    return reinterpret_cast<Entry>(PrivateModuleSymbol(pickKernel()->file, kJsonFeedModuleEntry))();
  }();
  return *module;
}

Result<ParsedFeed> ReadJsonFeed(std::string_view body, const EntryDemand &demand) {
  return LoadedJsonFeedModule().read(body, demand);
}

// `body` stays a reference all the way, since a copied string need not keep the spare capacity
// that permits reading in place.
Result<ParsedFeed> ReadJsonFeedInPlace(const std::string &body, const EntryDemand &demand) {
  return LoadedJsonFeedModule().read_in_place(body, demand);
}

std::optional<Result<ParsedFeed>> ReadJsonFeedIfValid(const std::string &body,
                                                      const EntryDemand &demand) {
  return LoadedJsonFeedModule().read_if_valid(body, demand);
}

std::optional<ParsedFeed> ReadJsonFeedInOnePass(const std::string &body,
                                                const EntryDemand &demand) {
  return LoadedJsonFeedModule().read_in_one_pass(body, demand);
}

// No validity check happens on this path; the caller must have had IsValidJson accept the text
// first.
Result<ParsedFeed> ReadValidJsonFeedInPlace(const std::string &body, const EntryDemand &demand) {
  return LoadedJsonFeedModule().read_valid_in_place(body, demand);
}
