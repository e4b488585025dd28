/*
 * Maps an encoding label or a UTF-16 byte order mark to an XmlEncoding and turns bytes in that
 * encoding into UTF-8, appended to the caller's string. UTF-8, replacement and x-user-defined are
 * handled by hand; the rest go through ICU, whose functions are loaded at run time. Two tables of
 * mends correct ICU's output: one lists bytes cut out before ICU sees them, the other lone bytes
 * that ICU reports to the error callback. ConvertWithIcu checks once that ICU is there, and the
 * callback, the closer and ConvertRun count on that check.
 */
#include "feed/xml/xml_encoding.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "feed/xml/icu_converters.hpp"

#include <array>
#include <memory>

#include <unicode/utf8.h>

namespace {

using E = XmlEncoding;

// One row for an encoding, found by InfoOf through a linear search. The UTF-8 row has to stay
// first, since InfoOf falls back to the first row.
struct EncodingInfo {
  XmlEncoding encoding;
  std::string_view name; // as the Standard writes it
  // Null in the rows for UTF-8, replacement and x-user-defined, which are the cases ConvertToUtf8
  // handles before its default branch. A new row with null needs a case there too: ucnv_open takes
  // a null name as a request for the platform's default converter and does not fail.
  const char *icu;       // ICU's converter, by its canonical name; null when ICU is not used
};

// Each encoding with the ICU converter whose table matches the Standard's
// index; the mends below cover the bytes where they still differ. ICU has no
// ISO-8859-16 table, so that one is Latin-1 with the bytes in which ISO-8859-16
// departs from it mended.
constexpr EncodingInfo kEncodings[] = {
    {E::Utf8, "UTF-8", nullptr},
    {E::Ibm866, "IBM866", "ibm-866_P100-1995"},
    {E::Iso8859_2, "ISO-8859-2", "ibm-912_P100-1995"},
    {E::Iso8859_3, "ISO-8859-3", "ibm-913_P100-2000"},
    {E::Iso8859_4, "ISO-8859-4", "ibm-914_P100-1995"},
    {E::Iso8859_5, "ISO-8859-5", "ibm-915_P100-1995"},
    {E::Iso8859_6, "ISO-8859-6", "ibm-1089_P100-1995"},
    {E::Iso8859_7, "ISO-8859-7", "ibm-9005_X110-2007"},
    {E::Iso8859_8, "ISO-8859-8", "ibm-5012_P100-1999"},
    {E::Iso8859_8I, "ISO-8859-8-I", "ibm-5012_P100-1999"},
    {E::Iso8859_10, "ISO-8859-10", "iso-8859_10-1998"},
    {E::Iso8859_13, "ISO-8859-13", "ibm-921_P100-1995"},
    {E::Iso8859_14, "ISO-8859-14", "iso-8859_14-1998"},
    {E::Iso8859_15, "ISO-8859-15", "ibm-923_P100-1998"},
    {E::Iso8859_16, "ISO-8859-16", "ISO-8859-1"},
    {E::Koi8R, "KOI8-R", "ibm-878_P100-1996"},
    {E::Koi8U, "KOI8-U", "ibm-1168_P100-2002"},
    {E::Macintosh, "macintosh", "macos-0_2-10.2"},
    {E::Windows874, "windows-874", "windows-874-2000"},
    {E::Windows1250, "windows-1250", "ibm-5346_P100-1998"},
    {E::Windows1251, "windows-1251", "ibm-5347_P100-1998"},
    {E::Windows1252, "windows-1252", "ibm-5348_P100-1997"},
    {E::Windows1253, "windows-1253", "ibm-5349_P100-1998"},
    {E::Windows1254, "windows-1254", "ibm-5350_P100-1998"},
    {E::Windows1255, "windows-1255", "ibm-9447_P100-2002"},
    {E::Windows1256, "windows-1256", "ibm-9448_X100-2005"},
    {E::Windows1257, "windows-1257", "ibm-9449_P100-2002"},
    {E::Windows1258, "windows-1258", "ibm-5354_P100-1998"},
    {E::XMacCyrillic, "x-mac-cyrillic", "macos-7_3-10.2"},
    // The Standard's GBK decoder is its gb18030 decoder, four-byte sequences
    // included.
    {E::Gbk, "GBK", "gb18030"},
    {E::Gb18030, "gb18030", "gb18030"},
    {E::Big5, "Big5", "ibm-1375_P100-2008"},
    {E::EucJp, "EUC-JP", "euc-jp-2007"},
    {E::Iso2022Jp, "ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {E::ShiftJis, "Shift_JIS", "ibm-943_P15A-2003"},
    {E::EucKr, "EUC-KR", "windows-949-2000"},
    {E::Replacement, "replacement", nullptr},
    {E::Utf16Be, "UTF-16BE", "UTF-16BE"},
    {E::Utf16Le, "UTF-16LE", "UTF-16LE"},
    {E::XUserDefined, "x-user-defined", nullptr},
};

// Labels are written in lower case but compared without regard to ASCII case. Many labels share an
// encoding, and the label need not be its name: "iso-8859-1" and "ascii" both select windows-1252.
struct Label {
  std::string_view label;
  XmlEncoding encoding;
};

// Every label of the Standard, in its order.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", E::Utf8},
    {"unicode11utf8", E::Utf8},
    {"unicode20utf8", E::Utf8},
    {"utf-8", E::Utf8},
    {"utf8", E::Utf8},
    {"x-unicode20utf8", E::Utf8},
    {"866", E::Ibm866},
    {"cp866", E::Ibm866},
    {"csibm866", E::Ibm866},
    {"ibm866", E::Ibm866},
    {"csisolatin2", E::Iso8859_2},
    {"iso-8859-2", E::Iso8859_2},
    {"iso-ir-101", E::Iso8859_2},
    {"iso8859-2", E::Iso8859_2},
    {"iso88592", E::Iso8859_2},
    {"iso_8859-2", E::Iso8859_2},
    {"iso_8859-2:1987", E::Iso8859_2},
    {"l2", E::Iso8859_2},
    {"latin2", E::Iso8859_2},
    {"csisolatin3", E::Iso8859_3},
    {"iso-8859-3", E::Iso8859_3},
    {"iso-ir-109", E::Iso8859_3},
    {"iso8859-3", E::Iso8859_3},
    {"iso88593", E::Iso8859_3},
    {"iso_8859-3", E::Iso8859_3},
    {"iso_8859-3:1988", E::Iso8859_3},
    {"l3", E::Iso8859_3},
    {"latin3", E::Iso8859_3},
    {"csisolatin4", E::Iso8859_4},
    {"iso-8859-4", E::Iso8859_4},
    {"iso-ir-110", E::Iso8859_4},
    {"iso8859-4", E::Iso8859_4},
    {"iso88594", E::Iso8859_4},
    {"iso_8859-4", E::Iso8859_4},
    {"iso_8859-4:1988", E::Iso8859_4},
    {"l4", E::Iso8859_4},
    {"latin4", E::Iso8859_4},
    {"csisolatincyrillic", E::Iso8859_5},
    {"cyrillic", E::Iso8859_5},
    {"iso-8859-5", E::Iso8859_5},
    {"iso-ir-144", E::Iso8859_5},
    {"iso8859-5", E::Iso8859_5},
    {"iso88595", E::Iso8859_5},
    {"iso_8859-5", E::Iso8859_5},
    {"iso_8859-5:1988", E::Iso8859_5},
    {"arabic", E::Iso8859_6},
    {"asmo-708", E::Iso8859_6},
    {"csiso88596e", E::Iso8859_6},
    {"csiso88596i", E::Iso8859_6},
    {"csisolatinarabic", E::Iso8859_6},
    {"ecma-114", E::Iso8859_6},
    {"iso-8859-6", E::Iso8859_6},
    {"iso-8859-6-e", E::Iso8859_6},
    {"iso-8859-6-i", E::Iso8859_6},
    {"iso-ir-127", E::Iso8859_6},
    {"iso8859-6", E::Iso8859_6},
    {"iso88596", E::Iso8859_6},
    {"iso_8859-6", E::Iso8859_6},
    {"iso_8859-6:1987", E::Iso8859_6},
    {"csisolatingreek", E::Iso8859_7},
    {"ecma-118", E::Iso8859_7},
    {"elot_928", E::Iso8859_7},
    {"greek", E::Iso8859_7},
    {"greek8", E::Iso8859_7},
    {"iso-8859-7", E::Iso8859_7},
    {"iso-ir-126", E::Iso8859_7},
    {"iso8859-7", E::Iso8859_7},
    {"iso88597", E::Iso8859_7},
    {"iso_8859-7", E::Iso8859_7},
    {"iso_8859-7:1987", E::Iso8859_7},
    {"sun_eu_greek", E::Iso8859_7},
    {"csiso88598e", E::Iso8859_8},
    {"csisolatinhebrew", E::Iso8859_8},
    {"hebrew", E::Iso8859_8},
    {"iso-8859-8", E::Iso8859_8},
    {"iso-8859-8-e", E::Iso8859_8},
    {"iso-ir-138", E::Iso8859_8},
    {"iso8859-8", E::Iso8859_8},
    {"iso88598", E::Iso8859_8},
    {"iso_8859-8", E::Iso8859_8},
    {"iso_8859-8:1988", E::Iso8859_8},
    {"visual", E::Iso8859_8},
    {"csiso88598i", E::Iso8859_8I},
    {"iso-8859-8-i", E::Iso8859_8I},
    {"logical", E::Iso8859_8I},
    {"csisolatin6", E::Iso8859_10},
    {"iso-8859-10", E::Iso8859_10},
    {"iso-ir-157", E::Iso8859_10},
    {"iso8859-10", E::Iso8859_10},
    {"iso885910", E::Iso8859_10},
    {"l6", E::Iso8859_10},
    {"latin6", E::Iso8859_10},
    {"iso-8859-13", E::Iso8859_13},
    {"iso8859-13", E::Iso8859_13},
    {"iso885913", E::Iso8859_13},
    {"iso-8859-14", E::Iso8859_14},
    {"iso8859-14", E::Iso8859_14},
    {"iso885914", E::Iso8859_14},
    {"csisolatin9", E::Iso8859_15},
    {"iso-8859-15", E::Iso8859_15},
    {"iso8859-15", E::Iso8859_15},
    {"iso885915", E::Iso8859_15},
    {"iso_8859-15", E::Iso8859_15},
    {"l9", E::Iso8859_15},
    {"iso-8859-16", E::Iso8859_16},
    {"cskoi8r", E::Koi8R},
    {"koi", E::Koi8R},
    {"koi8", E::Koi8R},
    {"koi8-r", E::Koi8R},
    {"koi8_r", E::Koi8R},
    {"koi8-ru", E::Koi8U},
    {"koi8-u", E::Koi8U},
    {"csmacintosh", E::Macintosh},
    {"mac", E::Macintosh},
    {"macintosh", E::Macintosh},
    {"x-mac-roman", E::Macintosh},
    {"dos-874", E::Windows874},
    {"iso-8859-11", E::Windows874},
    {"iso8859-11", E::Windows874},
    {"iso885911", E::Windows874},
    {"tis-620", E::Windows874},
    {"windows-874", E::Windows874},
    {"cp1250", E::Windows1250},
    {"windows-1250", E::Windows1250},
    {"x-cp1250", E::Windows1250},
    {"cp1251", E::Windows1251},
    {"windows-1251", E::Windows1251},
    {"x-cp1251", E::Windows1251},
    {"ansi_x3.4-1968", E::Windows1252},
    {"ascii", E::Windows1252},
    {"cp1252", E::Windows1252},
    {"cp819", E::Windows1252},
    {"csisolatin1", E::Windows1252},
    {"ibm819", E::Windows1252},
    {"iso-8859-1", E::Windows1252},
    {"iso-ir-100", E::Windows1252},
    {"iso8859-1", E::Windows1252},
    {"iso88591", E::Windows1252},
    {"iso_8859-1", E::Windows1252},
    {"iso_8859-1:1987", E::Windows1252},
    {"l1", E::Windows1252},
    {"latin1", E::Windows1252},
    {"us-ascii", E::Windows1252},
    {"windows-1252", E::Windows1252},
    {"x-cp1252", E::Windows1252},
    {"cp1253", E::Windows1253},
    {"windows-1253", E::Windows1253},
    {"x-cp1253", E::Windows1253},
    {"cp1254", E::Windows1254},
    {"csisolatin5", E::Windows1254},
    {"iso-8859-9", E::Windows1254},
    {"iso-ir-148", E::Windows1254},
    {"iso8859-9", E::Windows1254},
    {"iso88599", E::Windows1254},
    {"iso_8859-9", E::Windows1254},
    {"iso_8859-9:1989", E::Windows1254},
    {"l5", E::Windows1254},
    {"latin5", E::Windows1254},
    {"windows-1254", E::Windows1254},
    {"x-cp1254", E::Windows1254},
    {"cp1255", E::Windows1255},
    {"windows-1255", E::Windows1255},
    {"x-cp1255", E::Windows1255},
    {"cp1256", E::Windows1256},
    {"windows-1256", E::Windows1256},
    {"x-cp1256", E::Windows1256},
    {"cp1257", E::Windows1257},
    {"windows-1257", E::Windows1257},
    {"x-cp1257", E::Windows1257},
    {"cp1258", E::Windows1258},
    {"windows-1258", E::Windows1258},
    {"x-cp1258", E::Windows1258},
    {"x-mac-cyrillic", E::XMacCyrillic},
    {"x-mac-ukrainian", E::XMacCyrillic},
    {"chinese", E::Gbk},
    {"csgb2312", E::Gbk},
    {"csiso58gb231280", E::Gbk},
    {"gb2312", E::Gbk},
    {"gb_2312", E::Gbk},
    {"gb_2312-80", E::Gbk},
    {"gbk", E::Gbk},
    {"iso-ir-58", E::Gbk},
    {"x-gbk", E::Gbk},
    {"gb18030", E::Gb18030},
    {"big5", E::Big5},
    {"big5-hkscs", E::Big5},
    {"cn-big5", E::Big5},
    {"csbig5", E::Big5},
    {"x-x-big5", E::Big5},
    {"cseucpkdfmtjapanese", E::EucJp},
    {"euc-jp", E::EucJp},
    {"x-euc-jp", E::EucJp},
    {"csiso2022jp", E::Iso2022Jp},
    {"iso-2022-jp", E::Iso2022Jp},
    {"csshiftjis", E::ShiftJis},
    {"ms932", E::ShiftJis},
    {"ms_kanji", E::ShiftJis},
    {"shift-jis", E::ShiftJis},
    {"shift_jis", E::ShiftJis},
    {"sjis", E::ShiftJis},
    {"windows-31j", E::ShiftJis},
    {"x-sjis", E::ShiftJis},
    {"cseuckr", E::EucKr},
    {"csksc56011987", E::EucKr},
    {"euc-kr", E::EucKr},
    {"iso-ir-149", E::EucKr},
    {"korean", E::EucKr},
    {"ks_c_5601-1987", E::EucKr},
    {"ks_c_5601-1989", E::EucKr},
    {"ksc5601", E::EucKr},
    {"ksc_5601", E::EucKr},
    {"windows-949", E::EucKr},
    {"csiso2022kr", E::Replacement},
    {"hz-gb-2312", E::Replacement},
    {"iso-2022-cn", E::Replacement},
    {"iso-2022-cn-ext", E::Replacement},
    {"iso-2022-kr", E::Replacement},
    {"replacement", E::Replacement},
    {"unicodefffe", E::Utf16Be},
    {"utf-16be", E::Utf16Be},
    {"csunicode", E::Utf16Le},
    {"iso-10646-ucs-2", E::Utf16Le},
    {"ucs-2", E::Utf16Le},
    {"unicode", E::Utf16Le},
    {"unicodefeff", E::Utf16Le},
    {"utf-16", E::Utf16Le},
    {"utf-16le", E::Utf16Le},
    {"x-user-defined", E::XUserDefined},
};

// One byte of one encoding and the character it stands for. A single UTF-16 unit holds the
// character, so only the Basic Multilingual Plane can be reached, and a standalone mend cannot map
// to U+0000 because ConvertWithIcu reads zero as "no mend".
struct ByteMend {
  XmlEncoding encoding;
  unsigned char byte;
  char16_t code_point;
};

// Bytes that always stand for one character on their own in their encoding and
// that ICU's table maps otherwise than the Standard: ICU's IBM tables swap the
// controls 0x1A, 0x1C and 0x7F, its KOI8-U predates the Standard's Ukrainian
// letters, and its Thai, Greek and Hebrew tables fill or leave out a few bytes.
// The converter reads these bytes itself.
constexpr ByteMend kStandaloneMends[] = {
    {E::Ibm866, 0x1A, 0x001A},
    {E::Ibm866, 0x1C, 0x001C},
    {E::Ibm866, 0x7F, 0x007F},
    {E::ShiftJis, 0x1A, 0x001A},
    {E::ShiftJis, 0x1C, 0x001C},
    {E::ShiftJis, 0x7F, 0x007F},
    {E::Koi8U, 0xAE, 0x045E},
    {E::Koi8U, 0xBE, 0x040E},
    {E::Windows874, 0xDB, 0xFFFD},
    {E::Windows874, 0xDC, 0xFFFD},
    {E::Windows874, 0xDD, 0xFFFD},
    {E::Windows874, 0xDE, 0xFFFD},
    {E::Windows874, 0xFC, 0xFFFD},
    {E::Windows874, 0xFD, 0xFFFD},
    {E::Windows874, 0xFE, 0xFFFD},
    {E::Windows874, 0xFF, 0xFFFD},
    {E::Windows1253, 0xAA, 0xFFFD},
    {E::Windows1255, 0xCA, 0x05BA},
    // ISO-8859-16 where it differs from Latin-1.
    {E::Iso8859_16, 0xA1, 0x0104},
    {E::Iso8859_16, 0xA2, 0x0105},
    {E::Iso8859_16, 0xA3, 0x0141},
    {E::Iso8859_16, 0xA4, 0x20AC},
    {E::Iso8859_16, 0xA5, 0x201E},
    {E::Iso8859_16, 0xA6, 0x0160},
    {E::Iso8859_16, 0xA8, 0x0161},
    {E::Iso8859_16, 0xAA, 0x0218},
    {E::Iso8859_16, 0xAC, 0x0179},
    {E::Iso8859_16, 0xAE, 0x017A},
    {E::Iso8859_16, 0xAF, 0x017B},
    {E::Iso8859_16, 0xB2, 0x010C},
    {E::Iso8859_16, 0xB3, 0x0142},
    {E::Iso8859_16, 0xB4, 0x017D},
    {E::Iso8859_16, 0xB5, 0x201D},
    {E::Iso8859_16, 0xB8, 0x017E},
    {E::Iso8859_16, 0xB9, 0x010D},
    {E::Iso8859_16, 0xBA, 0x0219},
    {E::Iso8859_16, 0xBC, 0x0152},
    {E::Iso8859_16, 0xBD, 0x0153},
    {E::Iso8859_16, 0xBE, 0x0178},
    {E::Iso8859_16, 0xBF, 0x017C},
    {E::Iso8859_16, 0xC3, 0x0102},
    {E::Iso8859_16, 0xC5, 0x0106},
    {E::Iso8859_16, 0xD0, 0x0110},
    {E::Iso8859_16, 0xD1, 0x0143},
    {E::Iso8859_16, 0xD5, 0x0150},
    {E::Iso8859_16, 0xD7, 0x015A},
    {E::Iso8859_16, 0xD8, 0x0170},
    {E::Iso8859_16, 0xDD, 0x0118},
    {E::Iso8859_16, 0xDE, 0x021A},
    {E::Iso8859_16, 0xE3, 0x0103},
    {E::Iso8859_16, 0xE5, 0x0107},
    {E::Iso8859_16, 0xF0, 0x0111},
    {E::Iso8859_16, 0xF1, 0x0144},
    {E::Iso8859_16, 0xF5, 0x0151},
    {E::Iso8859_16, 0xF7, 0x015B},
    {E::Iso8859_16, 0xF8, 0x0171},
    {E::Iso8859_16, 0xFD, 0x0119},
    {E::Iso8859_16, 0xFE, 0x021B},
};

// Lone bytes that ICU refuses and the Standard reads as a character. They can
// also be the second byte of a pair, so ICU has to find them lone first; its
// error callback then writes the character.
constexpr ByteMend kRefusedByteMends[] = {
    {E::Gbk, 0x80, 0x20AC},
    {E::Gb18030, 0x80, 0x20AC},
    {E::ShiftJis, 0x80, 0x0080},
};

constexpr char16_t kReplacementCharacter = 0xFFFD;

// The reference points into the static table and stays valid for the whole run. An encoding
// without a row gets the UTF-8 row, so its name would read "UTF-8" and its ICU name would be null.
const EncodingInfo &InfoOf(XmlEncoding encoding) {
  for (const EncodingInfo &info : kEncodings) {
    if (info.encoding == encoding) {
      return info;
    }
  }
  return kEncodings[0];
}

// ICU's own substitute is U+001A for some tables; the Standard gives U+FFFD for
// every byte sequence it cannot map, and a character for the refused lone bytes
// above.
void WriteReplacement(const void *context, UConverterToUnicodeArgs *args, const char *units,
                      int32_t length, UConverterCallbackReason reason, UErrorCode *error) {
  // ICU also calls back when a converter is reset, cloned or closed, with nothing to replace. This
  // return has to come before the context is read: at closing time, the variable in ConvertWithIcu
  // that it points to is already gone.
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) {
    return;
  }
  const XmlEncoding encoding = *static_cast<const XmlEncoding *>(context);
  UChar written = kReplacementCharacter;
  // Only a sequence of exactly one byte can be a refused lone byte. In GBK a lone 0x80 becomes
  // U+20AC, while a longer bad sequence that contains 0x80 still becomes U+FFFD.
  if (length == 1) {
    for (const ByteMend &mend : kRefusedByteMends) {
      if (mend.encoding == encoding && mend.byte == static_cast<unsigned char>(units[0])) {
        written = mend.code_point;
      }
    }
  }
  *error = U_ZERO_ERROR;
  // The error is cleared first because ICU functions return at once when handed a failure code;
  // left set, it would block this write and stop the conversion at the first bad sequence.
  LoadIcuConverters()->write_to_unicode(args, &written, 1, 0, error);
}

