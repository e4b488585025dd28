#include "feed/feed_text.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/white_space.hpp"
#include "feed/html/char_refs.hpp"
#include "feed/html/html_content.hpp"

namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

} // namespace

std::string ApplyCdataRule(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find(kCdataOpen, pos);
    const std::size_t close = open == std::string_view::npos
                                  ? std::string_view::npos
                                  : text.find(kCdataClose, open + kCdataOpen.size());
    if (close == std::string_view::npos) {
      // No further complete section: the rest is one outside piece, an unclosed
      // "<![CDATA[" included.
      out += DecodeCharacterReferences(text.substr(pos));
      return out;
    }
    out += DecodeCharacterReferences(text.substr(pos, open - pos));
    const std::size_t content = open + kCdataOpen.size();
    out.append(text.substr(content, close - content));
    pos = close + kCdataClose.size();
  }
}

std::optional<std::string_view> PlainTextAsWritten(std::string_view raw_inner) {
  const std::string_view text = TrimWhiteSpace(raw_inner);
  const bool plain = std::ranges::none_of(text, [](char c) { return c == '&' || c == '<'; });
  return plain ? std::optional(text) : std::nullopt;
}

std::string ReadPlainText(std::string_view raw_inner) {
  return ApplyCdataRule(TrimWhiteSpace(raw_inner));
}

std::string ReadAtomText(std::string_view raw_inner, std::string_view type, std::string_view mode,
                         const std::optional<Uri> &base) {
  // Trimmed before any decoding, so a leading reference to a space survives as
  // a space.
  const std::string_view text = TrimWhiteSpace(raw_inner);
  const std::string lower_type = AsciiLowered(type);
  const bool is_html = lower_type == "html";
  const bool is_xhtml = lower_type.find("xhtml") != std::string::npos;
  const bool has_cdata = text.find(kCdataOpen) != std::string_view::npos;
  const bool is_plain = lower_type == "text" || lower_type.starts_with("text/") ||
                        (lower_type.empty() && mode.empty());

  // Text with CDATA sections is read by the CDATA rule whatever the type (no
  // wrapping div is removed on this path); plain text without sections comes to
  // the same rule, which then only decodes references. This is the one reading
  // of plain text, shared with RSS.
  if (has_cdata || is_plain) {
    std::string value = ApplyCdataRule(text);
    if (has_cdata && (is_html || is_xhtml))
      return ResolveLinksInHtml(base, value);
    return value;
  }
  if (is_xhtml)
    return ResolveLinksInUnwrappedDiv(base, text);
  if (is_html) {
    // Escaped markup, the usual form, holds no "<" and so no div to remove, and without a
    // base there is no link pass: the text is decoded once and not copied through them.
    std::string decoded = text.find('<') == std::string_view::npos
                              ? DecodeCharacterReferences(text)
                              : DecodeCharacterReferences(UnwrapSingleDiv(text));
    if (base)
      return ResolveLinksInHtml(base, decoded);
    // The decoding buffer was sized for the escaped text; the value is kept for the whole run,
    // so it gives the slack back (one copy, as the link pass would have made).
    decoded.shrink_to_fit();
    return decoded;
  }
  // Any other type, or no type with a mode: base64, or the text as written when
  // it is none.
  if (std::optional<std::string> bytes = DecodeBase64(text))
    return *std::move(bytes);
  return std::string(text);
}
