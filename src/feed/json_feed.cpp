#include "feed/json_feed.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include <simdjson.h>

#include "base/ascii.hpp"
#include "feed/dates/feed_date.hpp"
#include "feed/json/json_check.hpp"
#include "feed/json/json_string.hpp"
#include "feed/leading_bytes.hpp"

namespace {

namespace od = simdjson::ondemand;

static_assert(kJsonFeedPadding >= simdjson::SIMDJSON_PADDING);

// The largest document handed to the library. It sizes its string buffer as 5/3 of the
// document, and on a 32-bit size_t (armhf) 5 times a document past about 819 MiB wraps to a
// buffer too small for the strings; such a document gets kTooLarge instead. On 64-bit targets
// this is the library's own limit of 4 GiB.
constexpr std::size_t kMaxDocumentSize =
    std::min<std::size_t>(simdjson::SIMDJSON_MAXSIZE_BYTES, SIZE_MAX / 5);

// The deepest nesting of arrays and objects that the walk over every value
// follows (it recurses, one level at a time); a deeper document takes the
// grammar check and the walk over the named keys, which go to any depth.
constexpr int kMaxWalkedDepth = 256;

// The reader's fixed message texts. A type fault reads
// `json: cannot read "items[2].id": expected a string, found a number`.
constexpr std::string_view kNotJson = "json: the document is not valid JSON";
constexpr std::string_view kTooLarge = "json: the document is too large to read";
constexpr std::string_view kNoMemory = "json: not enough memory to read the document";
constexpr std::string_view kCannotRead = "json: cannot read ";
constexpr std::string_view kTheDocument = "the document";
constexpr std::string_view kExpected = ": expected ";
constexpr std::string_view kFound = ", found ";
constexpr std::string_view kWantText = "a string";
constexpr std::string_view kWantBoolean = "a boolean";
constexpr std::string_view kWantInteger = "an integer in the signed 64-bit range";
constexpr std::string_view kWantObject = "an object";
constexpr std::string_view kWantArray = "an array";

std::string_view TypeName(od::json_type type) {
  switch (type) {
  case od::json_type::array:
    return "an array";
  case od::json_type::object:
    return "an object";
  case od::json_type::number:
    return "a number";
  case od::json_type::string:
    return "a string";
  case od::json_type::boolean:
    return "a boolean";
  case od::json_type::null:
    break;
  }
  return "null";
}

// What the format allows under a key (null is allowed everywhere).
enum class Shape {
  kAny, // any value: under a key the format does not name
  kText,
  kBoolean,
  kInteger,     // an integer literal within the signed 64-bit range
  kAuthor,      // an object of kAuthorKeys
  kAttachment,  // an object of kAttachmentKeys
  kAuthors,     // an array of kAuthor
  kTags,        // an array of kText
  kAttachments, // an array of kAttachment
  kItems,       // an array of item objects, the entries
};

// The item texts that go into an entry; the texts of other keys are only
// type-checked.
enum Slot { kNoSlot = -1, kTitle, kContentHtml, kContentText, kUrl, kDatePublished, kSlotCount };
using Slots = std::array<std::string, kSlotCount>;

struct Key {
  std::string_view name;
  Shape shape = Shape::kText;
  int slot = kNoSlot;
};

// A table of the keys of one object of the format, which finds a name among them
// without regard to ASCII case in a few word compares: the keys of the name's
// length, each folded into words of eight bytes with its letters small.
class KeyTable {
public:
  // The longest name a table holds, and how many.
  static constexpr std::size_t kMaxLength = 24;
  static constexpr std::size_t kMaxKeys = 16;

  constexpr KeyTable(std::initializer_list<Key> keys) {
    // By length, so that the keys of one length are one run.
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      first_of_length_[length] = static_cast<std::uint8_t>(count_);
      for (const Key &key : keys) {
        if (key.name.size() == length) {
          folded_[count_] = Fold(key.name);
          keys_[count_++] = key;
        }
      }
    }
    first_of_length_[kMaxLength + 1] = static_cast<std::uint8_t>(count_);
    if (count_ != keys.size()) {
      NameTooLong(); // not constexpr: a table with a name past kMaxLength does not compile
    }
  }

