// The headers of one RAR volume, RAR 4 (block headers with 16-bit checks) and RAR 5 (variable
// length integers with 32-bit checks), read as the public format notes describe them: the
// file entries with their sizes, checks, times, hosts, methods and attributes, whether they
// continue across volumes, and what the volume says about the set. Data is not decoded here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qp::rar {

struct TRarEntry {
  std::string Name;        // UTF-8, "/" between folders
  uint64_t PackSize = 0;   // of this part
  uint64_t UnpSize = 0;
  uint32_t Crc = 0;        // for a part that continues: the check of its packed data
  bool HasCrc = false;
  uint32_t DosTime = 0;    // local, date in the high word
  int64_t MTime = 0;       // Unix seconds, 0 when not stored
  unsigned HostOS = 0;     // RAR 4 numbering: 2 Windows, 3 Unix
  unsigned UnpVer = 0;
  unsigned Method = '0';
  uint32_t Attr = 0;
  bool SplitBefore = false;
  bool SplitAfter = false;
  bool Encrypted = false;
  bool Directory = false;
  bool Solid = false;
  unsigned RedirType = 0;  // see UnrarApi.h; the target is the entry's data (RAR 4) or RedirTarget
  std::string RedirTarget;
  uint64_t DataOffset = 0; // where the packed data starts in the volume
};

struct TRarVolume {
  int Format = 0;             // 4 or 5; 0 when no RAR signature was found
  uint64_t Start = 0;         // offset of the signature (an executable may come first)
  bool IsVolume = false;      // part of a set
  bool FirstVolume = false;
  bool NewNumbering = false;  // "name.partN.rar"
  bool Solid = false;
  bool HeadersEncrypted = false;
  bool EndSeen = false;
  bool MoreVolumes = false;   // the end record says another volume follows
  bool Damaged = false;       // a header failed its check or ran past the end
  std::vector<TRarEntry> Entries;
};

// Reads Size bytes at Offset into Buffer; false when they are not all there.
using TReadAt = std::function<bool(uint64_t Offset, void* Buffer, std::size_t Size)>;

// Walks the headers of a volume of FileSize bytes. The signature is looked for in the first
// megabyte (self-extractors). At most MaxEntries entries are kept.
void ReadRarVolume(const TReadAt& Read, uint64_t FileSize, TRarVolume& Out, std::size_t MaxEntries = 1u << 20);

// Whether the set goes on after this volume.
bool VolumeContinues(const TRarVolume& Volume);
// The name of the volume after Name: "x.part01.rar" -> "x.part02.rar" (new numbering, RAR 5),
// "x.rar" -> "x.r00" -> "x.r01" ... (old numbering). Empty when none can be made.
std::string NextVolumeName(const std::string& Name, bool NewNumbering);

// The name of the first volume of the set Name belongs to ("x.part03.rar" -> "x.part01.rar",
// "x.r04" -> "x.rar"); empty when none can be made.
std::string FirstVolumeName(const std::string& Name, bool NewNumbering);

// Decodes the RAR 4 packed Unicode name that follows the 8-bit name.
std::string DecodeRar4UnicodeName(const uint8_t* Encoded, std::size_t Size, const std::string& Plain);

}  // namespace qp::rar
