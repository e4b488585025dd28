#include "feed/xml_reader.hpp"

// Placeholder until the XML reader is built.
Result<std::string> ReadRootLocalName(std::string_view) {
  return Fail("the XML reader is not built yet");
}
