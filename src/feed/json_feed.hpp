// The JSON Feed reader: a whole body in, its entries in document order out. It
// reads JSON Feed version 1 and 1.1 documents into title, content, link and
// publication instant, and checks the JSON type of every key the format names.
// Deciding that a body is JSON Feed is kind detection's job; dating entries is
// ParseFeedDate's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "feed/entry_demand.hpp"
#include "feed/records.hpp"

// Reads a JSON Feed document from its first byte; one error fails the whole
// document. The bytes before the "{" that kind detection passes over
// (leading_bytes.hpp) are passed over here too; the rest must be
// valid JSON with an object at the root. A null element of "items" is no item
// and gives no entry. The body is copied once into a buffer with the padding
// the JSON library reads past its end. Of each item's texts only those that
// `demand` asks for are decoded; every value is type-checked.
[[nodiscard]] Result<ParsedFeed> ReadJsonFeed(std::string_view body,
                                              const EntryDemand &demand = {});

// The spare capacity after its bytes that lets ReadJsonFeedInPlace read a body
// where it lies.
inline constexpr std::size_t kJsonFeedPadding = 64;

// The same as ReadJsonFeed, without the copy when `body` has at least
// kJsonFeedPadding bytes of capacity left after its size (reserve them when
// filling it); otherwise it copies too.
[[nodiscard]] Result<ParsedFeed> ReadJsonFeedInPlace(const std::string &body,
                                                     const EntryDemand &demand = {});

// ReadJsonFeedInPlace for kind detection, which takes a body for JSON Feed when
// its text after the leading bytes is valid JSON: nothing when that text is not
// valid JSON (IsValidJson), else what ReadJsonFeedInPlace gives. A valid
// document without faults is checked and read in one pass; any other takes
// IsValidJson and then the reader.
[[nodiscard]] std::optional<Result<ParsedFeed>> ReadJsonFeedIfValid(const std::string &body,
                                                                    const EntryDemand &demand = {});

// The one pass alone: the feed when the pass has found the text valid JSON
// and read it without fault, nothing when it is not sure (for any fault of the
// text, a type fault, nesting deeper than the pass follows, any error of the
// JSON library). Tests hold it to IsValidJson and ReadValidJsonFeedInPlace.
[[nodiscard]] std::optional<ParsedFeed> ReadJsonFeedInOnePass(const std::string &body,
                                                              const EntryDemand &demand = {});

// The reader alone, for a body whose text after the leading bytes IsValidJson
// has accepted: the grammar is not checked again.
[[nodiscard]] Result<ParsedFeed> ReadValidJsonFeedInPlace(const std::string &body,
                                                          const EntryDemand &demand = {});
