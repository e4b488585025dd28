#include "feed/json_feed_module.hpp"

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

// The module the reader runs on. On amd64: the kernel SIMDJSON_FORCE_IMPLEMENTATION names, so
// that the portable-kernel runs of the reader's tests really read on the portable copy;
// otherwise, on a processor with a SIMD kernel, not the portable one. Elsewhere there is one
// module, on the kernel simdjson builds in for the target, whatever is forced.
TEST(ReadJsonFeedKernel, IsTheForcedOneElseASimdOneWhereTheProcessorHasIt) {
  const std::string_view kernel = LoadedJsonFeedModule().kernel;
#if defined(__x86_64__)
  if (const char *forced = std::getenv("SIMDJSON_FORCE_IMPLEMENTATION"); forced != nullptr) {
    EXPECT_EQ(kernel, forced);
    return;
  }
  if (__builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul")) {
    EXPECT_NE(kernel, "fallback");
  }
#elif defined(__aarch64__)
  EXPECT_EQ(kernel, "arm64"); // NEON, which every 64-bit ARM processor has
#else
  EXPECT_EQ(kernel, "fallback");
#endif
}
