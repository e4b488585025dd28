// The Atom reader: a whole body in, its entries in document order out. It reads the four
// fields that reach the reports (title, content, link, publication instant) of each entry of
// an Atom 1.0 or Atom 0.3 document and reads past everything else. The walk, the prefix rule
// and URI attributes are feed_walk's; the text rule is feed_text's; dates are feed_date's.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "feed/entry_demand.hpp"
#include "feed/records.hpp"

// Reads an Atom document from its first byte: every entry, dated or not, with the fields that
// `demand` asks for (all of them by default). One error fails the whole document: an XML
// fault, or a URI attribute whose value is no URI reference.
[[nodiscard]] Result<ParsedFeed> ReadAtomFeed(std::string_view body,
                                              const EntryDemand &demand = {});
