// Where zones come from: the machine's local time zone, read from TZ as the C
// library reads it, and zones by name from the system's time-zone database (the
// zoneinfo directories). Each is read once per process, the first time a date
// needs it.
#pragma once

#include <string_view>

#include "feed/dates/time_zone.hpp"

// The machine's local time zone. TZ unset means /etc/localtime (UTC when that
// does not read); TZ empty means UTC; a leading ':' is dropped; a value
// starting with '/' names a zone file; another value names a zone file under
// TZDIR (or /usr/share/zoneinfo), and where there is no such file it is read as
// a POSIX TZ rule ("CST-8", "EST5EDT,M3.2.0,M11.1.0"). A value that is neither
// gives UTC without an abbreviation.
const TimeZone &LocalTimeZone();

// The zone named `name` ("EST", "Europe/Paris") in the directory TZDIR names,
// if set, or else in /usr/share/zoneinfo; null when there is none. A name that
// could reach outside those directories (empty, absolute, with a "." or ".."
// part or a character no zone name has) names no zone.
const TimeZone *FindTimeZone(std::string_view name);

// Forgets the zones read so far, so that a test can change TZ or TZDIR. Zones
// handed out before become invalid. For tests only.
void ResetTimeZoneCachesForTesting();
