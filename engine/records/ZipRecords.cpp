/*
 * Reads and writes the records of a zip archive: extra fields, header signatures, enciphered
 * headers, the end records and the central directory. FindCentralDirectory works from the file's
 * end towards its start and fills a TZipDirInfo, which ReadCentralEntries then needs to list the
 * entries. Both pass extra fields through ParseExtraField, which gathers 64-bit sizes, AES data,
 * Unicode names and times into a TZipExtraState. Enciphered records share the header key state in
 * ksHeader, so a record has to be deciphered before the name that follows it. The searches move
 * the stream's position, and FindFirstLocalHeader alone puts it back.
 */
#include "engine/records/ZipRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/ScopeExit.h"
#include "engine/crypt/Crypt.h"
#include "engine/base/Register.h"
#include "engine/io/Streams.h"

// ---- extra fields -----------------------------------------------------------------------

namespace {

// Takes the next 8-byte value of a Zip64 block for a field marked $FFFFFFFF.
void TakeZip64(const uint8_t* Data, std::size_t Len, std::size_t& At, uint32_t* Field, uint16_t& High,
               bool& Has, uint64_t& Value) {
  // Only marked fields have a value in the block, so an unmarked one must not move At. If just the
  // compressed size is marked, its value sits at offset 0, not 8.
  if (!Field || *Field != 0xFFFFFFFFu) return;
  // A block too short for its value leaves the field marked and Has false.
  if (At + 8 > Len) return;
  Value = GetU64(Data + At);
  At += 8;
  Has = true;
  *Field = static_cast<uint32_t>(Value);
  // Splits the value for callers that keep 32-bit fields: 5,000,000,000 gives 0x2A05F200 in Field
  // and 1 in High. High holds bits 32 to 47 only; Value keeps all 64.
  High = static_cast<uint16_t>(Value >> 32);
}

}  // namespace

namespace {

// The blocks this reader interprets; an entry usually carries only others (times, owners).
bool Interpreted(uint16_t Id) {
  // Must name the same blocks as the switch in TakeBlock: a block missing here never reaches its
  // case.
  return Id == Zip64ExtraId || Id == SizeHighExtraId || Id == AesExtraId || Id == StrongEncryptionExtraId ||
         Id == UnicodePathExtraId || Id == ExtendedTimeExtraId;
}

// Interprets one block. d points at the block's body, just behind its 4-byte header, and
// ParseBlocks has already checked that len bytes are there; each case checks the length it needs
// itself.
[[gnu::noinline]] void TakeBlock(uint16_t id, const uint8_t* d, uint16_t len, int Kind, const TZipSizeFields& Sizes,
                                 const std::string& StoredName, TZipExtraState& State, const TExtraFieldHook* Hook,
                                 int64_t dataPos) {
  switch (id) {
    case Zip64ExtraId: {
      // The hook runs before the block is interpreted, and also for one that turns out too short.
      if (Hook) (*Hook)(1, len, dataPos);
      State.HasZip64 = true;
      State.Zip64.Header = {id, len};
      std::size_t at = 0;
      // The order of these calls is the order of values in the block: uncompressed size,
      // compressed size, then offset. Each call moves at past the value it took.
      TakeZip64(d, len, at, Sizes.Uncompressed, State.UncompressedHigh, State.HasZip64Uncompressed,
                State.Zip64Uncompressed);
      TakeZip64(d, len, at, Sizes.Compressed, State.CompressedHigh, State.HasZip64Compressed,
                State.Zip64Compressed);
      // The offset is looked for only with Kind 1, which the central directory readers below pass.
      if (Kind == 1)
        TakeZip64(d, len, at, Sizes.Offset, State.OffsetHigh, State.HasZip64Offset, State.Zip64Offset);
      break;
    }
    case SizeHighExtraId:
      if (Hook) (*Hook)(1, len, dataPos);
      if (len >= 6) {
        // The high halves stand in another order than in a Zip64 block, with the compressed size
        // first. They are stored even when the 32-bit fields are not marked.
        State.CompressedHigh = GetU16(d);
        State.UncompressedHigh = GetU16(d + 2);
        State.OffsetHigh = GetU16(d + 4);
      }
      break;
    case AesExtraId:
      if (Hook) (*Hook)(0, len, dataPos);
      if (len >= 7) {
        // LoadAesExtra wants the block with its header, so it gets the address 4 bytes before the
        // body. The 7 bytes required above are the block's length without that header.
        State.HasAes = LoadAesExtra(d - 4, State.Aes);
        State.Aes.Header.Length = len;
      }
      break;
    case StrongEncryptionExtraId:
      State.StrongEncryption = true;
      break;
    case UnicodePathExtraId:
      // Taken only when it describes the stored name as it is: a block left behind by a
      // tool that renamed the entry must not rename it back.
      if (len >= 5 && d[0] == 1) {
        const uint32_t crc = GetU32(d + 1);
        if (crc == qp::prim::Crc32Update(0, StoredName.data(), StoredName.size())) {
          // A name longer than the limit is cut, not refused; the 5 bytes taken off are the
          // version and the CRC.
          const std::size_t n = std::min<std::size_t>(len - 5, MaxUnicodePathLength);
          State.UnicodePath.assign(reinterpret_cast<const char*>(d + 5), n);
          // An empty path does not count, so the stored name stays in use.
          State.HasUnicodePath = !State.UnicodePath.empty();
        }
      }
      break;
    case ExtendedTimeExtraId:
      // The modification time comes first when its bit is set; the central copy may carry
      // the flags of all three times but only this one.
      if (len >= 5 && (d[0] & 1)) {
        // The value is a signed count of seconds from 1970, so times before that year are
        // negative.
        State.ModTime = static_cast<int32_t>(GetU32(d + 1));
        State.HasModTime = true;
      }
      break;
    default:
      break;
  }
}

void ParseBlocks(const uint8_t* Field, std::size_t Length, int Kind, const TZipSizeFields& Sizes,
                 const std::string& StoredName, TZipExtraState& State, const TExtraFieldHook* Hook,
                 int64_t FieldPosition) {
  // The state is cleared even when there is no field, so nothing from an earlier entry remains in
  // a reused state.
  State.Clear();
  if (!Field) return;
  std::size_t pos = 0;
  // pos never passes Length, which keeps this unsigned difference from wrapping. Exactly 4 bytes
  // left could only hold a header without a body, and are not looked at.
  while (Length - pos > 4) {
    const uint16_t id = GetU16(Field + pos);
    const uint16_t len = GetU16(Field + pos + 2);
    pos += 4;
    // The scan goes on right behind the bad header and does not stop. In a field of 20 bytes, a
    // first block claiming 40 is passed over and the next header is read at byte 4.
    if (len > Length - pos) continue;  // runs past the field: not interpreted
    if (Interpreted(id))
      TakeBlock(id, Field + pos, len, Kind, Sizes, StoredName, State, Hook, FieldPosition + static_cast<int64_t>(pos));
    pos += len;
  }
}

}  // namespace

