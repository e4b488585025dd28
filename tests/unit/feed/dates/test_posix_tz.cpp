#include "feed/dates/posix_tz.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "zone_test_support.hpp"

namespace {

TEST(PosixTzRule, ParsesNamesOffsetsAndDates) {
  struct Case {
    const char *text;
    bool valid;
    const char *standard;
    std::int32_t standard_offset;
    const char *daylight; // nullptr: no daylight time
    std::int32_t daylight_offset;
  };
  const Case cases[] = {
      {"CST-8", true, "CST", 8 * 3600, nullptr, 0},
      {"UTC0", true, "UTC", 0, nullptr, 0},
      {"EST5EDT,M3.2.0,M11.1.0", true, "EST", -5 * 3600, "EDT", -4 * 3600},
      {"EST+5EDT4,M3.2.0/2,M11.1.0/02:00:00", true, "EST", -5 * 3600, "EDT", -4 * 3600},
      {"<+0330>-3:30", true, "+0330", 12600, nullptr, 0},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true, "-03", -3 * 3600, "-02", -2 * 3600},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", true, "IST", 3600, "GMT", 0},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", true, "AEST", 10 * 3600, "AEDT", 11 * 3600},
      {"XXX3YYY,J60/2,300/2", true, "XXX", -3 * 3600, "YYY", -2 * 3600},
      {"EST5EDT,0/0,J365/25", true, "EST", -5 * 3600, "EDT", -4 * 3600},
      {"NPT-5:45", true, "NPT", 20700, nullptr, 0},
      // Daylight time without dates takes the United States dates.
      {"EST5EDT", true, "EST", -5 * 3600, "EDT", -4 * 3600},
      {"", false, nullptr, 0, nullptr, 0},
      {"CST", false, nullptr, 0, nullptr, 0},    // no offset
      {"CS-8", false, nullptr, 0, nullptr, 0},   // name too short
      {"<+03-3", false, nullptr, 0, nullptr, 0}, // unclosed
      {"<+0>-3", false, nullptr, 0, nullptr, 0}, // quoted name too short
      {"CST-25", false, nullptr, 0, nullptr, 0}, // offset beyond 24 hours
      {"CST-8:60", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,M3.2.0", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,M13.2.0,M11.1.0", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,M3.6.0,M11.1.0", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,M3.2.7,M11.1.0", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,J0,J365", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,M3.2.0/168,M11.1.0", false, nullptr, 0, nullptr, 0},
      {"EST5EDT,M3.2.0,M11.1.0x", false, nullptr, 0, nullptr, 0},
      {"America/New_York", false, nullptr, 0, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<PosixTzRule> rule = PosixTzRule::Parse(c.text);
    ASSERT_EQ(rule.has_value(), c.valid);
    if (!rule) {
      continue;
    }
    EXPECT_EQ(rule->standard(), (LocalTimeType{c.standard_offset, false, c.standard}));
    if (c.daylight == nullptr) {
      EXPECT_EQ(rule->daylight(), nullptr);
    } else {
      ASSERT_NE(rule->daylight(), nullptr);
      EXPECT_EQ(*rule->daylight(), (LocalTimeType{c.daylight_offset, true, c.daylight}));
    }
  }
}

