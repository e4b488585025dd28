/*
 * Turns the bytes of a TZif file into a zone and answers which local time type holds at a moment.
 * FromTzif walks the file once with a running position: header, for version 2 and later a jump
 * over the 32-bit block to a second header, then times, type indexes, type records, names and
 * footer. It checks counts, order and indexes while reading, so the lookups below can index the
 * vectors without checks of their own. OffsetOfAbbreviation is built on TypeAt.
 */
#include "feed/dates/time_zone.hpp"

#include <algorithm>
#include <limits>

namespace {

// The fixed part of a TZif header: magic, version, 15 reserved bytes, six
// counts.
constexpr std::size_t kHeaderSize = 44;

// Files larger than this are no zone files; real ones are a few kilobytes.
constexpr std::size_t kMaxTzifSize = 1 << 20;

// The caller makes sure that four bytes exist at `at`. The cast to unsigned char keeps a byte of
// 0x80 or more from being sign-extended where char is signed.
std::uint32_t ReadBig32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

std::int64_t ReadBigSigned(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  // A four-byte value has to pass through 32 bits to get its sign: FF FF B9 B0 becomes -18000,
  // where widening it directly would give 4294949296.
  if (size == 4) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  return static_cast<std::int64_t>(value);
}

// The fields stand in the order of the header's counts, which ReadHeader relies on when it fills
// them by position. They are 64 bits wide so that DataSize cannot overflow on 32-bit counts.
struct TzifCounts {
  std::uint64_t isut = 0;
  std::uint64_t isstd = 0;
  std::uint64_t leap = 0;
  std::uint64_t time = 0;
  std::uint64_t type = 0;
  std::uint64_t chars = 0;

  // The length of the data block that follows the header, with times of
  // `time_size` bytes.
  std::uint64_t DataSize(std::uint64_t time_size) const {
    // With 2 times, 2 types, 8 name bytes and nothing else, this is 30 bytes for 4-byte times and
    // 38 for 8-byte ones.
    return time * time_size + time + type * 6 + chars + leap * (time_size + 4) + isstd + isut;
  }
};

std::optional<TzifCounts> ReadHeader(std::string_view bytes, std::size_t at) {
  if (bytes.size() < at + kHeaderSize || bytes.substr(at, 4) != "TZif") {
    return std::nullopt;
  }
  TzifCounts counts{ReadBig32(bytes, at + 20), ReadBig32(bytes, at + 24),
                    ReadBig32(bytes, at + 28), ReadBig32(bytes, at + 32),
                    ReadBig32(bytes, at + 36), ReadBig32(bytes, at + 40)};
  // At least one type is required because TypeAt falls back to the first one, and at most 256
  // because a transition names its type in one byte. The two indicator lists are either absent or
  // hold one entry per type.
  if (counts.type == 0 || counts.type > 256 || counts.chars == 0 ||
      (counts.isut != 0 && counts.isut != counts.type) ||
      (counts.isstd != 0 && counts.isstd != counts.type)) {
    return std::nullopt;
  }
  return counts;
}

} // namespace

TimeZone::TimeZone(LocalTimeType type) { types_.push_back(std::move(type)); }

TimeZone::TimeZone(PosixTzRule rule) {
  // The standard type is copied before the rule is moved from; it also keeps `types_` from being
  // empty.
  types_.push_back(rule.standard());
  rule_ = std::move(rule);
}

