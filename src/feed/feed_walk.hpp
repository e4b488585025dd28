// The walk over an XML feed document that the Atom and RSS readers share: element names
// compared in lower case, the prefix rule that tells standard elements from extension
// elements, the base URI that xml:base sets for each element, and the URI-attribute rule
// applied to every element a child walk meets. What the elements mean is left to the readers;
// the XML syntax to the XML reader; parsing and resolving references to the URL module.
//
// Usage, reading the entries of a root:
//
//   FeedWalk walk(body);
//   if (Status opened = walk.OpenRoot(); !opened) return std::unexpected(opened.error());
//   for (;;) {
//     Result<bool> child = walk.NextChild(); // the URI-attribute rule has run on it
//     if (!child) return std::unexpected(child.error());
//     if (!*child) break;                      // the root's end tag
//     if (walk.ChildIsStandard() && walk.ChildIs("entry")) {
//       walk.EnterChild(); ... NextChild() now gives the entry's children ...
//     }                                        // any other child is read past by NextChild
//   }
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "base/result.hpp"
#include "feed/url/url.hpp"
#include "feed/xml/xml_reader.hpp"

// Whether the element or attribute name `name` reads `lower` once lower-cased; `lower` is
// ASCII in lower case. Besides A to Z, the two characters whose lower case is an ASCII letter
// fold too: U+0130 to "i" and the Kelvin sign U+212A to "k". A name of the same length as
// `lower` is ASCII wherever it matches, and a shorter one never matches; longer ones are read
// by NameIsFolded.
bool NameIsFolded(std::string_view name, std::string_view lower);

// Whether the first `size` bytes (at most eight) at `name` read those at `lower` once ASCII
// letters are lowered. A byte of `name` with bit 0x20 set equals a lower-case letter only when
// it is that letter in either case, so the bit is set where `lower` holds a letter.
inline bool WordIsFolded(const char *name, const char *lower, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t written = 0;
  std::uint64_t wanted = 0;
  std::memcpy(&written, name, size);
  std::memcpy(&wanted, lower, size);
  // Bit 7 of (b + 0x1F) is set from "a" on, that of (b + 0x05) from "{" on: ASCII bytes carry
  // into no neighbour.
  const std::uint64_t letters =
      ((wanted + 0x1F * kOnes) & ~(wanted + 0x05 * kOnes)) & (0x80 * kOnes);
  return (written | (letters >> 2)) == wanted;
}

inline bool NameIs(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) {
    // A longer name that matches holds U+0130 or the Kelvin sign, and up to the first of them
    // the bytes of `lower`: most longer names differ in their first or second byte.
    const auto may_fold = [](char c, char want) {
      return static_cast<unsigned char>(c) >= 0x80 || AsciiToLower(c) == want;
    };
    return name.size() > lower.size() && !lower.empty() && may_fold(name[0], lower[0]) &&
           (lower.size() < 2 || may_fold(name[1], lower[1])) && NameIsFolded(name, lower);
  }
  std::size_t i = 0;
  for (; i + 8 <= lower.size(); i += 8) {
    if (!WordIsFolded(name.data() + i, lower.data() + i, 8)) {
      return false;
    }
  }
  return i == lower.size() || WordIsFolded(name.data() + i, lower.data() + i, lower.size() - i);
}

// The standard names of a reader, ASCII in lower case of 4 to 16 bytes each, and what each
// stands for: a name of the same size as one of them is told by one slot of a table picked by
// its size and first byte, and one compare of its first and last bytes, each loaded as a word
// (overlapping for most sizes), with NameIs's folding of ASCII letters. Find gives `none` for
// any other ASCII name of at most 16 bytes, as NameIs gives for each standard name; a longer
// name, or one with bytes beyond ASCII, which may read a standard name through U+0130 or the
// Kelvin sign, is left to the reader (nothing). Every child of every entry is looked up so.
// Called only where a table is out of shape, which then does not compile.
void NotAStandardNameTable();

