#include "feed/rss_reader.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.hpp"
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

// The standard elements the reader handles, by their local names in lower case.
enum class RssElement : std::uint8_t { Other, Channel, Item, Title, Encoded, Link, PubDate };

constexpr std::array<StandardNames<RssElement, 6>::Named, 6> kRssNames{{
    {"channel", RssElement::Channel},
    {"encoded", RssElement::Encoded},
    {"item", RssElement::Item},
    {"link", RssElement::Link},
    {"pubdate", RssElement::PubDate},
    {"title", RssElement::Title},
}};
constexpr StandardNames<RssElement, 6> kRssElements(kRssNames, RssElement::Other);

// Which element a local name with bytes beyond ASCII names, by one comparison: its first byte
// picks the name to compare with. It folds to ASCII in any name that matches, as none of the
// names starts with a letter that a longer form folds to.
[[gnu::noinline]] RssElement RssElementFolded(std::string_view local) {
  const auto is = [local](std::string_view lower, RssElement element) {
    return NameIs(local, lower) ? element : RssElement::Other;
  };
  switch (local.empty() ? '\0' : AsciiToLower(local[0])) {
  case 'c':
    return is("channel", RssElement::Channel);
  case 'e':
    return is("encoded", RssElement::Encoded);
  case 'i':
    return is("item", RssElement::Item);
  case 'l':
    return is("link", RssElement::Link);
  case 'p':
    return is("pubdate", RssElement::PubDate);
  case 't':
    return is("title", RssElement::Title);
  default:
    return RssElement::Other;
  }
}

// Which element a local name names: most names are told by the table alone.
RssElement RssElementNamed(std::string_view local) {
  const std::optional<RssElement> element = kRssElements.Find(local);
  return element ? *element : RssElementFolded(local);
}

// The element the walk stands on, when it is a standard one.
RssElement ChildElement(const FeedWalk &walk) {
  return walk.ChildIsStandard() ? RssElementNamed(walk.ChildLocalName()) : RssElement::Other;
}

// The text of the standard element the walk stands on.
Result<std::string> ReadElementText(FeedWalk &walk) {
  Result<std::string_view> raw = walk.ReadChildInnerMarkup();
  if (!raw) {
    return std::unexpected(std::move(raw.error()));
  }
  return ReadPlainText(*raw);
}

