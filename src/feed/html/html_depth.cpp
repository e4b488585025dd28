#include "feed/html/html_depth.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ascii.hpp"

namespace {

// What the tree builder does with an element, by name. The flags are data: the
// engine below reads them and knows no element names except the few that need
// steps of their own.
enum Kind : std::uint32_t {
  // Never stays open.
  kVoid = 1u << 0,
  // Its content up to its end tag is text.
  kRawText = 1u << 1,
  // Its start tag closes an open p in button scope.
  kClosesParagraph = 1u << 2,
  // Stops the end tag of an ordinary element from closing what lies below it
  // (the category of elements HTML sets apart for this).
  kBlocking = 1u << 3,
  // Ends the searches of "in scope", "in button scope" and "in list item
  // scope"; the next two end only the second and only the third.
  kScopeBoundary = 1u << 4,
  kButtonScope = 1u << 5,
  kListScope = 1u << 6,
  // Ends the search of "in table scope".
  kTableScope = 1u << 7,
  // Reopened by the parser after an implicit close.
  kFormatting = 1u << 8,
  // Formatting elements opened inside it end with it.
  kMarker = 1u << 9,
  // Its start tag leaves SVG or MathML content.
  kBreakout = 1u << 10,
  kHeading = 1u << 11,
  // caption, colgroup, tbody, thead, tfoot, tr, td, th.
  kTablePart = 1u << 12,
  // An SVG or MathML element whose children are HTML again.
  kIntegrationPoint = 1u << 13,
  // Its start tag first reopens closed formatting elements, as do text and the
  // start tags of elements missing from the table.
  kReopens = 1u << 14,
};

struct ElementKind {
  std::string_view name;
  std::uint32_t kinds;
};

constexpr std::uint32_t kBlock = kBlocking | kClosesParagraph;
constexpr std::uint32_t kCell = kBlocking | kScopeBoundary | kMarker | kTablePart;

// HTML elements, sorted by name. Names missing here are ordinary elements.
constexpr ElementKind kHtmlKinds[] = {
    {"a", kFormatting | kReopens},
    {"address", kBlock},
    {"applet", kBlocking | kScopeBoundary | kMarker | kReopens},
    {"area", kBlocking | kVoid | kReopens},
    {"article", kBlock},
    {"aside", kBlock},
    {"b", kFormatting | kBreakout | kReopens},
    {"base", kBlocking | kVoid},
    {"basefont", kBlocking | kVoid},
    {"bgsound", kBlocking | kVoid},
    {"big", kFormatting | kBreakout | kReopens},
    {"blockquote", kBlock | kBreakout},
    {"body", kBlocking | kBreakout},
    {"br", kBlocking | kVoid | kBreakout | kReopens},
    {"button", kBlocking | kButtonScope | kReopens},
    {"caption", kCell},
    {"center", kBlock | kBreakout},
    {"code", kFormatting | kBreakout | kReopens},
    {"col", kBlocking | kVoid},
    {"colgroup", kBlocking | kTablePart},
    {"dd", kBlocking | kBreakout},
    {"details", kBlock},
    {"dir", kBlock},
    {"div", kBlock | kBreakout},
    {"dl", kBlock | kBreakout},
    {"dt", kBlocking | kBreakout},
    {"em", kFormatting | kBreakout | kReopens},
    {"embed", kBlocking | kVoid | kBreakout | kReopens},
    {"fieldset", kBlock},
    {"figcaption", kBlock},
    {"figure", kBlock},
    {"font", kFormatting | kReopens},
    {"footer", kBlock},
    {"form", kBlock},
    {"frame", kBlocking | kVoid},
    {"frameset", kBlocking},
    {"h1", kBlock | kHeading | kBreakout},
    {"h2", kBlock | kHeading | kBreakout},
    {"h3", kBlock | kHeading | kBreakout},
    {"h4", kBlock | kHeading | kBreakout},
    {"h5", kBlock | kHeading | kBreakout},
    {"h6", kBlock | kHeading | kBreakout},
    {"head", kBlocking | kBreakout},
    {"header", kBlock},
    {"hgroup", kBlock},
    {"hr", kBlock | kVoid | kBreakout},
    {"html", kBlocking | kScopeBoundary | kTableScope},
    {"i", kFormatting | kBreakout | kReopens},
    {"iframe", kBlocking | kRawText},
    {"image", kVoid | kReopens},
    {"img", kBlocking | kVoid | kBreakout | kReopens},
    {"input", kBlocking | kVoid | kReopens},
    {"isindex", kVoid},
    {"keygen", kBlocking | kVoid | kReopens},
    {"li", kBlocking | kBreakout},
    {"link", kBlocking | kVoid},
    {"listing", kBlock | kBreakout},
    {"main", kBlock},
    {"marquee", kBlocking | kScopeBoundary | kMarker | kReopens},
    {"menu", kBlock | kBreakout},
    {"menuitem", kVoid | kReopens},
    {"meta", kBlocking | kVoid | kBreakout},
    {"nav", kBlock},
    {"nobr", kFormatting | kBreakout | kReopens},
    {"noembed", kBlocking | kRawText},
    {"noframes", kBlocking | kRawText},
    {"noscript", kBlocking | kReopens},
    {"object", kBlocking | kScopeBoundary | kMarker | kReopens},
    {"ol", kBlock | kListScope | kBreakout},
    {"optgroup", kReopens},
    {"option", kReopens},
    {"p", kBlock | kBreakout},
    {"param", kBlocking | kVoid},
    {"plaintext", kBlock},
    {"pre", kBlock | kBreakout},
    {"ruby", kBreakout | kReopens},
    {"s", kFormatting | kBreakout | kReopens},
    {"script", kBlocking | kRawText},
    {"section", kBlock},
    {"select", kBlocking | kReopens},
    {"small", kFormatting | kBreakout | kReopens},
    {"source", kBlocking | kVoid},
    {"span", kBreakout | kReopens},
    {"strike", kFormatting | kBreakout | kReopens},
    {"strong", kFormatting | kBreakout | kReopens},
    {"style", kBlocking | kRawText},
    {"sub", kBreakout | kReopens},
    {"summary", kBlock},
    {"sup", kBreakout | kReopens},
    {"table", kBlocking | kScopeBoundary | kTableScope | kBreakout},
    {"tbody", kBlocking | kTablePart},
    {"td", kCell},
    {"template", kBlocking | kScopeBoundary | kTableScope | kMarker},
    {"textarea", kBlocking | kRawText},
    {"tfoot", kBlocking | kTablePart},
    {"th", kCell},
    {"thead", kBlocking | kTablePart},
    {"title", kBlocking | kRawText},
    {"tr", kBlocking | kTablePart},
    {"track", kBlocking | kVoid},
    {"tt", kFormatting | kBreakout | kReopens},
    {"u", kFormatting | kBreakout | kReopens},
    {"ul", kBlock | kListScope | kBreakout},
    {"var", kBreakout | kReopens},
    {"wbr", kBlocking | kVoid | kReopens},
    {"xmp", kBlock | kRawText | kReopens},
};

constexpr std::uint32_t kIntegration = kBlocking | kScopeBoundary | kIntegrationPoint;
constexpr ElementKind kSvgKinds[] = {
    {"desc", kIntegration}, {"foreignobject", kIntegration}, {"title", kIntegration}};
constexpr ElementKind kMathKinds[] = {{"annotation-xml", kIntegration},
                                      {"mi", kIntegration},
                                      {"mn", kIntegration},
                                      {"mo", kIntegration},
                                      {"ms", kIntegration},
                                      {"mtext", kIntegration}};

static_assert(std::ranges::is_sorted(kHtmlKinds, {}, &ElementKind::name));
static_assert(std::ranges::is_sorted(kSvgKinds, {}, &ElementKind::name));
static_assert(std::ranges::is_sorted(kMathKinds, {}, &ElementKind::name));

enum class Space : std::uint8_t { kHtml, kSvg, kMath };

template <std::size_t N>
std::uint32_t Lookup(const ElementKind (&table)[N], std::string_view name) {
  const auto it = std::ranges::lower_bound(table, name, {}, &ElementKind::name);
  return it != std::end(table) && it->name == name ? it->kinds : 0;
}

// A name is known by its index in kHtmlKinds, so that the stack and the
// formatting list compare and find names as numbers; kOtherName stands for
// every name missing there (SVG and MathML names included), kept as text.
using NameId = std::uint8_t;
constexpr NameId kOtherName = std::size(kHtmlKinds);
static_assert(std::size(kHtmlKinds) < 255);

constexpr NameId HtmlNameId(std::string_view name) {
  const auto it = std::ranges::lower_bound(kHtmlKinds, name, {}, &ElementKind::name);
  return it != std::end(kHtmlKinds) && it->name == name
             ? static_cast<NameId>(it - std::begin(kHtmlKinds))
             : kOtherName;
}

// The names the engine has steps of its own for.
constexpr NameId kA = HtmlNameId("a"), kAddress = HtmlNameId("address"), kBody = HtmlNameId("body"),
                 kBr = HtmlNameId("br"), kButton = HtmlNameId("button"),
                 kCaption = HtmlNameId("caption"), kDd = HtmlNameId("dd"), kDiv = HtmlNameId("div"),
                 kDt = HtmlNameId("dt"), kFont = HtmlNameId("font"), kForm = HtmlNameId("form"),
                 kFrameset = HtmlNameId("frameset"), kH1 = HtmlNameId("h1"), kH6 = HtmlNameId("h6"),
                 kHead = HtmlNameId("head"), kHtml = HtmlNameId("html"), kLi = HtmlNameId("li"),
                 kNobr = HtmlNameId("nobr"), kOptgroup = HtmlNameId("optgroup"),
                 kOption = HtmlNameId("option"), kP = HtmlNameId("p"),
                 kPlaintext = HtmlNameId("plaintext"), kSelect = HtmlNameId("select"),
                 kTable = HtmlNameId("table"), kTbody = HtmlNameId("tbody"), kTd = HtmlNameId("td"),
                 kTemplate = HtmlNameId("template"), kTfoot = HtmlNameId("tfoot"),
                 kTh = HtmlNameId("th"), kThead = HtmlNameId("thead"), kTr = HtmlNameId("tr");
static_assert(std::ranges::none_of(
    std::array{kA,     kAddress, kBody,     kBr,       kButton, kCaption,   kDd,     kDiv,
               kDt,    kFont,    kForm,     kFrameset, kH1,     kH6,        kHead,   kHtml,
               kLi,    kNobr,    kOptgroup, kOption,   kP,      kPlaintext, kSelect, kTable,
               kTbody, kTd,      kTemplate, kTfoot,    kTh,     kThead,     kTr},
    [](NameId id) { return id == kOtherName; }));
static_assert(kH6 - kH1 == 5); // h1 to h6 stand together in the sorted table

// The known names by hash, for finding the name of each tag read in a few
// steps rather than by a search over the whole table.
constexpr std::size_t kNameSlots = 512;
constexpr NameId kEmptySlot = 255;

constexpr std::size_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name)
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash % kNameSlots;
}

