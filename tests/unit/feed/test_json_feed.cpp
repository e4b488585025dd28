/*
 * Tests how a JSON Feed document is read into entries and what message comes back when it cannot
 * be. Rows meant to read go through two readers, and Entries reduces both results to plain structs
 * that compare and print; rows meant to fail are matched on the whole message by FailsWith. Later
 * tests set the in-place reader against the copying one, and ReadJsonFeedIfValid against a grammar
 * check followed by the reader of named keys, with Outcome as the common form. Bodies for the
 * in-place calls are mostly given kJsonFeedPadding bytes of spare capacity before the call. The
 * label or text of a row is traced, so a failure names its row.
 */
#include "feed/json_feed.hpp"

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feed/json/json_check.hpp"
#include "feed/leading_bytes.hpp"
#include "test_support.hpp"

namespace {

using test_support::ReadFixture;

// The fields of an entry, with the instant as whole seconds since the epoch.
struct Entry {
  std::string title;
  // Filled from content_html, or from content_text where content_html is empty, null or missing;
  // the tables below fix that order.
  std::string content;
  std::string link;
  // Empty when the entry has no instant, which keeps a missing or unreadable date distinct from
  // second 0 of the epoch.
  std::optional<std::int64_t> seconds;
  // EXPECT_EQ on vectors of entries needs this operator; it compares all four fields, so a field
  // added here is compared without further work.
  friend bool operator==(const Entry &, const Entry &) = default;
  // GoogleTest finds this by argument-dependent lookup when a comparison fails and prints the
  // fields by name. Without it the failure output would be a dump of bytes.
  friend void PrintTo(const Entry &e, std::ostream *os) {
    *os << "{title=\"" << e.title << "\" content=\"" << e.content << "\" link=\"" << e.link
        << "\" seconds=" << (e.seconds ? std::to_string(*e.seconds) : "none") << "}";
  }
};

// Keeps the order of the feed, since some rows check that entries come out in array order and not
// by date.
std::vector<Entry> Entries(const ParsedFeed &feed) {
  std::vector<Entry> entries;
  for (const FeedEntry &e : feed.entries) {
    // The braces fill Entry by position, so the order here must follow the order of its fields:
    // title, content and link are all strings, and a swap would still compile. Wrapping the
    // seconds in an optional gives both branches of the conditional a common type.
    entries.push_back({e.title, e.content, e.link,
                       e.published ? std::optional(e.published->seconds) : std::nullopt});
  }
  return entries;
}

// Matches a failed Result by its message. The second macro argument is the text GoogleMock prints
// as the expectation, and result_listener adds what was found instead.
MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  // A result that holds a feed has no error to read, so it is turned away before error() is
  // called. The listener reports the number of entries, which helps to tell a reader that ignored
  // a fault from one that read nothing.
  if (arg.has_value()) {
    *result_listener << "which read " << arg->entries.size() << " entries";
    return false;
  }
  *result_listener << "which fails with \"" << arg.error().message << "\"";
  // Compares the whole text, so the path to the value, the expected type and the found type all
  // have to be right, not just the fact of failing.
  return arg.error().message == message;
}

// 19737 days after the epoch at 86400 seconds each give 1705276800, and 16:30:05 adds 59405.
constexpr std::int64_t kJan15 = 1705336205; // 2024-01-15T16:30:05Z

struct ReadCase {
  const char *what;
  // A std::string because most rows build their text at run time through Items or by joining
  // generated parts.
  std::string json;
  // An empty list means that the document reads without error and yields no entries, which is not
  // the same as a failure.
  std::vector<Entry> expected;
};

// Read in one pass where it can be, and over the named keys alone.
void ExpectReads(const ReadCase &c) {
  // The helper is called in a loop, so without the trace a failure would show the same source
  // position for each row.
  SCOPED_TRACE(c.what);
  const Result<ParsedFeed> feed = ReadJsonFeed(c.json);
  // ASSERT leaves this helper alone, not the test that called it: the reader's result is never
  // dereferenced after a failure, and the caller's loop still goes on to the next row.
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  EXPECT_EQ(Entries(*feed), c.expected);
  // The second reader gets the same text without a grammar check in front of it, so rows passed to
  // this helper must be valid JSON. Rows with bad text belong in ExpectFailures.
  const Result<ParsedFeed> named = ReadValidJsonFeedInPlace(c.json);
  ASSERT_TRUE(named.has_value()) << named.error().message;
  EXPECT_EQ(Entries(*named), c.expected);
}

