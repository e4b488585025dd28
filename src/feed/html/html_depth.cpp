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

std::uint32_t KindsOf(Space space, std::string_view name) {
  switch (space) {
  case Space::kHtml:
    return Lookup(kHtmlKinds, name);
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
  std::string name; // empty once taken out of the middle of the stack
  Space space;
  std::uint32_t kinds;
  std::array<std::ptrdiff_t, kFloorCount> floors;
};

// An entry of the list of formatting elements that the parser reopens, or a
// marker (opened with a cell, caption, object, ...) that ends what reopening
// reaches.
struct Formatting {
  std::string name;
  std::string identity;        // name and attributes as written
  std::ptrdiff_t open = kNone; // its place on the stack, kNone while closed
  bool marker = false;
};

struct Tag {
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
    if (rest.starts_with("<!--")) {
      SkipComment();
    } else if (rest.starts_with("<![CDATA[") && InForeignContent()) {
      SkipPast("]]>");
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      SkipPast(">");
    } else if (rest.starts_with("</")) {
      if (rest.size() > 2 && IsAsciiAlpha(rest[2])) {
        pos_ += 2;
        Tag tag;
        if (ReadTag(tag))
          EndTag(tag.name);
      } else {
        SkipPast(">"); // "</>" and bogus comments
      }
    } else if (rest.size() > 1 && IsAsciiAlpha(rest[1])) {
      pos_ += 1;
      Tag tag;
      if (ReadTag(tag))
        StartTag(tag);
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
    while (pos_ < markup_.size() && !IsAsciiWhitespace(markup_[pos_]) && markup_[pos_] != '/' &&
           markup_[pos_] != '>') {
      tag.name += AsciiToLower(markup_[pos_]);
      ++pos_;
    }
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

  // The position of the topmost open element of that name, or kNone.
  std::ptrdiff_t Topmost(const std::string &name) const {
    const auto it = positions_.find(name);
    if (it == positions_.end() || it->second.empty())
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

  void Push(std::string name, Space space, std::uint32_t kinds) {
    Open open{std::move(name), space, kinds, {}};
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
    positions_[open.name].push_back(static_cast<std::size_t>(index));
    stack_.push_back(std::move(open));
    ++open_count_;
    if (kinds & kMarker)
      formatting_.push_back({{}, {}, index, true});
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
    if (!top.name.empty()) {
      positions_[top.name].pop_back();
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
    positions_[open.name].pop_back();
    open.name.clear();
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
    std::size_t first = formatting_.size();
    while (first > 0 && !formatting_[first - 1].marker && formatting_[first - 1].open == kNone)
      --first;
    for (std::size_t i = first; i < formatting_.size() && !exceeded_; ++i) {
      formatting_[i].open = static_cast<std::ptrdiff_t>(stack_.size());
      --closed_formatting_;
      Push(formatting_[i].name, Space::kHtml, KindsOf(Space::kHtml, formatting_[i].name));
      if (++reopened_ > reopen_budget_)
        exceeded_ = true;
    }
  }

  void PushFormatting(const Tag &tag, std::uint32_t kinds) {
    std::string identity = tag.name;
    identity += ' ';
    identity += tag.attributes;
    // At most three entries of one identity after the last marker: the earliest
    // leaves the list (an open one stays open).
    std::size_t same = 0;
    std::ptrdiff_t earliest = kNone;
    for (std::size_t i = AfterLastMarker(); i < formatting_.size(); ++i) {
      if (formatting_[i].identity == identity && same++ == 0)
        earliest = static_cast<std::ptrdiff_t>(i);
    }
    if (same >= 3)
      EraseFormatting(earliest);
    const auto index = static_cast<std::ptrdiff_t>(stack_.size());
    Push(tag.name, Space::kHtml, kinds);
    formatting_.push_back({tag.name, std::move(identity), index, false});
  }

  // The end of a formatting element, by its end tag or by a new "a" or "nobr"
  // start tag.
  void CloseFormatting(const std::string &name, bool by_start_tag) {
    std::ptrdiff_t entry = kNone;
    const std::size_t first = AfterLastMarker();
    for (std::size_t i = formatting_.size(); i > first; --i) {
      if (formatting_[i - 1].name == name) {
        entry = static_cast<std::ptrdiff_t>(i - 1);
        break;
      }
    }
    if (entry == kNone) {
      if (!by_start_tag)
        CloseOrdinary(name);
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
  void CloseOrdinary(const std::string &name) {
    const std::ptrdiff_t at = Topmost(name);
    if (at != kNone && at > TopFloor(kFloorBlocking))
      PopThrough(at);
  }

  void CloseParagraph() {
    const std::ptrdiff_t p = Topmost("p");
    if (InScope(p, kFloorButton))
      PopThrough(p);
  }

  static bool Named(const Open &open, std::initializer_list<std::string_view> names) {
    return open.space == Space::kHtml &&
           std::ranges::find(names, std::string_view(open.name)) != names.end();
  }

  // li, dd and dt close the nearest open one of `names` unless a blocking
  // element other than address, div and p lies above it.
  void CloseListItem(std::initializer_list<std::string_view> names) {
    for (std::size_t i = stack_.size(); i > 0; --i) {
      const Open &open = stack_[i - 1];
      if (Named(open, names)) {
        PopThrough(static_cast<std::ptrdiff_t>(i - 1));
        return;
      }
      if ((open.kinds & kBlocking) && !Named(open, {"address", "div", "p"}))
        return;
    }
  }

  // Closes what lies above the nearest open element among `names`, which stays
  // open.
  void ClearBackTo(std::initializer_list<std::string_view> names) {
    for (std::size_t i = stack_.size(); i > 0; --i) {
      if (Named(stack_[i - 1], names)) {
        PopThrough(static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  void Text(std::string_view text) {
    if (InForeignContent())
      return;
    const bool blank = std::ranges::all_of(text, IsAsciiWhitespace);
    // White space between table parts stays in the table; other text is
    // reopened into.
    if (blank && Top() != nullptr && Named(*Top(), {"table", "tbody", "thead", "tfoot", "tr"}))
      return;
    Reopen();
  }

  void StartTag(const Tag &tag) {
    if (InForeignContent()) {
      const bool font_breaks_out =
          tag.name == "font" && (tag.attributes.find("color") != std::string_view::npos ||
                                 tag.attributes.find("face") != std::string_view::npos ||
                                 tag.attributes.find("size") != std::string_view::npos);
      if (!(KindsOf(Space::kHtml, tag.name) & kBreakout) && !font_breaks_out) {
        const Space space = Top()->space;
        if (!tag.self_closing)
          Push(tag.name, space, KindsOf(space, tag.name));
        return;
      }
      // An HTML element ends the SVG or MathML content it stands in.
      while (InForeignContent())
        PopTop();
    }
    HtmlStartTag(tag);
  }

  void HtmlStartTag(const Tag &tag) {
    const std::string &name = tag.name;
    if (name == "svg" || name == "math") {
      Reopen();
      if (!tag.self_closing)
        Push(name, name == "svg" ? Space::kSvg : Space::kMath, 0);
      return;
    }
    if (name == "html" || name == "head" || name == "body" || name == "frameset")
      return;
    const std::uint32_t kinds = KindsOf(Space::kHtml, name);

    // What the start tag closes first.
    if (kinds & kTablePart) {
      if (Topmost("table") == kNone && Topmost("template") == kNone)
        return; // ignored
      if (name == "td" || name == "th") {
        const std::ptrdiff_t cell = std::max(Topmost("td"), Topmost("th"));
        if (InScope(cell, kFloorTable))
          PopThrough(cell);
      } else if (name == "tr") {
        ClearBackTo({"tbody", "thead", "tfoot", "table", "template"});
      } else {
        ClearBackTo({"table", "template"});
      }
    } else if (name == "table") {
      const std::ptrdiff_t table = Topmost("table");
      if (table != kNone &&
          table > std::max({Topmost("td"), Topmost("th"), Topmost("caption"), Topmost("template")}))
        PopThrough(table);
    } else if (name == "select") {
      if (const std::ptrdiff_t select = Topmost("select"); select != kNone) {
        PopThrough(select); // a select inside a select closes it
        return;
      }
    } else if (name == "option" || name == "optgroup") {
      if (Top() != nullptr && Named(*Top(), {"option"}))
        PopTop();
      if (name == "optgroup" && Top() != nullptr && Named(*Top(), {"optgroup"}))
        PopTop();
    } else if (name == "li") {
      CloseListItem({"li"});
    } else if (name == "dd" || name == "dt") {
      CloseListItem({"dd", "dt"});
    } else if (name == "button") {
      if (const std::ptrdiff_t button = Topmost("button"); InScope(button, kFloorScope))
        PopThrough(button);
    } else if (name == "a") {
      CloseFormatting(name, true);
    } else if (name == "form" && Topmost("form") != kNone && Topmost("template") == kNone) {
      return; // a form inside a form is dropped
    }
    if ((kinds & kClosesParagraph) || name == "li" || name == "dd" || name == "dt")
      CloseParagraph();
    if ((kinds & kHeading) && Top() != nullptr && (Top()->kinds & kHeading))
      PopTop();
    if (Reopens(kinds))
      Reopen();
    if (name == "nobr" && InScope(Topmost("nobr"), kFloorScope)) {
      CloseFormatting(name, true);
      Reopen();
    }

    // Then what it opens.
    if (name == "plaintext") {
      stopped_ = true; // everything after it is its text
    } else if (kinds & kRawText) {
      SkipRawText(name);
    } else if (kinds & kFormatting) {
      PushFormatting(tag, kinds);
    } else if (!(kinds & kVoid)) {
      Push(name, Space::kHtml, kinds);
    }
  }

  void EndTag(const std::string &name) {
    // In SVG or MathML content an end tag closes the nearest foreign element of
    // its name above the nearest HTML element.
    if (Top() != nullptr && Top()->space != Space::kHtml) {
      const std::ptrdiff_t at = Topmost(name);
      if (at != kNone && at > TopFloor(kFloorHtml)) {
        PopThrough(at);
        return;
      }
    }
    HtmlEndTag(name);
  }

  void HtmlEndTag(const std::string &name) {
    const std::uint32_t kinds = KindsOf(Space::kHtml, name);
    if (name == "body" || name == "html" || name == "br")
      return;
    if (kinds & kFormatting) {
      CloseFormatting(name, false);
      return;
    }
    if (name == "p") {
      CloseParagraph();
      return;
    }
    if (kinds & kHeading) {
      std::ptrdiff_t heading = kNone;
      for (const char *h : {"h1", "h2", "h3", "h4", "h5", "h6"})
        heading = std::max(heading, Topmost(h));
      if (InScope(heading, kFloorScope))
        PopThrough(heading);
      return;
    }
    const std::ptrdiff_t at = Topmost(name);
    if (at == kNone)
      return;
    if (name == "form") {
      if (InScope(at, kFloorScope))
        TakeOut(at); // what the form holds stays open
    } else if (kinds & (kTablePart | kTableScope)) {
      if (InScope(at, kFloorTable))
        PopThrough(at);
    } else if (name == "li") {
      if (InScope(at, kFloorList))
        PopThrough(at);
    } else if (kinds & kBlocking) {
      if (InScope(at, kFloorScope))
        PopThrough(at);
    } else {
      CloseOrdinary(name);
    }
  }

  std::string_view markup_;
  std::size_t limit_;
  std::size_t reopen_budget_;
  std::size_t pos_ = 0;
  bool exceeded_ = false;
  bool stopped_ = false;
  std::vector<Open> stack_;
  std::size_t open_count_ = 0; // elements on stack_ not taken out of its middle
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
  std::vector<Formatting> formatting_;
  std::size_t closed_formatting_ = 0; // entries of formatting_ that are closed
  std::size_t reopened_ = 0;
};

} // namespace

bool ExceedsHtmlParseBounds(std::string_view markup, std::size_t nesting_limit) {
  return NestingScan(markup, nesting_limit).Exceeds();
}
