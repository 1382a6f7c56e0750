// Whole-entry decoders that pull input and push output through their caller's hooks:
// InflateFile (deflate, Deflate64 for zip method 9, gzip members) and ExplodeFile (zip
// method 6). The decoders know no component: what they need of one comes in the hook record,
// what they need of the entry in the entry record.
#pragma once

#include <cstdint>
#include <functional>

class TStream;

// The hook record callers give to InflateFile and ExplodeFile.
struct TDecodeHooks {
  // Reads up to Count archive bytes (deciphered) into Buffer; returns the count read, 0 at the end.
  std::function<uint32_t(TStream* Input, uint8_t* Buffer, uint32_t Count)> BlockReader;
  // Writes Count output bytes; returns the count written (short on failure; it may raise).
  std::function<uint32_t(TStream* Output, const uint8_t* Buffer, uint32_t Count)> BlockWriter;
  // The component's progress routine (file and archive percentages).
  std::function<void(uint8_t ByFile, uint8_t ByArchive)> Progress;
  int64_t* Remaining = nullptr;  // the component's remaining-bytes counter
  bool* CancelFlag = nullptr;    // the component's cancel flag
  // Reports a decoder failure by its engine message id (25116 "Bad block" and the like); the
  // caller may raise from it. Unset: the decoder only returns false.
  std::function<void(int MessageId)> Error;
};

// The entry record the decoders read (and, for gzip, update).
struct TDecodeEntry {
  uint16_t Flags = 0;             // general-purpose flags (explode: bit 1 8 KB window, bit 2 literal tree)
  uint16_t Method = 8;
  bool Deflate64 = false;         // Deflate64 (zip method 9) rather than deflate
  int64_t CompressedSize = 0;     // bytes of input this entry may read
  int64_t UncompressedSize = 0;
  int64_t RunTotal = 0;
  uint32_t* CrcRegister = nullptr;  // the running CRC-32 register, reset to $FFFFFFFF at the start
  // gzip: further members may follow the first, each checked against its own trailer; the
  // last trailer's CRC-32 is kept in ExpectedCrc.
  bool GzipMembers = false;
  uint32_t ExpectedCrc = 0;
  // Checks a further gzip member's 10-byte header; without it the magic and method are checked.
  std::function<bool(const uint8_t* Header)> CheckGzipHeader;
  int Result = 0;                 // 0 success, -2 write failure, -3 input ended early, -4 bad data, -5 cancelled
};

// Table kinds: 16 for gzip (and explode), 32 for zip method 9.
bool InflateFile(TStream* Input, TStream*& Output, const TDecodeHooks& Hooks,
                 int TableKind, TDecodeEntry& EntryRecord);

bool ExplodeFile(TStream* Input, TStream*& Output, const TDecodeHooks& Hooks,
                 int TableKind, TDecodeEntry& EntryRecord);
