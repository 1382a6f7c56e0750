// The headers of ACE archives: the main header (31 bytes read) and file headers (35 fixed
// bytes, then the name). Little-endian; each header starts with a 16-bit check (the low half
// of the CRC-32 register over the header from its type byte on, not inverted) and the size of
// the header after the size field. Shared by the ACE library and the engine's ACE readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/core/qpprim.h"

namespace qp::ace {

inline constexpr std::size_t kMainFixed = 31;
inline constexpr std::size_t kFileFixed = 35;

inline constexpr uint8_t kTypeMain = 0;
inline constexpr uint8_t kTypeFile = 1;

// Header flags.
inline constexpr uint16_t kAddSize = 0x0001;
inline constexpr uint16_t kComment = 0x0002;
inline constexpr uint16_t kMultiVolume = 0x0800;  // main header
inline constexpr uint16_t kSplitBefore = 0x1000;  // file: continued from the previous volume
inline constexpr uint16_t kSplitAfter = 0x2000;   // file: continued on the next volume
inline constexpr uint16_t kPassword = 0x4000;
inline constexpr uint16_t kSolid = 0x8000;

inline constexpr uint32_t kAttrDirectory = 0x10;

struct TAceMain {
  uint16_t HeadCrc = 0;
  uint16_t HeadSize = 0;  // bytes after the size field
  uint8_t Type = 0;
  uint16_t Flags = 0;
  uint8_t VerExtract = 0;
  uint8_t VerCreated = 0;
  uint8_t Host = 0;
  uint8_t VolumeNumber = 0;
  uint32_t Time = 0;
};

struct TAceFile {
  uint16_t HeadCrc = 0;
  uint16_t HeadSize = 0;
  uint8_t Type = 0;
  uint16_t Flags = 0;
  uint32_t PackSize = 0;
  uint32_t OrigSize = 0;
  uint32_t DosTime = 0;
  uint32_t Attr = 0;
  uint32_t Crc32 = 0;
  uint8_t TechType = 0;
  uint8_t TechQuality = 0;  // the method code shown
  uint16_t TechParm = 0;
  uint16_t NameSize = 0;
};

namespace detail {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace detail

// The main header from the first 31 bytes of an archive; false when "**ACE**" is not at 7.
inline bool DecodeMain(const uint8_t* B, std::size_t Size, TAceMain& M) {
  if (!B || Size < kMainFixed || std::memcmp(B + 7, "**ACE**", 7) != 0) return false;
  M.HeadCrc = detail::U16(B);
  M.HeadSize = detail::U16(B + 2);
  M.Type = B[4];
  M.Flags = detail::U16(B + 5);
  M.VerExtract = B[14];
  M.VerCreated = B[15];
  M.Host = B[16];
  M.VolumeNumber = B[17];
  M.Time = detail::U32(B + 18);
  return true;
}

// The fixed part of a file header (35 bytes; the name follows).
inline bool DecodeFile(const uint8_t* B, std::size_t Size, TAceFile& F) {
  if (!B || Size < kFileFixed) return false;
  F.HeadCrc = detail::U16(B);
  F.HeadSize = detail::U16(B + 2);
  F.Type = B[4];
  F.Flags = detail::U16(B + 5);
  F.PackSize = detail::U32(B + 7);
  F.OrigSize = detail::U32(B + 11);
  F.DosTime = detail::U32(B + 15);
  F.Attr = detail::U32(B + 19);
  F.Crc32 = detail::U32(B + 23);
  F.TechType = B[27];
  F.TechQuality = B[28];
  F.TechParm = detail::U16(B + 29);
  F.NameSize = detail::U16(B + 33);
  return true;
}

// The CRC-32 of entry data as the file header stores it (the register, not inverted);
// Register starts at 0xFFFFFFFF.
inline uint32_t DataCheck(uint32_t Register, const void* Data, std::size_t Size) {
  return qp::prim::Crc32Raw(Register, Data, Size);
}

// The check of a header: Body is the header from its type byte on (HeadSize bytes).
inline uint16_t HeaderCheck(const uint8_t* Body, std::size_t Size) {
  return static_cast<uint16_t>(DataCheck(0xFFFFFFFFu, Body, Size) & 0xFFFF);
}

// The name of volume Number of a set whose first volume is First: 0 is First itself, then
// ".c00", ".c01" ... (the extension's first letter moves on after 99).
inline std::string VolumeName(const std::string& First, int Number) {
  if (Number <= 0) return First;
  const std::size_t slash = First.find_last_of('/');
  const std::size_t dot = First.find_last_of('.');
  const std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? First
                                                                                                     : First.substr(0, dot);
  const int n = Number - 1;
  const char letter = static_cast<char>('c' + n / 100);
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%c%02d", letter, n % 100);
  return base + ext;
}

// True when Body, the main header from its type byte on as read from the file (HeadSize
// bytes), carries the main header's type and check: random bytes behind "**ACE**" do not.
inline bool MainHeaderSound(const TAceMain& M, const uint8_t* Body, std::size_t Size) {
  return Body && M.Type == kTypeMain && Size == M.HeadSize && Size >= kMainFixed - 4 &&
         HeaderCheck(Body, Size) == M.HeadCrc;
}

}  // namespace qp::ace
