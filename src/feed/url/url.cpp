#include "feed/url/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include <unicode/utf8.h>

#include "base/ascii.hpp"
#include "base/quote.hpp"

namespace {

// The fixed causes of a reference that does not parse. Causes that quote a
// piece of the text are built by the three functions after them.
constexpr std::string_view kControlCharacter = "invalid control character in URL";
constexpr std::string_view kMissingScheme = "missing protocol scheme";
constexpr std::string_view kColonInFirstSegment = "first path segment in URL cannot contain colon";
constexpr std::string_view kInvalidUserInfo = "invalid user info";
constexpr std::string_view kMissingBracket = "missing \"]\" in host";

// The text from the "%" on: the "%" and at most two characters after it.
std::string invalidEscape(std::string_view from_percent) {
  // Two characters take at most eight bytes; cutting first keeps the offsets
  // small.
  const std::string_view head = from_percent.substr(0, 9);
  const auto *bytes = reinterpret_cast<const uint8_t *>(head.data());
  const auto length = static_cast<int32_t>(head.size());
  int32_t end = 1;
  for (int k = 0; k < 2 && end < length; ++k) {
    U8_FWD_1(bytes, end, length);
  }
  return "invalid URL escape " + QuoteText(head.substr(0, static_cast<size_t>(end)));
}

// The text from the offending character on.
std::string invalidHostCharacter(std::string_view from_character) {
  const std::string_view head = from_character.substr(0, 4);
  const auto *bytes = reinterpret_cast<const uint8_t *>(head.data());
  const auto length = static_cast<int32_t>(head.size());
  int32_t end = 0;
  U8_FWD_1(bytes, end, length);
  return "invalid character " + QuoteText(head.substr(0, static_cast<size_t>(end))) +
         " in host name";
}

// `after_host` is what follows the host in the authority: ":" and the port, or
// stray text.
std::string invalidPort(std::string_view after_host) {
  return "invalid port " + QuoteText(after_host) + " after host";
}

std::string parseMessage(std::string_view value, std::string_view cause) {
  std::string message = "parse ";
  message += QuoteText(value);
  message += ": ";
  message += cause;
  return message;
}

// Character classes of RFC 3986, one table read by the predicates below.
enum : uint8_t {
  kAlpha = 1 << 0,
  kSchemeRest = 1 << 1, // letters, digits, "+", "-", "."
  kUnreserved = 1 << 2, // letters, digits, "-", ".", "_", "~"
  kSubDelim = 1 << 3,   // "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "="
  kHexDigit = 1 << 4,
  kPathExtra = 1 << 5,     // ":", "@", "/": with unreserved and sub-delims, a path's own
  kFragmentExtra = 1 << 6, // "?": a fragment may hold it unescaped as well
  kPlain = 1 << 7,         // unreserved, sub-delims, "/" and "?": nothing a check can fault
};

constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> table{};
  const auto mark = [&table](std::string_view chars, uint8_t bits) {
    for (char c : chars) {
      table[static_cast<unsigned char>(c)] |= bits;
    }
  };
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view kDigits = "0123456789";
  mark(kLetters, kAlpha | kSchemeRest | kUnreserved);
  mark(kDigits, kSchemeRest | kUnreserved | kHexDigit);
  mark("abcdefABCDEF", kHexDigit);
  mark("+-.", kSchemeRest);
  mark("-._~", kUnreserved);
  mark("!$&'()*+,;=", kSubDelim);
  mark(":@/", kPathExtra);
  mark("?", kFragmentExtra);
  for (int c = 0; c < 256; ++c) {
    if ((table[c] & (kUnreserved | kSubDelim)) != 0 || c == '/' || c == '?') {
      table[c] |= kPlain;
    }
  }
  return table;
}();

bool has(char c, uint8_t bits) { return (kClass[static_cast<unsigned char>(c)] & bits) != 0; }

constexpr uint8_t kPathSafe = kUnreserved | kSubDelim | kPathExtra;
constexpr uint8_t kFragmentSafe = kPathSafe | kFragmentExtra;

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Whether `text` holds a control character: one pass without an early exit, which the compiler
// makes whole vectors at a time (every reference is checked; nearly all hold none).
bool hasControl(std::string_view text) {
  unsigned char found = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    found |= static_cast<unsigned char>((byte < 0x20) | (byte == 0x7F));
  }
  return found != 0;
}

