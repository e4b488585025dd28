#include "feed/json_feed.hpp"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using test_support::ReadFixture;

// The fields of an entry, with the instant as whole seconds since the epoch.
struct Entry {
  std::string title;
  std::string content;
  std::string link;
  std::optional<std::int64_t> seconds;
  friend bool operator==(const Entry &, const Entry &) = default;
  friend void PrintTo(const Entry &e, std::ostream *os) {
    *os << "{title=\"" << e.title << "\" content=\"" << e.content << "\" link=\"" << e.link
        << "\" seconds=" << (e.seconds ? std::to_string(*e.seconds) : "none") << "}";
  }
};

std::vector<Entry> Entries(const ParsedFeed &feed) {
  std::vector<Entry> entries;
  for (const FeedEntry &e : feed.entries) {
    entries.push_back({e.title, e.content, e.link,
                       e.published ? std::optional(e.published->seconds) : std::nullopt});
  }
  return entries;
}

MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  if (arg.has_value()) {
    *result_listener << "which read " << arg->entries.size() << " entries";
    return false;
  }
  *result_listener << "which fails with \"" << arg.error().message << "\"";
  return arg.error().message == message;
}

constexpr std::int64_t kJan15 = 1705336205; // 2024-01-15T16:30:05Z

struct ReadCase {
  const char *what;
  std::string json;
  std::vector<Entry> expected;
};

void ExpectReads(const ReadCase &c) {
  SCOPED_TRACE(c.what);
  const Result<ParsedFeed> feed = ReadJsonFeed(c.json);
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  EXPECT_EQ(Entries(*feed), c.expected);
}

std::string Items(const std::string &items) {
  return R"({"version":"1.1","items":[)" + items + "]}";
}