void ParseExtraField(const uint8_t* Field, std::size_t Length, int Kind, const TZipSizeFields& Sizes,
                     const std::string& StoredName, TZipExtraState& State) {
  ParseBlocks(Field, Length, Kind, Sizes, StoredName, State, nullptr, 0);
}

void ParseExtraField(const uint8_t* Field, std::size_t Length, int Kind, const TZipSizeFields& Sizes,
                     const std::string& StoredName, TZipExtraState& State, const TExtraFieldHook& Hook,
                     int64_t FieldPosition) {
  // An empty hook becomes a null pointer, so TakeBlock has just the pointer to test before a call.
  ParseBlocks(Field, Length, Kind, Sizes, StoredName, State, Hook ? &Hook : nullptr, FieldPosition);
}

void ReadExtraField(TStream& Stream, int Length, bool CallHook, int Kind, const TZipSizeFields& Sizes,
                    const std::string& StoredName, TZipExtraState& State, const TExtraFieldHook& Hook) {
  State.Clear();
  const int64_t start = Stream.Position();
  if (Length <= 0) return;
  // Extra fields are small; one is read for every entry of a run.
  uint8_t small[512];
  std::vector<uint8_t> large;
  uint8_t* buf = small;
  if (Length > static_cast<int>(sizeof small)) {
    large.resize(static_cast<std::size_t>(Length));
    buf = large.data();
  }
  static const TExtraFieldHook kNoHook;
  const int32_t got = Stream.Read(buf, Length);
  // After a short read the bytes that did arrive are still parsed.
  if (got > 0)
    ParseExtraField(buf, static_cast<std::size_t>(got), Kind, Sizes, StoredName, State, CallHook ? Hook : kNoHook,
                    start);
  // Moves to the declared end of the field whatever was read, so the caller goes on at the next
  // part of the record. With a Length of 0 or less the stream is not moved.
  Stream.Seek(start + Length, soFromBeginning);
}

// The caller gives just the values of the marked fields, in the order TakeZip64 is called for
// them. Two values make 20 bytes: a header of 4, whose length field says 16, and 8 for each value.
std::vector<uint8_t> MakeZip64Extra(const std::vector<uint64_t>& Values) {
  std::vector<uint8_t> b(4 + 8 * Values.size());
  PutU16(b.data(), Zip64ExtraId);
  PutU16(b.data() + 2, static_cast<uint16_t>(8 * Values.size()));
  for (std::size_t i = 0; i < Values.size(); ++i) PutU64(b.data() + 4 + 8 * i, Values[i]);
  return b;
}

AesExtra MakeAesExtra(uint16_t VendorVersion, uint8_t Strength, uint16_t Method) {
  AesExtra a;
  a.Header = {AesExtraId, static_cast<uint16_t>(AesExtraLength - 4)};
  a.VendorVersion = VendorVersion;
  a.VendorId[0] = 'A';
  a.VendorId[1] = 'E';
  a.Strength = Strength;
  a.Method = Method;
  return a;
}

// Writes the fields packed, without padding, so the method sits at the odd offset 9. LoadAesExtra
// reads the same offsets, and a change to one needs the other.
void StoreAesExtra(const AesExtra& Block, uint8_t Out[AesExtraLength]) {
  PutU16(Out, AesExtraId);
  PutU16(Out + 2, static_cast<uint16_t>(AesExtraLength - 4));
  PutU16(Out + 4, Block.VendorVersion);
  Out[6] = static_cast<uint8_t>(Block.VendorId[0]);
  Out[7] = static_cast<uint8_t>(Block.VendorId[1]);
  Out[8] = Block.Strength;
  PutU16(Out + 9, Block.Method);
}

