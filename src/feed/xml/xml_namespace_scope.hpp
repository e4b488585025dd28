// The namespace declarations in scope while an XML document is read: which namespace a prefix
// names at the current element, and under which prefix a namespace is declared. The XML
// reader declares what each start tag's xmlns attributes say and ends those declarations with
// the element; reading the attributes is the reader's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class XmlNamespaceScope {
public:
  XmlNamespaceScope() = default;
  XmlNamespaceScope(const XmlNamespaceScope &) = delete;
  XmlNamespaceScope &operator=(const XmlNamespaceScope &) = delete;

  // The number of declarations in scope: what EndTo takes back to when the element whose
  // declarations follow ends.
  std::uint32_t Mark() const { return static_cast<std::uint32_t>(bindings_.size()); }

  // Declares `prefix` (empty: the default namespace) bound to `uri` (empty: undeclared). The
  // views must outlive the scope, as views of the document do (a later declaration of the same
  // may be given them); with `copy_uri` the scope keeps its own copy of `uri`.
  void Declare(std::string_view prefix, std::string_view uri, bool copy_uri);

  // Ends the declarations made since `mark`, innermost first.
  void EndTo(std::uint32_t mark) {
    while (bindings_.size() > mark) {
      EndInnermost();
    }
  }

  // The namespace that `prefix` names: for an element without prefix the default namespace
  // (empty when none is declared), for an attribute without prefix none; "xml" its fixed
  // namespace; a prefix that no declaration binds, itself as written.
  std::string_view Resolve(std::string_view prefix, bool is_element) const {
    if (prefix.empty()) {
      return is_element && default_top_ != kNone ? bindings_[default_top_].uri : std::string_view();
    }
    return ResolvePrefix(prefix);
  }

  // The prefix, in lower case, under which the declarations in scope bind namespace `space`
  // (empty for a default namespace declaration); when several do, the innermost. Nothing when
  // no declaration in scope binds it.
  std::optional<std::string_view> DeclaredPrefix(std::string_view space) const;

  // Names the declarations in scope: while it stays the same, or comes back to a value it had,
  // every lookup gives what it gave then. Ending a declaration gives back the value from before
  // it, and declaring again what was last declared in the same place, over the same
  // declarations, gives the same value as then (and the same view of the namespace), as the
  // namespace declared on every entry of a feed is.
  std::uint64_t Changes() const { return state_; }

private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // Up to this many declarations in scope, as nearly always, lookups look at each of them and
  // nothing else is kept; beyond it, the maps index them.
  static constexpr std::size_t kLinearLimit = 16;

  // One declaration in scope.
  struct Binding {
    std::string_view prefix;  // empty for the default namespace
    std::string_view uri;     // empty undeclares
    const char *lower_prefix; // the prefix in lower case, of the prefix's size
    // The declaration of the same prefix that this one hides.
    std::uint32_t hidden;
    // Neighbours among the declarations of the same uri that nothing hides, while indexed.
    std::uint32_t uri_prev;
    std::uint32_t uri_next;
    std::uint8_t owned;         // strings this declaration keeps in owned_strings_
    std::uint64_t state_before; // Changes() before this declaration
  };

  // The last declaration made at one place of the stack, over the declarations of state
  // `over`; its namespace is a view of the document. `binding` is the one it made.
  struct LastDeclaration {
    std::uint64_t over = UINT64_MAX;
    std::string_view prefix;
    std::string_view uri;
    std::uint64_t state = 0;
    Binding binding{};
  };

  // Declare() for a declaration that is not the one made last at its place.
  [[gnu::noinline]] void DeclareAnew(std::string_view prefix, std::string_view uri, bool copy_uri);
  std::string_view ResolvePrefix(std::string_view prefix) const;
  std::optional<std::string_view> DeclaredPrefixLinear(std::string_view space) const;
  // The innermost declaration of `prefix` (not empty), or kNone.
  std::uint32_t InnermostOf(std::string_view prefix) const;
  // Enters the declaration at `index`, the innermost, into the maps.
  void Index(std::uint32_t index);
  // Builds the maps of every declaration in scope, or forgets them.
  void StartIndex();
  void StopIndex();
  void EndInnermost();
  void Unlink(std::uint32_t index);
  void Relink(std::uint32_t index);
  // Makes `top` the innermost effective declaration of namespace `uri`, or forgets the
  // namespace when `top` is kNone.
  void SetUriTop(std::string_view uri, std::uint32_t top);

  std::vector<Binding> bindings_;
  std::uint32_t default_top_ = kNone; // innermost declaration of the default namespace
  bool indexed_ = false;              // the maps below hold every declaration in scope
  std::unordered_map<std::string_view, std::uint32_t> prefix_top_;
  std::unordered_map<std::string_view, std::uint32_t> uri_top_;
  std::deque<std::string> owned_strings_;
  std::uint64_t state_ = 0;
  std::uint64_t states_made_ = 0;
  std::vector<LastDeclaration> last_declarations_; // by place on the stack
};
