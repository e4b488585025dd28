/*
 * Checks how ReadAtomFeed turns Atom text into a list of entries, or into one failure for the
 * whole document. In the table tests, Feed and OneEntry wrap fragments into documents, and
 * RunCases reads each row, flattens the result with Describe and compares it with the expected
 * string. The two tests at the end look at the result itself instead: one passes an EntryDemand,
 * the other reads saved GitHub feeds. Rows share no state, so they can be added or reordered
 * freely.
 */
#include "feed/atom_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "feed_entries_support.hpp"
#include "test_support.hpp"

namespace {

using feed_entries_support::Describe;
using test_support::ReadFixture;

// An Atom 1.0 document holding `children`.
std::string Feed(std::string_view children) {
  return R"(<?xml version="1.0" encoding="utf-8"?><feed xmlns="http://www.w3.org/2005/Atom">)" +
         std::string(children) + "</feed>";
}

// An Atom 1.0 document holding one entry with `children`.
std::string OneEntry(std::string_view children) {
  // The entry tag carries no attributes, so a row that needs xml:base on the entry has to write
  // the entry itself and call Feed.
  return Feed("<entry>" + std::string(children) + "</entry>");
}

// One table row: a label for the failure output, a document and the flattened result it must give.
struct Case {
  const char *what;
  // Owned, because most bodies are put together at run time by Feed or OneEntry.
  std::string body;
  // Each entry reads {title|content|link|date} with "-" for no date, and entries follow each other
  // without a separator. A failure reads "! " and its message, while an empty string means the
  // document was read and held no entries. This is only a view, so it must point at text that
  // outlives the row, such as a literal.
  std::string_view entries;
};

// Takes a half-open range, so tables of different lengths can share it without a template.
void RunCases(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    // Names the row in a failure, as the failing source line is the same for them all.
    SCOPED_TRACE(c->what);
    // Describe takes the whole result, so rows that expect a failure need no branch of their own.
    // EXPECT rather than ASSERT lets the rows after a mismatch still run.
    EXPECT_EQ(Describe(ReadAtomFeed(c->body)), c->entries);
  }
}

