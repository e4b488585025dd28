// The HTML standard's table of named character references, generated into
// char_refs_table.cpp by scripts/gen_char_refs.py. Only the decoder in
// char_refs.cpp reads it.
#pragma once

#include <span>
#include <string_view>

// One named reference: the name as written after "&" (with its ";" where the
// table has one; the legacy names without ";" are entries of their own) and the
// UTF-8 text it stands for.
struct NamedCharacterReference {
  std::string_view name;
  std::string_view value;
};

// All named references, sorted by name (byte order) for binary search.
std::span<const NamedCharacterReference> NamedCharacterReferences();
