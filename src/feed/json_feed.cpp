#include "feed/json_feed.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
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

// The keys of the format, by object. Keys are matched without regard to ASCII
// case.
constexpr Key kFeedKeys[] = {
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

constexpr Key kItemKeys[] = {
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

constexpr Key kAuthorKeys[] = {{"name"}, {"url"}, {"avatar"}};

constexpr Key kAttachmentKeys[] = {
    {"url"},
    {"mime_type"},
    {"title"},
    {"size_in_bytes", Shape::kInteger},
    {"duration_in_seconds", Shape::kInteger},
};

std::string_view TrimJsonSpace(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                            token.back() == '\t')) {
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

// One step of the way from the root to a value, for messages.
struct Step {
  std::string_view key; // empty for an array element
  std::size_t index = 0;
};

// Reads one valid JSON document into entries. On-Demand reading is
// forward-only, so every object is walked field by field: a later duplicate key
// simply overwrites what an earlier one stored, and values under unknown keys
// are skipped without being parsed (numbers of any size and nesting of any
// depth pass there untouched). Strings are decoded here rather than by the
// library, which refuses lone surrogate escapes.
class Reader {
public:
  Reader(const char *end, const EntryDemand &demand) : end_(end), demand_(demand) {}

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
    return ParsedFeed{std::move(entries_)};
  }

private:
  Status ReadFields(od::object &object, std::span<const Key> keys, Slots *slots) {
    for (auto field_result : object) {
      od::field field;
      if (std::move(field_result).get(field) != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
      const Key *key = FindKey(field.key(), keys);
      if (key == nullptr) {
        continue; // the iteration skips the value
      }
      path_.push_back(Step{key->name});
      Status status = ReadValue(field.value(), key->shape, slots, key->slot);
      path_.pop_back();
      if (!status) {
        return status;
      }
    }
    return {};
  }

  const Key *FindKey(od::raw_json_string raw_key, std::span<const Key> keys) const {
    const std::string_view after_quote(raw_key.raw(),
                                       static_cast<std::size_t>(end_ - raw_key.raw()));
    std::string_view name = after_quote.substr(0, JsonStringContentLength(after_quote));
    std::string decoded;
    if (name.find('\\') != std::string_view::npos) {
      decoded = DecodeJsonString(name);
      name = decoded;
    }
    for (const Key &key : keys) {
      if (EqualsIgnoringAsciiCase(name, key.name)) {
        return &key;
      }
    }
    return nullptr;
  }

  Status ReadValue(od::value &value, Shape shape, Slots *slots, int slot) {
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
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
    case Shape::kText:
      if (type != od::json_type::string) {
        return std::unexpected(TypeError(kWantText, type));
      }
      if (slot != kNoSlot && Wanted(slot)) {
        return ReadText(value, (*slots)[slot]);
      }
      return {};
    case Shape::kBoolean:
      if (type != od::json_type::boolean) {
        return std::unexpected(TypeError(kWantBoolean, type));
      }
      return {};
    case Shape::kInteger:
      if (type != od::json_type::number || !IsInt64Literal(TrimJsonSpace(value.raw_json_token()))) {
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
    default:
      return true;
    }
  }

  Status ReadText(od::value &value, std::string &text) {
    const std::string_view token = TrimJsonSpace(value.raw_json_token());
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
      return Fail(std::string(kNotJson));
    }
    text = DecodeJsonString(token.substr(1, token.size() - 2));
    return {};
  }

  Status ReadObject(od::value &value, od::json_type type, std::span<const Key> keys) {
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
    if (value.get_array().get(array) != simdjson::SUCCESS) {
      return Fail(std::string(kNotJson));
    }
    std::size_t index = 0;
    for (auto element_result : array) {
      od::value element;
      if (std::move(element_result).get(element) != simdjson::SUCCESS) {
        return Fail(std::string(kNotJson));
      }
      path_.push_back(Step{{}, index++});
      Status status = ReadValue(element, element_shape, nullptr, kNoSlot);
      path_.pop_back();
      if (!status) {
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
    if (value.get_array().get(array) != simdjson::SUCCESS) {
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
      path_.push_back(Step{{}, index++});
      Status status;
      if (element_type == od::json_type::object) {
        Slots slots;
        od::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS) {
          status = Fail(std::string(kNotJson));
        } else if (status = ReadFields(object, kItemKeys, &slots); status) {
          entries.push_back(FormEntry(slots));
          budget.Read(entries.back());
        }
      } else if (element_type != od::json_type::null) {
        status = std::unexpected(TypeError(kWantObject, element_type));
      }
      path_.pop_back();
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
    if (path_.empty()) {
      message += kTheDocument;
    } else {
      message += '"';
      for (const Step &step : path_) {
        if (step.key.empty()) {
          message += '[';
          message += std::to_string(step.index);
          message += ']';
        } else {
          if (&step != &path_.front()) {
            message += '.';
          }
          message += step.key;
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

  const char *end_; // the end of the document's bytes, bounding the scan of keys
  const EntryDemand &demand_;
  const EntryBudget *budget_ = nullptr; // of the "items" array being read
  std::vector<Step> path_;
  std::vector<FeedEntry> entries_;
};

// The bytes that kind detection passes over before the first "{": white space,
// NUL and the bytes of UTF-8 and UTF-16 byte-order marks.
Result<ParsedFeed> ReadPadded(simdjson::padded_string_view json, const EntryDemand &demand) {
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
  return Reader(json.data() + json.size(), demand).Read(document);
}

// Reads `text` from a copy that carries the padding the library reads past its
// end.
Result<ParsedFeed> ReadCopy(std::string_view text, const EntryDemand &demand) {
  const simdjson::padded_string padded(text);
  if (padded.data() == nullptr) {
    return Fail(std::string(kNoMemory));
  }
  return ReadPadded(padded, demand);
}

} // namespace

Result<ParsedFeed> ReadJsonFeed(std::string_view body, const EntryDemand &demand) {
  const std::string_view text = SkipLeadingBytes(body);
  // The library skips what it does not use without checking it, so the grammar
  // is checked first: no invalid document reads as a feed.
  if (!IsValidJson(text)) {
    return Fail(std::string(kNotJson));
  }
  return ReadCopy(text, demand);
}

Result<ParsedFeed> ReadJsonFeedInPlace(const std::string &body, const EntryDemand &demand) {
  if (!IsValidJson(SkipLeadingBytes(body))) {
    return Fail(std::string(kNotJson));
  }
  return ReadValidJsonFeedInPlace(body, demand);
}

Result<ParsedFeed> ReadValidJsonFeedInPlace(const std::string &body, const EntryDemand &demand) {
  const std::string_view text = SkipLeadingBytes(body);
  if (body.capacity() - body.size() < kJsonFeedPadding) {
    return ReadCopy(text, demand);
  }
  const std::size_t skipped = body.size() - text.size();
  return ReadPadded(
      simdjson::padded_string_view(text.data(), text.size(), body.capacity() - skipped), demand);
}
