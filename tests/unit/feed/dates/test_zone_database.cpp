#include "feed/dates/zone_database.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "feed/dates/feed_date.hpp"
#include "zone_test_support.hpp"

namespace {

namespace fs = std::filesystem;

// A directory of its own for the test, removed afterwards.
class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ghfeed-zones-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path &path() const { return path_; }

private:
  fs::path path_;
};

// Copies a zone of the machine's tzdata to `to`.
void CopyZone(const char *name, const fs::path &to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(fs::path("/usr/share/zoneinfo") / name, to, fs::copy_options::overwrite_existing);
}

const std::int64_t kWinter = UtcTime("2024-01-16T12:00:00Z").seconds;
const std::int64_t kSummer = UtcTime("2024-07-16T12:00:00Z").seconds;

// TZ values and the local time types they give in winter and summer. Zone names
// come from the machine's tzdata.
TEST(LocalTimeZone, ReadsTzAsTheCLibraryDoes) {
  struct Case {
    const char *tz;
    LocalTimeType winter;
    LocalTimeType summer;
  };
  const Case cases[] = {
      {"", {0, false, "UTC"}, {0, false, "UTC"}},
      {":", {0, false, "UTC"}, {0, false, "UTC"}},
      {"America/New_York", {-18000, false, "EST"}, {-14400, true, "EDT"}},
      {":Europe/Paris", {3600, false, "CET"}, {7200, true, "CEST"}},
      {"/usr/share/zoneinfo/Asia/Tokyo", {32400, false, "JST"}, {32400, false, "JST"}},
      {":/usr/share/zoneinfo/Asia/Tokyo", {32400, false, "JST"}, {32400, false, "JST"}},
      // No zone file of these names: POSIX rules.
      {"CST-8", {28800, false, "CST"}, {28800, false, "CST"}},
      {"EST5EDT,M3.2.0,M11.1.0", {-18000, false, "EST"}, {-14400, true, "EDT"}},
      {"<+0545>-5:45", {20700, false, "+0545"}, {20700, false, "+0545"}},
      // Neither a zone nor a rule: UTC, naming nothing.
      {"Bogus/Zone", {0, false, ""}, {0, false, ""}},
      {"/nonexistent/zone", {0, false, ""}, {0, false, ""}},
      {"/dev/null", {0, false, ""}, {0, false, ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tz);
    const ScopedEnv tz("TZ", c.tz);
    const ScopedEnv tzdir("TZDIR", std::nullopt);
    EXPECT_EQ(LocalTimeZone().TypeAt(kWinter), c.winter);
    EXPECT_EQ(LocalTimeZone().TypeAt(kSummer), c.summer);
    // The C library's offsets agree (its abbreviation for a value that is no
    // zone and no rule is the value's leading name, which reads no differently
    // here).
    tzset();
    for (const std::int64_t t : {kWinter, kSummer}) {
      const std::time_t moment = static_cast<std::time_t>(t);
      std::tm local{};
      ASSERT_NE(localtime_r(&moment, &local), nullptr);
      EXPECT_EQ(LocalTimeZone().TypeAt(t).utc_offset, local.tm_gmtoff);
    }
  }
  tzset();
}

TEST(LocalTimeZone, UnsetTzMeansEtcLocaltime) {
  const ScopedEnv named("TZ", "/etc/localtime");
  const LocalTimeType expected = LocalTimeZone().TypeAt(kSummer);
  const ScopedEnv unset("TZ", std::nullopt);
  EXPECT_EQ(LocalTimeZone().TypeAt(kSummer), expected);
}

TEST(LocalTimeZone, ReadsRelativeNamesUnderTzdirAndNeverWaitsOnAFifo) {
  const TempDir dir;
  CopyZone("Asia/Kolkata", dir.path() / "Test" / "Zone");
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  {
    const ScopedEnv tzdir("TZDIR", dir.path().string());
    const ScopedEnv tz("TZ", "Test/Zone");
    EXPECT_EQ(LocalTimeZone().TypeAt(kWinter), (LocalTimeType{19800, false, "IST"}));
  }
  {
    const ScopedEnv tz("TZ", (dir.path() / "fifo").string());
    EXPECT_EQ(LocalTimeZone().TypeAt(kWinter), (LocalTimeType{0, false, ""}));
  }
}

// The zones named here are those of the machine's tzdata (package tzdata on
// Debian 12 and 13 alike).
TEST(FindTimeZone, FindsZonesByNameOnlyInsideTheZoneDirectories) {
  const ScopedEnv tzdir("TZDIR", std::nullopt);
  struct Case {
    const char *name;
    bool found;
  };
  const Case cases[] = {
      {"GMT", true},
      {"America/New_York", true},
      {"Etc/GMT+2", true},
      {"PST", false},
      {"GMT+2", false}, // tzdata has it under Etc/ only
      // Names that would leave the directory, or are no plain relative path,
      // even where the file they would reach exists.
      {"", false},
      {"/usr/share/zoneinfo/GMT", false},
      {"../zoneinfo/GMT", false},
      {"America/../GMT", false},
      {"./GMT", false},
      {"GMT/", false},
      {"America//New_York", false},
      {"America/New York", false},
      {"GMT\\", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindTimeZone(c.name) != nullptr, c.found);
  }
  const TimeZone *panama = FindTimeZone("America/Panama");
  ASSERT_NE(panama, nullptr);
  EXPECT_EQ(panama->OffsetOfAbbreviation("EST", kWinter), -18000);
}

TEST(FindTimeZone, LooksInTzdirFirstAndReadsEachNameOnce) {
  const TempDir dir;
  const ScopedEnv tzdir("TZDIR", dir.path().string());
  EXPECT_NE(FindTimeZone("GMT"), nullptr); // from /usr/share/zoneinfo
  EXPECT_EQ(FindTimeZone("Test/Zone"), nullptr);
  CopyZone("Asia/Kolkata", dir.path() / "Test" / "Zone");
  // Remembered for the process: the file that appeared later is not seen...
  EXPECT_EQ(FindTimeZone("Test/Zone"), nullptr);
  ResetTimeZoneCachesForTesting();
  // ...until the caches are forgotten.
  const TimeZone *zone = FindTimeZone("Test/Zone");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(FindTimeZone("Test/Zone"), zone);
  EXPECT_EQ(zone->OffsetOfAbbreviation("IST", kWinter), 19800);
  // TZDIR's zone of a name wins over the system's.
  CopyZone("Asia/Kolkata", dir.path() / "GMT");
  ResetTimeZoneCachesForTesting();
  ASSERT_NE(FindTimeZone("GMT"), nullptr);
  EXPECT_EQ(FindTimeZone("GMT")->OffsetOfAbbreviation("GMT", kWinter), std::nullopt);
}

// A named-zone form looks its abbreviation up in TZDIR too. Where that zone
// does not use the name, "GMT+2" keeps its own two hours rather than 0.
TEST(FindTimeZone, ServesNamedZoneFormsFromTzdir) {
  const TempDir dir;
  CopyZone("Asia/Kolkata", dir.path() / "IST");
  CopyZone("Etc/GMT+2", dir.path() / "GMT+2"); // its clocks say "-02"
  const ScopedEnv tzdir("TZDIR", dir.path().string());
  const ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00 IST"), UtcTime("2024-01-16T04:30:00Z"));
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00 GMT+2"), UtcTime("2024-01-16T08:00:00Z"));
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00 GMT-2"), UtcTime("2024-01-16T12:00:00Z"));
}

// A general form looks its abbreviation up in TZDIR as a named-zone form does.
// The RFC 822 names come first and need no zone file: a zone file named EST
// whose clocks never say EST does not change them.
TEST(FindTimeZone, ServesGeneralFormsFromTzdirAfterTheRfc822Names) {
  const TempDir dir;
  CopyZone("Asia/Kolkata", dir.path() / "IST");
  CopyZone("Asia/Kolkata", dir.path() / "EST");
  CopyZone("Asia/Kolkata", dir.path() / "PDT");
  const ScopedEnv tzdir("TZDIR", dir.path().string());
  const ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00:00 IST"), UtcTime("2024-01-16T04:30:00Z"));
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00:00 EST"), UtcTime("2024-01-16T15:00:00Z"));
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00 PDT"), UtcTime("2024-01-16T17:00:00Z"));
}

// The local zone is read the first time a date needs it, not before, and then
// kept.
TEST(LocalTimeZone, IsReadOnlyWhenAZoneAbbreviationNeedsIt) {
  const TempDir dir;
  const fs::path local = dir.path() / "localtime";
  const ScopedEnv tz("TZ", local.string());
  EXPECT_EQ(ParseFeedDate("2024-01-16T10:00:00Z"), UtcTime("2024-01-16T10:00:00Z"));
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00:00 +0800"), UtcTime("2024-01-16T02:00:00Z"));
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00:00 UTC"), UtcTime("2024-01-16T10:00:00Z"));
  CopyZone("America/New_York", local);
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jan 2024 10:00:00 EST"), UtcTime("2024-01-16T15:00:00Z"));
  fs::remove(local);
  EXPECT_EQ(ParseFeedDate("Tue, 16 Jul 2024 10:00:00 EDT"), UtcTime("2024-07-16T14:00:00Z"));
}

} // namespace
