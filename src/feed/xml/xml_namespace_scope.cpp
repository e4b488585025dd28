#include "feed/xml/xml_namespace_scope.hpp"

#include <utility>

#include "base/ascii.hpp"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

} // namespace

std::string_view XmlNamespaceScope::ResolvePrefix(std::string_view prefix) const {
  if (prefix == "xml") {
    return kXmlNamespace;
  }
  if (const auto found = prefix_top_.find(prefix); found != prefix_top_.end()) {
    return bindings_[found->second].uri;
  }
  return prefix; // bound by no declaration: stays as written
}

// Declarations live on one stack. Besides the innermost declaration of each
// prefix, the scope keeps, for each namespace, a list of its declarations that
// no inner declaration of the same prefix hides, so that DeclaredPrefix is one
// lookup however many declarations are in scope. A hidden declaration leaves
// its list and, as declarations end in reverse order, goes back to the very
// place it left when the one hiding it ends.
void XmlNamespaceScope::Declare(std::string_view prefix, std::string_view uri, bool copy_uri) {
  ++changes_;
  Binding binding{};
  if (copy_uri) {
    owned_strings_.emplace_back(uri);
    uri = owned_strings_.back();
    ++binding.owned;
  }
  binding.prefix = prefix;
  binding.uri = uri;
  binding.lower_prefix = prefix;
  if (HasAsciiUpper(prefix)) {
    owned_strings_.push_back(AsciiLowered(prefix));
    binding.lower_prefix = owned_strings_.back();
    ++binding.owned;
  }
  const auto index = static_cast<std::uint32_t>(bindings_.size());
  if (prefix.empty()) {
    binding.hidden = default_top_;
    default_top_ = index;
  } else {
    auto [slot, inserted] = prefix_top_.try_emplace(prefix, kNone);
    binding.hidden = slot->second;
    slot->second = index;
  }
  binding.uri_prev = kNone;
  binding.uri_next = kNone;
  bindings_.push_back(binding);
  if (binding.hidden != kNone && !bindings_[binding.hidden].uri.empty()) {
    Unlink(binding.hidden);
  }
  if (!uri.empty()) {
    const auto found = uri_top_.find(uri);
    const std::uint32_t previous = found == uri_top_.end() ? kNone : found->second;
    bindings_[index].uri_prev = previous;
    if (previous != kNone) {
      bindings_[previous].uri_next = index;
    }
    SetUriTop(uri, index);
  }
}

// The map's key is a view of the uri of the very binding that the entry names,
// so it lives exactly as long as that binding: a uri decoded into
// owned_strings_ is freed (or its place reused) when its declaration ends.
void XmlNamespaceScope::SetUriTop(std::string_view uri, std::uint32_t top) {
  const auto found = uri_top_.find(uri);
  if (top == kNone) {
    if (found != uri_top_.end()) {
      uri_top_.erase(found);
    }
    return;
  }
  const std::string_view key = bindings_[top].uri;
  if (found == uri_top_.end()) {
    uri_top_.emplace(key, top);
  } else if (found->first.data() == key.data()) {
    found->second = top;
  } else {
    auto node = uri_top_.extract(found);
    node.key() = key;
    node.mapped() = top;
    uri_top_.insert(std::move(node));
  }
}

void XmlNamespaceScope::EndInnermost() {
  ++changes_;
  const auto index = static_cast<std::uint32_t>(bindings_.size() - 1);
  const Binding binding = bindings_[index];
  if (!binding.uri.empty()) {
    if (binding.uri_prev != kNone) {
      bindings_[binding.uri_prev].uri_next = kNone;
    }
    SetUriTop(binding.uri, binding.uri_prev);
  }
  if (binding.hidden != kNone && !bindings_[binding.hidden].uri.empty()) {
    Relink(binding.hidden);
  }
  if (binding.prefix.empty()) {
    default_top_ = binding.hidden;
  } else if (binding.hidden == kNone) {
    prefix_top_.erase(binding.prefix);
  } else {
    prefix_top_[binding.prefix] = binding.hidden;
  }
  bindings_.pop_back();
  for (std::uint8_t k = 0; k < binding.owned; ++k) {
    owned_strings_.pop_back();
  }
}

void XmlNamespaceScope::Unlink(std::uint32_t index) {
  const Binding &binding = bindings_[index];
  if (binding.uri_prev != kNone) {
    bindings_[binding.uri_prev].uri_next = binding.uri_next;
  }
  if (binding.uri_next != kNone) {
    bindings_[binding.uri_next].uri_prev = binding.uri_prev;
  } else {
    SetUriTop(binding.uri, binding.uri_prev);
  }
}

void XmlNamespaceScope::Relink(std::uint32_t index) {
  const Binding &binding = bindings_[index];
  if (binding.uri_prev != kNone) {
    bindings_[binding.uri_prev].uri_next = index;
  }
  if (binding.uri_next != kNone) {
    bindings_[binding.uri_next].uri_prev = index;
  } else {
    SetUriTop(binding.uri, index);
  }
}

std::optional<std::string_view> XmlNamespaceScope::DeclaredPrefix(std::string_view space) const {
  if (space.empty()) {
    return std::nullopt;
  }
  const auto found = uri_top_.find(space);
  if (found == uri_top_.end() || found->second == kNone) {
    return std::nullopt;
  }
  return bindings_[found->second].lower_prefix;
}
