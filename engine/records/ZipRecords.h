// The zip records as they lie in a file (local, central and end records, this engine's
// large end record, Zip64 end record and locator), the extra blocks the readers understand,
// the enciphered-header ("PL") forms, and the routines that find, classify, decipher and
// read them. All numbers are little-endian; records are parsed from bytes, never overlaid.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Consts.h"

class TStream;
class TMainCommentStream;

// ---- signatures -------------------------------------------------------------------------
inline constexpr uint32_t SigLocal = 0x04034B50;          // "PK" 03 04
inline constexpr uint32_t SigLocalEnc = 0x04034C50;       // "PL" 03 04
inline constexpr uint32_t SigCentral = 0x02014B50;        // "PK" 01 02
inline constexpr uint32_t SigCentralEnc = 0x02014C50;     // "PL" 01 02
inline constexpr uint32_t SigEnd = 0x06054B50;            // "PK" 05 06
inline constexpr uint32_t SigEndEnc = 0x06054C50;         // "PL" 05 06
inline constexpr uint32_t SigLargeEnd = 0x06055B50;       // "P[" 05 06
inline constexpr uint32_t SigLargeEndEnc = 0x06055C50;    // "P\" 05 06
inline constexpr uint32_t SigZip64End = 0x06064B50;       // "PK" 06 06
inline constexpr uint32_t SigZip64Locator = 0x07064B50;   // "PK" 06 07
inline constexpr uint32_t SigSpanMarker = 0x08074B50;     // "PK" 07 08, also the data descriptor

// Kinds of ClassifyZipSignature and HeaderRecordBodyLength.
inline constexpr int zkLocal = 0;
inline constexpr int zkCentral = 1;
inline constexpr int zkEnd = 2;
inline constexpr int zkNone = 6;

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) { return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Records are little-endian fields packed in declaration order. Each record lists its fields
// once (Fields); loading and storing walk that list, so offsets cannot drift apart.
template <class T>
inline void LoadField(const uint8_t*& P, T& V) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&V, P, sizeof(T));  // one load per field (directories are read record by record)
  } else {
    V = 0;
    for (std::size_t i = 0; i < sizeof(T); i++) V = static_cast<T>(V | (static_cast<T>(P[i]) << (8 * i)));
  }
  P += sizeof(T);
}
template <class T>
inline void StoreField(uint8_t*& P, T V) {
  for (std::size_t i = 0; i < sizeof(T); i++) P[i] = static_cast<uint8_t>(V >> (8 * i));
  P += sizeof(T);
}
template <class Record>
struct PackedRecord {
  // Inlined whole: a directory loads one record per entry.
  [[gnu::flatten]] void Load(const uint8_t* P) {
    Record::Fields(static_cast<Record&>(*this), [&P](auto& V) { LoadField(P, V); });
  }
  void Store(uint8_t* P) const {
    Record::Fields(static_cast<const Record&>(*this), [&P](const auto& V) { StoreField(P, V); });
  }
};

// ---- records ----------------------------------------------------------------------------
struct LocalFileHeader : PackedRecord<LocalFileHeader> {
  static constexpr std::size_t Size = 30;
  uint32_t Signature = SigLocal;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.VersionNeeded); f(r.Flags); f(r.Method); f(r.Time); f(r.Date); f(r.Crc);
    f(r.CompressedSize); f(r.UncompressedSize); f(r.NameLength); f(r.ExtraLength);
  }
};

struct CentralFileHeader : PackedRecord<CentralFileHeader> {
  static constexpr std::size_t Size = 46;
  uint32_t Signature = SigCentral;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosDateTime = 0;  // time in the low word
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.VersionMadeBy); f(r.VersionNeeded); f(r.Flags); f(r.Method);
    f(r.DosDateTime); f(r.Crc); f(r.CompressedSize); f(r.UncompressedSize); f(r.NameLength);
    f(r.ExtraLength); f(r.CommentLength); f(r.DiskStart); f(r.InternalAttributes);
    f(r.ExternalAttributes); f(r.LocalHeaderOffset);
  }
};