template <class Value, std::size_t N> class StandardNames {
public:
  struct Named {
    std::string_view lower;
    Value value;
  };

  consteval StandardNames(const std::array<Named, N> &names, Value none) : none_(none) {
    for (const Named &named : names) {
      if (named.lower.size() < kShortest || named.lower.size() > kLongest) {
        NotAStandardNameTable(); // a name of 4 to 16 bytes, please
      }
      Slot &slot = slots_[SlotOf(named.lower.size(), named.lower[0])];
      if (slot.size != 0) {
        NotAStandardNameTable(); // two names in one slot: change SlotOf
      }
      slot.size = static_cast<std::uint8_t>(named.lower.size());
      slot.value = named.value;
      Ends(named.lower, slot.head, slot.tail);
      slot.head_letters = Letters(named.lower, 0);
      slot.tail_letters = Letters(named.lower, named.lower.size() - EndSize(named.lower.size()));
    }
  }

  std::optional<Value> Find(std::string_view name) const {
    const std::size_t size = name.size();
    if (size < kShortest) {
      return none_; // a longer form of a standard name is longer still
    }
    if (size > kLongest) {
      return std::nullopt;
    }
    std::uint64_t head;
    std::uint64_t tail;
    Load(name.data(), size, head, tail);
    const Slot &slot = slots_[SlotOf(size, name[0])];
    if (slot.size == size && (head | slot.head_letters) == slot.head &&
        (tail | slot.tail_letters) == slot.tail) {
      return slot.value;
    }
    // The two words hold every byte of the name.
    if (((head | tail) & 0x8080808080808080) != 0) {
      return std::nullopt;
    }
    return none_;
  }

private:
  static constexpr std::size_t kShortest = 4;
  static constexpr std::size_t kLongest = 16;
  struct Slot {
    std::uint8_t size = 0; // 0: no name
    Value value{};
    std::uint64_t head = 0, tail = 0;
    std::uint64_t head_letters = 0, tail_letters = 0; // 0x20 where the name has a letter
  };

  static constexpr std::size_t SlotOf(std::size_t size, char first) {
    return ((static_cast<unsigned char>(first) | 0x20U) + 5 * size) % 32;
  }
  // The bytes a word of the name holds: four for names shorter than eight bytes, else eight.
  static constexpr std::size_t EndSize(std::size_t size) { return size < 8 ? 4 : 8; }
  // The word of `size` bytes at `at`, byte k at bits 8k to 8k + 7 (as a load on a little-endian
  // machine gives it; Load turns what big-endian ones give).
  static constexpr std::uint64_t WordOf(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < size; ++k) {
      word |= std::uint64_t{static_cast<unsigned char>(bytes[at + k])} << (8 * k);
    }
    return word;
  }
  static constexpr void Ends(std::string_view name, std::uint64_t &head, std::uint64_t &tail) {
    const std::size_t end = EndSize(name.size());
    head = WordOf(name, 0, end);
    tail = WordOf(name, name.size() - end, end);
  }
  static constexpr std::uint64_t Letters(std::string_view lower, std::size_t at) {
    std::uint64_t letters = 0;
    for (std::size_t k = 0; k < EndSize(lower.size()); ++k) {
      if (IsAsciiAlpha(lower[at + k])) {
        letters |= std::uint64_t{0x20} << (8 * k);
      }
    }
    return letters;
  }
  static void Load(const char *name, std::size_t size, std::uint64_t &head, std::uint64_t &tail) {
    if (size < 8) {
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, name, sizeof low);
      std::memcpy(&high, name + size - 4, sizeof high);
      if constexpr (std::endian::native == std::endian::big) {
        low = std::byteswap(low);
        high = std::byteswap(high);
      }
      head = low;
      tail = high;
      return;
    }
    std::memcpy(&head, name, sizeof head);
    std::memcpy(&tail, name + size - 8, sizeof tail);
    if constexpr (std::endian::native == std::endian::big) {
      head = std::byteswap(head);
      tail = std::byteswap(tail);
    }
  }

  std::array<Slot, 32> slots_{};
  Value none_;
};

// The prefix of the current element's namespace: the customary prefix of a well-known
// namespace, else the prefix (in lower case) under which a declaration in scope binds the
// namespace, empty for a default declaration, else the prefix as written (empty for no
// namespace).
std::string_view ElementPrefix(const XmlReader &reader);

// Walks the children of the root, and of the elements a reader enters, one start tag at a
// time, keeping the base URI of each open element it meets.
class FeedWalk {
public:
  // Reads `body`, which must outlive the walk.
  explicit FeedWalk(std::string_view body);
  FeedWalk(const FeedWalk &) = delete;
  FeedWalk &operator=(const FeedWalk &) = delete;

  // Reads up to the root's start tag and sets the root's base from its own xml:base. The
  // root's other attributes are left as written. Fails when the XML reading fails or the
  // document has no root.
  [[nodiscard]] Status OpenRoot();

  // The root's local name as written; valid until the first NextChild().
  std::string_view RootLocalName() const { return reader_.LocalName(); }

  // Reads to the next child start tag of the innermost entered element (the root first),
  // reading past the previous child unless it was entered or read. Gives true on a child,
  // its base set and the URI-attribute rule applied to its attributes; false at the end tag
  // of the entered element, which is then left. Fails on an XML fault or on a URI attribute
  // whose value is no URI reference, with that fault's message.
  [[nodiscard]] Result<bool> NextChild();

  // Of the current child: whether its prefix makes it a standard element (matched by name);
  // whether its local name reads `lower` in lower case; its prefix by the prefix rule.
  bool ChildIsStandard() const { return child_standard_; }
  bool ChildIs(std::string_view lower) const { return NameIs(reader_.LocalName(), lower); }
  std::string_view ChildPrefix() const { return child_prefix_; }
  std::string_view ChildLocalName() const { return reader_.LocalName(); }

