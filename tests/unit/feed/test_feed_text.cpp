#include "feed/feed_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct PlainCase {
  const char *raw;
  const char *expected;
};

TEST(ReadPlainText, TrimsThenKeepsCdataAndDecodesTheRest) {
  const PlainCase cases[] = {
      {"", ""},
      {"  R&amp;D &#8212; notes \n", "R&D \u2014 notes"},
      {"\u3000&nbsp;x\u00a0", "\u00a0x"},
      // Trimmed before decoding: a reference to a space survives as a space.
      {" &#32;x&#32; ", " x "},
      {"  <![CDATA[<b>AT&amp;T</b>]]>  ", "<b>AT&amp;T</b>"},
      {"a &amp; <![CDATA[&amp;]]> b &lt;", "a & &amp; b <"},
      {"<![CDATA[x]]>&amp;<![CDATA[y]]>", "x&y"},
      {"<![CDATA[]]>", ""},
      {"a]]>&amp;", "a]]>&"},
      // A section ends at the first "]]>"; the rest is outside again.
      {"<![CDATA[a]]>b]]>&lt;", "ab]]><"},
      // A "<![CDATA[" without "]]>" opens no section: it and the rest are one
      // outside piece.
      {"&amp;<![CDATA[x &amp; y", "&<![CDATA[x & y"},
      {"<![CDATA[a]]>&lt;<![CDATA[b &gt;", "a<<![CDATA[b >"},
      // Each outside piece is decoded on its own: stopping in one does not stop
      // the next.
      {"Tom & Jerry;<![CDATA[x]]>&amp;", "Tom & Jerry;x&"},
      // Child elements are part of the raw text and stay as written.
      {"<b>bold</b> &amp; more", "<b>bold</b> & more"},
      // Text without references and markup is its trimmed markup.
      {" \tSat, 28 Feb 2026 22:54 GMT\r\n", "Sat, 28 Feb 2026 22:54 GMT"},
      {"\u00a0a > b; c]]>\u3000", "a > b; c]]>"},
  };
  for (const PlainCase &c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ReadPlainText(c.raw), c.expected);
    EXPECT_EQ(ReadAtomText(c.raw, "", "", std::nullopt), c.expected);
    // The view as written, where there is one, is the same text.
    if (const std::optional<std::string_view> plain = PlainTextAsWritten(c.raw)) {
      EXPECT_EQ(*plain, c.expected);
    }
  }
  EXPECT_EQ(PlainTextAsWritten("  x  "), "x");
  EXPECT_EQ(PlainTextAsWritten("a &amp; b"), std::nullopt);
  EXPECT_EQ(PlainTextAsWritten("<![CDATA[x]]>"), std::nullopt);
}

struct TextCase {
  const char *raw;
  const char *type;
  const char *mode;
  const char *expected;
};

void ExpectAtomText(const TextCase &c, const std::optional<Uri> &base) {
  SCOPED_TRACE(std::string("type=") + c.type + " mode=" + c.mode + " raw=" + c.raw);
  EXPECT_EQ(ReadAtomText(c.raw, c.type, c.mode, base), c.expected);
}

TEST(ReadAtomText, ChoosesTheReadingByTypeAndMode) {
  const TextCase cases[] = {
      // No type and no mode, "text", or any "text/" type: references decoded
      // once.
      {"  R&amp;D &#8212; notes ", "", "", "R&D \u2014 notes"},
      {"Tom & Jerry; more &amp; less", "text", "", "Tom & Jerry; more &amp; less"},
      {"A &amp;amp; B", "TEXT", "", "A &amp; B"},
      {"&lt;div&gt;&lt;p&gt;x&lt;/p&gt;&lt;/div&gt;", "text/html", "", "<div><p>x</p></div>"},
      {"<div>x</div>", "text/html", "", "<div>x</div>"},
      {"aGVsbG8=", "text/plain", "base64", "aGVsbG8="},
      {"&#32;x", "text", "", " x"},

      // html: a wrapping div removed (only where markup stands unescaped), then
      // one level
      // of escaping removed.
      {"A &amp;amp; B", "html", "", "A &amp; B"},
      {"&lt;p&gt;It's &quot;q&quot;&lt;/p&gt;", "html", "", "<p>It's \"q\"</p>"},
      {"&lt;div&gt;&lt;p&gt;x&lt;/p&gt;&lt;/div&gt;", "HTML", "", "<div><p>x</p></div>"},
      {"<div><p>It's</p></div>", "html", "", "<p>It's</p>"},
      {"\u3000<div>a &amp;amp; b</div>\n", "html", "", "a &amp; b"},
      {"<div>a</div><p>b</p>", "html", "", "<div>a</div><p>b</p>"},

      // xhtml (any type containing it): the wrapping div removed, nothing
      // decoded.
      {"<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>It's</p></div>", "xhtml", "",
       "<p>It&#39;s</p>"},
      {"<div><p>a &amp;amp; b</p></div>", "application/xhtml+xml", "", "<p>a &amp;amp; b</p>"},
      {"<div>a</div><p>b</p>", "xhtml", "", "<div>a</div><p>b</p>"},
      {"<div>x</div>", "xhtml", "escaped", "x"},

      // CDATA sections: the CDATA rule whatever the type; no div is removed.
      {"<![CDATA[<div><p>x</p></div>]]>", "html", "", "<div><p>x</p></div>"},
      {"<![CDATA[<div>x</div>]]>", "xhtml", "", "<div>x</div>"},
      {"<![CDATA[aGVsbG8=]]>", "application/octet-stream", "base64", "aGVsbG8="},
      {"&amp;<![CDATA[unclosed", "html", "", "&<![CDATA[unclosed"},

      // Any other type, or a mode without a type: base64, or the text as
      // written.
      {"aGVsbG8=", "", "escaped", "hello"},
      {"aGVs\r\nbG8=", "application/octet-stream", "", "hello"},
      {"aGVsbG8=", "image/png", "base64", "hello"},
      {"/w==", "", "base64", "\xff"},
      {"Tom &amp; Jerry", "", "escaped", "Tom &amp; Jerry"},
      {"aGVsbG8", "application/octet-stream", "", "aGVsbG8"},
      {"  aGVsbG8=\u00a0", "", "xml", "hello"},
  };
  for (const TextCase &c : cases)
    ExpectAtomText(c, std::nullopt);
}

TEST(ReadAtomText, ResolvesLinksInHtmlAgainstTheBase) {
  const std::optional<Uri> base = *ParseUriReference("http://example.com/notes/v1");
  const TextCase cases[] = {
      {"&lt;img src=&quot;a.png&quot;&gt;", "html", "",
       "<img src=\"http://example.com/notes/v1/a.png\"/>"},
      {"<div><a href=\"x\" src=\"y\">l</a></div>", "xhtml", "",
       "<a href=\"http://example.com/notes/v1/x\" src=\"y\">l</a>"},
      {"<![CDATA[<div><img src=\"a.png\"></div>]]>", "html", "",
       "<div><img src=\"http://example.com/notes/v1/a.png\"/></div>"},
      // Plain text and base64 are no HTML: nothing is resolved.
      {"&lt;img src=&quot;a.png&quot;&gt;", "text", "", "<img src=\"a.png\">"},
      {"<![CDATA[<img src=\"a.png\">]]>", "text", "", "<img src=\"a.png\">"},
  };
  for (const TextCase &c : cases)
    ExpectAtomText(c, base);
}

} // namespace
