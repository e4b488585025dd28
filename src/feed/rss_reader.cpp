#include "feed/rss_reader.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/white_space.hpp"
#include "feed/dates/feed_date.hpp"
#include "feed/feed_text.hpp"
#include "feed/feed_walk.hpp"

namespace {

constexpr std::string_view kDublinCore = "dc";
constexpr std::string_view kContentModule = "content";

std::string NotRssMessage(std::string_view root) {
  return "not an RSS document: the root element is <" + std::string(root) + ">";
}

// The text of the standard element the walk stands on.
Result<std::string> ReadElementText(FeedWalk &walk) {
  Result<std::string_view> raw = walk.ReadChildInnerMarkup();
  if (!raw) {
    return std::unexpected(std::move(raw.error()));
  }
  return ReadPlainText(*raw);
}

// A Dublin Core value: the element's own character data, trimmed.
Result<std::string> ReadDublinCoreValue(FeedWalk &walk) {
  Result<std::string> text = walk.ReadChildDirectText();
  if (!text) {
    return text;
  }
  const std::string_view trimmed = TrimWhiteSpace(*text);
  if (trimmed.size() == text->size()) {
    return text;
  }
  return std::string(trimmed);
}

// What an item's children give, before the fields are formed from it.
struct ItemParts {
  std::string title;                   // of the last title element
  std::string content;                 // of the last content-module encoded element
  std::string link;                    // of the last link element: its text, else its href
  std::optional<Instant> published;    // of the last pubDate that reads as a date
  std::optional<std::string> dc_title; // the first Dublin Core title
  std::optional<std::string> dc_date;  // the first Dublin Core date
};

// Reads the child the walk stands on into `parts`.
Status ReadItemChild(FeedWalk &walk, ItemParts &parts) {
  std::optional<std::string> *dublin_core = nullptr;
  if (walk.ChildPrefix() == kDublinCore) {
    // Extension elements keep their local name as written.
    if (walk.ChildLocalName() == "title") {
      dublin_core = &parts.dc_title;
    } else if (walk.ChildLocalName() == "date") {
      dublin_core = &parts.dc_date;
    }
    if (dublin_core == nullptr || dublin_core->has_value()) {
      return {}; // only the first value of each counts
    }
    Result<std::string> value = ReadDublinCoreValue(walk);
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    *dublin_core = std::move(*value);
    return {};
  }
  if (!walk.ChildIsStandard()) {
    return {};
  }
  std::string *field = nullptr;
  std::string href;
  if (walk.ChildIs("title")) {
    field = &parts.title;
  } else if (walk.ChildIs("encoded")) {
    if (walk.ChildPrefix() != kContentModule) {
      return {}; // an encoded element outside the content module is not the content
    }
    field = &parts.content;
  } else if (walk.ChildIs("link")) {
    field = &parts.link;
    href = walk.ChildAttribute("href").value_or("");
  } else if (!walk.ChildIs("pubdate")) {
    return {};
  }
  Result<std::string> text = ReadElementText(walk);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  if (field == nullptr) {
    if (std::optional<Instant> instant = ParseFeedDate(*text)) {
      parts.published = instant;
    }
  } else if (field == &parts.link && text->empty()) {
    *field = std::move(href);
  } else {
    *field = std::move(*text);
  }
  return {};
}

// Reads the item just entered.
Result<FeedEntry> ReadItem(FeedWalk &walk) {
  ItemParts parts;
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      break;
    }
    if (Status read = ReadItemChild(walk, parts); !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  FeedEntry entry;
  entry.title = std::move(parts.title);
  if (entry.title.empty() && parts.dc_title) {
    entry.title = std::move(*parts.dc_title);
  }
  entry.content = std::move(parts.content);
  entry.link = std::move(parts.link);
  entry.published = parts.published;
  if (!entry.published && parts.dc_date) {
    entry.published = ParseFeedDate(*parts.dc_date);
  }
  return entry;
}

// Reads the item the walk stands on, if it is one, onto `items`.
Status ReadItemInto(FeedWalk &walk, std::vector<FeedEntry> &items) {
  walk.EnterChild();
  Result<FeedEntry> item = ReadItem(walk);
  if (!item) {
    return std::unexpected(std::move(item.error()));
  }
  items.push_back(std::move(*item));
  return {};
}

// Reads the channel just entered: its items replace those of any earlier channel.
Status ReadChannel(FeedWalk &walk, std::vector<FeedEntry> &items) {
  items.clear();
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      return {};
    }
    if (walk.ChildIsStandard() && walk.ChildIs("item")) {
      if (Status read = ReadItemInto(walk, items); !read) {
        return read;
      }
    }
  }
}

} // namespace

Result<ParsedFeed> ReadRssFeed(std::string_view body) {
  FeedWalk walk(body);
  if (Status opened = walk.OpenRoot(); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  if (!NameIs(walk.RootLocalName(), "rss") && !NameIs(walk.RootLocalName(), "rdf")) {
    return Fail(NotRssMessage(walk.RootLocalName()));
  }
  ParsedFeed feed;                   // the last channel's items
  std::vector<FeedEntry> root_items; // the root's own items, which follow them
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      break;
    }
    if (!walk.ChildIsStandard()) {
      continue; // extension elements are never items
    }
    Status read;
    if (walk.ChildIs("channel")) {
      walk.EnterChild();
      read = ReadChannel(walk, feed.entries);
    } else if (walk.ChildIs("item")) {
      read = ReadItemInto(walk, root_items);
    }
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  feed.entries.insert(feed.entries.end(), std::make_move_iterator(root_items.begin()),
                      std::make_move_iterator(root_items.end()));
  return feed;
}
