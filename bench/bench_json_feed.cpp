// The JSON validity check and the JSON Feed reader, against the JSON library's
// own full parse of the same bytes (its DOM parser validates everything it
// reads), on a real feed and on a large generated one. Figures are bytes per
// second; compare the rows of one input.
#include <fstream>
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include "feed/json/json_check.hpp"
#include "feed/json_feed.hpp"

namespace {

std::string RealFeed() {
  std::ifstream in(std::string(GHFEED_TEST_DATA) + "/jsonfeed1_adactio_two_items.json",
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// About 8 MB: 4,000 items with escaped HTML, non-ASCII text, tags and
// attachments.
std::string LargeFeed() {
  std::string feed = R"({"version":"https://jsonfeed.org/version/1.1","title":"large",)"
                     R"("items":[)";
  for (int i = 0; i < 4000; ++i) {
    if (i > 0) {
      feed += ',';
    }
    feed += R"({"id":")" + std::to_string(i) + R"(","url":"https://example.org/)" +
            std::to_string(i) + R"(","title":"发布 )" + std::to_string(i) +
            R"( \u2014 release","date_published":"2024-01-15T16:30:05Z","tags":["a","b"],)"
            R"("attachments":[{"url":"u","size_in_bytes":123456}],"content_html":")";
    for (int j = 0; j < 20; ++j) {
      feed += R"(<p class=\"note\">Fixed a crash when the feed is empty; thanks – Zoë.</p>\n)";
    }
    feed += "\"}";
  }
  feed += "]}";
  return feed;
}

const std::string &Input(int which) {
  static const std::string real = RealFeed();
  static const std::string large = LargeFeed();
  return which == 0 ? real : large;
}

void SetLabel(benchmark::State &state, const std::string &input) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.SetLabel(state.range(0) == 0 ? "real feed" : "large feed");
}

void BM_IsValidJson(benchmark::State &state) {
  const std::string &input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsValidJson(input));
  }
  SetLabel(state, input);
}

// The competing way to check validity: a full parse by the JSON library.
void BM_LibraryDomParse(benchmark::State &state) {
  const std::string &input = Input(static_cast<int>(state.range(0)));
  const simdjson::padded_string padded(input);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    benchmark::DoNotOptimize(parser.parse(padded).get(root));
  }
  SetLabel(state, input);
}

void BM_ReadJsonFeed(benchmark::State &state) {
  const std::string &input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const Result<ParsedFeed> feed = ReadJsonFeed(input);
    benchmark::DoNotOptimize(feed->entries.data());
  }
  SetLabel(state, input);
}

BENCHMARK(BM_IsValidJson)->Arg(0)->Arg(1);
BENCHMARK(BM_LibraryDomParse)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadJsonFeed)->Arg(0)->Arg(1);

} // namespace