std::optional<TimeZone> TimeZone::FromTzif(std::string_view bytes) {
  if (bytes.size() > kMaxTzifSize) {
    return std::nullopt;
  }
  std::optional<TzifCounts> counts = ReadHeader(bytes, 0);
  if (!counts) {
    return std::nullopt;
  }
  const char version = bytes[4];
  std::size_t at = kHeaderSize;
  std::size_t time_size = 4;
  if (version != '\0') {
    // Versions 2 and later repeat the data with 64-bit times after the version
    // 1 block.
    if (version < '2') {
      return std::nullopt;
    }
    // The first header's counts serve only to find the second header, whose own counts replace
    // them.
    const std::uint64_t skip = kHeaderSize + counts->DataSize(4);
    if (skip > bytes.size()) {
      return std::nullopt;
    }
    counts = ReadHeader(bytes, skip);
    if (!counts) {
      return std::nullopt;
    }
    at = skip + kHeaderSize;
    time_size = 8;
  }
  // This one check covers the reads of the data block below and bounds the reserve. The
  // subtraction cannot wrap, since ReadHeader has found a whole header before `at`.
  if (counts->DataSize(time_size) > bytes.size() - at) {
    return std::nullopt;
  }

  TimeZone zone;
  zone.transition_times_.reserve(counts->time);
  for (std::uint64_t i = 0; i < counts->time; ++i) {
    const std::int64_t time = ReadBigSigned(bytes, at + i * time_size, time_size);
    // Times must rise strictly, because TypeAt searches them by halving.
    if (!zone.transition_times_.empty() && time <= zone.transition_times_.back()) {
      return std::nullopt;
    }
    zone.transition_times_.push_back(time);
  }
  at += counts->time * time_size;
  for (std::uint64_t i = 0; i < counts->time; ++i) {
    const auto index = static_cast<unsigned char>(bytes[at + i]);
    if (index >= counts->type) {
      return std::nullopt;
    }
    zone.transition_types_.push_back(index);
  }
  at += counts->time;
  // Names are cut from this view alone, so a name without a terminator is refused instead of
  // running on into the following data.
  const std::string_view chars = bytes.substr(at + counts->type * 6, counts->chars);
  for (std::uint64_t i = 0; i < counts->type; ++i) {
    const std::size_t entry = at + i * 6;
    const std::int64_t offset = ReadBigSigned(bytes, entry, 4);
    const auto is_dst = static_cast<unsigned char>(bytes[entry + 4]);
    const auto name_at = static_cast<unsigned char>(bytes[entry + 5]);
    const std::size_t name_end = chars.find('\0', name_at);
    // A name may begin inside the name bytes: for "LMT", NUL, "EST", NUL, index 4 gives "EST". The
    // lowest 32-bit offset is refused, as its negation does not fit 32 bits.
    if (offset == std::numeric_limits<std::int32_t>::min() || is_dst > 1 ||
        name_at >= chars.size() || name_end == std::string_view::npos) {
      return std::nullopt;
    }
    zone.types_.push_back(LocalTimeType{static_cast<std::int32_t>(offset), is_dst == 1,
                                        std::string(chars.substr(name_at, name_end - name_at))});
  }
  // `at` has already passed the times and their indexes; this skips the rest of the block. In the
  // 38-byte case above that is 38 - 18 = 20: 12 for types and 8 for names.
  at += counts->DataSize(time_size) - counts->time * (time_size + 1);

  if (time_size == 8) {
    // The footer: a newline, a POSIX TZ rule (possibly empty) and a newline. A
    // rule that does not read leaves the zone to its transitions.
    const std::string_view footer = bytes.substr(at);
    if (footer.size() < 2 || footer[0] != '\n') {
      return std::nullopt;
    }
    const std::size_t close = footer.find('\n', 1);
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    if (close > 1) {
      zone.rule_ = PosixTzRule::Parse(footer.substr(1, close - 1));
    }
  }
  return zone;
}

const LocalTimeType &TimeZone::TypeAt(std::int64_t utc_seconds) const {
  if (transition_times_.empty()) {
    return rule_ ? rule_->TypeAt(utc_seconds) : types_.front();
  }
  if (utc_seconds < transition_times_.front()) {
    return types_.front();
  }
  // The comparison is strict, so at the very second of the last transition that transition's own
  // type still applies.
  if (rule_ && utc_seconds > transition_times_.back()) {
    return rule_->TypeAt(utc_seconds);
  }
  // Finds the first transition later than the moment; the one before it is in force. With times
  // 100 and 200, moment 100 gives position 1 and so transition 0. The check against the first time
  // keeps the position above 0.
  const auto after =
      std::upper_bound(transition_times_.begin(), transition_times_.end(), utc_seconds);
  return types_[transition_types_[static_cast<std::size_t>(after - transition_times_.begin()) - 1]];
}

std::optional<std::int32_t> TimeZone::OffsetOfAbbreviation(std::string_view abbreviation,
                                                           std::int64_t clock_seconds) const {
  std::optional<std::int32_t> first;
  auto consider = [&](const LocalTimeType &type) -> std::optional<std::int32_t> {
    if (type.abbreviation != abbreviation) {
      return std::nullopt;
    }
    if (!first) {
      first = type.utc_offset;
    }
    // Reads the clock as if this type held: 43200 at offset -18000 is the UTC second 61200. If the
    // type in force then has the same abbreviation, its offset is the answer, even where it
    // differs from this type's.
    const LocalTimeType &in_force = TypeAt(clock_seconds - type.utc_offset);
    if (in_force.abbreviation == abbreviation) {
      return in_force.utc_offset;
    }
    return std::nullopt;
  };
  for (const LocalTimeType &type : types_) {
    if (const auto offset = consider(type)) {
      return offset;
    }
  }
  // A rule's types are usually among the file's too; a zone made from a rule
  // alone, or a file whose rule brings new names, has them only here.
  if (rule_) {
    if (const auto offset = consider(rule_->standard())) {
      return offset;
    }
    if (const LocalTimeType *daylight = rule_->daylight()) {
      if (const auto offset = consider(*daylight)) {
        return offset;
      }
    }
  }
  // Reached when no candidate is in force at that reading, as for "EST" with a summer date in a
  // zone that then keeps "EDT"; empty if nothing matched the abbreviation.
  return first;
}