struct EndOfCentralDir : PackedRecord<EndOfCentralDir> {
  static constexpr std::size_t Size = 22;
  uint32_t Signature = SigEnd;
  uint16_t ThisDisk = 0;
  uint16_t CentralDirDisk = 0;
  uint16_t EntriesThisDisk = 0;
  uint16_t EntriesTotal = 0;
  uint32_t CentralDirSize = 0;
  uint32_t CentralDirOffset = 0;
  uint16_t CommentLength = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.ThisDisk); f(r.CentralDirDisk); f(r.EntriesThisDisk); f(r.EntriesTotal);
    f(r.CentralDirSize); f(r.CentralDirOffset); f(r.CommentLength);
  }
};

// This engine's own end record for large archives (read; the writer writes Zip64).
struct LargeEndOfCentralDir : PackedRecord<LargeEndOfCentralDir> {
  static constexpr std::size_t Size = 46;
  uint32_t Signature = SigLargeEnd;
  uint32_t ThisDisk = 0;
  uint32_t CentralDirDisk = 0;
  uint64_t EntriesThisDisk = 0;
  uint64_t EntriesTotal = 0;
  uint64_t CentralDirSize = 0;
  uint64_t CentralDirOffset = 0;
  uint16_t CommentLength = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.ThisDisk); f(r.CentralDirDisk); f(r.EntriesThisDisk); f(r.EntriesTotal);
    f(r.CentralDirSize); f(r.CentralDirOffset); f(r.CommentLength);
  }
};

struct Zip64EndOfCentralDir : PackedRecord<Zip64EndOfCentralDir> {
  static constexpr std::size_t Size = 56;
  uint32_t Signature = SigZip64End;
  uint64_t RecordSize = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint32_t ThisDisk = 0;
  uint32_t CentralDirDisk = 0;
  uint64_t EntriesThisDisk = 0;
  uint64_t EntriesTotal = 0;
  uint64_t CentralDirSize = 0;
  uint64_t CentralDirOffset = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.RecordSize); f(r.VersionMadeBy); f(r.VersionNeeded); f(r.ThisDisk);
    f(r.CentralDirDisk); f(r.EntriesThisDisk); f(r.EntriesTotal); f(r.CentralDirSize);
    f(r.CentralDirOffset);
  }
};

struct Zip64EndLocator : PackedRecord<Zip64EndLocator> {
  static constexpr std::size_t Size = 20;
  uint32_t Signature = SigZip64Locator;
  uint32_t Zip64EndDisk = 0;
  uint64_t Zip64EndOffset = 0;
  uint32_t TotalDisks = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.Zip64EndDisk); f(r.Zip64EndOffset); f(r.TotalDisks);
  }
};

// The data descriptor behind the data of an entry with flag bit 3 (signature optional in the
// format; this engine writes and finds it with its signature), 32-bit and Zip64 forms.
struct DataDescriptor : PackedRecord<DataDescriptor> {
  static constexpr std::size_t Size = 16;
  uint32_t Signature = SigSpanMarker;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.Crc); f(r.CompressedSize); f(r.UncompressedSize);
  }
};

struct DataDescriptor64 : PackedRecord<DataDescriptor64> {
  static constexpr std::size_t Size = 24;
  uint32_t Signature = SigSpanMarker;
  uint32_t Crc = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  template <class R, class F>
  static constexpr void Fields(R& r, F&& f) {
    f(r.Signature); f(r.Crc); f(r.CompressedSize); f(r.UncompressedSize);
  }
};

// The field lists and the record sizes agree.
template <class Record>
constexpr std::size_t PackedSize() {
  std::size_t n = 0;
  Record r{};
  Record::Fields(r, [&n](auto& V) { n += sizeof(V); });
  return n;
}
static_assert(PackedSize<LocalFileHeader>() == LocalFileHeader::Size);
static_assert(PackedSize<CentralFileHeader>() == CentralFileHeader::Size);
static_assert(PackedSize<EndOfCentralDir>() == EndOfCentralDir::Size);
static_assert(PackedSize<LargeEndOfCentralDir>() == LargeEndOfCentralDir::Size);
static_assert(PackedSize<Zip64EndOfCentralDir>() == Zip64EndOfCentralDir::Size);
static_assert(PackedSize<Zip64EndLocator>() == Zip64EndLocator::Size);
static_assert(PackedSize<DataDescriptor>() == DataDescriptor::Size);
static_assert(PackedSize<DataDescriptor64>() == DataDescriptor64::Size);