  // The value of the current child's first attribute of exactly this local name, in any
  // namespace, with the URI-attribute rule applied; none when it has no such attribute.
  // Valid until the child is entered or read.
  std::optional<std::string_view> ChildAttribute(std::string_view local) const;

  // The base in force at the current child, its own xml:base included; valid until the next
  // NextChild().
  const std::optional<Uri> &ChildBase() const { return BaseAt(child_.base); }

  // Makes the current child the entered element: NextChild() gives its children next.
  void EnterChild() {
    levels_.push_back(child_);
    child_ = Level{};
    child_pending_ = false;
  }

  // Reads past the children of the element just entered, with every check that NextChild
  // makes of them, up to its end tag, which leaves it: for an element that no reader looks
  // into, as an entry after the reported ones is.
  [[nodiscard]] Status PassEnteredChildren();

  // Read the current child and everything in it: its raw inner markup as written (a view
  // into the document), or its own character data joined (references decoded as the XML
  // reader decodes them).
  [[nodiscard]] Result<std::string_view> ReadChildInnerMarkup();
  [[nodiscard]] Result<std::string> ReadChildDirectText();

private:
  struct Level {
    std::size_t base = 0;   // index into bases_; 0 holds "no base"
    bool owns_base = false; // the element's own xml:base made bases_[base]
  };

  // The prefix rule's result for the current child, and whether the prefix is standard.
  struct PrefixRule {
    std::uint64_t at = UINT64_MAX;    // the reader's ScopeChanges() when the rule was kept
    const char *space_data = nullptr; // the namespace's view
    std::size_t space_size = 0;
    std::string_view prefix;
    bool standard = false;
  };
  // ElementPrefix for the current child, its results kept (rules_); the result for a child in
  // namespace `space` (not empty) that is not kept, kept; and the lookup for such a child, its
  // namespace's lookups kept (prefix_lookups_).
  const PrefixRule &ChildPrefixByRule();
  const PrefixRule &KeepPrefixRule(std::string_view space);
  std::string_view LookUpPrefixByRule(std::string_view space);
  // NextChild, with the prefix rule applied to the child met only when `with_rule`.
  template <bool with_rule> [[nodiscard]] Result<bool> AdvanceChild();
  void DropChild();
  // Gives the current child the base that its xml:base value sets.
  void SetChildBase(std::string_view value);
  // The base in force at the element whose base is bases_[index], resolved now if it was not.
  const std::optional<Uri> &BaseAt(std::size_t index) const;
  // Sets the child's base and applies the URI-attribute rule to its attributes.
  [[nodiscard]] Status ReadChildAttributes();

  XmlReader reader_;
  std::vector<Level> levels_; // the entered elements, the root first
  Level child_;
  bool child_pending_ = false; // on a child that was neither entered nor read
  bool child_standard_ = false;
  std::string_view child_prefix_;
  // The bases of the entered elements and of the current child that set their own; an
  // element without xml:base shares its parent's entry. Each is its xml:base value as written
  // until a reader asks for it (most are never asked for), and then the base in force there:
  // the value resolved against its parent's base, or the parent's base for a value that sets
  // none. Entry 0 is no base.
  struct Base {
    std::string written;
    std::size_t parent = 0; // the entry of the parent's base
    mutable bool resolved = false;
    mutable std::optional<Uri> uri;
  };
  std::vector<Base> bases_;
  // The current child's URI attributes: the attribute's index, and its parsed reference and the
  // text in normal form, both made only when a reader asks for the attribute (most are only
  // checked). Slots keep their capacity from child to child.
  struct UriAttribute {
    std::size_t index = 0;
    Uri reference;
    bool written = false;
    std::string text;
  };
  std::size_t uri_attribute_count_ = 0;
  mutable std::vector<UriAttribute> uri_attributes_;
  // The prefix rule's lookups for the namespaces of the last children met (siblings mostly
  // use one or two): the well-known prefix, fixed for a namespace, and the declared one, which
  // holds while the declarations in scope stay the same.
  struct PrefixLookup {
    std::string space; // empty: no lookup yet
    std::optional<std::string_view> known;
    std::optional<std::string_view> declared;
    std::uint64_t declared_at = UINT64_MAX; // the reader's ScopeChanges() then
  };
  std::array<PrefixLookup, 2> prefix_lookups_;
  std::size_t next_prefix_lookup_ = 0;
  // The prefix rule's results for the namespaces of the last children met, each while the
  // declarations in scope are those it was kept at: an entry's children and the one child that
  // declares a namespace of its own take two.
  std::array<PrefixRule, 4> rules_;
  std::size_t next_rule_ = 0;
};
