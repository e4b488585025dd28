// The report time: an instant as it reads on the clock of UTC+8.
#pragma once

#include <string>

#include "feed/dates/instant.hpp"

// "YYYY-MM-DD hh:mm:ss" on the fixed clock 8 hours east of UTC (no daylight saving), every
// number zero-padded, the fraction of a second dropped. Years past 9999 get all their digits
// and years before 0 a leading "-"; neither happens for dates a feed can give.
std::string FormatReportTime(Instant instant);

// The same clock reading in RFC 3339 form: "YYYY-MM-DDThh:mm:ss+08:00".
std::string FormatReportTimeRfc3339(Instant instant);
