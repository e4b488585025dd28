// POSIX TZ rule strings, as the TZ variable and the footer of a zone file give
// them: "std offset [dst [offset] [,start[/time],end[/time]]]", with the
// extensions of zone-file versions 3 and 4 (rule times from -167 to 167 hours).
// Owns parsing a rule and finding the local time type it puts in force at a
// moment; zone files are time_zone's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One kind of local time of a zone: its offset, whether it is daylight saving
// time, and its abbreviation ("EST", "+08"; empty for a zone that names none).
struct LocalTimeType {
  std::int32_t utc_offset = 0; // seconds east of UTC
  bool is_dst = false;
  std::string abbreviation;
  friend bool operator==(const LocalTimeType &, const LocalTimeType &) = default;
};

class PosixTzRule {
public:
  // The rule the whole of `text` spells, or none. A daylight-time name without
  // dates gets the dates "M3.2.0,M11.1.0", as the C library does when it has no
  // rules file.
  [[nodiscard]] static std::optional<PosixTzRule> Parse(std::string_view text);

  // Standard time.
  const LocalTimeType &standard() const { return standard_; }

  // Daylight saving time, or null for a rule without it.
  const LocalTimeType *daylight() const { return daylight_ ? &*daylight_ : nullptr; }

  // The local time type in force at `utc_seconds` (seconds since the epoch).
  const LocalTimeType &TypeAt(std::int64_t utc_seconds) const;

private:
  // The day a change happens on in each year, and the local time of day of the
  // change.
  struct ChangeDay {
    enum class Kind : std::uint8_t {
      kJulian,       // Jn: day 1 to 365, 29 February never counted
      kDayOfYear,    // n: day 0 to 365, 29 February counted
      kMonthWeekDay, // Mm.w.d: weekday d of week w (5: the last) of month m
    } kind = Kind::kMonthWeekDay;
    int day = 0;
    int month = 0;
    int week = 0;
    int weekday = 0;
    std::int32_t time = 2 * 3600;
  };

  static std::optional<ChangeDay> ParseChangeDay(std::string_view &text);

  // The instant in `year` at which the change happens, for a clock
  // `offset_before` seconds east of UTC.
  static std::int64_t ChangeInstant(const ChangeDay &change, std::int64_t year,
                                    std::int32_t offset_before);

  LocalTimeType standard_;
  std::optional<LocalTimeType> daylight_;
  ChangeDay start_; // into daylight time, read on the standard clock
  ChangeDay end_;   // back to standard time, read on the daylight clock
};
