// The readers under an EntryDemand: the shown entries read exactly as a full reading gives
// them, the others keep only what the demand asks for (the ones after the shown entries are
// kept only when every key is wanted), every entry kept keeps its date, and a fault anywhere in
// the document still fails it.
#include "feed/entry_demand.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feed/atom_reader.hpp"
#include "feed/json_feed.hpp"
#include "feed/rss_reader.hpp"
#include "feed_entries_support.hpp"

namespace {

using feed_entries_support::Describe;
using Reader = std::function<Result<ParsedFeed>(std::string_view, const EntryDemand &)>;

// Entries 0 to 9, every third one undated, each with a title, content and link that need
// decoding.
std::string AtomFeed() {
  std::string body = R"(<feed xmlns="http://www.w3.org/2005/Atom" xml:base="http://h/d/">)";
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    body += R"(<entry><content type="html">&lt;p&gt;c)";
    body += n;
    body += R"(&lt;/p&gt;</content>)";
    if (i % 3 != 0) {
      body += "<updated>2024-01-15T08:30:0";
      body += n;
      body += "Z</updated>";
    }
    body += "<title>t";
    body += n;
    body += R"( &amp; x</title><link href="e/)";
    body += n;
    body += R"("/></entry>)";
  }
  return body + "</feed>";
}

// Two channels (the second one's items count) and root items before and after them.
std::string RssFeed() {
  const auto item = [](const std::string &name, bool dated) {
    std::string text = "<item><title>";
    for (const std::string_view piece :
         {std::string_view(name), std::string_view(" &amp; x</title><link>http://h/"),
          std::string_view(name), std::string_view("</link><content:encoded>&lt;b&gt;"),
          std::string_view(name), std::string_view("</content:encoded>")}) {
      text += piece;
    }
    if (dated) {
      text += "<pubDate>Mon, 15 Jan 2024 08:30:00 GMT</pubDate>";
    }
    return text + "</item>";
  };
  std::string body = R"(<rss xmlns:content="http://purl.org/rss/1.0/modules/content/">)";
  body += item("r0", true) + "<channel>" + item("a0", true) + item("a1", true) + "</channel>";
  body += "<channel>";
  for (int i = 0; i < 6; ++i) {
    std::string name = "b";
    name += std::to_string(i);
    body += item(name, i % 3 != 0);
  }
  body += "</channel>" + item("r1", false) + item("r2", true) + item("r3", true);
  return body + "</rss>";
}

// Two "items" keys (the later counts), every third item undated, one null item.
std::string JsonFeed() {
  const auto item = [](int i) {
    const std::string n = std::to_string(i);
    std::string text = R"({"title": "t\u0026)";
    for (const std::string_view piece :
         {std::string_view(n), std::string_view(R"(", "url": "http://h/)"), std::string_view(n),
          std::string_view(R"(", "content_html": "<p>)"), std::string_view(n),
          std::string_view(R"(</p>")")}) {
      text += piece;
    }
    if (i % 3 != 0) {
      text += R"(, "date_published": "2024-01-15T08:30:00Z")";
    }
    return text + "}";
  };
  std::string body = R"({"version": "1", "items": [)" + item(1) + R"(], "items": [null)";
  for (int i = 0; i < 8; ++i) {
    body += ", " + item(i);
  }
  return body + "]}";
}

struct Feed {
  const char *kind;
  std::string body;
  Reader read;
  // Where the entries of a list that counts on its own begin: an RSS root's items follow the
  // channel's, whose dated ones the reader cannot know before the end, so they count afresh.
  std::size_t second_list = SIZE_MAX;
};

std::vector<Feed> Feeds() {
  return {
      {"Atom", AtomFeed(),
       [](std::string_view b, const EntryDemand &d) { return ReadAtomFeed(b, d); }},
      {"RSS", RssFeed(), [](std::string_view b, const EntryDemand &d) { return ReadRssFeed(b, d); },
       6},
      {"JSON Feed", JsonFeed(),
       [](std::string_view b, const EntryDemand &d) { return ReadJsonFeed(b, d); }},
  };
}

// What `entry` of a full reading must be under `demand` when it is or is not shown.
FeedEntry Expected(const FeedEntry &full, bool shown, const EntryDemand &demand) {
  FeedEntry entry;
  entry.published = full.published;
  if (shown || demand.keys) {
    entry.title = full.title;
    entry.link = full.link;
  }
  if (shown && demand.content) {
    entry.content = full.content;
  }
  return entry;
}

ParsedFeed ExpectedFeed(const ParsedFeed &full, const EntryDemand &demand,
                        std::size_t second_list) {
  ParsedFeed feed;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < full.entries.size(); ++i) {
    const FeedEntry &entry = full.entries[i];
    if (i == second_list) {
      counted = 0;
    }
    const bool shown = counted < demand.shown;
    if (!shown && !demand.keys) {
      continue; // of no use to a report
    }
    feed.entries.push_back(Expected(entry, shown, demand));
    if (entry.published && shown && (!demand.counts || demand.counts(entry))) {
      ++counted;
    }
  }
  return feed;
}

