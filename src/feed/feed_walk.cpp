#include "feed/feed_walk.hpp"

#include "base/ascii.hpp"
#include "feed/feed_namespaces.hpp"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// What the walk does with an attribute: nothing, take it as the element's base (xml:base), or
// check it as a URI reference ("href", "scheme", "src" or "uri" in lower case). The first byte
// picks the names to compare with; it folds to ASCII in any name that matches, as none of them
// starts with a letter that a longer form folds to. Most attributes are told by that byte alone.
enum class AttributeRole : std::uint8_t { None, Base, Uri };

// The first bytes of those names as bits, by their low five bits, which the two cases of a
// letter share: one test passes over most other attributes ("rel", "type", "length") before
// the switch.
constexpr std::uint32_t kRoleFirstBytes =
    1U << ('b' & 31) | 1U << ('h' & 31) | 1U << ('s' & 31) | 1U << ('u' & 31);

// Whether the attribute is xml:base.
bool IsBaseAttribute(const XmlAttribute &attribute) {
  return attribute.local == "base" && attribute.space == kXmlNamespace;
}

AttributeRole RoleOf(const XmlAttribute &attribute) {
  const std::string_view local = attribute.local;
  if (local.empty() ||
      ((kRoleFirstBytes >> (static_cast<unsigned char>(local[0]) & 31)) & 1U) == 0) {
    return AttributeRole::None;
  }
  const auto uri_if = [](bool is_uri) { return is_uri ? AttributeRole::Uri : AttributeRole::None; };
  switch (local[0]) {
  case 'b':
    return IsBaseAttribute(attribute) ? AttributeRole::Base : AttributeRole::None;
  case 'h':
  case 'H':
    return uri_if(NameIs(local, "href"));
  case 's':
  case 'S':
    return uri_if(NameIs(local, "src") || NameIs(local, "scheme"));
  case 'u':
  case 'U':
    return uri_if(NameIs(local, "uri"));
  default:
    return AttributeRole::None;
  }
}

// The names that RoleOf gives a role, as NameBit sees them: "uri" may also be written with
// U+0130 for its "i".
constexpr std::uint64_t kRoleNames = XmlReader::NameBit("base") | XmlReader::NameBit("href") |
                                     XmlReader::NameBit("scheme") | XmlReader::NameBit("src") |
                                     XmlReader::NameBit("uri") | XmlReader::NameBit("ur\u0130");

// The base that an xml:base value sets: none when it is empty or does not parse, which is no
// fault.
std::optional<Uri> BaseOf(std::string_view value) {
  if (value.empty()) {
    return std::nullopt;
  }
  Result<Uri> base = ParseUriReference(value);
  if (!base) {
    return std::nullopt;
  }
  return std::move(*base);
}

