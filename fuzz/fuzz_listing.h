// The directory reader over hostile bytes of one forced archive type: the bytes go into a
// memory file that the reader opens by its /proc name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/read/ArcDir.h"

namespace qp::fuzz {

// The memory file of this process, holding Data; its name.
inline std::string MemoryFile(const uint8_t* Data, std::size_t Size) {
  static const int fd = ::memfd_create("qp-fuzz", 0);
  (void)!::ftruncate(fd, 0);
  if (Size) (void)!::pwrite(fd, Data, Size, 0);
  return "/proc/self/fd/" + std::to_string(fd);
}

inline void ListAs(const std::string& Path, TArcType Type) {
  TArcDir d;
  d.SetArchiveFile(Path);
  d.SetArcType(Type);
  d.SetFileSpec({"*"});
  d.SetShowEmptyDirs(true);
  int64_t sum = 0;
  d.OnRead = [&](TObject* S, int64_t Offset, int N) {
    auto& a = *static_cast<TArcDir*>(S);
    sum += Offset + N + a.PackedSize() + a.UnpackedSize() + static_cast<int64_t>(a.EntryName().size()) + a.Ratio();
  };
  // A further volume is never there.
  d.OnNextVolume = [](TObject*, std::string&, int, bool, bool& Cancel) { Cancel = true; };
  d.Activate();
  (void)sum;
}

}  // namespace qp::fuzz
