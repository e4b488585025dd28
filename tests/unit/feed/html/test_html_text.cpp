/*
 * Checks HtmlToText, which reduces HTML to readable plain text, by comparing its whole output with
 * the expected string. Each test passes a table of independent Case rows to expectText; the rows
 * cover line and paragraph spacing, list marks, inline content and preformatted text. Content
 * without markup has to come back unchanged, and markup too deep for the parser still has to yield
 * its text.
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

// Goes on after a mismatch, and the trace names the input, so several broken rows show up in one
// run.
void expectText(std::span<const Case> cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.content));
    EXPECT_EQ(HtmlToText(c.content), c.expected);
  }
}

TEST(HtmlToText, EndsLinesAtBlocksAndSetsParagraphsApart) {
  // Two strengths of break are told apart: a div or a table row ends the line, while paragraphs,
  // headings and quotes also ask for an empty line. Adjacent requests merge instead of adding up,
  // and " | " is written between cells that have text.
  const Case cases[] = {
      {"<p>one</p><p>two</p>", "one\n\ntwo"},
      {"<h2>Title</h2>\n<p>Body</p>", "Title\n\nBody"},
      {"<div>a</div><div>b</div>", "a\nb"},
      {"a<br>b<br><br>c", "a\nb\n\nc"},
      {"a<br><br><br><br>b", "a\n\nb"}, // never more than one empty line
      {"<p></p><p>x</p><p></p>", "x"},  // none at the start or the end
      {"<blockquote>quoted</blockquote>after", "quoted\n\nafter"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>", "a | b\nc"},
      {"<table><tr><td>a</td><td></td><td>c</td></tr></table>", "a | c"}, // no empty cell
      {"<hr>x", "x"},
  };
  expectText(cases);
}

TEST(HtmlToText, MarksListItemsAndIndentsNestedLists) {
  // A value attribute resets the count, so start 3 followed by value 7 gives 3, 7, 8. Later lines
  // are indented by the width of the mark: three columns under "9. ", two under "- ". A paragraph
  // inside an item does not put an empty line between items.
  const Case cases[] = {
      {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
      {"<ol><li>first</li><li>second</li></ol>", "1. first\n2. second"},
      {"<ol start=\"3\"><li>c</li><li value=\"7\">g</li><li>h</li></ol>", "3. c\n7. g\n8. h"},
      {"<ol start=\"9\"><li>a<br>b</li><li>c</li></ol>", "9. a\n   b\n10. c"},
      // An item with no text left its mark pending, and the next paragraph became an item.
      {"<p>Intro</p><ul><li><img src=x></li></ul><p>After</p>", "Intro\n\nAfter"},
      {"<ul><li></li><li>b</li></ul>", "- b"},
      // GitHub's task lists.
      {"<ul class=\"contains-task-list\"><li class=\"task-list-item\"><input type=\"checkbox\" "
       "class=\"task-list-item-checkbox\" checked disabled> done</li><li class=\"task-list-item\">"
       "<input type=\"checkbox\" class=\"task-list-item-checkbox\" disabled> todo</li></ul>",
       "- [x] done\n- [ ] todo"},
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
  // Runs of ordinary white space collapse to one space, even across element borders, but a
  // no-break space is kept. A link falls back to its address when neither text nor alt text is
  // found in it, except for the in-page #notes anchor.
  const Case cases[] = {
      {"Add <code>--watch</code> by <a href=\"https://x/\">@mei</a>", "Add --watch by @mei"},
      {"<b>bold</b><i>it</i>", "boldit"}, // no space where the markup had none
      {"<p>a &amp; b &lt;c&gt; &#39;d&#39; &nbsp;e</p>", "a & b <c> 'd' \u00a0e"},
      {"<p>  many \n\t spaces  </p>", "many spaces"},
      {"<p>a <b> b </b> c</p>", "a b c"},
      {"<script>alert(1)</script><style>p{}</style>shown", "shown"},
      {"<img src=x alt=picture> text<!-- comment -->", "picture text"},
      {"<p><img src=\"a.png\"></p>", ""}, // no alt text, nothing
      {"<a href=\"https://x.test/log\"></a> and <a href=\"u\"><img src=i></a>",
       "https://x.test/log and u"}, // a link with no text of its own shows its address
      {"<a href=\"https://x.test/\"><img src=i alt=logo></a>", "logo"},
      {"<h2><a class=\"anchor\" href=\"#notes\"><svg><path d=\"M0\"></path></svg></a>Notes</h2>",
       "Notes"}, // an in-page anchor and an icon show nothing
      {"by <a class=\"user-mention notranslate\" href=\"https://github.com/mei\">@mei</a>",
       "by @mei"},
      {"<g-emoji class=\"g-emoji\" alias=\"tada\">\U0001F389</g-emoji> out", "\U0001F389 out"},
  };
  expectText(cases);
}

TEST(HtmlToText, KeepsPreformattedText) {
  // Indentation and inner empty lines survive, while empty lines at either end of the block and
  // spaces at its end are trimmed. Inside a list item the code lines get the item's indent, but an
  // empty one stays empty.
  const Case cases[] = {
      {"<pre>  indented\n    more  </pre>", "  indented\n    more"},
      {"<p>x</p><pre>a\n\n\n\nb</pre><p>y</p>", "x\n\na\n\n\n\nb\n\ny"}, // empty lines kept
      {"<pre>\n\ncode  \n\n</pre>", "code"},
      {"<div class=\"highlight highlight-source-shell\"><pre><span class=\"pl-c1\">echo</span> "
       "hi\nls</pre></div>",
       "echo hi\nls"},
      {"<ul><li>run:<pre>a\n\nb</pre></li></ul>", "- run:\n  a\n\n  b"},
      {"<pre><code>if (a &lt; b)\n  go();</code></pre>", "if (a < b)\n  go();"},
  };
  expectText(cases);
}

TEST(HtmlToText, LeavesPlainTextAsItIsAndReadsMarkupTooDeepToParse) {
  // A "<" before a space or a digit starts no tag, so these rows count as plain text: double
  // spaces stay and &amp; is not decoded.
  const Case cases[] = {
      {"", ""},
      {"plain  text\n\nwith a < b and &amp; as written",
       "plain  text\n\nwith a < b and &amp; as written"},
      {"1 <2 and 3> 2", "1 <2 and 3> 2"},
  };
  expectText(cases);
  std::string deep;
  // One b more than the limit. On this path entities are decoded and script text is dropped, but
  // the paragraph's end gives a single line feed where the parsed path would leave an empty line.
  for (std::size_t i = 0; i <= kHtmlNestingLimit; ++i) {
    deep += "<b>";
  }
  // Too deep for the parser: the text is still read, the tags dropped.
  EXPECT_EQ(HtmlToText(deep + "<p>deep &amp; far</p><script>x()</script>tail"), "deep & far\ntail");
}

} // namespace

namespace {

TEST(HtmlToText, ReadsGitHubAlertsAndDetails) {
  // Plain text has no alert marker, so the title stays as a paragraph of its own, as does a
  // summary.
  const Case cases[] = {
      {"<div class=\"markdown-alert markdown-alert-warning\"><p class=\"markdown-alert-title\">"
       "<svg class=\"octicon\"><path d=\"M0\"></path></svg>Warning</p><p>Back up first.</p></div>",
       "Warning\n\nBack up first."},
      {"<details><summary>Full log</summary><p>line</p></details>after",
       "Full log\n\nline\n\nafter"},
  };
  expectText(cases);
}

} // namespace
