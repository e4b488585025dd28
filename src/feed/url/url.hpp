// URI references (RFC 3986): parsing, the normal form written back, resolution
// against a base, and the form of an address shown in messages. Used by
// fetching and by the feed readers. Parsing is lenient where feeds are sloppy
// (spaces and non-ASCII characters in a path or a fragment are taken and
// escaped when written back); it fails on what cannot be repaired: control
// characters, a "%" without two hexadecimal digits, a bad host, port or
// user-info.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

// A parsed URI reference. Components are held as written (escapes kept, scheme
// in its letter case); the has_* flags tell an empty component from a missing
// one. An IP literal host keeps its brackets ("[::1]"). `Text` holds each
// component: a string, or a view into the text parsed, which a check fills.
template <class Text> struct BasicUri {
  Text scheme;
  bool has_authority = false;
  bool has_user_info = false;
  Text user_info;
  Text host;
  bool has_port = false;
  Text port;
  Text path;
  bool has_query = false;
  Text query;
  bool has_fragment = false;
  Text fragment;
};
using Uri = BasicUri<std::string>;

// Parses a URI reference; the error reads `parse "VALUE": CAUSE`, VALUE quoted
// and cut before its "#" when the fault lies before the "#".
[[nodiscard]] Result<Uri> ParseUriReference(std::string_view text);
// ParseUriReference into `uri`, whose strings keep the room they hold: checking the references
// of many elements then allocates nothing for each. On failure `uri` is left half filled.
[[nodiscard]] Status ParseUriReferenceInto(std::string_view text, Uri &uri);
// Whether ParseUriReference would parse `text`, with the same error when not; nothing is built
// or copied.
[[nodiscard]] Status CheckUriReference(std::string_view text);

// ParseUriReference for an address that messages show: the error's VALUE is
// redacted as by RedactAddress, and a fault inside the user-info quotes none of
// its characters.
[[nodiscard]] Result<Uri> ParseAddress(std::string_view address);

// The normal form: scheme in lower case; in path and fragment every character
// that may not stand unescaped percent-encoded as UTF-8, escapes already
// present kept; query and host as parsed.
std::string FormatUri(const Uri &uri);

// RFC 3986 section 5.2 resolution with dot-segment removal; an empty reference
// gives the base unchanged.
Uri ResolveReference(const Uri &base, const Uri &reference);

// The same, but a non-empty base path that does not end in "/" first counts as
// a directory; an empty reference gives the base unchanged.
Uri ResolveAsDirectory(const Uri &base, const Uri &reference);

// The address as messages show it: the password of its user-info replaced by
// "***", every other byte as given. Works on text that does not parse as well.
std::string RedactAddress(std::string_view address);
