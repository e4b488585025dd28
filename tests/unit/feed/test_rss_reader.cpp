/*
 * Checks how RSS 2.0, RSS 0.90 and RDF Site Summary documents turn into entries. Small helpers
 * wrap a fragment of XML in a complete document, RunCases() passes it to ReadRssFeed(), and
 * Describe() turns the result, feed or failure, into one line of text that is compared with the
 * row. The tables go from which elements count as items, through title, content, link and date, to
 * the faults that fail a whole document and the places where such faults are not looked for. The
 * last test does the same with documents from fixtures.
 */
#include "feed/rss_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "feed_entries_support.hpp"
#include "test_support.hpp"

namespace {

using feed_entries_support::Describe;
using test_support::ReadFixture;

// Starts with a space because it is set directly behind an attribute inside the root's start tag.
constexpr std::string_view kModules =
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/")"
    R"( xmlns:content="http://purl.org/rss/1.0/modules/content/")";

// An RSS 2.0 document whose channel holds `children`, with the Dublin Core and content
// modules declared.
std::string Channel(std::string_view children) {
  return R"(<?xml version="1.0"?><rss version="2.0")" + std::string(kModules) + "><channel>" +
         std::string(children) + "</channel></rss>";
}

// An RSS 2.0 document with one item holding `children`.
std::string OneItem(std::string_view children) {
  // The channel has a title of its own ahead of the item. If the reader mixed up the two levels,
  // "channel" would turn up in an entry.
  return Channel("<title>channel</title><item>" + std::string(children) + "</item>");
}

// An RDF Site Summary 1.0 document whose root holds `children`.
std::string Rdf(std::string_view children) {
  // The RSS names have no prefix and take the default namespace declared here. Only the Dublin
  // Core module is declared besides, so a fragment that uses the content prefix has to declare it
  // itself.
  return R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"
         R"( xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">)" +
         std::string(children) + "</rdf:RDF>";
}

// The expected text has one {title|content|link|date} group for each entry, with "-" for a missing
// date. An empty text means a feed without entries, and a failure is "! " followed by its message.
struct Case {
  const char *what;
  std::string body;
  std::string_view entries;
};

// Takes a pair of pointers so that tables of any length can share it. Failures need no separate
// path, since Describe() puts them into text as well.
void RunCases(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    EXPECT_EQ(Describe(ReadRssFeed(c->body)), c->entries);
  }
}