constexpr std::array<NameId, kNameSlots> kNameSlotTable = [] {
  std::array<NameId, kNameSlots> slots{};
  slots.fill(kEmptySlot);
  for (std::size_t i = 0; i < std::size(kHtmlKinds); ++i) {
    std::size_t slot = NameHash(kHtmlKinds[i].name);
    while (slots[slot] != kEmptySlot)
      slot = (slot + 1) % kNameSlots;
    slots[slot] = static_cast<NameId>(i);
  }
  return slots;
}();

NameId FindHtmlName(std::string_view name) {
  for (std::size_t slot = NameHash(name);; slot = (slot + 1) % kNameSlots) {
    const NameId id = kNameSlotTable[slot];
    if (id == kEmptySlot)
      return kOtherName;
    if (kHtmlKinds[id].name == name)
      return id;
  }
}

std::uint32_t HtmlKinds(NameId id) { return id == kOtherName ? 0 : kHtmlKinds[id].kinds; }

std::uint32_t KindsOf(Space space, NameId id, std::string_view name) {
  switch (space) {
  case Space::kHtml:
    return HtmlKinds(id);
  case Space::kSvg:
    return Lookup(kSvgKinds, name);
  case Space::kMath:
    return Lookup(kMathKinds, name);
  }
  return 0;
}

