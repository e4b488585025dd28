#include "feed/xml/xml_reader.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utf16_test_support.hpp"

namespace {

using ::testing::HasSubstr;

// The tokens of a whole reading in a compact form: <q{ns} a{ns}="v"> for a
// start tag (the namespace shown only when there is one), </q{ns}> for an end
// tag, "text" for character data, [CDATA[x]], <!--x-->, <?target x?>, <!x> for
// the others; a failed reading ends in
// "! message".
std::string TraceTokens(XmlReader &reader) {
  std::string out;
  auto name = [](std::string_view qualified, std::string_view space) {
    std::string text(qualified);
    if (!space.empty()) {
      text += "{" + std::string(space) + "}";
    }
    return text;
  };
  for (int guard = 0; guard < 1000; ++guard) {
    Result<XmlToken> token = reader.Next();
    if (!token) {
      return out + "! " + token.error().message;
    }
    switch (*token) {
    case XmlToken::StartElement:
      out += "<" + name(reader.QualifiedName(), reader.Namespace());
      for (const XmlAttribute &a : reader.Attributes()) {
        std::string qualified(a.prefix);
        qualified += (a.prefix.empty() ? "" : ":") + std::string(a.local);
        out += " " + name(qualified, a.space) + "=\"" + std::string(a.value) + "\"";
      }
      out += ">";
      break;
    case XmlToken::EndElement:
      out += "</" + name(reader.QualifiedName(), reader.Namespace()) + ">";
      break;
    case XmlToken::CharData:
      out += "\"" + std::string(reader.Text()) + "\"";
      break;
    case XmlToken::CData:
      out += "[CDATA[" + std::string(reader.Text()) + "]]";
      break;
    case XmlToken::Comment:
      out += "<!--" + std::string(reader.Text()) + "-->";
      break;
    case XmlToken::ProcessingInstruction:
      out += "<?" + std::string(reader.Target()) + " " + std::string(reader.Text()) + "?>";
      break;
    case XmlToken::Doctype:
      out += "<!" + std::string(reader.Text()) + ">";
      break;
    case XmlToken::EndOfDocument:
      return out;
    }
  }
  return out + " (no end)";
}

std::string Trace(std::string_view body) {
  XmlReader reader(body);
  return TraceTokens(reader);
}

// One row of a table test. The body is a view with a length, not a C string, because some bodies
// contain zero bytes; those rows must pass the length themselves, as a view made from a bare
// literal would stop at the first zero.
struct Case {
  const char *name;
  std::string_view body;
  std::string_view expected;
};

void RunCases(const Case *begin, const Case *end) {
  for (const Case *c = begin; c != end; ++c) {
    // Names the row in a failure message. The check below it does not abort, so one failing row
    // leaves the rows after it running.
    SCOPED_TRACE(c->name);
    EXPECT_EQ(Trace(c->body), c->expected);
  }
}

// Reads to the first start tag whose local name is `local`.
void ReadTo(XmlReader &reader, std::string_view local) {
  // Next is called before the first comparison, so the element the reader already stands on is not
  // matched again; a second call with the same name moves on to a later one. Only the local name
  // counts: "date" finds dc:date.
  for (;;) {
    Result<XmlToken> token = reader.Next();
    // A fatal assertion returns from this helper alone. The calling test carries on with the
    // reader wherever it stopped, so the first failure reported is the one to look at.
    ASSERT_TRUE(token) << token.error().message;
    ASSERT_NE(*token, XmlToken::EndOfDocument) << "no element " << local;
    if (*token == XmlToken::StartElement && reader.LocalName() == local) {
      return;
    }
  }
}

TEST(XmlReader, ReadsEveryKindOfToken) {
  const Case cases[] = {
      {"all kinds",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE feed>\n<!-- c --><feed "
       "a=\"1\">x<![CDATA[<b>]]><?pi d?></feed>",
       "<?xml version=\"1.0\"?>\"\n\"<!DOCTYPE feed>\"\n\"<!-- c --><feed "
       "a=\"1\">\"x\"[CDATA[<b>]]<?pi d?></feed>"},
      {"self-closing tag gives start and end", "<a><b x='1'/></a>", "<a><b x=\"1\"></b></a>"},
      {"nothing after the root's end is read", "<a/>trailing <<< garbage &", "<a></a>"},
      {"body without root", "  <!-- only -->", "\"  \"<!-- only -->"},
      {"byte-order mark before the root is character data", "\xEF\xBB\xBF<a/>",
       "\"\xEF\xBB\xBF\"<a></a>"},
      {"doctype with internal subset and quoted >",
       "<!DOCTYPE a [<!ENTITY e \"x>y\"><!-- > -->]><a>&e;</a>",
       "<!DOCTYPE a [<!ENTITY e \"x>y\"><!-- > -->]><a>\"&e;\"</a>"},
      {"white space in tags", "<a\n  b = \"1\"\t></a >", "<a b=\"1\"></a>"},
      {"attributes need no space between them", "<a b=\"1\"c='2'/>", "<a b=\"1\" c=\"2\"></a>"},
      {"line ends normalised in text and CDATA", "<a>x\r\ny\rz<![CDATA[1\r\n2]]></a>",
       "<a>\"x\ny\nz\"[CDATA[1\n2]]</a>"},
      {"line ends between characters beyond ASCII", "<a>é\ré<![CDATA[é\ré]]></a>",
       "<a>\"é\né\"[CDATA[é\né]]</a>"},
      {"line ends normalised between tags", "<a>\r\n <b/>\r\r\n\t<c/> \r</a>\r\n",
       "<a>\"\n \"<b></b>\"\n\n\t\"<c></c>\" \n\"</a>"},
      {"indentation before text", "<a>\n  x\r\n  \r\n y</a>", "<a>\"\n  x\n  \n y\"</a>"},
      {"white space in attribute values becomes spaces", "<a b=\"1\r\n2\t3\n4&#10;5\"/>",
       "<a b=\"1 2 3 4\n5\"></a>"},
      {"non-ASCII names and text", "<é:ü xmlns:é=\"u\">発表</é:ü>",
       "<é:ü{u} "
       "xmlns:é{http://www.w3.org/2000/xmlns/}=\"u\">\"発表\"</é:ü{u}>"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// A reference the reader cannot resolve is kept as text and is not an error. Decoding makes one
// pass, so &#38;lt; gives &lt; and not <. A number is decoded only if it names a character XML
// allows: &#x42; gives B, while &#0;, the surrogate &#xD800;, the too large &#x110000; and the
// capital X in &#X41; stay as written.
TEST(XmlReader, LeavesUnknownAndMalformedReferencesAsWritten) {
  const Case cases[] = {
      {"predefined and numeric decoded", "<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x1F600;</a>",
       "<a>\"<>&'\"AB\xF0\x9F\x98\x80\"</a>"},
      {"one level only", "<a>&amp;amp; &#38;lt;</a>", "<a>\"&amp; &lt;\"</a>"},
      {"undeclared entity", "<a>&nbsp;&copy;</a>", "<a>\"&nbsp;&copy;\"</a>"},
      {"lone ampersand", "<a>Tom & Jerry &</a>", "<a>\"Tom & Jerry &\"</a>"},
      {"no semicolon", "<a>&amp &#65 &lt</a>", "<a>\"&amp &#65 &lt\"</a>"},
      {"ampersand before a reference", "<a>&&amp;</a>", "<a>\"&&\"</a>"},
      {"empty and bad numbers", "<a>&#; &#x; &#xZ; &#X41; &#-1;</a>",
       "<a>\"&#; &#x; &#xZ; &#X41; &#-1;\"</a>"},
      {"numbers naming no XML character",
       "<a>&#0;&#x1;&#xD800;&#xFFFE;&#x110000;&#99999999999;</a>",
       "<a>\"&#0;&#x1;&#xD800;&#xFFFE;&#x110000;&#99999999999;\"</a>"},
      {"in attribute values too", "<a b=\"&lt;&nbsp;&#x41;&\" c='&quot;'/>",
       "<a b=\"<&nbsp;A&\" c=\"\"\"></a>"},
      {"entities of the doctype are never expanded",
       "<!DOCTYPE a [<!ENTITY big \"x\">]><a>&big;</a>",
       "<!DOCTYPE a [<!ENTITY big \"x\">]><a>\"&big;\"</a>"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// Attribute forms that strict XML forbids but the reader accepts. A name with no equals sign gets
// its own qualified name as value. An unquoted value takes letters, digits, underscore, colon and
// hyphen and ends at the first other character, so href=foo.html reads foo and then fails on the
// dot, which cannot begin an attribute name.
TEST(XmlReader, LetsLooseAttributesThrough) {
  const Case cases[] = {
      {"no equals sign: own name as value", "<input checked disabled x:y/>",
       "<input checked=\"checked\" disabled=\"disabled\" "
       "x:y{x}=\"x:y\"></input>"},
      {"unquoted value", "<a href=foo_bar:baz-1 n=2>",
       "<a href=\"foo_bar:baz-1\" n=\"2\">! XML syntax error on line 1: "
       "unexpected EOF"},
      {"unquoted values stop at other characters", "<a b=x/ c=1>",
       "! XML syntax error on line 1: expected /> in element"},
      {"unquoted value, then the tag ends", "<a b=x-1_:y></a>", "<a b=\"x-1_:y\"></a>"},
      {"empty unquoted value", "<a b=></a><c d=/>", "<a b=\"\"></a>"},
      {"a dot is not part of an unquoted value", "<a href=foo.html></a>",
       "! XML syntax error on line 1: expected attribute name in element"},
      {"unquoted value before self-closing", "<a b=c/>", "<a b=\"c\"></a>"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// An end tag closes open elements from the innermost outwards until one with the same qualified
// name is closed, and an EndElement token is given for each of them. If no open element has that
// name, all are closed and the reading ends without an error: </q:b> inside <a><p:b> yields the
// ends of p:b and a, and the </a> that follows is not read.
TEST(XmlReader, MismatchedEndTagsCloseOpenElements) {
  const Case cases[] = {
      {"closes inner elements up to its own", "<a><b><c>x</b>y</a>",
       "<a><b><c>\"x\"</c></b>\"y\"</a>"},
      {"names are compared with their prefix", "<a><p:b></q:b></a>", "<a><p:b{p}></p:b{p}></a>"},
      {"no open element of its name: all closed, reading ends", "<a><b>x</z>more <broken",
       "<a><b>\"x\"</b></a>"},
      {"the root's own name closes everything", "<feed><entry><title>t</feed>after",
       "<feed><entry><title>\"t\"</title></entry></feed>"},
      {"closes the innermost of two of its name", "<a><a><b></a>x</a>",
       "<a><a><b></b></a>\"x\"</a>"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(XmlReader, FailsWithTheLineOfTheFault) {
  const Case cases[] = {
      {"ends inside an element", "<a>\n<b>\n",
       "<a>\"\n\"<b>\"\n\"! XML syntax error on line 3: unexpected EOF"},
      {"ends inside a start tag", "<a\n b='1", "! XML syntax error on line 2: unexpected EOF"},
      {"ends inside a comment", "<a><!-- x\n", "<a>! XML syntax error on line 2: unexpected EOF"},
      {"ends inside CDATA", "<a><![CDATA[x", "<a>! XML syntax error on line 1: unexpected EOF"},
      {"ends inside a processing instruction", "<?xml version",
       "! XML syntax error on line 1: unexpected EOF"},
      {"ends inside a doctype", "<!DOCTYPE a [\n", "! XML syntax error on line 2: unexpected EOF"},
      {"ends after <", "<", "! XML syntax error on line 1: unexpected EOF"},
      {"]]> in character data", "<a>\n\nx]]>y</a>",
       "<a>! XML syntax error on line 3: unescaped ]]> not in CDATA section"},
      {"< in an attribute value", "<a\nb=\"x<y\"/>",
       "! XML syntax error on line 2: unescaped < inside quoted string"},
      {"end tag with no open element", "\n</a>",
       "\"\n\"! XML syntax error on line 2: unexpected end element </a>"},
      {"malformed element name", "<a>\n<1b/></a>",
       "<a>\"\n\"! XML syntax error on line 2: expected element name after <"},
      {"space after <", "< a/>", "! XML syntax error on line 1: expected element name after <"},
      {"malformed end tag name", "<a></ a>",
       "<a>! XML syntax error on line 1: expected element name after </"},
      {"junk in an end tag", "<a></a b>",
       "<a>! XML syntax error on line 1: invalid characters between </a and >"},
      {"malformed attribute name", "<a -b='1'/>",
       "! XML syntax error on line 1: expected attribute name in element"},
      {"quoted attribute without name", "<a \"b\"/>",
       "! XML syntax error on line 1: expected attribute name in element"},
      {"slash not closing the tag", "<a / >",
       "! XML syntax error on line 1: expected /> in element"},
      {"processing instruction without target", "<? x?><a/>",
       "! XML syntax error on line 1: expected target name after <?"},
      {"invalid UTF-8 in text", "<a>\n\xC3(</a>", "<a>! XML syntax error on line 2: invalid UTF-8"},
      {"invalid UTF-8 in an attribute", "<a b='\xFF'/>",
       "! XML syntax error on line 1: invalid UTF-8"},
      {"encoded surrogate", "<a>\xED\xA0\x80</a>",
       "<a>! XML syntax error on line 1: invalid UTF-8"},
      {"overlong form", "<a>\xC0\xBC</a>", "<a>! XML syntax error on line 1: invalid UTF-8"},
      {"truncated sequence at the end", "<a>\xE6\x97",
       "<a>! XML syntax error on line 1: invalid UTF-8"},
      {"invalid UTF-8 in CDATA", "<a><![CDATA[\xFE]]></a>",
       "<a>! XML syntax error on line 1: invalid UTF-8"},
      // A CDATA section that never ends fails at the end of the body, whatever it holds.
      {"CDATA that never ends, with a bad character", "<a><![CDATA[\n\xFE\n]]",
       "<a>! XML syntax error on line 3: unexpected EOF"},
      {"sequence cut by the end of CDATA", "<a><![CDATA[\n\xE6\x97]]></a>",
       "<a>! XML syntax error on line 2: invalid UTF-8"},
      {"control character", "<a>\x01</a>",
       "<a>! XML syntax error on line 1: illegal character code U+0001"},
      {"control character in an attribute", "<a b='\x1B'/>",
       "! XML syntax error on line 1: illegal character code U+001B"},
      {"U+FFFF", "<a>\xEF\xBF\xBF</a>",
       "<a>! XML syntax error on line 1: illegal character code U+FFFF"},
      {"a byte-order mark of UTF-32", std::string_view("\xFF\xFE\0\0<\0\0\0a\0\0\0", 12),
       "! XML syntax error on line 1: invalid UTF-8"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(XmlReader, FindsWhatNeedsALookAtAnyOffset) {
  // Character data is scanned a block of bytes at a time; each byte that needs a
  // look is put at every offset of three blocks, in text that is decoded and in
  // text read past.
  struct Special {
    // The bytes put into the text. In the last row but one, 0x7F is followed by 0x01 and the fault
    // must name U+0001, which shows that 0x7F itself is let through.
    std::string_view written;
    std::string_view decoded; // empty: the fault's reason
    std::string_view fault;
  };
  const Special specials[] = {
      {"&amp;", "&", ""},
      {"\r\n", "\n", ""},
      {"]]", "]]", ""},
      {"\xC3\xA9", "\xC3\xA9", ""},
      {"\t", "\t", ""},
      {"]]>", "", "unescaped ]]> not in CDATA section"},
      {"\x7F\x01", "", "illegal character code U+0001"},
      {"\xFF", "", "invalid UTF-8"},
  };
  for (const Special &special : specials) {
    // 48 offsets cover three blocks of 16 bytes. The filler before and after adds up to 47 bytes
    // at each offset, so the special bytes move through the text, straddling a block edge at some
    // offsets, while the filler length stays the same.
    for (std::size_t offset = 0; offset < 48; ++offset) {
      const std::string before(offset, 'a');
      const std::string after(47 - offset, 'b');
      const std::string body =
          "<r><t>" + before + std::string(special.written) + after + "</t></r>";
      SCOPED_TRACE(body);
      // Here the fault falls in the run of text, so the trace goes from the start tag of t
      // straight to the error and holds none of the filler.
      const std::string expected =
          special.fault.empty()
              ? "<r><t>\"" + before + std::string(special.decoded) + after + "\"</t></r>"
              : "<r><t>! XML syntax error on line 1: " + std::string(special.fault);
      EXPECT_EQ(Trace(body), expected);

      // The same body again through ReadInnerMarkup, which returns raw markup instead of decoded
      // text. It must accept and refuse exactly the same bodies as the decoding path.
      XmlReader reader(body);
      ReadTo(reader, "t");
      Result<std::string_view> inner = reader.ReadInnerMarkup();
      EXPECT_EQ(inner.has_value(), special.fault.empty());
    }
  }
}

TEST(XmlReader, ReadsIndentationOfAnyLength) {
  // Indentation between tags is read a block at a time: runs of every length up to three
  // blocks, alone before a tag, before text, and with carriage returns.
  for (std::size_t size = 0; size < 48; ++size) {
    std::string indent;
    for (std::size_t k = 0; k < size; ++k) {
      indent += " \n \t"[k % 4];
    }
    SCOPED_TRACE(size);
    const std::string quoted = indent.empty() ? "" : "\"" + indent + "\"";
    EXPECT_EQ(Trace("<a>" + indent + "<b/>" + indent + "x</a>"),
              "<a>" + quoted + "<b></b>\"" + indent + "x\"</a>");
    EXPECT_EQ(Trace("<a>" + indent + "\r\n<b/></a>"), "<a>\"" + indent + "\n\"<b></b></a>");
  }
}

// Fixes how names map to namespaces. All declarations of a start tag apply to the whole tag, so
// a:x resolves even though xmlns:a comes after it. An unprefixed attribute has no namespace,
// whatever the default is. An unbound prefix stands in as its own namespace, as in dc:title{dc},
// and xmlns="" takes the default away for that element and its children.
TEST(XmlReader, ResolvesNamespaces) {
  const Case cases[] = {
      {"default namespace", "<feed xmlns=\"A\"><entry/></feed>",
       "<feed{A} "
       "xmlns{http://www.w3.org/2000/xmlns/}=\"A\"><entry{A}></entry{A}></"
       "feed{A}>"},
      {"prefixed element, unprefixed attribute in no namespace",
       "<r xmlns:m=\"M\"><m:t url=\"u\" m:h=\"1\"/></r>",
       "<r xmlns:m{http://www.w3.org/2000/xmlns/}=\"M\"><m:t{M} url=\"u\" "
       "m:h{M}=\"1\"></m:t{M}></r>"},
      {"unbound prefix stays as written", "<r><dc:title/></r>",
       "<r><dc:title{dc}></dc:title{dc}></r>"},
      {"the xml prefix is always bound", "<r xml:base=\"b\"/>",
       "<r xml:base{http://www.w3.org/XML/1998/namespace}=\"b\"></r>"},
      {"redeclared in a child, then back", "<p:r xmlns:p=\"A\"><p:c xmlns:p=\"B\"/><p:d/></p:r>",
       "<p:r{A} xmlns:p{http://www.w3.org/2000/xmlns/}=\"A\"><p:c{B} "
       "xmlns:p{http://www.w3.org/2000/xmlns/}=\"B\"></p:c{B}><p:d{A}></"
       "p:d{A}></p:r{A}>"},
      {"default undeclared in a child", "<r xmlns=\"A\"><c xmlns=\"\"><d/></c><e/></r>",
       "<r{A} xmlns{http://www.w3.org/2000/xmlns/}=\"A\"><c "
       "xmlns{http://www.w3.org/2000/xmlns/}=\"\"><d></d></c><e{A}></e{A}></"
       "r{A}>"},
      {"declaration after the attribute that uses it", "<r a:x=\"1\" xmlns:a=\"A\"/>",
       "<r a:x{A}=\"1\" xmlns:a{http://www.w3.org/2000/xmlns/}=\"A\"></r>"},
      {"declared value with references", "<a:r xmlns:a=\"x?a=1&amp;b=2\"/>",
       "<a:r{x?a=1&b=2} "
       "xmlns:a{http://www.w3.org/2000/xmlns/}=\"x?a=1&b=2\"></"
       "a:r{x?a=1&b=2}>"},
      {"a name with an empty side keeps its colon", "<:a b:=\"1\"/>", "<:a b:=\"1\"></:a>"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

TEST(XmlReader, GivesThePrefixDeclaredInScope) {
  constexpr std::string_view body = "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:Media=\"M\" "
                                    "xmlns:p=\"P\">"
                                    "<a xmlns:m2=\"M\" xmlns:p=\"Q\"><b/></a>"
                                    "<c/>"
                                    "</feed>";
  XmlReader reader(body);
  ReadTo(reader, "feed");
  // An empty string is a real answer here: the namespace is the default one and needs no prefix.
  // No value at all means that no declaration in scope names it, and asking for the empty
  // namespace also gives no value.
  EXPECT_EQ(reader.DeclaredPrefix("http://www.w3.org/2005/Atom"), "");
  EXPECT_EQ(reader.DeclaredPrefix("M"), "media"); // lower-cased
  EXPECT_EQ(reader.DeclaredPrefix("P"), "p");
  EXPECT_EQ(reader.DeclaredPrefix("nowhere"), std::nullopt);
  EXPECT_EQ(reader.DeclaredPrefix(""), std::nullopt);

  // At b both Media and m2 name M, and the inner one wins. The p of a hides the outer p, so P has
  // no prefix left although its declaration is still open further out.
  ReadTo(reader, "b");
  EXPECT_EQ(reader.DeclaredPrefix("M"), "m2");         // the innermost declaration
  EXPECT_EQ(reader.DeclaredPrefix("P"), std::nullopt); // p now names Q
  EXPECT_EQ(reader.DeclaredPrefix("Q"), "p");

  // Reaching c passes the end of a, which must drop m2 and the inner p and make the outer bindings
  // visible again.
  ReadTo(reader, "c");
  EXPECT_EQ(reader.DeclaredPrefix("M"), "media");
  EXPECT_EQ(reader.DeclaredPrefix("P"), "p");
  EXPECT_EQ(reader.DeclaredPrefix("Q"), std::nullopt);
}

TEST(XmlReader, PrefixDeclaredTwiceComesBackInOrder) {
  // p binds A, then B, then A again; each end brings the outer binding back.
  XmlReader reader("<r xmlns:p=\"A\" xmlns:q=\"A\"><s xmlns:q=\"B\"><t "
                   "xmlns:p=\"B\"/></s><u/></r>");
  // With two prefixes for one namespace on the same tag, the later declaration is the one
  // returned.
  ReadTo(reader, "r");
  EXPECT_EQ(reader.DeclaredPrefix("A"), "q");
  // s rebinds q to B, so of the two prefixes r gave to A only p is left.
  ReadTo(reader, "s");
  EXPECT_EQ(reader.DeclaredPrefix("A"), "p");
  EXPECT_EQ(reader.DeclaredPrefix("B"), "q");
  // t rebinds p to B as well. Nothing names A any more, and for B the declaration on t is nearer
  // than the one on s.
  ReadTo(reader, "t");
  EXPECT_EQ(reader.DeclaredPrefix("A"), std::nullopt);
  EXPECT_EQ(reader.DeclaredPrefix("B"), "p");
  // Both p and q are back on A here. The answer must again be q, so undoing the inner declarations
  // has to restore the original order and not just the set of prefixes.
  ReadTo(reader, "u");
  EXPECT_EQ(reader.DeclaredPrefix("A"), "q");
  EXPECT_EQ(reader.DeclaredPrefix("B"), std::nullopt);
}

// One row for ReadInnerMarkup. Checking both the markup returned and the trace afterwards proves
// that the reader stopped neither short of the element's end nor beyond it.
struct InnerCase {
  const char *name;
  std::string_view body;
  std::string_view element; // local name of the element whose markup is read
  std::string_view inner;
  std::string_view after; // Trace of what the reader gives after it
};

// Like Trace, for a reader already part-way through.
std::string TraceRest(XmlReader &reader) {
  std::string out;
  // There is no cap on the number of tokens, so this relies on the reader coming to an end or a
  // fault. Attributes, namespaces, CDATA, comments, instructions and doctypes are left out of the
  // string without any mark.
  for (;;) {
    Result<XmlToken> token = reader.Next();
    if (!token) {
      return out + "! " + token.error().message;
    }
    if (*token == XmlToken::EndOfDocument) {
      return out;
    }
    if (*token == XmlToken::StartElement) {
      out += "<" + std::string(reader.QualifiedName()) + ">";
    } else if (*token == XmlToken::EndElement) {
      out += "</" + std::string(reader.QualifiedName()) + ">";
    } else if (*token == XmlToken::CharData) {
      out += "\"" + std::string(reader.Text()) + "\"";
    }
  }
}

TEST(XmlReader, DecodedNamespaceOutlivesADeclarationOfItThatEnded) {
  // Found by fuzzing: when b's declaration of "u&" ended, the namespace lookup kept as its key
  // the text of that declaration (decoded, so in the reader's own storage, freed or reused when
  // it ended) and so lost a's declaration of it.
  XmlReader reader("<r xmlns:a=\"u&amp;\"><s xmlns:b=\"u&amp;\">"
                   "<t xmlns:a=\"x\" xmlns:b=\"u&amp;\"/></s>"
                   "<v xmlns:c=\"w&amp;\"/></r>");
  // At t, a is rebound to x, while s and t both bind b to the decoded text "u&".
  ReadTo(reader, "t");
  EXPECT_EQ(reader.DeclaredPrefix("u&"), "b");
  // On the way to v the declarations on t and s end, in that order, leaving the one on r as the
  // only binding of "u&". The tag v also brings in a decoded value of its own before the lookup
  // below, so a key that still relied on ended storage would have a chance to be overwritten.
  ReadTo(reader, "v");
  EXPECT_EQ(reader.DeclaredPrefix("u&"), "a");
  EXPECT_EQ(reader.DeclaredPrefix("w&"), "c");
  EXPECT_EQ(TraceRest(reader), "</v></r>");
}

// The markup comes back as it stands in the body, with references, CDATA and CR LF untouched. It
// ends where the tag that closes the element begins, even if that tag belongs to an outer element:
// for t in <a><t><b>x</a> it is <b>x, and the end of a is still to come as the next token.
TEST(XmlReader, GivesRawInnerMarkup) {
  const InnerCase cases[] = {
      {"nested elements, CDATA, references and comments as written",
       "<feed><title type=\"html\"> <b>R&amp;D</b> "
       "<![CDATA[<i>&amp;</i>]]><!-- c -->&#8212; </title><x/></feed>",
       "title", " <b>R&amp;D</b> <![CDATA[<i>&amp;</i>]]><!-- c -->&#8212; ", "<x></x></feed>"},
      {"line ends kept as written", "<a><t>1\r\n2</t></a>", "t", "1\r\n2", "</a>"},
      {"self-closing element", "<a><t/><u/></a>", "t", "", "<u></u></a>"},
      {"empty element", "<a><t></t>z</a>", "t", "", "\"z\"</a>"},
      {"the root's own markup", "<a>x<b/>y</a>tail", "a", "x<b/>y", ""},
      {"an element closed by a mismatched end tag ends where that tag begins", "<a><t><b>x</a>",
       "t", "<b>x", "</a>"},
      {"an element whose end tag also closes an inner one", "<a><t><b>x</t>y</a>", "t", "<b>x",
       "\"y\"</a>"},
      {"an end tag naming no open element closes everything", "<a><t>x<b></zz>junk", "t", "x<b>",
       "</a>"},
      {"an element inside the one read may be closed loosely", "<a><t><b><c></b>y</t></a>", "t",
       "<b><c></b>y", "</a>"},
  };
  for (const InnerCase &c : cases) {
    SCOPED_TRACE(c.name);
    XmlReader reader(c.body);
    ReadTo(reader, c.element);
    Result<std::string_view> inner = reader.ReadInnerMarkup();
    ASSERT_TRUE(inner) << inner.error().message;
    EXPECT_EQ(*inner, c.inner);
    // After the call the reader stands on the end of the element whose markup was taken, as if
    // Next had just returned that end. This holds for self-closing elements and for those closed
    // by another element's end tag.
    EXPECT_EQ(reader.Token(), XmlToken::EndElement);
    EXPECT_EQ(reader.LocalName(), c.element);
    EXPECT_EQ(TraceRest(reader), c.after);
  }
}

TEST(XmlReader, FindsWhatNeedsALookAtAnyOffsetOfAValueOrCData) {
  // Attribute values and CDATA sections are scanned a block at a time too.
  struct Special {
    std::string_view written;
    std::string_view value; // decoded in an attribute value; empty: `fault`
    std::string_view fault;
    // Kept apart from `fault` because the two places have different rules: < is an error in an
    // attribute value but plain text in CDATA, while control characters and invalid UTF-8 are
    // errors in both.
    bool cdata_fault; // the same fault in a CDATA section
  };
  // CR LF counts as one line end and becomes a single space, whereas tab and newline are two
  // characters and give two spaces. The apostrophe must not end the value, since the tag below
  // uses double quotes.
  const Special specials[] = {
      {"&amp;", "&", "", false},
      {"\r\n", " ", "", false},
      {"\t\n", "  ", "", false},
      {"]]", "]]", "", false},
      {"'", "'", "", false},
      {"\xC3\xA9", "\xC3\xA9", "", false},
      {"<", "", "unescaped < inside quoted string", false},
      {"\x7F\x01", "", "illegal character code U+0001", true},
      {"\xFF", "", "invalid UTF-8", true},
  };
  for (const Special &special : specials) {
    for (std::size_t offset = 0; offset < 48; ++offset) {
      const std::string before(offset, 'a');
      const std::string after(47 - offset, 'b');
      const std::string text = before + std::string(special.written) + after;
      // The value is the text under test plus a closing quote, so at offset 47 the special bytes
      // stand directly before the quote that ends the value.
      const std::string tag = "<r><t v=\"" + text + "\"/></r>";
      SCOPED_TRACE(tag);
      EXPECT_EQ(Trace(tag),
                special.fault.empty()
                    ? "<r><t v=\"" + before + std::string(special.value) + after + "\"></t></r>"
                    : "<r>! XML syntax error on line 1: " + std::string(special.fault));
      // Skipping r passes over the start tag of t without handing it out, yet the attribute value
      // inside has to be checked all the same.
      XmlReader skipping(tag);
      ReadTo(skipping, "r");
      EXPECT_EQ(skipping.Skip().has_value(), special.fault.empty());

      // The same text in CDATA. At offset 47 the pair ]] runs into the closing ]]>, making four
      // brackets in a row; the section must end at the last two without a fault.
      const std::string cdata = "<r><![CDATA[" + text + "]]></r>";
      // Only the presence of a fault is compared, not its wording or the decoded text. The body is
      // added to the message because the active trace shows the attribute form.
      EXPECT_EQ(Trace(cdata).starts_with("<r>! XML syntax error"), special.cdata_fault) << cdata;
    }
  }
}

TEST(XmlReader, ChecksWhatItSkips) {
  // Faults inside an element that is read past still end the reading.
  const std::string_view bodies[] = {
      "<a><t><b>\xFF</b></t></a>",
      "<a><t><b x='<'/></t></a>",
      "<a><t>]]></t></a>",
      "<a><t><b>",
  };
  for (std::string_view body : bodies) {
    SCOPED_TRACE(body);
    XmlReader skipping(body);
    ReadTo(skipping, "t");
    EXPECT_FALSE(skipping.Skip());
    // The first reader has already failed, so ReadInnerMarkup needs a fresh one to meet the fault
    // by itself.
    XmlReader inner(body);
    ReadTo(inner, "t");
    EXPECT_FALSE(inner.ReadInnerMarkup());
    // The error stays.
    EXPECT_FALSE(inner.Next());
  }
}

// From the start tag of the first "t": where reading past the element ends, by Skip() or by
// reading every token with Next(), and then the rest of the reading.
std::string AfterElementT(std::string_view body, bool by_skip) {
  XmlReader reader(body);
  for (;;) {
    Result<XmlToken> token = reader.Next();
    if (!token || *token == XmlToken::EndOfDocument) {
      return "no t";
    }
    if (*token == XmlToken::StartElement && reader.LocalName() == "t") {
      break;
    }
  }
  const std::size_t depth = reader.Depth();
  if (by_skip) {
    if (Status skipped = reader.Skip(); !skipped) {
      return "! " + skipped.error().message;
    }
  } else {
    for (;;) {
      Result<XmlToken> token = reader.Next();
      if (!token) {
        return "! " + token.error().message;
      }
      if (*token == XmlToken::EndElement && reader.Depth() == depth) {
        break;
      }
    }
  }
  return "</" + std::string(reader.QualifiedName()) + "{" + std::string(reader.Namespace()) +
         "}> " + TraceTokens(reader);
}

// From the start tag of the first "t": the element token after it, by SkipToNextElementToken()
// or by Skip() and NextElementToken(), and then the rest of the reading.
std::string NextElementAfterT(std::string_view body, bool in_one_step) {
  XmlReader reader(body);
  ReadTo(reader, "t");
  Result<XmlToken> token = XmlToken::EndOfDocument;
  if (in_one_step) {
    token = reader.SkipToNextElementToken();
  } else if (Status skipped = reader.Skip(); !skipped) {
    return "! " + skipped.error().message;
  } else {
    token = reader.NextElementToken();
  }
  if (!token) {
    return "! " + token.error().message;
  }
  return std::to_string(static_cast<int>(*token)) + " " + std::string(reader.QualifiedName()) +
         "{" + std::string(reader.Namespace()) + "}" + std::to_string(reader.Depth()) + " " +
         TraceTokens(reader);
}

TEST(XmlReader, SkipEndsWhereReadingEveryTokenEnds) {
  // Skip() reads the usual content (text, tags that open and close in order) on a way of its
  // own: whatever the content, it must stop where Next() does, with the same error, and leave
  // the reader where Next() would; SkipToNextElementToken(), which closes the element without
  // a token, must then give what NextElementToken() gives. Each body is also cut short at every
  // byte of its content.
  const std::string_view contents[] = {
      "plain text",
      "a&amp;b&#x27;c&bogus;",
      "x\r\ny\r",
      "\r\n  <b/>\r\n  <c>1</c>\r\n",
      // Words of other scripts, a space or a sign between them, then markup or a fault.
      "\xC3\xA9 \xC3\xA9<\xC3\xA9/>\xC3\xA9 \xE4\xB8\xAD \x01",
      "\xE4\xB8\xAD,\xE4\xB8\xAD \xEF\xBF\xBE",
      "\xC3\xA9]\xC3\xA9]]>",
      "\xC3\xA9\n\xC3\xA9 \xFF",
      // Indentation with carriage returns longer than a block, then a fault on a later line.
      "\r\n \r\n\t\r\n    \r\n        \r\n<b/>\r\n    \r\n\r\n            \r\n\x01",
      "\r\n \r\n\t\r\n    \r\n        \r\n<b/>\r\n    \r\n\r\n            \r\n]]>",
      "\n  <b>1</b>\n  <c x=\"2\" y='3'/>\n",
      "<p:b p:x='1' xmlns:q='urn:q'><q:c/>t</p:b>",
      "<b><c><d/></c><e></e></b>",
      "<!-- c --><?pi x?><![CDATA[x]]]]><b><![CDATA[\r\n]]></b>",
      "<!DOCTYPE x [<!ENTITY e 'v'>]>",
      "<b><c></b>after",
      "<b/></b>",
      "<t/>x",
      "<b></t>",
      "<b></r>",
      "<b></zz>",
      // An end tag that closes the element read past, and more: a tag follows at once.
      "</zz><x/>",
      "<b></t><x/>",
      "<\xC3\xA9 a='\xC3\xA9'>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80</\xC3\xA9>",
      "<b a=x c d = 'e'/>",
      "\xFF",
      "ok \x01",
      "a ]]> b",
      "]]",
      "\xEF\xBF\xBE",
      "\xED\xA0\x80",
      "\xE0\x80\x80",
      "<b x='<'/>",
      "<b x=\"\x01\"/>",
      "<b x='\xC3'/>",
      "<b =''/>",
      "< b/>",
      "<b/ >",
      "<b></b >",
      "<b></ b>",
      "</>",
      "<![CDATA[\xFF]]>",
  };
  // What follows the element: the next start tag at once or after text (which
  // SkipToNextElementToken reads in the same step), other markup, a fault, the parent's end.
  const std::string_view tails[] = {
      "<after/>\n</r>",
      "\n  <after/>\n</r>",
      "\r\n<after/></r>",
      "t\xC3\xA9<after/></r>",
      "tail \x01<after/></r>",
      "<!-- c --><after/></r>",
      "\n</r>",
      "<after",
  };
  const std::string head = "<r xmlns:p='urn:p'>\n<t a='1'>";
  for (std::string_view tail : tails) {
    for (std::string_view content : contents) {
      const std::string body = head + std::string(content) + "</t>" + std::string(tail);
      for (std::size_t size = head.size(); size <= body.size(); ++size) {
        const std::string_view cut = std::string_view(body).substr(0, size);
        SCOPED_TRACE(cut);
        EXPECT_EQ(AfterElementT(cut, true), AfterElementT(cut, false));
        EXPECT_EQ(NextElementAfterT(cut, true), NextElementAfterT(cut, false));
      }
    }
  }
  // The root read past: nothing after its end tag is read.
  for (std::string_view body : {"<t>x</t><after/>", "<t/>\n<after/>", "<t></t>x \x01<a/>"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(NextElementAfterT(body, true), NextElementAfterT(body, false));
    EXPECT_EQ(NextElementAfterT(body, true).substr(0, 2),
              std::to_string(static_cast<int>(XmlToken::EndOfDocument)) + " ");
  }
}

// The element tokens of a whole reading, by NextElementToken() or by Next() with the other
// tokens left out: names, namespaces, attributes and depths, then the error if any.
std::string ElementTokens(std::string_view body, bool by_element_token) {
  XmlReader reader(body);
  std::string out;
  for (;;) {
    Result<XmlToken> token = by_element_token ? reader.NextElementToken() : reader.Next();
    if (!token) {
      return out + "! " + token.error().message;
    }
    if (*token == XmlToken::EndOfDocument) {
      return out;
    }
    if (*token == XmlToken::StartElement || *token == XmlToken::EndElement) {
      out.append(*token == XmlToken::StartElement ? "<" : "</")
          .append(reader.QualifiedName())
          .append("{")
          .append(reader.Namespace())
          .append("}")
          .append(std::to_string(reader.Depth()));
      for (const XmlAttribute &attribute : reader.Attributes()) {
        out.append(" ").append(attribute.local).append("=").append(attribute.value);
      }
      out.append(">");
    }
  }
}

TEST(XmlReader, NextElementTokenGivesTheElementsOfNext) {
  // Text, comments, CDATA and declarations are read past with the checks of Next(): the same
  // elements, the same error. Each body is also cut short at every byte.
  const std::string_view bodies[] = {
      "<?xml version='1.0'?>\n<!DOCTYPE r>\n<!-- c -->\n<r a='&amp;'>\n  <b/>\n  <c>x</c>\n</r>\n",
      "<r>\r\n <b>1&lt;2</b>\r\n <![CDATA[x]]><?pi y?><!-- z --></r>",
      "<r xmlns='urn:a' xmlns:p='urn:p'><p:b p:x='1'>t<c/></p:b>tail</r>",
      "<r><b><c></b>after</r>",
      "<r><b></zz>",
      "<r>\xC3\xA9\xE4\xB8\xAD text</r>",
      "<r>ok \x01</r>",
      "<r>a ]]> b</r>",
      "<r>\xFF</r>",
      "<r><b>\xEF\xBF\xBE</b></r>",
      "<r><![CDATA[\x01]]></r>",
      "text before <r/> and after",
      "<r>\xC3\xA9 \xC3\xA9<\xC3\xA9/>\xC3\xA9\n\xC3\xA9 ]]> and text</r>",
      "<r><![CDATA[\xC3\xA9 \xC3\xA9]\xC3\xA9\n\xC3\xA9 \x01 and text]]></r>",
      // Indentation with carriage returns longer than a block, then a fault on a later line.
      "<r>\r\n \r\n\t\r\n    \r\n        \r\n<b/>\r\n    \r\n\r\n      \r\n ]]> and text</r>",
  };
  for (std::string_view body : bodies) {
    for (std::size_t size = 0; size <= body.size(); ++size) {
      const std::string_view cut = body.substr(0, size);
      SCOPED_TRACE(cut);
      EXPECT_EQ(ElementTokens(cut, true), ElementTokens(cut, false));
    }
  }
}

// Joins the text and CDATA that sit directly in the element and leaves out the text of child
// elements, here the content of b. References are decoded in text but not in CDATA, surrounding
// spaces are kept, and the reader is left at the element's end, so next is the following token.
TEST(XmlReader, ReadsDirectText) {
  XmlReader reader("<item><dc:date> 2024-01-02 &amp;<![CDATA[<x>]]><b>not "
                   "this</b>end </dc:date>"
                   "<next/></item>");
  ReadTo(reader, "date");
  Result<std::string> text = reader.ReadDirectText();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, " 2024-01-02 &<x>end ");
  EXPECT_EQ(TraceRest(reader), "<next></next></item>");
}

TEST(XmlReader, ReportsDepthAndEmptyElements) {
  XmlReader reader("<a>x<b/></a>");
  std::vector<std::string> seen;
  for (;;) {
    Result<XmlToken> token = reader.Next();
    ASSERT_TRUE(token);
    if (*token == XmlToken::EndOfDocument) {
      break;
    }
    // Writes each token as number@depth. The numbers are the enum's own values, so reordering
    // XmlToken breaks this test even if the reader is unchanged. An end tag still reports the
    // depth of the element it closes, and the empty-element flag is set on the start token but not
    // on the matching end.
    seen.push_back(std::to_string(static_cast<int>(*token)) + "@" + std::to_string(reader.Depth()) +
                   (reader.IsEmptyElement() ? "/" : ""));
  }
  // start a @1, text @1, start b @2 (empty), end b @2, end a @1
  EXPECT_THAT(seen, ::testing::ElementsAre("0@1", "2@1", "0@2/", "1@2", "1@1"));
  EXPECT_EQ(reader.Next().value(), XmlToken::EndOfDocument); // and again
}

TEST(XmlReader, FindsAttributesByLocalName) {
  XmlReader reader("<link x:rel=\"self\" href=\"h\" rel=\"alternate\"/>");
  ReadTo(reader, "link");
  // Fatal on purpose: the lines after it dereference the pointer, which is null when no attribute
  // has that name.
  ASSERT_NE(reader.FindAttribute("rel"), nullptr);
  EXPECT_EQ(reader.FindAttribute("rel")->value,
            "self"); // the first, in any namespace
  EXPECT_EQ(reader.FindAttribute("href")->value, "h");
  EXPECT_EQ(reader.FindAttribute("type"), nullptr);
}

// Names are scanned without a bounds check when the body's last byte cannot be part of a name;
// a body that ends in a name character takes the checked way, with the same tokens and faults.
// Bytes after the root are never read, so a letter added there changes only that way.
TEST(XmlReader, ReadsNamesAlikeWhateverTheBodyEndsWith) {
  const std::string_view bodies[] = {
      "<r xmlns='urn:d' xmlns:p.q-1=\"urn:p\"><p.q-1:e p.q-1:a='1' b=\"2\"/></r>",
      "<r><a_very_long_element_name "
      "a_very_long_attribute_name='x'>t</a_very_long_element_name></r>",
      "<r>\xC3\xA9l\xC3\xA8ve<\xC3\xA9t\xC3\xA9 a\xC3\xAF='1'/></r>",
      "<r><e checked x:y b=u-1_:v c = 'd'/></r>",
      "<r><e :a='1' a:='2' a:b:c='3'/></r>",
      "<r><e -a='1'/></r>",
      "<r><e a='1'b/></r>",
      "<r><e a='<'/></r>",
      "<r><e a='1' /x></r>",
  };
  for (const std::string_view body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(Trace(std::string(body) + "z"), Trace(body));
  }
}

// The mask tells a reader which attribute names a tag cannot have without a look at them:
// every attribute sets the bit of its local name, whatever its prefix and the case of its
// letters, and a tag without attributes, or an end tag, sets none.
TEST(XmlReader, NotesTheNamesOfTheAttributes) {
  struct MaskCase {
    std::string_view body;
    std::uint64_t mask;
  };
  const MaskCase cases[] = {
      {"<e/>", 0},
      {"<e a='1'/>", XmlReader::NameBit("a")},
      {"<e HREF='x' p:Uri='y' xmlns:p='P' ok/>",
       XmlReader::NameBit("href") | XmlReader::NameBit("uri") | XmlReader::NameBit("p") |
           XmlReader::NameBit("ok")},
      {"<r><e\n  src = \"s\"\n></e></r>", XmlReader::NameBit("src")},
  };
  for (const MaskCase &c : cases) {
    SCOPED_TRACE(c.body);
    XmlReader reader(c.body);
    ReadTo(reader, "e");
    EXPECT_EQ(reader.AttributeNameMask(), c.mask);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Token(), XmlToken::EndElement);
    EXPECT_EQ(reader.AttributeNameMask(), 0u);
  }
  EXPECT_EQ(XmlReader::NameBit("HrEf"), XmlReader::NameBit("href"));
}

// Values are decoded when asked for, one at a time or all at once, and a value asked for
// first stays valid while later ones are decoded; also behind plain attributes that put them
// past the 64th and the 128th.
TEST(XmlReader, DecodesEachAttributeValueWhenAskedFor) {
  const std::string values[] = {"a&amp;b", "x&#10;y", "plain", "&lt;&lt;&lt;&lt;&lt;&lt;&lt;",
                                "t\tu"};
  const char *const decoded[] = {"a&b", "x\ny", "plain", "<<<<<<<", "t u"};
  for (const std::size_t plain : {0, 62, 126}) {
    std::string tag = "<e";
    for (std::size_t k = 0; k < plain; ++k) {
      tag += " p" + std::to_string(k) + "='" + std::to_string(k) + "'";
    }
    for (std::size_t k = 0; k < std::size(values); ++k) {
      tag += " v" + std::to_string(k) + "=\"" + values[k] + "\"";
    }
    tag += "/>";
    for (const bool all_at_once : {false, true}) {
      SCOPED_TRACE(std::to_string(plain) + (all_at_once ? " Attributes()" : " AttributeValue"));
      XmlReader reader(tag);
      ReadTo(reader, "e");
      ASSERT_EQ(reader.AttributeNames().size(), plain + std::size(values));
      EXPECT_EQ(reader.AttributeNames()[plain + 1].local, "v1");
      std::vector<std::string_view> read;
      for (std::size_t k = std::size(values); k-- > 0;) {
        read.push_back(all_at_once ? reader.Attributes()[plain + k].value
                                   : reader.AttributeValue(plain + k));
      }
      for (std::size_t k = 0; k < std::size(values); ++k) {
        EXPECT_EQ(read[std::size(values) - 1 - k], decoded[k]);
        EXPECT_EQ(reader.Attributes()[plain + k].value, decoded[k]);
      }
      if (plain != 0) {
        EXPECT_EQ(reader.AttributeValue(plain - 1), std::to_string(plain - 1));
      }
    }
  }
}

// The label is compared without regard to case and surrounding spaces, and only the first
// declaration ahead of the root is obeyed. Without a declaration nothing is guessed: a lone 0xE9
// is invalid UTF-8. ISO-8859-1 is decoded as windows-1252, so byte 0x80 gives the euro sign and
// not a control character. An unknown label is a fault, reported on the line of its declaration.
TEST(XmlReader, ConvertsTheDeclaredEncoding) {
  const Case cases[] = {
      {"windows-1252, 0x80 to 0x9F included",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a t=\"\x80\">caf\xE9 "
       "\x93q\x94</a>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a t=\"€\">\"café "
       "“q”\"</a>"},
      {"iso-8859-1 is read as windows-1252",
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>\x80\xE7</a>",
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>\"€ç\"</a>"},
      {"gbk", "<?xml version=\"1.0\" encoding=\"gbk\"?><a>\xC4\xE3\xBA\xC3\x80</a>",
       "<?xml version=\"1.0\" encoding=\"gbk\"?><a>\"你好€\"</a>"},
      {"declaration after a byte-order mark and blank lines, spaces around =",
       "\xEF\xBB\xBF\n\n<?xml version=\"1.0\" encoding = \" KOI8-R \" "
       "?><a>\xF0\xD2\xC9\xD7\xC5\xD4</a>",
       "\"\xEF\xBB\xBF\n\n\"<?xml version=\"1.0\" encoding = \" KOI8-R \" "
       "?><a>\"Привет\"</a>"},
      {"utf-8 labels convert nothing", "<?xml version=\"1.0\" encoding=\"UTF8\"?><a>\xC3\xA9</a>",
       "<?xml version=\"1.0\" encoding=\"UTF8\"?><a>\"é\"</a>"},
      {"unknown label", "\n<?xml version=\"1.0\" encoding=\"x-klingon\"?><a/>",
       "\"\n\"! XML syntax error on line 2: unknown encoding label "
       "\"x-klingon\""},
      {"only the first declaration counts",
       "<?xml version=\"1.0\"?><?xml encoding=\"x-klingon\"?><a/>",
       "<?xml version=\"1.0\"?><?xml encoding=\"x-klingon\"?><a></a>"},
      {"a declaration inside the root is a plain instruction",
       "<a><?xml encoding=\"x-klingon\"?></a>", "<a><?xml encoding=\"x-klingon\"?></a>"},
      {"bytes not UTF-8 without a declaration", "<a>caf\xE9</a>",
       "<a>! XML syntax error on line 1: invalid UTF-8"},
      {"UTF-16 without byte-order mark", std::string_view("<\0a\0/\0>\0", 8),
       "! XML syntax error on line 1: expected element name after <"},
  };
  RunCases(std::begin(cases), std::end(cases));
}

// A UTF-16 byte-order mark decides the encoding, as XML has it: the body is
// read as UTF-8 text and its declaration's label, whatever it names, is not
// looked at. Such feeds were once refused for bytes that are not UTF-8.
TEST(XmlReader, ReadsUtf16BodiesByTheirByteOrderMark) {
  struct Utf16Case {
    const char *name;
    std::u16string_view text;
    std::string_view expected;
  };
  // The windows-1252 row shows that the label is ignored: applying it to the converted UTF-8 would
  // turn the two bytes of é into two characters. A surrogate without its partner is replaced by
  // U+FFFD and does not stop the reading.
  const Utf16Case cases[] = {
      {"declared as UTF-16", u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a t=\"é\">中文 😀</a>",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a t=\"é\">\"中文 😀\"</a>"},
      {"declared otherwise", u"<?xml version='1.0' encoding='windows-1252'?><a>é</a>",
       "<?xml version='1.0' encoding='windows-1252'?><a>\"é\"</a>"},
      {"an unknown label", u"<?xml version='1.0' encoding='x-klingon'?><a/>",
       "<?xml version='1.0' encoding='x-klingon'?><a></a>"},
      {"no declaration", u"\n<a>x</a>", "\"\n\"<a>\"x\"</a>"},
      {"a lone surrogate is U+FFFD", u"<a>\xD800</a>", "<a>\"\uFFFD\"</a>"},
      {"faults by lines of the text", u"<a>\n\n\x01</a>",
       "<a>! XML syntax error on line 3: illegal character code U+0001"},
  };
  for (const Utf16Case &c : cases) {
    // Both byte orders must give the same trace, so the expected text is written once per row.
    for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
      SCOPED_TRACE(std::string(c.name) + (order == ByteOrder::kBigEndian ? " (BE)" : " (LE)"));
      EXPECT_EQ(Trace(MarkedUtf16(c.text, order)), c.expected);
    }
  }
  // Detection reads the root through the mark too.
  EXPECT_EQ(ReadRootLocalName(MarkedUtf16(u"<?xml version='1.0'?><rss/>", ByteOrder::kBigEndian)),
            "rss");
}

TEST(XmlReader, RawMarkupAndLinesAfterConversion) {
  const std::string_view body = "<?xml version=\"1.0\" "
                                "encoding=\"windows-1252\"?>\n<a><t>\xE9\x81<b/></t>\n\n\x01</a>";
  XmlReader reader(body);
  ReadTo(reader, "t");
  Result<std::string_view> inner = reader.ReadInnerMarkup();
  ASSERT_TRUE(inner);
  // 0x81 becomes U+0081, which XML allows; 0x01 does not read, and its line
  // counts in the copy.
  EXPECT_EQ(*inner, "é\xC2\x81<b/>");
  EXPECT_EQ(TraceRest(reader), "! XML syntax error on line 4: illegal character code U+0001");
}

TEST(ReadRootLocalName, GivesTheFirstStartTag) {
  struct RootCase {
    std::string_view body;
    std::string_view expected; // the name, or the error
  };
  // Reading stops at the first start tag, so unclosed elements after it are no fault, but the tag
  // itself must be complete: <feed alone fails. The prefix is dropped and the case kept, so
  // rdf:RDF gives RDF. Unlike Next, which simply reports the end of the document, a body without a
  // root is an error here.
  const RootCase cases[] = {
      {"<feed xmlns=\"http://www.w3.org/2005/Atom\">", "feed"},
      {"<?xml version=\"1.0\"?>\n<!-- x -->\n<rss version=\"2.0\"><channel>", "rss"},
      {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">", "RDF"},
      {"<RSS>", "RSS"},
      {"<!DOCTYPE html><html><body>", "html"},
      {"<?xml version=\"1.0\" encoding=\"gbk\"?><feed>", "feed"},
      {"\xEF\xBB\xBF\r\n<feed/>", "feed"},
      {"<?xml version=\"1.0\" encoding=\"nope\"?><feed>",
       "XML syntax error on line 1: unknown encoding label \"nope\""},
      {"<!-- only a comment -->\n", "XML syntax error on line 2: no root element"},
      {"<feed", "XML syntax error on line 1: unexpected EOF"},
      {"</feed>", "XML syntax error on line 1: unexpected end element </feed>"},
  };
  for (const RootCase &c : cases) {
    SCOPED_TRACE(c.body);
    // Name and error message share one column, so a row that should fail but returns a name, or
    // the reverse, shows up as a text mismatch.
    Result<std::string> name = ReadRootLocalName(c.body);
    EXPECT_EQ(name ? *name : name.error().message, c.expected);
  }
}

// Hostile bodies: each is read to its end, or to its error, without recursion
// and in time and memory that grow with its size alone.
struct Walk {
  std::size_t tokens = 0;
  std::size_t max_depth = 0;
  // Stays empty when the reading reaches the end of the document.
  std::string error;
};

// Keeps only two counters and the error, so the memory used during a walk is the reader's own and
// does not include a growing trace.
Walk WalkAll(std::string_view body) {
  Walk walk;
  XmlReader reader(body);
  for (;;) {
    Result<XmlToken> token = reader.Next();
    if (!token) {
      walk.error = token.error().message;
      return walk;
    }
    if (*token == XmlToken::EndOfDocument) {
      return walk;
    }
    ++walk.tokens;
    walk.max_depth = std::max(walk.max_depth, reader.Depth());
  }
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  // The full size is reserved first, so building millions of pieces does not keep moving the
  // string.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

TEST(XmlReaderHostile, MillionNestedLevels) {
  constexpr std::size_t kLevels = 1'000'000;
  const std::string body = Repeat("<a>", kLevels) + Repeat("</a>", kLevels);
  Walk walk = WalkAll(body);
  EXPECT_EQ(walk.error, "");
  // One start and one end for each level.
  EXPECT_EQ(walk.tokens, 2 * kLevels);
  EXPECT_EQ(walk.max_depth, kLevels);

  // The same depth closed at once by an end tag that names no open element, and
  // read past.
  const std::string loose = "<r>" + Repeat("<a>", kLevels) + "</b>";
  XmlReader reader(loose);
  ReadTo(reader, "a");
  Result<std::string_view> inner = reader.ReadInnerMarkup();
  ASSERT_TRUE(inner);
  // The reader stands on the first a, so the markup holds the remaining 999,999 start tags of
  // three bytes each, 2,999,997 in all, and stops where </b> begins.
  EXPECT_EQ(inner->size(), 3 * (kLevels - 1));
  EXPECT_EQ(TraceRest(reader), "</r>");

  // Unclosed: the error, not a crash.
  EXPECT_EQ(WalkAll(Repeat("<a>", kLevels)).error, "XML syntax error on line 1: unexpected EOF");
}

TEST(XmlReaderHostile, TenMegabyteAttributeValue) {
  const std::string value(10 * 1024 * 1024, 'v');
  // The first value has nothing to decode. The second begins with a reference, so the reader has
  // to decode a value of this size too.
  const std::string body = "<a b=\"" + value + "\" c='&amp;" + value + "'/>";
  XmlReader reader(body);
  ReadTo(reader, "a");
  ASSERT_EQ(reader.Attributes().size(), 2u);
  EXPECT_EQ(reader.Attributes()[0].value.size(), value.size());
  // The five bytes of &amp; become one, hence one byte more than the plain value.
  EXPECT_EQ(reader.Attributes()[1].value.size(), value.size() + 1);
  EXPECT_EQ(TraceRest(reader), "</a>");
}

TEST(XmlReaderHostile, MillionAttributes) {
  constexpr std::size_t kCount = 1'000'000;
  std::string body = "<a";
  // Names and values are numbered, so the last value checked below, 999999, shows that the
  // attributes were kept in the order written and none were lost at the end.
  for (std::size_t i = 0; i < kCount; ++i) {
    body += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
  }
  body += "/>";
  XmlReader reader(body);
  ReadTo(reader, "a");
  ASSERT_EQ(reader.Attributes().size(), kCount);
  EXPECT_EQ(reader.Attributes().back().value, std::to_string(kCount - 1));
  EXPECT_EQ(TraceRest(reader), "</a>");
}

TEST(XmlReaderHostile, ManyDeclarationsLookedUpOften) {
  // Each lookup is one step however many declarations are in scope, even while
  // the namespace's prefixes are hidden by inner declarations.
  constexpr std::size_t kCount = 100'000;
  std::string body = "<r";
  for (std::size_t i = 0; i < kCount; ++i) {
    body += " xmlns:p" + std::to_string(i) + "='N'";
  }
  body += "><s";
  // Starts at 1, so p0 is the one prefix not rebound and the only right answer for N inside s. A
  // lookup that walked past the hidden prefixes would take about 100,000 steps for each of 100,000
  // elements, some ten billion.
  for (std::size_t i = 1; i < kCount; ++i) {
    body += " xmlns:p" + std::to_string(i) + "='M'";
  }
  // Every e declares z and ends at once, so a scope is opened and undone between lookups; that
  // work must stay small as well, however many outer declarations there are.
  body += ">" + Repeat("<e xmlns:z='Z'/>", kCount) + "</s></r>";
  XmlReader reader(body);
  std::size_t found = 0;
  for (;;) {
    Result<XmlToken> token = reader.Next();
    ASSERT_TRUE(token);
    if (*token == XmlToken::EndOfDocument) {
      break;
    }
    if (*token == XmlToken::StartElement && reader.LocalName() == "e" &&
        reader.DeclaredPrefix("N") == "p0") {
      ++found;
    }
  }
  EXPECT_EQ(found, kCount);
}

TEST(XmlReaderHostile, BodyOfOnlyLessThanSigns) {
  // The second < cannot start a name, so the reading fails there and does not go through the rest.
  // A single < has nothing after it and reports the end of input instead.
  EXPECT_EQ(WalkAll(std::string(1'000'000, '<')).error,
            "XML syntax error on line 1: expected element name after <");
  EXPECT_EQ(WalkAll("<").error, "XML syntax error on line 1: unexpected EOF");
  EXPECT_THAT(WalkAll("<a>" + std::string(100'000, '<')).error, HasSubstr("expected element name"));
}

} // namespace