// An entry whose date is unreadable keeps its place: "soon" gives {b|||-} between a and c, and
// leaving such entries out is not the reader's job. The row with a feed title, link and date
// expects an empty entry, which shows that nothing leaks down from the feed. A nested entry must
// neither add an entry nor overwrite the outer title a.
TEST(ReadAtomFeed, GivesEveryEntryInDocumentOrder) {
  const Case cases[] = {
      {"an undated entry stays among the entries",
       Feed("<entry><title>a</title><updated>2024-01-01T00:00:00Z</updated></entry>"
            "<entry><title>b</title><updated>soon</updated></entry>"
            "<entry><title>c</title><published>2024-01-03T00:00:00Z</published></entry>"),
       "{a|||2024-01-01 00:00:00}{b|||-}{c|||2024-01-03 00:00:00}"},
      {"a feed without entries", Feed("<title>t</title>"), ""},
      {"feed data reaches no entry",
       Feed("<title>feed</title><link href=\"http://h/\"/><updated>2024-01-01T00:00:00Z</updated>"
            "<entry><id>x</id></entry>"),
       "{|||-}"},
      {"names are compared in lower case",
       Feed("<Entry><TITLE>a</TITLE><Link "
            "href=\"http://h/a\"/><Updated>2024-01-01T00:00:00Z</Updated>"
            "</Entry>"),
       "{a||http://h/a|2024-01-01 00:00:00}"},
      {"a nested entry is no entry", OneEntry("<title>a</title><entry><title>b</title></entry>"),
       "{a|||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// Dates come out in UTC, so 16:30:05+08:00 reads as 08:30:05. The choice goes by element name, not
// by age or position: a readable published beats updated, and issued beats modified. An unreadable
// value never clears a date already found, so 2024-01-01, 2024-03-01 and "later" in three
// published elements leave 2024-03-01. Character references, CDATA and base64 are undone before
// the date is parsed.
TEST(ReadAtomFeed, DatesAnEntry) {
  const Case cases[] = {
      {"only updated", OneEntry("<updated>2024-01-15T16:30:05+08:00</updated>"),
       "{|||2024-01-15 08:30:05}"},
      {"published wins over updated even when it is older",
       OneEntry(
           "<updated>2024-02-01T00:00:00Z</updated><published>2024-01-01T00:00:00Z</published>"),
       "{|||2024-01-01 00:00:00}"},
      {"a published that reads as no date leaves updated",
       OneEntry("<published>not a date</published><updated>2024-02-01T00:00:00Z</updated>"),
       "{|||2024-02-01 00:00:00}"},
      {"an empty published and no updated", OneEntry("<published></published>"), "{|||-}"},
      {"a date that does not exist", OneEntry("<updated>31 Apr 2024</updated>"), "{|||-}"},
      {"a later readable date replaces an earlier one, an unreadable one changes nothing",
       OneEntry("<published>2024-01-01T00:00:00Z</published><published>2024-03-01T00:00:00Z"
                "</published><published>later</published>"),
       "{|||2024-03-01 00:00:00}"},
      {"Atom 0.3 issued over modified",
       R"(<feed version="0.3" xmlns="http://purl.org/atom/ns#"><entry><modified>2004-02-01T00:00:00Z</modified><issued>2004-01-01T00:00:00Z</issued></entry></feed>)",
       "{|||2004-01-01 00:00:00}"},
      {"Atom 0.3 modified alone", OneEntry("<modified>2004-02-01T00:00:00Z</modified>"),
       "{|||2004-02-01 00:00:00}"},
      {"a date wrapped in white space", OneEntry("<updated>\n  2024-01-01T00:00:00Z\n</updated>"),
       "{|||2024-01-01 00:00:00}"},
      // Plain dates are read as written; these still go through the text rule.
      {"a date with a reference", OneEntry("<updated> 2024-01-01T00:00:00&#x5A; </updated>"),
       "{|||2024-01-01 00:00:00}"},
      {"a date in a CDATA section", OneEntry("<updated><![CDATA[2024-01-01T00:00:00Z]]></updated>"),
       "{|||2024-01-01 00:00:00}"},
      {"a date as escaped html", OneEntry("<updated type=\"html\">&lt;b&gt;2024</updated>"),
       "{|||-}"},
      {"a date in base64 mode",
       OneEntry("<updated mode=\"base64\">MjAyNC0wMS0wMVQwMDowMDowMFo=</updated>"),
       "{|||2024-01-01 00:00:00}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// A link is alternate when rel is missing, empty or exactly "alternate"; "Alternate" and "
// alternate" do not match, although element names ignore case. The first alternate link settles
// the matter, so one without href leaves the link empty even when a usable one follows. A self
// link is never a fallback.
TEST(ReadAtomFeed, ChoosesTheLink) {
  const Case cases[] = {
      {"self, then alternate",
       OneEntry(
           R"(<link rel="self" href="http://h/self"/><link rel="alternate" href="http://h/alt"/>)"),
       "{||http://h/alt|-}"},
      {"a link without rel counts as alternate",
       OneEntry(R"(<link rel="self" href="http://h/s"/><link href="http://h/a"/>)"),
       "{||http://h/a|-}"},
      {"an empty rel counts as alternate", OneEntry(R"(<link rel="" href="http://h/a"/>)"),
       "{||http://h/a|-}"},
      {"letter case and white space of rel count",
       OneEntry(
           R"(<link rel="Alternate" href="http://h/1"/><link rel=" alternate" href="http://h/2"/>)"),
       "{|||-}"},
      {"only another relation", OneEntry(R"(<link rel="related" href="http://h/r"/>)"), "{|||-}"},
      {"the first of two alternate links",
       OneEntry(R"(<link href="http://h/1"/><link href="http://h/2"/>)"), "{||http://h/1|-}"},
      {"the first alternate link decides even without href",
       OneEntry(R"(<link type="text/html"/><link href="http://h/2"/>)"), "{|||-}"},
      {"the attribute named exactly href", OneEntry(R"(<link HREF="http://h/upper"/>)"), "{|||-}"},
      {"what a link contains is read past",
       OneEntry(R"(<link href="http://h/a"><title>not the title</title></link>)"),
       "{||http://h/a|-}"},
      {"a space in the path is percent-encoded without a base",
       OneEntry(R"(<link href="http://h/a b/c"/>)"), "{||http://h/a%20b/c|-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadAtomFeed, ResolvesLinksAgainstXmlBase) {
  const Case cases[] = {
      {"an entry's base counts as a directory",
       Feed(R"(<entry xml:base="http://h/project/releases"><link href="tags/alpha"/></entry>)"
            R"(<entry xml:base="http://h/project/releases/"><link href="tags/alpha"/></entry>)"),
       "{||http://h/project/releases/tags/alpha|-}{||http://h/project/releases/tags/alpha|-}"},
      {"the root's base holds for every entry, a link's own for that link alone",
       R"(<feed xmlns="http://www.w3.org/2005/Atom" xml:base="http://h/r/">)"
       R"(<entry><link href="a"/></entry>)"
       R"(<entry><link xml:base="http://o/x/" href="b"/><link href="c" rel="self"/></entry>)"
       R"(<entry><link href="c"/></entry></feed>)",
       "{||http://h/r/a|-}{||http://o/x/b|-}{||http://h/r/c|-}"},
      {"a relative base stays relative", Feed(R"(<entry xml:base="/p/"><link href="q"/></entry>)"),
       "{||/p/q|-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadAtomFeed, ReadsTitleAndContentByTheTextRule) {
  const Case cases[] = {
      {"the last title and the last content",
       OneEntry("<title>a</title><content>1</content><title>b</title><content>2</content>"),
       "{b|2||-}"},
      {"a summary never stands in for the content", OneEntry("<summary>s</summary>"), "{|||-}"},
      {"the src of content is not its value", OneEntry(R"(<content src="http://h/c"/>)"), "{|||-}"},
      {"references are decoded and the text trimmed",
       OneEntry("<title>\n  R&amp;D &#8212; notes  </title>"), "{R&D — notes|||-}"},
      {"an undeclared entity is decoded by the HTML table", OneEntry("<title>a&nbsp;b</title>"),
       "{a\u00A0b|||-}"},
      {"an html title loses one level of escaping",
       OneEntry(R"(<title type="html">A &amp;amp; B</title>)"), "{A &amp; B|||-}"},
      {"escaped html content gives its markup",
       OneEntry(R"(<content type="html">&lt;p&gt;It's "x"&lt;/p&gt;</content>)"),
       "{|<p>It's \"x\"</p>||-}"},
      {"a CDATA title keeps its markup", OneEntry("<title><![CDATA[<b>x</b> &amp;]]></title>"),
       "{<b>x</b> &amp;|||-}"},
      {"the base in force at the content element resolves links inside it",
       Feed(R"(<entry xml:base="http://h/e/"><content type="html" xml:base="img/">)"
            R"(&lt;img src="a.png"&gt;</content></entry>)"),
       "{|<img src=\"http://h/e/img/a.png\"/>||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// A prefix alone makes an element an extension, even when it is bound to the Atom namespace, while
// elements in no namespace at all are accepted. Note the two kinds of nothing: "" means no entry
// was recognised, {|||-} means an entry was found but none of its fields were set.
TEST(ReadAtomFeed, ReadsOnlyStandardElements) {
  const Case cases[] = {
      {"Atom elements with a prefix are extension elements",
       R"(<a:feed xmlns:a="http://www.w3.org/2005/Atom"><a:entry><a:title>t</a:title></a:entry></a:feed>)",
       ""},
      {"a Dublin Core title sets nothing",
       OneEntry(R"(<dc:title xmlns:dc="http://purl.org/dc/elements/1.1/">dc</dc:title>)"),
       "{|||-}"},
      {"elements of another namespace are read past",
       OneEntry(R"(<x:title xmlns:x="urn:x">x</x:title><x:link href="http://h/x" xmlns:x="urn:x"/>)"
                R"(<title>t</title>)"),
       "{t|||-}"},
      {"an entry in another namespace is no entry", Feed(R"(<x:entry xmlns:x="urn:x"/><entry/>)"),
       "{|||-}"},
      {"Atom elements in no namespace are standard", "<feed><entry><title>t</title></entry></feed>",
       "{t|||-}"},
      {"a well-known namespace as the default makes extension elements",
       R"(<feed><entry xmlns="http://purl.org/dc/elements/1.1/"><title>t</title></entry></feed>)",
       ""},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// A bad URL escape is fatal on elements the reader walks, whether or not their value is used: the
// self link fails the document although an alternate link was already chosen. The rows cover the
// attributes href, src, uri and scheme. Entries read before the fault are not returned.
TEST(ReadAtomFeed, FailsTheWholeDocument) {
  // Shared by the rows below, since the message quotes the URL but not the element it came from.
  // "%zz" is invalid because z is no hexadecimal digit.
  const std::string_view bad_escape = R"(! parse "http://h/%zz": invalid URL escape "%zz")";
  const Case cases[] = {
      {"a link's href", OneEntry(R"(<title>t</title><link href="http://h/%zz"/>)"), bad_escape},
      {"an attribute of a link that is not used",
       OneEntry(R"(<link href="http://h/a"/><link rel="self" href="http://h/%zz"/>)"), bad_escape},
      {"an extension element met by the walk",
       OneEntry(R"(<m:x xmlns:m="urn:m" src="http://h/%zz"/>)"), bad_escape},
      {"an element of the feed", Feed(R"(<link href="http://h/%zz"/><entry/>)"), bad_escape},
      {"a child of an author of the feed",
       Feed(R"(<author><uri href="http://h/%zz"/></author><entry/>)"), bad_escape},
      {"a child of an entry's contributor",
       OneEntry(R"(<contributor><name scheme="http://h/%zz"/></contributor>)"), bad_escape},
      {"a child of a source, and of an author in it",
       OneEntry(R"(<source><author><uri href="http://h/%zz"/></author></source>)"), bad_escape},
      {"a title element's own attribute", OneEntry(R"(<title uri="http://h/%zz">t</title>)"),
       bad_escape},
      {"an XML fault", OneEntry("<title>a</title>\n<title>b]]></title>"),
       "! XML syntax error on line 2: unescaped ]]> not in CDATA section"},
      {"a document that ends inside an entry",
       R"(<feed xmlns="http://www.w3.org/2005/Atom"><entry><title>t</title>)",
       "! XML syntax error on line 1: unexpected EOF"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// The counterpart of the test above: the same bad escape is harmless where the reader does not
// check attributes. Together they fix the depth of the check: a uri directly inside an author is
// checked, an element inside that uri is not. In xhtml content the bad href even comes through
// unchanged, with the outer div removed.
TEST(ReadAtomFeed, LeavesUnwalkedElementsAlone) {
  const Case cases[] = {
      {"the root", R"(<feed xmlns="http://www.w3.org/2005/Atom" href="%zz"><entry/></feed>)",
       "{|||-}"},
      {"inside an extension element", OneEntry(R"(<m:x xmlns:m="urn:m"><link href="%zz"/></m:x>)"),
       "{|||-}"},
      {"inside a text element",
       OneEntry(
           R"(<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><a href="%zz">x</a></div></content>)"),
       "{|<a href=\"%zz\">x</a>||-}"},
      {"inside an element read past",
       OneEntry(
           R"(<category><x href="%zz"/></category><link href="http://h/"><y href="%zz"/></link>)"),
       "{||http://h/|-}"},
      {"inside an author's child", OneEntry(R"(<author><uri><x href="%zz"/></uri></author>)"),
       "{|||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// The links of entries past the ones shown are only checked, not built: a bad one still fails
// the whole document, and the shown entry's link is built and resolved as ever.
TEST(ReadAtomFeed, ChecksTheLinksOfEntriesNotShown) {
  EntryDemand first_shown;
  first_shown.shown = 1;
  // Left open so that each use can add its own link. The date matters: only dated entries use up
  // the shown count, so after an undated one the next entry would still be shown and its link
  // built in full.
  const std::string entry = R"(<entry><updated>2024-01-02T03:04:05Z</updated>)";
  const std::string good =
      Feed(R"(<entry xml:base="http://h/d/"><updated>2024-01-02T03:04:05Z</updated>)"
           R"(<link href="a b"/></entry>)" +
           entry + R"(<link href="http://h/b"/></entry>)");
  Result<ParsedFeed> feed = ReadAtomFeed(good, first_shown);
  ASSERT_TRUE(feed) << feed.error().message;
  // Guards the index below. The exact count is not checked, as it depends on what the demand keeps
  // beyond the shown entries.
  ASSERT_FALSE(feed->entries.empty());
  EXPECT_EQ(feed->entries[0].link, "http://h/d/a%20b");
  // Here the bad link sits in the second entry, past the single shown one. The message has no "! "
  // in front because the error is compared directly, not through Describe.
  EXPECT_THAT(
      ReadAtomFeed(Feed(entry + "</entry>" + entry + R"(<link href="http://h/%zz"/></entry>)"),
                   first_shown),
      test_support::FailsWith(R"(parse "http://h/%zz": invalid URL escape "%zz")"));
}

TEST(ReadAtomFeed, ReadsGitHubFeeds) {
  {
    SCOPED_TRACE("releases: ten entries, empty release notes as No content. without type");
    Result<ParsedFeed> feed = ReadAtomFeed(ReadFixture("github_releases_no_content_entries.atom"));
    ASSERT_TRUE(feed) << feed.error().message;
    // ASSERT, because entries 0 and 6 are indexed below.
    ASSERT_EQ(feed->entries.size(), 10u);
    // Wraps a single entry in a feed of its own, so that Describe prints just that one.
    EXPECT_EQ(Describe(ParsedFeed{{feed->entries[0]}}),
              "{Arrived late for lessons|No content.|"
              "https://github.com/tarlepp/topo-incidents/releases/tag/2023-11-22|"
              "2023-11-23 18:19:10}");
    EXPECT_EQ(feed->entries[6].content,
              "<p><strong>Full Changelog</strong>: <a class=\"commit-link\" "
              "href=\"https://github.com/tarlepp/topo-incidents/compare/2023-09-04...2023-10-03\">"
              "<tt>2023-09-04...2023-10-03</tt></a></p>");
    // The link is printed on failure to tell which entry lacks a date.
    for (const FeedEntry &entry : feed->entries) {
      EXPECT_TRUE(entry.published) << entry.link;
    }
  }
  {
    SCOPED_TRACE("commits: twenty entries, titles wrapped in white space");
    Result<ParsedFeed> feed =
        ReadAtomFeed(ReadFixture("github_commits_titles_in_white_space.atom"));
    ASSERT_TRUE(feed) << feed.error().message;
    ASSERT_EQ(feed->entries.size(), 20u);
    const FeedEntry &first = feed->entries[0];
    EXPECT_EQ(first.title, "feat: add all-sessions picker with name search (#779)");
    EXPECT_EQ(first.link, "https://github.com/MoonshotAI/kimi-code/commit/"
                          "2746c71c47058d9a3bb73e27a07ebfcf44bf4119");
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(first.published);
    EXPECT_EQ(feed_entries_support::FormatInstant(*first.published), "2026-06-15 13:31:30");
    // Only the start is compared; the whole content is printed if it differs.
    EXPECT_TRUE(first.content.starts_with("<pre style='white-space:pre-wrap;width:81ex'>feat:"))
        << first.content;
    for (const FeedEntry &entry : feed->entries) {
      EXPECT_TRUE(entry.published) << entry.link;
    }
  }
}

} // namespace