// Lets unique_ptr close converters on every way out of ConvertWithIcu. The loaded functions are
// used without a null check: a converter exists only if they were loaded, and unique_ptr does not
// call its deleter for a null pointer.
struct ConverterCloser {
  void operator()(UConverter *converter) const { LoadIcuConverters()->close(converter); }
};

// Converts one run of bytes with ICU straight to UTF-8, flushing an incomplete
// sequence at its end as U+FFFD.
bool ConvertRun(UConverter *converter, UConverter *utf8, std::string_view bytes, std::string &out) {
  // ICU converts in two steps, source bytes to UTF-16 here and UTF-16 to UTF-8 in the chunk. The
  // two pivot pointers live outside the loop because units not yet written out when the chunk
  // fills up must still be there on the next turn.
  UChar pivot[1024];
  UChar *pivot_source = pivot;
  UChar *pivot_target = pivot;
  char chunk[8192];
  const char *source = bytes.data();
  const char *const source_end = bytes.data() + bytes.size();
  // Only the first turn resets the converters, which drops what an earlier run left in them. A
  // reset on a later turn would throw away the pending pivot units and any half-read sequence.
  for (bool reset = true;; reset = false) {
    char *target = chunk;
    UErrorCode error = U_ZERO_ERROR;
    // The true before the error argument tells ICU that no input follows this run. Without it a
    // lead byte at the end would be held back for more input and would yield no output.
    LoadIcuConverters()->convert(utf8, converter, &target, chunk + sizeof chunk, &source,
                                 source_end, pivot, &pivot_source, &pivot_target,
                                 pivot + std::size(pivot), reset, true, &error);
    // Appended before the error is looked at, since a full chunk is reported as an error although
    // its bytes are good. After a real failure, `out` therefore keeps what was converted up to
    // that point.
    out.append(chunk, static_cast<std::size_t>(target - chunk));
    // Overflow only means that the chunk is full and another turn is needed: 20,000 bytes of UTF-8
    // take at least three turns of 8,192. Any other result ends the run, and U_SUCCESS lets ICU's
    // warnings pass as success.
    if (error != U_BUFFER_OVERFLOW_ERROR) {
      return U_SUCCESS(error);
    }
  }
}

