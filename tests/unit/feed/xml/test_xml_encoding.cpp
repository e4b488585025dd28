/*
 * Checks how an encoding label is looked up, how bytes in an encoding become UTF-8, and what name
 * an encoding reports. The lookup and conversion tests are driven by tables, with the row's label
 * or name put in the trace so that a failure can be tied to its row. Conversion appends to a
 * string the caller owns and reports success separately, so the tests check both the flag and the
 * text. Malformed input is expected to convert with U+FFFD in the output, not to fail.
 */
#include "feed/xml/xml_encoding.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(FindEncodingByLabel, MatchesLabelsOfTheTable) {
  struct Case {
    std::string_view label;
    std::optional<XmlEncoding> expected;
  };
  // The expected encoding is often not the one the label spells: "Latin1" and "US-ASCII" both give
  // Windows1252, and "GB2312" gives Gbk. White space is dropped at the ends only, so "latin 1"
  // finds nothing.
  const Case cases[] = {
      {"utf-8", XmlEncoding::Utf8},
      {"unicode-1-1-utf-8", XmlEncoding::Utf8},
      // Case and surrounding ASCII white space do not count.
      {" \tISO-8859-1\r\n\f", XmlEncoding::Windows1252},
      {"Latin1", XmlEncoding::Windows1252},
      {"US-ASCII", XmlEncoding::Windows1252},
      {"iso-8859-2", XmlEncoding::Iso8859_2},
      {"iso_8859-9:1989", XmlEncoding::Windows1254},
      {"iso-8859-11", XmlEncoding::Windows874},
      {"logical", XmlEncoding::Iso8859_8I},
      {"koi8-ru", XmlEncoding::Koi8U},
      {"x-mac-ukrainian", XmlEncoding::XMacCyrillic},
      {"GB2312", XmlEncoding::Gbk},
      {"gb18030", XmlEncoding::Gb18030},
      {"big5-hkscs", XmlEncoding::Big5},
      {"Shift_JIS", XmlEncoding::ShiftJis},
      {"windows-31j", XmlEncoding::ShiftJis},
      {"ks_c_5601-1987", XmlEncoding::EucKr},
      {"iso-2022-kr", XmlEncoding::Replacement},
      {"hz-gb-2312", XmlEncoding::Replacement},
      {"utf-16", XmlEncoding::Utf16Le},
      {"unicodefffe", XmlEncoding::Utf16Be},
      {"x-user-defined", XmlEncoding::XUserDefined},
      // Not labels of the table.
      {"", std::nullopt},
      {"utf-7", std::nullopt},
      {"utf-32", std::nullopt},
      {"iso-8859-1x", std::nullopt},
      {"latin 1", std::nullopt},
      {"\xC2\xA0utf-8", std::nullopt}, // a no-break space is not ASCII white space
      {"x-klingon", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FindEncodingByLabel(c.label), c.expected);
  }
}

// Starts from an empty string on each call, so the result holds this conversion alone. The check
// is EXPECT_TRUE because ASSERT_TRUE returns void and cannot be used in a function returning a
// string; after a failure the caller still compares whatever was written.
std::string Convert(XmlEncoding encoding, std::string_view bytes) {
  std::string out;
  EXPECT_TRUE(ConvertToUtf8(encoding, bytes, out));
  return out;
}