bool LoadAesExtra(const uint8_t In[AesExtraLength], AesExtra& Block) {
  // The result is reset first, so a block with another id leaves default values behind. The
  // block's own length is not checked here; TakeBlock does that before its call.
  Block = AesExtra();
  if (GetU16(In) != AesExtraId) return false;
  Block.Header = {AesExtraId, GetU16(In + 2)};
  Block.VendorVersion = GetU16(In + 4);
  Block.VendorId[0] = static_cast<char>(In[6]);
  Block.VendorId[1] = static_cast<char>(In[7]);
  Block.Strength = In[8];
  Block.Method = GetU16(In + 9);
  return true;
}

CentralFileHeader LoadCentralCopy(const std::vector<uint8_t>& Bytes) {
  CentralFileHeader c;
  if (Bytes.size() >= CentralFileHeader::Size) {
    c.Load(Bytes.data());
  } else {
    // A copy shorter than the fixed record is filled up with zeros, so the missing fields load as
    // 0 and nothing is read past the vector's end.
    uint8_t zero[CentralFileHeader::Size] = {};
    std::memcpy(zero, Bytes.data(), Bytes.size());
    c.Load(zero);
  }
  return c;
}

void StoreCentralCopy(std::vector<uint8_t>& Bytes, const CentralFileHeader& Header) {
  // The vector only grows; bytes behind the fixed record are kept as they are.
  if (Bytes.size() < CentralFileHeader::Size) Bytes.resize(CentralFileHeader::Size, 0);
  Header.Store(Bytes.data());
}

std::string ZipEntryName(TArcType ArcType, const uint16_t* VersionMadeBy, uint16_t Flags,
                         const std::string& StoredName, const TZipExtraState& State) {
  std::string name;
  ZipEntryNameInto(ArcType, VersionMadeBy, Flags, StoredName, State, name);
  return name;
}

void ZipEntryNameInto(TArcType ArcType, const uint16_t* VersionMadeBy, uint16_t Flags, const std::string& StoredName,
                      const TZipExtraState& State, std::string& Out) {
  // The Unicode path wins over the stored name, which otherwise is converted by archive type,
  // making version and flags. Out is assigned to, so a caller's loop can reuse its memory.
  if (State.HasUnicodePath)
    Out.assign(State.UnicodePath);
  else
    TRegisterArcDir::OemToAnsiNameInto(ArcType, VersionMadeBy, false, StoredName, Flags, Out);
}

// ---- signatures -------------------------------------------------------------------------

uint32_t MakeZipSignature(int Kind, bool Enciphered) {
  switch (Kind) {
    case zkLocal: return Enciphered ? SigLocalEnc : SigLocal;
    case zkCentral: return Enciphered ? SigCentralEnc : SigCentral;
    // Enciphered matters for the local and central kinds; an end record gets the plain signature
    // either way.
    case zkEnd: return SigEnd;
    default: return SigSpanMarker;
  }
}

int ClassifyZipSignature(uint32_t Value, int Kind, bool& Enciphered) {
  // Cleared first, so the flag is true only together with a match. The large end records are
  // classified as zkEnd too; IsLargeEndSignature tells them apart.
  Enciphered = false;
  switch (Kind) {
    case zkLocal:
      if (Value == SigLocal) return zkLocal;
      if (Value == SigLocalEnc) return Enciphered = true, zkLocal;
      break;
    case zkCentral:
      if (Value == SigCentral) return zkCentral;
      if (Value == SigCentralEnc) return Enciphered = true, zkCentral;
      break;
    case zkEnd:
      if (Value == SigEnd || Value == SigLargeEnd) return zkEnd;
      if (Value == SigEndEnc || Value == SigLargeEndEnc) return Enciphered = true, zkEnd;
      break;
    default:
      break;
  }
  return zkNone;
}

bool IsEncipheredHeaderSignature(uint32_t V) {
  return V == SigCentralEnc || V == SigLocalEnc || V == SigEndEnc || V == SigLargeEndEnc;
}

bool IsEntryHeaderSignature(uint32_t V) {
  return V == SigLocal || V == SigLocalEnc || V == SigCentral || V == SigCentralEnc;
}

bool IsLargeEndSignature(uint32_t V) { return V == SigLargeEnd || V == SigLargeEndEnc; }

// The length of a record without its 4-byte signature: 30 - 4 = 26 for a local header, 46 - 4 = 42
// for a central one, 22 - 4 = 18 for a plain end record and 42 for a large one. The end kind is
// told by the signature, which stays readable as it is never enciphered.
int HeaderRecordBodyLength(const uint8_t* Record, int Kind) {
  switch (Kind) {
    case zkLocal: return 26;
    case zkCentral: return 42;
    case zkEnd: return Record && IsLargeEndSignature(GetU32(Record)) ? 42 : 18;
    default: return 0;
  }
}

void DecryptZipHeaderRecord(uint8_t* Record, int Kind) {
  // Each record starts from fresh header keys, so it can be deciphered without those before it.
  RestartHeaderKeys();
  DecryptBuffer(ksHeader, Record + 4, static_cast<std::size_t>(HeaderRecordBodyLength(Record, Kind)));
}

