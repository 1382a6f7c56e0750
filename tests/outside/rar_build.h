// Builds small RAR 5 archives with stored entries, as the public RAR 5 format note lays them
// out: for names no RAR writer would make (climbing out, absolute) and for folder-only sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/core/qpprim.h"

namespace qp::test {

struct TRar5Item {
  std::string Name;
  std::string Data;          // a file's bytes
  bool Folder = false;
  std::string LinkTarget;    // non-empty: a Unix symbolic link to this
  uint32_t Mode = 0100644;
  bool HardLink = false;     // LinkTarget names an entry of the archive to link to
};

inline void PutVint(std::string& Out, uint64_t V) {
  do {
    uint8_t b = V & 0x7F;
    V >>= 7;
    if (V) b |= 0x80;
    Out += static_cast<char>(b);
  } while (V);
}

inline void PutU32(std::string& Out, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// One header block: CRC-32, size, then the header itself (type onwards).
inline std::string Rar5Block(const std::string& Header) {
  std::string sized;
  PutVint(sized, Header.size());
  sized += Header;
  std::string out;
  PutU32(out, qp::prim::Crc32Update(0, sized.data(), sized.size()));
  return out + sized;
}

inline std::string BuildRar5(const std::vector<TRar5Item>& Items) {
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  std::string main;
  PutVint(main, 1);  // main archive header
  PutVint(main, 0);  // header flags
  PutVint(main, 0);  // archive flags
  out += Rar5Block(main);
  for (const TRar5Item& it : Items) {
    std::string extra;
    if (!it.LinkTarget.empty()) {
      std::string rec;
      PutVint(rec, 5);  // redirection
      PutVint(rec, it.HardLink ? 4 : 1);  // hard link, or Unix symbolic link
      PutVint(rec, 0);
      PutVint(rec, it.LinkTarget.size());
      rec += it.LinkTarget;
      PutVint(extra, rec.size());
      extra += rec;
    }
    const std::string& data = it.Folder || !it.LinkTarget.empty() ? std::string() : it.Data;
    std::string h;
    PutVint(h, 2);  // file header
    PutVint(h, (extra.empty() ? 0 : 0x01) | 0x02);
    if (!extra.empty()) PutVint(h, extra.size());
    PutVint(h, data.size());
    PutVint(h, (it.Folder ? 0x01 : 0) | 0x04);  // CRC present
    PutVint(h, data.size());
    const uint32_t mode = it.Folder ? 040755 : !it.LinkTarget.empty() && !it.HardLink ? 0120777 : it.Mode;
    PutVint(h, mode);
    PutU32(h, qp::prim::Crc32Update(0, data.data(), data.size()));
    PutVint(h, 0);  // stored, version 0
    PutVint(h, 1);  // Unix
    PutVint(h, it.Name.size());
    h += it.Name;
    h += extra;
    out += Rar5Block(h) + data;
  }
  std::string end;
  PutVint(end, 5);
  PutVint(end, 0);
  PutVint(end, 0);
  out += Rar5Block(end);
  return out;
}

}  // namespace qp::test