// Gives false when ICU cannot be loaded, a converter cannot be opened, the callback cannot be set
// or a run fails. In the last case `out` may already hold the text of earlier runs.
bool ConvertWithIcu(XmlEncoding encoding, const char *icu_name, std::string_view bytes,
                    std::string &out) {
  // The one null check for the whole conversion. Later calls of LoadIcuConverters get the same
  // pointer, as its result is kept for the process.
  const IcuConverters *icu = LoadIcuConverters();
  if (icu == nullptr) {
    return false;
  }
  // One code serves both opens: if the first fails, the second sees the failure and does nothing,
  // so a single test after them is enough.
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(icu->open(icu_name, &error));
  std::unique_ptr<UConverter, ConverterCloser> utf8(icu->open("UTF-8", &error));
  if (U_FAILURE(error) || converter == nullptr || utf8 == nullptr) {
    return false;
  }
  // ICU stores the address, not the value, so this variable has to live through every ConvertRun
  // below. Being declared after the converters, it is destroyed before they are closed.
  const XmlEncoding context = encoding;
  // Has to come before the first run, or ICU would write its own substitutes. The two nulls say
  // that the previous callback and its context are not wanted.
  icu->set_to_unicode_callback(converter.get(), WriteReplacement, &context, nullptr, nullptr,
                               &error);
  if (U_FAILURE(error)) {
    return false;
  }

  // Indexed by byte value, so the loop below needs one lookup for a byte instead of a search
  // through the mends. Zero marks a byte that is left to ICU.
  std::array<char16_t, 256> standalone{};
  bool any_standalone = false;
  for (const ByteMend &mend : kStandaloneMends) {
    if (mend.encoding == encoding) {
      standalone[mend.byte] = mend.code_point;
      any_standalone = true;
    }
  }
  // Without mended bytes the whole input is one run. This matters for ISO-2022-JP, whose escape
  // sequences set a state: each ConvertRun resets the converter, so a cut in the middle would lose
  // that state.
  if (!any_standalone) {
    return ConvertRun(converter.get(), utf8.get(), bytes, out);
  }
  // ICU converts the runs between the mended bytes; since those bytes never
  // belong to a multi-byte sequence, a sequence cut short before one is an
  // error either way.
  std::size_t run_begin = 0;
  // For the ISO-8859-16 bytes 0x41 0xA4 0x42 the loop stops at i = 1: it converts the run "A",
  // appends U+20AC and sets run_begin to 2. The call after the loop then converts "B".
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char16_t mended = standalone[static_cast<unsigned char>(bytes[i])];
    if (mended == 0) {
      continue;
    }
    // The run before the mended byte goes out first, to keep the characters in order. Two mended
    // bytes in a row make this run empty, which adds nothing.
    if (!ConvertRun(converter.get(), utf8.get(), bytes.substr(run_begin, i - run_begin), out)) {
      return false;
    }
    // The mend may itself be U+FFFD, as for 0xDB in windows-874, where the byte has no character.
    AppendUtf8(out, mended);
    run_begin = i + 1;
  }
  // The rest after the last mended byte, or the whole input when none occurred; empty when the
  // input ends in a mended byte.
  return ConvertRun(converter.get(), utf8.get(), bytes.substr(run_begin), out);
}

} // namespace