TEST(ReadRssFeed, FindsTheItems) {
  // Order is that of the document within one parent only: r1 stands before the channel, yet c1
  // comes first because the channel's items precede the root's. With two channels the later one
  // replaces the earlier, so item 1 is lost. The title of a nested item does not override that of
  // the outer one.
  const Case cases[] = {
      {"the channel's items in document order",
       Channel("<title>c</title><item><title>1</title></item><link>http://h/</link>"
               "<item><title>2</title></item>"),
       "{1|||-}{2|||-}"},
      {"a channel without items", Channel("<title>c</title>"), ""},
      {"RDF items after the channel, in document order",
       Rdf("<channel><title>c</title></channel><item><title>1</title></item>"
           "<item><title>2</title></item>"),
       "{1|||-}{2|||-}"},
      {"items inside the channel come before the root's own",
       Rdf("<item><title>r1</title></item><channel><item><title>c1</title></item></channel>"
           "<item><title>r2</title></item>"),
       "{c1|||-}{r1|||-}{r2|||-}"},
      {"only the last of two channels",
       R"(<rss><channel><item><title>1</title></item></channel>)"
       R"(<channel><item><title>2</title></item></channel></rss>)",
       "{2|||-}"},
      {"names are compared in lower case",
       "<RSS><Channel><ITEM><Title>t</Title><PubDate>Mon, 01 Jan 2024 00:00:00 GMT</PubDate>"
       "</ITEM></Channel></RSS>",
       "{t|||2024-01-01 00:00:00}"},
      {"extension elements under the root or the channel are never items",
       R"(<rss xmlns:x="urn:x"><x:item><title>1</title></x:item><channel>)"
       R"(<x:item><title>2</title></x:item><x:channel><item><title>3</title></item></x:channel>)"
       R"(</channel></rss>)",
       ""},
      {"an item inside an item is not an item",
       OneItem("<title>a</title><item><title>b</title></item>"), "{a|||-}"},
      {"RSS 0.90 in its own default namespace",
       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="http://my.netscape.com/rdf/simple/0.9/">)"
       R"(<channel><title>c</title></channel><item><title>t</title><link>http://h/t</link></item></rdf:RDF>)",
       "{t||http://h/t|-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, ReadsTheTitle) {
  // Repeated elements follow opposite rules: the last plain title counts, but the first Dublin
  // Core one, which is used only if the plain title is empty. From "a<b>not
  // this</b><![CDATA[<c>]]>" the Dublin Core value keeps "a" and "<c>" and leaves out the text of
  // the child. &nbsp; stays as written there but becomes U+00A0 in a plain title.
  const Case cases[] = {
      {"the last title", OneItem("<title>a</title><title>b</title>"), "{b|||-}"},
      {"an empty title gives way to the first Dublin Core title",
       OneItem("<title> </title><dc:title>dc1</dc:title><dc:title>dc2</dc:title>"), "{dc1|||-}"},
      {"a title wins over a Dublin Core title", OneItem("<dc:title>dc</dc:title><title>t</title>"),
       "{t|||-}"},
      {"a Dublin Core value is its own character data, trimmed",
       OneItem("<dc:title>\n a<b>not this</b><![CDATA[<c>]]> \n</dc:title>"), "{a<c>|||-}"},
      {"a Dublin Core value resolves XML references and keeps other entities as written",
       OneItem("<dc:title>AT&amp;T &#233;&#x20AC; &nbsp;x</dc:title>"), "{AT&T é€ &nbsp;x|||-}"},
      {"Dublin Core names are taken as written",
       OneItem("<dc:Title>upper</dc:Title><dc:title>lower</dc:title>"), "{lower|||-}"},
      {"a Dublin Core namespace under another prefix",
       OneItem(R"(<d:title xmlns:d="http://purl.org/dc/elements/1.1/">d</d:title>)"), "{d|||-}"},
      {"a CDATA title keeps its markup", OneItem("<title><![CDATA[<b>x</b> &amp;]]></title>"),
       "{<b>x</b> &amp;|||-}"},
      {"references in a title are decoded by the HTML table",
       OneItem("<title>AT&amp;T&nbsp;news</title>"), "{AT&T\u00A0news|||-}"},
      {"a title in another namespace is not the title",
       OneItem(R"(<x:title xmlns:x="urn:x">x</x:title>)"), "{|||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, ReadsTheContent) {
  // There is no fallback here: an item with only a description has empty content. The encoded
  // element is known by its namespace, so another prefix works and a missing namespace does not.
  const Case cases[] = {
      {"a description is never the content", OneItem("<description>d</description>"), "{|||-}"},
      {"the content module's encoded element",
       OneItem("<description>d</description><content:encoded><![CDATA[<p>c</p>]]>"
               "</content:encoded>"),
       "{|<p>c</p>||-}"},
      {"the content module under another prefix",
       OneItem(R"(<c:encoded xmlns:c="http://purl.org/rss/1.0/modules/content/">c</c:encoded>)"),
       "{|c||-}"},
      {"an encoded element in no namespace is ignored",
       R"(<rss><channel><item><encoded>e</encoded></item></channel></rss>)", "{|||-}"},
      {"the last encoded element",
       OneItem("<content:encoded>1</content:encoded><content:encoded>2</content:encoded>"),
       "{|2||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, ReadsTheLink) {
  const Case cases[] = {
      {"the link's text, references decoded", OneItem("<link> http://h/a?x=1&amp;y=2 </link>"),
       "{||http://h/a?x=1&y=2|-}"},
      {"an empty link gives its href", OneItem(R"(<link href="http://h/h"></link>)"),
       "{||http://h/h|-}"},
      {"the last link counts even when its text is empty",
       OneItem(R"(<link>http://h/1</link><link href="http://h/2"/>)"
               R"(<link>http://h/3</link><link/>)"),
       "{|||-}"},
      {"a link in the Atom namespace is an extension element",
       OneItem(R"(<atom:link xmlns:atom="http://www.w3.org/2005/Atom" href="http://h/a"/>)"),
       "{|||-}"},
      {"the href is resolved against the base in force",
       R"(<rss xml:base="http://h/feed/"><channel><item><link href="a b"/></item></channel></rss>)",
       "{||http://h/feed/a%20b|-}"},
      {"the text of a link is not resolved",
       R"(<rss xml:base="http://h/feed/"><channel><item><link>a b</link></item></channel></rss>)",
       "{||a b|-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, DatesAnItem) {
  // Dates are compared in UTC, so 16:30:05 +0800 becomes 08:30:05. An unreadable pubDate does not
  // cancel an earlier readable one, but with Dublin Core only the first date is tried, and a
  // readable second one does not help.
  const Case cases[] = {
      {"the pubDate", OneItem("<pubDate>Mon, 15 Jan 2024 16:30:05 +0800</pubDate>"),
       "{|||2024-01-15 08:30:05}"},
      {"the last pubDate that reads as a date",
       OneItem("<pubDate>Mon, 01 Jan 2024 00:00:00 GMT</pubDate>"
               "<pubDate>Tue, 02 Jan 2024 00:00:00 GMT</pubDate><pubDate>never</pubDate>"),
       "{|||2024-01-02 00:00:00}"},
      {"an unreadable pubDate gives way to the Dublin Core date",
       OneItem("<pubDate>never</pubDate><dc:date>2024-01-15T16:30:05+08:00</dc:date>"),
       "{|||2024-01-15 08:30:05}"},
      {"a readable pubDate wins over the Dublin Core date",
       OneItem("<dc:date>2024-01-01T00:00:00Z</dc:date><pubDate>Tue, 02 Jan 2024 00:00:00 GMT"
               "</pubDate>"),
       "{|||2024-01-02 00:00:00}"},
      {"only the first Dublin Core date is read",
       OneItem("<dc:date>never</dc:date><dc:date>2024-01-01T00:00:00Z</dc:date>"), "{|||-}"},
      {"an RDF item dated by its Dublin Core date alone",
       Rdf("<item><title>t</title><dc:date>2024-01-01T00:00:00Z</dc:date></item>"),
       "{t|||2024-01-01 00:00:00}"},
      {"no date", OneItem("<pubDate></pubDate>"), "{|||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, FailsTheWholeDocument) {
  // Shared by the four rows that put the same broken escape on elements at different levels, since
  // the message does not name the element.
  const std::string_view bad_escape = R"(! parse "http://h/%zz": invalid URL escape "%zz")";
  const Case cases[] = {
      {"a document that ends inside an item", "<rss><channel><item><title>t</title>",
       "! XML syntax error on line 1: unexpected EOF"},
      {"a document that ends inside the channel", "<rss><channel><item/>\n",
       "! XML syntax error on line 2: unexpected EOF"},
      {"a document that ends inside the root", "<rss><channel></channel>",
       "! XML syntax error on line 1: unexpected EOF"},
      {"an XML fault", OneItem("<title a=\"<\">t</title>"),
       "! XML syntax error on line 1: unescaped < inside quoted string"},
      {"a URI attribute of an item's child", OneItem(R"(<enclosure url="x" src="http://h/%zz"/>)"),
       bad_escape},
      {"a URI attribute of a channel's child",
       Channel(
           R"(<item/><atom:link xmlns:atom="http://www.w3.org/2005/Atom" href="http://h/%zz"/>)"),
       bad_escape},
      {"a URI attribute of an item", Channel(R"(<item uri="http://h/%zz"/>)"), bad_escape},
      {"a URI attribute of a child of the root", R"(<rss><x href="http://h/%zz"/></rss>)",
       bad_escape},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, LeavesUnwalkedElementsAlone) {
  // The same %zz that fails a document above does no harm on the root or deeper inside a child of
  // an item. The title even keeps the inner element with its attribute as text.
  const Case cases[] = {
      {"the root", R"(<rss href="%zz"><channel><item/></channel></rss>)", "{|||-}"},
      {"inside an element read past",
       OneItem(R"(<source><x href="%zz"/></source><title>t<b src="%zz"/></title>)"),
       "{t<b src=\"%zz\"/>|||-}"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(ReadRssFeed, ReadsRealFeeds) {
  // Compares the whole description, so an entry too many or too few fails the test just as a wrong
  // field does.
  EXPECT_EQ(Describe(ReadRssFeed(ReadFixture("rdf_item_after_channel_dc_date.rdf"))),
            "{Updated Debian 11: 11.6 released||https://www.debian.org/News/2022/20221217|"
            "2022-12-17 00:00:00}");
  // Latin-1 converted, the CDATA description unused, the link's &amp; decoded.
  EXPECT_EQ(Describe(ReadRssFeed(ReadFixture("rss_latin1_cdata_description.xml"))),
            "{Revolução nas telas com pontos quânticos impressos em 3D||"
            "https://www.inovacaotecnologica.com.br/noticias/noticia.php?"
            "artigo=revolucao-telas-pontos-quanticos-impressos-3d&id=010150200813|"
            "2020-08-13 09:57:55}");
}

} // namespace
