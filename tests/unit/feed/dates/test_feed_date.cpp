#include "feed/dates/date_forms.hpp"
#include "feed/dates/feed_date.hpp"
#include "feed/dates/time_zone.hpp"
#include "feed/dates/zone_database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "zone_test_support.hpp"

namespace {

struct Case {
  const char *text;
  const char *form;                // the form expected to read it; nullptr: no date
  const char *expected;            // the instant in UTC
  const char *zone_file = nullptr; // a zone of the machine's tzdata that the reading needs
};

void ExpectReadings(const Case *begin, const Case *end) {
  LeftOutRows left_out;
  for (const Case *c = begin; c != end; ++c) {
    SCOPED_TRACE(c->text);
    if (left_out.WithoutZoneFile(c->zone_file)) {
      continue;
    }
    const std::optional<FeedDateReading> reading = ReadFeedDate(c->text);
    if (c->form == nullptr) {
      EXPECT_FALSE(reading.has_value()) << "read by " << reading->form;
      EXPECT_FALSE(ParseFeedDate(c->text).has_value());
      continue;
    }
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->form, c->form);
    EXPECT_EQ(reading->instant, UtcTime(c->expected));
    EXPECT_EQ(ParseFeedDate(c->text), UtcTime(c->expected));
  }
}

template <std::size_t N> void ExpectReadings(const Case (&cases)[N]) {
  ExpectReadings(cases, cases + N);
}

// Most rows do not depend on the local zone; those with a zone abbreviation are
// read with the local zone set to UTC. Rows whose abbreviation names a zone
// (CET, PRC) use the machine's tzdata and say so.
class FeedDateTest : public ::testing::Test {
protected:
  ScopedEnv tz_{"TZ", "UTC"};
  ScopedEnv tzdir_{"TZDIR", std::nullopt};
};

