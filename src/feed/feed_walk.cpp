#include "feed/feed_walk.hpp"

#include "base/ascii.hpp"
#include "feed/feed_namespaces.hpp"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The attributes whose values are URI references that the walk resolves.
constexpr std::string_view kUriAttributeNames[] = {"href", "scheme", "src", "uri"};

bool IsUriAttribute(std::string_view local) {
  // Most attributes (type, rel, width) differ in their first byte, which folds to ASCII in any
  // name that matches: none of the names starts with a letter that a longer form folds to.
  const char first = local.empty() ? '\0' : AsciiToLower(local[0]);
  if (first != 'h' && first != 's' && first != 'u') {
    return false;
  }
  for (std::string_view name : kUriAttributeNames) {
    if (NameIs(local, name)) {
      return true;
    }
  }
  return false;
}

// The element's xml:base value when it has one that is not empty and parses.
std::optional<Uri> OwnBase(const XmlReader &reader) {
  const std::span<const XmlAttribute> attributes = reader.AttributeNames();
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    const XmlAttribute &attribute = attributes[k];
    if (attribute.local == "base" && attribute.space == kXmlNamespace) {
      const std::string_view value = reader.AttributeValue(k);
      if (value.empty()) {
        return std::nullopt;
      }
      Result<Uri> base = ParseUriReference(value);
      if (!base) {
        return std::nullopt; // a base that does not parse is no base, not a fault
      }
      return std::move(*base);
    }
  }
  return std::nullopt;
}

} // namespace

bool NameIsFolded(std::string_view name, std::string_view lower) {
  std::size_t i = 0;
  for (const char want : lower) {
    if (i >= name.size()) {
      return false;
    }
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (AsciiToLower(static_cast<char>(c)) != want) {
        return false;
      }
      ++i;
    } else if (want == 'i' && name.substr(i, 2) == "\u0130") {
      i += 2;
    } else if (want == 'k' && name.substr(i, 3) == "\u212A") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == name.size();
}

namespace {

// The prefix rule for an element in namespace `space` (not empty), given the well-known prefix
// of that namespace if it has one.
std::string_view PrefixByRule(const XmlReader &reader, std::string_view space,
                              std::optional<std::string_view> known) {
  if (known) {
    return *known;
  }
  if (const std::optional<std::string_view> declared = reader.DeclaredPrefix(space)) {
    return *declared;
  }
  return reader.Prefix(); // bound by no declaration: the namespace is the prefix as written
}

} // namespace

std::string_view ElementPrefix(const XmlReader &reader) {
  const std::string_view space = reader.Namespace();
  return space.empty() ? std::string_view() : PrefixByRule(reader, space, WellKnownPrefix(space));
}

FeedWalk::FeedWalk(std::string_view body) : reader_(body), bases_(1) {}

Status FeedWalk::OpenRoot() {
  if (Status root = reader_.ReadToRoot(); !root) {
    return root;
  }
  Level root;
  if (std::optional<Uri> base = OwnBase(reader_)) {
    bases_.push_back(std::move(base));
    root.base = bases_.size() - 1;
    root.owns_base = true;
  }
  levels_.push_back(root);
  return {};
}

void FeedWalk::SetChildBase() {
  const Level &parent = levels_.back();
  child_ = Level{parent.base, false};
  std::optional<Uri> own = OwnBase(reader_);
  if (!own) {
    return;
  }
  // A nested xml:base resolves against the parent's base as a plain reference: a parent path
  // that does not end in "/" names a file, not a directory.
  const std::optional<Uri> &parent_base = bases_[parent.base];
  if (parent_base) {
    bases_.emplace_back(ResolveReference(*parent_base, *own));
  } else {
    bases_.push_back(std::move(own));
  }
  child_.base = bases_.size() - 1;
  child_.owns_base = true;
}

Status FeedWalk::ResolveChildAttributes() {
  uri_attribute_count_ = 0;
  const std::span<const XmlAttribute> attributes = reader_.AttributeNames();
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    if (!IsUriAttribute(attributes[k].local)) {
      continue;
    }
    if (uri_attribute_count_ == uri_attributes_.size()) {
      uri_attributes_.emplace_back();
    }
    // Only checked here: the reference is parsed into the slot when a reader asks for it.
    UriAttribute &slot = uri_attributes_[uri_attribute_count_];
    if (Status checked = CheckUriReference(reader_.AttributeValue(k)); !checked) {
      return checked;
    }
    ++uri_attribute_count_;
    slot.index = k;
    slot.written = false;
  }
  return {};
}