bool Reopens(std::uint32_t kinds) { return kinds == 0 || (kinds & kReopens); }

// Each open element remembers, for every kind of element that ends a search
// down the stack, the position of the nearest one at or below it, so that "in
// scope" is one comparison.
enum Floor : std::size_t {
  kFloorScope,
  kFloorButton,
  kFloorList,
  kFloorTable,
  kFloorBlocking,
  kFloorHtml,
  kFloorCount,
};

constexpr std::ptrdiff_t kNone = -1;

struct Open {
  NameId id;
  std::string name; // only for names missing from kHtmlKinds
  bool taken_out;   // taken out of the middle of the stack
  Space space;
  std::uint32_t kinds;
  std::array<std::ptrdiff_t, kFloorCount> floors;
};

// An entry of the list of formatting elements that the parser reopens, or a
// marker (opened with a cell, caption, object, ...) that ends what reopening
// reaches. Formatting elements all have known names; the identity of an entry
// is its name and its attributes as written.
struct Formatting {
  NameId id = kOtherName;
  std::string_view attributes;
  std::ptrdiff_t open = kNone; // its place on the stack, kNone while closed
  bool marker = false;
};

struct Tag {
  NameId id = kOtherName;
  std::string name;
  std::string_view attributes;
  bool self_closing = false;
};

