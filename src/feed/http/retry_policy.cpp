#include "feed/http/retry_policy.hpp"

#include <algorithm>
#include <string_view>

#include <time.h>

namespace {

// The wait a Retry-After value asks for, delay-seconds or an HTTP date; none for a value that
// reads as neither.
std::optional<std::chrono::seconds> askedWait(std::string_view value, std::time_t now) {
  if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
    if (value.size() > 4) {
      return kLongestWait;
    }
    return std::chrono::seconds(std::stoi(std::string(value)));
  }
  // IMF-fixdate, the form senders must use, such as "Sun, 06 Nov 1994 08:49:37 GMT". The
  // program never sets a locale, so the names read are the English ones.
  std::tm parts{};
  const std::string text(value);
  const char *end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  const std::time_t when = timegm(&parts);
  if (when == static_cast<std::time_t>(-1) || when <= now) {
    return std::chrono::seconds(0);
  }
  return std::chrono::seconds(std::min<std::time_t>(when - now, kLongestWait.count()));
}

} // namespace

bool IsPassing(const TryFailure &failure) {
  switch (failure.kind) {
  case TryFailure::Kind::Connection:
  case TryFailure::Kind::Deadline:
    return true;
  case TryFailure::Kind::Status:
    return failure.status == 429 || failure.status == 500 || failure.status == 502 ||
           failure.status == 503 || failure.status == 504;
  case TryFailure::Kind::Final:
    return false;
  }
  return false;
}

std::optional<std::chrono::seconds> RetryWait(const TryFailure &failure, std::int32_t retries_done,
                                              std::int32_t retries_allowed, std::time_t now) {
  if (!IsPassing(failure) || retries_done >= retries_allowed) {
    return std::nullopt;
  }
  std::optional<std::chrono::seconds> wait;
  if (failure.retry_after) {
    wait = askedWait(*failure.retry_after, now);
  }
  if (!wait) {
    wait = retries_done >= 6 ? kLongestWait : std::chrono::seconds(1 << retries_done);
  }
  return std::clamp(*wait, kShortestWait, kLongestWait);
}
