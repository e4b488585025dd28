// The RSS reader: a whole body in, its entries in document order out. It reads RSS 2.0 and
// 0.9x documents (root "rss") and RDF Site Summary 1.0 and 0.90 documents (root "RDF"): the
// items of the last channel, then the root's own items, each with the four fields that reach
// the reports. The walk, the prefix rule and URI attributes are feed_walk's; the text of
// standard elements is feed_text's; dates are feed_date's.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "feed/entry_demand.hpp"
#include "feed/records.hpp"

// Reads an RSS document from its first byte: every item, dated or not, with the fields that
// `demand` asks for (all of them by default). One error fails the whole document: an XML fault
// (a document that ends inside an element among them), or a URI attribute whose value is no
// URI reference.
[[nodiscard]] Result<ParsedFeed> ReadRssFeed(std::string_view body, const EntryDemand &demand = {});