class NestingScan {
public:
  NestingScan(std::string_view markup, std::size_t limit)
      : markup_(markup), limit_(limit), reopen_budget_(limit + markup.size() / 2) {}

  bool Exceeds() {
    while (!exceeded_ && !stopped_ && pos_ < markup_.size())
      Step();
    return exceeded_;
  }

private:
  // --- reading the markup ---

  void Step() {
    std::size_t lt = markup_.find('<', pos_);
    if (lt == std::string_view::npos)
      lt = markup_.size();
    if (lt > pos_)
      Text(markup_.substr(pos_, lt - pos_));
    pos_ = lt;
    if (pos_ == markup_.size() || exceeded_)
      return;
    const std::string_view rest = markup_.substr(pos_);
    const char next = rest.size() > 1 ? rest[1] : '\0';
    if (next == '!' && rest.starts_with("<!--")) {
      SkipComment();
    } else if (next == '!' && rest.starts_with("<![CDATA[") && InForeignContent()) {
      SkipPast("]]>");
    } else if (next == '!' || next == '?') {
      SkipPast(">");
    } else if (next == '/') {
      if (rest.size() > 2 && IsAsciiAlpha(rest[2])) {
        pos_ += 2;
        if (ReadTag(tag_))
          EndTag(tag_);
      } else {
        SkipPast(">"); // "</>" and bogus comments
      }
    } else if (IsAsciiAlpha(next)) {
      pos_ += 1;
      if (ReadTag(tag_))
        StartTag(tag_);
    } else {
      Text(rest.substr(0, 1)); // a "<" that starts no tag is text
      pos_ += 1;
    }
  }

  void SkipPast(std::string_view end) {
    const std::size_t at = markup_.find(end, pos_);
    pos_ = at == std::string_view::npos ? markup_.size() : at + end.size();
  }

  void SkipComment() {
    pos_ += 4;
    const std::string_view rest = markup_.substr(pos_);
    if (rest.starts_with(">")) {
      pos_ += 1;
    } else if (rest.starts_with("->")) {
      pos_ += 2;
    } else {
      SkipPast("-->");
    }
  }

  void SkipSpace() {
    while (pos_ < markup_.size() && IsAsciiWhitespace(markup_[pos_]))
      ++pos_;
  }

  // Reads a tag from its name (at pos_) to its ">". False when the markup ends
  // inside it: the parser drops such a tag, and nothing follows it.
  bool ReadTag(Tag &tag) {
    tag.name.clear();
    while (pos_ < markup_.size() && !IsAsciiWhitespace(markup_[pos_]) && markup_[pos_] != '/' &&
           markup_[pos_] != '>') {
      tag.name += AsciiToLower(markup_[pos_]);
      ++pos_;
    }
    tag.id = FindHtmlName(tag.name);
    const std::size_t attributes_start = pos_;
    while (true) {
      SkipSpace();
      if (pos_ >= markup_.size())
        return Truncated();
      const char c = markup_[pos_];
      if (c == '>' || (c == '/' && pos_ + 1 < markup_.size() && markup_[pos_ + 1] == '>')) {
        tag.self_closing = c == '/';
        tag.attributes = markup_.substr(attributes_start, pos_ - attributes_start);
        pos_ += tag.self_closing ? 2 : 1;
        return true;
      }
      if (c == '/') {
        ++pos_;
        continue;
      }
      // An attribute name (its first character may be "="), then perhaps "="
      // and a value.
      ++pos_;
      while (pos_ < markup_.size() && !IsAsciiWhitespace(markup_[pos_]) && markup_[pos_] != '/' &&
             markup_[pos_] != '>' && markup_[pos_] != '=')
        ++pos_;
      SkipSpace();
      if (pos_ >= markup_.size() || markup_[pos_] != '=')
        continue;
      ++pos_;
      SkipSpace();
      if (pos_ >= markup_.size())
        return Truncated();
      const char quote = markup_[pos_];
      if (quote == '"' || quote == '\'') {
        const std::size_t close = markup_.find(quote, pos_ + 1);
        if (close == std::string_view::npos)
          return Truncated();
        pos_ = close + 1;
      } else {
        while (pos_ < markup_.size() && !IsAsciiWhitespace(markup_[pos_]) && markup_[pos_] != '>')
          ++pos_;
      }
    }
  }

