#include "feed/feed_walk.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// A whole walk in a compact form. Each child the walk meets is written as
// <name[prefix] ext @base a="v"> with `ext` for an extension element, `@base` when a base is
// in force and every attribute after the URI-attribute rule; children are entered and closed
// with "</>", except that a child named "skip" is read past and one named "text" is read as
// inner markup, which shows as {markup}. A failed walk ends in "! message".
std::string Walk(std::string_view body) {
  FeedWalk walk(body);
  // The root is opened before any child is requested. It is never written to the transcript, so a
  // failure here leaves the message alone.
  if (Status opened = walk.OpenRoot(); !opened) {
    return "! " + opened.error().message;
  }
  std::string out;
  // Depth counts the elements still open, with the root as the first. One empty child takes it
  // from 1 to 2, back to 1 and then to 0, which writes two closing marks.
  for (std::size_t depth = 1; depth > 0;) {
    Result<bool> child = walk.NextChild();
    if (!child) {
      return out + "! " + child.error().message;
    }
    // A false value is the normal end of the current element, not a fault. The walk is then back
    // in the parent, and the next request gives the following sibling.
    if (!*child) {
      out += "</>";
      --depth;
      continue;
    }
    out += "<";
    out += walk.ChildLocalName();
    out += "[";
    out += walk.ChildPrefix();
    out += "]";
    if (!walk.ChildIsStandard()) {
      out += " ext";
    }
    if (walk.ChildBase()) {
      out += " @";
      out += FormatUri(*walk.ChildBase());
    }
    // Attributes come out in this list's order, not the document's: the thumbnail case has url
    // first but shows href first. Lookup is exact in letter case, so href and HREF are asked for
    // separately.
    for (std::string_view name : {"href", "HREF", "src", "scheme", "uri", "url", "rel"}) {
      if (std::optional<std::string_view> value = walk.ChildAttribute(name)) {
        out += " ";
        out += name;
        out += "=\"";
        out += *value;
        out += "\"";
      }
    }
    out += ">";
    // With no call made on the child, the next NextChild has to read past its content. A fault
    // inside therefore appears after the child's own mark, and no closing mark is written.
    if (walk.ChildIs("skip")) {
      continue;
    }
    if (walk.ChildIs("text")) {
      // Reading the markup uses up the whole element, so depth stays as it is and the loop goes on
      // with the next sibling.
      Result<std::string_view> inner = walk.ReadChildInnerMarkup();
      if (!inner) {
        return out + "! " + inner.error().message;
      }
      // The base still holds after the element is read, for the text rule.
      out += "{";
      out += *inner;
      out += "}";
      if (walk.ChildBase()) {
        out += "@";
        out += FormatUri(*walk.ChildBase());
      }
      continue;
    }
    // Entering and counting go together: from here NextChild gives this child's own children until
    // it reports their end.
    walk.EnterChild();
    ++depth;
  }
  return out;
}

// One table row: a description for the failure trace, the document, and the transcript expected
// from it.
struct Case {
  const char *what;
  std::string_view body;
  std::string_view walk;
};

// A mismatch does not stop the loop, so one run reports every failing row.
void RunCases(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    EXPECT_EQ(Walk(c->body), c->walk);
  }
}

TEST(NameIs, ComparesInLowerCase) {
  struct NameCase {
    std::string_view name;
    std::string_view lower;
    bool is;
  } cases[] = {
      {"title", "title", true},
      {"Title", "title", true},
      {"TITLE", "title", true},
      {"titles", "title", false},
      {"titl", "title", false},
      {"", "title", false},
      {"", "", true},
      {"t\u0130tle", "title", true}, // U+0130 lowers to "i"
      {"lin\u212A", "link", true},   // the Kelvin sign lowers to "k"
      {"t\u00EDtle", "title", false},
      {"lin\u212A", "lin", false},
      {"\u0130", "k", false},
      // Eight bytes are compared at a time; only letters fold.
      {"CONTRIBUTOR", "contributor", true},
      {"contributoR", "contributor", true},
      {"contributer", "contributor", false},
      {"pub-date", "pub-date", true},
      {"pub\rdate", "pub-date", false},
      {"@tem", "`tem", false},
      {"[tem", "{tem", false},
      {"ti\xD4le", "title", false},
      // Longer names: the first two bytes, then the rest.
      {"\u0130tem", "item", true},
      {"\u0130Tem", "item", true},
      {"l\u0130nk", "link", true},
      {"category", "channel", false},
      {"enclosure", "encoded", false},
      {"\u0130", "i", true},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameIs(c.name, c.lower), c.is);
  }
}