void FeedWalk::DropChild() {
  if (child_.owns_base) {
    bases_.pop_back();
  }
  child_ = Level{};
  child_pending_ = false;
}

Result<bool> FeedWalk::NextChild() {
  if (child_pending_) {
    if (Status skipped = reader_.Skip(); !skipped) {
      return std::unexpected(skipped.error());
    }
  }
  DropChild();
  if (levels_.empty()) {
    return false;
  }
  const std::size_t depth = levels_.size();
  for (;;) {
    Result<XmlToken> token = reader_.Next();
    if (!token) {
      return std::unexpected(token.error());
    }
    if (*token == XmlToken::StartElement) {
      // Every earlier child was entered or read past, so this start tag is a child.
      child_pending_ = true;
      child_prefix_ = ChildPrefixByRule();
      child_standard_ = IsStandardPrefix(child_prefix_);
      if (reader_.AttributeNames().empty()) {
        // Most children: no base of their own, no URI attribute.
        child_ = Level{levels_.back().base, false};
        uri_attribute_count_ = 0;
        return true;
      }
      SetChildBase();
      if (Status resolved = ResolveChildAttributes(); !resolved) {
        return std::unexpected(resolved.error());
      }
      return true;
    }
    if ((*token == XmlToken::EndElement && reader_.Depth() == depth) ||
        *token == XmlToken::EndOfDocument) {
      if (levels_.back().owns_base) {
        bases_.pop_back();
      }
      levels_.pop_back();
      return false;
    }
  }
}

std::string_view FeedWalk::ChildPrefixByRule() {
  const std::string_view space = reader_.Namespace();
  if (space.empty()) {
    return {};
  }
  // Siblings mostly repeat the last child's prefix as written under the same declarations,
  // which then bind it to the same namespace: the rule gives the same prefix.
  if (last_rule_.scope_changes == reader_.ScopeChanges() &&
      last_rule_.written == reader_.Prefix()) {
    return last_rule_.prefix;
  }
  last_rule_.scope_changes = reader_.ScopeChanges();
  last_rule_.written = reader_.Prefix();
  last_rule_.prefix = LookUpPrefixByRule(space);
  return last_rule_.prefix;
}

std::string_view FeedWalk::LookUpPrefixByRule(std::string_view space) {
  PrefixLookup *lookup = nullptr;
  for (PrefixLookup &kept : prefix_lookups_) {
    if (kept.space == space) {
      lookup = &kept;
    }
  }
  if (lookup == nullptr) {
    lookup = &prefix_lookups_[next_prefix_lookup_];
    next_prefix_lookup_ = (next_prefix_lookup_ + 1) % prefix_lookups_.size();
    lookup->space.assign(space);
    lookup->known = WellKnownPrefix(space);
    lookup->declared_at = UINT64_MAX;
  }
  // As PrefixByRule reads them: the well-known prefix, else the declared one, else the prefix
  // as written.
  if (lookup->known) {
    return *lookup->known;
  }
  if (lookup->declared_at != reader_.ScopeChanges()) {
    lookup->declared = reader_.DeclaredPrefix(space);
    lookup->declared_at = reader_.ScopeChanges();
  }
  return lookup->declared ? *lookup->declared : reader_.Prefix();
}

std::optional<std::string_view> FeedWalk::ChildAttribute(std::string_view local) const {
  const std::span<const XmlAttribute> attributes = reader_.AttributeNames();
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    if (attributes[k].local != local) {
      continue;
    }
    for (std::size_t i = 0; i < uri_attribute_count_; ++i) {
      UriAttribute &slot = uri_attributes_[i];
      if (slot.index != k) {
        continue;
      }
      if (!slot.written) {
        // The check in NextChild passed, so the value parses.
        if (Status parsed = ParseUriReferenceInto(reader_.AttributeValue(k), slot.reference);
            !parsed) {
          return reader_.AttributeValue(k);
        }
        // Attribute values resolve with the base counting as a directory.
        const std::optional<Uri> &base = ChildBase();
        slot.text =
            base ? FormatUri(ResolveAsDirectory(*base, slot.reference)) : FormatUri(slot.reference);
        slot.written = true;
      }
      return std::string_view(slot.text);
    }
    return reader_.AttributeValue(k);
  }
  return std::nullopt;
}

void FeedWalk::EnterChild() {
  levels_.push_back(child_);
  child_ = Level{};
  child_pending_ = false;
}

Result<std::string_view> FeedWalk::ReadChildInnerMarkup() {
  child_pending_ = false;
  return reader_.ReadInnerMarkup();
}

Result<std::string> FeedWalk::ReadChildDirectText() {
  child_pending_ = false;
  return reader_.ReadDirectText();
}
