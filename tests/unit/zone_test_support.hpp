// Helpers shared by the date and time-zone tests: instants written as UTC text,
// and environment variables (TZ, TZDIR) set for one test with the zone caches
// forgotten around it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "feed/dates/instant.hpp"
#include "feed/dates/zone_database.hpp"

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" as an instant; the test's expected values
// are written so.
inline Instant UtcTime(const char *text) {
  long long year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  std::sscanf(text, "%lld-%d-%dT%d:%d:%d%n", &year, &month, &day, &hour, &minute, &second, &used);
  std::int32_t nanosecond = 0;
  if (text[used] == '.') {
    std::int32_t scale = 100'000'000;
    for (const char *p = text + used + 1; *p >= '0' && *p <= '9'; ++p, scale /= 10) {
      nanosecond += (*p - '0') * scale;
    }
  }
  return Instant{DaysFromCivil(CivilDate{year, month, day}) * 86400 + hour * 3600 + minute * 60 +
                     second,
                 nanosecond};
}

// Sets (or, with nullopt, unsets) an environment variable for the life of the
// object and forgets the zones read so far on the way in and out.
class ScopedEnv {
public:
  ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
    if (const char *old = std::getenv(name)) {
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
  void Set(const std::optional<std::string> &value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
    ResetTimeZoneCachesForTesting();
  }

  const char *name_;
  std::optional<std::string> old_;
};

// Rows of a case table that read a zone of the machine's tzdata by a name that
// Debian 13 moved to the tzdata-legacy package (EST, MST, CET, PRC, ...) are
// left out where that zone file is absent, and the names are printed at the
// end of the test.
class LeftOutRows {
public:
  LeftOutRows() = default;
  ~LeftOutRows() {
    if (count_ == 0) {
      return;
    }
    std::string names;
    for (const std::string &name : names_) {
      names += " " + name;
    }
    std::printf("[ LEFT OUT ] %d rows: no zone file%s in /usr/share/zoneinfo (package "
                "tzdata-legacy)\n",
                count_, names.c_str());
  }
  LeftOutRows(const LeftOutRows &) = delete;
  LeftOutRows &operator=(const LeftOutRows &) = delete;

  // True, and counted, when the row needs `zone_file` and the machine lacks it.
  bool WithoutZoneFile(const char *zone_file) {
    if (zone_file == nullptr ||
        access((std::string("/usr/share/zoneinfo/") + zone_file).c_str(), R_OK) == 0) {
      return false;
    }
    ++count_;
    names_.insert(zone_file);
    return true;
  }

private:
  int count_ = 0;
  std::set<std::string> names_;
};