TEST(EntryDemand, TheShownEntriesReadInFullAndTheOthersOnlyAsAsked) {
  const std::function<bool(const FeedEntry &)> not_the_first_dated = [](const FeedEntry &entry) {
    return entry.link != "http://h/d/e/1" && entry.link != "http://h/b1" &&
           entry.link != "http://h/1";
  };
  for (const Feed &feed : Feeds()) {
    SCOPED_TRACE(feed.kind);
    const Result<ParsedFeed> full = feed.read(feed.body, EntryDemand{});
    ASSERT_TRUE(full.has_value()) << full.error().message;
    for (const std::size_t shown : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4},
                                    std::size_t{100}, SIZE_MAX}) {
      for (const bool content : {true, false}) {
        for (const bool keys : {false, true}) {
          for (const bool skip_one : {false, true}) {
            EntryDemand demand{shown, content, keys, nullptr};
            if (skip_one) {
              demand.counts = not_the_first_dated;
            }
            SCOPED_TRACE(testing::Message() << "shown " << shown << " content " << content
                                            << " keys " << keys << " skip " << skip_one);
            EXPECT_EQ(Describe(feed.read(feed.body, demand)),
                      Describe(ExpectedFeed(*full, demand, feed.second_list)));
          }
        }
      }
    }
  }
}

// A fault after the shown entries fails the document as a full reading does.
TEST(EntryDemand, AFaultPastTheShownEntriesStillFailsTheDocument) {
  const EntryDemand one{1, true, false, nullptr};
  struct Case {
    const char *what;
    Reader read;
    std::string body;
  };
  const std::string entry = "<entry><updated>2024-01-15T08:30:00Z</updated></entry>";
  const Case cases[] = {
      {"XML fault inside an unread content",
       [](std::string_view b, const EntryDemand &d) { return ReadAtomFeed(b, d); },
       R"(<feed xmlns="http://www.w3.org/2005/Atom">)" + entry + entry +
           R"(<entry><content type="html">a ]]> b</content></entry></feed>)"},
      // The dates of entries that are not kept are read past, checked all the same.
      {"XML fault inside an unread date",
       [](std::string_view b, const EntryDemand &d) { return ReadAtomFeed(b, d); },
       R"(<feed xmlns="http://www.w3.org/2005/Atom">)" + entry + entry +
           "<entry><updated>2024-01-15T08:30:00Z\x01</updated></entry></feed>"},
      {"XML fault inside an unread RSS date",
       [](std::string_view b, const EntryDemand &d) { return ReadRssFeed(b, d); },
       "<rss><channel><item><pubDate>Mon, 15 Jan 2024 08:30:00 GMT</pubDate></item>"
       "<item><pubDate>Mon, 15 Jan 2024 08:30:00 GMT\x01</pubDate></item></channel></rss>"},
      {"bad URI attribute on an unread link",
       [](std::string_view b, const EntryDemand &d) { return ReadAtomFeed(b, d); },
       R"(<feed xmlns="http://www.w3.org/2005/Atom">)" + entry + entry +
           R"(<entry><link href="%zz"/></entry></feed>)"},
      // An RSS item after the shown ones is only walked for its checks.
      {"bad URI attribute on a child of an unread RSS item",
       [](std::string_view b, const EntryDemand &d) { return ReadRssFeed(b, d); },
       "<rss><channel><item><pubDate>Mon, 15 Jan 2024 08:30:00 GMT</pubDate></item>"
       R"(<item><x xml:base="http://h/"/><title>t</title><y href="%zz"/></item></channel></rss>)"},
      {"XML fault in a start tag of an unread RSS item",
       [](std::string_view b, const EntryDemand &d) { return ReadRssFeed(b, d); },
       "<rss><channel><item><pubDate>Mon, 15 Jan 2024 08:30:00 GMT</pubDate></item>"
       R"(<item><title a="<">t</title></item></channel></rss>)"},
      {"RSS item left open",
       [](std::string_view b, const EntryDemand &d) { return ReadRssFeed(b, d); },
       "<rss><channel><item><pubDate>Mon, 15 Jan 2024 08:30:00 GMT</pubDate></item>"
       "<item><title>x</title>"},
      {"JSON type fault in an unread item",
       [](std::string_view b, const EntryDemand &d) { return ReadJsonFeed(b, d); },
       R"({"items": [{"date_published": "2024-01-15T08:30:00Z"}, {"title": 5}]})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string full = Describe(c.read(c.body, EntryDemand{}));
    ASSERT_EQ(full.rfind("! ", 0), 0u) << full;
    EXPECT_EQ(Describe(c.read(c.body, one)), full);
  }
}

} // namespace
