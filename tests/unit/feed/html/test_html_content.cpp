#include "feed/html/html_content.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "feed/html/html_depth.hpp"

namespace {

struct Case {
  const char *markup;
  const char *expected;
};

std::string Nested(std::string_view open, std::size_t count) {
  std::string markup;
  for (std::size_t i = 0; i < count; ++i)
    markup += open;
  return markup;
}

TEST(UnwrapSingleDiv, RemovesADivThatIsTheBodysOnlyElement) {
  const Case cases[] = {
      {"<div><p>It's</p></div>", "<p>It&#39;s</p>"},
      {"<DIV CLASS=a>a<br>b</DIV>", "a<br/>b"},
      // Text and comments beside the div do not count, and are dropped with it.
      {"  <div>a</div>\n", "a"},
      {"text <div>a</div> <!--c-->", "a"},
      // Only one level goes.
      {"<div><div>x</div></div>", "<div>x</div>"},
      // What the parser puts in the head does not count either.
      {"<style>p{}</style><div>x</div>", "x"},
      // The div's content as the parser completed it.
      {"<div>unclosed <b>bold", "unclosed <b>bold</b>"},
      {"<div></div>", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(UnwrapSingleDiv(c.markup), c.expected);
  }
}

TEST(UnwrapSingleDiv, GivesOtherMarkupBackUnchanged) {
  const Case cases[] = {
      // No element at all, so nothing is parsed or written again.
      {"It's &amp; plain", nullptr},
      {"", nullptr},
      // Not exactly one element, or not a div.
      {"<div>a</div><p>b</p>", nullptr},
      {"<div>a</div><div>b</div>", nullptr},
      {"<p>It's</p>", nullptr},
      {"<span><div>x</div></span>", nullptr},
      {"<template><div>x</div></template>", nullptr},
      {"<svg><div>x</div></svg>", nullptr},
      // No body at all.
      {"<frameset><frame></frameset>", nullptr},
      // A div whose content cannot be written back.
      {"<div><svg><link>x</link></svg></div>", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(UnwrapSingleDiv(c.markup), c.markup);
  }
}

TEST(UnwrapSingleDiv, MarkupNestedBeyondTheLimitCannotBeParsed) {
  const std::string at_limit = "<div>" + Nested("<b>", kHtmlNestingLimit - 1) + "x";
  EXPECT_EQ(UnwrapSingleDiv(at_limit),
            Nested("<b>", kHtmlNestingLimit - 1) + "x" + Nested("</b>", kHtmlNestingLimit - 1));
  const std::string past_limit = at_limit + "<b>";
  EXPECT_EQ(UnwrapSingleDiv(past_limit), past_limit);
}

// gumbo's time grows with the square of the depth and its own release of a tree
// recurses: a million nested tags must come back unchanged at once, without a
// crash.
TEST(UnwrapSingleDiv, AMillionNestedTagsComeBackUnchanged) {
  const std::string markup = "<div>" + Nested("<span>", 1'000'000);
  EXPECT_EQ(UnwrapSingleDiv(markup), markup);
  const std::string closed = markup + Nested("</span>", 1'000'000) + "</div>";
  EXPECT_EQ(UnwrapSingleDiv(closed), closed);
}

TEST(ResolveLinksInHtml, WithoutABaseGivesTheMarkupBackUntouched) {
  for (const char *markup : {"<p>It's \"q\"</p>", "<img src=a.png>", "<div", "&amp;"}) {
    SCOPED_TRACE(markup);
    EXPECT_EQ(ResolveLinksInHtml(std::nullopt, markup), markup);
  }
}

TEST(ResolveLinksInHtml, ResolvesTheFirstLinkAttributeOfEachElement) {
  const std::optional<Uri> base = *ParseUriReference("http://example.com/notes/v1");
  const Case cases[] = {
      {"<img src=\"a.png\">", "<img src=\"http://example.com/notes/v1/a.png\"/>"},
      {"<p>See <a href=\"../x\">x</a></p>",
       "<p>See <a href=\"http://example.com/notes/x\">x</a></p>"},
      {"<a href=\"/root\">r</a>", "<a href=\"http://example.com/root\">r</a>"},
      {"<a href=\"https://other.org/p\">o</a>", "<a href=\"https://other.org/p\">o</a>"},
      // Only the first attribute of the list is resolved, in attribute order.
      {"<a href=\"x\" src=\"y\">l</a>",
       "<a href=\"http://example.com/notes/v1/x\" src=\"y\">l</a>"},
      {"<a src=\"y\" href=\"x\">l</a>",
       "<a src=\"http://example.com/notes/v1/y\" href=\"x\">l</a>"},
      {"<form action=\"go\"><blockquote cite=\"c\"><object "
       "data=\"d\"></object></blockquote></form>",
       "<form action=\"http://example.com/notes/v1/go\"><blockquote "
       "cite=\"http://example.com/notes/v1/c\"><object "
       "data=\"http://example.com/notes/v1/d\"></object></blockquote></form>"},
      // A value that does not resolve stays; later attributes are still not
      // looked at.
      {"<a href=\"%zz\" src=\"y\">l</a>", "<a href=\"%zz\" src=\"y\">l</a>"},
      // An empty reference is the base itself.
      {"<a href=\"\">b</a>", "<a href=\"http://example.com/notes/v1\">b</a>"},
      // Other attributes are left alone; the markup is written again all the
      // same.
      {"<a title=\"x\" class='c'>It's</a>", "<a title=\"x\" class=\"c\">It&#39;s</a>"},
      // SVG links in the xlink namespace, and template content, are reached
      // too.
      {"<svg><a xlink:href=\"s\">t</a></svg>",
       "<svg><a xlink:href=\"http://example.com/notes/v1/s\">t</a></svg>"},
      {"<p><template><img src=\"t\"></template></p>",
       "<p><template><img "
       "src=\"http://example.com/notes/v1/t\"/></template></p>"},
      // The document's wrapper goes only where it stands exactly so.
      {"<title>t</title><p>x</p>", "<html><head><title>t</title></head><body><p>x</p>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(ResolveLinksInHtml(base, c.markup), c.expected);
  }
}

// XHTML content is unwrapped and then has its links resolved; where the div's
// content would parse back into the same tree, both are done on one parse. Each
// row must come out as the two steps one after the other give it.
TEST(ResolveLinksInUnwrappedDiv, GivesWhatUnwrappingThenResolvingGives) {
  const std::optional<Uri> base = *ParseUriReference("http://example.com/notes/v1");
  const Case cases[] = {
      // Content that parses back the same: resolved in the first tree.
      {"<div><p>See <a href=\"../x\">x</a></p></div>",
       "<p>See <a href=\"http://example.com/notes/x\">x</a></p>"},
      {"<div><p title=\"a&amp;b\">It's &lt;</p><ul><li>a<ul><li><b>b</b></li></ul></li></ul></div>",
       "<p title=\"a&amp;b\">It&#39;s &lt;</p><ul><li>a<ul><li><b>b</b></li></ul></li></ul>"},
      {"<div><pre>\n\nx</pre><p>a<br>b</p></div>", "<pre>\n\nx</pre><p>a<br/>b</p>"},
      // White space at the start goes, as a second parse drops it; a
      // reference to a carriage return there is parsed again.
      {"<div xmlns=\"http://www.w3.org/1999/xhtml\">\n<p>a <img src=\"i.png\"></p>\n</div>",
       "<p>a <img src=\"http://example.com/notes/v1/i.png\"/></p>\n"},
      {"<div> x <a href=\"y\">y</a></div>", "x <a href=\"http://example.com/notes/v1/y\">y</a>"},
      {"<div>&#13;<a href=\"y\">y</a></div>", "<a href=\"http://example.com/notes/v1/y\">y</a>"},
      {"<div> \n </div>", ""},
      // Content a second parse builds otherwise: a comment first goes before
      // the html element, head elements go to the head, comments are escaped
      // once more, tables gain their body.
      {"<div> <!--c--><a href=\"y\">y</a></div>",
       "<!--c--><html><head></head><body><a href=\"http://example.com/notes/v1/y\">y</a>"},
      {"<div><meta name=a><a href=\"y\">y</a></div>",
       "<html><head><meta name=\"a\"/></head><body><a "
       "href=\"http://example.com/notes/v1/y\">y</a>"},
      {"<div><a href=\"y\">y</a><!--a&b--></div>",
       "<a href=\"http://example.com/notes/v1/y\">y</a><!--a&amp;amp;b-->"},
      {"<div><table><tr><td><a href=\"y\">y</a></td></tr></table></div>",
       "<table><tbody><tr><td><a "
       "href=\"http://example.com/notes/v1/y\">y</a></td></tr></tbody></table>"},
      // A reference to a character that a parse reads as U+FFFD where it
      // stands as it is (a control, a noncharacter): found by fuzzing, where
      // the first parse kept the character and the second replaced it. A byte
      // order mark at the start stays.
      {"<div><a href=\"y\">a&#4;b&#xFDD0;</a></div>",
       "<a href=\"http://example.com/notes/v1/y\">a\uFFFDb\uFFFD</a>"},
      {"<div><a href=\"y\" title=\"&#x81;\">a</a></div>",
       "<a href=\"http://example.com/notes/v1/y\" title=\"\uFFFD\">a</a>"},
      // gumbo reads a numeric reference too large for its arithmetic as a byte
      // that is no UTF-8; a second parse reads that as U+FFFD.
      {"<div><a href=\"y\">a&#8666666666666666;b</a></div>",
       "<a href=\"http://example.com/notes/v1/y\">a\uFFFDb</a>"},
      {"<div>&#xFEFF;<a href=\"y\">a</a></div>",
       "\uFEFF<a href=\"http://example.com/notes/v1/y\">a</a>"},
      // No div to unwrap: the links of the whole markup are resolved.
      {"<div><a href=\"y\">y</a></div><p>b</p>",
       "<div><a href=\"http://example.com/notes/v1/y\">y</a></div><p>b</p>"},
      {"<img src=a>", "<img src=\"http://example.com/notes/v1/a\"/>"},
      {"no markup", "no markup"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(ResolveLinksInHtml(base, UnwrapSingleDiv(c.markup)), c.expected);
    EXPECT_EQ(ResolveLinksInUnwrappedDiv(base, c.markup), c.expected);
  }
  // Without a base only the div goes; markup too deep to parse stays.
  EXPECT_EQ(ResolveLinksInUnwrappedDiv(std::nullopt, "<div><a href=\"y\">y</a></div>"),
            "<a href=\"y\">y</a>");
  const std::string deep = "<div>" + Nested("<b>", kHtmlNestingLimit) + "<a href=y>";
  EXPECT_EQ(ResolveLinksInUnwrappedDiv(base, deep), deep);
}

TEST(ResolveLinksInHtml, MarkupThatCannotBeParsedOrWrittenComesBackUnchanged) {
  // Built by hand: this case needs no URL parsing, only a base.
  Uri base;
  base.scheme = std::string("http");
  base.has_authority = true;
  base.host = std::string("example.com");
  base.path = std::string("/");
  std::string deep = Nested("<div>", kHtmlNestingLimit + 1);
  deep += "<img src=a>";
  EXPECT_EQ(ResolveLinksInHtml(base, deep), deep);
  const std::string unwritable = "<svg><link>x</link></svg><img src=a>";
  EXPECT_EQ(ResolveLinksInHtml(base, unwritable), unwritable);
}

} // namespace
