#include "platform/localtime.h"

#include <time.h>

#include <cerrno>

namespace qp::platform {

bool LocalTimeOf(int64_t unixSeconds, std::tm& local) {
  tzset();  // localtime_r need not look at TZ again by itself
  return LocalTimeOfKnownZone(unixSeconds, local);
}

void ReadTimeZone() { tzset(); }

bool LocalTimeOfKnownZone(int64_t unixSeconds, std::tm& local) {
  const time_t t = static_cast<time_t>(unixSeconds);
  return localtime_r(&t, &local) != nullptr;
}

bool UnixTimeOfLocal(const std::tm& local, int64_t& unixSeconds) {
  tzset();
  std::tm copy = local;
  copy.tm_isdst = -1;
  errno = 0;
  const time_t t = mktime(&copy);
  if (t == static_cast<time_t>(-1)) {
    // -1 is also a valid answer (1969-12-31 23:59:59 UTC); tell them apart by the echo.
    std::tm check;
    const time_t minus1 = -1;
    if (!localtime_r(&minus1, &check) || check.tm_year != copy.tm_year || check.tm_mon != copy.tm_mon ||
        check.tm_mday != copy.tm_mday || check.tm_hour != copy.tm_hour || check.tm_min != copy.tm_min ||
        check.tm_sec != copy.tm_sec)
      return false;
  }
  unixSeconds = static_cast<int64_t>(t);
  return true;
}

int64_t UnixNow() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace qp::platform