// A central record held as bytes (the writers' directory copy of an entry): read it, change
// fields, store it back. A copy shorter than a record reads as zeros and grows when stored.
CentralFileHeader LoadCentralCopy(const std::vector<uint8_t>& Bytes);
void StoreCentralCopy(std::vector<uint8_t>& Bytes, const CentralFileHeader& Header);
template <class F>
void EditCentralCopy(std::vector<uint8_t>& Bytes, F&& Change) {
  CentralFileHeader c = LoadCentralCopy(Bytes);
  Change(c);
  StoreCentralCopy(Bytes, c);
}

// ---- extra blocks -----------------------------------------------------------------------
inline constexpr uint16_t Zip64ExtraId = 0x0001;
inline constexpr uint16_t SizeHighExtraId = 0x0064;
inline constexpr uint16_t AesExtraId = 0x9901;
inline constexpr uint16_t StrongEncryptionExtraId = 0x0017;
inline constexpr uint16_t UnicodePathExtraId = 0x7075;
// Extended timestamp ("UT"): a flags byte, then the times its bits name, in Unix seconds (UTC).
inline constexpr uint16_t ExtendedTimeExtraId = 0x5455;
// Most bytes of a Unicode path block's name that are kept.
inline constexpr std::size_t MaxUnicodePathLength = 511;

// Block header of an extra block, as copied for the entry.
struct TExtraBlockHeader {
  uint16_t Id = 0;
  uint16_t Length = 0;
};

struct AesExtra {
  TExtraBlockHeader Header;
  uint16_t VendorVersion = 0;  // 1 AE-1, 2 AE-2
  char VendorId[2] = {0, 0};   // "AE", not checked
  uint8_t Strength = 0;        // 1 128, 2 192, 3 256 bits
  uint16_t Method = 0;         // the method inside the envelope
};

struct Zip64Extra {
  TExtraBlockHeader Header;
};

// A Zip64 block holding Values in the order the format gives them (uncompressed size,
// compressed size, local-header offset; only those whose field is $FFFFFFFF).
std::vector<uint8_t> MakeZip64Extra(const std::vector<uint64_t>& Values);

// The whole AES extra block: block header (4 bytes) and its 7 bytes of data.
inline constexpr std::size_t AesExtraLength = 11;
// The block as an entry of VendorVersion (1 AE-1, 2 AE-2), Strength (1-3) and Method stores it.
AesExtra MakeAesExtra(uint16_t VendorVersion, uint8_t Strength, uint16_t Method);
void StoreAesExtra(const AesExtra& Block, uint8_t Out[AesExtraLength]);
// False (Block cleared) when the bytes hold no AES block.
bool LoadAesExtra(const uint8_t In[AesExtraLength], AesExtra& Block);

// What an extra field told about the entry; cleared at the start of every read.
struct TZipExtraState {
  // Bits 32-47 of the sizes and the local-header offset (Zip64 block or the engine's 0x0064).
  uint16_t CompressedHigh = 0;
  uint16_t UncompressedHigh = 0;
  uint16_t OffsetHigh = 0;
  // The whole 64-bit values taken from a Zip64 block (valid when the Has flag is set).
  bool HasZip64Uncompressed = false;
  bool HasZip64Compressed = false;
  bool HasZip64Offset = false;
  uint64_t Zip64Uncompressed = 0;
  uint64_t Zip64Compressed = 0;
  uint64_t Zip64Offset = 0;
  bool HasAes = false;
  AesExtra Aes;
  bool HasZip64 = false;
  Zip64Extra Zip64;
  bool StrongEncryption = false;  // a 0x0017 block: the entry is emUnsupported
  // A Unicode path block whose CRC matched the stored name (UTF-8, at most 511 bytes).
  bool HasUnicodePath = false;
  std::string UnicodePath;
  // The exact modification time of an extended timestamp block (Unix seconds, UTC).
  bool HasModTime = false;
  int64_t ModTime = 0;
  // Field by field, keeping the path's buffer: one run clears it for every header it reads.
  void Clear() {
    CompressedHigh = UncompressedHigh = OffsetHigh = 0;
    HasZip64Uncompressed = HasZip64Compressed = HasZip64Offset = false;
    Zip64Uncompressed = Zip64Compressed = Zip64Offset = 0;
    HasAes = false;
    Aes = AesExtra();
    HasZip64 = false;
    Zip64 = Zip64Extra();
    StrongEncryption = false;
    HasUnicodePath = false;
    UnicodePath.clear();
    HasModTime = false;
    ModTime = 0;
  }
};