  bool Truncated() {
    stopped_ = true;
    return false;
  }

  // Skips the text of a raw-text element and its end tag: nothing in it opens
  // an element.
  void SkipRawText(std::string_view name) {
    std::size_t at = pos_;
    while (true) {
      at = markup_.find("</", at);
      if (at == std::string_view::npos) {
        stopped_ = true; // the rest of the markup is its text
        return;
      }
      const std::size_t after = at + 2 + name.size();
      bool matches = after <= markup_.size();
      for (std::size_t i = 0; matches && i < name.size(); ++i)
        matches = AsciiToLower(markup_[at + 2 + i]) == name[i];
      if (matches && (after == markup_.size() || IsAsciiWhitespace(markup_[after]) ||
                      markup_[after] == '/' || markup_[after] == '>')) {
        pos_ = at + 2;
        Tag end;
        ReadTag(end);
        return;
      }
      at += 2;
    }
  }

  // --- the open elements and the formatting elements ---

  const Open *Top() const { return stack_.empty() ? nullptr : &stack_.back(); }

  std::ptrdiff_t TopFloor(Floor floor) const {
    return stack_.empty() ? kNone : stack_.back().floors[floor];
  }

  bool InForeignContent() const {
    const Open *top = Top();
    return top != nullptr && top->space != Space::kHtml && !(top->kinds & kIntegrationPoint);
  }

  // The places of the open elements of a name, lowest first.
  std::vector<std::size_t> &PositionsOf(NameId id, const std::string &name) {
    return id == kOtherName ? other_positions_[name] : known_positions_[id];
  }

  // The position of the topmost open element of that name, or kNone.
  std::ptrdiff_t Topmost(NameId id) const {
    const std::vector<std::size_t> &positions = known_positions_[id];
    return positions.empty() ? kNone : static_cast<std::ptrdiff_t>(positions.back());
  }
  std::ptrdiff_t Topmost(NameId id, const std::string &name) const {
    if (id != kOtherName)
      return Topmost(id);
    const auto it = other_positions_.find(name);
    if (it == other_positions_.end() || it->second.empty())
      return kNone;
    return static_cast<std::ptrdiff_t>(it->second.back());
  }

  bool InScope(std::ptrdiff_t at, Floor floor) const {
    return at != kNone && at >= TopFloor(floor);
  }

  // Open elements, and the closed formatting elements that the next content
  // reopens.
  void CheckDepth() {
    if (open_count_ + closed_formatting_ > limit_)
      exceeded_ = true;
  }

  void Push(NameId id, const std::string &name, Space space, std::uint32_t kinds) {
    Open open{id, id == kOtherName ? name : std::string(), false, space, kinds, {}};
    const auto index = static_cast<std::ptrdiff_t>(stack_.size());
    const auto set = [&](Floor floor, bool here) {
      open.floors[floor] = here ? index : TopFloor(floor);
    };
    set(kFloorScope, kinds & kScopeBoundary);
    set(kFloorButton, kinds & (kScopeBoundary | kButtonScope));
    set(kFloorList, kinds & (kScopeBoundary | kListScope));
    set(kFloorTable, kinds & kTableScope);
    set(kFloorBlocking, kinds & kBlocking);
    set(kFloorHtml, space == Space::kHtml);
    PositionsOf(id, name).push_back(static_cast<std::size_t>(index));
    stack_.push_back(std::move(open));
    ++open_count_;
    if (kinds & kMarker)
      formatting_.push_back({kOtherName, {}, index, true});
    CheckDepth();
  }

  // The index in formatting_ of the entry for the open element at `at`, or
  // kNone.
  std::ptrdiff_t FormattingEntryOf(std::ptrdiff_t at) const {
    for (std::size_t i = formatting_.size(); i > 0; --i) {
      if (!formatting_[i - 1].marker && formatting_[i - 1].open == at)
        return static_cast<std::ptrdiff_t>(i - 1);
    }
    return kNone;
  }

