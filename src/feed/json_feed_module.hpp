// The JSON Feed reader (json_feed.hpp) as the program's private modules
// (base/private_module.hpp): simdjson is loaded only by a run that reads a JSON
// body. On amd64 the reader is built once per kernel of simdjson (fallback,
// westmere, haswell), since its On-Demand code runs the kernel chosen when it
// is compiled; the first read picks the best kernel this processor runs, or
// the one SIMDJSON_FORCE_IMPLEMENTATION names, as simdjson itself does. Other
// targets have one module, on the kernel simdjson builds in for them: the
// portable one on 32-bit ARM, NEON on 64-bit ARM. The functions of
// json_feed.hpp that the program calls load the module and forward to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "feed/entry_demand.hpp"
#include "feed/records.hpp"

// What a module gives: the reader's functions, and the kernel compiled in.
struct JsonFeedModule {
  const char *kernel; // simdjson's name for it: "haswell", "westmere", "arm64", "fallback"
  Result<ParsedFeed> (*read)(std::string_view body, const EntryDemand &demand);
  Result<ParsedFeed> (*read_in_place)(const std::string &body, const EntryDemand &demand);
  std::optional<Result<ParsedFeed>> (*read_if_valid)(const std::string &body,
                                                     const EntryDemand &demand);
  std::optional<ParsedFeed> (*read_in_one_pass)(const std::string &body, const EntryDemand &demand);
  Result<ParsedFeed> (*read_valid_in_place)(const std::string &body, const EntryDemand &demand);
};

// The name of the function each module exports; it takes nothing and gives a
// const JsonFeedModule *.
inline constexpr const char *kJsonFeedModuleEntry = "ghfeed_json_feed_module";

// The module this process reads JSON with, loaded on the first call.
const JsonFeedModule &LoadedJsonFeedModule();
