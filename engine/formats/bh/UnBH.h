// BH archives: the entry header, the extractor TUnBh (stored, the two LZH methods, deflate and
// bzip2 entries, with the traditional zip cipher) and the steps of the directory reader.
//
// Entry header (37 bytes, little-endian), then the name, the extra field, for an encrypted
// entry the 12-byte encryption header, and the packed data: 0 signature "BH" 05 07; 4 header
// size (37 + name + extra); 6 fixed size 37; 7 version year (low byte), 8 month; 9 flags (bit 0
// encrypted, bits 1-2 the deflate level); 10 method (0 stored, 1 LZH with 13 dictionary bits,
// 2 or 8 deflate, 3 LZH with 15, 12 bzip2); 11 DOS date and time; 15 packed size (with the
// encryption header); 19 unpacked size; 23 CRC-32; 27 attributes (2); 29 reserved (4); 33 name
// length; 35 extra length. There is no end record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/read/UnBase.h"

class TArcDir;
struct TDecodeHooks;
class TSeedKeys;
class TStream;

inline constexpr uint32_t BhSignature = 0x07054842;
inline constexpr int BhFixedSize = 37;

struct TBhHeader {
  int64_t Offset = 0;
  uint8_t Raw[BhFixedSize] = {};  // the fixed part as stored
  uint8_t VersionYear = 0;
  uint8_t VersionMonth = 0;
  uint8_t Flags = 0;
  uint8_t Method = 0;
  uint32_t DosDate = 0;
  uint32_t PackedSize = 0;  // with the encryption header
  uint32_t UnpackedSize = 0;
  uint32_t Crc = 0;
  uint16_t Attributes = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  std::string Name;      // as this host spells it
  int64_t DataOffset = 0;  // behind name and extra field
  int64_t NextOffset = 0;

  bool Encrypted() const { return (Flags & 1) != 0; }
  bool IsFolder() const { return (Attributes & 0x10) || (!Name.empty() && Name.back() == '/'); }
  // The packed data without the encryption header.
  int64_t DataSize() const { return Encrypted() ? std::max<int64_t>(0, int64_t{PackedSize} - 12) : PackedSize; }
};

enum class TBhHeaderResult {
  Ok,
  End,  // fewer than 37 bytes left, or a header size of 0
  Bad,  // no signature, or a header that does not fit the file
};

TBhHeaderResult ReadBhHeader(TStream& Stream, int64_t Offset, int64_t ArchiveSize, TBhHeader& Header);

// The directory reader's steps.
void BhDirStart(TArcDir& Dir);
void BhDirHeader(TArcDir& Dir);

class TUnBh : public TUnBase {
 public:
  TUnBh();
  ~TUnBh() override;

  // The data keys' starting values.
  TSeedKeys& SeedDataKeys() { return *FSeedDataKeys; }

  void ExtractAll(TStream* Stream, int Mode) override;
  // The password against the entry's encryption header (check byte: the CRC's high byte).
  bool CheckPassword(const uint8_t* EncryptionHeader) override;

 private:
  void ExtractEntry(TStream& Stream, const TBhHeader& H);
  // Decodes the entry's data into Out; true when every byte came and nothing was damaged.
  bool DecodeData(TStream& Stream, TUnBaseOutput& Out, const TBhHeader& H, bool Decrypt);
  // bzip2 data through the hooks' reader and writer; true when the stream ended well.
  bool DecodeBZip2(TStream& Stream, const TDecodeHooks& Hooks, int64_t DataSize);
  std::unique_ptr<TSeedKeys> FSeedDataKeys;
  uint32_t FExpectedCrc = 0;
};