// One text per form, read on a machine whose local zone is UTC. A form that an
// earlier one always reads first (because {d} also takes two digits, {M} two,
// {h} two and so on) has a row that shows which form reads its texts instead.
TEST_F(FeedDateTest, ReadsOneTextOfEveryForm) {
  const Case cases[] = {
      {"16 Jan 24 10:00 GMT+2", "A1", "2024-01-16T08:00:00Z"},
      {"16 Jan 24 10:00 +0800", "A2", "2024-01-16T02:00:00Z"},
      {"2024-01-16T10:00:00+08:00", "A3", "2024-01-16T02:00:00Z"},
      {"Sat Jan  6 10:00:00 UTC 2024", "A4", "2024-01-06T10:00:00Z"},
      {"Tue Jan 16 10:00:00 +0800 2024", "A5", "2024-01-16T02:00:00Z"},
      {"Tuesday, 16-Jan-24 10:00:00 GMT", "A6", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 +0800", "A7", "2024-01-16T02:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT+2", "A8", "2024-01-16T08:00:00Z"},
      {"Tue Jan 16 10:00:00 2024", "A9", "2024-01-16T10:00:00Z"},
      {"Tue, January 16 2024 10:00:00 +0100", "A10", "2024-01-16T09:00:00Z"},
      // "-700" is read as seven hours west, not as UTC.
      {"Tue, Jan 16 2024 10:00:00 -700", "A11", "2024-01-16T17:00:00Z"},
      {"Tue, Jan 16 2024 10:00:00 -0700", "A12", "2024-01-16T17:00:00Z"},
      {"Tue Jan 16 10:00 2024", "A13", "2024-01-16T10:00:00Z"},
      {"Tue Jan 16, 2024 3:04 pm", "A14", "2024-01-16T15:04:00Z"},
      {"Tue Jan 16 2024 10:00:00 +0800", "A15", "2024-01-16T02:00:00Z"},
      {"Tue Jan 16 2024 10:00:00 GMT+0800 (CST)", "A16", "2024-01-16T02:00:00Z"},
      {"Tuesday, January 16, 2024 03:04 PM", "A17", "2024-01-16T15:04:00Z"},
      {"Tuesday, January 16, 2024", "A18", "2024-01-16T00:00:00Z"},
      {"Saturday, January 06, 2024", "A18", "2024-01-06T00:00:00Z"}, // A19's texts
      {"Tuesday, 16 January 2024 10:00:00 +0100", "A20", "2024-01-16T09:00:00Z"},
      {"Tuesday, 16 Jan 2024 10:00:00 +0100", "A21", "2024-01-16T09:00:00Z"},
      {"Saturday, 06 January 2024 10:00:00 +0100", "A20", "2024-01-06T09:00:00Z"}, // A22's
      {"Tuesday, 16 January 2024 10:00:00", "A23", "2024-01-16T10:00:00Z"},
      {"Tue, 16 January 2024, 10:00 +0100", "A24", "2024-01-16T09:00:00Z"},
      {"Tue, 16 January 2024 10:00:00 +0100", "A25", "2024-01-16T09:00:00Z"},
      {"Tue, 16 January 2024", "A26", "2024-01-16T00:00:00Z"},
      {"Tue, 16 Jan 2024 3:04:05 PM +0100", "A27", "2024-01-16T14:04:05Z"},
      {"Tue, 16 Jan 2024 10:4:5 +0100 GMT", "A28", "2024-01-16T09:04:05Z"},
      {"Tue, 16, Jan 2024 10:4", "A29", "2024-01-16T10:04:00Z"},
      {"Tue, 16 Jan 2024, 10:00 +0100", "A30", "2024-01-16T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00 +0100", "A31", "2024-01-16T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 UT", "A32", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 +0100 CET", "A33", "2024-01-16T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00+0100", "A34", "2024-01-16T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00+01:00", "A35", "2024-01-16T09:00:00Z"},
      {"Tue, 6 Feb 2024 10:00:00 +0100", "A36", "2024-02-06T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00", "A37", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00", "A38", "2024-01-16T10:00:00Z"},
      {"Tue,16 Jan 2024", "A39", "2024-01-16T00:00:00Z"},
      {"Tue, 16 Jan 2024", "A40", "2024-01-16T00:00:00Z"},
      {"Tue, 16 Jan 24 10:00:00 +0100", "A41", "2024-01-16T09:00:00Z"},
      {"Tue, 2024-01-16 10:00", "A42", "2024-01-16T10:00:00Z"},
      {"Sat, 06 January 2024", "A26", "2024-01-06T00:00:00Z"}, // A43's
      {"Tue, 16 Jan 2024 10 +0100", "A44", "2024-01-16T09:00:00Z"},
      {"Sat, 06 Jan 2024 10:00 +0100", "A31", "2024-01-06T09:00:00Z"}, // A45's
      {"Tue, 16 Jan 2024 10:00:00 Z", "A46", "2024-01-16T10:00:00Z"},
      {"Sat, 06 Jan 2024 10:00:00 UT", "A32", "2024-01-06T10:00:00Z"}, // A47's
      {"Tue, 16 Jan 2024 10:00:00 EST-05:00", "A48", "2024-01-16T15:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 EST -0500", "A49", "2024-01-16T15:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT+0100", "A50", "2024-01-16T09:00:00Z"},
      {"Tue,16 Jan 2024 10:00:00 +0100", "A51", "2024-01-16T09:00:00Z"},
      {"Sat, 06 Jan 2024 10:00:00 +0100", "A7", "2024-01-06T09:00:00Z"}, // A52's
      {"Tue, 16 Jan 2024 10:00:00 +01:00", "A53", "2024-01-16T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 --0100", "A54", "2024-01-16T11:00:00Z"},
      {"Tue 16 Jan 2024 10:00:00 +0100", "A55", "2024-01-16T09:00:00Z"},
      // A8's zone field takes "+01" first (a bare signed number, offset 0), and
      // hours from 24 up are no offset, so A56 reads no text.
      {"Tue, 16 Jan 2024 10:00:00 +01", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 +24", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 00", "A57", "2024-01-16T10:00:00Z"},
      {"Sat, 06 Jan 2024 10:00:00", "A37", "2024-01-06T10:00:00Z"}, // A58's
      {"Tue, 16 Jan 2024 10:4:5 Z", "A59", "2024-01-16T10:04:05Z"},
      {"Sat, 06 Jan 2024", "A40", "2024-01-06T00:00:00Z"}, // A60's
      {"January 16, 2024 3:04 PM", "A61", "2024-01-16T15:04:00Z"},
      {"January 16, 2024, 3:04 p.m.", "A62", "2024-01-16T15:04:00Z"},
      {"January 16, 2024 10:00:00", "A63", "2024-01-16T10:00:00Z"},
      {"January 16, 2024 03:04 PM", "A61", "2024-01-16T15:04:00Z"}, // A64's
      {"January 16, 2024", "A65", "2024-01-16T00:00:00Z"},
      {"January 16, 2024 10:00", "A66", "2024-01-16T10:00:00Z"},
      {"January 06, 2024 03:04 AM", "A61", "2024-01-06T03:04:00Z"}, // A67's
      {"January 06, 2024", "A65", "2024-01-06T00:00:00Z"},          // A68's
      {"Jan 16, 2024 3:04:05 PM", "A69", "2024-01-16T15:04:05Z"},
      {"Jan 16, 2024", "A70", "2024-01-16T00:00:00Z"},
      {"Jan 16 2024 03:04:05PM", "A71", "2024-01-16T15:04:05Z"},
      {"Jan 06, 2024", "A70", "2024-01-06T00:00:00Z"}, // A72's
      // Forms without a year field give the year 0.
      {"6/1/16 10:00", "A73", "0000-01-16T10:00:00Z"},
      {"6-1-16 10:00", "A74", "0000-01-16T10:00:00Z"},
      {"16 January 2024 10:00:00 +0100", "A75", "2024-01-16T09:00:00Z"},
      {"16 January 2024", "A76", "2024-01-16T00:00:00Z"},
      {"16 Jan 2024 10:00:00 Z", "A77", "2024-01-16T10:00:00Z"},
      {"16 Jan 2024 10:00:00 +0100", "A78", "2024-01-16T09:00:00Z"},
      {"16 Jan 2024", "A79", "2024-01-16T00:00:00Z"},
      {"16.1.2024 10:00:00", "A80", "2024-01-16T10:00:00Z"},
      {"16/1/2024", "A81", "2024-01-16T00:00:00Z"},
      {"16-1-2024", "A82", "2024-01-16T00:00:00Z"},
      {"2024 January 16", "A83", "2024-01-16T00:00:00Z"},
      {"2024-1-6T10:00:00Z", "A84", "2024-01-06T10:00:00Z"},
      {"2024-1-16 10:00:00", "A85", "2024-01-16T10:00:00Z"},
      {"2024-1-16", "A86", "2024-01-16T00:00:00Z"},
      {"2024-1-16T10:00:00Z", "A84", "2024-01-16T10:00:00Z"}, // A87's
      {"2024-01-16T10:00Z", "A88", "2024-01-16T10:00:00Z"},
      {"2024-01-16T10:00+01:00", "A89", "2024-01-16T09:00:00Z"},
      {"2024-01-16T10:00:00Z", "A3", "2024-01-16T10:00:00Z"}, // A90's
      {"2024-01-16T10:00:00+01:00:00", "A91", "2024-01-16T09:00:00Z"},
      {"2024-01-16T10:00:00:+0100", "A92", "2024-01-16T09:00:00Z"},
      {"2024-01-16T10:00:00+0100", "A93", "2024-01-16T09:00:00Z"},
      {"2024-01-16T10:00:00-01:00", "A3", "2024-01-16T11:00:00Z"}, // A94's
      {"2024-01-16T10:00:00 +0100", "A95", "2024-01-16T09:00:00Z"},
      {"2024-01-16T10:00:00:00", "A96", "2024-01-16T10:00:00Z"},
      {"2024-01-16T10:00:00", "A97", "2024-01-16T10:00:00Z"},
      {"2024-01-16 at 10:00:00", "A98", "2024-01-16T10:00:00Z"},
      {"2024-01-16 10:00:00Z", "A99", "2024-01-16T10:00:00Z"},
      {"2024-01-16 10:00:00+0100", "A100", "2024-01-16T09:00:00Z"},
      {"2024-01-16 10:00:00+01:00", "A101", "2024-01-16T09:00:00Z"},
      {"2024-01-16 10:00:00 +0100", "A102", "2024-01-16T09:00:00Z"},
      {"2024-01-16 10:00", "A103", "2024-01-16T10:00:00Z"},
      {"2024-01-16 00:00:00.0 10:00:00.5 +0100", "A104", "2024-01-16T09:00:00.5Z"},
      {"2024/01/16", "A105", "2024-01-16T00:00:00Z"},
      {"2024-01-16", "A86", "2024-01-16T00:00:00Z"}, // A106's
      {"10:00 16.01.2024 +0100", "A107", "2024-01-16T09:00:00Z"},
      {"1/16/2024 3:04:05 PM", "A108", "2024-01-16T15:04:05Z"},
      {"1/16/2024", "A109", "2024-01-16T00:00:00Z"},
      {"24/1/16 10:00", "A110", "2024-01-16T10:00:00Z"},
      {"24-1-16 10:00", "A111", "2024-01-16T10:00:00Z"},
      {"16 Tuesday, Jan 2024 10:00", "A112", "2024-01-16T10:00:00Z"},
      {"16 Jan 2024 10:00:00 UT", "A113", "2024-01-16T10:00:00Z"},
      {"06 Jan 2024 10:00:00 +0100", "A78", "2024-01-06T09:00:00Z"}, // A114's
      {"16 Jan 2024 10:00:00", "A115", "2024-01-16T10:00:00Z"},
      {"06 Jan 2024", "A79", "2024-01-06T00:00:00Z"},         // A116's
      {"16.01.2024 10:00:00", "A80", "2024-01-16T10:00:00Z"}, // A117's
      {"16/01/2024 10:00:00", "A118", "2024-01-16T10:00:00Z"},
      {"16.01.2024 10:00", "A119", "2024-01-16T10:00:00Z"},
      {"16/01/2024 - 10:00", "A120", "2024-01-16T10:00:00Z"},
      {"16.01.2024 +0100", "A121", "2024-01-15T23:00:00Z"},
      {"16/01/2024", "A81", "2024-01-16T00:00:00Z"}, // A122's
      {"16-01-2024", "A82", "2024-01-16T00:00:00Z"}, // A123's
      {"01/16/2024 3:04 PM", "A124", "2024-01-16T15:04:00Z"},
      {"01/16/2024 - 10:00", "A125", "2024-01-16T10:00:00Z"},
      {"01/16/2024", "A109", "2024-01-16T00:00:00Z"}, // A126's
      {"01-16-2024", "A127", "2024-01-16T00:00:00Z"},

      // Named-zone forms. EST and PST are RFC 822 names, CET and PRC zones of
      // the machine's tzdata; JST and GMT+1 are neither (tzdata has Etc/GMT+1
      // only).
      {"Tue, January 16, 2024, 10:00:00 UTC", "B1", "2024-01-16T10:00:00Z"},
      {"Tue, January 16, 2024 10:00:00 GMT-3", "B2", "2024-01-16T13:00:00Z"},
      {"Tue, Jan 16, 2024 10:00 EST", "B3", "2024-01-16T15:00:00Z"},
      {"Tue, Jan 16 2024 10:00 CET", "B4", "2024-01-16T09:00:00Z", "CET"},
      {"Tue, Jan 16, 2024 10:00:00 GMT+1", "B5", "2024-01-16T09:00:00Z"},
      {"Tue Jan 16 10:00:00 2024 PST", "B6", "2024-01-16T18:00:00Z"},
      {"Tue, Jan 16,2024 10:00:00 EST", "B7", "2024-01-16T15:00:00Z"},
      {"Tuesday, January 16, 2024 10:00:00 UTC", "B8", "2024-01-16T10:00:00Z"},
      {"Tuesday, 16 January 2024 10:00:00 EST", "B9", "2024-01-16T15:00:00Z"},
      {"Tuesday, 16 Jan 2024 10:00:00 GMT", "B10", "2024-01-16T10:00:00Z"},
      {"Saturday, 06 January 2024 10:00:00 EST", "B9", "2024-01-06T15:00:00Z"}, // B11's
      {"Tue, 16 January 2024 10:00 EST", "B12", "2024-01-16T15:00:00Z"},
      {"Tue, 16 January 2024, 10:00:00 UTC", "B13", "2024-01-16T10:00:00Z"},
      {"Tue, 16 January 2024 10:00:00 JST", "B14", "2024-01-16T10:00:00Z"},
      {"Sat, 6 Jan 2024 10:4:5 EST", "B15", "2024-01-06T15:04:05Z"},
      {"Tue, 16 Jan 2024 10:00 EST", "B16", "2024-01-16T15:00:00Z"},
      {"Sat, 6 Jan 2024 10:00:00EST", "B17", "2024-01-06T15:00:00Z"},
      {"Sat, 6 Jan 2024 10:00:00 EST", "B15", "2024-01-06T15:00:00Z"}, // B18's
      {"Tue 16 Jan 2024 10:00:00 EST", "B19", "2024-01-16T15:00:00Z"},
      {"mon,15 Jan 2024 10:00:00 EST", "B20", "2024-01-15T15:00:00Z"},
      {"Tue, 16 Jan 10:00:00 UTC", "B21", "0000-01-16T10:00:00Z"},
      {"Tue, 16 Jan 24 10:00:00 EST", "B22", "2024-01-16T15:00:00Z"},
      {"Tue,16 January 2024 10:00:00 EST", "B23", "2024-01-16T15:00:00Z"},
      {"Tue, 16 Jan 2024 3:04:05 PM EST", "B24", "2024-01-16T20:04:05Z"},
      {"Tue,16 Jan 2024 10:00 EST", "B25", "2024-01-16T15:00:00Z"},
      {"Sat, 06 Jan 2024 10:00 EST", "B16", "2024-01-06T15:00:00Z"}, // B26's
      {"Tue, 16 Jan 2024, 10:00:00 EST", "B27", "2024-01-16T15:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00EST", "B17", "2024-01-16T15:00:00Z"}, // B28's
      // B29's texts all read by A8 first, which reads EST alike.
      {"Tue, 16 Jan 2024 10:00:00 EST", "A8", "2024-01-16T15:00:00Z"},
      {"Tue , 16 Jan 2024 10:00:00 EST", "B30", "2024-01-16T15:00:00Z"},
      {"Sat, 06 Jan 24 10:00:00 EST", "B22", "2024-01-06T15:00:00Z"}, // B31's
      {"January 16, 2024 10:00:00 EST", "B32", "2024-01-16T15:00:00Z"},
      {"January 06, 2024 10:00:00 EST", "B32", "2024-01-06T15:00:00Z"}, // B33's
      {"Jan 16, 2024 3:04:05 PM EST", "B34", "2024-01-16T20:04:05Z"},
      {"Jan 16, 2024 10:00:00 EST", "B35", "2024-01-16T15:00:00Z"},
      {"16 January 2024 10:00:00 EST", "B36", "2024-01-16T15:00:00Z"},
      {"16 Jan 2024 10:00:00 EST", "B37", "2024-01-16T15:00:00Z"},
      {"2024-01-16 10:00:00 EST", "B38", "2024-01-16T15:00:00Z"},
      {"1/16/2024 3:04:05 PM EST", "B39", "2024-01-16T20:04:05Z"},
      {"1/16/2024 10:00:00 EST", "B40", "2024-01-16T15:00:00Z"},
      {"16 Jan 2024 10:00 EST", "B41", "2024-01-16T15:00:00Z"},
      {"06 Jan 2024 10:00:00 EST", "B37", "2024-01-06T15:00:00Z"}, // B42's
      {"16/01/2024 10:00 EST", "B43", "2024-01-16T15:00:00Z"},
      {"16-01-2024 10:00:00 PRC", "B44", "2024-01-16T10:00:00Z", "PRC"},
      {"01/16/2024 10:00:00 EST", "B40", "2024-01-16T15:00:00Z"}, // B45's
  };
  ExpectReadings(cases);
}

// The cases the date reader was designed around.
TEST_F(FeedDateTest, ReadsTheDesignCases) {
  const Case cases[] = {
      {"2024-01-15T16:30:05Z", "A3", "2024-01-15T16:30:05Z"},
      {"2024-01-15T16:30:05.123+08:00", "A3", "2024-01-15T08:30:05.123Z"},
      {"Tue, 16 Jan 2024 10:00:00 +0800", "A7", "2024-01-16T02:00:00Z"},
      // A81 comes before A109 and A126.
      {"03/04/2024", "A81", "2024-04-03T00:00:00Z"},
      {"January 5, 2024, 3:04 p.m.", "A62", "2024-01-05T15:04:00Z"},
      {"January 5, 2024 3:04 PM", "A61", "2024-01-05T15:04:00Z"},
      // EST is not used by the local zone (UTC): it is RFC 822's five hours
      // west, with seconds (A8) or without (B16).
      {"Tue, 16 Jan 2024 10:00:00 EST", "A8", "2024-01-16T15:00:00Z"},
      {"Tue, 16 Jan 2024 10:00 EST", "B16", "2024-01-16T15:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT+2", "A8", "2024-01-16T08:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 PST", "A8", "2024-01-16T18:00:00Z"},
      // The weekday is not compared with the date.
      {"Fri, 16 Jan 2024 10:00:00 +0000", "A7", "2024-01-16T10:00:00Z"},
      {"31 Apr 2024", nullptr, nullptr},
      {"", nullptr, nullptr},
      {" \t\r\n", nullptr, nullptr},
      {"  2024-01-15T16:30:05Z \n", "A3", "2024-01-15T16:30:05Z"},
  };
  ExpectReadings(cases);
}

TEST_F(FeedDateTest, TrimsUnicodeWhiteSpaceOnly) {
  const Case cases[] = {
      {"\u00a0\u30002024-01-15T16:30:05Z\u2028\u0085", "A3", "2024-01-15T16:30:05Z"},
      {"\u2003\u205f\u202f\u1680\v\f2024-01-15T16:30:05Z\u2009\u200a\u2029", "A3",
       "2024-01-15T16:30:05Z"},
      {"\u00a0\u3000\u2000", nullptr, nullptr},
      // Not white space: the zero-width space and the byte-order mark.
      {"\u200b2024-01-15T16:30:05Z", nullptr, nullptr},
      {"2024-01-15T16:30:05Z\ufeff", nullptr, nullptr},
      // Inside the text only U+0020 runs count as the forms' spaces.
      {"Tue, 16 Jan 2024\u00a010:00:00 +0800", nullptr, nullptr},
      {"Tue, 16 Jan 2024\t10:00:00 +0800", nullptr, nullptr},
  };
  ExpectReadings(cases);
}

TEST_F(FeedDateTest, FollowsTheDigitRulesOfEachField) {
  const Case cases[] = {
      // {H} and {d}: one digit, or two where two follow; never three.
      {"2024-01-16T9:05:00Z", "A3", "2024-01-16T09:05:00Z"},
      {"2024-01-16T009:05:00Z", nullptr, nullptr},
      {"Tue, 6 Jan 2024", "A40", "2024-01-06T00:00:00Z"},
      {"Tue, 006 Jan 2024", nullptr, nullptr},
      // {dd}, {MM}, {mm}, {ss}: exactly two digits.
      {"2024-01-16T10:5:00Z", nullptr, nullptr},
      {"2024-01-16T10:05:0Z", nullptr, nullptr},
      {"16 Jan 24 10:5 GMT", nullptr, nullptr},
      // {m} and {s}: one or two digits.
      {"Tue, 16, Jan 2024 10:05", "A29", "2024-01-16T10:05:00Z"},
      {"Tue, 16 Jan 2024 10:4:05 +0100 GMT", "A28", "2024-01-16T09:04:05Z"},
      // {yyyy}: exactly four digits; a five-digit year is no date.
      {"20245-01-16", nullptr, nullptr},
      {"0999-01-16", "A86", "0999-01-16T00:00:00Z"},
      // {_d}: the day may be padded with a second space.
      {"Sat Jan  6 10:00:00 2024", "A9", "2024-01-06T10:00:00Z"},
      {"Sat Jan 6 10:00:00 2024", "A9", "2024-01-06T10:00:00Z"},
      // A space in a form matches a run of spaces, but not none.
      {"Tue,   16  Jan   2024    10:00:00   +0800", "A7", "2024-01-16T02:00:00Z"},
      {"Tue, 16 Jan 202410:00:00 +0800", nullptr, nullptr},
      // Names in any letter case; literal letters exactly as written.
      {"tUESDAY, 16-jan-24 10:00:00 GMT", "A6", "2024-01-16T10:00:00Z"},
      {"MON, 16 SEPTEMBER 2024", "A26", "2024-09-16T00:00:00Z"},
      {"Mon, 16 sep 2024", "A40", "2024-09-16T00:00:00Z"},
      {"Mon, 16 Sept 2024", nullptr, nullptr},
      {"2024-01-16t10:00:00z", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 ut", nullptr, nullptr},
      // {AM} in capitals and {am} in small letters only.
      {"January 16, 2024 3:04 pm", nullptr, nullptr},
      {"Tue Jan 16, 2024 3:04 PM", nullptr, nullptr},
      // The 12-hour clock: 12 AM is midnight, 12 PM noon, 0 PM noon; 13 does
      // not read.
      {"January 16, 2024 12:30 AM", "A61", "2024-01-16T00:30:00Z"},
      {"January 16, 2024 12:30 PM", "A61", "2024-01-16T12:30:00Z"},
      {"January 16, 2024 0:30 PM", "A61", "2024-01-16T12:30:00Z"},
      {"January 16, 2024 11:59 PM", "A61", "2024-01-16T23:59:00Z"},
      {"January 16, 2024 13:30 PM", nullptr, nullptr},
      {"January 16, 2024, 12:15 p.m.", "A62", "2024-01-16T12:15:00Z"},
      // Clock ranges: hour 0 to 23, minute and second 0 to 59.
      {"2024-01-16T23:59:59Z", "A3", "2024-01-16T23:59:59Z"},
      {"2024-01-16T24:00:00Z", nullptr, nullptr},
      {"2024-01-16T10:60:00Z", nullptr, nullptr},
      {"2024-01-16T10:00:60Z", nullptr, nullptr},
      // Offsets: the layout of the field, with a sign.
      {"2024-01-16T10:00:00+0530", "A93", "2024-01-16T04:30:00Z"},
      {"2024-01-16T10:00:00-09:30", "A3", "2024-01-16T19:30:00Z"},
      {"2024-01-16T10:00:00+05:30:15", "A91", "2024-01-16T04:29:45Z"},
      {"2024-01-16T10:00:00 0530", nullptr, nullptr},
      {"2024-01-16T10:00:00+5:30", nullptr, nullptr},
  };
  ExpectReadings(cases);
}

// Offset fields hold hours 00 to 23, minutes and seconds 00 to 59 in every
// layout. A text with any other offset goes on to the later forms, which
// mostly do not read it either: "+99:00" once moved an instant by four days.
TEST_F(FeedDateTest, ReadsOffsetsOnlyInRange) {
  const Case cases[] = {
      {"2024-01-15T10:00:00+23:59", "A3", "2024-01-14T10:01:00Z"},
      {"2024-01-15T10:00:00-23:59", "A3", "2024-01-16T09:59:00Z"},
      {"2024-01-15T10:00:00+24:00", nullptr, nullptr},
      {"2024-01-15T10:00:00+99:00", nullptr, nullptr},
      {"2024-01-15T10:00:00+05:60", nullptr, nullptr},
      {"9999-12-31T23:59:59-99:99", nullptr, nullptr},
      {"2024-01-15T10:00+24:00", nullptr, nullptr}, // A89
      {"2024-01-15T10:00:00+05:30:59", "A91", "2024-01-15T04:29:01Z"},
      {"2024-01-15T10:00:00+05:30:60", nullptr, nullptr},
      {"2024-01-15T10:00:00+2359", "A93", "2024-01-14T10:01:00Z"},
      {"2024-01-15T10:00:00+2400", nullptr, nullptr},
      {"Mon, 15 Jan 2024 10:00:00 +2359", "A7", "2024-01-14T10:01:00Z"},
      {"Mon, 15 Jan 2024 10:00:00 +2400", nullptr, nullptr},
      {"Mon, 15 Jan 2024 10:00:00 -0160", nullptr, nullptr},
      {"Mon, 15 Jan 2024 10:00:00 +01:60", nullptr, nullptr}, // A53
      {"Mon, 15 Jan 2024 10:00:00 +30", nullptr, nullptr},    // A56
  };
  ExpectReadings(cases);
}

TEST_F(FeedDateTest, ChecksMonthsAndDays) {
  const Case cases[] = {
      {"30 Apr 2024", "A79", "2024-04-30T00:00:00Z"},
      {"31 Apr 2024", nullptr, nullptr},
      {"31 Jun 2024", nullptr, nullptr},
      {"31 Dec 2024", "A79", "2024-12-31T00:00:00Z"},
      {"0 Jan 2024", nullptr, nullptr},
      {"32 Jan 2024", nullptr, nullptr},
      {"29 Feb 2024", "A79", "2024-02-29T00:00:00Z"},
      {"29 Feb 2023", nullptr, nullptr},
      {"29 Feb 1900", nullptr, nullptr},
      {"29 Feb 2000", "A79", "2000-02-29T00:00:00Z"},
      {"2024-02-30", nullptr, nullptr},
      {"2024-13-01", nullptr, nullptr},
      {"2024-00-10", nullptr, nullptr},
      {"2024-02-29T12:00:00Z", "A3", "2024-02-29T12:00:00Z"},
      {"2023-02-29T12:00:00Z", nullptr, nullptr},
      // A day or month out of range sends the text on to later forms: 13/01 is
      // no day and month, but reads as month and day by A109.
      {"12/31/2024", "A109", "2024-12-31T00:00:00Z"},
      {"31/12/2024", "A81", "2024-12-31T00:00:00Z"},
      {"13/13/2024", nullptr, nullptr},
      {"02/30/2024", nullptr, nullptr},
      // A form without a year reads in the year 0, a leap year.
      {"6/2/29 10:00", "A73", "0000-02-29T10:00:00Z"},
      {"Tue, 29 Feb 10:00:00 UTC", "B21", "0000-02-29T10:00:00Z"},
  };
  ExpectReadings(cases);
}

TEST_F(FeedDateTest, ReadsTwoDigitYearsAroundThePivot) {
  const Case cases[] = {
      {"16 Jan 00 10:00 +0100", "A2", "2000-01-16T09:00:00Z"},
      {"16 Jan 68 10:00 +0100", "A2", "2068-01-16T09:00:00Z"},
      {"16 Jan 69 10:00 +0100", "A2", "1969-01-16T09:00:00Z"},
      {"16 Jan 99 10:00 +0100", "A2", "1999-01-16T09:00:00Z"},
      {"Thursday, 29-Feb-68 10:00:00 GMT", "A6", "2068-02-29T10:00:00Z"},
      {"Saturday, 29-Feb-69 10:00:00 GMT", nullptr, nullptr},
      {"68/2/29 10:00", "A110", "2068-02-29T10:00:00Z"},
  };
  ExpectReadings(cases);
}

TEST_F(FeedDateTest, ReadsFractionsOfASecond) {
  const Case cases[] = {
      {"2024-01-16T10:00:00.5Z", "A3", "2024-01-16T10:00:00.5Z"},
      {"2024-01-16T10:00:00,25Z", "A3", "2024-01-16T10:00:00.25Z"},
      {"2024-01-16T10:00:00.123456789Z", "A3", "2024-01-16T10:00:00.123456789Z"},
      // Only the first nine digits count; the rest are read and dropped.
      {"2024-01-16T10:00:00.1234567899999Z", "A3", "2024-01-16T10:00:00.123456789Z"},
      {"2024-01-16T10:00:00.000000001-01:00", "A3", "2024-01-16T11:00:00.000000001Z"},
      // A full stop needs a digit after it.
      {"2024-01-16T10:00:00.Z", nullptr, nullptr},
      // Any form's seconds take a fraction, {s} included.
      {"Tue, 16 Jan 2024 10:00:00.75 +0100", "A7", "2024-01-16T09:00:00.75Z"},
      {"Tue, 16 Jan 2024 10:4:5.25 Z", "A59", "2024-01-16T10:04:05.25Z"},
      {"2024-01-16 10:00:00.5", "A85", "2024-01-16T10:00:00.5Z"},
      // No fraction where the minutes end the time.
      {"2024-01-16T10:00.5Z", nullptr, nullptr},
      // {.f}: exactly one digit, the tenths; in A104 the tenths after the clock
      // time count.
      {"2024-01-16 00:00:00,0 10:00:00,7 +0100", "A104", "2024-01-16T09:00:00.7Z"},
      {"2024-01-16 00:00:00.3 10:00:00.7 +0100", "A104", "2024-01-16T09:00:00.7Z"},
      {"2024-01-16 00:00:00.0 10:00:00.75 +0100", nullptr, nullptr},
      {"2024-01-16 00:00:00.0 10:00:00 +0100", nullptr, nullptr},
  };
  ExpectReadings(cases);
}

// The zone field's alternatives, tried in order, with the local zone UTC.
TEST_F(FeedDateTest, ReadsZoneAbbreviations) {
  const Case cases[] = {
      {"Tue, 16 Jan 2024 10:00:00 UTC", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT-11", "A8", "2024-01-16T21:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT+23", "A8", "2024-01-15T11:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT+005", "A8", "2024-01-16T05:00:00Z"},
      // "GMT+24" is GMT and a leftover "+24", which no form takes.
      {"Tue, 16 Jan 2024 10:00:00 GMT+24", nullptr, nullptr},
      // A bare signed number is a zone of its own, offset 0. A1 comes before
      // A2, so an offset below 24 written as four digits is such a zone too.
      {"Tue, 16 Jan 2024 10:00:00 -5", "A8", "2024-01-16T10:00:00Z"},
      {"16 Jan 24 10:00 +0005", "A1", "2024-01-16T10:00:00Z"},
      {"16 Jan 24 10:00 +0100", "A2", "2024-01-16T09:00:00Z"},
      // Runs of capitals: three; four ending in T, or WITA; five ending in T.
      {"Tue, 16 Jan 2024 10:00:00 XYZ", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 CEST", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 WITA", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 ACWST", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 ChST", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 MeST", "A8", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 ABCD", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 ABCDE", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 ABCDEF", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 AB", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 Est", nullptr, nullptr},
      {"Tue, 16 Jan 2024 10:00:00 ChDT", nullptr, nullptr},
      // An offset field beats the zone field, unless the zone field says UTC.
      {"Tue, 16 Jan 2024 10:00:00 +0100 EST", "A33", "2024-01-16T09:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 +0100 UTC", "A33", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 UTC+01:00", "A48", "2024-01-16T10:00:00Z"},
      {"Tue, 16 Jan 2024 10:00:00 GMT -0100", "A49", "2024-01-16T11:00:00Z"},
      {"Tue Jan 16 2024 10:00:00 GMT+0000 (UTC)", "A16", "2024-01-16T10:00:00Z"},
      {"Tue Jan 16 2024 10:00:00 GMT-0800 (PST)", "A16", "2024-01-16T18:00:00Z"},
      // The zone field takes "GMT+01" whole, so ":00" is left over and no form
      // reads it.
      {"Tue, 16 Jan 2024 10:00:00 GMT+01:00", nullptr, nullptr},
  };
  ExpectReadings(cases);
}

// Readings against explicit local zones. The named zones come from the
// machine's tzdata.
TEST(FeedDateZones, ReadsAbbreviationsOfTheLocalZone) {
  struct ZoneCase {
    const char *tz;
    const char *text;
    const char *form;
    const char *expected;
    const char *zone_file = nullptr; // a zone of the machine's tzdata that the reading needs
  };
  const ZoneCase cases[] = {
      {"America/New_York", "Tue, 16 Jan 2024 10:00:00 EST", "A8", "2024-01-16T15:00:00Z"},
      {"America/New_York", "Tue, 16 Jul 2024 10:00:00 EDT", "A8", "2024-07-16T14:00:00Z"},
      // A name the zone uses, though not at that moment, still takes its
      // offset.
      {"America/New_York", "Tue, 16 Jul 2024 10:00:00 EST", "A8", "2024-07-16T15:00:00Z"},
      {"America/New_York", "Tue, 16 Jan 2024 10:00 EST", "B16", "2024-01-16T15:00:00Z"},
      {"America/New_York", "Tue, 16 Jan 2024 10:00:00 PST", "A8", "2024-01-16T18:00:00Z"},
      {"America/New_York", "Tue, 16 Jan 2024 10:00:00 +0100 EST", "A33", "2024-01-16T09:00:00Z"},
      // A name used with several offsets takes the one in force: MSK was UTC+4
      // from 2011 to 2014 and is UTC+3 since.
      {"Europe/Moscow", "Mon, 16 Jan 2012 10:00:00 MSK", "A8", "2012-01-16T06:00:00Z"},
      {"Europe/Moscow", "Tue, 16 Jan 2024 10:00:00 MSK", "A8", "2024-01-16T07:00:00Z"},
      {"Europe/Moscow", "Tue, 16 Jan 1990 10:00:00 MSK", "A8", "1990-01-16T07:00:00Z"},
      {"Europe/Paris", "Tue, 16 Jul 2024 10:00:00 CEST", "A8", "2024-07-16T08:00:00Z"},
      {"Pacific/Guam", "Tue, 16 Jan 2024 10:00:00 ChST", "A8", "2024-01-16T00:00:00Z"},
      {"Asia/Makassar", "Tue, 16 Jan 2024 10:00:00 WITA", "A8", "2024-01-16T02:00:00Z"},
      // Numeric abbreviations are names too, where the local zone uses them.
      {"Asia/Tashkent", "Tue, 16 Jan 2024 10:00:00 +05", "A8", "2024-01-16T05:00:00Z"},
      // The local zone's reading comes first, so a named-zone form keeps it.
      {"Asia/Tokyo", "Tue, 16 Jan 2024 10:00 JST", "B16", "2024-01-16T01:00:00Z"},
      // UTC: EST by a general form and by a named-zone form alike.
      {"UTC", "Tue, 16 Jan 2024 10:00:00 EST", "A8", "2024-01-16T15:00:00Z"},
      {"UTC", "Tue, 16 Jan 2024 10:00 EST", "B16", "2024-01-16T15:00:00Z"},
      // A zone named by the abbreviation gives it its offset in force...
      {"UTC", "Tue, 16 Jul 2024 10:00 CET", "B16", "2024-07-16T09:00:00Z", "CET"},
      {"UTC", "Tue, 16 Jul 2024 10:00 MST", "B16", "2024-07-16T17:00:00Z"},
      // ...or 0 when it does not use the name (PRC's clocks say CST).
      {"UTC", "Tue, 16 Jan 2024 10:00 PRC", "B16", "2024-01-16T10:00:00Z", "PRC"},
      // Without a zone of that name the clock time is read as UTC.
      {"UTC", "Tue, 16 Jan 2024 10:00 JST", "B16", "2024-01-16T10:00:00Z"},
      {"UTC", "Tue, 16 Jan 2024 10:00 GMT+2", "B16", "2024-01-16T08:00:00Z"},
      // POSIX rule strings as the local zone.
      {"CST-8", "Tue, 16 Jan 2024 10:00:00 CST", "A8", "2024-01-16T02:00:00Z"},
      {"EST5EDT,M3.2.0,M11.1.0", "Tue, 16 Jan 2024 10:00:00 EST", "A8", "2024-01-16T15:00:00Z"},
      {"EST5EDT,M3.2.0,M11.1.0", "Tue, 16 Jul 2024 10:00:00 EDT", "A8", "2024-07-16T14:00:00Z"},
      {"<+0330>-3:30", "Tue, 16 Jan 2024 10:00:00 +0330", "A7", "2024-01-16T06:30:00Z"},
  };
  LeftOutRows left_out;
  for (const ZoneCase &c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " | " + c.text);
    if (left_out.WithoutZoneFile(c.zone_file)) {
      continue;
    }
    const ScopedEnv tz("TZ", c.tz);
    const ScopedEnv tzdir("TZDIR", std::nullopt);
    const std::optional<FeedDateReading> reading = ReadFeedDate(c.text);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->form, c.form);
    EXPECT_EQ(reading->instant, UtcTime(c.expected));
  }
}

// Zone names that the local zone does not explain, read on machines in UTC, in
// California and in China: the RFC 822 names by their fixed offsets, then a
// zone of the database by its time type of that name, else UTC. A name the
// local zone uses keeps its local offset (CST and CDT in China). With seconds
// (a general form) and without (a named-zone form) alike.
struct ZoneNameCase {
  const char *text;
  const char *zone_file; // the zone file under /usr/share/zoneinfo the row needs
  const char *in_utc;
  const char *in_los_angeles;
  const char *in_shanghai;
  // The abbreviation whose time type in that zone the row reads, if any.
  const char *named_type = nullptr;
};

void PrintTo(const ZoneNameCase &c, std::ostream *os) { *os << c.text; }

class ZoneNameTest : public ::testing::TestWithParam<ZoneNameCase> {};

TEST_P(ZoneNameTest, ReadsTheSameMomentOnEveryMachine) {
  const ZoneNameCase &c = GetParam();
  if (c.zone_file != nullptr &&
      !std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / c.zone_file)) {
    GTEST_SKIP() << "no zone file " << c.zone_file << " (tzdata-legacy)";
  }
  const ScopedEnv tzdir("TZDIR", std::nullopt);
  // Since tzdata 2024b some of these names are links to a city's zone (MET to
  // Europe/Brussels, whose clocks say CET and CEST): where the machine's zone
  // has no time type of the name, the row cannot show its reading.
  if (c.named_type != nullptr) {
    const TimeZone *zone = FindTimeZone(c.zone_file);
    if (zone == nullptr ||
        !zone->OffsetOfAbbreviation(c.named_type, UtcTime(c.in_utc).seconds).has_value()) {
      GTEST_SKIP() << "the zone file " << c.zone_file << " has no time type named " << c.named_type;
    }
  }
  const std::pair<const char *, const char *> machines[] = {
      {"UTC", c.in_utc},
      {"America/Los_Angeles", c.in_los_angeles},
      {"Asia/Shanghai", c.in_shanghai},
  };
  for (const auto &[tz, expected] : machines) {
    SCOPED_TRACE(tz);
    const ScopedEnv local("TZ", tz);
    EXPECT_EQ(ParseFeedDate(c.text), UtcTime(expected));
  }
}

constexpr ZoneNameCase kZoneNameCases[] = {
    // RFC 822's names, from winter and summer texts alike; no zone file needed.
    {"Tue, 01 Oct 2019 14:30:00 PST", nullptr, "2019-10-01T22:30:00Z", "2019-10-01T22:30:00Z",
     "2019-10-01T22:30:00Z"},
    {"Tue, 16 Jan 2024 10:00:00 PST", nullptr, "2024-01-16T18:00:00Z", "2024-01-16T18:00:00Z",
     "2024-01-16T18:00:00Z"},
    {"Tue, 16 Jul 2024 10:00 PST", nullptr, "2024-07-16T18:00:00Z", "2024-07-16T18:00:00Z",
     "2024-07-16T18:00:00Z"},
    {"Tue, 16 Jul 2024 10:00:00 PDT", nullptr, "2024-07-16T17:00:00Z", "2024-07-16T17:00:00Z",
     "2024-07-16T17:00:00Z"},
    {"Tue, 16 Jan 2024 10:00:00 EST", nullptr, "2024-01-16T15:00:00Z", "2024-01-16T15:00:00Z",
     "2024-01-16T15:00:00Z"},
    {"Tue, 16 Jul 2024 10:00:00 EDT", nullptr, "2024-07-16T14:00:00Z", "2024-07-16T14:00:00Z",
     "2024-07-16T14:00:00Z"},
    // China has used CDT (+9) itself, so a machine there reads it so.
    {"Tue, 16 Jul 2024 10:00:00 CDT", nullptr, "2024-07-16T15:00:00Z", "2024-07-16T15:00:00Z",
     "2024-07-16T01:00:00Z"},
    {"Tue, 16 Jan 2024 10:00:00 MST", nullptr, "2024-01-16T17:00:00Z", "2024-01-16T17:00:00Z",
     "2024-01-16T17:00:00Z"},
    {"Tue, 16 Jul 2024 10:00 MDT", nullptr, "2024-07-16T16:00:00Z", "2024-07-16T16:00:00Z",
     "2024-07-16T16:00:00Z"},
    // CST is not among them: China's CST, where the machine is in China.
    {"Tue, 16 Jan 2024 10:00:00 CST", nullptr, "2024-01-16T10:00:00Z", "2024-01-16T10:00:00Z",
     "2024-01-16T02:00:00Z"},
    {"Tue, 16 Jan 2024 10:00 CST", nullptr, "2024-01-16T10:00:00Z", "2024-01-16T10:00:00Z",
     "2024-01-16T02:00:00Z"},
    // Zones of the database by their time type of that name: CET is +1 in
    // summer too, when the zone itself is on CEST.
    {"Tue, 16 Jan 2024 10:00:00 CET", "CET", "2024-01-16T09:00:00Z", "2024-01-16T09:00:00Z",
     "2024-01-16T09:00:00Z", "CET"},
    {"Wed, 09 Jun 2010 01:00:00 CET", "CET", "2010-06-09T00:00:00Z", "2010-06-09T00:00:00Z",
     "2010-06-09T00:00:00Z", "CET"},
    {"Wed, 09 Jun 2010 01:00 CET", "CET", "2010-06-09T00:00:00Z", "2010-06-09T00:00:00Z",
     "2010-06-09T00:00:00Z", "CET"},
    {"Tue, 16 Jul 2024 10:00:00 MET", "MET", "2024-07-16T09:00:00Z", "2024-07-16T09:00:00Z",
     "2024-07-16T09:00:00Z", "MET"},
    {"Tue, 16 Jul 2024 10:00:00 EET", "EET", "2024-07-16T08:00:00Z", "2024-07-16T08:00:00Z",
     "2024-07-16T08:00:00Z", "EET"},
    {"Tue, 16 Jan 2024 10:00:00 HST", "HST", "2024-01-16T20:00:00Z", "2024-01-16T20:00:00Z",
     "2024-01-16T20:00:00Z", "HST"},
    // A zone that never uses the name gives 0; so do names of no zone.
    {"Tue, 16 Jan 2024 10:00:00 PRC", "PRC", "2024-01-16T10:00:00Z", "2024-01-16T10:00:00Z",
     "2024-01-16T10:00:00Z"},
    {"Tue, 16 Jul 2024 10:00:00 CEST", nullptr, "2024-07-16T10:00:00Z", "2024-07-16T10:00:00Z",
     "2024-07-16T10:00:00Z"},
    {"Tue, 16 Jan 2024 10:00:00 XYZ", nullptr, "2024-01-16T10:00:00Z", "2024-01-16T10:00:00Z",
     "2024-01-16T10:00:00Z"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ZoneNameTest, ::testing::ValuesIn(kZoneNameCases));

// The shortcut for the common notations gives what the trial of the forms gives, for texts in
// those notations and for near misses of them: fields out of range, other zones, fractions,
// letter case, spacing and single characters changed, dropped or added.
TEST(ReadFeedDate, TheShortcutReadsAsTheFormsDo) {
  std::mt19937 random(20240115);
  const auto pick = [&random](std::initializer_list<const char *> choices) {
    return std::string(*(choices.begin() + random() % choices.size()));
  };
  const auto number = [&random](int low, int high, int width) {
    std::string digits = std::to_string(low + static_cast<int>(random() % (high - low + 1)));
    return std::string(digits.size() < static_cast<std::size_t>(width) ? width - digits.size() : 0,
                       '0') +
           digits;
  };
  const auto clock = [&] {
    return number(0, 25, 2) + ":" + number(0, 61, 2) + ":" + number(0, 61, 2);
  };
  const auto rfc3339 = [&] {
    std::string text = number(0, 9999, 4) + "-" + number(0, 13, 2) + "-" + number(0, 32, 2) +
                       pick({"T", "T", "T", "t", " "}) + clock();
    if (random() % 3 == 0) {
      text += pick({".", ".", ","}) + std::string(random() % 12, '0' + random() % 10);
    }
    return text + pick({"Z", "Z", "+08:00", "-05:30", "+23:59", "+24:00", "-00:60", "z", "",
                        "+0800", "+08", " Z", "Z "});
  };
  // With or without the weekday and the seconds; "May" is also a full month name.
  const auto rfc822 = [&] {
    return (random() % 4 == 0 ? ""
                              : pick({"Mon", "Tue", "thu", "SUN", "Sat", "Xyz", "Thursday"}) +
                                    pick({", ", ",  ", ","})) +
           number(0, 32, 2) + " " +
           pick({"Jan", "feb", "MAR", "May", "may", "Jun", "June", "Dec", "Foo"}) + " " +
           number(1960, 2040, 4) + " " +
           (random() % 3 == 0 ? number(0, 25, 2) + ":" + number(0, 61, 2) : clock()) +
           pick({" ", "  ", ""}) +
           pick({"GMT", "UTC", "EST", "CST", "PDT", "CET", "XYZ", "Z", "UT", "GMT+8", "CEST",
                 "+0000", "-0500", "+2400", "+0960", "+05:30", "est", ""});
  };
  const std::string noise = " ,:+-.TZ0123456789aAzJ";
  for (int i = 0; i < 200000; ++i) {
    std::string text = random() % 2 == 0 ? rfc3339() : rfc822();
    if (random() % 4 == 0 && !text.empty()) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
      case 0:
        text[at] = noise[random() % noise.size()];
        break;
      case 1:
        text.erase(at, 1);
        break;
      default:
        text.insert(at, 1, noise[random() % noise.size()]);
        break;
      }
    }
    SCOPED_TRACE(text);
    const std::optional<FeedDateReading> shortcut = ReadFeedDate(text);
    const std::optional<FeedDateReading> forms = ReadFeedDateByForms(text);
    ASSERT_EQ(shortcut.has_value(), forms.has_value());
    if (forms) {
      ASSERT_EQ(shortcut->form, forms->form);
      ASSERT_EQ(shortcut->instant, forms->instant);
    }
  }
}

// Forms are passed over by the marks of a text (runs of spaces and ",:-/."); a form must never
// read a text whose marks do not fit it. Texts of many forms, with spaces and marks added,
// doubled and dropped.
TEST(DateMarks, NoFormReadsATextItsMarksPassOver) {
  const std::string samples[] = {
      "16 Jan 24 10:00 GMT+2",
      "2024-01-16T10:00:00.5+08:00",
      "Sat Jan  6 10:00:00 UTC 2024",
      "Tuesday, 16-Jan-24 10:00:00 GMT",
      "Tue, 16 Jan 2024 10:00:00 +0800",
      "Tue, Jan 16 2024 10:00:00 -700",
      "Tue Jan 16, 2024 3:04 pm",
      "Tue Jan 16 2024 10:00:00 GMT+0800 (CST)",
      "Tuesday, January 16, 2024 03:04 PM",
      "Tue, 16 Jan 2024 3:04:05 PM +0100",
      "Tue, 16, Jan 2024 10:4",
      "Tue,16 Jan 2024",
      "Tue, 2024-01-16 10:00",
      "Tue, 16 Jan 2024 10:00:00 EST-05:00",
      "Tue, 16 Jan 2024 10:00:00 --0100",
      "January 16, 2024, 3:04 p.m.",
      "Jan 16 2024 03:04:05PM",
      "6/1/16 10:00",
      "16.1.2024 10:00:00",
      "2024-01-16T10:00:00+01:00:00",
      "2024-01-16 at 10:00:00",
      "2024-01-16 00:00:00.0 10:00:00.5 +0100",
      "10:00 16.01.2024 +0100",
      "16/01/2024 - 10:00",
      "Tue , 16 Jan 2024 10:00:00 EST",
      "mon,15 Jan 2024 10:00:00 EST",
      "Sat, 6 Jan 2024 10:00:00EST",
      "Sat, 28 Feb 2026 22:54 GMT",
      "01 Mar 2026 01:10:34 +0200",
      "Sat Jan  6 10:00:00 2024 PST",
      "16-01-2024 10:00:00 PRC",
  };
  std::mt19937 random(20270102);
  const std::string noise = "  ,:-/.0A";
  std::size_t read = 0;
  for (const std::string &sample : samples) {
    for (int i = 0; i < 3000; ++i) {
      std::string text = sample;
      for (int edits = static_cast<int>(random() % 3); edits > 0 && !text.empty(); --edits) {
        const std::size_t at = random() % text.size();
        if (random() % 2 == 0) {
          text.erase(at, 1);
        } else {
          text.insert(at, 1, noise[random() % noise.size()]);
        }
      }
      const DateMarkCounts marks = CountDateMarks(text);
      for (std::span<const DateForm> forms : {GeneralDateForms(), NamedZoneDateForms()}) {
        for (const DateForm &form : forms) {
          if (MatchDatePattern(form.pattern, text)) {
            ++read;
            ASSERT_TRUE(MarksFit(form.pattern, marks)) << form.label << " reads \"" << text << '"';
          }
        }
      }
    }
  }
  EXPECT_GT(read, 30000u); // most texts are still dates
}

} // namespace
