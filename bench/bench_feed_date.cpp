// How long ParseFeedDate takes per text, next to the C library's strptime
// reading the same text by the one layout it is given (so the ratio is the cost
// of trying the forms in order and of the zone rules). Run:
// build-bench/bench/bench_feed_date
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "feed/dates/feed_date.hpp"

namespace {

void ParseWithFeedDate(benchmark::State &state, const char *text) {
  setenv("TZ", "UTC", 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseFeedDate(text));
  }
}

void ParseWithStrptime(benchmark::State &state, const char *text, const char *layout) {
  for (auto _ : state) {
    std::tm fields{};
    benchmark::DoNotOptimize(strptime(text, layout, &fields));
    benchmark::DoNotOptimize(fields);
  }
}

// RFC 3339, the form of Atom feeds and of most dates read: the third form.
BENCHMARK_CAPTURE(ParseWithFeedDate, rfc3339, "2024-01-15T16:30:05Z");
BENCHMARK_CAPTURE(ParseWithStrptime, rfc3339, "2024-01-15T16:30:05Z", "%Y-%m-%dT%H:%M:%S%z");
BENCHMARK_CAPTURE(ParseWithFeedDate, rfc3339_fraction_offset, "2024-01-15T16:30:05.123+08:00");
// RFC 1123, the form of RSS feeds: the seventh form, or the eighth with a zone
// name that needs the local zone.
BENCHMARK_CAPTURE(ParseWithFeedDate, rfc1123_offset, "Tue, 16 Jan 2024 10:00:00 +0800");
BENCHMARK_CAPTURE(ParseWithStrptime, rfc1123_offset, "Tue, 16 Jan 2024 10:00:00 +0800",
                  "%a, %d %b %Y %H:%M:%S %z");
BENCHMARK_CAPTURE(ParseWithFeedDate, rfc1123_gmt, "Tue, 16 Jan 2024 10:00:00 GMT");
// A named-zone form, looked up in the zone database (cached after the first).
BENCHMARK_CAPTURE(ParseWithFeedDate, named_zone, "Tue, 16 Jan 2024 10:00 EST");
// The worst case: a text that every one of the 172 forms tries and refuses.
BENCHMARK_CAPTURE(ParseWithFeedDate, no_date, "Tue, 16 Jan 2024 10:00:00 +08:");

} // namespace