// Puts the given text between the brackets of an items array as it stands, so the caller writes
// the commas between elements. Items("null") gives {"version":"1.1","items":[null]}, and the first
// element is the one that messages call items[0].
std::string Items(const std::string &items) {
  return R"({"version":"1.1","items":[)" + items + "]}";
}

// Covers what each field is taken from, and which similar keys must not fill it: summary gives no
// content, external_url no link and date_modified no instant.
TEST(ReadJsonFeed, FieldTable) {
  // Long rows join adjacent raw literals, so the comma between two members has to stand at the end
  // of one piece or the start of the next. In the expected entries a {} in last place is an empty
  // optional, that is, no instant.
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

// Covers which spellings count as a known key and what happens when one occurs twice. Duplicates
// are settled before content is chosen: with content_html "<p>x</p>" and then "", the later empty
// value stands, so the entry's content is the "text" of content_text.
TEST(ReadJsonFeed, KeysAndDuplicates) {
  // The row with byte 0x7f guards case folding by a single bit: "_" is 0x5f, and setting bit 0x20
  // makes it 0x7f. A comparison that folded every byte that way would take "content\x7fhtml" for
  // content_html, and the later "x" would replace "h". The row with a long escaped key decodes to
  // content_html, while its neighbour decodes to "title" plus a space and so names nothing.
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
      {"keys of one length are told apart, in either case",
       Items(R"({"external_url":"e","banner_image":"b","content_text":"t"},)"
             R"({"CONTENT_TEXT":"t","Content_Html":"h","EXTERNAL_URL":"e"})"),
       {{"", "t", "", {}}, {"", "h", "", {}}}},
      {"a key that only begins or ends like a name is another key",
       Items(R"({"titles":"x","titl":"y","_url":"z","date_published_":"2024-01-15T16:30:05Z"})"),
       {{"", "", "", {}}}},
      {"a byte that differs from a name's by a case bit outside a letter is another key",
       Items("{\"content_html\":\"h\",\"content\x7fhtml\":\"x\"}"),
       {{"", "h", "", {}}}},
      {"escapes that decode a long key into a name's",
       Items(R"({"\u0063\u006F\u006e\u0074\u0065\u006e\u0074_\u0068tml":"h",)"
             R"("\u0074\u0069\u0074\u006c\u0065\u0020":"x"})"),
       {{"", "h", "", {}}}},
      {"a name ends at its closing quote mark, not at an escaped one",
       Items(R"({"ti\"tle":"a","title\\":"b","url\"":"c","\"title":"d","title":"t"},)"
             R"({"title\\\"":"e","\\":"f","content_text\u0022":"g"})"),
       {{"t", "", "", {}}, {"", "", "", {}}}},
      {"white space on either side of the colon",
       "{\"items\" :[{\"title\"\t:\"a\",\"url\"\r\n :\n \"u\",\"\" : 1,\"a\\\\\" :2}]}",
       {{"a", "", "u", {}}}},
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

// A feed with no items, or with null for them, is a readable feed without entries. A value of
// another type under the same key fails the document, as WrongTypesFailTheDocument checks.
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

// JSON escapes are decoded here, but HTML character references are not, and white space at the
// ends is kept. A value such as "  AT&amp;T&nbsp; " comes out byte for byte.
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
  // At 100,000 levels, a reader that called itself once per level would risk running out of stack.
  // The brackets balance, so the text is valid JSON and has to read.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Objects are built separately from arrays because each level also has a key and a colon to get
  // past. The result is {"a":{"a": and so on around a single 1.
  std::string deep_objects;
  for (int i = 0; i < 50'000; ++i) {
    deep_objects += R"({"a":)";
  }
  // The count of closing braces must equal the number of turns of the loop above; otherwise the
  // row would hold invalid JSON and test something else.
  deep_objects += "1" + std::string(50'000, '}');
  // The row with every known key holds both ends of the signed 64-bit range, 9223372036854775807
  // and -9223372036854775808, along with -0 and null, all of which are accepted as sizes or
  // durations. Under unknown keys even 1e400, beyond the range of a double, is no fault.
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

