// Builds ACE 1.0 archives with stored entries (no ACE writer exists on this system): folders,
// files, files split over volumes, and names no writer would make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/ace/AceHeaders.h"

namespace qp::test {

struct TAcePart {
  std::string Name;          // stored as it is ("\" or "/" between folders)
  std::string Data;          // the bytes of this part
  std::string Whole;         // the whole file's bytes (for its size and check); empty: Data
  uint16_t Flags = 0;        // split and password bits
  uint32_t Attr = 0x20;      // 0x10 for a folder
  uint32_t DosTime = 0x58210000;  // 2024-01-01 00:00
};

inline void PutLe(std::string& Out, uint64_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// A header: its check, its size, then Body (type byte onwards).
inline std::string AceHeader(const std::string& Body) {
  std::string out;
  const auto* b = reinterpret_cast<const uint8_t*>(Body.data());
  PutLe(out, qp::ace::HeaderCheck(b, Body.size()), 2);
  PutLe(out, Body.size(), 2);
  return out + Body;
}

inline std::string AceMainHeader(uint16_t Flags, uint8_t Volume) {
  std::string b;
  PutLe(b, qp::ace::kTypeMain, 1);
  PutLe(b, Flags, 2);
  b += "**ACE**";
  PutLe(b, 10, 1);  // version needed: 1.0
  PutLe(b, 10, 1);  // version made
  PutLe(b, 2, 1);   // host: Windows
  PutLe(b, Volume, 1);
  PutLe(b, 0x58210000, 4);
  b += std::string(8, '\0');
  PutLe(b, 0, 1);  // no signature text
  return AceHeader(b);
}

inline std::string AceFileHeader(const TAcePart& P) {
  const std::string& whole = P.Whole.empty() ? P.Data : P.Whole;
  std::string b;
  PutLe(b, qp::ace::kTypeFile, 1);
  PutLe(b, qp::ace::kAddSize | P.Flags, 2);
  PutLe(b, P.Data.size(), 4);
  PutLe(b, whole.size(), 4);
  PutLe(b, P.DosTime, 4);
  PutLe(b, P.Attr, 4);
  PutLe(b, qp::ace::DataCheck(0xFFFFFFFFu, whole.data(), whole.size()), 4);
  PutLe(b, 0, 1);  // stored
  PutLe(b, 0, 1);  // quality
  PutLe(b, 0, 2);
  PutLe(b, 0, 2);
  PutLe(b, P.Name.size(), 2);
  b += P.Name;
  // unace 1.2 expects four more bytes after the name; they are zero here.
  b += std::string(4, '\0');
  return AceHeader(b);
}

// One volume (Volume 0 is the first); MultiVolume marks a volume of a set.
inline std::string BuildAce(const std::vector<TAcePart>& Parts, bool MultiVolume = false, uint8_t Volume = 0) {
  std::string out = AceMainHeader(MultiVolume ? qp::ace::kMultiVolume : 0, Volume);
  for (const TAcePart& p : Parts) out += AceFileHeader(p) + p.Data;
  return out;
}

}  // namespace qp::test
