/*
 * Pins the exact text that HtmlToText makes of markup. Each test holds a table of markup and
 * expected text and passes it to expectText, which converts and compares row by row, so a failing
 * row is reported with its markup and the rest still run. The last test also feeds in markup
 * nested past kHtmlNestingLimit.
 */
#include "feed/html/html_text.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "feed/html/html_depth.hpp"

namespace {

struct Case {
  std::string_view content;
  std::string_view expected;
};

void expectText(std::span<const Case> cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.content));
    EXPECT_EQ(HtmlToText(c.content), c.expected);
  }
}

TEST(HtmlToText, EndsLinesAtBlocksAndSetsParagraphsApart) {
  const Case cases[] = {
      {"<p>one</p><p>two</p>", "one\n\ntwo"},
      {"<h2>Title</h2>\n<p>Body</p>", "Title\n\nBody"},
      {"<div>a</div><div>b</div>", "a\nb"},
      {"a<br>b<br><br>c", "a\nb\n\nc"},
      {"a<br><br><br><br>b", "a\n\nb"}, // never more than one empty line
      {"<p></p><p>x</p><p></p>", "x"},  // none at the start or the end
      {"<blockquote>quoted</blockquote>after", "quoted\n\nafter"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "a b\nc"},
      {"<hr>x", "x"},
  };
  expectText(cases);
}

// Each list level indents by two spaces, so "c" at the third level gets four before its dash. A
// line after a break gets the width of "- " to stay under its item's text, and a paragraph inside
// an item adds no empty line.
TEST(HtmlToText, MarksListItemsAndIndentsNestedLists) {
  const Case cases[] = {
      {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
      {"<ol><li>first</li></ol>", "- first"},
      {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
       "- a\n  - b\n    - c\n- d"},
      {"<ul><li>line<br>more</li></ul>", "- line\n  more"}, // a later line lines up
      {"<ul><li><p>loose</p></li><li>tight</li></ul>", "- loose\n- tight"},
      {"<p>before</p><ul><li>x</li></ul><p>after</p>", "before\n\n- x\n\nafter"},
      {"<li>outside any list</li>", "- outside any list"},
  };
  expectText(cases);
}

TEST(HtmlToText, KeepsOnlyTheTextOfInlineMarkup) {
  const Case cases[] = {
      {"Add <code>--watch</code> by <a href=\"https://x/\">@mei</a>", "Add --watch by @mei"},
      {"<b>bold</b><i>it</i>", "boldit"}, // no space where the markup had none
      {"<p>a &amp; b &lt;c&gt; &#39;d&#39; &nbsp;e</p>", "a & b <c> 'd' \u00a0e"},
      {"<p>  many \n\t spaces  </p>", "many spaces"},
      {"<p>a <b> b </b> c</p>", "a b c"},
      {"<script>alert(1)</script><style>p{}</style>shown", "shown"},
      {"<img src=x alt=picture>text<!-- comment -->", "text"},
  };
  expectText(cases);
}

// Inside pre, leading spaces and line feeds survive, but the limit of one empty line still holds:
// the four line feeds between "a" and "b" become two. Spaces at the very end are dropped.
TEST(HtmlToText, KeepsPreformattedText) {
  const Case cases[] = {
      {"<pre>  indented\n    more  </pre>", "  indented\n    more"},
      {"<p>x</p><pre>a\n\n\n\nb</pre><p>y</p>", "x\n\na\n\nb\n\ny"},
      {"<pre><code>if (a &lt; b)\n  go();</code></pre>", "if (a < b)\n  go();"},
  };
  expectText(cases);
}

// Without an element the content comes back byte for byte: double spaces stay and "&amp;" is not
// decoded. "<2" opens no tag, since a tag name must begin with a letter.
TEST(HtmlToText, LeavesPlainTextAndUnparsableMarkupAsTheyAre) {
  const Case cases[] = {
      {"", ""},
      {"plain  text\n\nwith a < b and &amp; as written",
       "plain  text\n\nwith a < b and &amp; as written"},
      {"1 <2 and 3> 2", "1 <2 and 3> 2"},
  };
  expectText(cases);
  std::string deep;
  // The "<=" gives one tag more than the limit, the smallest depth that is refused.
  for (std::size_t i = 0; i <= kHtmlNestingLimit; ++i) {
    deep += "<b>";
  }
  EXPECT_EQ(HtmlToText(deep), deep);
}

} // namespace