// Trims ASCII white space at both ends, then compares with each label in turn, so " Latin1 " gives
// windows-1252. The label has to match as a whole. An empty or blank one matches no entry and
// gives nullopt, as an unknown one does.
std::optional<XmlEncoding> FindEncodingByLabel(std::string_view label) {
  while (!label.empty() && IsAsciiWhitespace(label.front())) {
    label.remove_prefix(1);
  }
  while (!label.empty() && IsAsciiWhitespace(label.back())) {
    label.remove_suffix(1);
  }
  for (const Label &entry : kLabels) {
    if (EqualsIgnoringAsciiCase(entry.label, label)) {
      return entry.encoding;
    }
  }
  return std::nullopt;
}

// Only looks at the first bytes: the mark stays in `body`, and skipping it is left to the caller.
// A body shorter than two bytes, or one that starts with the UTF-8 mark, gives nullopt.
std::optional<XmlEncoding> Utf16ByteOrderMark(std::string_view body) {
  if (body.starts_with("\xFE\xFF")) {
    return E::Utf16Be;
  }
  // FF FE 00 00 is the UTF-32LE mark, which begins with the UTF-16LE one and has to be ruled out.
  // The length 4 is needed because a view made from the bare literal would end at the first zero
  // byte, leaving FF FE, and the test would then turn down every UTF-16LE body.
  if (body.starts_with("\xFF\xFE") && !body.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
    return E::Utf16Le;
  }
  return std::nullopt;
}