void EncryptZipHeaderRecord(uint8_t* Record, int Kind) {
  const int n = HeaderRecordBodyLength(Record, Kind);
  RestartHeaderKeys();
  EncryptBuffer(ksHeader, Record + 4, static_cast<std::size_t>(n));
}

// Goes on with the header keys as they stand and does not restart them: a name must be passed
// right after its record, with no other record in between.
void DecryptHeaderBuffer(void* Buffer, std::size_t Length) { DecryptBuffer(ksHeader, Buffer, Length); }
void EncryptHeaderBuffer(void* Buffer, std::size_t Length) { EncryptBuffer(ksHeader, Buffer, Length); }

// ---- directory search -------------------------------------------------------------------

uint32_t TZipDirInfo::EndDiskNumber() const {
  // The Zip64 record is used for the disk number and directory size whenever it was found, but for
  // the entry count only when the plain count is 0xFFFF. The large end record has its own fields
  // for all three.
  if (HeaderState.Contains(htEnding64)) return End64.ThisDisk;
  if (IsLargeEndSignature(EndSignature)) return LargeEnd.ThisDisk;
  return End.ThisDisk;
}

uint64_t TZipDirInfo::TotalEntries() const {
  if (IsLargeEndSignature(EndSignature)) return LargeEnd.EntriesTotal;
  if (HeaderState.Contains(htEnding64) && End.EntriesTotal == 0xFFFF) return End64.EntriesTotal;
  return End.EntriesTotal;
}

bool TZipDirInfo::EmptyArchive() const {
  // An archive counts as empty only if an end record was found and no header was, with both the
  // count and the directory size at 0.
  return HeaderState.Contains(htEnding) && !HeaderState.Contains(htCentral) && !HeaderState.Contains(htLocal) &&
         TotalEntries() == 0 && CentralDirSize() == 0;
}

uint64_t TZipDirInfo::CentralDirSize() const {
  if (IsLargeEndSignature(EndSignature)) return LargeEnd.CentralDirSize;
  if (HeaderState.Contains(htEnding64)) return End64.CentralDirSize;
  return End.CentralDirSize;
}

namespace {

// Reads exactly Count bytes at Pos; false on a short read or a bad position.
bool ReadAt(TStream& S, int64_t Pos, void* Buf, int32_t Count) {
  if (Pos < 0 || S.Seek(Pos, soFromBeginning) != Pos) return false;
  return S.Read(Buf, Count) == Count;
}

// Switches a stream's read-progress report off until the guard returned goes.
auto ProgressOff(TStream& Stream) {
  // Only a TStream32 has the event; for another stream the guard does nothing. The stream must
  // outlive the guard, which puts the handler back on every way out of the caller.
  TStream32* s = dynamic_cast<TStream32*>(&Stream);
  TNotifyEvent saved = s ? std::exchange(s->ReadProgressEvent, nullptr) : TNotifyEvent();
  return OnScopeExit([s, saved = std::move(saved)]() mutable {
    if (s) s->ReadProgressEvent = std::move(saved);
  });
}

constexpr int64_t kSearchBlock = 32768;
// An end record with the longest comment: the large record and 65,535 comment bytes.
constexpr int64_t kEndWindow = 65535 + static_cast<int64_t>(LargeEndOfCentralDir::Size);

}  // namespace

// Scans at most Blocks blocks from StartPos and gives the position of the first local signature,
// plain or enciphered, or -1. A match needs only the 4 signature bytes, so a caller must still
// check that a whole header follows.
int64_t FindLocalSignature(TStream& Stream, int64_t StartPos, int Blocks, bool& Enciphered) {
  Enciphered = false;
  const int64_t size = Stream.Size();
  if (StartPos < 0 || StartPos >= size) return -1;
  std::vector<uint8_t> buf(static_cast<std::size_t>(kSearchBlock));
  int64_t at = StartPos;
  for (int b = 0; b < Blocks && at < size; ++b) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(kSearchBlock, size - at));
    if (Stream.Seek(at, soFromBeginning) != at) return -1;
    const int32_t got = Stream.Read(buf.data(), want);
    if (got < 4) return -1;
    for (int32_t i = 0; i + 4 <= got; ++i) {
      // A cheap test of one byte spares most positions the full comparison.
      if (buf[static_cast<std::size_t>(i)] != 'P') continue;
      bool enc = false;
      if (ClassifyZipSignature(GetU32(&buf[static_cast<std::size_t>(i)]), zkLocal, enc) == zkLocal) {
        Enciphered = enc;
        return at + i;
      }
    }
    if (got < want) return -1;
    // After a full block from 0 the next starts at 32765. The last position tested was 32764, so a
    // signature split over the border is found and none is tested twice. At the end of the file 3
    // bytes remain, and the next read of less than 4 ends the search.
    at += got - 3;  // a signature across two blocks is still found
  }
  return -1;
}

int64_t FindEmbeddedZipOffset(TStream& Stream, bool& Enciphered, THeaderTypeState* HeaderState) {
  // The search starts at byte 15000, so a signature before that is not seen. HeaderState is
  // written only on a hit and may be null.
  const int64_t r = FindLocalSignature(Stream, 15000, 4, Enciphered);
  if (r >= 0 && HeaderState) *HeaderState = THeaderTypeState{htLocal};
  return r;
}