bool isEscapeAt(std::string_view text, size_t i) {
  return i + 2 < text.size() && text[i] == '%' && has(text[i + 1], kHexDigit) &&
         has(text[i + 2], kHexDigit);
}

// Length of the scheme at the start of `text`, ":" excluded, or 0 when it
// starts with none.
size_t schemeLength(std::string_view text) {
  if (text.empty() || !has(text[0], kAlpha)) {
    return 0;
  }
  size_t i = 1;
  while (i < text.size() && has(text[i], kSchemeRest)) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

// Where what follows the scheme at the start of `text` begins, after its ":"; 0 when it starts
// with none. The scheme of nearly every link, "https:" or "http:", is known by one comparison
// of a word.
size_t afterScheme(std::string_view text) {
  if (text.size() >= 6) {
    uint32_t head;
    uint32_t http;
    std::memcpy(&head, text.data(), sizeof head);
    std::memcpy(&http, "http", sizeof http);
    if (head == http) {
      if (text[4] == ':') {
        return 5;
      }
      if (text[4] == 's' && text[5] == ':') {
        return 6;
      }
    }
  }
  const size_t length = schemeLength(text);
  return length != 0 ? length + 1 : 0;
}

// The classes that the eight bytes at `bytes` all have.
uint8_t classesOfEight(const unsigned char *bytes) {
  return kClass[bytes[0]] & kClass[bytes[1]] & kClass[bytes[2]] & kClass[bytes[3]] &
         kClass[bytes[4]] & kClass[bytes[5]] & kClass[bytes[6]] & kClass[bytes[7]];
}

// Whether `text` is a scheme, if any, and then only characters of kPlain, as most links of a
// feed are. Without ":", "@", "[", "%", "#" and controls after the scheme, nothing the parse
// checks can fail: the authority has no user info or port and a host of allowed characters,
// a first segment no colon, the path no escape, and there is no fragment. Saying so costs a
// look at each byte, far less than the parse.
bool isPlainReference(std::string_view text) {
  const size_t start = afterScheme(text);
  // One test at the end costs less than one for each byte, and eight bytes a step less than
  // one: a link is some dozens of bytes. The bytes short of a step are the last eight, which
  // may overlap those already looked at, when there are eight after the scheme.
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const size_t size = text.size();
  uint8_t all = kPlain;
  size_t i = start;
  for (; i + 8 <= size; i += 8) {
    all &= classesOfEight(bytes + i);
  }
  if (i < size && size - start >= 8) {
    all &= classesOfEight(bytes + size - 8);
  } else {
    for (; i < size; ++i) {
      all &= kClass[bytes[i]];
    }
  }
  return all != 0;
}

using Cause = std::optional<std::string>;

Cause checkEscapes(std::string_view part) {
  for (size_t i = part.find('%'); i != std::string_view::npos; i = part.find('%', i + 1)) {
    if (!isEscapeAt(part, i)) {
      return invalidEscape(part.substr(i));
    }
  }
  return std::nullopt;
}

// An "@" is let through: only the last one ends the user-info.
Cause checkUserInfo(std::string_view user_info, bool hide_characters) {
  for (size_t i = 0; i < user_info.size(); ++i) {
    const char c = user_info[i];
    if (c == '%') {
      if (!isEscapeAt(user_info, i)) {
        return hide_characters ? std::string(kInvalidUserInfo) : invalidEscape(user_info.substr(i));
      }
    } else if (!has(c, kUnreserved | kSubDelim) && c != ':' && c != '@') {
      return std::string(kInvalidUserInfo);
    }
  }
  return std::nullopt;
}

// A registered name: unreserved, sub-delims and escapes, and non-ASCII
// characters of an internationalised name, which are written back as given.
Cause checkRegName(std::string_view host) {
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '%') {
      if (!isEscapeAt(host, i)) {
        return invalidEscape(host.substr(i));
      }
    } else if (static_cast<unsigned char>(c) < 0x80 && !has(c, kUnreserved | kSubDelim)) {
      return invalidHostCharacter(host.substr(i));
    }
  }
  return std::nullopt;
}