// Reads the pubDate element the walk stands on into `published` when its text reads as a date.
// Nearly every one is its trimmed inner markup as written, read there uncopied.
Status ReadPubDate(FeedWalk &walk, std::optional<Instant> &published) {
  Result<std::string_view> raw = walk.ReadChildInnerMarkup();
  if (!raw) {
    return std::unexpected(std::move(raw.error()));
  }
  const std::optional<std::string_view> plain = PlainTextAsWritten(*raw);
  if (std::optional<Instant> instant =
          plain ? ParseFeedDate(*plain) : ParseFeedDate(ReadPlainText(*raw))) {
    published = instant;
  }
  return {};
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

// What an item's children give: the entry's fields as its standard children give them, and
// the Dublin Core values that stand in for missing ones.
struct ItemParts {
  // title: of the last title element; content: of the last content-module encoded element;
  // link: of the last link element, its text, else its href; published: of the last pubDate
  // that reads as a date.
  FeedEntry entry;
  std::optional<std::string> dc_title; // the first Dublin Core title
  std::optional<std::string> dc_date;  // the first Dublin Core date
};

// Reads the child the walk stands on into `parts`, of the title, content and link only what
// `budget` wants; what it does not want is read past unread.
Status ReadItemChild(FeedWalk &walk, ItemParts &parts, const EntryBudget &budget) {
  std::optional<std::string> *dublin_core = nullptr;
  if (walk.ChildPrefix() == kDublinCore) {
    // Extension elements keep their local name as written.
    if (walk.ChildLocalName() == "title" && budget.WantsTitle()) {
      dublin_core = &parts.dc_title;
    } else if (walk.ChildLocalName() == "date" && budget.WantsDates()) {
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
  std::string *field = nullptr;
  std::string href;
  switch (ChildElement(walk)) {
  case RssElement::Title:
    if (!budget.WantsTitle()) {
      return {};
    }
    field = &parts.entry.title;
    break;
  case RssElement::Encoded:
    if (walk.ChildPrefix() != kContentModule || !budget.WantsContent()) {
      return {}; // not the content, or content that no report shows
    }
    field = &parts.entry.content;
    break;
  case RssElement::Link:
    if (!budget.WantsLink()) {
      return {};
    }
    field = &parts.entry.link;
    href = walk.ChildAttribute("href").value_or("");
    break;
  case RssElement::PubDate:
    return budget.WantsDates() ? ReadPubDate(walk, parts.entry.published) : Status();
  case RssElement::Channel:
  case RssElement::Item:
  case RssElement::Other:
    return {};
  }
  Result<std::string> text = ReadElementText(walk);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  if (field == &parts.entry.link && text->empty()) {
    *field = std::move(href);
  } else {
    *field = std::move(*text);
  }
  return {};
}

// Reads the item just entered into `parts`, which are empty.
Status ReadItem(FeedWalk &walk, const EntryBudget &budget, ItemParts &parts) {
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      break;
    }
    if (Status read = ReadItemChild(walk, parts, budget); !read) {
      return read;
    }
  }
  FeedEntry &entry = parts.entry;
  if (entry.title.empty() && parts.dc_title) {
    entry.title = std::move(*parts.dc_title);
  }
  if (!entry.published && parts.dc_date) {
    entry.published = ParseFeedDate(*parts.dc_date);
  }
  return {};
}

// Reads the item the walk stands on onto `items`, whose budget is `budget`.
Status ReadItemInto(FeedWalk &walk, std::vector<FeedEntry> &items, EntryBudget &budget) {
  walk.EnterChild();
  if (!budget.WantsEntry()) {
    return walk.PassEnteredChildren(); // an item that is dropped: only checked
  }
  ItemParts parts;
  if (Status read = ReadItem(walk, budget, parts); !read) {
    return read;
  }
  if (budget.Read(parts.entry)) {
    items.push_back(std::move(parts.entry));
  }
  return {};
}

// Reads the channel just entered: its items replace those of any earlier channel, and so are
// counted afresh.
Status ReadChannel(FeedWalk &walk, std::vector<FeedEntry> &items, const EntryDemand &demand) {
  items.clear();
  EntryBudget budget(demand);
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      return {};
    }
    if (ChildElement(walk) == RssElement::Item) {
      if (Status read = ReadItemInto(walk, items, budget); !read) {
        return read;
      }
    }
  }
}

} // namespace

Result<ParsedFeed> ReadRssFeed(std::string_view body, const EntryDemand &demand) {
  FeedWalk walk(body);
  if (Status opened = walk.OpenRoot(); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  if (!NameIs(walk.RootLocalName(), "rss") && !NameIs(walk.RootLocalName(), "rdf")) {
    return Fail(NotRssMessage(walk.RootLocalName()));
  }
  ParsedFeed feed;                   // the last channel's items
  std::vector<FeedEntry> root_items; // the root's own items, which follow them
  // The root's items come after the channel's, whose dated ones are not known until the end:
  // they get a budget of their own, as if the channel had none.
  EntryBudget root_budget(demand);
  for (;;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      break;
    }
    Status read; // extension elements are never items
    switch (ChildElement(walk)) {
    case RssElement::Channel:
      walk.EnterChild();
      read = ReadChannel(walk, feed.entries, demand);
      break;
    case RssElement::Item:
      read = ReadItemInto(walk, root_items, root_budget);
      break;
    default:
      break;
    }
    if (!read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  feed.entries.insert(feed.entries.end(), std::make_move_iterator(root_items.begin()),
                      std::make_move_iterator(root_items.end()));
  return feed;
}
