#include "feed/html/html_depth.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "feed/html/html_parse.hpp"

namespace {

constexpr std::size_t kLimit = 100;
constexpr int kRepeats = 300;

// `unit` written `kRepeats` times, each "#" replaced by the repeat's number.
std::string Repeat(std::string_view unit) {
  std::string markup;
  for (int i = 0; i < kRepeats; ++i) {
    for (char c : unit) {
      if (c == '#') {
        markup += std::to_string(i);
      } else {
        markup += c;
      }
    }
  }
  return markup;
}

// The depth of the tree gumbo builds, walked without recursion.
std::size_t ParsedDepth(std::string_view markup) {
  const std::optional<HtmlDocument> document = HtmlDocument::Parse(markup, SIZE_MAX);
  if (!document)
    return SIZE_MAX;
  std::size_t deepest = 0;
  std::vector<std::pair<const GumboNode *, std::size_t>> pending{{document->Document(), 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    const GumboVector *children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT)
      children = &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
      children = &node->v.element.children;
    for (unsigned i = 0; children != nullptr && i < children->length; ++i)
      pending.emplace_back(static_cast<const GumboNode *>(children->data[i]), depth + 1);
  }
  return deepest;
}

struct Case {
  const char *unit; // repeated kRepeats times
  bool exceeds;
};

// Each row is a way the parser keeps elements open or closes them. Where the
// scan lets the markup through, the tree the parser really builds must not be
// much deeper than the limit (it adds html, body, tbody and tr of its own):
// that is what keeps the parse time bounded.
TEST(ExceedsHtmlParseBounds, FollowsHowTheParserKeepsElementsOpen) {
  const Case cases[] = {
      // Nesting and siblings.
      {"<div>", true},
      {"<div>x</div>", false},
      {"<span>x", true},
      {"<ul><li>x", true},
      {"<svg><g>", true},
      // Elements that never stay open, or that the next one of their kind
      // closes.
      {"<br><img src=a><hr><input><wbr><meta><link>", false},
      {"<p>x", false},
      {"<li>x", false},
      {"<dt>a<dd>b", false},
      {"<option>x", false},
      {"<h1>a<h2>b", false},
      {"<table><tr><td>x<td>y</table>", false},
      {"<table><table>", false},
      {"<a href=#>x", false},
      {"<nobr>x", false},
      {"<button>x", false},
      {"<form><form>", false},
      // Self-closing tags count only in SVG and MathML, where HTML elements
      // break out.
      {"<svg><g/><path/></svg>", false},
      {"<div/>", true},
      {"<svg><div/>", true},
      {"<math><mi><b/>", true},
      // Tags inside comments, raw text, CDATA and attribute values are no tags.
      {"<!--<div>-->", false},
      {"<script>'<div>'</script><style><div></style><textarea><div></textarea>", false},
      {"<title><div></title><xmp><div></xmp><iframe><div></iframe>", false},
      {"<svg><![CDATA[<div>]]></svg>", false},
      {"<p title='<div>'>x</p>", false},
      // End tags that do not close what they name.
      {"<b>x</p>", true},
      {"<foo><div></foo>", true},
      {"<div><table><td></div>", true},
      {"<form><div></form>", true},
      {"<b><div>x</b>", true},
      // Formatting elements reopened after an implicit close: at most three of
      // a kind...
      {"<p><b>x</p>", false},
      {"<div><b>x</div>", false},
      {"<table><tr><td><b>x</td></tr></table>", false},
      {"<li><b>x</li>", false},
      // ... but distinct ones pile up, or are rebuilt over and over.
      {"<p><b id=#></p>x", true},
      {"<i><b><u>x</i>", true},
      {"<b><i id=#></b>x", true},
      {"<div><b id=#>x</div>", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.unit);
    const std::string markup = Repeat(c.unit);
    const bool exceeds = ExceedsHtmlParseBounds(markup, kLimit);
    EXPECT_EQ(exceeds, c.exceeds);
    if (!exceeds) {
      EXPECT_LE(ParsedDepth(markup), 4 * kLimit);
    }
  }
}

TEST(ExceedsHtmlParseBounds, CountsUpToTheLimitExactly) {
  std::string markup;
  for (std::size_t i = 0; i < kLimit; ++i)
    markup += "<div>";
  EXPECT_FALSE(ExceedsHtmlParseBounds(markup, kLimit));
  EXPECT_TRUE(ExceedsHtmlParseBounds(markup + "<div>", kLimit));
  // Closed formatting elements waiting to be reopened count as open.
  EXPECT_TRUE(ExceedsHtmlParseBounds(markup + "<p><b></p>", kLimit));
}

TEST(ExceedsHtmlParseBounds, MarkupEndingInsideATagOrRawTextEndsTheScan) {
  EXPECT_FALSE(ExceedsHtmlParseBounds("<div class='x", kLimit));
  EXPECT_FALSE(ExceedsHtmlParseBounds("<script>" + Repeat("<div>"), kLimit));
  EXPECT_FALSE(ExceedsHtmlParseBounds("<plaintext>" + Repeat("<div>"), kLimit));
  EXPECT_FALSE(ExceedsHtmlParseBounds("<div title=\"" + Repeat("<div>"), kLimit));
}

} // namespace