// The inside of "[...]": an IPv6 address, with a zone after an escaped "%", or
// an IPvFuture.
Cause checkIpLiteral(std::string_view inside) {
  for (size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c == '%') {
      if (!isEscapeAt(inside, i)) {
        return invalidEscape(inside.substr(i));
      }
    } else if (!has(c, kUnreserved | kSubDelim) && c != ':') {
      return invalidHostCharacter(inside.substr(i));
    }
  }
  return std::nullopt;
}

// The pieces of a reference as views into its text: what a check that builds no Uri parses
// into, by the same parser.
using UriViews = BasicUri<std::string_view>;

template <class Pieces>
Cause parseAuthority(std::string_view authority, bool hide_user_info, Pieces &uri) {
  std::string_view host_port = authority;
  // The last "@" ends the user-info, so a password holding an unescaped "@"
  // still works.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    if (Cause cause = checkUserInfo(user_info, hide_user_info)) {
      return cause;
    }
    uri.has_user_info = true;
    uri.user_info = user_info;
    host_port = authority.substr(at + 1);
  }

  std::string_view host = host_port;
  if (host_port.starts_with('[')) {
    const size_t close = host_port.find(']');
    if (close == std::string_view::npos) {
      return std::string(kMissingBracket);
    }
    host = host_port.substr(0, close + 1);
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty() && after[0] != ':') {
      return invalidPort(after);
    }
  } else if (const size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
    host = host_port.substr(0, colon);
  }

  const std::string_view after_host = host_port.substr(host.size());
  if (!after_host.empty()) {
    const std::string_view port = after_host.substr(1);
    for (char c : port) {
      if (c < '0' || c > '9') {
        return invalidPort(after_host);
      }
    }
    uri.has_port = true;
    uri.port = port;
  }

  Cause cause =
      host.starts_with('[') ? checkIpLiteral(host.substr(1, host.size() - 2)) : checkRegName(host);
  if (cause) {
    return cause;
  }
  uri.host = host;
  return std::nullopt;
}

struct Fault {
  std::string cause;
  bool in_fragment = false; // the message then quotes the whole text, fragment included
};