TEST(ReadJsonFeed, FieldTable) {
  const ReadCase cases[] = {
      {"all four fields",
       Items(R"({"id":"1","title":"v1.0","content_html":"<p>notes</p>","url":"https://x/1",)"
             R"("date_published":"2024-01-15T16:30:05Z"})"),
       {{"v1.0", "<p>notes</p>", "https://x/1", kJan15}}},
      {"content_text when content_html is empty, missing or null",
       Items(R"({"content_html":"","content_text":"plain 1"},)"
             R"({"content_text":"plain 2"},)"
             R"({"content_html":null,"content_text":"plain 3"},)"
             R"({"content_html":"<b>html</b>","content_text":"plain 4"},)"
             R"({"summary":"not content"})"),
       {{"", "plain 1", "", {}},
        {"", "plain 2", "", {}},
        {"", "plain 3", "", {}},
        {"", "<b>html</b>", "", {}},
        {"", "", "", {}}}},
      {"external_url is no link, date_modified no instant",
       Items(R"({"external_url":"https://elsewhere/","date_modified":"2024-01-15T16:30:05Z"})"),
       {{"", "", "", {}}}},
      {"a date_published that reads as no date",
       Items(R"({"title":"t","date_published":"soon"})"),
       {{"t", "", "", {}}}},
      {"null under text keys gives empty text",
       Items(R"({"title":null,"content_html":null,"content_text":null,"url":null,)"
             R"("date_published":null,"id":null})"),
       {{"", "", "", {}}}},
      {"entries keep array order, not date order",
       Items(R"({"title":"b","date_published":"2024-01-15T16:30:05Z"},)"
             R"({"title":"a","date_published":"2024-01-15T16:30:05Z"},{"title":"b"})"),
       {{"b", "", "", kJan15}, {"a", "", "", kJan15}, {"b", "", "", {}}}},
  };
  for (const ReadCase &c : cases) {
    ExpectReads(c);
  }
}

TEST(ReadJsonFeed, KeysAndDuplicates) {
  const ReadCase cases[] = {
      {"keys match without regard to ASCII case",
       R"({"ITEMS":[{"Title":"T","CONTENT_HTML":"C","Url":"U",)"
       R"("Date_Published":"2024-01-15T16:30:05Z"}]})",
       {{"T", "C", "U", kJan15}}},
      {"only ASCII letters fold: a dotless i or a Kelvin sign is another key",
       Items(R"({"tıtle":"x","url":"u","\u212aey":"k"})"),
       {{"", "", "u", {}}}},
      {"a key written with escapes is the key it decodes to",
       Items(R"({"\u0074itle":"escaped","\u0055RL":"u"})"),
       {{"escaped", "", "u", {}}}},
      {"the later of two equal keys wins, whatever their case",
       Items(R"({"title":"first","TITLE":"second","url":"u","url":null,)"
             R"("content_html":"<p>x</p>","content_html":"","content_text":"text"})"),
       {{"second", "text", "", {}}}},
      {"the later items array replaces the earlier",
       R"({"items":[{"title":"old"}],"title":"feed","Items":[{"title":"new"}]})",
       {{"new", "", "", {}}}},
      {"a later null items array leaves no entries",
       R"({"items":[{"title":"old"}],"items":null})",
       {}},
      {"keys the format does not name are ignored, whatever they hold",
       R"({"tags":5,"attachments":"feed level","x":[[{}]],"hubs":[1],)"
       R"("items":[{"title":"t","_ext":{"id":5,"items":7},"expired":"item level"}]})",
       {{"t", "", "", {}}}},
  };
  for (const ReadCase &c : cases) {
    ExpectReads(c);
  }
}

TEST(ReadJsonFeed, MissingAndNullItems) {
  const ReadCase cases[] = {
      {"no items key", R"({"version":"https://jsonfeed.org/version/1","title":"t"})", {}},
      {"an empty object", "{}", {}},
      {"an empty items array", R"({"items":[]})", {}},
      {"null items", R"({"items":null})", {}},
      // A null element is no item: it gives no entry (an empty entry would
      // carry no date and never become a record anyway).
      {"null elements of items", Items(R"(null,{"title":"t"},null)"), {{"t", "", "", {}}}},
  };
  for (const ReadCase &c : cases) {
    ExpectReads(c);
  }
}

TEST(ReadJsonFeed, TextIsDecodedNotTrimmed) {
  const ReadCase cases[] = {
      {"escapes",
       Items(R"({"title":"a\"b\\c\/d\te\nf\u00e9\u6f22\ud83d\ude00"})"),
       {{"a\"b\\c/d\te\nf\u00e9\u6f22😀", "", "", {}}}},
      {"lone surrogate escapes give U+FFFD",
       Items(R"({"title":"\ud800 \udc00","content_html":"x\udbffy"})"),
       {{"\ufffd \ufffd", "x\ufffdy", "", {}}}},
      {"white space and character references stay as written",
       Items(R"({"title":"  AT&amp;T&nbsp; ","content_text":"\n line \n"})"),
       {{"  AT&amp;T&nbsp; ", "\n line \n", "", {}}}},
      {"non-ASCII text", Items(R"({"title":"发布 1.0 — é"})"), {{"发布 1.0 — é", "", "", {}}}},
  };
  for (const ReadCase &c : cases) {
    ExpectReads(c);
  }
}

// Valid JSON that the JSON library would refuse if it parsed it; the reader
// never asks it to.
TEST(ReadJsonFeed, EveryValidDocumentReads) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string deep_objects;
  for (int i = 0; i < 50'000; ++i) {
    deep_objects += R"({"a":)";
  }
  deep_objects += "1" + std::string(50'000, '}');
  const ReadCase cases[] = {
      {"numbers of any size under unknown keys",
       R"({"big":1e400,"items":[{"title":"t","n1":1e400,"n2":18446744073709551616,)"
       R"("n3":-123456789012345678901234567890.5e-99999}]})",
       {{"t", "", "", {}}}},
      {"lone surrogates in unknown keys, unused values and tags",
       Items(R"({"\ud800":"\udc00","summary":"\ud800","tags":["\udfff"],"title":"t"})"),
       {{"t", "", "", {}}}},
      {"deep arrays under an unknown key",
       Items(R"({"title":"t","x":)" + deep + "}"),
       {{"t", "", "", {}}}},
      {"deep objects under an unknown key",
       R"({"x":)" + deep_objects + R"(,"items":[{}]})",
       {{"", "", "", {}}}},
      {"every known key with a value of its type",
       R"({"version":"1.1","title":"f","home_page_url":"h","feed_url":"f","description":"d",)"
       R"("user_comment":"c","next_url":"n","icon":"i","favicon":"f","language":"en",)"
       R"("expired":false,"author":{"name":"n","url":"u","avatar":"a"},)"
       R"("authors":[{"name":"n"},null,{}],"items":[{"id":"1","url":"u","external_url":"e",)"
       R"("title":"t","content_html":"h","content_text":"x","summary":"s","image":"i",)"
       R"("banner_image":"b","date_published":"2024-01-15T16:30:05Z","date_modified":"m",)"
       R"("language":"de","author":{"name":null},"authors":[{"avatar":"a"}],)"
       R"("tags":["a",null,"b"],"attachments":[{"url":"u","mime_type":"audio/mpeg",)"
       R"("title":"t","size_in_bytes":9223372036854775807,)"
       R"("duration_in_seconds":-9223372036854775808},null,)"
       R"({"size_in_bytes":0,"duration_in_seconds":-0},{"size_in_bytes":null}]}]})",
       {{"t", "h", "u", kJan15}}},
      {"bytes that kind detection passes over before the object",
       "\xef\xbb\xbf\r\n \t" + Items(R"({"title":"t"})"),
       {{"t", "", "", {}}}},
  };
  for (const ReadCase &c : cases) {
    ExpectReads(c);
  }
}