int64_t FindFirstLocalHeader(TStream& Stream, LocalFileHeader& Header) {
  const int64_t saved = Stream.Position();
  int64_t at = 0, found = -1;
  const int64_t limit = 5 * kSearchBlock;
  while (at < limit) {
    bool enc = false;
    const int64_t p = FindLocalSignature(Stream, at, 1, enc);
    if (p < 0 || p >= limit) break;
    uint8_t rec[LocalFileHeader::Size];
    // A signature too close to the end of the file to have a whole header behind it fails this
    // read, and the search goes on one byte later.
    if (ReadAt(Stream, p, rec, sizeof rec) && ClassifyZipSignature(GetU32(rec), zkLocal, enc) == zkLocal) {
      // The fields are enciphered behind the signature, so this must come before Load.
      if (enc) DecryptZipHeaderRecord(rec, zkLocal);
      Header.Load(rec);
      found = p;
      break;
    }
    at = p + 1;
  }
  Stream.Seek(saved, soFromBeginning);
  return found;
}

// Gives 0 when no end record is found, and -1 when one is found but the archive is empty, neither
// a central nor a local header turns up, or the first local offset lies past the file. Otherwise
// it gives the directory's position, or that of the first local header when there is no central
// one. Info is reset first and filled along the way, so it holds what was found even with -1.
int64_t FindCentralDirectory(TStream& Stream, int64_t EndPos, int64_t StartPos, TZipDirInfo& Info,
                             TMainCommentStream* Comment) {
  Info = TZipDirInfo();
  const int64_t size = Stream.Size();
  if (size <= 0 || StartPos < 0 || StartPos >= size || StartPos >= EndPos) return 0;
  if (EndPos > size) EndPos = size;
  const auto quiet = ProgressOff(Stream);

  // The window: the longest end record with the longest comment; the file's first byte is
  // never a candidate.
  const int64_t winStart = std::max<int64_t>(1, EndPos - kEndWindow);
  if (EndPos - winStart < 4) return 0;
  std::vector<uint8_t> win(static_cast<std::size_t>(EndPos - winStart));
  if (!ReadAt(Stream, winStart, win.data(), static_cast<int32_t>(win.size()))) return 0;

  int64_t exact = -1, fits = -1;
  // Runs backwards, because the comment may itself contain the signature bytes. A record whose
  // comment ends exactly at EndPos wins at once: at 968 with a comment of 10 and EndPos 1000, 968
  // + 22 + 10 fits. Failing that, fits keeps the candidate nearest the end whose comment stops
  // short of it.
  for (int64_t i = static_cast<int64_t>(win.size()) - 4; i >= 0; --i) {
    const uint8_t* p = &win[static_cast<std::size_t>(i)];
    if (p[0] != 'P') continue;
    bool enc = false;
    if (ClassifyZipSignature(GetU32(p), zkEnd, enc) != zkEnd) continue;
    const bool large = IsLargeEndSignature(GetU32(p));
    const int64_t recLen = large ? 46 : 22;
    if (i + recLen > static_cast<int64_t>(win.size())) continue;
    uint8_t rec[46];
    // Deciphers a copy, as the window's own bytes are read again once the record is chosen.
    std::memcpy(rec, p, static_cast<std::size_t>(recLen));
    if (enc) DecryptZipHeaderRecord(rec, zkEnd);
    // The comment length is the last field of both record forms, at offset 20 or 44.
    const int64_t commentLen = GetU16(rec + recLen - 2);
    const int64_t end = winStart + i + recLen + commentLen;
    if (end == EndPos) {
      exact = winStart + i;
      break;
    }
    if (end < EndPos && fits < 0) fits = winStart + i;
  }
  if (exact < 0 && StartPos == 0 && EndPos >= 22) {
    // An archive with no entries may be its end record alone: the one record taken at the
    // file's first byte, when it counts nothing and fills the file, or (no other candidate)
    // its comment fits, as a record with entries is taken with bytes behind it.
    uint8_t e[22];
    // Reads e, so it may be called only after the ReadAt in the condition below has filled it; the
    // order of the && terms sees to that.
    const auto filled = [&] {
      const int64_t end = 22 + int64_t{GetU16(e + 20)};
      return end == EndPos || (fits < 0 && end < EndPos);
    };
    if (ReadAt(Stream, 0, e, sizeof e) && GetU32(e) == SigEnd && filled() &&
        GetU16(e + 4) == 0 && GetU16(e + 8) == 0 && GetU16(e + 10) == 0 && GetU32(e + 12) == 0) {
      Info.HeaderState = THeaderTypeState{htEnding};
      Info.EndSignature = SigEnd;
      Info.EndRecordPos = 0;
      Info.CommentPos = 22;
      Info.End.Load(e);
      if (Comment) {
        Comment->EndRecordPos = Comment->CentralDirPos = 0;
        Comment->EndSignature = SigEnd;
        if (EndPos > 22 && Stream.Seek(22, soFromBeginning) == 22)
          Comment->LoadComment(Comment->ArchiveName, Stream, EndPos - 22);
      }
      return -1;
    }
  }
  const int64_t endPos = exact >= 0 ? exact : fits;
  if (endPos < 0) return 0;

  // The end record.
  uint8_t rec[46] = {};
  const std::size_t wi = static_cast<std::size_t>(endPos - winStart);
  const uint32_t sig = GetU32(&win[wi]);
  const bool large = IsLargeEndSignature(sig);
  // The window still holds the enciphered form, so the chosen record is deciphered once more.
  std::memcpy(rec, &win[wi], large ? 46 : 22);
  bool enc = false;
  ClassifyZipSignature(sig, zkEnd, enc);
  if (enc) DecryptZipHeaderRecord(rec, zkEnd);
  Info.HeaderState = THeaderTypeState{htEnding};
  Info.EndSignature = sig;
  Info.EndEnciphered = enc;
  Info.EndRecordPos = endPos;
  if (large) {
    Info.LargeEnd.Load(rec);
    Info.End.Load(rec);  // its first 16 bytes are kept as the plain record's as well
    Info.End.Signature = sig;
  } else {
    Info.End.Load(rec);
  }

  // Zip64 locator and end record in front of it.
  int64_t zip64Pos = -1;
  if (endPos - 20 >= winStart) {
    const uint8_t* loc = &win[wi - 20];
    if (GetU32(loc) == SigZip64Locator) {
      Info.Locator.Load(loc);
      Info.HeaderState.Include(htLocator);
      // The locator takes 20 bytes and a Zip64 end record without extra data 56, hence 76: with
      // the end record at 5000, the locator is at 4980 and the Zip64 record at 4924.
      if (endPos - 76 >= winStart && GetU32(&win[wi - 76]) == SigZip64End) {
        zip64Pos = endPos - 76;
        Info.End64.Load(&win[wi - 76]);
      } else {
        // A Zip64 end record with extensible data lies further back; the locator says where.
        uint8_t z[Zip64EndOfCentralDir::Size];
        const int64_t at = static_cast<int64_t>(Info.Locator.Zip64EndOffset);
        // The offset comes from the file: it must not be negative after the cast and must lie in
        // front of the locator.
        if (at >= 0 && at < endPos - 20 && ReadAt(Stream, at, z, sizeof z) && GetU32(z) == SigZip64End) {
          zip64Pos = at;
          Info.End64.Load(z);
        }
      }
      // Set only once End64 is loaded, as the TZipDirInfo methods read End64 on the strength of
      // this flag.
      if (zip64Pos >= 0) Info.HeaderState.Include(htEnding64);
    }
  }

  // Where the directory is.
  int64_t cdPos;
  uint64_t storedOffset;
  if (large) {
    // Dropping the top bit keeps the signed position from going negative. For a large record the
    // stored offset is used as it is; the other two forms measure back from a record's real place.
    cdPos = static_cast<int64_t>(Info.LargeEnd.CentralDirOffset & 0x7FFFFFFFFFFFFFFFull);
    storedOffset = Info.LargeEnd.CentralDirOffset;
    Info.CommentPos = endPos + 46;
  } else if (zip64Pos >= 0) {
    // Measured back from where the Zip64 record really is, so data in front of an archive
    // whose offsets do not count it is absorbed as for the plain record.
    cdPos = zip64Pos - static_cast<int64_t>(Info.End64.CentralDirSize & 0x7FFFFFFFFFFFFFFFull);
    storedOffset = Info.End64.CentralDirOffset;
    Info.CommentPos = endPos + 22;
  } else {
    cdPos = endPos - static_cast<int64_t>(Info.End.CentralDirSize);
    storedOffset = Info.End.CentralDirOffset;
    Info.CommentPos = endPos + 22;
  }

  if (Comment) {
    Comment->EndRecordPos = endPos;
    // Not final: the position is set again below once a central header has been seen.
    Comment->CentralDirPos = cdPos;
    Comment->EndSignature = sig;
    if (Info.CommentPos < EndPos && Stream.Seek(Info.CommentPos, soFromBeginning) == Info.CommentPos)
      Comment->LoadComment(Comment->ArchiveName, Stream, EndPos - Info.CommentPos);
  }

  // No entries: there is no directory to look for, nor local headers to fall back on.
  if (Info.EmptyArchive() && Info.EndDiskNumber() == 0) return -1;

  uint8_t cen[CentralFileHeader::Size];
  if (!ReadAt(Stream, cdPos, cen, sizeof cen)) {
    // When the first place cannot be read, the size in the plain end record gives another one to
    // try.
    cdPos = endPos - static_cast<int64_t>(Info.End.CentralDirSize);
    if (!ReadAt(Stream, cdPos, cen, sizeof cen)) return -1;
  }
  bool cenEnc = false;
  if (ClassifyZipSignature(GetU32(cen), zkCentral, cenEnc) != zkCentral) {
    // Second try, measured back from the end record. It matters where the first place came from a
    // stored offset or from the Zip64 record.
    const int64_t again = large ? endPos - static_cast<int64_t>(Info.LargeEnd.CentralDirSize & 0x7FFFFFFFFFFFFFFFull)
                                : endPos - static_cast<int64_t>(Info.End.CentralDirSize);
    if (ReadAt(Stream, again, cen, sizeof cen) &&
        ClassifyZipSignature(GetU32(cen), zkCentral, cenEnc) == zkCentral) {
      // A large record that stores 5000 for a directory found at 7000 gives 2000, which is added
      // to local offsets below.
      Info.SfxOffset = again - static_cast<int64_t>(storedOffset);
      cdPos = again;
    } else {
      Info.SfxOffset = 0;
      // No central header: the archive starts at the first local header.
      bool lenc = false;
      const int64_t first = FindLocalSignature(Stream, StartPos, 4, lenc);
      if (first < 0) return -1;
      // Replaces the whole state, so htEnding goes too and ReadCentralEntries will refuse this
      // Info.
      Info.HeaderState = THeaderTypeState{htLocal};
      Info.ArchiveStart = first;
      return first;
    }
  }

  Info.HeaderState.Include(htCentral);
  Info.CentralDirPos = cdPos;
  // How far the directory lies from its stored offset. With the end record at 10500, a size of 500
  // and a stored offset of 9000, the directory is at 10000 and the delta is 1000, the length of
  // the data in front.
  Info.OffsetDelta = cdPos - static_cast<int64_t>(storedOffset);
  if (Comment) Comment->CentralDirPos = cdPos;
  if (cenEnc) DecryptZipHeaderRecord(cen, zkCentral);
  Info.FirstCentral.Load(cen);

  // The first entry's local header, with a Zip64 offset when the record defers to one.
  uint64_t localOffset = Info.FirstCentral.LocalHeaderOffset;
  if (localOffset == 0xFFFFFFFFu && Info.FirstCentral.ExtraLength > 0 && !cenEnc) {
    const int64_t nameAt = cdPos + 46;
    std::string name(Info.FirstCentral.NameLength, '\0');
    std::vector<uint8_t> extra(Info.FirstCentral.ExtraLength);
    if (ReadAt(Stream, nameAt, name.data(), static_cast<int32_t>(name.size())) &&
        ReadAt(Stream, nameAt + static_cast<int64_t>(name.size()), extra.data(),
               static_cast<int32_t>(extra.size()))) {
      // Copies, so FirstCentral keeps its values as stored. The sizes are passed although unused,
      // because marked ones come before the offset in the block and their values must be stepped
      // over.
      uint32_t u = Info.FirstCentral.UncompressedSize, c = Info.FirstCentral.CompressedSize,
               o = Info.FirstCentral.LocalHeaderOffset;
      TZipExtraState st;
      ParseExtraField(extra.data(), extra.size(), 1, {&u, &c, &o}, name, st);
      if (st.HasZip64Offset) localOffset = st.Zip64Offset;
    }
  }
  const int64_t localPos = static_cast<int64_t>(localOffset & 0x7FFFFFFFFFFFFFFFull) + Info.SfxOffset;
  // Returns -1 although the directory was found; htCentral and CentralDirPos are already set in
  // Info.
  if (localPos >= size) return -1;
  uint8_t loc[LocalFileHeader::Size] = {};
  bool lenc = false;
  if (ReadAt(Stream, localPos, loc, sizeof loc) && ClassifyZipSignature(GetU32(loc), zkLocal, lenc) == zkLocal) {
    Info.HeaderState.Include(htLocal);
    Info.ArchiveStart = localPos;
  } else {
    // Offsets that do not count data in front of the archive.
    const int64_t shifted = static_cast<int64_t>(localOffset & 0x7FFFFFFFFFFFFFFFull) + Info.OffsetDelta;
    // Tried only when the two shifts differ, since the same place would fail again. A stored
    // offset of 0 with a delta of 1000 finds the first header at 1000.
    if (Info.OffsetDelta != Info.SfxOffset && shifted >= 0 && ReadAt(Stream, shifted, loc, sizeof loc) &&
        ClassifyZipSignature(GetU32(loc), zkLocal, lenc) == zkLocal) {
      Info.HeaderState.Include(htLocal);
      Info.ArchiveStart = shifted;
    }
  }
  // loc holds the header from whichever read matched. Without a match FirstLocal stays at its
  // defaults and the directory's position is still returned.
  if (Info.HeaderState.Contains(htLocal)) {
    if (lenc) DecryptZipHeaderRecord(loc, zkLocal);
    Info.FirstLocal.Load(loc);
  }
  return cdPos;
}

