/*
 * Fetches the body of one address as a loop of tries around a loop of redirects. Get sets the
 * deadline, runs tryGet and asks RetryWait whether its failure earns another try and after what
 * wait. tryGet parses the address, opens one CurlSession and sends a request per hop until a 2xx
 * body or an error comes. The two meet in Try, which pairs the result with the failure data that
 * RetryWait reads.
 */
#include "feed/http/http_client.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

#include <time.h>

#include "base/ascii.hpp"
#include "feed/http/curl_session.hpp"
#include "feed/http/fetch_causes.hpp"
#include "feed/http/redirect_policy.hpp"
#include "feed/http/retry_policy.hpp"
#include "feed/http/test_hooks.hpp"
#include "feed/url/url.hpp"

namespace {

using Clock = CurlSession::Clock;

void sleepFor(std::chrono::milliseconds wait) {
  // 1500 ms becomes 1 s and 500000000 ns, which keeps the nanoseconds below the full second that
  // nanosleep refuses. An interrupted call writes the time left back into `left`, so the loop
  // sleeps only the rest.
  timespec left{static_cast<time_t>(wait.count() / 1000),
                static_cast<long>(wait.count() % 1000 * 1000000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The default bounds, with the deadline of the settings in place of the default one.
FetchLimits limitsFor(const FetchSettings &settings) {
  FetchLimits limits;
  if (settings.try_deadline_ms > 0) {
    limits.fetch_ms = settings.try_deadline_ms;
  }
  return ShortenedForTests(limits);
}

} // namespace

// One try of a fetch: its result, and what a failure means for another try.
struct HttpClient::Try {
  Result<std::string> result;
  TryFailure failure = {};
};

// limitsFor reads settings_, not the moved-from parameter, so settings_ must stay declared before
// limits_.
HttpClient::HttpClient(std::string user_agent, FetchSettings settings)
    : settings_(std::move(settings)), user_agent_(std::move(user_agent)),
      limits_(limitsFor(settings_)) {}

Result<std::string> HttpClient::Get(std::string_view address, std::size_t spare_capacity) const {
  // Without a deadline of its own for each try, the whole fetch's bounds all tries and the
  // waits between them, so that runs from cron never pile up.
  const bool one_deadline = settings_.try_deadline_ms <= 0;
  const Clock::time_point fetch_deadline =
      Clock::now() + std::chrono::milliseconds(limits_.fetch_ms);
  for (std::int32_t retries_done = 0;; ++retries_done) {
    const Clock::time_point deadline =
        one_deadline ? fetch_deadline : Clock::now() + std::chrono::milliseconds(limits_.fetch_ms);
    Try attempt = tryGet(address, spare_capacity, deadline);
    if (attempt.result) {
      return std::move(attempt.result);
    }
    const std::optional<std::chrono::seconds> wait =
        RetryWait(attempt.failure, retries_done, settings_.retries, std::time(nullptr));
    if (!wait) {
      return std::move(attempt.result);
    }
    const std::chrono::milliseconds shortened = ShortenedWaitForTests(*wait);
    // A wait that would reach the shared deadline is not begun: with 10 s left and a 10 s wait,
    // the last error is returned at once.
    if (one_deadline && Clock::now() + shortened >= fetch_deadline) {
      return std::move(attempt.result);
    }
    sleepFor(shortened);
  }
}

HttpClient::Try HttpClient::tryGet(std::string_view address, std::size_t spare_capacity,
                                   Clock::time_point deadline) const {
  Result<Uri> parsed = ParseAddress(address);
  if (!parsed) {
    return {Fail(ExchangeError(address, parsed.error().message))};
  }
  Uri current = std::move(*parsed);
  CurlSession session(settings_.proxy, limits_);
  if (!session.Ready()) {
    return {Fail(ExchangeError(FormatUri(current), kClientNotStarted))};
  }
  std::optional<std::string> referer;
  // `redirects` counts the hops already followed, 0 at the first response. The loop sets no limit
  // itself but hands the count to NextRedirect. The scheme and host tests stand inside it so that
  // redirect targets pass them too.
  for (int redirects = 0;; ++redirects) {
    const std::string shown = FormatUri(current);
    const std::string scheme = AsciiLowered(current.scheme);
    if (scheme != "http" && scheme != "https") {
      return {Fail(ExchangeError(shown, UnsupportedScheme(scheme)))};
    }
    if (current.host.empty()) {
      return {Fail(ExchangeError(shown, kNoHost))};
    }
    std::expected<Response, TransferFailure> response =
        session.Get(current, user_agent_, referer, deadline, spare_capacity);
    if (!response) {
      return {Fail(ExchangeError(shown, response.error().cause)), response.error().retry};
    }
    const ResponseHead &head = response->head;
    // Asked before the status test, which would otherwise report a redirect status as an error.
    Result<std::optional<Redirect>> redirect =
        NextRedirect(current, head.code, head.location, redirects);
    if (!redirect) {
      return {Fail(ExchangeError(shown, redirect.error().message))};
    }
    if (*redirect) {
      current = std::move((*redirect)->target);
      referer = std::move((*redirect)->referer);
      continue;
    }
    if (head.code < 200 || head.code > 299) {
      return {Fail(StatusError(head.status_text)),
              {TryFailure::Kind::Status, head.code, head.retry_after}};
    }
    return {std::move(response->body)};
  }
}
