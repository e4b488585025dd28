// The HTML parser's tree alone: parses a file of markup the way the note conversions do and
// exits, so scripts/bench_notes.py can set the conversions' peak memory beside the tree's.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "feed/html/html_parse.hpp"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: bench_html_tree FILE\n", stderr);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string markup((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  const auto document = HtmlDocument::Parse(markup);
  return document ? 0 : 1;
}
