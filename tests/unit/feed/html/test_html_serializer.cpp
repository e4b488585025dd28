#include "feed/html/html_serializer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "feed/html/html_parse.hpp"

namespace {

struct Case {
  const char *markup;
  const char *expected;
};

// The serialisation of the body's children, or "(fails)".
std::string Body(std::string_view markup) {
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return "(not parsed)";
  return SerializeChildren(*document->Body()).value_or("(fails)");
}

std::string WholeDocument(std::string_view markup) {
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(markup);
  if (!document)
    return "(not parsed)";
  return SerializeDocument(*document).value_or("(fails)");
}

template <std::size_t N>
void ExpectAll(const Case (&cases)[N], std::string (*serialize)(std::string_view)) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(serialize(c.markup), c.expected);
  }
}

TEST(HtmlSerializer, EscapesExactlyAmpersandQuotesAnglesAndCarriageReturn) {
  const Case cases[] = {
      {"a&amp;b'c&lt;d&gt;e\"f&#13;g\u00a0h&nbsp;i\tj",
       "a&amp;b&#39;c&lt;d&gt;e&#34;f&#13;g\u00a0h\u00a0i\tj"},
      {"<p title=\"&amp;'<>&quot;&#13;&nbsp;\">x</p>",
       "<p title=\"&amp;&#39;&lt;&gt;&#34;&#13;\u00a0\">x</p>"},
      {"x<!--a<b&c'\"-->", "x<!--a&lt;b&amp;c&#39;&#34;-->"},
      // The parser turns a carriage return in the markup into a line feed.
      {"a\r\nb\rc", "a\nb\nc"},
  };
  ExpectAll(cases, Body);
}

TEST(HtmlSerializer, WritesElementsAndAttributes) {
  const Case cases[] = {
      // Attributes in order, a missing value as empty, names in lower case.
      {"<INPUT Disabled b=2 a='1'>", "<input disabled=\"\" b=\"2\" a=\"1\"/>"},
      {"<Custom-El data-X=1>x</Custom-El>", "<custom-el data-x=\"1\">x</custom-el>"},
      // The void elements, and elements that parse as void but are not written
      // so.
      {"<area><base><br><col><embed><hr><img><input><keygen><link><meta><param>"
       "<source>"
       "<track><wbr>",
       "<area/><base/><br/><embed/><hr/><img/><input/><keygen/><link/><meta/"
       "><param/>"
       "<source/><track/><wbr/>"},
      {"<table><colgroup><col></colgroup></table>", "<table><colgroup><col/></colgroup></table>"},
      {"x<bgsound><menuitem>", "x<bgsound></bgsound><menuitem></menuitem>"},
      // Template content is written as the template's children.
      {"<p><template><b>x</b></template></p>", "<p><template><b>x</b></template></p>"},
      // SVG and MathML names in their own case, attribute namespaces as
      // prefixes.
      {"<svg viewbox='0 0 1 "
       "1'><clippath/><foreignobject><p>x</p></foreignobject></svg>",
       "<svg viewBox=\"0 0 1 1\"><clipPath></clipPath><foreignObject><p>x</p>"
       "</foreignObject></svg>"},
      {"<math definitionurl=u><mi>x</mi></math>", "<math definitionURL=\"u\"><mi>x</mi></math>"},
      {"<svg xmlns=s xmlns:xlink=u><a xlink:href=h xml:lang=en>l</a></svg>",
       "<svg xmlns=\"s\" xmlns:xlink=\"u\"><a xlink:href=\"h\" "
       "xml:lang=\"en\">l</a></svg>"},
      // Outside SVG and MathML a colon is part of the name.
      {"<p xlink:href=h>x</p>", "<p xlink:href=\"h\">x</p>"},
      // A CDATA section of SVG content is text.
      {"<svg><![CDATA[a<b]]></svg>", "<svg>a&lt;b</svg>"},
  };
  ExpectAll(cases, Body);
}

TEST(HtmlSerializer, AddsALineFeedAfterPreListingAndTextareaWhoseTextBeginsWithOne) {
  const Case cases[] = {
      // The parser drops the first line feed; the serialiser puts one back
      // where another
      // follows, so the text keeps its leading line feed when parsed again.
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"<pre>\nx</pre>", "<pre>x</pre>"},
      {"<listing>\n\ny</listing>", "<listing>\n\ny</listing>"},
      {"<textarea>\n\nq</textarea>", "<textarea>\n\nq</textarea>"},
      {"<pre><b>\nx</b></pre>", "<pre><b>\nx</b></pre>"},
      {"<div>\nx</div>", "<div>\nx</div>"},
  };
  ExpectAll(cases, Body);
}

