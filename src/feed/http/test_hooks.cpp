/*
 * Lowers the bounds and waits of a fetch from two environment variables when the test option is
 * compiled in, and otherwise hands both back unchanged. The variables are read again on each call.
 * Items of the limits list that have no equals sign, an unknown name or an unusable number are
 * skipped, and the rest still apply.
 */
#include "feed/http/test_hooks.hpp"

#ifdef GHFEED_TEST_HOOKS

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

FetchLimits ShortenedForTests(FetchLimits limits) {
  const char *setting = std::getenv("GHFEED_TEST_LIMITS");
  if (setting == nullptr) {
    return limits;
  }
  const auto shorten = [](auto &bound, std::string_view value) {
    using Bound = std::remove_reference_t<decltype(bound)>;
    // Twelve digits at most keep the conversion below from overflowing.
    if (value.empty() || value.size() > 12 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
      return;
    }
    const unsigned long long asked = std::strtoull(std::string(value).c_str(), nullptr, 10);
    // Zero is ignored, and since the number must be below the current bound, the cast back to the
    // bound's type keeps its value.
    if (asked > 0 && asked < static_cast<unsigned long long>(bound)) {
      bound = static_cast<Bound>(asked);
    }
  };
  std::string_view rest = setting;
  while (!rest.empty()) {
    // The last item has no comma, so npos is clamped to the length, and the step past the comma is
    // clamped likewise to leave `rest` empty.
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view item = rest.substr(0, comma);
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    if (name == "connect_ms") {
      shorten(limits.connect_ms, value);
    } else if (name == "low_speed_seconds") {
      shorten(limits.low_speed_seconds, value);
    } else if (name == "fetch_ms") {
      shorten(limits.fetch_ms, value);
    } else if (name == "max_body_bytes") {
      shorten(limits.max_body_bytes, value);
    }
  }
  return limits;
}

std::chrono::milliseconds ShortenedWaitForTests(std::chrono::milliseconds wait) {
  const char *text = std::getenv("GHFEED_TEST_WAIT_DIVISOR");
  if (text == nullptr) {
    return wait;
  }
  const long long divisor = std::strtoll(text, nullptr, 10);
  // Text that does not start with a number reads as 0 and leaves the wait alone. The division
  // drops the remainder: 1000 ms by 300 gives 3 ms.
  return divisor > 1 ? std::chrono::milliseconds(wait.count() / divisor) : wait;
}

#else

FetchLimits ShortenedForTests(FetchLimits limits) { return limits; }

std::chrono::milliseconds ShortenedWaitForTests(std::chrono::milliseconds wait) { return wait; }

#endif