// The view refers to a string literal in the static table, so it stays valid after the call.
std::string_view EncodingName(XmlEncoding encoding) { return InfoOf(encoding).name; }

// Appends to `out` and never clears it. Only the ICU path can give false, and then `out` may have
// grown by a partial result, so a caller that needs the old content has to cut it back.
bool ConvertToUtf8(XmlEncoding encoding, std::string_view bytes, std::string &out) {
  switch (encoding) {
  // Copied byte for byte, malformed sequences included, and without loading ICU.
  case E::Utf8:
    out.append(bytes);
    return true;
  case E::Replacement:
    // The encodings behind these labels are not read at all: any content is one
    // U+FFFD.
    if (!bytes.empty()) {
      // One character for the whole input, whatever its length; an empty input adds nothing.
      AppendUtf8(out, kReplacementCharacter);
    }
    return true;
  // ASCII bytes stand for themselves and the upper half moves to the private use area: 0x80
  // becomes U+F780, and 0xFF becomes 0xF780 + 0x7F = U+F7FF. Every byte has a character, so this
  // cannot fail.
  case E::XUserDefined:
    for (char c : bytes) {
      // Made unsigned first: where char is signed, 0x80 and above would be negative and pass the
      // test for ASCII.
      const auto byte = static_cast<unsigned char>(c);
      AppendUtf8(out, byte < 0x80 ? char32_t{byte} : 0xF780 + (byte - 0x80));
    }
    return true;
  default:
    // A guess at the size, half as much again as the input: 1,000 bytes reserve room for 1,500.
    // Text in a one-byte Cyrillic encoding can need twice its size, and then the string grows as
    // it is appended to.
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    // The encodings that get here, UTF-16 among them, have an ICU name in their row.
    return ConvertWithIcu(encoding, InfoOf(encoding).icu, bytes, out);
  }
}
