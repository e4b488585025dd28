// Getting the records of a run: fetching one feed over HTTP(S), recognising its
// kind, handing it to the reader of that kind and turning the dated entries
// into records. Reading each kind of document belongs to the readers
// (atom_reader, rss_reader, json_feed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "feed/entry_demand.hpp"
#include "feed/http/http_client.hpp"
#include "feed/records.hpp"

// The kind of a received body.
enum class FeedKind { Unrecognised, Atom, RSS, JSONFeed };

// The kind of a body by its first significant byte and, for XML, its root
// element's name; a body that starts with a UTF-16 byte-order mark by its text.
// Never fails: whatever it cannot recognise is FeedKind::Unrecognised.
FeedKind DetectFeedKind(std::string_view body);

// Reads a received body: DetectFeedKind, then the reader of the kind found, or
// "Failed to detect feed type". A JSON Feed body with kJsonFeedPadding bytes
// of capacity after its size (as FetchFeed asks the HTTP client for) is read
// in place. Of the entries, the reader decodes what `demand` asks for.
[[nodiscard]] Result<ParsedFeed> ReadFeedBody(const std::string &body,
                                              const EntryDemand &demand = {});

// Fetches one feed address and reads it into entries, or gives the one error of
// the fetch: the exchange's (see http_client), "Failed to detect feed type", or
// the reader's.
[[nodiscard]] Result<ParsedFeed> FetchFeed(std::string_view address,
                                           const FetchSettings &settings = {},
                                           const EntryDemand &demand = {});

// The records of the dated entries, in feed order; undated entries give none.
// GetReleases and GetCommits build theirs with these.
std::vector<Release> ReleasesFromFeed(ParsedFeed feed);
std::vector<Commit> CommitsFromFeed(ParsedFeed feed);

// The release records of the feed at `address`, in feed order. On an error, its
// text has already been printed on a line of its own on standard output. The
// records past those that `demand` says are shown may lack their texts.
[[nodiscard]] Result<std::vector<Release>> GetReleases(std::string_view address,
                                                       const FetchSettings &settings = {},
                                                       const EntryDemand &demand = {});

// The same for commit records.
[[nodiscard]] Result<std::vector<Commit>> GetCommits(std::string_view address,
                                                     const FetchSettings &settings = {},
                                                     const EntryDemand &demand = {});
