// A pugixml DOM parse of a file read into memory: ref_pugixml FILE. Prints the number of
// entries (or items) so the parse cannot be left out.
#include <cstdio>
#include <cstring>

#include <pugixml.hpp>

#include "read_file.hpp"

// The parse and the count of entries, apart, so that an instruction count can take them alone
// (callgrind --toggle-collect=ParseDocument*), as it takes ghfeed's reading of the body.
[[gnu::noinline]] int ParseDocument(std::string &bytes) {
  pugi::xml_document document;
  // In place, as a reader that owns its body may parse it.
  const pugi::xml_parse_result parsed =
      document.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.description());
    return 1;
  }
  std::size_t entries = 0;
  for (pugi::xml_node node = document.document_element().first_child(); node;
       node = node.next_sibling()) {
    entries += std::strcmp(node.name(), "entry") == 0;
    for (pugi::xml_node item : node.children("item")) {
      (void)item;
      ++entries;
    }
  }
  std::printf("%zu\n", entries);
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::string bytes = ReadWholeFile(argv[1]);
  return ParseDocument(bytes);
}
