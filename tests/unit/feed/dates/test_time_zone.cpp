#include "feed/dates/time_zone.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "zone_test_support.hpp"

namespace {

// A zone file written by hand, so that each test shows the part of the format
// it is about.
struct TzifContents {
  char version = '2';
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> indices;
  std::vector<LocalTimeType> types;
  std::string footer; // the rule between the footer's newlines
  int leap_records = 0;
};

void Put(std::string &out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
}

// A header and data block; times of `time_size` bytes.
std::string TzifBlock(char version, const TzifContents &zone_file, int time_size) {
  std::string chars;
  std::vector<std::uint8_t> name_index;
  for (const LocalTimeType &type : zone_file.types) {
    name_index.push_back(static_cast<std::uint8_t>(chars.size()));
    chars += type.abbreviation;
    chars.push_back('\0');
  }
  std::string out = "TZif";
  out.push_back(version);
  out.append(15, '\0');
  const std::uint64_t counts[] = {zone_file.types.size(),
                                  zone_file.types.size(),
                                  static_cast<std::uint64_t>(zone_file.leap_records),
                                  zone_file.times.size(),
                                  zone_file.types.size(),
                                  chars.size()};
  for (std::uint64_t count : counts) {
    Put(out, count, 4);
  }
  for (std::int64_t time : zone_file.times) {
    Put(out, static_cast<std::uint64_t>(time), time_size);
  }
  for (std::uint8_t index : zone_file.indices) {
    out.push_back(static_cast<char>(index));
  }
  for (std::size_t i = 0; i < zone_file.types.size(); ++i) {
    Put(out, static_cast<std::uint32_t>(zone_file.types[i].utc_offset), 4);
    out.push_back(zone_file.types[i].is_dst ? 1 : 0);
    out.push_back(static_cast<char>(name_index[i]));
  }
  out += chars;
  for (int i = 0; i < zone_file.leap_records; ++i) {
    Put(out, static_cast<std::uint64_t>(78796800 + i * 15897600), time_size);
    Put(out, static_cast<std::uint64_t>(i + 1), 4);
  }
  out.append(zone_file.types.size() * 2,
             '\0'); // standard/wall and UT/local indicators
  return out;
}

// A whole file. From version 2 on, the version 1 block holds one type named
// "V1" only, so a reader that used it would show that name.
std::string BuildTzif(const TzifContents &zone_file) {
  if (zone_file.version == '\0') {
    return TzifBlock('\0', zone_file, 4);
  }
  TzifContents old;
  old.types = {LocalTimeType{0, false, "V1"}};
  return TzifBlock(zone_file.version, old, 4) + TzifBlock(zone_file.version, zone_file, 8) + "\n" +
         zone_file.footer + "\n";
}

// New York from 1883, with 2023's two changes and the rule for later years.
TzifContents NewYorkContents() {
  TzifContents zone_file;
  zone_file.types = {LocalTimeType{-17762, false, "LMT"}, LocalTimeType{-18000, false, "EST"},
                     LocalTimeType{-14400, true, "EDT"}};
  zone_file.times = {-2717650800, UtcTime("2023-03-12T07:00:00Z").seconds,
                     UtcTime("2023-11-05T06:00:00Z").seconds};
  zone_file.indices = {1, 2, 1};
  zone_file.footer = "EST5EDT,M3.2.0,M11.1.0";
  return zone_file;
}

struct MomentCase {
  const char *moment; // UTC
  const char *abbreviation;
  std::int32_t offset;
};

void ExpectTypes(const TimeZone &zone, const std::vector<MomentCase> &cases) {
  for (const MomentCase &c : cases) {
    SCOPED_TRACE(c.moment);
    const LocalTimeType &type = zone.TypeAt(UtcTime(c.moment).seconds);
    EXPECT_EQ(type.abbreviation, c.abbreviation);
    EXPECT_EQ(type.utc_offset, c.offset);
  }
}

TEST(TimeZone, ReadsTransitionsThenTheFooterRule) {
  for (const char version : {'2', '3', '4'}) {
    SCOPED_TRACE(version);
    TzifContents zone_file = NewYorkContents();
    zone_file.version = version;
    const std::optional<TimeZone> zone = TimeZone::FromTzif(BuildTzif(zone_file));
    ASSERT_TRUE(zone.has_value());
    ExpectTypes(*zone, {
                           // Before the first transition: the first type.
                           {"1800-01-01T00:00:00Z", "LMT", -17762},
                           {"1883-11-18T16:59:59Z", "LMT", -17762},
                           {"1883-11-18T17:00:00Z", "EST", -18000},
                           {"2023-03-12T06:59:59Z", "EST", -18000},
                           {"2023-03-12T07:00:00Z", "EDT", -14400},
                           {"2023-11-05T06:00:00Z", "EST", -18000},
                           // After the last transition the rule governs.
                           {"2024-03-10T07:00:00Z", "EDT", -14400},
                           {"2024-11-03T06:00:00Z", "EST", -18000},
                           {"2100-07-01T00:00:00Z", "EDT", -14400},
                       });
  }
}

TEST(TimeZone, ReadsVersionOneFilesAndFilesWithoutARule) {
  TzifContents zone_file = NewYorkContents();
  zone_file.times[0] = -2147483648; // 32-bit times
  zone_file.footer.clear();
  std::vector<MomentCase> expected = {
      {"1901-12-13T20:45:51Z", "LMT", -17762},
      {"1901-12-13T20:45:52Z", "EST", -18000},
      {"2023-07-01T00:00:00Z", "EDT", -14400},
      {"2023-12-01T00:00:00Z", "EST", -18000},
      // Without a rule the last transition's type holds for good.
      {"2024-07-01T00:00:00Z", "EST", -18000},
  };
  for (const char version : {'\0', '2'}) {
    SCOPED_TRACE(static_cast<int>(version));
    zone_file.version = version;
    const std::optional<TimeZone> zone = TimeZone::FromTzif(BuildTzif(zone_file));
    ASSERT_TRUE(zone.has_value());
    ExpectTypes(*zone, expected);
  }
}

TEST(TimeZone, ReadsFilesWithLeapSecondsOrNoTransitions) {
  TzifContents zone_file = NewYorkContents();
  zone_file.leap_records = 3;
  std::optional<TimeZone> zone = TimeZone::FromTzif(BuildTzif(zone_file));
  ASSERT_TRUE(zone.has_value());
  ExpectTypes(*zone, {{"2023-07-01T00:00:00Z", "EDT", -14400}});

  // A fixed zone: one type, no transitions, its rule alone.
  TzifContents fixed;
  fixed.types = {LocalTimeType{19800, false, "IST"}};
  fixed.footer = "IST-5:30";
  zone = TimeZone::FromTzif(BuildTzif(fixed));
  ASSERT_TRUE(zone.has_value());
  ExpectTypes(*zone,
              {{"1950-01-01T00:00:00Z", "IST", 19800}, {"2050-01-01T00:00:00Z", "IST", 19800}});

  // A rule that does not read leaves the transitions in charge.
  zone_file = NewYorkContents();
  zone_file.footer = "EST5EDT,M3.2";
  zone = TimeZone::FromTzif(BuildTzif(zone_file));
  ASSERT_TRUE(zone.has_value());
  ExpectTypes(*zone, {{"2024-07-01T00:00:00Z", "EST", -18000}});
}

TEST(TimeZone, RefusesMalformedFiles) {
  const std::string good = BuildTzif(NewYorkContents());
  ASSERT_TRUE(TimeZone::FromTzif(good).has_value());
  // Every file cut short, in a header, a data block or the footer.
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    ASSERT_FALSE(TimeZone::FromTzif(std::string_view(good).substr(0, size)).has_value());
  }