TEST(StandardNames, FindsWhatNameIsMatches) {
  // Every name gives the value of the standard name that NameIs matches it with, or the value
  // for none; a name beyond ASCII or longer than 16 bytes may be left to the reader (nothing),
  // another never is.
  enum class Kind : std::uint8_t { None, A, B, C, D, E, F, G };
  constexpr std::array<StandardNames<Kind, 7>::Named, 7> kNamed{{
      {"link", Kind::A},
      {"title", Kind::B},
      {"entry", Kind::C},
      {"content", Kind::D},
      {"modified", Kind::E},
      {"contributor", Kind::F},
      {"abcdefghijklm-op", Kind::G}, // the longest
  }};
  static constexpr StandardNames<Kind, 7> kNames(kNamed, Kind::None);
  const std::string_view names[] = {
      // Each standard name, in other cases, one byte short or long, one byte off at each end.
      "link",
      "LINK",
      "Link",
      "lin",
      "links",
      "kink",
      "linj",
      "title",
      "TiTlE",
      "titlf",
      "uitle",
      "entry",
      "entrY",
      "entr",
      "content",
      "CONTENT",
      "contenu",
      "dontent",
      "modified",
      "Modified",
      "modifies",
      "nodified",
      "modifie",
      "contributor",
      "CONTRIBUTOR",
      "contributos",
      "dontributor",
      "contributo",
      "abcdefghijklm-op",
      "ABCDEFGHIJKLM-OP",
      "abcdefghijklm_op",
      "abcdefghijklm-oq",
      "bbcdefghijklm-op",
      "abcdefghijklm-opq",
      // Bytes that differ from a letter in the case bit alone are not letters.
      "lin\x0B",
      "@ink",
      "{ink",
      "entr\x19",
      // Other names of the same sizes and first bytes.
      "lake",
      "tease",
      "email",
      "category",
      "carefully",
      "mo",
      "",
      // Beyond ASCII: U+0130 lowers to "i", the Kelvin sign to "k".
      "l\u0130nk",
      "lin\u212A",
      "t\u0130tle",
      "m\u00F6dified",
      "contr\u0130butor",
      "\u0130",
      "link\xFF",
      "\xC4\xB0tem",
  };
  for (const std::string_view name : names) {
    SCOPED_TRACE(name);
    Kind wanted = Kind::None;
    for (const auto &named : kNamed) {
      if (NameIs(name, named.lower)) {
        wanted = named.value;
      }
    }
    const std::optional<Kind> found = kNames.Find(name);
    const bool ascii =
        std::ranges::none_of(name, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (ascii && name.size() <= 16) {
      ASSERT_TRUE(found);
    }
    if (found) {
      EXPECT_EQ(*found, wanted);
    }
  }
}

TEST(FeedWalk, FilesElementsByPrefix) {
  const Case cases[] = {
      {"no namespace and a default namespace give the empty prefix",
       R"(<r><e/><d xmlns="urn:x"/></r>)", "<e[]></><d[]></></>"},
      {"a well-known namespace gets its customary prefix under any declared prefix",
       R"(<r xmlns:x="http://purl.org/dc/elements/1.1/" xmlns:c="http://purl.org/rss/1.0/modules/content/"><x:title/><c:encoded/></r>)",
       "<title[dc] ext></><encoded[content]></></>"},
      {"a well-known namespace as the default namespace still makes extension elements",
       R"(<r><e xmlns="http://purl.org/dc/elements/1.1/"/></r>)", "<e[dc] ext></></>"},
      {"another namespace gets its declared prefix in lower case",
       R"(<r xmlns:Atom="http://www.w3.org/2005/Atom"><Atom:link/></r>)", "<link[atom] ext></></>"},
      {"a namespace declared under a standard prefix is standard",
       R"(<r xmlns:RSS="urn:x"><RSS:item/></r>)", "<item[rss]></></>"},
      {"the prefix of the innermost declaration of the namespace counts",
       R"(<r xmlns:a="urn:x"><a:e xmlns:content="urn:x"/></r>)", "<e[content]></></>"},
      {"a prefix that no declaration binds stays as written", R"(<r><Foo:e/><rdf:e/></r>)",
       "<e[Foo] ext></><e[rdf]></></>"},
      {"the xml namespace is well known", R"(<r><xml:e/></r>)", "<e[xml] ext></></>"},
      // The walk keeps its lookups for a namespace while the declarations stay the same.
      {"the same namespace under another declared prefix in the next sibling",
       R"(<r><s xmlns:a="urn:x"><a:e/><a:e/></s><s xmlns:b="urn:x"><b:e/></s></r>)",
       "<s[]><e[a] ext></><e[a] ext></></><s[]><e[b] ext></></></>"},
      {"a declaration inside a sibling that hides the namespace's prefix",
       R"(<r xmlns:a="urn:x"><a:e/><s xmlns:rss="urn:x"><a:e/></s><a:e/></r>)",
       "<e[a] ext></><s[]><e[rss]></></><e[a] ext></></>"},
      {"siblings with the same prefix as written, bound to other namespaces",
       R"(<r><a:e xmlns:a="urn:x"/><a:e xmlns:a="http://purl.org/dc/elements/1.1/"/><a:e/></r>)",
       "<e[a] ext></><e[dc] ext></><e[a] ext></></>"},
      {"siblings that alternate between namespaces, one declared in the sibling itself",
       R"(<r xmlns="urn:d" xmlns:a="urn:x"><e/><a:e/><e/><b:e xmlns:b="urn:x"/><e/><a:e/></r>)",
       "<e[]></><e[a] ext></><e[]></><e[b] ext></><e[]></><e[a] ext></></>"},
      {"an undeclared prefix next to a declared one of the same name in a sibling",
       R"(<r><a:e/><a:e xmlns:a="urn:x"/><a:e/><A:e/></r>)",
       "<e[a] ext></><e[a] ext></><e[a] ext></><e[A] ext></></>"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(FeedWalk, KeepsTheBaseOfEachElement) {
  const Case cases[] = {
      {"the root's xml:base holds for its children and resolves as a directory",
       R"(<r xml:base="http://h/docs/guide"><a href="img.png"/></r>)",
       R"(<a[] @http://h/docs/guide href="http://h/docs/guide/img.png"></></>)"},
      {"a nested xml:base resolves against the parent's base as a plain reference",
       R"(<r xml:base="http://h/docs/guide"><a xml:base="img/"><b src="x.png"/></a></r>)",
       R"(<a[] @http://h/docs/img/><b[] @http://h/docs/img/ src="http://h/docs/img/x.png"></></></>)"},
      {"a nested xml:base with no base in force is the reference itself",
       R"(<r><a xml:base="/p/q"><b href="c"/></a></r>)",
       R"(<a[] @/p/q><b[] @/p/q href="/p/q/c"></></></>)"},
      {"a base ends with its element",
       R"(<r xml:base="http://h/a/"><e xml:base="http://o/"/><f href="x"/></r>)",
       R"(<e[] @http://o/></><f[] @http://h/a/ href="http://h/a/x"></></>)"},
      {"an element's own xml:base holds for its own attributes",
       R"(<r><link xml:base="http://o/p/" href="q"/><link href="q"/></r>)",
       R"(<link[] @http://o/p/ href="http://o/p/q"></><link[] href="q"></></>)"},
      {"an xml:base that is empty or does not parse sets no base",
       R"(<r xml:base="http://h/"><a xml:base=""/><b xml:base="%zz"/><c xml:base="http://x/%zz"/></r>)",
       "<a[] @http://h/></><b[] @http://h/></><c[] @http://h/></></>"},
      {"a root xml:base that is empty or does not parse leaves no base",
       R"(<r xml:base="%zz"><a href="x"/></r>)", R"(<a[] href="x"></></>)"},
      {"an empty reference gives the base unaltered, and the next starts from it again",
       R"(<r xml:base="http://h/a/b"><e href=""/><e href="c"/></r>)",
       R"(<e[] @http://h/a/b href="http://h/a/b"></><e[] @http://h/a/b href="http://h/a/b/c"></></>)"},
      {"dot segments go and the scheme is written in lower case",
       R"(<r xml:base="HTTP://h/a/b/"><e href="../c/./d"/></r>)",
       R"(<e[] @http://h/a/b/ href="http://h/a/c/d"></></>)"},
      {"a text element keeps the base of its own xml:base after it is read",
       R"(<r xml:base="http://h/"><text xml:base="sub/">x<b href="%zz"/></text></r>)",
       R"(<text[] @http://h/sub/>{x<b href="%zz"/>}@http://h/sub/</>)"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// Bases are resolved when first asked for: a base asked for first deep inside resolves the
// outer ones it rests on, and a value that sets no base on the way passes its parent's on.
TEST(FeedWalk, ResolvesABaseFirstAskedForDeepInside) {
  const struct {
    std::string_view body;
    std::string_view base; // of the element named "ask", in normal form; empty: none
  } cases[] = {
      {R"(<r xml:base="http://h/a/b"><e xml:base="c/d"><f xml:base="../g"><ask/></f></e></r>)",
       "http://h/a/g"},
      {R"(<r xml:base="http://h/a/"><e xml:base="%zz"><f xml:base="g/"><ask/></f></e></r>)",
       "http://h/a/g/"},
      {R"(<r><e xml:base=""><ask xml:base="/p"/></e></r>)", "/p"},
      {R"(<r xml:base="%zz"><e><ask/></e></r>)", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    FeedWalk walk(c.body);
    ASSERT_TRUE(walk.OpenRoot());
    std::optional<std::string> asked;
    for (std::size_t depth = 1; depth > 0;) {
      Result<bool> child = walk.NextChild();
      ASSERT_TRUE(child);
      if (!*child) {
        --depth;
        continue;
      }
      if (walk.ChildIs("ask")) {
        asked = walk.ChildBase() ? FormatUri(*walk.ChildBase()) : "";
      }
      walk.EnterChild();
      ++depth;
    }
    EXPECT_EQ(asked, std::string(c.base));
  }
}

// The rule works without a base too: a path is still escaped, so "a b" becomes "a%20b". It is
// applied to a child as the walk meets it, so the faulty references inside the skipped and text
// elements cause no failure.
TEST(FeedWalk, AppliesTheUriAttributeRule) {
  const Case cases[] = {
      {"href, src, scheme and uri in any letter case and namespace are written in normal form",
       R"(<r><e HREF="a b" src="/é" scheme="HTTP:x" x:uri="#f g" url="a b" rel="a b"/></r>)",
       R"(<e[] HREF="a%20b" src="/%C3%A9" scheme="http:x" uri="#f%20g" url="a b" rel="a b"></></>)"},
      {"escapes already present are kept and the query is left as written",
       R"(<r><e href="/a%2Fb?q=a b"/></r>)", R"(<e[] href="/a%2Fb?q=a b"></></>)"},
      {"extension elements and unhandled elements get the rule as well",
       R"(<r xmlns:m="http://search.yahoo.com/mrss/"><m:thumbnail url="u" href="a b"/></r>)",
       R"(<thumbnail[media] ext href="a%20b" url="u"></></>)"},
      {"the root is not touched", R"(<r href="%zz"><e/></r>)", "<e[]></></>"},
      {"elements inside an element read past are not touched",
       R"(<r><skip><e href="%zz"/></skip><text><e href="%zz"/></text></r>)",
       R"(<skip[]><text[]>{<e href="%zz"/>}</>)"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(FeedWalk, FailsTheDocument) {
  const Case cases[] = {
      {"a URI attribute that does not parse, with the URL module's message",
       R"(<r><a/><b HREF="http://x/%zz"/><c/></r>)",
       R"(<a[]></>! parse "http://x/%zz": invalid URL escape "%zz")"},
      {"a URI attribute whose name folds to one", "<r><e ur\u0130=\"http://x/%zz\"/></r>",
       R"(! parse "http://x/%zz": invalid URL escape "%zz")"},
      // Caught a child being taken for one without URI attributes when only others came first.
      {"a URI attribute after attributes of other names, in an element declaring its prefix",
       R"(<r><m:t xmlns:m="http://search.yahoo.com/mrss/" url="u" width="3" SCHEME="%zz"/></r>)",
       R"(! parse "%zz": invalid URL escape "%zz")"},
      {"the same deeper down in entered elements", R"(<r><a><b><c src="/%g1"/></b></a></r>)",
       R"(<a[]><b[]>! parse "/%g1": invalid URL escape "%g1")"},
      {"an XML fault in a child read past", "<r><skip><x></skip>",
       "<skip[]>! XML syntax error on line 1: unexpected EOF"},
      {"a document that ends inside an entered element", "<r><a>\n<b>",
       "<a[]><b[]>! XML syntax error on line 2: unexpected EOF"},
      {"a document without a root", "<!-- nothing -->",
       "! XML syntax error on line 1: no root element"},
      {"the XML reader's line, counted to the end of a body without a root",
       "<?xml version=\"1.0\"?>\n<!-- nothing -->\n\n",
       "! XML syntax error on line 4: no root element"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

} // namespace