TEST(HtmlSerializer, WritesTheTextOfRawTextElementsUnescaped) {
  const Case cases[] = {
      {"<xmp>a<b>&amp;</xmp>", "<xmp>a<b>&amp;</xmp>"},
      {"<iframe>a<b>&amp;</iframe>", "<iframe>a<b>&amp;</iframe>"},
      {"<noembed>a<b>&amp;</noembed>", "<noembed>a<b>&amp;</noembed>"},
      {"<p><noframes>a<b>&amp;</noframes></p>", "<p><noframes>a<b>&amp;</noframes></p>"},
      {"<p><script>if (a<b && c>d) x='&amp;'</script></p>",
       "<p><script>if (a<b && c>d) x='&amp;'</script></p>"},
      {"<p><style>a>b{content:\"&\"}</style></p>", "<p><style>a>b{content:\"&\"}</style></p>"},
      // noscript content is parsed as markup, so its text is escaped again: the
      // result is the markup as written, as with a noscript read as raw text.
      {"x<noscript>&lt;b&gt; &amp; it's</noscript>",
       "x<noscript>&lt;b&gt; &amp; it&#39;s</noscript>"},
      // SVG elements of those names hold ordinary text.
      {"<svg><style>a&lt;b</style><script>&amp;</script></svg>",
       "<svg><style>a&lt;b</style><script>&amp;</script></svg>"},
  };
  ExpectAll(cases, Body);
}

TEST(HtmlSerializer, StopsAfterPlaintext) {
  const Case cases[] = {
      {"<p>a</p><plaintext><b>&amp;</b>", "<p>a</p><plaintext><b>&amp;</b>"},
  };
  ExpectAll(cases, Body);
  const Case documents[] = {
      {"<p>a</p><plaintext>x</p>", "<html><head></head><body><p>a</p><plaintext>x</p>"},
  };
  ExpectAll(documents, WholeDocument);
}

TEST(HtmlSerializer, WritesDocumentTypes) {
  const Case cases[] = {
      {"<!DOCTYPE html><p>x", "<!DOCTYPE html><html><head></head><body><p>x</p></body></html>"},
      {"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
       "\"http://www.w3.org/TR/html4/strict.dtd\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
       "\"http://www.w3.org/TR/html4/strict.dtd\"><html><head></head><body></"
       "body></html>"},
      {"<!DOCTYPE html PUBLIC '-//A//B'>", "<!DOCTYPE html PUBLIC "
                                           "\"-//A//B\"><html><head></head><body></body></html>"},
      {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
       "<!DOCTYPE html SYSTEM "
       "\"about:legacy-compat\"><html><head></head><body></body></html>"},
      // An identifier holding a double quote goes in single quotes.
      {"<!DOCTYPE html SYSTEM 'a\"b'>",
       "<!DOCTYPE html SYSTEM 'a\"b'><html><head></head><body></body></html>"},
      {"<!DOCTYPE a<b>", "<!DOCTYPE a&lt;b><html><head></head><body></body></html>"},
      // Comments keep their places around the document type.
      {" <!--a--> <!DOCTYPE html><!--b--><p>x",
       "<!--a--><!DOCTYPE "
       "html><!--b--><html><head></head><body><p>x</p></body></html>"},
      {"<!--a--><p>x</p><!DOCTYPE html>",
       "<!--a--><html><head></head><body><p>x</p></body></html>"},
  };
  ExpectAll(cases, WholeDocument);
}

TEST(HtmlSerializer, FailsOnAVoidElementWithChildren) {
  // An SVG element named like a void HTML element can hold content; the void
  // form would lose it.
  EXPECT_EQ(Body("<svg><link>x</link></svg>"), "(fails)");
  EXPECT_EQ(Body("<svg><link/></svg>"), "<svg><link/></svg>");
}

TEST(HtmlSerializer, WritesTreesDeeperThanAnyStackWithoutRecursion) {
  // Every table adds a body, a row and a cell of its own: 100,000 levels from
  // 25,000 tags.
  std::string markup;
  for (int i = 0; i < 25'000; ++i)
    markup += "<table><td>";
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(markup, SIZE_MAX);
  ASSERT_TRUE(document.has_value());
  const std::optional<std::string> written = SerializeDocument(*document);
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->ends_with("</td></tr></tbody></table></body></html>"));
  EXPECT_EQ(written->size(),
            25'000 * std::string_view("<table><tbody><tr><td></td></tr>"
                                      "</tbody></table>")
                         .size() +
                std::string_view("<html><head></head><body></body></html>").size());
}

} // namespace
