// Character encodings that an XML declaration may name: the WHATWG Encoding
// Standard's table of labels, and the conversion of bytes in one of its
// encodings to UTF-8. ICU converts the table-based encodings, mended where ICU
// reads bytes otherwise than the Standard does; the "replacement" and
// "x-user-defined" decoders are written here. Finding the declaration and
// deciding what to convert belong to the XML reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The encodings of the Standard, one value each.
enum class XmlEncoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

// The encoding a label names, after trimming ASCII white space and ignoring the
// case of ASCII letters ("Latin1 " names windows-1252); nothing for a label the
// table does not list.
std::optional<XmlEncoding> FindEncodingByLabel(std::string_view label);

// The encoding's name in the Standard, such as "windows-1252".
std::string_view EncodingName(XmlEncoding encoding);

// The UTF-16 encoding whose byte-order mark `body` starts with: FF FE is
// UTF-16LE, FE FF UTF-16BE. FF FE 00 00, the mark of UTF-32LE, is none, so
// UTF-32 bodies are left as they are. The mark is kUtf16MarkSize bytes.
std::optional<XmlEncoding> Utf16ByteOrderMark(std::string_view body);
inline constexpr std::size_t kUtf16MarkSize = 2;

// Appends `bytes`, read in `encoding`, to `out` as UTF-8; a byte sequence that
// the encoding does not map gives U+FFFD. False only when ICU cannot provide
// the encoding's converter; `out` then holds a partial result.
[[nodiscard]] bool ConvertToUtf8(XmlEncoding encoding, std::string_view bytes, std::string &out);
