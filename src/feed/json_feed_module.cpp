// The entry of a JSON Feed reader module: the table of json_feed.cpp's
// functions, as compiled into this module for one kernel.
#include "feed/json_feed_module.hpp"

#include <simdjson.h>

#include "feed/json_feed.hpp"

namespace {

constexpr JsonFeedModule kModule{
    SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION),
    &ReadJsonFeed,
    &ReadJsonFeedInPlace,
    &ReadJsonFeedIfValid,
    &ReadJsonFeedInOnePass,
    &ReadValidJsonFeedInPlace,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const JsonFeedModule *ghfeed_json_feed_module() {
  return &kModule;
}