  // The key named `name`, or nothing. The bytes after `name` up to the next
  // multiple of eight from its start are read, though they play no part.
  const Key *Find(std::string_view name) const {
    if (name.size() > kMaxLength) {
      return nullptr;
    }
    const std::size_t first = first_of_length_[name.size()];
    const std::size_t last = first_of_length_[name.size() + 1];
    if (first == last) {
      return nullptr;
    }
    // The words the name spans, the last of them only partly its.
    const std::size_t word_count = (name.size() + 7) / 8;
    std::array<std::uint64_t, kWords> words{};
    std::memcpy(&words[0], name.data(), 8);
    if (word_count > 1) {
      std::memcpy(&words[1], name.data() + 8, 8);
      if (word_count > 2) {
        std::memcpy(&words[2], name.data() + 16, 8);
      }
    }
    for (std::size_t k = first; k < last; ++k) {
      if (Matches(folded_[k], words, 0) && (word_count < 2 || Matches(folded_[k], words, 1)) &&
          (word_count < 3 || Matches(folded_[k], words, 2))) {
        return &keys_[k];
      }
    }
    return nullptr;
  }

private:
  static constexpr std::size_t kWords = kMaxLength / 8;

  static void NameTooLong() {}

  // A name as words of its bytes in memory order: its bytes with the letters
  // small, the bit a capital differs in at each letter, all bits of each byte
  // it has. A byte matches when, with its letter bit set, it is the small one.
  struct Folded {
    std::array<std::uint64_t, kWords> small{};
    std::array<std::uint64_t, kWords> letters{};
    std::array<std::uint64_t, kWords> present{};
  };

  static bool Matches(const Folded &folded, const std::array<std::uint64_t, kWords> &words,
                      std::size_t i) {
    return ((words[i] & folded.present[i]) | folded.letters[i]) == folded.small[i];
  }

  static constexpr Folded Fold(std::string_view name) {
    Folded folded;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const std::size_t byte = i % 8;
      const int shift =
          static_cast<int>(std::endian::native == std::endian::little ? byte : 7 - byte) * 8;
      const char small = AsciiToLower(name[i]);
      folded.small[i / 8] |= std::uint64_t{static_cast<unsigned char>(small)} << shift;
      if (IsAsciiLower(small)) {
        folded.letters[i / 8] |= std::uint64_t{0x20} << shift;
      }
      folded.present[i / 8] |= std::uint64_t{0xFF} << shift;
    }
    return folded;
  }

  std::array<Key, kMaxKeys> keys_{};
  std::array<Folded, kMaxKeys> folded_{};
  std::array<std::uint8_t, kMaxLength + 2> first_of_length_{};
  std::size_t count_ = 0;
};

// The keys of the format, by object. Keys are matched without regard to ASCII
// case.
constexpr KeyTable kFeedKeys{
    {"version"},
    {"title"},
    {"home_page_url"},
    {"feed_url"},
    {"description"},
    {"user_comment"},
    {"next_url"},
    {"icon"},
    {"favicon"},
    {"language"},
    {"expired", Shape::kBoolean},
    {"author", Shape::kAuthor},
    {"authors", Shape::kAuthors},
    {"items", Shape::kItems},
};

constexpr KeyTable kItemKeys{
    {"id"},
    {"url", Shape::kText, kUrl},
    {"external_url"},
    {"title", Shape::kText, kTitle},
    {"content_html", Shape::kText, kContentHtml},
    {"content_text", Shape::kText, kContentText},
    {"summary"},
    {"image"},
    {"banner_image"},
    {"date_published", Shape::kText, kDatePublished},
    {"date_modified"},
    {"language"},
    {"author", Shape::kAuthor},
    {"authors", Shape::kAuthors},
    {"tags", Shape::kTags},
    {"attachments", Shape::kAttachments},
};

constexpr KeyTable kAuthorKeys{{"name"}, {"url"}, {"avatar"}};