// A document and the whole message it must fail with. There is no label, because the text itself
// serves as the trace.
struct FailCase {
  std::string json;
  const char *message;
};

// Runs ReadJsonFeed alone. The reader without a grammar check is left out, since some of these
// rows are not valid JSON.
void ExpectFailures(const std::vector<FailCase> &cases) {
  for (const FailCase &c : cases) {
    SCOPED_TRACE(c.json);
    // EXPECT rather than ASSERT, so one wrong message does not hide the rows after it.
    EXPECT_THAT(ReadJsonFeed(c.json), FailsWith(c.message));
  }
}

// Messages name a key in its lower-case form whatever the document wrote, so "Title" is reported
// as "title". Array positions count from zero: in [{},"me"] the fault is at authors[1]. A null
// root fails too, although null is accepted under the keys.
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

// The path in a message grows by one part for each level entered and must shrink again on the way
// out. In {"name":"a"},{"URL":false} the second author gives items[0].authors[1].url, with nothing
// left over from the first. The id inside "x" holds an array, yet causes no fault, because it lies
// under a key the format does not name.
TEST(ReadJsonFeed, WrongTypesInItemsFailTheDocument) {
  ExpectFailures({
      {Items(R"({"title":"ok"},{"id":5})"),
       R"(json: cannot read "items[1].id": expected a string, found a number)"},
      // Values under other keys, however deep, leave the way to a later fault as it was.
      {Items(R"({"x":[[[[[[[[[[{"id":[1]}]]]]]]]]]],"_":{"a":[{}]},"id":5})"),
       R"(json: cannot read "items[0].id": expected a string, found a number)"},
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
      {Items(R"({"attachments":[{"Duration_In_Seconds":"1"}]})"),
       R"(json: cannot read "items[0].attachments[0].duration_in_seconds": expected an integer in the signed 64-bit range, found a string)"},
  });
}

// The rule looks at how the number is written, not only at its value: 1.0 and 1e3 are whole
// numbers but fail, because a point or an exponent makes the literal something other than an
// integer.
TEST(ReadJsonFeed, AttachmentSizesAreSigned64BitIntegerLiterals) {
  const char *const kSize =
      R"(json: cannot read "items[0].attachments[0].size_in_bytes": expected an integer in the signed 64-bit range, found )";
  const char *const kDuration =
      R"(json: cannot read "items[0].attachments[0].duration_in_seconds": expected an integer in the signed 64-bit range, found )";
  // The value goes into the text unquoted, so a caller that wants a string passes the quote marks
  // too, as in size(R"("12")").
  const auto size = [](const std::string &value) {
    return Items(R"({"attachments":[{"size_in_bytes":)" + value + "}]}");
  };
  const auto duration = [](const std::string &value) {
    return Items(R"({"attachments":[{"duration_in_seconds":)" + value + "}]}");
  };
  // FailCase keeps its message as a bare pointer, which would dangle after a concatenation such as
  // kSize + "a number". These rows own their messages as strings instead. The limits are tried one
  // step outside: 9223372036854775808 is 2^63, and -9223372036854775809 is one below -2^63.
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
  // In the second row the later empty array would replace the first and leave no entries, yet the
  // number under id in the first array still fails the document, with a path into that earlier
  // array.
  ExpectFailures({
      {Items(R"({"title":5,"title":"ok"})"),
       R"(json: cannot read "items[0].title": expected a string, found a number)"},
      {R"({"items":[{"id":1}],"items":[]})",
       R"(json: cannot read "items[0].id": expected a string, found a number)"},
  });
}