// The header fields that a Zip64 block may stand in for; $FFFFFFFF marks a field whose value
// is in the block. The low 32 bits of a block value replace the field.
struct TZipSizeFields {
  uint32_t* Uncompressed = nullptr;
  uint32_t* Compressed = nullptr;
  uint32_t* Offset = nullptr;  // central headers only
};

// (kind: 1 for $0001 and $0064, 0 for $9901; data length; position of the block data).
using TExtraFieldHook = std::function<void(int Kind, int Length, int64_t Position)>;

// Parses an extra field held in memory (Kind 0 local header, 1 central header). StoredName
// is the raw stored name, against which a Unicode path block's CRC is checked.
void ParseExtraField(const uint8_t* Field, std::size_t Length, int Kind, const TZipSizeFields& Sizes,
                     const std::string& StoredName, TZipExtraState& State);
void ParseExtraField(const uint8_t* Field, std::size_t Length, int Kind, const TZipSizeFields& Sizes,
                     const std::string& StoredName, TZipExtraState& State, const TExtraFieldHook& Hook,
                     int64_t FieldPosition = 0);
// Reads the extra field at the stream's position; afterwards the stream stands right behind
// the field whatever was read. The hook is called only when CallHook is set.
void ReadExtraField(TStream& Stream, int Length, bool CallHook, int Kind, const TZipSizeFields& Sizes,
                    const std::string& StoredName, TZipExtraState& State,
                    const TExtraFieldHook& Hook = nullptr);

// The entry name as this host spells it: a Unicode path block's text (UTF-8) when the
// extra field held a valid one, otherwise the stored name through the code-page rules.
std::string ZipEntryName(TArcType ArcType, const uint16_t* VersionMadeBy, uint16_t Flags,
                         const std::string& StoredName, const TZipExtraState& State);
void ZipEntryNameInto(TArcType ArcType, const uint16_t* VersionMadeBy, uint16_t Flags, const std::string& StoredName,
                      const TZipExtraState& State, std::string& Out);

// ---- signatures and enciphered headers ----------------------------------------------------
// Kind 0 local, 1 central ("PL" forms when Enciphered); kind 2 "PK" 05 06; else $08074B50.
uint32_t MakeZipSignature(int Kind, bool Enciphered);
// Kind when Value is one of its signatures (0 local, 1 central, 2 any end record), else 6.
int ClassifyZipSignature(uint32_t Value, int Kind, bool& Enciphered);
bool IsEncipheredHeaderSignature(uint32_t Value);
bool IsEntryHeaderSignature(uint32_t Value);
bool IsLargeEndSignature(uint32_t Value);
// Bytes behind the signature: 26 local, 42 central, 18 or 42 end record; 0 otherwise.
int HeaderRecordBodyLength(const uint8_t* Record, int Kind);
// Restart the header keys and decipher / encipher the record body in place.
void DecryptZipHeaderRecord(uint8_t* Record, int Kind);
void EncryptZipHeaderRecord(uint8_t* Record, int Kind);
// Continue the header key stream over the name that follows the record.
void DecryptHeaderBuffer(void* Buffer, std::size_t Length);
void EncryptHeaderBuffer(void* Buffer, std::size_t Length);
inline constexpr int BaseLocalExtraLength = 0;

