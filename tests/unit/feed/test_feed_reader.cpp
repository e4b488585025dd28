#include "feed/feed_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "utf16_test_support.hpp"

namespace {

using namespace std::string_literals;

struct Case {
  std::string body;
  FeedKind expected;
};

const char *kindName(FeedKind kind) {
  switch (kind) {
  case FeedKind::Unrecognised:
    return "Unrecognised";
  case FeedKind::Atom:
    return "Atom";
  case FeedKind::RSS:
    return "RSS";
  case FeedKind::JSONFeed:
    return "JSONFeed";
  }
  return "?";
}

void expectKinds(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    EXPECT_STREQ(kindName(DetectFeedKind(c.body)), kindName(c.expected));
  }
}

TEST(DetectFeedKind, RefusesWhatIsNeitherXmlNorAnObject) {
  expectKinds({
      {"", FeedKind::Unrecognised},
      // Nothing but skipped bytes.
      {"\xef\xbb\xbf \r\n\t\0\xfe\xff"s, FeedKind::Unrecognised},
      {"plain text, not a feed", FeedKind::Unrecognised},
      {"\xef\xbb\xbfversion: 1", FeedKind::Unrecognised},
      // JSON, but not an object.
      {"[{\"version\": \"https://jsonfeed.org/version/1.1\"}]", FeedKind::Unrecognised},
      // An HTML page, as a repository page fetched instead of its feed is.
      {"<!DOCTYPE html>\n<html "
       "lang=\"en\"><head><title>x</title></head></html>",
       FeedKind::Unrecognised},
      // XML with no start tag, and XML that does not read.
      {"<!-- only a comment -->", FeedKind::Unrecognised},
      {"<", FeedKind::Unrecognised},
      // An object that is not valid JSON to its end.
      {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": []", FeedKind::Unrecognised},
      {"{\"a\": 1} {\"b\": 2}", FeedKind::Unrecognised},
      {"{\"a\": tru}", FeedKind::Unrecognised},
  });
}

TEST(DetectFeedKind, RecognisesXmlRoots) {
  expectKinds({
      // Leading white space and byte-order-mark bytes are skipped, in any
      // order.
      {"\xef\xbb\xbf\n\n<feed xmlns=\"http://www.w3.org/2005/Atom\"></feed>", FeedKind::Atom},
      {"\0\r\n \xbb\xef<feed/>"s, FeedKind::Atom},
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<rss "
       "version=\"2.0\"><channel/></rss>",
       FeedKind::RSS},
      // The local name, in any letter case, whatever the prefix.
      {"<RSS version=\"2.0\"/>", FeedKind::RSS},
      {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>", FeedKind::RSS},
      {"<atom:Feed xmlns:atom=\"http://www.w3.org/2005/Atom\"/>", FeedKind::Atom},
      // A declared encoding is read; one that names no encoding is not.
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss/>", FeedKind::RSS},
      {"<?xml version=\"1.0\" encoding=\"gbk\"?><feed/>", FeedKind::Atom},
      {"<?xml version=\"1.0\" encoding=\"no-such-label\"?><feed/>", FeedKind::Unrecognised},
      // Only the first start tag counts.
      {"<html><feed/></html>", FeedKind::Unrecognised},
      {"<feeds/>", FeedKind::Unrecognised},
  });
}

