// A simdjson DOM parse of a file read into memory: ref_simdjson FILE. Prints the number of
// items so the parse cannot be left out.
#include <cstdio>

#include <simdjson.h>

// The parse and the count of items, apart, so that an instruction count can take them alone
// (callgrind --toggle-collect=ParseDocument*), as it takes ghfeed's reading of the body.
[[gnu::noinline]] int ParseDocument(const simdjson::padded_string &padded) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (const auto error = parser.parse(padded).get(document); error) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  simdjson::dom::array items;
  if (const auto error = document["items"].get_array().get(items); error) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  std::printf("%zu\n", items.size());
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  simdjson::padded_string padded;
  if (const auto error = simdjson::padded_string::load(argv[1]).get(padded); error) {
    std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  return ParseDocument(padded);
}
