// Speed of the XML reader over a generated GitHub-style releases.atom, side by
// side with pugixml's DOM parse of the same bytes, so that the figure to watch
// is the ratio of the two.
//
// Usage: bench_xml_reader FEED_FILE [benchmark options] (scripts/bench.sh micro)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "feed/xml/xml_reader.hpp"

namespace {

std::string feed; // the whole file, read once

// Every token of the document, character data decoded and attributes resolved:
// what a reader that looks at everything costs.
void TokenWalk(benchmark::State &state) {
  for (auto _ : state) {
    XmlReader reader(feed);
    std::size_t seen = 0;
    for (;;) {
      Result<XmlToken> token = reader.Next();
      if (!token) {
        state.SkipWithError(token.error().message.c_str());
        return;
      }
      if (*token == XmlToken::EndOfDocument) {
        break;
      }
      seen += reader.Text().size() + reader.Attributes().size();
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
}

// The way the Atom reader walks a feed: each entry's children visited, the text
// elements read as raw inner markup, everything else read past.
void EntryWalk(benchmark::State &state) {
  for (auto _ : state) {
    XmlReader reader(feed);
    std::size_t seen = 0;
    for (;;) {
      Result<XmlToken> token = reader.Next();
      if (!token) {
        state.SkipWithError(token.error().message.c_str());
        return;
      }
      if (*token == XmlToken::EndOfDocument) {
        break;
      }
      if (*token != XmlToken::StartElement) {
        continue;
      }
      if (reader.Depth() == 2 && reader.LocalName() != "entry") {
        (void)reader.Skip();
      } else if (reader.Depth() == 3) {
        const std::string_view name = reader.LocalName();
        if (name == "title" || name == "content" || name == "updated") {
          Result<std::string_view> inner = reader.ReadInnerMarkup();
          seen += inner ? inner->size() : 0;
        } else {
          seen += reader.DeclaredPrefix(reader.Namespace()).has_value();
          (void)reader.Skip();
        }
      }
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
}

// pugixml building its DOM of the same bytes with its default options
// (references decoded, line ends normalised), from a fresh copy each time since
// it parses in place.
void PugixmlDomParse(benchmark::State &state) {
  for (auto _ : state) {
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(feed.data(), feed.size());
    if (!parsed) {
      state.SkipWithError(parsed.description());
      return;
    }
    benchmark::DoNotOptimize(document.first_child());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * feed.size());
}

BENCHMARK(TokenWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(EntryWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlDomParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FEED_FILE [benchmark options]\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  feed = content.str();
  if (!file || feed.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("feed: %s, %zu bytes\n", argv[1], feed.size());
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