struct FailCase {
  std::string json;
  const char *message;
};

void ExpectFailures(const std::vector<FailCase> &cases) {
  for (const FailCase &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_THAT(ReadJsonFeed(c.json), FailsWith(c.message));
  }
}

TEST(ReadJsonFeed, WrongTypesFailTheDocument) {
  ExpectFailures({
      // The root.
      {"[]", "json: cannot read the document: expected an object, found an array"},
      {R"("feed")", "json: cannot read the document: expected an object, found a string"},
      {"1e400", "json: cannot read the document: expected an object, found a number"},
      {"null", "json: cannot read the document: expected an object, found null"},
      // Keys of the feed.
      {R"({"version":1})", R"(json: cannot read "version": expected a string, found a number)"},
      {R"({"Title":true})", R"(json: cannot read "title": expected a string, found a boolean)"},
      {R"({"next_url":{}})", R"(json: cannot read "next_url": expected a string, found an object)"},
      {R"({"expired":"yes"})",
       R"(json: cannot read "expired": expected a boolean, found a string)"},
      {R"({"author":"me"})", R"(json: cannot read "author": expected an object, found a string)"},
      {R"({"author":{"name":1}})",
       R"(json: cannot read "author.name": expected a string, found a number)"},
      {R"({"authors":{}})", R"(json: cannot read "authors": expected an array, found an object)"},
      {R"({"authors":[{},"me"]})",
       R"(json: cannot read "authors[1]": expected an object, found a string)"},
      {R"({"items":{}})", R"(json: cannot read "items": expected an array, found an object)"},
      {R"({"items":[{},5]})",
       R"(json: cannot read "items[1]": expected an object, found a number)"},
      {R"({"items":[[]]})", R"(json: cannot read "items[0]": expected an object, found an array)"},
  });
}