  void EraseFormatting(std::ptrdiff_t entry) {
    if (formatting_[static_cast<std::size_t>(entry)].open == kNone)
      --closed_formatting_;
    formatting_.erase(formatting_.begin() + entry);
  }

  void PopTop() {
    Open &top = stack_.back();
    const auto index = static_cast<std::ptrdiff_t>(stack_.size() - 1);
    if (!top.taken_out) {
      PositionsOf(top.id, top.name).pop_back();
      --open_count_;
    }
    if (top.kinds & kFormatting) {
      // Closed without its own end tag: it stays listed and will be reopened.
      if (const std::ptrdiff_t entry = FormattingEntryOf(index); entry != kNone) {
        formatting_[static_cast<std::size_t>(entry)].open = kNone;
        ++closed_formatting_;
      }
    }
    if (top.kinds & kMarker) {
      // Formatting elements opened inside a cell, caption or object end with
      // it.
      while (!formatting_.empty()) {
        const bool marker = formatting_.back().marker;
        EraseFormatting(static_cast<std::ptrdiff_t>(formatting_.size() - 1));
        if (marker)
          break;
      }
    }
    stack_.pop_back();
    CheckDepth();
  }

  void PopThrough(std::ptrdiff_t at) {
    while (static_cast<std::ptrdiff_t>(stack_.size()) > at)
      PopTop();
  }

  // Takes an element out of the middle of the stack; what lies above it stays
  // open.
  void TakeOut(std::ptrdiff_t at) {
    Open &open = stack_[static_cast<std::size_t>(at)];
    PositionsOf(open.id, open.name).pop_back();
    open.taken_out = true;
    --open_count_;
  }

  // The first entry after the last marker.
  std::size_t AfterLastMarker() const {
    for (std::size_t i = formatting_.size(); i > 0; --i) {
      if (formatting_[i - 1].marker)
        return i;
    }
    return 0;
  }

  // Opens the closed formatting elements after the last marker again, as the
  // parser does before text and most start tags. Crafted markup can make it
  // reopen many elements at each step, so the elements reopened in all are
  // bounded too.
  void Reopen() {
    if (closed_formatting_ == 0)
      return;
    std::size_t first = formatting_.size();
    while (first > 0 && !formatting_[first - 1].marker && formatting_[first - 1].open == kNone)
      --first;
    for (std::size_t i = first; i < formatting_.size() && !exceeded_; ++i) {
      formatting_[i].open = static_cast<std::ptrdiff_t>(stack_.size());
      --closed_formatting_;
      const NameId id = formatting_[i].id;
      Push(id, {}, Space::kHtml, HtmlKinds(id));
      if (++reopened_ > reopen_budget_)
        exceeded_ = true;
    }
  }

  void PushFormatting(const Tag &tag, std::uint32_t kinds) {
    // At most three entries of one identity after the last marker: the earliest
    // leaves the list (an open one stays open).
    std::size_t same = 0;
    std::ptrdiff_t earliest = kNone;
    for (std::size_t i = AfterLastMarker(); i < formatting_.size(); ++i) {
      if (formatting_[i].id == tag.id && !formatting_[i].marker &&
          formatting_[i].attributes == tag.attributes && same++ == 0)
        earliest = static_cast<std::ptrdiff_t>(i);
    }
    if (same >= 3)
      EraseFormatting(earliest);
    const auto index = static_cast<std::ptrdiff_t>(stack_.size());
    Push(tag.id, tag.name, Space::kHtml, kinds);
    formatting_.push_back({tag.id, tag.attributes, index, false});
  }

  // The end of a formatting element, by its end tag or by a new "a" or "nobr"
  // start tag.
  void CloseFormatting(NameId id, bool by_start_tag) {
    std::ptrdiff_t entry = kNone;
    const std::size_t first = AfterLastMarker();
    for (std::size_t i = formatting_.size(); i > first; --i) {
      if (formatting_[i - 1].id == id && !formatting_[i - 1].marker) {
        entry = static_cast<std::ptrdiff_t>(i - 1);
        break;
      }
    }
    if (entry == kNone) {
      if (!by_start_tag)
        CloseOrdinary(id, {});
      return;
    }
    const std::ptrdiff_t at = formatting_[static_cast<std::size_t>(entry)].open;
    if (at == kNone) {
      EraseFormatting(entry);
      return;
    }
    if (!InScope(at, kFloorScope) && !by_start_tag)
      return;
    EraseFormatting(entry);
    if (!InScope(at, kFloorScope) || TopFloor(kFloorBlocking) > at) {
      // The parser moves the blocking elements above it out from under it: they
      // stay open.
      TakeOut(at);
    } else {
      PopThrough(at);
    }
  }

