#include "feed/xml/xml_namespace_scope.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "base/same_bytes.hpp"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Prefixes are a few bytes and mostly differ in length or in their first byte: a loop costs
// less than the library's comparison.
bool SamePrefix(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k] != b[k]) {
      return false;
    }
  }
  return true;
}

} // namespace

// Inlined into both its callers: the call cost about a third of a lookup among a few
// declarations, as an element's prefixed name takes.
[[gnu::always_inline]] inline std::uint32_t
XmlNamespaceScope::InnermostOf(std::string_view prefix) const {
  if (indexed_) {
    const auto found = prefix_top_.find(prefix);
    return found != prefix_top_.end() ? found->second : kNone;
  }
  for (auto index = static_cast<std::uint32_t>(bindings_.size()); index-- > 0;) {
    if (SamePrefix(bindings_[index].prefix, prefix)) {
      return index;
    }
  }
  return kNone;
}

std::string_view XmlNamespaceScope::ResolvePrefix(std::string_view prefix) const {
  if (prefix == "xml") {
    return kXmlNamespace;
  }
  const std::uint32_t top = InnermostOf(prefix);
  return top != kNone ? bindings_[top].uri : prefix; // bound by no declaration: as written
}

// Declarations live on one stack. A few are looked up one by one; when there are many, the
// scope keeps, besides the innermost declaration of each prefix, for each namespace a list of
// its declarations that no inner declaration of the same prefix hides, so that DeclaredPrefix
// is one lookup however many declarations are in scope. A hidden declaration leaves its list
// and, as declarations end in reverse order, goes back to the very place it left when the one
// hiding it ends.
void XmlNamespaceScope::Declare(std::string_view prefix, std::string_view uri, bool copy_uri) {
  // Over the same declarations, the same declaration is the binding made last time, when no
  // string of its own nor the maps are involved: the namespace that a feed declares on every
  // entry takes this way, without the set-up of the rest.
  const std::size_t place = bindings_.size();
  if (place < last_declarations_.size() && place < kLinearLimit && !indexed_ && !copy_uri) {
    const LastDeclaration &last = last_declarations_[place];
    if (last.over == state_ && last.binding.owned == 0 && last.uri.size() == uri.size() &&
        SamePrefix(last.prefix, prefix) && SameBytes(last.uri.data(), uri)) {
      state_ = last.state;
      bindings_.push_back(last.binding);
      if (prefix.empty()) {
        default_top_ = static_cast<std::uint32_t>(place);
      }
      return;
    }
  }
  DeclareAnew(prefix, uri, copy_uri);
}

void XmlNamespaceScope::DeclareAnew(std::string_view prefix, std::string_view uri, bool copy_uri) {
  const std::size_t place = bindings_.size();
  if (last_declarations_.size() <= place) {
    last_declarations_.resize(place + 1);
  }
  LastDeclaration &last = last_declarations_[place];
  const bool again = !copy_uri && last.over == state_ && last.uri.size() == uri.size() &&
                     SamePrefix(last.prefix, prefix) && SameBytes(last.uri.data(), uri);
  Binding binding{};
  binding.state_before = state_;
  if (again) {
    state_ = last.state;
    uri = last.uri;
  } else {
    state_ = ++states_made_;
    // A namespace copied out of the document ends with its declaration: not kept.
    last =
        copy_uri ? LastDeclaration{} : LastDeclaration{binding.state_before, prefix, uri, state_};
  }
  if (copy_uri) {
    owned_strings_.emplace_back(uri);
    uri = owned_strings_.back();
    ++binding.owned;
  }
  binding.prefix = prefix;
  binding.uri = uri;
  binding.lower_prefix = prefix.data();
  if (HasAsciiUpper(prefix)) {
    owned_strings_.push_back(AsciiLowered(prefix));
    binding.lower_prefix = owned_strings_.back().data();
    ++binding.owned;
  }
  const auto index = static_cast<std::uint32_t>(bindings_.size());
  if (prefix.empty()) {
    binding.hidden = default_top_;
    default_top_ = index;
  } else {
    binding.hidden = InnermostOf(prefix);
  }
  binding.uri_prev = kNone;
  binding.uri_next = kNone;
  bindings_.push_back(binding);
  if (last.state == state_) {
    last.binding = binding;
  }
  if (indexed_) {
    Index(index);
  } else if (bindings_.size() > kLinearLimit) {
    StartIndex();
  }
}