constexpr KeyTable kAttachmentKeys{
    {"url"},
    {"mime_type"},
    {"title"},
    {"size_in_bytes", Shape::kInteger},
    {"duration_in_seconds", Shape::kInteger},
};

// The keys of objects the format does not name.
constexpr KeyTable kNoKeys{};

// Space, tab, line feed and carriage return: one test for the bytes above
// the space, which are nearly all.
bool IsJsonSpace(char c) {
  constexpr std::uint64_t kSpaces = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                    (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && ((kSpaces >> byte) & 1) != 0;
}

std::string_view TrimJsonSpace(std::string_view token) {
  while (!token.empty() && IsJsonSpace(token.back())) {
    token.remove_suffix(1);
  }
  return token;
}

// Whether a number token is an integer literal (no fraction, no exponent)
// within the signed 64-bit range. Checked on the token itself, so numbers of
// any size fail cleanly.
bool IsInt64Literal(std::string_view token) {
  const bool negative = !token.empty() && token.front() == '-';
  if (negative) {
    token.remove_prefix(1);
  }
  if (token.empty()) {
    return false;
  }
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (limit - digit) / 10) {
      return false;
    }
    value = value * 10 + digit;
  }
  return true;
}

// How much of a document the reader visits.
enum class Walk {
  // The values of the keys the format names. The JSON library passes over the
  // rest without looking at it, so the grammar must have been checked before.
  kNamedKeys,
  // Every key and value, each token checked against the grammar as it is met:
  // numbers and atoms here; the commas, colons and brackets between them, where
  // strings end, their unescaped control characters and the UTF-8 of the whole
  // by the library. The escapes of every string are checked before the walk, in
  // one pass over the whole document (see ReadPadded). A document read to
  // its end is valid JSON. Any fault, even one of a value's type, fails the
  // walk, whose message is never shown: the document then takes the grammar
  // check and the walk over the named keys, which give the message.
  kEveryValue,
};

// Whether `token` (a number, boolean or null as written, white space after it
// trimmed) is valid JSON of its type, whose first byte the library has read.
bool IsValidScalar(std::string_view token, od::json_type type) {
  switch (type) {
  case od::json_type::number:
    return IsJsonNumber(token);
  case od::json_type::boolean:
    return token == "true" || token == "false";
  case od::json_type::null:
    return token == "null";
  case od::json_type::string:
  case od::json_type::array:
  case od::json_type::object:
    break;
  }
  return false;
}

// One step of the way from the root to a value, for messages.
struct Step {
  const Key *key = nullptr; // none for an array element
  std::size_t index = 0;
};

// The way from the root to the value being read. Only the values that a type
// fault can meet take a place in it: those under the format's keys, which it
// nests at most five deep (items, an item, its attachments, one of them, its
// size), and not the strings whose texts go into no entry, nor anything under
// other keys.
class Path {
public:
  void Push(Step step) {
    if (size_ < kMaxSteps) {
      steps_[size_] = step;
    }
    ++size_;
  }
  void Pop() { --size_; }
  std::span<const Step> Steps() const { return {steps_.data(), std::min(size_, kMaxSteps)}; }

private:
  static constexpr std::size_t kMaxSteps = 8;
  std::array<Step, kMaxSteps> steps_;
  std::size_t size_ = 0;
};

// Reads one JSON document into entries. On-Demand reading is forward-only, so
// every object is walked field by field: a later duplicate key simply
// overwrites what an earlier one stored. Walking the named keys, values under
// unknown keys are skipped without being parsed (numbers of any size and
// nesting of any depth pass there untouched); walking every value, they are
// checked token by token, never parsed by the library either. Strings are
// checked and decoded here rather than by the library, which refuses lone
// surrogate escapes.
class Reader {
public:
  Reader(const EntryDemand &demand, Walk walk) : demand_(demand), walk_(walk) {}