// Faults of grammar or encoding share one message without a path, unlike wrong types: "[]" is
// valid JSON and is told that an object was expected, while empty text or a missing bracket gets
// the message below.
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
  // The emptiness check that follows separates a fixture that gave no text from a reader fault; an
  // empty body would otherwise show up as invalid JSON.
  const std::string body = ReadFixture("jsonfeed1_adactio_two_items.json");
  ASSERT_FALSE(body.empty());
  const Result<ParsedFeed> feed = ReadJsonFeed(body);
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  // The entries are indexed without a bounds check below, so the count has to stop the test if it
  // is wrong.
  ASSERT_EQ(feed->entries.size(), 2u);

  const FeedEntry &first = feed->entries[0];
  EXPECT_EQ(first.title, "The line-up for dConstruct 2022 …revealed!");
  EXPECT_EQ(first.link, "https://adactio.com/journal/19317");
  EXPECT_EQ(first.content.size(), 4791u);
  EXPECT_THAT(first.content, testing::StartsWith("<p>Alright, I’ve kept you in suspense"));
  EXPECT_THAT(first.content, testing::HasSubstr(R"(<a href="https://2022.dconstruct.org">)"));
  // The reference &#8230; is still a reference after reading, while the \" escapes around the href
  // values above have become plain quote marks.
  EXPECT_THAT(first.content, testing::HasSubstr("provided</a>&#8230;</p>"));
  EXPECT_THAT(first.content, testing::EndsWith("going to be a fantastic day</a>!</p>"));

  const FeedEntry &second = feed->entries[1];
  EXPECT_EQ(second.title, "Negative");
  EXPECT_EQ(second.link, "https://adactio.com/journal/19230");
  EXPECT_EQ(second.content.size(), 1339u);

  // The optional is checked before each use of ->, which has no defined result on an empty one.
  ASSERT_TRUE(first.published.has_value());
  // A date without a zone is taken as UTC: 19199 days * 86400 + 46861 seconds for 13:01:01 =
  // 1658840461. Use of the local zone would shift this by the offset of the machine that runs the
  // test.
  EXPECT_EQ(first.published->seconds, 1658840461); // 2022-07-26 13:01:01 as UTC
  ASSERT_TRUE(second.published.has_value());
  EXPECT_EQ(second.published->seconds, 1656595305); // 2022-06-30 13:21:45
}

// The in-place reader gives what the copying one gives, with and without spare
// capacity.
TEST(ReadJsonFeedInPlace, ReadsLikeReadJsonFeed) {
  const std::string fixture = ReadFixture("jsonfeed1_adactio_two_items.json");
  std::string roomy = fixture;
  // reserve raises the capacity and leaves size and text alone, so kJsonFeedPadding bytes past the
  // end are available without reallocation.
  roomy.reserve(fixture.size() + kJsonFeedPadding);
  std::string tight = fixture;
  // shrink_to_fit is a request that the library may ignore, so this string has little or no spare
  // room in practice but not by guarantee. The trace in the loop prints the room there really was.
  tight.shrink_to_fit();
  const Result<ParsedFeed> copied = ReadJsonFeed(fixture);
  ASSERT_TRUE(copied.has_value());
  // Goes over pointers, since a braced list of strings would hold copies, and a copy need not keep
  // the capacity that this test is about.
  for (const std::string *body : {&roomy, &tight}) {
    SCOPED_TRACE(body->capacity() - body->size());
    const Result<ParsedFeed> in_place = ReadJsonFeedInPlace(*body);
    ASSERT_TRUE(in_place.has_value()) << in_place.error().message;
    EXPECT_EQ(Entries(*in_place), Entries(*copied));
  }

  // Checks the two kinds of failure on the in-place path as well, here a value of the wrong type
  // in text that is valid JSON.
  std::string wrong = R"({"items":[{"id":5}]})";
  wrong.reserve(wrong.size() + kJsonFeedPadding);
  EXPECT_THAT(ReadJsonFeedInPlace(wrong),
              FailsWith(R"(json: cannot read "items[0].id": expected a string, found a number)"));
  // A byte order mark and then an object that is never closed: the mark is passed over, and what
  // follows fails as text.
  std::string invalid = "\xef\xbb\xbf{";
  invalid.reserve(invalid.size() + kJsonFeedPadding);
  EXPECT_THAT(ReadJsonFeedInPlace(invalid), FailsWith("json: the document is not valid JSON"));
}

// What a body gives once kind detection has seen its first "{": no feed (the
// text is not valid JSON), the reader's message, or entries.
struct Outcome {
  // False is the default, so an Outcome made from {} stands for text that is not JSON; its message
  // and entries are then empty as well.
  bool json = false;
  // Set when the text is JSON but the reader refused it. It is empty both for entries and for text
  // that is not JSON, so json has to be looked at first.
  std::string message;
  std::vector<Entry> entries;
  // Lets one EXPECT_EQ compare the kind of result, the message and the entries of the two ways of
  // reading.
  friend bool operator==(const Outcome &, const Outcome &) = default;
  friend void PrintTo(const Outcome &o, std::ostream *os) {
    *os << (!o.json ? "not JSON" : o.message.empty() ? "entries" : o.message.c_str());
  }
};

// Flattens the two layers of the result: an empty optional means not JSON, a Result without a
// value carries the message, and otherwise the entries are taken. In **feed the first star opens
// the optional and the second the Result, so both checks must come before it.
Outcome OutcomeOf(const std::optional<Result<ParsedFeed>> &feed) {
  if (!feed) {
    return {};
  }
  if (!feed->has_value()) {
    return {true, feed->error().message, {}};
  }
  return {true, "", Entries(**feed)};
}

// The way every body took before the one pass: the grammar check, then the
// reader of the named keys.
Outcome TwoPasses(const std::string &body, const EntryDemand &demand) {
  // The leading bytes are skipped for the grammar check alone, because a byte order mark is not
  // part of JSON's grammar; the reader below is handed the whole body. The check has to come
  // first, since that reader does not make it.
  if (!IsValidJson(SkipLeadingBytes(body))) {
    return {};
  }
  return OutcomeOf(ReadValidJsonFeedInPlace(body, demand));
}

// The kind of outcome a row must have, in the same three ways that Outcome can hold.
enum class Gives { kEntries, kMessage, kNotJson };

struct OnePassCase {
  const char *what;
  std::string body;
  bool one_pass; // whether the one pass is sure of it alone
  // Stated for each row because comparing the two ways with each other would also pass if both
  // were wrong in the same manner.
  Gives gives;
};

// A body with `value` under a key the format does not name, after an item.
std::string Under(const std::string &value) {
  // The item stands before "x", so a reader that goes through the text once has already met a good
  // entry when it reaches the value under test. The value goes in unquoted and unchecked:
  // Under("01") ends in "x":01}.
  return R"({"items":[{"title":"t","url":"u"}],"x":)" + value + "}";
}

// The same nesting `levels` deep, of arrays or of objects.
std::string Nested(int levels, bool objects) {
  // Nested(2, false) gives [[1]] and Nested(2, true) gives {"k":{"k":1}}. Openers and closers come
  // from the same count, so the text is valid at any depth.
  std::string text;
  for (int i = 0; i < levels; ++i) {
    text += objects ? R"({"k":)" : "[";
  }
  text += "1";
  for (int i = 0; i < levels; ++i) {
    text += objects ? "}" : "]";
  }
  return text;
}

// The one pass decides as the grammar check followed by the reader did, for
// every kind of valid and invalid text, and it alone reads every valid feed
// without faults.
TEST(ReadJsonFeedIfValid, GivesWhatTheCheckAndTheReaderGave) {
  using enum Gives;
  // A false in one_pass does not mean a bad document: 300 nested arrays are not settled by the one
  // pass and still give entries, while 200 are settled by it. In this table one_pass is true only
  // for rows that give entries. Rows with a NUL append it as a character, since building a
  // std::string from a literal would stop at the first NUL and drop what the row is about.
  const OnePassCase cases[] = {
      // Valid feeds: one pass.
      {"a feed",
       Items(R"({"id":"1","title":"v1","content_html":"<p>\"x\"\n</p>",)"
             R"("url":"https://x/1","date_published":"2024-01-15T16:30:05Z"})"),
       true, kEntries},
      {"the fixture", ReadFixture("jsonfeed1_adactio_two_items.json"), true, kEntries},
      {"every escape", Under(R"("\"\\\/\b\f\n\r\t\u00e9\u6F22\ud83d\ude00")"), true, kEntries},
      {"lone surrogates in keys and values",
       Items(R"({"\ud800":"\udc00","title":"\udbff","tags":["\udfff"]})"), true, kEntries},
      {"numbers of every form",
       Under("[0,-0,7,-12,1.5,-0.25,1e5,1E+5,2e-3,-1.5E-10,"
             "123456789012345678901234567890,1e400,-1e-400]"),
       true, kEntries},
      {"atoms and empty containers", Under(R"([true,false,null,[],{},[[]],{"a":{}}])"), true,
       kEntries},
      {"nested values", Under(R"({"a":[1,{"b":[null,"s",{"c":true}]}],"d":{"e":{"f":[[]]}}})"),
       true, kEntries},
      {"white space everywhere",
       " \t\r\n{ \"items\" :\n[ { \"title\" : \"t\" } , null ] ,\t\"x\" : [ 1 , { } ] } \n", true,
       kEntries},
      {"leading bytes", "\xef\xbb\xbf\n" + Items(R"({"title":"t"})"), true, kEntries},
      {"text beyond ASCII in keys and values",
       Items("{\"t\xc3\xadtulo\":\"\xe5\x8f\x91\xe5\xb8\x83\",\"title\":\"\xf0\x9f\x98\x80\"}"),
       true, kEntries},
      {"big integers under unknown keys and null sizes",
       Items(R"({"attachments":[{"size_in_bytes":null,"x":18446744073709551616}]})"), true,
       kEntries},
      {"nesting the one pass follows", Under(Nested(200, false)), true, kEntries},
      {"objects nested as deep", Under(Nested(200, true)), true, kEntries},
      {"an empty object", "{}", true, kEntries},
      // Valid, but the one pass gives way to the check and the reader.
      {"arrays nested deeper than the one pass follows", Under(Nested(300, false)), false,
       kEntries},
      {"objects nested deeper", Under(Nested(300, true)), false, kEntries},
      {"a value of the wrong type", Items(R"({"id":5})"), false, kMessage},
      {"a size beyond 64 bits",
       Items(R"({"attachments":[{"size_in_bytes":18446744073709551616}]})"), false, kMessage},
      {"a fraction as a size", Items(R"({"attachments":[{"size_in_bytes":1.0}]})"), false,
       kMessage},
      // Bad escapes.
      {"an unknown escape", Under(R"("\q")"), false, kNotJson},
      {"an escaped quote mark", Under(R"("\'")"), false, kNotJson},
      {"a short unicode escape", Under(R"("\u12")"), false, kNotJson},
      {"a unicode escape with a letter", Under(R"("\u12G4")"), false, kNotJson},
      {"an escape in a named key's value", Items(R"({"title":"\x41"})"), false, kNotJson},
      {"an escape in an unused value", Items(R"({"summary":"\a"})"), false, kNotJson},
      {"an escape in a key", Items(R"({"ti\tle":"t"})"), true, kEntries},
      {"a bad escape in a key", Items(R"({"ti\xle":"t"})"), false, kNotJson},
      {"a bad escape in an unknown key", Under(R"({"\z":1})"), false, kNotJson},
      // The escapes of a whole document are checked in one pass.
      {"a bad escape in a later item", Items(R"({"title":"a"},{"summary":"\\ \q"})"), false,
       kNotJson},
      {"escaped backslashes before closing quotes", Under(R"(["\\","\\\\",{"\\":"\\\""}])"), true,
       kEntries},
      {"a backslash between tokens", Under(R"([1 \ ,2])"), false, kNotJson},
      {"a backslash before a string", Under(R"([1,\"2"])"), false, kNotJson},
      // Bad numbers.
      {"a leading zero", Under("01"), false, kNotJson},
      {"a negative leading zero", Under("-01"), false, kNotJson},
      {"two zeros", Under("00"), false, kNotJson},
      {"no digit after the point", Under("1."), false, kNotJson},
      {"no digit before the point", Under(".5"), false, kNotJson},
      {"a sign alone", Under("-"), false, kNotJson},
      {"an empty exponent", Under("1e"), false, kNotJson},
      {"an exponent's sign alone", Under("1e+"), false, kNotJson},
      {"a plus sign", Under("+1"), false, kNotJson},
      {"a point and an exponent", Under("1.e5"), false, kNotJson},
      {"a hexadecimal number", Under("0x1"), false, kNotJson},
      {"two points", Under("1.2.3"), false, kNotJson},
      {"a fraction in the exponent", Under("1e5.5"), false, kNotJson},
      {"two signs", Under("--1"), false, kNotJson},
      {"letters after a number", Under("[1a]"), false, kNotJson},
      {"infinity", Under("Infinity"), false, kNotJson},
      {"a bad number in a size", Items(R"({"attachments":[{"size_in_bytes":01}]})"), false,
       kNotJson},
      {"a bad number in the items array", Items("{},-"), false, kNotJson},
      // Atoms.
      {"a truncated true", Under("tru"), false, kNotJson},
      {"a truncated null", Under("[nul]"), false, kNotJson},
      {"a truncated false", Under("fals"), false, kNotJson},
      {"letters after true", Under("truex"), false, kNotJson},
      {"digits after null", Under("null1"), false, kNotJson},
      {"a capital", Under("True"), false, kNotJson},
      {"a null element of items, misspelt", Items("nulL"), false, kNotJson},
      {"a misspelt null in a named key", Items(R"({"title":nil})"), false, kNotJson},
      {"a misspelt boolean in a named key", R"({"expired":falsy,"items":[]})", false, kNotJson},
      {"a bare word", Under("abc"), false, kNotJson},
      // Commas and colons, at the root, in items, in unknown values.
      {"two commas", R"({"items":[],,"x":1})", false, kNotJson},
      {"no comma between members", R"({"items":[] "x":1})", false, kNotJson},
      {"no colon", R"({"items" []})", false, kNotJson},
      {"two colons", R"({"items"::[]})", false, kNotJson},
      {"a leading comma", R"({,"items":[]})", false, kNotJson},
      {"a trailing comma", R"({"items":[],})", false, kNotJson},
      {"a trailing comma in items", Items(R"({"title":"t"},)"), false, kNotJson},
      {"a trailing comma in an item", Items(R"({"title":"t",})"), false, kNotJson},
      {"no comma in an item", Items(R"({"title":"t" "url":"u"})"), false, kNotJson},
      {"two commas in an array", Under("[1,,2]"), false, kNotJson},
      {"a leading comma in an array", Under("[,1]"), false, kNotJson},
      {"a trailing comma in an array", Under("[1,]"), false, kNotJson},
      {"no comma in an array", Under("[1 2]"), false, kNotJson},
      {"no comma between strings", Under(R"(["a" "b"])"), false, kNotJson},
      {"a colon in an array", Under(R"(["a":1])"), false, kNotJson},
      {"a second colon after a string value", R"({"x":"b":"c","items":[]})", false, kNotJson},
      {"a second colon after a named string", Items(R"({"title":"t":"u"})"), false, kNotJson},
      // Had the walk left these strings for the library to skip, it would take each for a
      // key, eat the colon after it and skip to the end of the array or object, and one
      // bracket too many would even the count.
      {"a colon in an array closed twice", R"({"items":[],"x":["a":1]]})", false, kNotJson},
      {"a second colon in an object closed twice", R"({"items":[],"x":"b":"c"}})", false, kNotJson},
      {"a second colon after a number", Under(R"({"a":1:2})"), false, kNotJson},
      {"a missing comma deep inside", Under(R"([[{"a":[1,{"b":2 "c":3}]}]])"), false, kNotJson},
      {"a missing colon deep inside", Under(R"([[{"a":[1,{"b" 2}]}]])"), false, kNotJson},
      {"a comma for a colon", Under(R"({"a",1})"), false, kNotJson},
      // Keys that are not strings.
      {"a number as a key", R"({1:2,"items":[]})", false, kNotJson},
      {"a bare word as a key", R"({items:[]})", false, kNotJson},
      {"null as a key", Under(R"({null:1})"), false, kNotJson},
      {"a single-quoted key", Under("{'a':1}"), false, kNotJson},
      {"an array as a key", Under(R"({[]:1})"), false, kNotJson},
      // Brackets.
      {"an array closed as an object", Under("[1}"), false, kNotJson},
      {"an object closed as an array", Under(R"({"a":1])"), false, kNotJson},
      {"an unclosed root", R"({"items":[])", false, kNotJson},
      {"an unclosed root ending in a closed object", R"({"a":{"b":1})", false, kNotJson},
      {"an unclosed array", R"({"items":[{}})", false, kNotJson},
      {"a missing value", R"({"items":})", false, kNotJson},
      {"a missing value at the end", R"({"items":)", false, kNotJson},
      {"an unclosed string", R"({"items":[],"x":"abc})", false, kNotJson},
      {"an escaped closing quote", R"({"items":[],"x":"abc\"})", false, kNotJson},
      // After the root.
      {"a second object", R"({"items":[]} {})", false, kNotJson},
      {"a second object, no space", R"({"items":[]}{})", false, kNotJson},
      {"a letter after the root", R"({"items":[]}x)", false, kNotJson},
      {"a closing bracket after the root", R"({"items":[]}])", false, kNotJson},
      {"a closing brace after the root", R"({"items":[]}})", false, kNotJson},
      {"a number after the root", R"({"items":[]} 1)", false, kNotJson},
      {"a string after the root", R"({"items":[]}"x")", false, kNotJson},
      {"a NUL after the root", std::string(R"({"items":[]})") + '\0', false, kNotJson},
      {"a comma after the root", R"({"items":[]},)", false, kNotJson},
      // Control characters, which must be escaped.
      {"a tab in a value", Under("\"a\tb\""), false, kNotJson},
      {"a line feed in a named value", Items("{\"title\":\"a\nb\"}"), false, kNotJson},
      {"a control character in a key", Items("{\"ti\x01tle\":\"t\"}"), false, kNotJson},
      {"unit separator", Under("\"\x1f\""), false, kNotJson},
      {"a NUL in a string", Under(std::string("\"a") + '\0' + "b\""), false, kNotJson},
      {"DEL is no control", Under("\"\x7f\""), true, kEntries},
      // Bytes that are not UTF-8.
      {"Latin-1 in a value", Under("\"caf\xe9\""), false, kNotJson},
      {"Latin-1 in a named value", Items("{\"title\":\"caf\xe9\"}"), false, kNotJson},
      {"Latin-1 in a key", Items("{\"caf\xe9\":1}"), false, kNotJson},
      {"an overlong form", Under("\"\xc0\xaf\""), false, kNotJson},
      {"an encoded surrogate", Under("\"\xed\xa0\x80\""), false, kNotJson},
      {"beyond U+10FFFF", Under("\"\xf4\x90\x80\x80\""), false, kNotJson},
      {"a truncated sequence", Under("\"\xe6\xbc\""), false, kNotJson},
      {"a lone continuation byte", Under("\"\x80\""), false, kNotJson},
      {"a byte that is not UTF-8 outside strings", Under("\xff"), false, kNotJson},
  };
  // The rows run once with the default demand and once with this one. The same demand goes to both
  // ways of reading, so their entries can be compared without this test stating which ones a
  // demand yields.
  EntryDemand first_shown;
  first_shown.shown = 1;
  for (const EntryDemand &demand : {EntryDemand{}, first_shown}) {
    for (const OnePassCase &c : cases) {
      SCOPED_TRACE(c.what);
      // The label repeats for each demand, so this second trace tells which of the two runs
      // failed.
      SCOPED_TRACE(demand.shown);
      // A fresh copy per row and demand: the row is const and could not be given more capacity,
      // and nothing is carried from one run to the next.
      std::string body = c.body;
      body.reserve(body.size() + kJsonFeedPadding);
      const Outcome outcome = OutcomeOf(ReadJsonFeedIfValid(body, demand));
      // Holds the combined reader to the slower pair for the full result, including the exact
      // message, and not just for its kind.
      EXPECT_EQ(outcome, TwoPasses(body, demand));
      // Without this check a one pass that always gave up would go unnoticed, since the results
      // would still be right. An empty result covers both invalid text and valid text that it
      // leaves to the check and the reader.
      EXPECT_EQ(ReadJsonFeedInOnePass(body, demand).has_value(), c.one_pass);
      // The test of json comes first because text that is not JSON also has an empty message and
      // would otherwise count as entries.
      const Gives gives = !outcome.json ? kNotJson : outcome.message.empty() ? kEntries : kMessage;
      EXPECT_EQ(gives, c.gives);
    }
  }
}

} // namespace
