#include "platform/localtime.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace qp::platform {

namespace {
// Counts the zone changes seen: a time converted under an older zone is not reused. As the C
// library does, a reading with the same TZ text as the one before changes nothing.
std::atomic<uint64_t> gZoneReadings{0};
std::mutex gZoneMutex;
std::optional<std::string> gZoneText;  // TZ at the last reading (none: unset)
bool gZoneRead = false;
}  // namespace

bool LocalTimeOf(int64_t unixSeconds, std::tm& local) {
  ReadTimeZone();  // localtime_r need not look at TZ again by itself
  return LocalTimeOfKnownZone(unixSeconds, local);
}

void ReadTimeZone() {
  std::lock_guard<std::mutex> lock(gZoneMutex);
  tzset();
  const char* tz = getenv("TZ");
  std::optional<std::string> now;
  if (tz) now = tz;
  if (!gZoneRead || now != gZoneText) {
    gZoneRead = true;
    gZoneText = std::move(now);
    gZoneReadings.fetch_add(1, std::memory_order_relaxed);
  }
}

bool LocalTimeOfKnownZone(int64_t unixSeconds, std::tm& local) {
  // The files of one run mostly share their quarter hours, and a zone's offset changes only
  // at quarter hours (UTC): the quarter hour's start is converted once and the rest added,
  // where that start falls on a local quarter hour (offsets in whole quarter hours).
  struct TQuarter {
    uint64_t reading = ~uint64_t{0};
    int64_t start = 0;
    std::tm tm{};
  };
  thread_local TQuarter recent[256];  // by quarter hour, modulo: files of a tree share few
  const int64_t start = unixSeconds - ((unixSeconds % 900) + 900) % 900;
  TQuarter& kept = recent[static_cast<uint64_t>(start / 900) & 255];
  const uint64_t reading = gZoneReadings.load(std::memory_order_relaxed);
  if (kept.reading != reading || kept.start != start) {
    const time_t t = static_cast<time_t>(start);
    kept.reading = ~uint64_t{0};
    if (localtime_r(&t, &kept.tm) == nullptr) return false;
    kept.reading = reading;
    kept.start = start;
  }
  if (kept.tm.tm_sec != 0 || kept.tm.tm_min % 15 != 0) {
    const time_t t = static_cast<time_t>(unixSeconds);
    return localtime_r(&t, &local) != nullptr;
  }
  const int rest = static_cast<int>(unixSeconds - start);
  local = kept.tm;
  local.tm_min += rest / 60;
  local.tm_sec = rest % 60;
  return true;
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