  Result<ParsedFeed> Read(od::document &document) {
    od::json_type type;
    if (document.type().get(type) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    if (type != od::json_type::object) {
      return std::unexpected(TypeError(kWantObject, type));
    }
    od::object root;
    if (document.get_object().get(root) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    if (Status status = ReadFields(root, kFeedKeys, nullptr); !status) {
      return std::unexpected(std::move(status.error()));
    }
    // Nothing may come after the root: the library has no location left to
    // give only when the walk has used every token.
    if (walk_ == Walk::kEveryValue &&
        document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return Fail(std::string(kNotJson));
    }
    return ParsedFeed{std::move(entries_)};
  }

private:
  Status ReadFields(od::object &object, const KeyTable &keys, Slots *slots) {
    const Nesting nesting(*this);
    if (!nesting.Followed()) {
      return Fail(std::string(kNotJson));
    }
    for (auto field_result : object) {
      std::string_view name;
      if (field_result.error() != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
      od::field &&field = std::move(field_result).value_unsafe();
      if (!KeyName(field.key(), field.value(), name)) {
        return Fail(std::string(kNotJson));
      }
      const Key *key = FindKey(name, keys);
      if (key == nullptr) {
        if (walk_ == Walk::kEveryValue) {
          if (Status status = ReadValue(field.value(), Shape::kAny, nullptr, kNoSlot, {});
              !status) {
            return status;
          }
        }
        continue; // walking the named keys, the iteration skips the value
      }
      if (Status status = ReadValue(field.value(), key->shape, slots, key->slot, Step{key});
          !status) {
        return status;
      }
    }
    return {};
  }

  // The bytes between a key's quotes. The library has found where the key's
  // string ends and checked the colon before the value, with nothing but white
  // space around it, so the name ends at the last quote mark before the value:
  // a look back over a few bytes instead of a scan over the name.
  static bool KeyName(od::raw_json_string raw_key, od::value &value, std::string_view &name) {
    const char *at = value.raw_json_token().data();
    do {
      --at;
    } while (IsJsonSpace(*at));
    if (*at != ':') {
      return false;
    }
    do {
      --at;
    } while (IsJsonSpace(*at));
    if (*at != '"' || at < raw_key.raw()) {
      return false;
    }
    name = std::string_view(raw_key.raw(), static_cast<std::size_t>(at - raw_key.raw()));
    return true;
  }

  // The key `name` (a key's bytes, in the document) stands for. A name with
  // escapes matches no key as written, having a backslash, and is decoded.
  static const Key *FindKey(std::string_view name, const KeyTable &keys) {
    if (const Key *key = keys.Find(name)) {
      return key;
    }
    if (name.find('\\') == std::string_view::npos) {
      return nullptr;
    }
    const std::string decoded = DecodeJsonString(name);
    if (decoded.size() > KeyTable::kMaxLength) {
      return nullptr;
    }
    // Find reads whole words.
    std::array<char, KeyTable::kMaxLength> copy{};
    std::memcpy(copy.data(), decoded.data(), decoded.size());
    return keys.Find(std::string_view(copy.data(), decoded.size()));
  }

  // Reads the value that `step` leads to from the object or array being read.
  // Most values are strings whose text goes into no entry: they are taken
  // here, apart from the rest of the value's reading, and need no place on
  // the path.
  Status ReadValue(od::value &value, Shape shape, Slots *slots, int slot, Step step) {
    if ((shape == Shape::kText || shape == Shape::kAny) && (slot == kNoSlot || !Wanted(slot)) &&
        value.raw_json_token().front() == '"') {
      od::raw_json_string taken;
      if (value.get_raw_json_string().get(taken) != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
      return {};
    }
    if (shape == Shape::kAny) {
      return ReadAnyValue(value, shape, slots, slot);
    }
    path_.Push(step);
    Status status = ReadAnyValue(value, shape, slots, slot);
    path_.Pop();
    return status;
  }

  [[gnu::noinline]] Status ReadAnyValue(od::value &value, Shape shape, Slots *slots, int slot) {
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    // A scalar as written, with white space after it up to the next token; the
    // library passes over it, except a string, which is taken here so that the
    // library never reads it as a key. A string token needs no check of its
    // own: the library has found its closing quote mark, with nothing but
    // white space after it, and its escapes are checked before the walk.
    const std::string_view raw = value.raw_json_token();
    std::string_view token;
    if (type == od::json_type::string) {
      od::raw_json_string taken;
      if (value.get_raw_json_string().get(taken) != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
    } else if (type != od::json_type::object && type != od::json_type::array) {
      token = TrimJsonSpace(raw);
      if (walk_ == Walk::kEveryValue && !IsValidScalar(token, type)) {
        return Fail(std::string(kNotJson));
      }
    }
    if (type == od::json_type::null) {
      // A null is the empty value of its place; as the later of two equal keys
      // it clears.
      if (slot != kNoSlot) {
        (*slots)[slot].clear();
      }
      if (shape == Shape::kItems) {
        entries_.clear();
      }
      return {};
    }
    switch (shape) {
    case Shape::kAny:
      if (type == od::json_type::object) {
        return ReadObject(value, type, kNoKeys);
      }
      if (type == od::json_type::array) {
        return ReadArray(value, type, Shape::kAny);
      }
      return {};
    case Shape::kText:
      if (type != od::json_type::string) {
        return std::unexpected(TypeError(kWantText, type));
      }
      if (slot != kNoSlot && Wanted(slot)) {
        return ReadText(TrimJsonSpace(raw), (*slots)[slot]);
      }
      return {};
    case Shape::kBoolean:
      if (type != od::json_type::boolean) {
        return std::unexpected(TypeError(kWantBoolean, type));
      }
      return {};
    case Shape::kInteger:
      if (type != od::json_type::number || !IsInt64Literal(token)) {
        return std::unexpected(TypeError(kWantInteger, type));
      }
      return {};
    case Shape::kAuthor:
      return ReadObject(value, type, kAuthorKeys);
    case Shape::kAttachment:
      return ReadObject(value, type, kAttachmentKeys);
    case Shape::kAuthors:
      return ReadArray(value, type, Shape::kAuthor);
    case Shape::kTags:
      return ReadArray(value, type, Shape::kText);
    case Shape::kAttachments:
      return ReadArray(value, type, Shape::kAttachment);
    case Shape::kItems:
      return ReadItems(value, type);
    }
    return {};
  }

  // Whether the item being read needs the text of `slot` decoded.
  bool Wanted(int slot) const {
    switch (slot) {
    case kTitle:
      return budget_->WantsTitle();
    case kContentHtml:
    case kContentText:
      return budget_->WantsContent();
    case kUrl:
      return budget_->WantsLink();
    case kDatePublished:
      return budget_->WantsDates();
    default:
      return true;
    }
  }

  static Status ReadText(std::string_view token, std::string &text) {
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
      return Fail(std::string(kNotJson));
    }
    text = DecodeJsonString(token.substr(1, token.size() - 2));
    return {};
  }

  Status ReadObject(od::value &value, od::json_type type, const KeyTable &keys) {
    if (type != od::json_type::object) {
      return std::unexpected(TypeError(kWantObject, type));
    }
    od::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    return ReadFields(object, keys, nullptr);
  }

  Status ReadArray(od::value &value, od::json_type type, Shape element_shape) {
    if (type != od::json_type::array) {
      return std::unexpected(TypeError(kWantArray, type));
    }
    od::array array;
    const Nesting nesting(*this);
    if (!nesting.Followed() || value.get_array().get(array) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    std::size_t index = 0;
    for (auto element_result : array) {
      od::value element;
      if (std::move(element_result).get(element) != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
      if (Status status =
              ReadValue(element, element_shape, nullptr, kNoSlot, Step{nullptr, index++});
          !status) {
        return status;
      }
    }
    return {};
  }

  // The entries of one "items" array; they replace those of an earlier "items"
  // key. A null element is no item and gives no entry.
  Status ReadItems(od::value &value, od::json_type type) {
    if (type != od::json_type::array) {
      return std::unexpected(TypeError(kWantArray, type));
    }
    od::array array;
    const Nesting nesting(*this);
    if (!nesting.Followed() || value.get_array().get(array) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    std::vector<FeedEntry> entries;
    // A later "items" key replaces the entries of an earlier one, so its items count afresh.
    EntryBudget budget(demand_);
    budget_ = &budget;
    std::size_t index = 0;
    for (auto element_result : array) {
      od::value element;
      od::json_type element_type;
      if (std::move(element_result).get(element) != simdjson::SUCCESS ||
          element.type().get(element_type) != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
      path_.Push(Step{{}, index++});
      Status status;
      if (element_type == od::json_type::object) {
        Slots slots;
        od::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) {
          status = Fail(std::string(kNotJson));
        } else if (status = ReadFields(object, kItemKeys, &slots); status) {
          if (FeedEntry entry = FormEntry(slots); budget.Read(entry)) {
            entries.push_back(std::move(entry));
          }
        }
      } else if (element_type != od::json_type::null) {
        status = std::unexpected(TypeError(kWantObject, element_type));
      } else if (walk_ == Walk::kEveryValue &&
                 !IsValidScalar(TrimJsonSpace(element.raw_json_token()), element_type)) {
        status = Fail(std::string(kNotJson));
      }
      path_.Pop();
      if (!status) {
        return status;
      }
    }
    entries_ = std::move(entries);
    return {};
  }

  static FeedEntry FormEntry(Slots &slots) {
    FeedEntry entry;
    entry.title = std::move(slots[kTitle]);
    entry.content =
        std::move(slots[kContentHtml].empty() ? slots[kContentText] : slots[kContentHtml]);
    entry.link = std::move(slots[kUrl]);
    if (!slots[kDatePublished].empty()) {
      entry.published = ParseFeedDate(slots[kDatePublished]);
    }
    return entry;
  }

  // The message of a value of the wrong type at the current place.
  Error TypeError(std::string_view want, od::json_type found) const {
    std::string message(kCannotRead);
    const std::span<const Step> path = path_.Steps();
    if (path.empty()) {
      message += kTheDocument;
    } else {
      message += '"';
      for (const Step &step : path) {
        if (step.key == nullptr) {
          message += '[';
          message += std::to_string(step.index);
          message += ']';
        } else {
          if (&step != &path.front()) {
            message += '.';
          }
          message += step.key->name;
        }
      }
      message += '"';
    }
    message += kExpected;
    message += want;
    message += kFound;
    message += TypeName(found);
    return Error{std::move(message)};
  }

  // One more level of arrays and objects for as long as it lives, and whether
  // the walk follows it.
  class Nesting {
  public:
    explicit Nesting(Reader &reader) : reader_(reader) { ++reader_.depth_; }
    ~Nesting() { --reader_.depth_; }
    Nesting(const Nesting &) = delete;
    Nesting &operator=(const Nesting &) = delete;
    bool Followed() const {
      return reader_.walk_ == Walk::kNamedKeys || reader_.depth_ <= kMaxWalkedDepth;
    }

  private:
    Reader &reader_;
  };

  const EntryDemand &demand_;
  const Walk walk_;
  int depth_ = 0;                       // of the arrays and objects open where the walk is
  const EntryBudget *budget_ = nullptr; // of the "items" array being read
  Path path_;
  std::vector<FeedEntry> entries_;
};

// Reads a document with the padding the library reads past its end.
Result<ParsedFeed> ReadPadded(simdjson::padded_string_view json, const EntryDemand &demand,
                              Walk walk) {
  // Walking every value, the escapes of all its strings are checked at once: the
  // document as one run of bytes has the same escapes inside each string as the
  // string's own bytes have, since a string begins after an unescaped quote mark
  // and ends before one, and every escape ends before a quote mark. Bytes
  // outside the strings stay the tokens' and the library's to check; a backslash
  // among them that this pass refuses only fails the walk early, which leaves the
  // verdict to the grammar check, as every fault of this walk does. One pass
  // costs less than one call a string, most strings being short.
  if (walk == Walk::kEveryValue && !HasValidEscapes(std::string_view(json.data(), json.size()))) {
    return Fail(std::string(kNotJson));
  }
  od::parser parser(kMaxDocumentSize);
  od::document document;
  if (const simdjson::error_code error = parser.iterate(json).get(document)) {
    switch (error) {
    case simdjson::MEMALLOC:
      return Fail(std::string(kNoMemory));
    case simdjson::CAPACITY:
      return Fail(std::string(kTooLarge));
    default:
      return Fail(std::string(kNotJson));
    }
  }
  return Reader(demand, walk).Read(document);
}

// The text of a body after the bytes that kind detection passes over before the
// first "{" (white space, NUL and the bytes of byte-order marks), padded for the
// library: where it lies when the body's storage has room after it, else in a
// copy.
class PaddedText {
public:
  PaddedText(std::string_view body, std::size_t capacity) : text_(SkipLeadingBytes(body)) {
    if (capacity - body.size() >= kJsonFeedPadding) {
      view_ = simdjson::padded_string_view(text_.data(), text_.size(),
                                           capacity - (body.size() - text_.size()));
    } else {
      copy_ = simdjson::padded_string(text_);
      made_ = copy_.data() != nullptr;
      view_ = copy_;
    }
  }
  PaddedText(const PaddedText &) = delete;
  PaddedText &operator=(const PaddedText &) = delete;

  // False when the copy could not be made.
  bool Made() const { return made_; }
  std::string_view Text() const { return text_; }
  simdjson::padded_string_view View() const { return view_; }

private:
  std::string_view text_;
  simdjson::padded_string copy_;
  simdjson::padded_string_view view_;
  bool made_ = true;
};

// The feed, or the reader's fault, when the text is valid JSON; nothing when it
// is not. A document that reads without fault takes one pass, the walk over
// every value; any other is checked by IsValidJson and then read over the
// named keys, which gives its message.
std::optional<Result<ParsedFeed>> ReadIfValid(const PaddedText &text, const EntryDemand &demand) {
  if (!text.Made()) {
    return IsValidJson(text.Text()) ? std::optional(Fail(std::string(kNoMemory))) : std::nullopt;
  }
  if (Result<ParsedFeed> feed = ReadPadded(text.View(), demand, Walk::kEveryValue)) {
    return feed;
  }
  if (!IsValidJson(text.Text())) {
    return std::nullopt;
  }
  return ReadPadded(text.View(), demand, Walk::kNamedKeys);
}

Result<ParsedFeed> ValidOrNotJson(std::optional<Result<ParsedFeed>> feed) {
  return feed ? std::move(*feed) : Fail(std::string(kNotJson));
}

} // namespace

Result<ParsedFeed> ReadJsonFeed(std::string_view body, const EntryDemand &demand) {
  return ValidOrNotJson(ReadIfValid(PaddedText(body, body.size()), demand));
}

Result<ParsedFeed> ReadJsonFeedInPlace(const std::string &body, const EntryDemand &demand) {
  return ValidOrNotJson(ReadJsonFeedIfValid(body, demand));
}

std::optional<Result<ParsedFeed>> ReadJsonFeedIfValid(const std::string &body,
                                                      const EntryDemand &demand) {
  return ReadIfValid(PaddedText(body, body.capacity()), demand);
}

std::optional<ParsedFeed> ReadJsonFeedInOnePass(const std::string &body,
                                                const EntryDemand &demand) {
  const PaddedText text(body, body.capacity());
  if (!text.Made()) {
    return std::nullopt;
  }
  Result<ParsedFeed> feed = ReadPadded(text.View(), demand, Walk::kEveryValue);
  return feed ? std::optional(std::move(*feed)) : std::nullopt;
}

Result<ParsedFeed> ReadValidJsonFeedInPlace(const std::string &body, const EntryDemand &demand) {
  const PaddedText text(body, body.capacity());
  if (!text.Made()) {
    return Fail(std::string(kNoMemory));
  }
  return ReadPadded(text.View(), demand, Walk::kNamedKeys);
}
