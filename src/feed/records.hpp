// The records that a run reports and the entries that feed readers deliver.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "feed/dates/instant.hpp"

// One release as reported.
struct Release {
  std::string Tag;     // the entry's title
  std::string Content; // the entry's content (HTML markup in a GitHub release feed)
  std::string URL;     // the entry's link
  Instant Date;        // the entry's publication instant
};

// One commit as reported.
struct Commit {
  std::string Title;
  std::string URL;
  Instant Date;
};

// One entry of a feed as the system uses it.
struct FeedEntry {
  std::string title;
  std::string content;
  std::string link;
  std::optional<Instant> published;
};

// What a feed reader gives for one document: its entries in document order.
struct ParsedFeed {
  std::vector<FeedEntry> entries;
};
