// The test-only settings that shorten the bounds and waits of a fetch, so that tests reach
// them quickly. They exist only in a build with the CMake option GHFEED_TEST_HOOKS; in any
// other build (the default, and the packages) these functions change nothing and the program
// holds no trace of the settings' names.
#pragma once

#include <chrono>

#include "feed/http/http_client.hpp"

// `limits` with each bound made no larger than GHFEED_TEST_LIMITS asks
// ("connect_ms=N,low_speed_seconds=N,fetch_ms=N,max_body_bytes=N", any of them). It can only
// shorten a bound, never lengthen or lift one.
[[nodiscard]] FetchLimits ShortenedForTests(FetchLimits limits);

// `wait` divided by GHFEED_TEST_WAIT_DIVISOR, a whole number greater than 1; it can only
// shorten a wait.
[[nodiscard]] std::chrono::milliseconds ShortenedWaitForTests(std::chrono::milliseconds wait);
