// Writing a parsed HTML tree back as text, the system's own way: elements with
// their attributes in order (namespace prefixes xlink:, xml:, xmlns: where the
// parser gave one), void elements closed by "/>", one more line feed after pre,
// listing and textarea when their text begins with one, the text of raw-text
// elements unescaped, nothing after a plaintext element, document types in
// their PUBLIC/SYSTEM forms, and escaping of & ' < > " and carriage return
// only. The tree is walked with an explicit stack, so its depth does not
// matter.
#pragma once

#include <gumbo.h>

#include <optional>
#include <string>

#include "feed/html/html_parse.hpp"

// The serialisation of the child nodes of `parent` (an element or a template),
// in order; the element itself is not written. Nothing when the tree cannot be
// written: an element of a void name that has child nodes (the void form would
// lose them).
[[nodiscard]] std::optional<std::string> SerializeChildren(const GumboNode &parent);

// The serialisation of the whole document: its document type and its child
// nodes in order. Nothing when the tree cannot be written, as above.
[[nodiscard]] std::optional<std::string> SerializeDocument(const HtmlDocument &document);