TEST(PosixTzRule, ChangesAtTheRuleTimes) {
  struct Case {
    const char *rule;
    const char *moment; // UTC
    const char *abbreviation;
  };
  const Case cases[] = {
      // New York 2024: 10 March 02:00 EST and 3 November 02:00 EDT.
      {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10T06:59:59Z", "EST"},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10T07:00:00Z", "EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03T05:59:59Z", "EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03T06:00:00Z", "EST"},
      {"EST5EDT", "2024-03-10T07:00:00Z", "EDT"},
      // Sydney, southern hemisphere: daylight time spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-04-06T15:59:59Z", "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-04-06T16:00:00Z", "AEST"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-10-05T15:59:59Z", "AEST"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-10-05T16:00:00Z", "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2024-12-31T23:00:00Z", "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", "2025-01-01T01:00:00Z", "AEDT"},
      // The fifth week is the last: 31 March 2024 and 27 October 2024 were the
      // last Sundays.
      // Negative rule times: 31 March at -1:00, that is 30 March 23:00 local
      // time.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-03-31T00:59:59Z", "-02"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-03-31T01:00:00Z", "-01"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-10-27T00:59:59Z", "-01"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2024-10-27T01:00:00Z", "-02"},
      // Negative daylight time (Dublin): "winter time" is the daylight type.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-07-01T00:00:00Z", "IST"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", "2024-12-01T00:00:00Z", "GMT"},
      // Jn never counts 29 February, so J60 is always 1 March; n counts from 0
      // and counts it,
      // so 60 is 1 March in a leap year and 2 March otherwise.
      {"XXX3YYY,J60/0,J300/0", "2024-03-01T02:59:59Z", "XXX"},
      {"XXX3YYY,J60/0,J300/0", "2024-03-01T03:00:00Z", "YYY"},
      {"XXX3YYY,J60/0,J300/0", "2023-03-01T03:00:00Z", "YYY"},
      {"XXX3YYY,60/0,300/0", "2024-03-01T02:59:59Z", "XXX"},
      {"XXX3YYY,60/0,300/0", "2024-03-01T03:00:00Z", "YYY"},
      {"XXX3YYY,60/0,300/0", "2023-03-02T02:59:59Z", "XXX"},
      {"XXX3YYY,60/0,300/0", "2023-03-02T03:00:00Z", "YYY"},
      // Daylight time all year.
      {"EST5EDT,0/0,J365/25", "2024-01-01T05:00:00Z", "EDT"},
      {"EST5EDT,0/0,J365/25", "2024-12-31T23:00:00Z", "EDT"},
      {"EST5EDT,0/0,J365/25", "2025-01-01T04:30:00Z", "EDT"},
      // Far from the epoch, with 64-bit seconds.
      {"EST5EDT,M3.2.0,M11.1.0", "2100-07-01T00:00:00Z", "EDT"},
      {"EST5EDT,M3.2.0,M11.1.0", "1900-01-01T00:00:00Z", "EST"},
      {"EST5EDT,M3.2.0,M11.1.0", "9999-12-31T23:59:59Z", "EST"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " at " + c.moment);
    const std::optional<PosixTzRule> rule = PosixTzRule::Parse(c.rule);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->TypeAt(UtcTime(c.moment).seconds).abbreviation, c.abbreviation);
  }
}

// Compares with the C library, which reads a TZ value with a comma as a rule
// (no zone file has such a name), hour by hour across a few years. Daylight
// time all year is checked above only: the C library reads each year on its own
// and shows standard time for the hours between the new year in UTC and the
// rule's start.
TEST(PosixTzRule, AgreesWithTheCLibrary) {
  const char *rules[] = {
      "EST5EDT,M3.2.0,M11.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
      "IST-1GMT0,M10.5.0,M3.5.0/1",
      "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
      "XXX3YYY,J60/0,300/0",
  };
  for (const char *text : rules) {
    SCOPED_TRACE(text);
    const ScopedEnv tz("TZ", text);
    tzset();
    const std::optional<PosixTzRule> rule = PosixTzRule::Parse(text);
    ASSERT_TRUE(rule.has_value());
    for (std::int64_t t = UtcTime("2023-01-01T00:00:00Z").seconds;
         t < UtcTime("2027-01-01T00:00:00Z").seconds; t += 3600) {
      const std::time_t moment = static_cast<std::time_t>(t);
      std::tm local{};
      ASSERT_NE(localtime_r(&moment, &local), nullptr);
      const LocalTimeType &type = rule->TypeAt(t);
      ASSERT_EQ(type.utc_offset, local.tm_gmtoff) << "at " << t;
      ASSERT_EQ(type.abbreviation, local.tm_zone) << "at " << t;
    }
  }
  tzset();
}

} // namespace
