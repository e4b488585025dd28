// A time zone as the system's compiled zone files (TZif, versions 1 to 4) and
// POSIX TZ rule strings describe it: the local time types it has used, the one
// in force at a moment, and the offset it gives an abbreviation. Where zones
// come from (TZ, the zoneinfo directories) is zone_database's.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "feed/dates/posix_tz.hpp"

class TimeZone {
public:
  // A zone with one local time type at every moment.
  explicit TimeZone(LocalTimeType type);

  // A zone that follows `rule` at every moment.
  explicit TimeZone(PosixTzRule rule);

  // The zone that a TZif file's bytes describe, or none when they are not a
  // well-formed zone file. The 64-bit data of versions 2 and later is used, and
  // the footer rule governs the moments after the last transition. Leap-second
  // records are skipped.
  [[nodiscard]] static std::optional<TimeZone> FromTzif(std::string_view bytes);

  // The local time type in force at `utc_seconds` (seconds since the epoch).
  // Before the first transition that is the file's first type.
  const LocalTimeType &TypeAt(std::int64_t utc_seconds) const;

  // The offset this zone gives `abbreviation` for a clock reading
  // `clock_seconds` (the local date and time counted as if it were UTC), or
  // none when the zone never uses that abbreviation. Where the zone has used it
  // with several offsets, the one whose reading of the clock is in force under
  // that abbreviation wins; otherwise the first in the file.
  std::optional<std::int32_t> OffsetOfAbbreviation(std::string_view abbreviation,
                                                   std::int64_t clock_seconds) const;

private:
  TimeZone() = default;

  std::vector<std::int64_t> transition_times_; // ascending
  std::vector<std::uint8_t> transition_types_; // index into types_, one per transition
  std::vector<LocalTimeType> types_;           // never empty
  std::optional<PosixTzRule> rule_;            // after the last transition, or throughout
};
