// Runs a stretch of a test under a given time zone and restores the previous one.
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

}  // namespace qp::test
