// A pugixml DOM parse of an Atom file plus a gumbo parse of every entry's content, the least a
// reader must do to resolve links inside the content: ref_pugixml_gumbo FILE.
#include <cstdio>
#include <cstring>

#include <gumbo.h>
#include <pugixml.hpp>

#include "read_file.hpp"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::string bytes = ReadWholeFile(argv[1]);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.description());
    return 1;
  }
  std::size_t nodes = 0;
  for (pugi::xml_node entry : document.document_element().children("entry")) {
    const char *content = entry.child("content").text().get();
    GumboOutput *output =
        gumbo_parse_with_options(&kGumboDefaultOptions, content, std::strlen(content));
    nodes += output->root->v.element.children.length;
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  std::printf("%zu\n", nodes);
  return 0;
}