  struct Case {
    const char *what;
    std::string bytes;
  };
  auto with = [](auto change) {
    TzifContents zone_file = NewYorkContents();
    change(zone_file);
    return BuildTzif(zone_file);
  };
  auto patched = [&good](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // The second block's first type entry: offset, daylight flag, abbreviation
  // index.
  const std::size_t first_type = good.find("TZif", 4) + 44 + 3 * 8 + 3;
  const Case cases[] = {
      {"bad magic", patched(0, 't')},
      {"version 1 mark", patched(4, '1')},
      {"no types in the first block", patched(39, 0)},
      {"daylight flag not 0 or 1", patched(first_type + 4, 2)},
      {"abbreviation past the characters", patched(first_type + 5, 100)},
      {"type index past the types", with([](TzifContents &s) { s.indices[1] = 3; })},
      {"times out of order", with([](TzifContents &s) { s.times[1] = s.times[2]; })},
      {"offset -2^31", with([](TzifContents &s) { s.types[0].utc_offset = INT32_MIN; })},
      {"footer without its first newline", good.substr(0, good.rfind("\nEST")) + "EST5EDT\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(TimeZone::FromTzif(c.bytes).has_value());
  }
}

TEST(TimeZone, GivesAbbreviationsTheOffsetInForce) {
  // Moscow's MSK: UTC+3, UTC+4 from March 2011, UTC+3 again from October 2014;
  // MSD is the old summer time.
  TzifContents zone_file;
  zone_file.types = {LocalTimeType{10800, false, "MSK"}, LocalTimeType{14400, true, "MSD"},
                     LocalTimeType{14400, false, "MSK"}};
  zone_file.times = {
      UtcTime("2010-03-27T23:00:00Z").seconds, UtcTime("2010-10-30T23:00:00Z").seconds,
      UtcTime("2011-03-26T23:00:00Z").seconds, UtcTime("2014-10-25T22:00:00Z").seconds};
  zone_file.indices = {1, 0, 2, 0};
  zone_file.footer = "MSK-3";
  const std::optional<TimeZone> zone = TimeZone::FromTzif(BuildTzif(zone_file));
  ASSERT_TRUE(zone.has_value());
  struct Case {
    const char *abbreviation;
    const char *clock; // the local clock reading, written as if UTC
    std::optional<std::int32_t> offset;
  };
  const Case cases[] = {
      {"MSK", "2010-01-16T10:00:00Z", 10800},
      {"MSK", "2012-01-16T10:00:00Z", 14400},
      {"MSK", "2024-01-16T10:00:00Z", 10800},
      {"MSD", "2010-07-01T10:00:00Z", 14400},
      // Not in force at that moment: the first type of that name.
      {"MSD", "2024-01-16T10:00:00Z", 14400},
      {"EST", "2024-01-16T10:00:00Z", std::nullopt},
      {"", "2024-01-16T10:00:00Z", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.abbreviation) + " " + c.clock);
    EXPECT_EQ(zone->OffsetOfAbbreviation(c.abbreviation, UtcTime(c.clock).seconds), c.offset);
  }

  // A zone made from a rule knows the rule's names.
  const TimeZone rule_zone(*PosixTzRule::Parse("EST5EDT,M3.2.0,M11.1.0"));
  EXPECT_EQ(rule_zone.OffsetOfAbbreviation("EDT", UtcTime("2024-07-01T10:00:00Z").seconds), -14400);
  EXPECT_EQ(rule_zone.OffsetOfAbbreviation("EST", UtcTime("2024-07-01T10:00:00Z").seconds), -18000);
}

// The machine's tzdata files against the C library's reading of the same zones:
// offset and abbreviation every few days from 1850 to 2100, and hourly around
// today.
TEST(TimeZone, AgreesWithTheCLibraryOnTheSystemZones) {
  const char *names[] = {
      "America/New_York", "Europe/Moscow",   "Australia/Lord_Howe", "Asia/Kolkata",
      "America/Nuuk",     "Europe/Dublin",   "Pacific/Apia",        "Africa/Casablanca",
      "America/Santiago", "Pacific/Chatham", "Asia/Tehran",         "UTC",
  };
  for (const char *name : names) {
    SCOPED_TRACE(name);
    const std::optional<TimeZone> zone =
        TimeZone::FromTzif(test_support::ReadFile(std::string("/usr/share/zoneinfo/") + name));
    ASSERT_TRUE(zone.has_value());
    const ScopedEnv tz("TZ", name);
    tzset();
    std::vector<std::int64_t> moments;
    for (std::int64_t t = UtcTime("1850-01-01T00:00:00Z").seconds;
         t < UtcTime("2100-01-01T00:00:00Z").seconds; t += 3 * 86400 + 3607) {
      moments.push_back(t);
    }
    for (std::int64_t t = UtcTime("2023-01-01T00:00:00Z").seconds;
         t < UtcTime("2027-01-01T00:00:00Z").seconds; t += 3600) {
      moments.push_back(t);
    }
    for (const std::int64_t t : moments) {
      // The C library can only speak for moments its time_t holds: on 32-bit
      // ARM that is 1901-12-13 to 2038-01-19.
      if (!std::in_range<std::time_t>(t)) {
        continue;
      }
      const std::time_t moment = static_cast<std::time_t>(t);
      std::tm local{};
      ASSERT_NE(localtime_r(&moment, &local), nullptr);
      const LocalTimeType &type = zone->TypeAt(t);
      ASSERT_EQ(type.utc_offset, local.tm_gmtoff) << "at " << t;
      ASSERT_EQ(type.abbreviation, local.tm_zone) << "at " << t;
    }
  }
  tzset();
}

} // namespace