void XmlNamespaceScope::Index(std::uint32_t index) {
  const Binding &binding = bindings_[index];
  if (!binding.prefix.empty()) {
    prefix_top_[binding.prefix] = index;
  }
  if (binding.hidden != kNone && !bindings_[binding.hidden].uri.empty()) {
    Unlink(binding.hidden);
  }
  if (!binding.uri.empty()) {
    const auto found = uri_top_.find(binding.uri);
    const std::uint32_t previous = found == uri_top_.end() ? kNone : found->second;
    bindings_[index].uri_prev = previous;
    if (previous != kNone) {
      bindings_[previous].uri_next = index;
    }
    SetUriTop(binding.uri, index);
  }
}

// Entering the declarations in order builds what declaring them one by one would have.
void XmlNamespaceScope::StartIndex() {
  indexed_ = true;
  for (std::uint32_t index = 0; index < bindings_.size(); ++index) {
    bindings_[index].uri_prev = kNone;
    bindings_[index].uri_next = kNone;
    Index(index);
  }
}

void XmlNamespaceScope::StopIndex() {
  indexed_ = false;
  prefix_top_.clear();
  uri_top_.clear();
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
  const Binding &innermost = bindings_.back();
  if (!indexed_ && innermost.owned == 0) { // nearly always: nothing else to undo
    state_ = innermost.state_before;
    if (innermost.prefix.empty()) {
      default_top_ = innermost.hidden;
    }
    bindings_.pop_back();
    return;
  }
  const auto index = static_cast<std::uint32_t>(bindings_.size() - 1);
  const Binding binding = bindings_[index];
  state_ = binding.state_before;
  if (indexed_) {
    if (!binding.uri.empty()) {
      if (binding.uri_prev != kNone) {
        bindings_[binding.uri_prev].uri_next = kNone;
      }
      SetUriTop(binding.uri, binding.uri_prev);
    }
    if (binding.hidden != kNone && !bindings_[binding.hidden].uri.empty()) {
      Relink(binding.hidden);
    }
    if (!binding.prefix.empty() && binding.hidden == kNone) {
      prefix_top_.erase(binding.prefix);
    } else if (!binding.prefix.empty()) {
      prefix_top_[binding.prefix] = binding.hidden;
    }
  }
  if (binding.prefix.empty()) {
    default_top_ = binding.hidden;
  }
  bindings_.pop_back();
  for (std::uint8_t k = 0; k < binding.owned; ++k) {
    owned_strings_.pop_back();
  }
  // Half the limit, so that a scope that stays near it does not build the maps again and
  // again.
  if (indexed_ && bindings_.size() <= kLinearLimit / 2) {
    StopIndex();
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
  if (!indexed_) {
    return DeclaredPrefixLinear(space);
  }
  const auto found = uri_top_.find(space);
  if (found == uri_top_.end() || found->second == kNone) {
    return std::nullopt;
  }
  const Binding &binding = bindings_[found->second];
  return std::string_view(binding.lower_prefix, binding.prefix.size());
}

// From the innermost declaration out, each marks the one it hides, which then does not count.
std::optional<std::string_view>
XmlNamespaceScope::DeclaredPrefixLinear(std::string_view space) const {
  static_assert(kLinearLimit <= 32);
  std::uint32_t hidden = 0; // bit k: declaration k is hidden
  for (auto index = static_cast<std::uint32_t>(bindings_.size()); index-- > 0;) {
    const Binding &binding = bindings_[index];
    if ((hidden >> index & 1) == 0 && binding.uri == space) {
      return std::string_view(binding.lower_prefix, binding.prefix.size());
    }
    if (binding.hidden != kNone) {
      hidden |= std::uint32_t{1} << binding.hidden;
    }
  }
  return std::nullopt;
}
