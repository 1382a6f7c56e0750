// Time-zone helpers of the tests: a stretch under a given zone, and local wall-clock times.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace qp::test {

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    FHad = old != nullptr;
    if (FHad) FOld = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    FHad ? setenv("TZ", FOld.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool FHad = false;
  std::string FOld;
};

// The time_t of a local wall-clock hour, summer time decided by the zone.
inline std::time_t LocalTime(int Year, int Month, int Day, int Hour) {
  std::tm t{};
  t.tm_year = Year - 1900;
  t.tm_mon = Month - 1;
  t.tm_mday = Day;
  t.tm_hour = Hour;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace qp::test
