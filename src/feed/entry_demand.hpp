// What a run needs of each entry, so that the readers decode only that. Every entry is still
// read far enough that the whole document is checked as always and its dates are read (they
// decide which entries are dated); the title, content and link of entries that no report shows
// are neither decoded nor kept, and the entries after the shown ones are not kept at all unless
// every entry's key is wanted. The readers (atom_reader, rss_reader, json_feed) follow it;
// which entries a run shows is the report step's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "feed/records.hpp"

struct EntryDemand {
  // How many dated entries a report shows at most, in feed order: these are decoded in full.
  std::size_t shown = SIZE_MAX;
  // Whether the shown entries need their content (commit records have none).
  bool content = true;
  // Whether every entry needs its key as well: its link, and its title (for an entry without
  // a link).
  bool keys = false;
  // Which dated entries count toward `shown`; empty for all. A run that passes over some
  // entries (say, ones reported before) says which here, so that the ones it shows instead are
  // decoded in full.
  std::function<bool(const FeedEntry &entry)> counts;
};

// What the next entry of one list of entries needs, in the order the list is reported. A
// reader asks before it decodes a field, and tells it each entry it has read.
class EntryBudget {
public:
  explicit EntryBudget(const EntryDemand &demand) : demand_(demand) {}

  // Whether the next entry is kept, and so needs anything read at all: one after the shown
  // entries is dropped unless every key is wanted, and only the checks of the document matter
  // in it.
  bool WantsEntry() const { return inFull() || demand_.keys; }
  bool WantsTitle() const { return WantsEntry(); }
  bool WantsLink() const { return WantsEntry(); }
  bool WantsContent() const { return inFull() && demand_.content; }
  // Whether the entry needs its dates read: when it is kept.
  bool WantsDates() const { return WantsEntry(); }

  // Counts `entry`, just read, when it is dated and counts toward the shown ones, and gives
  // whether the reader keeps it: an entry after the shown ones is of no use to a report, and is
  // kept only when every entry's key is wanted.
  [[nodiscard]] bool Read(const FeedEntry &entry) {
    if (!inFull()) {
      return WantsEntry();
    }
    if (entry.published && (!demand_.counts || demand_.counts(entry))) {
      ++counted_;
    }
    return true;
  }

private:
  bool inFull() const { return counted_ < demand_.shown; }

  const EntryDemand &demand_;
  std::size_t counted_ = 0;
};
