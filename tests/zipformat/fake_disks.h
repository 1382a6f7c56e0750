// A device layer with made-up drives for the disk tests.
#pragma once

#include <map>
#include <string>

#include "engine/io/DiskManager.h"

// Replaces the engine's device layer with a map of drives: constructing a FakeDisks installs it,
// destroying it puts the previous layer back. DriveOf turns a path into a key, and the other calls
// look that key up afresh, so a test can change a drive between two calls or from inside a
// callback. An unknown key has type DRIVE_NO_ROOT_DIR, no disk and no volume information.
struct FakeDrive {
  uint8_t Type = DRIVE_FIXED;
  bool Present = true;
  bool InfoReadable = true;
  TDiskVolumeInfo Info;
  int64_t Free = 1000, Total = 1457664;
};

class FakeDisks : public TDiskDevices {
 public:
  // Paths below a key belong to that drive.
  std::map<std::string, FakeDrive> Drives;
  int PresentCalls = 0;

  FakeDisks() { FOld = SetDiskDevices(this); }
  ~FakeDisks() override { SetDiskDevices(FOld); }

  std::string DriveOf(const std::string& Path) override {
    std::string best;
    // Plain text prefixes: "/fd12/x" starts with both "/fd" and "/fd12", and the longest key is
    // taken.
    for (auto& [k, v] : Drives)
      if (Path.rfind(k, 0) == 0 && k.size() > best.size()) best = k;
    return best;
  }
  uint8_t DriveType(const std::string& D) override {
    auto it = Drives.find(D);
    return it == Drives.end() ? uint8_t{DRIVE_NO_ROOT_DIR} : it->second.Type;
  }
  bool DiskPresent(const std::string& D) override {
    ++PresentCalls;
    auto it = Drives.find(D);
    return it != Drives.end() && it->second.Present;
  }
  bool GetVolumeInfo(const std::string& D, TDiskVolumeInfo& I, int& E) override {
    auto it = Drives.find(D);
    if (it == Drives.end() || !it->second.InfoReadable) {
      E = 6;  // ENXIO
      return false;
    }
    I = it->second.Info;
    return true;
  }
  bool GetSpace(const std::string& D, int64_t& F, int64_t& T) override {
    auto it = Drives.find(D);
    if (it == Drives.end()) return false;
    F = it->second.Free;
    T = it->second.Total;
    return true;
  }

 private:
  TDiskDevices* FOld = nullptr;
};
