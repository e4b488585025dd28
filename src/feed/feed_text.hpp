// The text rule of feed text elements: the raw inner markup of an element as
// written in the document, trimmed, then its CDATA sections, character
// references, HTML or base64 read by the element's type. The XML reading that
// finds the raw inner markup and the attributes is the reader's; this module
// only turns them into text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "feed/url/url.hpp"

// The CDATA rule: CDATA sections ("<![CDATA[" to the first "]]>" after it) give
// their characters unchanged, the text outside them goes through
// DecodeCharacterReferences, and the results are joined in order. A "<![CDATA["
// without a later "]]>" opens no section.
std::string ApplyCdataRule(std::string_view text);

// The text that ReadPlainText gives, and that ReadAtomText gives without type and mode, as a
// view of `raw_inner` when that is the trimmed markup itself: it holds no reference and no
// markup ("&" or "<"). None otherwise.
std::optional<std::string_view> PlainTextAsWritten(std::string_view raw_inner);

// The text of a standard RSS element (and of Atom text of type "text"):
// `raw_inner` trimmed of Unicode white space, then the CDATA rule.
std::string ReadPlainText(std::string_view raw_inner);

// The text of an Atom text element (title, content, the date elements) from its
// raw inner markup and its "type" and "mode" attribute values as written
// (missing ones empty; letter case does not matter). `base` is the base URI in
// force at the element itself, nullopt for none; it is used to resolve links in
// HTML. Never fails: what does not decode stays as it is.
std::string ReadAtomText(std::string_view raw_inner, std::string_view type, std::string_view mode,
                         const std::optional<Uri> &base);