  // An end tag of an element with no rules of its own closes it unless a
  // blocking element lies above it.
  void CloseOrdinary(NameId id, const std::string &name) {
    const std::ptrdiff_t at = Topmost(id, name);
    if (at != kNone && at > TopFloor(kFloorBlocking))
      PopThrough(at);
  }

  void CloseParagraph() {
    const std::ptrdiff_t p = Topmost(kP);
    if (InScope(p, kFloorButton))
      PopThrough(p);
  }

  static bool Named(const Open &open, std::initializer_list<NameId> ids) {
    return open.space == Space::kHtml && !open.taken_out &&
           std::ranges::find(ids, open.id) != ids.end();
  }

  // li, dd and dt close the nearest open one of `ids` unless a blocking
  // element other than address, div and p lies above it.
  void CloseListItem(std::initializer_list<NameId> ids) {
    for (std::size_t i = stack_.size(); i > 0; --i) {
      const Open &open = stack_[i - 1];
      if (Named(open, ids)) {
        PopThrough(static_cast<std::ptrdiff_t>(i - 1));
        return;
      }
      if ((open.kinds & kBlocking) && !Named(open, {kAddress, kDiv, kP}))
        return;
    }
  }

  // Closes what lies above the nearest open element among `ids`, which stays
  // open.
  void ClearBackTo(std::initializer_list<NameId> ids) {
    for (std::size_t i = stack_.size(); i > 0; --i) {
      if (Named(stack_[i - 1], ids)) {
        PopThrough(static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  void Text(std::string_view text) {
    if (InForeignContent())
      return;
    // White space between table parts stays in the table; other text is
    // reopened into.
    if (Top() != nullptr && Named(*Top(), {kTable, kTbody, kThead, kTfoot, kTr}) &&
        std::ranges::all_of(text, IsAsciiWhitespace))
      return;
    Reopen();
  }

  void StartTag(const Tag &tag) {
    if (InForeignContent()) {
      const bool font_breaks_out =
          tag.id == kFont && (tag.attributes.find("color") != std::string_view::npos ||
                              tag.attributes.find("face") != std::string_view::npos ||
                              tag.attributes.find("size") != std::string_view::npos);
      if (!(HtmlKinds(tag.id) & kBreakout) && !font_breaks_out) {
        const Space space = Top()->space;
        if (!tag.self_closing)
          Push(tag.id, tag.name, space, KindsOf(space, tag.id, tag.name));
        return;
      }
      // An HTML element ends the SVG or MathML content it stands in.
      while (InForeignContent())
        PopTop();
    }
    HtmlStartTag(tag);
  }

  void HtmlStartTag(const Tag &tag) {
    const NameId id = tag.id;
    if (id == kOtherName && (tag.name == "svg" || tag.name == "math")) {
      Reopen();
      if (!tag.self_closing)
        Push(id, tag.name, tag.name == "svg" ? Space::kSvg : Space::kMath, 0);
      return;
    }
    if (id == kHtml || id == kHead || id == kBody || id == kFrameset)
      return;
    const std::uint32_t kinds = HtmlKinds(id);

    // What the start tag closes first.
    if (kinds & kTablePart) {
      if (Topmost(kTable) == kNone && Topmost(kTemplate) == kNone)
        return; // ignored
      if (id == kTd || id == kTh) {
        const std::ptrdiff_t cell = std::max(Topmost(kTd), Topmost(kTh));
        if (InScope(cell, kFloorTable))
          PopThrough(cell);
      } else if (id == kTr) {
        ClearBackTo({kTbody, kThead, kTfoot, kTable, kTemplate});
      } else {
        ClearBackTo({kTable, kTemplate});
      }
    } else if (id == kTable) {
      const std::ptrdiff_t table = Topmost(kTable);
      if (table != kNone &&
          table > std::max({Topmost(kTd), Topmost(kTh), Topmost(kCaption), Topmost(kTemplate)}))
        PopThrough(table);
    } else if (id == kSelect) {
      if (const std::ptrdiff_t select = Topmost(kSelect); select != kNone) {
        PopThrough(select); // a select inside a select closes it
        return;
      }
    } else if (id == kOption || id == kOptgroup) {
      if (Top() != nullptr && Named(*Top(), {kOption}))
        PopTop();
      if (id == kOptgroup && Top() != nullptr && Named(*Top(), {kOptgroup}))
        PopTop();
    } else if (id == kLi) {
      CloseListItem({kLi});
    } else if (id == kDd || id == kDt) {
      CloseListItem({kDd, kDt});
    } else if (id == kButton) {
      if (const std::ptrdiff_t button = Topmost(kButton); InScope(button, kFloorScope))
        PopThrough(button);
    } else if (id == kA) {
      CloseFormatting(id, true);
    } else if (id == kForm && Topmost(kForm) != kNone && Topmost(kTemplate) == kNone) {
      return; // a form inside a form is dropped
    }
    if ((kinds & kClosesParagraph) || id == kLi || id == kDd || id == kDt)
      CloseParagraph();
    if ((kinds & kHeading) && Top() != nullptr && (Top()->kinds & kHeading))
      PopTop();
    if (Reopens(kinds))
      Reopen();
    if (id == kNobr && InScope(Topmost(kNobr), kFloorScope)) {
      CloseFormatting(id, true);
      Reopen();
    }

    // Then what it opens.
    if (id == kPlaintext) {
      stopped_ = true; // everything after it is its text
    } else if (kinds & kRawText) {
      SkipRawText(tag.name);
    } else if (kinds & kFormatting) {
      PushFormatting(tag, kinds);
    } else if (!(kinds & kVoid)) {
      Push(id, tag.name, Space::kHtml, kinds);
    }
  }

  void EndTag(const Tag &tag) {
    // In SVG or MathML content an end tag closes the nearest foreign element of
    // its name above the nearest HTML element.
    if (Top() != nullptr && Top()->space != Space::kHtml) {
      const std::ptrdiff_t at = Topmost(tag.id, tag.name);
      if (at != kNone && at > TopFloor(kFloorHtml)) {
        PopThrough(at);
        return;
      }
    }
    HtmlEndTag(tag);
  }

  void HtmlEndTag(const Tag &tag) {
    const NameId id = tag.id;
    const std::uint32_t kinds = HtmlKinds(id);
    if (id == kBody || id == kHtml || id == kBr)
      return;
    if (kinds & kFormatting) {
      CloseFormatting(id, false);
      return;
    }
    if (id == kP) {
      CloseParagraph();
      return;
    }
    if (kinds & kHeading) {
      std::ptrdiff_t heading = kNone;
      for (NameId h = kH1; h <= kH6; ++h)
        heading = std::max(heading, Topmost(h));
      if (InScope(heading, kFloorScope))
        PopThrough(heading);
      return;
    }
    const std::ptrdiff_t at = Topmost(id, tag.name);
    if (at == kNone)
      return;
    if (id == kForm) {
      if (InScope(at, kFloorScope))
        TakeOut(at); // what the form holds stays open
    } else if (kinds & (kTablePart | kTableScope)) {
      if (InScope(at, kFloorTable))
        PopThrough(at);
    } else if (id == kLi) {
      if (InScope(at, kFloorList))
        PopThrough(at);
    } else if (kinds & kBlocking) {
      if (InScope(at, kFloorScope))
        PopThrough(at);
    } else {
      CloseOrdinary(id, tag.name);
    }
  }

  std::string_view markup_;
  std::size_t limit_;
  std::size_t reopen_budget_;
  std::size_t pos_ = 0;
  bool exceeded_ = false;
  bool stopped_ = false;
  Tag tag_; // the tag being read, its name buffer kept from tag to tag
  std::vector<Open> stack_;
  std::size_t open_count_ = 0; // elements on stack_ not taken out of its middle
  std::array<std::vector<std::size_t>, kOtherName> known_positions_;
  std::unordered_map<std::string, std::vector<std::size_t>> other_positions_;
  std::vector<Formatting> formatting_;
  std::size_t closed_formatting_ = 0; // entries of formatting_ that are closed
  std::size_t reopened_ = 0;
};

} // namespace

bool ExceedsHtmlParseBounds(std::string_view markup, std::size_t nesting_limit) {
  return NestingScan(markup, nesting_limit).Exceeds();
}
