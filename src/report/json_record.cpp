/*
 * Turns a release or a commit into one line of JSON. Each formatter appends its members in a fixed
 * order, and every field value passes through JsonString, which decodes the text one code point at
 * a time and escapes, replaces or copies it. The target only changes which code points are
 * escaped.
 */
#include "report/json_record.hpp"

#include <cstdint>

#include <unicode/utf8.h>

#include "base/ascii.hpp"
#include "base/terminal_text.hpp"
#include "base/utf8.hpp"
#include "report/report_time.hpp"

namespace {

// Characters a terminal acts on instead of showing; a JSON string on a terminal escapes the
// marks of bidirectional text too (ALM, LRM, RLM).
bool actsOnTerminal(char32_t cp) {
  return SteersTerminal(cp) || cp == 0x061C || cp == 0x200E || cp == 0x200F;
}

void appendEscape(std::string &out, char32_t cp) {
  out += "\\u";
  AppendLowerHex(out, cp, 4);
}

// The key is copied unescaped, so it must hold no quote, backslash or control character; the
// commas between members are left to the caller.
void appendMember(std::string &out, std::string_view key, std::string_view value,
                  JsonTarget target) {
  out += '"';
  out += key;
  out += "\":";
  out += JsonString(value, target);
}

} // namespace

std::string JsonString(std::string_view text, JsonTarget target) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  for (std::int64_t at = 0; at < length;) {
    const std::int64_t start = at;
    UChar32 cp = 0;
    // Moves `at` past at least one byte even when the sequence is ill-formed, which leaves cp
    // negative, so the loop always ends.
    U8_NEXT(bytes, at, length, cp);
    if (cp < 0) {
      AppendUtf8(out, U'\uFFFD');
      continue;
    }
    // `continue` in a case goes on with the for loop, so an escaped character skips the verbatim
    // copy below.
    switch (cp) {
    case '"':
      out += "\\\"";
      continue;
    case '\\':
      out += "\\\\";
      continue;
    case '\b':
      out += "\\b";
      continue;
    case '\f':
      out += "\\f";
      continue;
    case '\n':
      out += "\\n";
      continue;
    case '\r':
      out += "\\r";
      continue;
    case '\t':
      out += "\\t";
      continue;
    default:
      break;
    }
    // U+2028 and U+2029 end lines for JavaScript and for Python's splitlines(): escaped on
    // every target, so a consumer that splits on them still sees one record a line.
    if (cp < 0x20 || cp == 0x2028 || cp == 0x2029 ||
        (target == JsonTarget::Terminal && actsOnTerminal(static_cast<char32_t>(cp)))) {
      appendEscape(out, static_cast<char32_t>(cp));
      continue;
    }
    // A two-byte character at offset 3 has start 3 and at 5, so both its bytes are copied
    // unchanged.
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  out += '"';
  return out;
}

std::string FormatReleaseJson(const Release &release, std::string_view feed, JsonTarget target) {
  std::string line = "{\"run\":\"release\",";
  appendMember(line, "title", release.Tag, target);
  line += ',';
  appendMember(line, "time", FormatReportTimeRfc3339(release.Date), target);
  line += ',';
  appendMember(line, "content", release.Content, target);
  line += ',';
  appendMember(line, "link", release.URL, target);
  line += ',';
  appendMember(line, "feed", feed, target);
  // Line feeds inside fields were escaped as \n, so this is the only raw one in the record.
  line += "}\n";
  return line;
}

std::string FormatCommitJson(const Commit &commit, std::string_view feed, JsonTarget target) {
  std::string line = "{\"run\":\"commit\",";
  appendMember(line, "title", commit.Title, target);
  line += ',';
  appendMember(line, "time", FormatReportTimeRfc3339(commit.Date), target);
  line += ',';
  appendMember(line, "link", commit.URL, target);
  line += ',';
  appendMember(line, "feed", feed, target);
  line += "}\n";
  return line;
}