TEST(ReadJsonFeed, WrongTypesInItemsFailTheDocument) {
  ExpectFailures({
      {Items(R"({"title":"ok"},{"id":5})"),
       R"(json: cannot read "items[1].id": expected a string, found a number)"},
      {Items(R"({"ID":1e400})"),
       R"(json: cannot read "items[0].id": expected a string, found a number)"},
      {Items(R"({"url":["u"]})"),
       R"(json: cannot read "items[0].url": expected a string, found an array)"},
      {Items(R"({"date_published":20240115})"),
       R"(json: cannot read "items[0].date_published": expected a string, found a number)"},
      {Items(R"({"date_modified":false})"),
       R"(json: cannot read "items[0].date_modified": expected a string, found a boolean)"},
      {Items(R"({"external_url":{}})"),
       R"(json: cannot read "items[0].external_url": expected a string, found an object)"},
      {Items(R"({"tags":"a"})"),
       R"(json: cannot read "items[0].tags": expected an array, found a string)"},
      {Items(R"({"tags":["a",1]})"),
       R"(json: cannot read "items[0].tags[1]": expected a string, found a number)"},
      // Nested author and attachments.
      {Items(R"({"author":[]})"),
       R"(json: cannot read "items[0].author": expected an object, found an array)"},
      {Items(R"({"author":{"avatar":7}})"),
       R"(json: cannot read "items[0].author.avatar": expected a string, found a number)"},
      {Items(R"({"authors":[{"name":"a"},{"URL":false}]})"),
       R"(json: cannot read "items[0].authors[1].url": expected a string, found a boolean)"},
      {Items(R"({"attachments":{}})"),
       R"(json: cannot read "items[0].attachments": expected an array, found an object)"},
      {Items(R"({"attachments":["u"]})"),
       R"(json: cannot read "items[0].attachments[0]": expected an object, found a string)"},
      {Items(R"({"attachments":[{"mime_type":1}]})"),
       R"(json: cannot read "items[0].attachments[0].mime_type": expected a string, found a number)"},
  });
}

TEST(ReadJsonFeed, AttachmentSizesAreSigned64BitIntegerLiterals) {
  const char *const kSize =
      R"(json: cannot read "items[0].attachments[0].size_in_bytes": expected an integer in the signed 64-bit range, found )";
  const char *const kDuration =
      R"(json: cannot read "items[0].attachments[0].duration_in_seconds": expected an integer in the signed 64-bit range, found )";
  const auto size = [](const std::string &value) {
    return Items(R"({"attachments":[{"size_in_bytes":)" + value + "}]}");
  };
  const auto duration = [](const std::string &value) {
    return Items(R"({"attachments":[{"duration_in_seconds":)" + value + "}]}");
  };
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {size("1.0"), std::string(kSize) + "a number"},
      {size("1e3"), std::string(kSize) + "a number"},
      {size("1E3"), std::string(kSize) + "a number"},
      {size("9223372036854775808"), std::string(kSize) + "a number"},
      {size("-9223372036854775809"), std::string(kSize) + "a number"},
      {size("18446744073709551616"), std::string(kSize) + "a number"},
      {size("1e400"), std::string(kSize) + "a number"},
      {size(R"("12")"), std::string(kSize) + "a string"},
      {size("true"), std::string(kSize) + "a boolean"},
      {duration("0.5"), std::string(kDuration) + "a number"},
      {duration("[]"), std::string(kDuration) + "an array"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_THAT(ReadJsonFeed(c.json), FailsWith(c.message));
  }
}

// Every occurrence of a key is checked, so a wrong value fails even where a
// later one would have replaced it.
TEST(ReadJsonFeed, EveryOccurrenceIsTypeChecked) {
  ExpectFailures({
      {Items(R"({"title":5,"title":"ok"})"),
       R"(json: cannot read "items[0].title": expected a string, found a number)"},
      {R"({"items":[{"id":1}],"items":[]})",
       R"(json: cannot read "items[0].id": expected a string, found a number)"},
  });
}