template <class Pieces>
std::optional<Fault> parseInto(std::string_view text, bool hide_user_info, Pieces &uri) {
  const size_t hash = text.find('#');
  if (hasControl(text)) {
    const auto i = static_cast<size_t>(std::ranges::find_if(text, isControl) - text.begin());
    return Fault{std::string(kControlCharacter), hash != std::string_view::npos && i > hash};
  }

  std::string_view rest = text.substr(0, hash);
  if (rest.starts_with(':')) {
    return Fault{std::string(kMissingScheme)};
  }
  if (const size_t length = schemeLength(rest); length != 0) {
    uri.scheme = rest.substr(0, length);
    rest.remove_prefix(length + 1);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // One pass: find_first_of looks up the set for each character.
    const auto authority_end =
        std::ranges::find_if(rest, [](char c) { return c == '/' || c == '?'; });
    const size_t end = authority_end == rest.end()
                           ? std::string_view::npos
                           : static_cast<size_t>(authority_end - rest.begin());
    uri.has_authority = true;
    if (Cause cause = parseAuthority(rest.substr(0, end), hide_user_info, uri)) {
      return Fault{std::move(*cause)};
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }

  const size_t question = rest.find('?');
  const std::string_view path = rest.substr(0, question);
  // Without a scheme, a colon in the first segment would read as one (RFC 3986
  // section 4.2).
  if (uri.scheme.empty() && !uri.has_authority &&
      path.substr(0, path.find('/')).find(':') != std::string_view::npos) {
    return Fault{std::string(kColonInFirstSegment)};
  }
  if (Cause cause = checkEscapes(path)) {
    return Fault{std::move(*cause)};
  }
  uri.path = path;
  if (question != std::string_view::npos) {
    // The query is kept as written: feeds put stray "%" and spaces there, and
    // it is never decoded here.
    uri.has_query = true;
    uri.query = rest.substr(question + 1);
  }

  if (hash != std::string_view::npos) {
    const std::string_view fragment = text.substr(hash + 1);
    if (Cause cause = checkEscapes(fragment)) {
      return Fault{std::move(*cause), true};
    }
    uri.has_fragment = true;
    uri.fragment = fragment;
  }
  return std::nullopt;
}

// `cause` without the piece of the address it quotes when `shown`, the address as the message
// shows it, hides that piece: a piece of a password must not come back through the cause.
std::string withoutHiddenPiece(std::string cause, std::string_view shown) {
  for (std::string_view quoting : {"invalid URL escape ", "invalid character ", "invalid port "}) {
    if (!cause.starts_with(quoting)) {
      continue;
    }
    const size_t open = quoting.size();
    const size_t close = cause.rfind('"');
    if (close <= open || cause[open] != '"') {
      return cause;
    }
    const std::string_view quoted = std::string_view(cause).substr(open + 1, close - open - 1);
    if (QuoteText(shown).find(quoted) == std::string::npos) {
      cause.erase(open - 1, close - open + 2);
    }
    return cause;
  }
  return cause;
}

std::unexpected<Error> parseFailure(std::string_view text, const Fault &fault, bool redact) {
  const std::string_view value = fault.in_fragment ? text : text.substr(0, text.find('#'));
  if (redact) {
    const std::string shown = RedactAddress(value);
    return Fail(parseMessage(shown, withoutHiddenPiece(fault.cause, shown)));
  }
  return Fail(parseMessage(value, fault.cause));
}

Result<Uri> parse(std::string_view text, bool redact) {
  Uri uri;
  if (std::optional<Fault> fault = parseInto(text, redact, uri)) {
    return parseFailure(text, *fault, redact);
  }
  return uri;
}

void appendEscaped(std::string &out, std::string_view part, uint8_t safe) {
  for (size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (has(part[i], safe) || isEscapeAt(part, i)) {
      out += part[i];
    } else {
      out += '%';
      AppendUpperHex(out, c, 2);
    }
  }
}

bool isEmptyReference(const Uri &reference) {
  return reference.scheme.empty() && !reference.has_authority && reference.path.empty() &&
         !reference.has_query && !reference.has_fragment;
}

// RFC 3986 section 5.2.4, in one pass: `out` is the output buffer, `i` the
// start of what is left of the input.
std::string removeDotSegments(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  const auto dropLastSegment = [&out] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  size_t i = 0;
  while (i < path.size()) {
    const std::string_view in = path.substr(i);
    if (in.starts_with("../")) {
      i += 3;
    } else if (in.starts_with("./")) {
      i += 2;
    } else if (in.starts_with("/./")) {
      i += 2; // leaves "/" at the start of the input
    } else if (in == "/.") {
      out += '/';
      break;
    } else if (in.starts_with("/../")) {
      i += 3;
      dropLastSegment();
    } else if (in == "/..") {
      dropLastSegment();
      out += '/';
      break;
    } else if (in == "." || in == "..") {
      break;
    } else {
      const size_t end = path.find('/', i + 1);
      const size_t stop = end == std::string_view::npos ? path.size() : end;
      out.append(path.substr(i, stop - i));
      i = stop;
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const Uri &base, std::string_view reference_path) {
  std::string merged;
  if (base.has_authority && base.path.empty()) {
    merged = "/";
  } else if (const size_t slash = base.path.rfind('/'); slash != std::string::npos) {
    merged.assign(base.path, 0, slash + 1);
  }
  merged.append(reference_path);
  return merged;
}

void copyAuthority(const Uri &from, Uri &to) {
  to.has_authority = from.has_authority;
  to.has_user_info = from.has_user_info;
  to.user_info = from.user_info;
  to.host = from.host;
  to.has_port = from.has_port;
  to.port = from.port;
}

} // namespace

Result<Uri> ParseUriReference(std::string_view text) { return parse(text, false); }

Status ParseUriReferenceInto(std::string_view text, Uri &uri) {
  // Emptied field by field: the strings keep their room.
  uri.scheme.clear();
  uri.has_authority = false;
  uri.has_user_info = false;
  uri.user_info.clear();
  uri.host.clear();
  uri.has_port = false;
  uri.port.clear();
  uri.path.clear();
  uri.has_query = false;
  uri.query.clear();
  uri.has_fragment = false;
  uri.fragment.clear();
  if (std::optional<Fault> fault = parseInto(text, false, uri)) {
    return parseFailure(text, *fault, false);
  }
  return {};
}

namespace {

// CheckUriReference for a reference that is not plain: apart, so that the plain ones, nearly
// all, set up none of the parse's frame.
[[gnu::noinline]] Status checkParsedReference(std::string_view text) {
  UriViews views;
  if (std::optional<Fault> fault = parseInto(text, false, views)) {
    return parseFailure(text, *fault, false);
  }
  return {};
}

} // namespace

Status CheckUriReference(std::string_view text) {
  if (isPlainReference(text)) {
    return {};
  }
  return checkParsedReference(text);
}

Result<Uri> ParseAddress(std::string_view address) { return parse(address, true); }

std::string FormatUri(const Uri &uri) {
  std::string out;
  out.reserve(uri.scheme.size() + uri.user_info.size() + uri.host.size() + uri.port.size() +
              uri.path.size() + uri.query.size() + uri.fragment.size() + 16);
  out += AsciiLowered(uri.scheme);
  if (!uri.scheme.empty()) {
    out += ':';
  }
  if (uri.has_authority) {
    out += "//";
    if (uri.has_user_info) {
      out += uri.user_info;
      out += '@';
    }
    out += uri.host;
    if (uri.has_port) {
      out += ':';
      out += uri.port;
    }
  } else if (uri.path.starts_with("//")) {
    // Keeps a path that begins with "//" from reading back as an authority.
    out += "/.";
  } else if (uri.scheme.empty() &&
             uri.path.substr(0, uri.path.find('/')).find(':') != std::string::npos) {
    // Keeps a first segment with a colon from reading back as a scheme.
    out += "./";
  }
  appendEscaped(out, uri.path, kPathSafe);
  if (uri.has_query) {
    out += '?';
    out += uri.query;
  }
  if (uri.has_fragment) {
    out += '#';
    appendEscaped(out, uri.fragment, kFragmentSafe);
  }
  return out;
}

Uri ResolveReference(const Uri &base, const Uri &reference) {
  if (isEmptyReference(reference)) {
    return base;
  }
  Uri target;
  if (!reference.scheme.empty()) {
    target = reference;
    target.path = removeDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  if (reference.has_authority) {
    copyAuthority(reference, target);
    target.path = removeDotSegments(reference.path);
    target.has_query = reference.has_query;
    target.query = reference.query;
  } else {
    copyAuthority(base, target);
    if (reference.path.empty()) {
      target.path = base.path;
      const Uri &query_from = reference.has_query ? reference : base;
      target.has_query = query_from.has_query;
      target.query = query_from.query;
    } else if (reference.path.starts_with('/')) {
      target.path = removeDotSegments(reference.path);
      target.has_query = reference.has_query;
      target.query = reference.query;
    } else {
      target.path = removeDotSegments(mergePaths(base, reference.path));
      target.has_query = reference.has_query;
      target.query = reference.query;
    }
  }
  target.has_fragment = reference.has_fragment;
  target.fragment = reference.fragment;
  return target;
}

Uri ResolveAsDirectory(const Uri &base, const Uri &reference) {
  if (isEmptyReference(reference) || base.path.empty() || base.path.ends_with('/')) {
    return ResolveReference(base, reference);
  }
  Uri directory = base;
  directory.path += '/';
  return ResolveReference(directory, reference);
}

std::string RedactAddress(std::string_view address) {
  const size_t scheme = schemeLength(address);
  const size_t start = scheme == 0 ? 0 : scheme + 1;
  if (address.substr(start, 2) != "//") {
    return std::string(address);
  }
  const size_t authority_start = start + 2;
  const std::string_view authority = address.substr(
      authority_start, address.find_first_of("/?#", authority_start) - authority_start);
  // An authority that does not parse has no user-info that can be told from the rest with
  // certainty (a password may hold a "/" or a "#"): all of it before the last "@" is hidden.
  UriViews parsed;
  if (hasControl(authority) || parseAuthority(authority, true, parsed)) {
    std::string out(address.substr(0, authority_start));
    out += "***";
    if (const size_t last_at = address.rfind('@');
        last_at != std::string_view::npos && last_at >= authority_start) {
      out += address.substr(last_at);
    }
    return out;
  }
  const size_t at = authority.rfind('@');
  const size_t colon = authority.find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
    return std::string(address);
  }
  std::string out(address.substr(0, authority_start + colon + 1));
  out += "***";
  out += address.substr(authority_start + at);
  return out;
}
