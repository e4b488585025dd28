/*
 * Feeds HTML fragments to HtmlToMarkdown and compares the whole string that comes back. Each test
 * fills a table of Case rows and hands it to expectMarkdown, so a new rule usually needs one more
 * row. The tables go from block structure to inline markup and escaping; the last test takes the
 * two special inputs, text without markup and markup nested too deep to parse. Rows and tests
 * share no state, so their order is free.
 */
#include "feed/html/html_markdown.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "feed/html/html_depth.hpp"

namespace {

struct Case {
  std::string_view content;
  // Compared byte for byte: a trailing line feed fails the row.
  std::string_view expected;
};

// EXPECT_EQ does not end the test, so one run reports the failing rows of a table together, with
// the trace naming the input of each.
void expectMarkdown(std::span<const Case> cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.content));
    EXPECT_EQ(HtmlToMarkdown(c.content), c.expected);
  }
}

TEST(HtmlToMarkdown, WritesBlocks) {
  // The empty line between blocks belongs to the containers still open around it: between two
  // paragraphs of a quote it is written as ">", after the quote it is bare.
  const Case cases[] = {
      {"<h1>One</h1><h3>Three</h3><h6>Six</h6>", "# One\n\n### Three\n\n###### Six"},
      {"<h2>a<br>b</h2>", "## a b"}, // a heading stays on its line
      {"<h2></h2><p>x</p>", "x"},
      {"<p>one</p><p>two</p>", "one\n\ntwo"},
      {"<div>a</div><div>b</div>", "a\n\nb"},
      {"<p>a<br>b<br></p><p>c</p>", "a\\\nb\n\nc"}, // a hard break, none at a block's end
      {"<blockquote><p>a</p><p>b</p></blockquote><p>c</p>", "> a\n>\n> b\n\nc"},
      {"<blockquote><blockquote>deep</blockquote></blockquote>", "> > deep"},
      {"<p>a</p><hr><p>b</p>", "a\n\n---\n\nb"},
      {"<details><summary>Log</summary><p>line</p></details>", "Log\n\nline"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, WritesGitHubAlerts) {
  // The kind comes from the class, markdown-alert-note giving [!NOTE]. That marker replaces the
  // title paragraph, and the first body paragraph follows it without a bare ">" line between.
  const Case cases[] = {
      {"<div class=\"markdown-alert markdown-alert-note\" dir=\"auto\"><p "
       "class=\"markdown-alert-title\" dir=\"auto\"><svg class=\"octicon octicon-info mr-2\" "
       "viewBox=\"0 0 16 16\"><path d=\"M0 8a8 8 0 1 1 16 0\"></path></svg>Note</p><p "
       "dir=\"auto\">Run <code>migrate</code> once.</p><p>Then restart.</p></div>",
       "> [!NOTE]\n> Run `migrate` once.\n>\n> Then restart."},
      {"<div class=\"markdown-alert markdown-alert-caution\"><p class=\"markdown-alert-title\">"
       "Caution</p><p>Hot.</p></div>",
       "> [!CAUTION]\n> Hot."},
      // A class that names no kind of alert, white space and markup in it (found by fuzzing:
      // the class went into the output): a quote with its title as a paragraph.
      {"<div class=\"markdown-alert markdown-alert-no\tte<p>\n\"><p class=\"markdown-alert-title\">"
       "Note</p><p>x</p></div>",
       "> Note\n>\n> x"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, WritesLists) {
  // Nested content is indented by the width of its item's own mark, not by a fixed step: under "9.
  // " the inner list starts three columns in, under "- " two. An item that yields no text vanishes
  // with its mark, leaving one empty line between the paragraphs around the list.
  const Case cases[] = {
      {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
      {"<ol start=\"3\"><li>c</li><li>d</li></ol>", "3. c\n4. d"},
      {"<ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li><li>d</li></ul>",
       "- a\n  - b\n    1. c\n- d"},
      {"<ol start=\"9\"><li>a<ul><li>b</li></ul></li><li>c</li></ol>", "9. a\n   - b\n10. c"},
      {"<ul><li><p>loose</p></li><li><p>list</p></li></ul>", "- loose\n\n- list"},
      {"<p>Intro</p><ul><li><img src=\"\"></li></ul><p>After</p>", "Intro\n\nAfter"},
      {"<ul class=\"contains-task-list\"><li class=\"task-list-item\"><input type=\"checkbox\" "
       "class=\"task-list-item-checkbox\" checked disabled> done</li><li "
       "class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" "
       "disabled> todo</li></ul>",
       "- [x] done\n- [ ] todo"},
      {"<ul><li>see:<blockquote>q</blockquote></li></ul>", "- see:\n\n  > q"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, WritesInlineMarkup) {
  // A code span needs a backtick run that its text does not hold, so a`b is wrapped in two; a text
  // starting with a backtick also gets a padding space, or the runs would merge. A link whose text
  // equals its address, or that has no text, becomes an autolink, but the heading's #notes anchor
  // holding just an icon writes nothing.
  const Case cases[] = {
      {"<p><em>it</em> <strong>bold</strong> <del>gone</del> <b><i>both</i></b></p>",
       "*it* **bold** ~~gone~~ ***both***"},
      {"<p>a<strong> b </strong>c</p>", "a **b** c"}, // no space inside the marks
      {"<p><em></em>x</p>", "x"},
      {"<p>Add <code>--watch</code> and <code>a`b</code> and <code>`x</code></p>",
       "Add `--watch` and ``a`b`` and `` `x ``"},
      {"<p>by <a class=\"user-mention notranslate\" data-hovercard-type=\"user\" "
       "href=\"https://github.com/mei-lin\">@mei-lin</a> in <a class=\"issue-link "
       "js-issue-link\" href=\"https://github.com/o/r/pull/4\">#4</a></p>",
       "by [@mei-lin](https://github.com/mei-lin) in [#4](https://github.com/o/r/pull/4)"},
      {"<p><a href=\"https://x.test/a\">https://x.test/a</a></p>", "<https://x.test/a>"},
      {"<p><a href=\"https://x.test/log\"></a></p>", "<https://x.test/log>"},
      {"<p><a href=\"/a b(1)\">t</a></p>", "[t](/a%20b\\(1\\))"},
      // Found by fuzzing: white space in an address broke the line inside the destination.
      {"<p><a href=\"/a\n\tb<c>\">t</a> <img src=\"x\ny\" alt=i></p>",
       "[t](/a%0A%09b%3Cc%3E) ![i](x%0Ay)"},
      {"<h2><a class=\"anchor\" href=\"#notes\"><svg><path d=\"M0\"></path></svg></a>Notes</h2>",
       "## Notes"},
      {"<p><img src=\"https://x.test/s.png\" alt=\"shot [1]\"></p>",
       "![shot \\[1\\]](https://x.test/s.png)"},
      {"<p><a href=\"https://x.test/\"><img src=\"l.png\" alt=\"logo\"></a></p>",
       "[![logo](l.png)](https://x.test/)"},
      {"<p><g-emoji class=\"g-emoji\" alias=\"tada\" "
       "fallback-src=\"https://github.githubassets.com/images/icons/emoji/unicode/1f389.png\">"
       "\U0001F389</g-emoji> out</p>",
       "\U0001F389 out"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, FencesCodeBlocks) {
  // The language comes from a highlight-source- class around the pre, its lang attribute, or a
  // language- class on the code. Three backticks in the code make the fence four long, as an equal
  // run could close it early. Within a quote an empty code line still carries ">", since a bare
  // line would end the quote.
  const Case cases[] = {
      {"<pre><code>a &lt; b\n\n\n  c *d*\n</code></pre>", "```\na < b\n\n\n  c *d*\n```"},
      {"<div class=\"highlight highlight-source-shell notranslate position-relative "
       "overflow-auto\" dir=\"auto\"><pre><span class=\"pl-c1\">echo</span> hi</pre><div "
       "class=\"zeroclipboard-container\"><clipboard-copy aria-label=\"Copy\"><svg><path "
       "d=\"M0\"></path></svg></clipboard-copy></div></div>",
       "```shell\necho hi\n```"},
      {"<pre lang=\"go\"><code>x</code></pre>", "```go\nx\n```"},
      {"<pre><code class=\"language-rust\">fn</code></pre>", "```rust\nfn\n```"},
      {"<pre>has ``` inside</pre>", "````\nhas ``` inside\n````"},
      {"<ul><li>run:<pre>a\n\nb</pre></li></ul>", "- run:\n  ```\n  a\n\n  b\n  ```"},
      {"<blockquote><pre>a\n\nb</pre></blockquote>", "> ```\n> a\n>\n> b\n> ```"},
      {"<pre>  \n</pre><p>x</p>", "x"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, WritesPipeTables) {
  // A pipe table must have a header, so the first row serves when there is no thead. A row has to
  // stay on one line: br becomes a space and a nested table shrinks to its text. Pipes are escaped
  // even in code spans, because GitHub splits cells first.
  const Case cases[] = {
      {"<table><thead><tr><th>Name</th><th>Size</th></tr></thead><tbody><tr><td>a|b</td>"
       "<td><code>x|y</code></td></tr><tr><td></td><td>2<br>MB</td></tr></tbody></table>",
       "| Name | Size |\n| --- | --- |\n| a\\|b | `x\\|y` |\n| | 2 MB |"},
      {"<table><thead><tr><th>a</th><th align=\"right\">b</th><th align=\"center\">c</th>"
       "<th align=\"left\">d</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>",
       "| a | b | c | d |\n| --- | ---: | :---: | :--- |\n| 1 |"},
      {"<table><tr><td>outer<table><tr><td>in</td></tr></table></td></tr></table>",
       "| outer in |\n| --- |"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, EscapesOnlyWhatWouldChangeTheRendering) {
  // Neighbours decide whether a character is escaped. The star in 2 * 3 has spaces around it and
  // cannot open emphasis, the one in a*b can. Marks such as # or 1. matter at a line's start,
  // which includes the line after a hard break and the start of a list item. A backslash before b
  // is literal, but a\* becomes a\\\*.
  const Case cases[] = {
      {"<p>snake_case and 2 * 3 and a*b and _x_</p>", "snake_case and 2 * 3 and a\\*b and \\_x\\_"},
      {"<p>[x] `q` a\\b a\\*</p>", "\\[x] \\`q\\` a\\b a\\\\\\*"},
      {"<p>a &lt;b&gt; &lt; 3 &amp;amp; &amp; ~~x~~</p>", "a \\<b> < 3 \\&amp; & \\~\\~x\\~\\~"},
      {"<p># not a heading</p><p>&gt; not a quote</p><p>- not</p><p>1. not</p><p>+ no</p>",
       "\\# not a heading\n\n\\> not a quote\n\n\\- not\n\n1\\. not\n\n\\+ no"},
      {"<p>a<br>---<br>b # c - d 1. e</p>", "a\\\n\\---\\\nb # c - d 1. e"},
      {"<ul><li># x</li></ul>", "- \\# x"},
      {"<p>a<br>_x_ <b>_y_</b></p>", "a\\\n\\_x\\_ **\\_y\\_**"}, // at a line's or a mark's start
      {"<p><a href=\"u\">a ] b</a></p>", "[a \\] b](u)"},
  };
  expectMarkdown(cases);
}

TEST(HtmlToMarkdown, LeavesPlainTextAsItIsAndReadsMarkupTooDeepToParse) {
  const Case cases[] = {
      {"", ""},
      {"Plain *notes* with [links](x) stay", "Plain *notes* with [links](x) stay"},
  };
  expectMarkdown(cases);
  std::string deep;
  // Runs up to and including the limit, so it opens one b more than kHtmlNestingLimit. The text
  // after it is still escaped, but the b elements leave no ** marks.
  for (std::size_t i = 0; i <= kHtmlNestingLimit; ++i) {
    deep += "<b>";
  }
  EXPECT_EQ(HtmlToMarkdown(deep + "<p>a_*b*</p>"), "a\\_\\*b\\*");
}

} // namespace
