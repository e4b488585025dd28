/*
 * Checks a name against the whole-name rules first, then byte by byte, then component by component
 * between slashes; the first broken rule refuses it.
 */
#include "branch_name.hpp"

namespace {

bool isForbiddenByte(char c) {
  // Unsigned, so that the bytes of non-ASCII UTF-8 characters compare above 0x7F and pass; as
  // negative chars they would fall below 0x20.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F ||
         std::string_view(" ~^:?*[\\").find(c) != std::string_view::npos;
}

bool isGoodComponent(std::string_view component) {
  return !component.empty() && !component.starts_with('.') && !component.ends_with(".lock");
}

} // namespace

bool IsBranchName(std::string_view name) {
  if (name.empty() || name == "@" || name == "HEAD" || name.starts_with('-') ||
      name.ends_with('.') || name.find("..") != std::string_view::npos ||
      name.find("@{") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (isForbiddenByte(c)) {
      return false;
    }
  }
  // Every component between slashes: none empty (a leading, trailing or doubled "/").
  for (std::string_view rest = name;;) {
    const size_t slash = rest.find('/');
    if (!isGoodComponent(rest.substr(0, slash))) {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    // A trailing slash leaves an empty rest, which the next round refuses: "a/" gives "a", then
    // "".
    rest.remove_prefix(slash + 1);
  }
}