// The value of the element's first xml:base, if it has one.
std::optional<std::string_view> OwnBase(const XmlReader &reader) {
  const std::span<const XmlAttribute> attributes = reader.AttributeNames();
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    if (IsBaseAttribute(attributes[k])) {
      return reader.AttributeValue(k);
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

FeedWalk::FeedWalk(std::string_view body) : reader_(body), bases_(1) { bases_[0].resolved = true; }

Status FeedWalk::OpenRoot() {
  if (Status root = reader_.ReadToRoot(); !root) {
    return root;
  }
  levels_.emplace_back();
  if (const std::optional<std::string_view> base = OwnBase(reader_)) {
    bases_.push_back({std::string(*base), 0, false, std::nullopt});
    levels_.back().base = bases_.size() - 1;
    levels_.back().owns_base = true;
  }
  return {};
}

void FeedWalk::SetChildBase(std::string_view value) {
  bases_.push_back({std::string(value), child_.base, false, std::nullopt});
  child_.base = bases_.size() - 1;
  child_.owns_base = true;
}

const std::optional<Uri> &FeedWalk::BaseAt(std::size_t index) const {
  // Each base resolves against its parent's, which sits below it (entry 0 is resolved): the
  // lowest unresolved one of the chain first.
  while (!bases_[index].resolved) {
    std::size_t next = index;
    while (!bases_[bases_[next].parent].resolved) {
      next = bases_[next].parent;
    }
    const Base &base = bases_[next];
    const std::optional<Uri> &parent_base = bases_[base.parent].uri;
    std::optional<Uri> own = BaseOf(base.written);
    if (!own) {
      base.uri = parent_base; // a value that sets no base: the parent's holds
    } else if (parent_base) {
      // A nested xml:base resolves against the parent's base as a plain reference: a parent
      // path that does not end in "/" names a file, not a directory.
      base.uri = ResolveReference(*parent_base, *own);
    } else {
      base.uri = std::move(own);
    }
    base.resolved = true;
  }
  return bases_[index].uri;
}

Status FeedWalk::ReadChildAttributes() {
  // One pass: the first xml:base sets the child's base, and each URI attribute is checked.
  const std::span<const XmlAttribute> attributes = reader_.AttributeNames();
  bool base_read = false;
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    const AttributeRole role = RoleOf(attributes[k]);
    if (role == AttributeRole::None) {
      continue;
    }
    if (role == AttributeRole::Base) {
      if (!base_read) {
        base_read = true;
        SetChildBase(reader_.AttributeValue(k));
      }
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

// Every child asks, and nearly every one finds its namespace kept: the look through the kept
// results is made in NextChild itself.
[[gnu::always_inline]] inline const FeedWalk::PrefixRule &FeedWalk::ChildPrefixByRule() {
  static constexpr PrefixRule kNoNamespace{UINT64_MAX, nullptr, 0, {}, true};
  const std::string_view space = reader_.Namespace();
  if (space.empty()) {
    return kNoNamespace;
  }
  // While the declarations in scope stay the same, a namespace keeps the view that its
  // declaration (or the undeclared prefix as written) gives it, and the rule the same prefix.
  const std::uint64_t at = reader_.ScopeChanges();
  for (const PrefixRule &rule : rules_) {
    if (rule.at == at && rule.space_data == space.data() && rule.space_size == space.size()) {
      return rule;
    }
  }
  return KeepPrefixRule(space);
}

const FeedWalk::PrefixRule &FeedWalk::KeepPrefixRule(std::string_view space) {
  PrefixRule &rule = rules_[next_rule_++ % rules_.size()];
  rule.at = reader_.ScopeChanges();
  rule.space_data = space.data();
  rule.space_size = space.size();
  rule.prefix = LookUpPrefixByRule(space);
  rule.standard = IsStandardPrefix(rule.prefix);
  return rule;
}

// One step of NextChild; `with_rule` false leaves the prefix rule unapplied, for a child that
// no reader looks at.
template <bool with_rule> [[gnu::always_inline]] inline Result<bool> FeedWalk::AdvanceChild() {
  bool read_past = child_pending_; // the previous child, which is read past first
  DropChild();
  if (levels_.empty()) {
    return false;
  }
  const std::size_t depth = levels_.size();
  for (;;) {
    // The text between children is unused.
    Result<XmlToken> token =
        read_past ? reader_.SkipToNextElementToken() : reader_.NextElementToken();
    read_past = false;
    if (!token) {
      return std::unexpected(std::move(token.error()));
    }
    if (*token == XmlToken::StartElement) {
      // Every earlier child was entered or read past, so this start tag is a child.
      child_pending_ = true;
      if (with_rule) {
        const PrefixRule &rule = ChildPrefixByRule();
        child_prefix_ = rule.prefix;
        child_standard_ = rule.standard;
      }
      child_ = Level{levels_.back().base, false};
      uri_attribute_count_ = 0;
      if ((reader_.AttributeNameMask() & kRoleNames) == 0) {
        return true; // most children: no base of their own, no URI attribute
      }
      if (Status read = ReadChildAttributes(); !read) {
        return std::unexpected(std::move(read.error()));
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

Result<bool> FeedWalk::NextChild() { return AdvanceChild<true>(); }

Status FeedWalk::PassEnteredChildren() {
  for (;;) {
    Result<bool> child = AdvanceChild<false>();
    if (!child) {
      return std::unexpected(std::move(child.error()));
    }
    if (!*child) {
      return {};
    }
  }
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

Result<std::string_view> FeedWalk::ReadChildInnerMarkup() {
  child_pending_ = false;
  return reader_.ReadInnerMarkup();
}

Result<std::string> FeedWalk::ReadChildDirectText() {
  child_pending_ = false;
  return reader_.ReadDirectText();
}