TEST(ConvertToUtf8, ReadsBytesAsTheStandardDoes) {
  // The bytes are a string_view, which stops at the first NUL when built from a plain literal.
  // Rows with NUL bytes therefore pass their length: "<\0a\0>" with 5 gives two whole UTF-16 units
  // and the lone byte 0x3E, which becomes U+FFFD.
  struct Case {
    const char *name;
    XmlEncoding encoding;
    std::string_view bytes;
    std::string_view expected;
  };
  using E = XmlEncoding;
  // Some results can be worked out by hand. In x-user-defined a high byte has 0xF700 added, so
  // 0x80 gives U+F780. In the unpaired UTF-16BE row, D800 is followed by 003E, which is no low
  // surrogate, so it becomes U+FFFD and the ">" survives.
  const Case cases[] = {
      {"windows-1252, 0x80 to 0x9F: the five unassigned ones as C1 controls", E::Windows1252,
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
       "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F",
       "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ"},
      {"windows-1252, the rest", E::Windows1252, "A\xA0\xE9\xFF", "A\u00A0éÿ"},
      {"gbk: 0x80 is the euro sign", E::Gbk, "\xC4\xE3\xBA\xC3\x80", "你好€"},
      {"gbk reads four-byte sequences", E::Gbk, "\x81\x30\x81\x30\x90\x30\x81\x30",
       "\u0080\U00010000"},
      {"gb18030: 0x80 and a bad byte", E::Gb18030, "\x80\xFF\x80", "€\uFFFD€"},
      {"gb18030: 0x80 as second byte of a pair is no euro sign", E::Gb18030, "\x81\x80", "\u4E90"},
      {"shift_jis: 0x80 and the controls ICU swaps", E::ShiftJis, "\x80\x1A\x1C\x7F",
       "\u0080\u001A\u001C\u007F"},
      {"shift_jis text", E::ShiftJis, "\x82\xA0\xA1\x5C\x7E", "あ｡\\~"},
      {"shift_jis: bytes that map to nothing", E::ShiftJis, "\xA0\xFD", "\uFFFD\uFFFD"},
      {"shift_jis: a lead byte cut short by markup keeps the markup", E::ShiftJis, "\x82<a\x81\x7F",
       "\uFFFD<a\uFFFD\u007F"},
      {"koi8-r", E::Koi8R, "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"koi8-u: the Ukrainian short u", E::Koi8U, "\xAE\xBE\xA4", "ўЎє"},
      {"ibm866 keeps the ASCII controls", E::Ibm866, "\x1A\x1C\x7F\xE0", "\u001A\u001C\u007Fр"},
      {"windows-874: bytes the Standard leaves unmapped", E::Windows874, "\xDB\xFF\xA1",
       "\uFFFD\uFFFDก"},
      {"windows-1253 leaves 0xAA unmapped", E::Windows1253, "\xAA\xE1", "\uFFFDα"},
      {"windows-1255 maps 0xCA", E::Windows1255, "\xCA", "\u05BA"},
      {"iso-8859-16", E::Iso8859_16, "\xA4\xAA\xE9", "€Șé"},
      {"iso-8859-2", E::Iso8859_2, "\xA1\x80", "Ą\u0080"},
      {"macintosh", E::Macintosh, "\xC3", "√"},
      {"big5", E::Big5, "\xA4\x40", "一"},
      {"euc-kr", E::EucKr, "\xC7\xD1", "한"},
      {"euc-jp", E::EucJp, "\xA4\xA2", "あ"},
      {"iso-2022-jp", E::Iso2022Jp, "\x1B$B0!\x1B(Bx", "亜x"},
      {"utf-16le, an odd last byte", E::Utf16Le, std::string_view("<\0a\0>", 5), "<a\uFFFD"},
      {"utf-16be, an unpaired surrogate", E::Utf16Be, std::string_view("\0<\xD8\x00\0>", 6),
       "<\uFFFD>"},
      {"utf-16le, a pair", E::Utf16Le, std::string_view("\x3D\xD8\x00\xDE", 4), "\U0001F600"},
      {"x-user-defined", E::XUserDefined, "A\x80\xFF", "A\uF780\uF7FF"},
      {"replacement: all content is one U+FFFD", E::Replacement, "<a>x</a>", "\uFFFD"},
      {"replacement: nothing stays nothing", E::Replacement, "", ""},
      {"utf-8 is copied", E::Utf8, "\xC3\xA9\xFF", "\xC3\xA9\xFF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.encoding, c.bytes), c.expected);
  }
}

TEST(ConvertToUtf8, HasAConverterForEveryEncoding) {
  // ASCII markup reads as itself in every encoding but the three that are not
  // ASCII-based; this also fails for an ICU converter name ICU does not know.
  for (int value = 0; value <= static_cast<int>(XmlEncoding::XUserDefined); ++value) {
    // Relies on the enumerators running from 0 without gaps; one placed after XUserDefined would
    // not be visited.
    const auto encoding = static_cast<XmlEncoding>(value);
    SCOPED_TRACE(std::string(EncodingName(encoding)));
    // Must be new for each encoding, since conversion appends.
    std::string out;
    ASSERT_TRUE(ConvertToUtf8(encoding, "<a b='1'>x &amp; y</a>\n", out));
    // UTF-16 joins the ASCII bytes in twos, so "<a" reads as U+613C in little-endian order, and
    // Replacement drops the content. For these only success is checked.
    if (encoding != XmlEncoding::Replacement && encoding != XmlEncoding::Utf16Be &&
        encoding != XmlEncoding::Utf16Le) {
      EXPECT_EQ(out, "<a b='1'>x &amp; y</a>\n");
    }
  }
}

TEST(ConvertToUtf8, LongInputCrossesIcuChunks) {
  // Many times ICU's chunk of output, with pairs of UTF-16 halves falling on
  // every boundary.
  std::string bytes;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    // Each round adds U+1F600 as D83D DE00, then "a", low bytes first. The literal is split
    // because "\xDEa" would be read as one hexadecimal escape, and the length 6 keeps the NUL
    // bytes.
    bytes += std::string_view("\x3D\xD8\x00\xDE"
                              "a\0",
                              6);
    expected += "\U0001F600a";
  }
  EXPECT_EQ(Convert(XmlEncoding::Utf16Le, bytes), expected);

  std::string sjis;
  std::string sjis_expected;
  for (int i = 0; i < 5000; ++i) {
    // 0x7F is one of the controls ICU swaps, so it has to come out unchanged throughout a long
    // input, not just in a short one.
    sjis += "\x82\xA0\x7F";
    sjis_expected += "あ\u007F";
  }
  EXPECT_EQ(Convert(XmlEncoding::ShiftJis, sjis), sjis_expected);
}

TEST(ConvertToUtf8, AppendsToWhatIsThere) {
  // Text already present must survive: the single byte 0x80 adds the euro sign after it.
  std::string out = "<?xml?>";
  ASSERT_TRUE(ConvertToUtf8(XmlEncoding::Windows1252, "\x80", out));
  EXPECT_EQ(out, "<?xml?>€");
}

TEST(EncodingName, NamesAsTheStandardDoes) {
  EXPECT_EQ(EncodingName(XmlEncoding::Windows1252), "windows-1252");
  EXPECT_EQ(EncodingName(XmlEncoding::ShiftJis), "Shift_JIS");
  EXPECT_EQ(EncodingName(XmlEncoding::XUserDefined), "x-user-defined");
}

} // namespace