// Lists the entries from the position FindCentralDirectory stored. A record that is cut off,
// unreadable or without the central signature ends the list, but the entries before it are kept;
// false means there was not even one.
bool ReadCentralEntries(TStream& Stream, const TZipDirInfo& Info, TArcType ArcType,
                        std::vector<TZipCentralEntry>& Entries, std::size_t MaxEntries) {
  Entries.clear();
  if (Info.CentralDirPos < 0 || !Info.HeaderState.Contains(htCentral)) return false;
  const int64_t size = Stream.Size();
  const uint64_t dirSize = Info.CentralDirSize();
  int64_t pos = Info.CentralDirPos;
  // A directory size of 0, or one not below the file's size, is not used as a limit; the loop then
  // runs until a record fails its signature or the file ends.
  const int64_t dirEnd = dirSize > 0 && dirSize < static_cast<uint64_t>(size) ? pos + static_cast<int64_t>(dirSize) : size;
  while (Entries.size() < MaxEntries && pos + 46 <= size) {
    if (!Entries.empty() && pos >= dirEnd) break;
    uint8_t rec[CentralFileHeader::Size];
    if (!ReadAt(Stream, pos, rec, sizeof rec)) break;
    bool enc = false;
    if (ClassifyZipSignature(GetU32(rec), zkCentral, enc) != zkCentral) break;
    TZipCentralEntry e;
    e.RecordPos = pos;
    e.Enciphered = enc;
    if (enc) DecryptZipHeaderRecord(rec, zkCentral);
    e.Header.Load(rec);
    const int64_t tail = static_cast<int64_t>(e.Header.NameLength) + e.Header.ExtraLength + e.Header.CommentLength;
    // Checked before the name and extra field are allocated and read, so the declared lengths must
    // fit in the file.
    if (pos + 46 + tail > size) break;
    e.StoredName.assign(e.Header.NameLength, '\0');
    if (e.Header.NameLength && !ReadAt(Stream, pos + 46, e.StoredName.data(), e.Header.NameLength)) break;
    // Goes on with the keys left by the record's deciphering above, so nothing that uses the
    // header keys may be put in between.
    if (enc) DecryptHeaderBuffer(e.StoredName.data(), e.StoredName.size());
    std::vector<uint8_t> extra(e.Header.ExtraLength);
    if (!extra.empty() && !ReadAt(Stream, pos + 46 + e.Header.NameLength, extra.data(), e.Header.ExtraLength)) break;
    // Parsing changes these copies; e.Header keeps the 32-bit values as they stand in the record.
    uint32_t u = e.Header.UncompressedSize, c = e.Header.CompressedSize, o = e.Header.LocalHeaderOffset;
    ParseExtraField(extra.data(), extra.size(), 1, {&u, &c, &o}, e.StoredName, e.Extra, nullptr,
                    pos + 46 + e.Header.NameLength);
    // A Zip64 value is taken whole; otherwise the high half from the extra field is put on top of
    // the 32-bit one: a high half of 2 with 0x10 gives 0x200000010. Without an extra field the
    // high half is 0 and the header's value stands.
    e.UncompressedSize = e.Extra.HasZip64Uncompressed ? e.Extra.Zip64Uncompressed
                                                      : (static_cast<uint64_t>(e.Extra.UncompressedHigh) << 32) | u;
    e.CompressedSize = e.Extra.HasZip64Compressed ? e.Extra.Zip64Compressed
                                                  : (static_cast<uint64_t>(e.Extra.CompressedHigh) << 32) | c;
    e.LocalHeaderOffset = e.Extra.HasZip64Offset ? e.Extra.Zip64Offset
                                                 : (static_cast<uint64_t>(e.Extra.OffsetHigh) << 32) | o;
    const uint16_t vmb = e.Header.VersionMadeBy;
    e.Name = ZipEntryName(ArcType, &vmb, e.Header.Flags, e.StoredName, e.Extra);
    Entries.push_back(std::move(e));
    // Steps over the 46 fixed bytes and the three variable parts: a name of 9 and an extra field
    // of 28 without a comment move pos by 83.
    pos += 46 + tail;
  }
  return !Entries.empty();
}

