// Local time through the system time-zone database; TZ is honoured, also when it changes
// while the process runs.
#pragma once

#include <cstdint>
#include <ctime>

namespace qp::platform {

// Seconds since 1970-01-01 UTC -> local broken-down time. False when out of range.
bool LocalTimeOf(int64_t unixSeconds, std::tm& local);
// Reads TZ and the zone file now; LocalTimeOfKnownZone then uses what was read. For the
// many times of one run, which need not look at the zone again for each.
void ReadTimeZone();
bool LocalTimeOfKnownZone(int64_t unixSeconds, std::tm& local);
// Local broken-down time -> seconds since 1970-01-01 UTC; the zone decides daylight
// saving (tm_isdst is ignored). False when the time cannot be represented.
bool UnixTimeOfLocal(const std::tm& local, int64_t& unixSeconds);
// The current time, seconds since 1970-01-01 UTC.
int64_t UnixNow();

}  // namespace qp::platform
