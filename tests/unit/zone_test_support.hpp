// Helpers shared by the date and time-zone tests: instants written as UTC text,
// and environment variables (TZ, TZDIR) set for one test with the zone caches
// forgotten around it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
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