// Finds where an entry's data ends when its sizes are known only from the descriptor behind it.
// The marker may also occur inside compressed data, so a candidate counts only if its compressed
// size equals its distance from DataPos: data at 500 and a marker at 1500 need a size of 1000. The
// outputs are written only on a hit; otherwise the result is -1.
int64_t FindDataDescriptor(TStream& S, int64_t DataPos, uint32_t& Crc, int64_t& Comp, int64_t& Uncomp, int& Length) {
  const int64_t size = S.Size();
  std::vector<uint8_t> buf(1 << 16);
  int64_t at = DataPos;
  while (at < size) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - at));
    // Needed for each block, because checking a candidate below moves the stream.
    if (S.Seek(at, soFromBeginning) != at) return -1;
    const int32_t got = S.Read(buf.data(), want);
    if (got < 4) return -1;
    for (int32_t i = 0; i + 4 <= got; ++i) {
      // A data descriptor starts with the same signature value as the span marker.
      if (buf[static_cast<std::size_t>(i)] != 'P' || GetU32(&buf[static_cast<std::size_t>(i)]) != SigSpanMarker) continue;
      const int64_t pos = at + i;
      uint8_t d[DataDescriptor64::Size];
      // Near the end of the file there may be room for the short form only, so as much as is there
      // is read and the long form is tried only when it was read in full.
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(DataDescriptor64::Size, size - pos));
      if (n < static_cast<int32_t>(DataDescriptor::Size) || (S.Seek(pos, soFromBeginning) != pos || S.Read(d, n) != n)) continue;
      const int64_t dist = pos - DataPos;
      DataDescriptor d32;
      d32.Load(d);
      if (static_cast<int64_t>(d32.CompressedSize) == dist) {
        Crc = d32.Crc;
        Comp = dist;
        Uncomp = d32.UncompressedSize;
        Length = static_cast<int>(DataDescriptor::Size);
        return pos;
      }
      DataDescriptor64 d64;
      if (n == static_cast<int32_t>(DataDescriptor64::Size) && (d64.Load(d), static_cast<int64_t>(d64.CompressedSize) == dist)) {
        Crc = d64.Crc;
        Comp = dist;
        Uncomp = static_cast<int64_t>(d64.UncompressedSize & 0x7FFFFFFFFFFFFFFFull);
        Length = static_cast<int>(DataDescriptor64::Size);
        return pos;
      }
    }
    if (got < want) return -1;
    // Steps back 3 bytes so that a signature split over two blocks is seen whole in the next one.
    at += got - 3;
  }
  return -1;
}
