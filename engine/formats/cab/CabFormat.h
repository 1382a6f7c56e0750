// The cabinet file layout: header, folder, file and data-block records, the data-block
// checksum, and a reader of a cabinet's directory that checks every count, name and offset
// against the bytes that are really there. Shared by the directory reader, the cabinet layer
// (archivers/cab) and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/records/ZipRecords.h"

namespace qp::cab {

inline constexpr uint32_t kSignature = 0x4643534D;  // "MSCF"
inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kFolderSize = 8;
inline constexpr std::size_t kFileSize = 16;
inline constexpr std::size_t kDataSize = 8;
inline constexpr std::size_t kMaxName = 255;  // bytes of a stored name or set name, without the NUL

// Header flags.
inline constexpr uint16_t kPrevCabinet = 0x0001;
inline constexpr uint16_t kNextCabinet = 0x0002;
inline constexpr uint16_t kReservePresent = 0x0004;

// Folder index of files whose data runs over a cabinet boundary.
inline constexpr uint16_t kContinuedFromPrev = 0xFFFD;
inline constexpr uint16_t kContinuedToNext = 0xFFFE;
inline constexpr uint16_t kContinuedPrevAndNext = 0xFFFF;

// File attributes.
inline constexpr uint16_t kAttrReadOnly = 0x01;
inline constexpr uint16_t kAttrDirectory = 0x10;
inline constexpr uint16_t kAttrArchive = 0x20;
inline constexpr uint16_t kAttrUtfName = 0x80;

// Compression type: method in the low four bits, LZX window bits in bits 8-12.
inline constexpr uint16_t kCompNone = 0;
inline constexpr uint16_t kCompMsZip = 1;
inline constexpr uint16_t kCompQuantum = 2;
inline constexpr uint16_t kCompLzx = 3;
inline constexpr int CompMethod(uint16_t Type) { return Type & 0x0F; }
inline constexpr int CompWindowBits(uint16_t Type) { return (Type >> 8) & 0x1F; }

// Uncompressed bytes of every data block but a folder's last.
inline constexpr uint32_t kFrameSize = 32768;
// Most uncompressed bytes in one folder (block offsets stay below 2 GiB).
inline constexpr int64_t kMaxFolderBytes = 0x7FFF8000;

// The records are field lists read and written in declaration order (PackedRecord).
struct CabHeader : PackedRecord<CabHeader> {
  uint32_t Signature = kSignature;
  uint32_t Reserved1 = 0;
  uint32_t CabinetSize = 0;
  uint32_t Reserved2 = 0;
  uint32_t FilesOffset = 0;
  uint32_t Reserved3 = 0;
  uint8_t VersionMinor = 3;
  uint8_t VersionMajor = 1;
  uint16_t FolderCount = 0;
  uint16_t FileCount = 0;
  uint16_t Flags = 0;
  uint16_t SetId = 0;
  uint16_t CabinetIndex = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.Reserved1); f(r.CabinetSize); f(r.Reserved2); f(r.FilesOffset); f(r.Reserved3);
    f(r.VersionMinor); f(r.VersionMajor); f(r.FolderCount); f(r.FileCount); f(r.Flags); f(r.SetId);
    f(r.CabinetIndex);
  }
  // Behind the fixed part when Flags has kReservePresent.
  uint16_t HeaderReserve = 0;
  uint8_t FolderReserve = 0;
  uint8_t DataReserve = 0;
};

struct CabFolder : PackedRecord<CabFolder> {
  uint32_t DataOffset = 0;  // first data block, from the cabinet's start
  uint16_t DataCount = 0;
  uint16_t CompressionType = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.DataOffset); f(r.DataCount); f(r.CompressionType);
  }
};

struct CabFile : PackedRecord<CabFile> {
  uint32_t Size = 0;
  uint32_t FolderOffset = 0;  // uncompressed offset in its folder
  uint16_t FolderIndex = 0;
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint16_t Attributes = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Size); f(r.FolderOffset); f(r.FolderIndex); f(r.Date); f(r.Time); f(r.Attributes);
  }
  std::string Name;  // as stored, without the NUL; follows the fixed part
};

struct CabDataHeader : PackedRecord<CabDataHeader> {
  uint32_t Checksum = 0;
  uint16_t PackedSize = 0;
  uint16_t UnpackedSize = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Checksum); f(r.PackedSize); f(r.UnpackedSize);
  }
};

// The format's checksum: 32-bit little-endian words XORed into Seed, a tail of one to three
// bytes taken with its first byte highest.
uint32_t Checksum(const uint8_t* Data, std::size_t Count, uint32_t Seed);
// The checksum a data block header carries: over the packed bytes, then over the two size
// fields.
uint32_t DataBlockChecksum(const uint8_t* Packed, uint16_t PackedSize, uint16_t UnpackedSize);

struct CabDirectory {
  CabHeader Header;
  std::string PrevCabinet, PrevDisk, NextCabinet, NextDisk;
  int64_t FirstFolderPos = 0;  // from the cabinet's start
  std::vector<CabFolder> Folders;
  std::vector<CabFile> Files;
};

// Reads Count bytes at Position of the underlying file; returns the bytes read (fewer at the
// end, negative on failure).
using CabReadAt = std::function<int32_t(int64_t Position, void* Buffer, int32_t Count)>;

enum class CabReadResult { Ok, NotCabinet, Truncated, Damaged };

// The header at Start with its reserve sizes and set names (the header reserve is skipped).
// Names longer than kMaxName or not ended within it make the cabinet damaged.
CabReadResult ReadCabHeader(const CabReadAt& ReadAt, int64_t Start, CabDirectory& Dir);
// The header and every folder record and file entry. Size is the number of bytes from Start
// to the end of the file (negative: unknown); entries and folders that would lie past it,
// file entries past the header's cabinet size, and folder indexes that name no folder of
// this cabinet (the continuation values aside) make the cabinet damaged.
CabReadResult ReadCabDirectory(const CabReadAt& ReadAt, int64_t Start, int64_t Size, CabDirectory& Dir);

// A stored name as this host spells it: UTF-8 when the attributes mark it so, else CP437;
// folders separated by "/".
std::string HostName(const std::string& Stored, uint16_t Attributes);

// A stored name read from a buffer of Count bytes: the bytes before the first NUL; false
// when no NUL lies within kMaxName + 1 bytes (or within the buffer).
bool TakeName(const uint8_t* Buffer, std::size_t Count, std::string& Name, std::size_t& Used);

}  // namespace qp::cab