TEST(ReadJsonFeed, TextThatIsNotOneJsonValueFails) {
  const char *const kNotJson = "json: the document is not valid JSON";
  ExpectFailures({
      {"", kNotJson},
      {"\xef\xbb\xbf \n", kNotJson},
      {R"({"items":[])", kNotJson},
      {R"({"items":[]} {})", kNotJson},
      // The JSON library does not look at values it skips; the reader still
      // refuses them.
      {R"({"x":[1,,2],"items":[]})", kNotJson},
      {R"({"x":01,"items":[]})", kNotJson},
      {R"({"x":"\q","items":[]})", kNotJson},
      {Items("{\"title\":\"caf\xe9\"}"), kNotJson}, // Latin-1, not UTF-8
      {Items("{\"title\":\"a\tb\"}"), kNotJson},
  });
}

// A real feed (two of its items): version 1, a blank line before the object,
// escaped quotes and non-ASCII text in content_html, dates without a zone.
TEST(ReadJsonFeed, RealFeed) {
  const std::string body = ReadFixture("jsonfeed1_adactio_two_items.json");
  ASSERT_FALSE(body.empty());
  const Result<ParsedFeed> feed = ReadJsonFeed(body);
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  ASSERT_EQ(feed->entries.size(), 2u);

  const FeedEntry &first = feed->entries[0];
  EXPECT_EQ(first.title, "The line-up for dConstruct 2022 …revealed!");
  EXPECT_EQ(first.link, "https://adactio.com/journal/19317");
  EXPECT_EQ(first.content.size(), 4791u);
  EXPECT_THAT(first.content, testing::StartsWith("<p>Alright, I’ve kept you in suspense"));
  EXPECT_THAT(first.content, testing::HasSubstr(R"(<a href="https://2022.dconstruct.org">)"));
  EXPECT_THAT(first.content, testing::HasSubstr("provided</a>&#8230;</p>"));
  EXPECT_THAT(first.content, testing::EndsWith("going to be a fantastic day</a>!</p>"));

  const FeedEntry &second = feed->entries[1];
  EXPECT_EQ(second.title, "Negative");
  EXPECT_EQ(second.link, "https://adactio.com/journal/19230");
  EXPECT_EQ(second.content.size(), 1339u);

  ASSERT_TRUE(first.published.has_value());
  EXPECT_EQ(first.published->seconds, 1658840461); // 2022-07-26 13:01:01 as UTC
  ASSERT_TRUE(second.published.has_value());
  EXPECT_EQ(second.published->seconds, 1656595305); // 2022-06-30 13:21:45
}

// The in-place reader gives what the copying one gives, with and without spare
// capacity.
TEST(ReadJsonFeedInPlace, ReadsLikeReadJsonFeed) {
  const std::string fixture = ReadFixture("jsonfeed1_adactio_two_items.json");
  std::string roomy = fixture;
  roomy.reserve(fixture.size() + kJsonFeedPadding);
  std::string tight = fixture;
  tight.shrink_to_fit();
  const Result<ParsedFeed> copied = ReadJsonFeed(fixture);
  ASSERT_TRUE(copied.has_value());
  for (const std::string *body : {&roomy, &tight}) {
    SCOPED_TRACE(body->capacity() - body->size());
    const Result<ParsedFeed> in_place = ReadJsonFeedInPlace(*body);
    ASSERT_TRUE(in_place.has_value()) << in_place.error().message;
    EXPECT_EQ(Entries(*in_place), Entries(*copied));
  }

  std::string wrong = R"({"items":[{"id":5}]})";
  wrong.reserve(wrong.size() + kJsonFeedPadding);
  EXPECT_THAT(ReadJsonFeedInPlace(wrong),
              FailsWith(R"(json: cannot read "items[0].id": expected a string, found a number)"));
  std::string invalid = "\xef\xbb\xbf{";
  invalid.reserve(invalid.size() + kJsonFeedPadding);
  EXPECT_THAT(ReadJsonFeedInPlace(invalid), FailsWith("json: the document is not valid JSON"));
}

} // namespace
