#include "feed/atom_reader.hpp"

// Placeholder until the Atom reader is built.
Result<ParsedFeed> ReadAtomFeed(std::string_view) { return Fail("the Atom reader is not built yet"); }