// ---- finding the archive ----------------------------------------------------------------
// What the central-directory search found.
struct TZipDirInfo {
  THeaderTypeState HeaderState;
  uint32_t EndSignature = 0;
  bool EndEnciphered = false;
  int64_t EndRecordPos = -1;
  int64_t CentralDirPos = -1;
  int64_t CommentPos = -1;
  // Correction for entry offsets that do not count data placed in front of the archive
  // (set when the stored directory offset is wrong by that amount).
  int64_t SfxOffset = 0;
  // The directory's real position minus its stored offset (data in front of an archive
  // whose offsets do not count it).
  int64_t OffsetDelta = 0;
  // Where the archive's first entry starts in the file (-1 when not known).
  int64_t ArchiveStart = -1;
  EndOfCentralDir End;
  LargeEndOfCentralDir LargeEnd;
  Zip64EndLocator Locator;
  Zip64EndOfCentralDir End64;
  CentralFileHeader FirstCentral;
  LocalFileHeader FirstLocal;
  // Disk number the end record names (the Zip64 one when a locator was found).
  uint32_t EndDiskNumber() const;
  // Entries and size of the central directory by the best record found.
  uint64_t TotalEntries() const;
  uint64_t CentralDirSize() const;
  bool ZipStructureNotFound() const {
    return HeaderState.Empty() || HeaderState == THeaderTypeState{htSfx};
  }
  // An end record that counts no entries and no directory bytes, with nothing else found:
  // an archive with no entries (what zip leaves after deleting the last one).
  bool EmptyArchive() const;
};

// The directory search. Looks for the end record in the last 65,535 + 22 bytes before
// EndPos; a candidate whose comment length reaches exactly EndPos wins (searching from the
// end), else the last candidate whose comment fits inside the file. Returns the position
// of the central directory; the first local header's offset when an end record but no
// central header was found (-1 when there is none); 0 when no end record was found; -1
// when a found central header does not decipher or names a local header beyond the file,
// and for an archive with no entries (EmptyArchive; its end record may be the whole file).
// Comment, when given, receives every byte from the comment's start to EndPos.
int64_t FindCentralDirectory(TStream& Stream, int64_t EndPos, int64_t StartPos, TZipDirInfo& Info,
                             TMainCommentStream* Comment = nullptr);
// Self-extractors: from offset 15,000, four blocks of 32 KB; the offset of the first local
// signature (plain or enciphered) wholly inside a block, else -1.
int64_t FindEmbeddedZipOffset(TStream& Stream, bool& Enciphered, THeaderTypeState* HeaderState = nullptr);
// From StartPos, at most Blocks blocks of 32 KB: the first local signature, else -1.
int64_t FindLocalSignature(TStream& Stream, int64_t StartPos, int Blocks, bool& Enciphered);
// From the start, five blocks of 32 KB: a local signature whose 30-byte header classifies
// as local again; Header receives it (deciphered when enciphered). The stream position is
// restored. -1 when there is none.
int64_t FindFirstLocalHeader(TStream& Stream, LocalFileHeader& Header);
// The data descriptor of an entry whose data starts at DataPos: "PK" 07 08, then the CRC and
// a compressed size equal to the distance from DataPos (32-bit or Zip64 sizes). Returns the
// descriptor's position or -1.
int64_t FindDataDescriptor(TStream& S, int64_t DataPos, uint32_t& Crc, int64_t& Comp, int64_t& Uncomp, int& Length);

// ---- walking the central directory --------------------------------------------------------
// One central record with what its name and extra field told.
struct TZipCentralEntry {
  int64_t RecordPos = 0;
  bool Enciphered = false;
  CentralFileHeader Header;
  std::string StoredName;   // the bytes as stored (deciphered)
  std::string Name;         // as this host spells it (ZipEntryName)
  TZipExtraState Extra;
  uint64_t CompressedSize = 0;    // 64-bit values after the Zip64 or high-word blocks
  uint64_t UncompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;  // as stored; add TZipDirInfo::OffsetDelta for a file position
};

// Reads the central records from Info.CentralDirPos on until a record does not classify as
// central, the directory's size is used up or MaxEntries are read. False when the first
// record cannot be read. Every read is bounded by the file.
bool ReadCentralEntries(TStream& Stream, const TZipDirInfo& Info, TArcType ArcType,
                        std::vector<TZipCentralEntry>& Entries, std::size_t MaxEntries = 1u << 20);