// A body that starts with a UTF-16 byte-order mark is recognised by its text,
// and read so: feeds in UTF-16 were once refused as of no known type. UTF-32
// and UTF-16 without a mark are not read.
TEST(DetectFeedKind, RecognisesUtf16BodiesByTheirText) {
  constexpr ByteOrder kLe = ByteOrder::kLittleEndian;
  constexpr ByteOrder kBe = ByteOrder::kBigEndian;
  expectKinds({
      {MarkedUtf16(u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<feed/>", kLe), FeedKind::Atom},
      {MarkedUtf16(u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<feed/>", kBe), FeedKind::Atom},
      // The label is not looked at, even where it names no encoding.
      {MarkedUtf16(u"<?xml version='1.0' encoding='no-such-label'?><rss/>", kBe), FeedKind::RSS},
      {MarkedUtf16(u" \n{\"items\": []}", kLe), FeedKind::JSONFeed},
      {MarkedUtf16(u"<html/>", kLe), FeedKind::Unrecognised},
      {MarkedUtf16(u"", kBe), FeedKind::Unrecognised},
      {"\xFF\xFE\0\0<\0\0\0f\0\0\0/\0\0\0>\0\0\0"s, FeedKind::Unrecognised},
      {"<\0f\0/\0>\0"s, FeedKind::Unrecognised},
  });
}

TEST(ReadFeedBody, ReadsUtf16BodiesAsTheirText) {
  const struct {
    std::string body;
    const char *title;
  } cases[] = {
      {MarkedUtf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><feed "
                   u"xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>版本 1 é</title>"
                   u"<updated>2024-01-15T10:00:00Z</updated></entry></feed>",
                   ByteOrder::kLittleEndian),
       "版本 1 é"},
      {MarkedUtf16(u"<?xml version='1.0' encoding='ISO-8859-1'?><rss version='2.0'><channel>"
                   u"<item><title>版本 1 é</title><pubDate>Mon, 15 Jan 2024 10:00:00 "
                   u"GMT</pubDate></item></channel></rss>",
                   ByteOrder::kBigEndian),
       "版本 1 é"},
      {MarkedUtf16(u"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [{\"id\": "
                   u"\"1\", \"title\": \"版本 1 é\", \"date_published\": "
                   u"\"2024-01-15T10:00:00Z\"}]}",
                   ByteOrder::kLittleEndian),
       "版本 1 é"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    Result<ParsedFeed> feed = ReadFeedBody(c.body);
    ASSERT_TRUE(feed.has_value()) << feed.error().message;
    ASSERT_EQ(feed->entries.size(), 1U);
    EXPECT_EQ(feed->entries[0].title, c.title);
    EXPECT_EQ(feed->entries[0].published, (Instant{1705312800, 0}));
  }
}

// A body that opens an object is JSON Feed when it is valid JSON, whichever way
// the reader reads it: invalid JSON is no feed at all, a type fault is the
// reader's, UTF-16 bodies alike.
TEST(ReadFeedBody, DecidesObjectBodiesByTheirJson) {
  const std::string type_fault =
      R"(json: cannot read "items[0].id": expected a string, found a number)";
  const struct {
    std::string body;
    std::string message; // empty for one entry read
  } cases[] = {
      {"{\"items\": [{\"title\": \"t\"}]}", ""},
      {"{\"items\": [{\"id\": 5}]}", type_fault},
      {"{\"items\": [{\"title\": \"t\"}], \"x\": 01}", "Failed to detect feed type"},
      {"{\"items\": [{\"title\": \"t\"}]} {}", "Failed to detect feed type"},
      {MarkedUtf16(u"{\"items\": [{\"title\": \"t\"}]}", ByteOrder::kBigEndian), ""},
      {MarkedUtf16(u"{\"items\": [{\"id\": 5}]}", ByteOrder::kLittleEndian), type_fault},
      {MarkedUtf16(u"{\"items\": [{\"title\": tru}]}", ByteOrder::kLittleEndian),
       "Failed to detect feed type"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    const Result<ParsedFeed> feed = ReadFeedBody(c.body);
    if (c.message.empty()) {
      ASSERT_TRUE(feed.has_value()) << feed.error().message;
      ASSERT_EQ(feed->entries.size(), 1U);
      EXPECT_EQ(feed->entries[0].title, "t");
    } else {
      ASSERT_FALSE(feed.has_value());
      EXPECT_EQ(feed.error().message, c.message);
    }
  }
}

TEST(DetectFeedKind, RecognisesAnyValidJsonObject) {
  expectKinds({
      {"{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": []}\n", FeedKind::JSONFeed},
      {"\xef\xbb\xbf  {}", FeedKind::JSONFeed},
      // Whatever the grammar allows counts: huge numbers, lone surrogates, any
      // depth.
      {"{\"a\": 1e400, \"b\": 18446744073709551616, \"c\": \"\\ud800\"}", FeedKind::JSONFeed},
      {"{\"deep\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       FeedKind::JSONFeed},
  });
}

FeedEntry entry(const char *title, std::optional<std::int64_t> seconds) {
  FeedEntry e;
  e.title = title;
  e.content = std::string("content of ") + title;
  e.link = std::string("https://example.org/") + title;
  if (seconds) {
    e.published = Instant{*seconds, 5};
  }
  return e;
}

ParsedFeed fiveEntriesSecondUndated() {
  ParsedFeed feed;
  feed.entries = {entry("first", 300), entry("second", std::nullopt), entry("third", 100),
                  entry("fourth", 200), entry("fourth", 200)};
  return feed;
}

TEST(RecordBuilding, KeepsDatedEntriesInFeedOrder) {
  // The undated entry is left out; nothing is sorted by time or merged, not
  // even duplicates.
  const std::vector<Release> releases = ReleasesFromFeed(fiveEntriesSecondUndated());
  ASSERT_EQ(releases.size(), 4u);
  const char *tags[] = {"first", "third", "fourth", "fourth"};
  for (size_t i = 0; i < releases.size(); ++i) {
    EXPECT_EQ(releases[i].Tag, tags[i]);
  }
  EXPECT_EQ(releases[1].Content, "content of third");
  EXPECT_EQ(releases[1].URL, "https://example.org/third");
  EXPECT_EQ(releases[1].Date, (Instant{100, 5}));

  const std::vector<Commit> commits = CommitsFromFeed(fiveEntriesSecondUndated());
  ASSERT_EQ(commits.size(), 4u);
  for (size_t i = 0; i < commits.size(); ++i) {
    EXPECT_EQ(commits[i].Title, tags[i]);
  }
  EXPECT_EQ(commits[0].URL, "https://example.org/first");
  EXPECT_EQ(commits[0].Date, (Instant{300, 5}));
}

TEST(RecordBuilding, GivesNoRecordsForUndatedOrNoEntries) {
  ParsedFeed undated;
  undated.entries = {entry("a", std::nullopt), entry("b", std::nullopt)};
  EXPECT_TRUE(ReleasesFromFeed(undated).empty());
  EXPECT_TRUE(CommitsFromFeed(undated).empty());
  EXPECT_TRUE(ReleasesFromFeed(ParsedFeed{}).empty());
}

} // namespace
