#include "feed/json_feed_module.hpp"

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

// The module the reader runs on: the kernel SIMDJSON_FORCE_IMPLEMENTATION names, so that the
// portable-kernel runs of the reader's tests really read on the portable copy; otherwise, on a
// processor with a SIMD kernel, not the portable one.
TEST(ReadJsonFeedKernel, IsTheForcedOneElseASimdOneWhereTheProcessorHasIt) {
  const std::string_view kernel = LoadedJsonFeedModule().kernel;
  const char *forced = std::getenv("SIMDJSON_FORCE_IMPLEMENTATION");
  if (forced != nullptr) {
    EXPECT_EQ(kernel, forced);
    return;
  }
#if defined(__x86_64__)
  if (__builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul")) {
    EXPECT_NE(kernel, "fallback");
  }
#else
  EXPECT_EQ(kernel, "fallback");
#endif
}
