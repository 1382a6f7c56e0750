#include "engine/formats/zip/UnZIP.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/codecs/Unreduce.h"
#include "engine/codecs/Unshrink.h"
#include "engine/base/EngineHost.h"
#include "engine/crypt/AES.h"
#include "engine/base/Gbls.h"
#include "engine/base/ScopeExit.h"
#include "engine/codecs/Inflate.h"
#include "engine/codecs/Inflate64.h"
#include "engine/formats/zip/ZipMethods.h"
#include "engine/read/UnpackAhead.h"

namespace {


constexpr int32_t kChunk = 32768;
// The method slot of an entry a worker decoded.
constexpr int kDecodedAhead = -1;
// Below this an entry inflates in well under a millisecond, less than its file costs the
// pass anyway: handing it over to the workers gains nothing (measured on the 100 KB tree).
constexpr int64_t kAheadMinimum = 256 * 1024;
// Longest link target taken from an entry.
constexpr std::size_t kMaxLinkTarget = 4096;

// The methods this extractor decodes.
bool KnownMethod(uint16_t Method) { return Method <= 6 || Method == 8 || Method == 9 || Method == 12 || Method == 98; }

bool IsZipFamily(TArcType t) {
  return t == atZip || t == atZipExe || t == atZipDS || t == atZipMV || t == atJar || t == atJarExe;
}

// A CRC register value whose complement cannot equal Expected either: the entry fails.
uint32_t FailingCrc(uint32_t Expected) { return Expected ^ 1u; }

// A stored name into a string kept from entry to entry: names of one archive are mostly of
// one length, so this is a copy into the buffer there (a general assign costs several times).
void AssignBytes(std::string& S, const uint8_t* P, std::size_t N) {
  S.resize(N);
  if (N) std::memcpy(S.data(), P, N);
}

int64_t Sum64(uint32_t Low, uint16_t High) { return static_cast<int64_t>(Low) | (static_cast<int64_t>(High) << 32); }

// Seek to Pos and read; from the window of a buffered file when it holds the bytes (small
// records read for every entry). Returns the count read, -1 when Pos cannot be reached.
int32_t ReadAt(TStream& S, int64_t Pos, void* Buf, int32_t Count) {
  if (Pos < 0) return -1;
  if (typeid(S) == typeid(TBufferedReadStream32)) {
    const int32_t n = static_cast<TBufferedReadStream32&>(S).ReadHeldAt(Pos, Buf, Count);
    if (n >= 0) return n;
  }
  if (S.Seek(Pos, soFromBeginning) != Pos) return -1;
  return Count == 0 ? 0 : S.Read(Buf, Count);
}

bool ReadExact(TStream& S, int64_t Pos, void* Buf, int32_t Count) { return ReadAt(S, Pos, Buf, Count) == Count; }

}  // namespace

struct TUnZip::TLocalEntry {
  LocalFileHeader H;
  std::string Name;  // converted
  int64_t DataPos = 0;
  bool Enciphered = false;
};

TUnZip::TUnZip() {
  FDiskSpann = std::make_unique<TDiskSpannObj>(*this);
  FSeedDataKeys = std::make_unique<TSeedKeys>(ksData);
  FSeedHeaderKeys = std::make_unique<TSeedKeys>(ksHeader);
  ExtractEntryProc = [this](TStream* Stream, int Mode) { ExtractEntry(Stream, Mode); };
  DecodeEntryProc = [this](TStream* Stream, int Mode, int Kind) { return DecodeEntry(Stream, Mode, Kind); };
  GetEntryEncryptionProc = [this](uint16_t Flags) { return GetEntryEncryption(Flags); };
}

TUnZip::~TUnZip() = default;

// ---- the run --------------------------------------------------------------------------------

void TUnZip::ExtractAll(TStream* Stream, int Mode) {
  FRunStream = FIn = Stream;
  FVolume.reset();
  FCurrentDisk = -1;
  FTotalCompressed = FTotalUncompressed = 0;
  FLatestDate = 0;
  FCorrection = 0;
  FCorrectionKnown = false;
  FSplit = false;
  FSpanned = FArcType == atZipDS;
  FFirstDiskAsked = false;
  if (!Stream) return;
  try {
    if (FSpanned) {
      // The last disk holds the directory; it is asked for first.
      FDiskSpann->Init(CancelPtr());
      FDiskSpann->OnDiskInDrvErr = OnDiskInDrvErr;
      FDiskSpann->OnDiskWriteProtectErr = OnDiskWriteProtectErr;
      if (!FDiskSpann->RequestDisk(FDiskStream, 0)) return;
      Stream = FRunStream = FIn = FDiskStream.get();
    }
    FHeaderList = std::make_unique<TUnBaseHeaderObj<TUnZipHeaderItem>>();
    if (FindDirectory(*Stream) && !FDir.EmptyArchive()) {
      bool onlyLocal = !FDir.HeaderState.Contains(htCentral);
      FEntriesRead = 0;
      int listed = onlyLocal ? 0 : ReadCentralDirectory(Stream);
      bool cutShort = false;
      if (!onlyLocal && CentralDirectoryCutShort()) {
        // A damaged record hides the entries behind it: every entry is read from its own
        // header instead, as when there is no directory at all.
        ForgetCentralDirectory();
        onlyLocal = true;
        cutShort = true;
      }
      if (onlyLocal) {
        listed = ScanLocalHeaders(Stream, cutShort);
        if (listed > 0) ExtractFromHeaderList(Stream, Mode);
      } else if (listed > 0) {
        ExtractEntryProc(Stream, Mode);
      }
      // A file that merely starts like a zip archive, or a directory that holds no readable
      // record, is no archive: nothing done must not look like success.
      if (FEntriesRead == 0 && !GetCancel() && !RunStopped() &&
          (onlyLocal || FDir.TotalEntries() > 0))
        DoError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
    }
  } catch (...) {
    // The driver sees a run that ended; what was raised was reported first.
  }
  FHeaderList.reset();
  FItemNames.clear();
  FItemNames.shrink_to_fit();
  FRecordFlags.clear();
  FRecordFlags.shrink_to_fit();
  FAheadCandidates.clear();
  FFromDirectory = false;
  FAes.reset();
  EntryCipher = nullptr;
  FVolume.reset();
  FRetired.clear();
  FRetiredDisks.clear();
  FDiskStream.reset();
  FIn = FRunStream = nullptr;
}

bool TUnZip::FindDirectory(TStream& Stream) {
  const int64_t size = Stream.Size();
  const int64_t r = FindCentralDirectory(Stream, size, 0, FDir, nullptr);
  if (r == 0 || FDir.HeaderState.Empty()) {
    // No end record: an archive cut short or written without one; its local headers are
    // walked when it starts with one (or has one in the first blocks, behind a stub; a stub
    // of any length when detection found where the archive starts).
    bool enc = false;
    const int64_t from = FArcStartOffset > 0 ? FArcStartOffset : 0;
    int64_t first = FindLocalSignature(Stream, from, 5, enc);
    if (first < 0 && from > 0) first = FindLocalSignature(Stream, 0, 5, enc);
    if (first < 0) {
      DoError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
      return false;
    }
    FDir = TZipDirInfo();
    FDir.HeaderState = THeaderTypeState{htLocal};
    FDir.ArchiveStart = first;
  } else if (r < 0 && !FDir.HeaderState.Contains(htLocal) && !FDir.EmptyArchive()) {
    DoError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
    return false;
  }
  FLastDisk = static_cast<int>(std::min<uint32_t>(FDir.EndDiskNumber(), 998));
  FSplit = FSpanned || (FDir.HeaderState.Contains(htEnding) && FDir.EndDiskNumber() > 0);
  if (FArcType == atZipMV) FSplit = FSplit || FDir.EndDiskNumber() > 0;
  // The type as detection would name it, when no detection ran before.
  if (!IsZipFamily(FArcType)) {
    if (FSplit)
      AssignArcType(atZipMV);
    else if (FDir.ArchiveStart > 0)
      AssignArcType(atZipExe);
    else
      AssignArcType(atZip);
  } else if (FSplit && FArcType == atZip) {
    AssignArcType(atZipMV);
  }
  FCurrentDisk = FSplit ? FLastDisk : 0;
  return true;
}

// ---- central directory --------------------------------------------------------------------

namespace {

constexpr uint8_t kListed = 1;
constexpr uint8_t kOverlaps = 2;

// Where an entry's data lies at the least: its local header without name and extra field.
struct TEntrySpan {
  int Volume = 0;
  int64_t LocalPos = 0;
  int64_t End = 0;
  int Id = 0;  // the list index or directory record
  int64_t Compressed = 0;
  int64_t Uncompressed = 0;
};

TEntrySpan SpanOf(int Volume, int64_t LocalPos, int64_t Compressed, int64_t Uncompressed, int Id) {
  const int64_t packed = std::max<int64_t>(0, Compressed);
  const int64_t end = packed > INT64_MAX - LocalPos - 64 ? INT64_MAX
                                                         : LocalPos + static_cast<int64_t>(LocalFileHeader::Size) + packed;
  return {Volume, LocalPos, end, Id, Compressed, Uncompressed};
}

bool SpanBefore(const TEntrySpan& a, const TEntrySpan& b) {
  return a.Volume != b.Volume ? a.Volume < b.Volume : a.LocalPos < b.LocalPos;
}

// The overlap test over entries taken in data order: an entry starting before the end of the
// one reaching furthest so far on its volume overlaps it; in single-volume archives data
// reaching into the directory overlaps too. Mark is called for each entry found (an entry may
// be found more than once).
class TOverlapSweep {
 public:
  explicit TOverlapSweep(int64_t DirectoryPos) : dirPos_(DirectoryPos) {}
  template <class TMark>
  void Step(const TEntrySpan& S, TMark&& Mark) {
    if (has_ && reach_.Volume == S.Volume && S.LocalPos < reach_.End) {
      Mark(reach_);
      Mark(S);
    }
    if (!has_ || reach_.Volume != S.Volume || S.End > reach_.End) {
      reach_ = S;
      has_ = true;
    }
    if (dirPos_ >= 0 && S.End > dirPos_) Mark(S);
  }

 private:
  int64_t dirPos_;  // -1 for split sets
  bool has_ = false;
  TEntrySpan reach_;
};

}  // namespace

// The directory is read in pieces of up to 256 KB (a record is at most 196,654 bytes), so that
// a large one is never held whole. In split sets it may start on an earlier volume and go on
// over the next ones.
class TUnZip::TDirPieces {
 public:
  explicit TDirPieces(TUnZip& Owner) : z_(Owner) {}

  // Positions the input at the directory; false when its volume cannot be had.
  bool Start() {
    TUnZip& z = z_;
    int64_t start = z.FDir.CentralDirPos;
    const int cdDisk = z.FSplit ? static_cast<int>(z.FDir.HeaderState.Contains(htEnding64) ? z.FDir.End64.CentralDirDisk
                                                                                             : z.FDir.End.CentralDirDisk)
                                : 0;
    if (z.FSplit && cdDisk != z.FLastDisk) {
      start = static_cast<int64_t>(z.FDir.HeaderState.Contains(htEnding64) ? z.FDir.End64.CentralDirOffset
                                                                          : z.FDir.End.CentralDirOffset);
      if (!z.OpenSplitVolume(cdDisk)) return false;
    }
    const int64_t fileLeft = std::max<int64_t>(0, z.FIn->Size() - start);
    // A directory larger than what lies behind it (the remaining volumes) is cut there.
    want_ = z.FDir.CentralDirSize();
    if (!z.FSplit) want_ = std::min<uint64_t>(want_, static_cast<uint64_t>(fileLeft));
    want_ = std::min<uint64_t>(want_, uint64_t{1} << 31);
    if (want_ < CentralFileHeader::Size) want_ = std::min<uint64_t>(static_cast<uint64_t>(fileLeft), 1 << 20);
    total_ = want_;
    const std::size_t cap = static_cast<std::size_t>(std::min<uint64_t>(want_, 256 * 1024));
    if (cap > cap_ || !buf_) {
      buf_.reset(new uint8_t[std::max<std::size_t>(cap, 1)]);
      cap_ = cap;
    }
    at_ = fill_ = 0;
    readPos_ = start;
    if (z.FIn->Seek(start, soFromBeginning) != start) want_ = 0;
    return true;
  }
  // Bytes the directory is said to hold (as far as the file has them).
  uint64_t Total() const { return total_; }
  // Holds at least Need unparsed bytes, reading the next piece when needed; false when the
  // directory ends first.
  bool Hold(std::size_t Need) {
    if (fill_ - at_ >= Need) return true;
    std::memmove(buf_.get(), buf_.get() + at_, fill_ - at_);
    fill_ -= at_;
    at_ = 0;
    TUnZip& z = z_;
    // The local headers are looked at between pieces through the same stream.
    if (!z.FSplit && want_ > 0 && z.FIn->Seek(readPos_, soFromBeginning) != readPos_) want_ = 0;
    while (fill_ < cap_ && want_ > 0) {
      const int32_t n = z.FIn->Read(buf_.get() + fill_, static_cast<int32_t>(std::min<uint64_t>(cap_ - fill_, want_)));
      if (n <= 0) {
        if (z.FSplit && z.FCurrentDisk < z.FLastDisk && z.OpenSplitVolume(z.FCurrentDisk + 1) &&
            z.FIn->Seek(0, soFromBeginning) == 0)
          continue;
        want_ = 0;
        break;
      }
      fill_ += static_cast<std::size_t>(n);
      readPos_ += n;
      want_ -= static_cast<uint64_t>(n);
    }
    return fill_ - at_ >= Need;
  }
  const uint8_t* Data() const { return buf_.get() + at_; }
  void Skip(std::size_t Count) { at_ += Count; }

 private:
  TUnZip& z_;
  std::unique_ptr<uint8_t[]> buf_;
  std::size_t cap_ = 0, at_ = 0, fill_ = 0;  // parsed up to at_; read up to fill_
  uint64_t want_ = 0;                        // bytes of directory not yet read
  uint64_t total_ = 0;
  int64_t readPos_ = 0;                      // where the next piece starts (single volume)
};

struct TUnZip::TCentralRecord {
  CentralFileHeader C;
  TZipExtraState Extra;
  std::string Raw;   // the stored name (deciphered)
  std::string Name;  // converted, when asked for
  uint32_t Uncompressed = 0, Compressed = 0, Offset = 0;  // low parts, or the Zip64 values
};

bool TUnZip::NextCentralRecord(TDirPieces& Dir, TCentralRecord& R, bool WantName) {
  if (!Dir.Hold(CentralFileHeader::Size)) return false;
  uint8_t rec[CentralFileHeader::Size];
  std::memcpy(rec, Dir.Data(), sizeof rec);
  bool enc = false;
  if (ClassifyZipSignature(GetU32(rec), zkCentral, enc) != zkCentral) return false;
  if (enc) {
    SetWorkingKeys(ksHeader, GetSeedKeys(ksHeader));
    DecryptZipHeaderRecord(rec, zkCentral);
  }
  CentralFileHeader& c = R.C;
  c.Load(rec);
  const std::size_t need = static_cast<std::size_t>(c.NameLength) + c.ExtraLength + c.CommentLength;
  if (!Dir.Hold(CentralFileHeader::Size + need)) return false;
  const uint8_t* const nameAt = Dir.Data() + CentralFileHeader::Size;
  AssignBytes(R.Raw, nameAt, c.NameLength);
  if (enc) DecryptHeaderBuffer(R.Raw.data(), R.Raw.size());
  R.Uncompressed = c.UncompressedSize;
  R.Compressed = c.CompressedSize;
  R.Offset = c.LocalHeaderOffset;
  ParseExtraField(nameAt + c.NameLength, c.ExtraLength, 1, {&R.Uncompressed, &R.Compressed, &R.Offset}, R.Raw, R.Extra);
  if (WantName) ZipEntryNameInto(FArcType, &c.VersionMadeBy, c.Flags, R.Raw, R.Extra, R.Name);
  Dir.Skip(CentralFileHeader::Size + need);
  return true;
}

void TUnZip::ItemOfRecord(const TCentralRecord& R, TUnZipHeaderItem& Item) const {
  const CentralFileHeader& c = R.C;
  Item.VersionMadeBy = c.VersionMadeBy;
  Item.Flags = c.Flags;
  Item.Method = c.Method;
  Item.Attributes = c.ExternalAttributes;
  Item.CompressedSize = Sum64(R.Compressed, R.Extra.CompressedHigh);
  Item.UncompressedSize = Sum64(R.Uncompressed, R.Extra.UncompressedHigh);
  Item.Crc = c.Crc;
  Item.HasModTime = R.Extra.HasModTime;
  Item.ModTime = R.Extra.ModTime;
  Item.Volume = c.DiskStart;
  Item.LocalPos = Sum64(R.Offset, R.Extra.OffsetHigh);
  // Single-volume archives: where the listing found the local header (the correction it
  // settled on holds for every entry).
  if (!FSplit) Item.LocalPos += FDir.SfxOffset + FCorrection;
}

int TUnZip::ReadCentralDirectory(TStream* Stream) {
  const auto resume = PausedTimer();
  FAes = std::make_unique<TvovAES>(Stream, nullptr);
  TDirPieces dir(*this);
  if (!dir.Start()) return 0;
  // Single-volume archives keep one byte per record instead of an entry list; split sets
  // keep the list (the extraction pass moves between volumes).
  FFromDirectory = !FSplit;
  FRecordFlags.clear();
  FAheadCandidates.clear();
  FItemNames.clear();
  FListed = 0;
  if (!FFromDirectory)
    FHeaderList->Reserve(static_cast<std::size_t>(std::min<uint64_t>(FDir.TotalEntries(), dir.Total() / CentralFileHeader::Size)));
  else
    FRecordFlags.reserve(static_cast<std::size_t>(std::min<uint64_t>(FDir.TotalEntries(), dir.Total() / CentralFileHeader::Size)));
  // Overlaps of plain archives are found as the entries come while they come in data order.
  TOverlapSweep sweep(FDir.CentralDirPos);
  bool inOrder = true;
  TEntrySpan last;
  int64_t lessCompressed = 0, lessUncompressed = 0;
  const auto mark = [&](const TEntrySpan& S) {
    uint8_t& f = FRecordFlags[static_cast<std::size_t>(S.Id)];
    if (f & kOverlaps) return;
    f |= kOverlaps;
    lessCompressed += std::max<int64_t>(0, S.Compressed);
    lessUncompressed += std::max<int64_t>(0, S.Uncompressed);
  };

  int listed = 0;
  bool firstEntry = true;
  TCentralRecord rec;
  // The whole selection needs no names here: the extraction pass converts them again anyway,
  // and a message converts its own.
  bool everyName = FFromDirectory && FExcludeSpec.empty();
  if (everyName) {
    const auto m = std::find_if(FFileSpec.begin(), FFileSpec.end(), [](const std::string& S) { return !S.empty(); });
    everyName = m != FFileSpec.end() && *m == "*" && FRecurseDirs;
  }
  bool named = false;
  const auto nameOf = [&]() -> const std::string& {
    if (!named) ZipEntryNameInto(FArcType, &rec.C.VersionMadeBy, rec.C.Flags, rec.Raw, rec.Extra, rec.Name);
    named = true;
    return rec.Name;
  };
  while (!GetCancel() && !RunStopped() && NextCentralRecord(dir, rec, !everyName)) {
    const CentralFileHeader& c = rec.C;
    ++FEntriesRead;
    const int record = static_cast<int>(FRecordFlags.size());
    if (FFromDirectory) FRecordFlags.push_back(0);
    named = !everyName;
    const bool first = firstEntry;
    firstEntry = false;
    if (everyName ? rec.Raw.empty() : !FileSpecMatch(rec.Name)) continue;

    FExtra = rec.Extra;
    if (GetEntryEncryptionProc(c.Flags) == emUnsupported) {
      DoError(nameOf(), "", "0", ERR_UNSUPPORTED_ENCRYPTION);
      continue;
    }

    TUnZipHeaderItem item;
    ItemOfRecord(rec, item);
    const int64_t stored = Sum64(rec.Offset, rec.Extra.OffsetHigh);
    item.LocalPos = stored;

    if (!FSplit) {
      // The local header must be where the directory says; data in front of an archive whose
      // offsets do not count it moves every entry by the same amount.
      auto localAt = [&](int64_t pos) {
        uint8_t l[4];
        bool e = false;
        return ReadExact(*Stream, pos, l, 4) && ClassifyZipSignature(GetU32(l), zkLocal, e) == zkLocal;
      };
      int64_t pos = stored + FDir.SfxOffset + FCorrection;
      bool found = localAt(pos);
      if (!found && !FCorrectionKnown) {
        std::vector<int64_t> tries;
        tries.push_back(FDir.OffsetDelta - FDir.SfxOffset);
        LocalFileHeader lh;
        const int64_t firstLocal = FindFirstLocalHeader(*Stream, lh);
        if (firstLocal >= 0) {
          if (first) tries.push_back(firstLocal - stored - FDir.SfxOffset);
          tries.push_back(firstLocal);
        }
        // A shift is taken only when it leads to this entry's own local header: a damaged
        // first header would otherwise shift every entry onto the header of the next one
        // and write that entry's data under this entry's name.
        const auto ownLocalAt = [&](int64_t At) {
          uint8_t l[LocalFileHeader::Size];
          if (!ReadExact(*Stream, At, l, static_cast<int32_t>(LocalFileHeader::Size))) return false;
          bool e = false;
          if (ClassifyZipSignature(GetU32(l), zkLocal, e) != zkLocal) return false;
          if (GetU16(l + 26) != rec.Raw.size()) return false;
          std::string name(rec.Raw.size(), '\0');
          return name.empty() ||
                 (ReadExact(*Stream, At + static_cast<int64_t>(LocalFileHeader::Size), name.data(),
                            static_cast<int32_t>(name.size())) &&
                  name == rec.Raw);
        };
        for (int64_t t : tries) {
          if (t != 0 && ownLocalAt(stored + FDir.SfxOffset + t)) {
            FCorrection = t;
            break;
          }
        }
        FCorrectionKnown = true;
        pos = stored + FDir.SfxOffset + FCorrection;
        found = localAt(pos);
      }
      if (!found) {
        DoError(nameOf(), "", "0", ERR_BAD_LOCAL_OFFSET);
        continue;
      }
      FCorrectionKnown = true;
      item.LocalPos = pos;
    }

    int64_t packed = item.CompressedSize;
    if (c.Flags & 1) {
      if (rec.Extra.HasAes)
        packed -= AesSaltLength(rec.Extra.Aes.Strength) + AesPwdVerLength + AesMacLength;
      else
        packed -= 12;
      if (packed < 0) packed = 0;
    }
    const int64_t unpacked = item.UncompressedSize;
    if (FFromDirectory) {
      FRecordFlags.back() = kListed;
      const TEntrySpan span = SpanOf(item.Volume, item.LocalPos, item.CompressedSize, item.UncompressedSize, record);
      if (inOrder && listed > 0 && SpanBefore(span, last)) inOrder = false;
      if (inOrder) sweep.Step(span, mark);
      last = span;
      const bool link = (item.VersionMadeBy >> 8) == 3 && ((item.Attributes >> 16) & S_IFMT) == S_IFLNK;
      if (!(item.Flags & 1) && !link && TUnpackAhead::Decodes(item.Method) && item.UncompressedSize >= kAheadMinimum)
        FAheadCandidates.push_back({record, listed, item.LocalPos, item.CompressedSize, item.UncompressedSize, item.Method});
    } else {
      const std::string& name = nameOf();
      if (FItemNames.size() + name.size() > UINT32_MAX) break;
      item.NameAt = static_cast<uint32_t>(FItemNames.size());
      item.NameLength = static_cast<uint32_t>(name.size());
      try {
        FItemNames += name;
      } catch (const std::bad_alloc&) {
        break;
      }
      if (!FHeaderList->AddItem(std::move(item))) break;
    }
    FTotalCompressed += packed;
    FTotalUncompressed += unpacked;
    if (c.DosDateTime > FLatestDate) FLatestDate = c.DosDateTime;
    ++listed;
  }
  FListed = listed;
  if (!FFromDirectory) {
    MarkOverlappingEntries();
  } else if (!inOrder) {
    MarkOverlapsFromDirectory();
  } else {
    FTotalCompressed -= std::min(FTotalCompressed, lessCompressed);
    FTotalUncompressed -= std::min(FTotalUncompressed, lessUncompressed);
  }
  return listed;
}

bool TUnZip::CentralDirectoryCutShort() const {
  // Split and spanned sets count their records over every part; a cancel ends the walk early.
  return !FSplit && !GetCancel() && !RunStopped() && FDir.HeaderState.Contains(htEnding) &&
         static_cast<uint64_t>(FEntriesRead) < FDir.TotalEntries();
}

void TUnZip::ForgetCentralDirectory() {
  FHeaderList = std::make_unique<TUnBaseHeaderObj<TUnZipHeaderItem>>();
  FFromDirectory = false;
  FRecordFlags.clear();
  FAheadCandidates.clear();
  FItemNames.clear();
  FListed = 0;
  FEntriesRead = 0;
  FTotalCompressed = FTotalUncompressed = 0;
  FLatestDate = 0;
  FDir.HeaderState.Exclude(htCentral);
  if (FDir.ArchiveStart < 0) FDir.ArchiveStart = FArcStartOffset > 0 ? FArcStartOffset : 0;
}

void TUnZip::MarkOverlapsFromDirectory() {
  std::vector<TEntrySpan> spans;
  spans.reserve(static_cast<std::size_t>(FListed));
  TDirPieces dir(*this);
  TCentralRecord rec;
  int record = 0;
  if (dir.Start()) {
    while (spans.size() < static_cast<std::size_t>(FListed) && record < static_cast<int>(FRecordFlags.size()) &&
           NextCentralRecord(dir, rec, false)) {
      if (FRecordFlags[static_cast<std::size_t>(record)] & kListed) {
        TUnZipHeaderItem item;
        ItemOfRecord(rec, item);
        spans.push_back(SpanOf(item.Volume, item.LocalPos, item.CompressedSize, item.UncompressedSize, record));
      }
      ++record;
    }
  }
  std::sort(spans.begin(), spans.end(), SpanBefore);
  TOverlapSweep sweep(FDir.CentralDirPos);
  int64_t lessCompressed = 0, lessUncompressed = 0;
  for (const TEntrySpan& s : spans) {
    sweep.Step(s, [&](const TEntrySpan& S) {
      uint8_t& f = FRecordFlags[static_cast<std::size_t>(S.Id)];
      if (f & kOverlaps) return;
      f |= kOverlaps;
      lessCompressed += std::max<int64_t>(0, S.Compressed);
      lessUncompressed += std::max<int64_t>(0, S.Uncompressed);
    });
  }
  FTotalCompressed -= std::min(FTotalCompressed, lessCompressed);
  FTotalUncompressed -= std::min(FTotalUncompressed, lessUncompressed);
}

void TUnZip::MarkOverlappingEntries() {
  const int n = FHeaderList->Count();
  std::vector<TEntrySpan> spans;
  spans.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TUnZipHeaderItem& it = *FHeaderList->GetItem(i);
    spans.push_back(SpanOf(it.Volume, it.LocalPos, it.CompressedSize, it.UncompressedSize, i));
  }
  // Directories are nearly always in data order already.
  if (!std::is_sorted(spans.begin(), spans.end(), SpanBefore)) std::sort(spans.begin(), spans.end(), SpanBefore);
  TOverlapSweep sweep(FSplit ? -1 : FDir.CentralDirPos);
  for (const TEntrySpan& s : spans) sweep.Step(s, [&](const TEntrySpan& S) { FHeaderList->GetItem(S.Id)->Overlaps = true; });
  for (const TEntrySpan& s : spans) {
    const TUnZipHeaderItem& it = *FHeaderList->GetItem(s.Id);
    if (!it.Overlaps) continue;
    FTotalCompressed -= std::min(FTotalCompressed, std::max<int64_t>(0, it.CompressedSize));
    FTotalUncompressed -= std::min(FTotalUncompressed, std::max<int64_t>(0, it.UncompressedSize));
  }
}

bool TUnZip::ReadLocalHeader(TStream& In, int64_t Pos, const uint16_t* VersionMadeBy, TLocalEntry& Local,
                             bool NeedName) {
  // The header, its name and its extra field, mostly in one read; a short extra field is taken
  // as far as it goes.
  uint8_t small[256];
  const int32_t first = ReadAt(In, Pos, small, static_cast<int32_t>(sizeof small));
  if (first < static_cast<int32_t>(LocalFileHeader::Size)) return false;
  uint8_t* rec = small;
  bool enc = false;
  if (ClassifyZipSignature(GetU32(rec), zkLocal, enc) != zkLocal) return false;
  if (enc) {
    SetWorkingKeys(ksHeader, GetSeedKeys(ksHeader));
    DecryptZipHeaderRecord(rec, zkLocal);
  }
  Local.Enciphered = enc;
  Local.H.Load(rec);
  const std::size_t nameLength = Local.H.NameLength;
  const std::size_t rest = nameLength + Local.H.ExtraLength;
  std::size_t have = static_cast<std::size_t>(first) - LocalFileHeader::Size;
  uint8_t* buf = small + LocalFileHeader::Size;
  std::vector<uint8_t> large;
  if (rest > have) {
    if (LocalFileHeader::Size + rest > sizeof small) {
      large.assign(buf, buf + have);
      large.resize(rest);
      buf = large.data();
    }
    const int32_t more = In.Read(buf + have, static_cast<int32_t>(rest - have));
    if (more > 0) have += static_cast<std::size_t>(more);
  }
  if (have < nameLength) return false;
  std::string& raw = FLocalRawName;
  AssignBytes(raw, buf, nameLength);
  if (enc) DecryptHeaderBuffer(raw.data(), raw.size());
  ParseExtraField(buf + nameLength, std::min(have, rest) - nameLength, 0,
                  {&Local.H.UncompressedSize, &Local.H.CompressedSize, nullptr}, raw, FExtra);
  Local.DataPos = Pos + static_cast<int64_t>(LocalFileHeader::Size) + Local.H.NameLength + Local.H.ExtraLength;
  if (NeedName) Local.Name = ZipEntryName(FArcType, VersionMadeBy, Local.H.Flags, raw, FExtra);
  return true;
}

void TUnZip::ExtractEntry(TStream* Stream, int Mode) {
  NoteFileDate(FLatestDate);  // the run's newest date, for daMaxFileDate
  SetRunTotal(FTotalUncompressed);
  SetBytesRemaining(FTotalUncompressed);
  StartUnpackAhead(Stream);
  const auto endAhead = OnScopeExit([this] {
    FUnpackAhead.reset();
    FEntryIndex = -1;
  });
  if (FFromDirectory) {
    ExtractFromDirectory(Stream, Mode);
    return;
  }
  std::string name;
  for (int i = 0; i < FHeaderList->Count(); ++i) {
    if (GetCancel() || RunStopped()) break;
    const TUnZipHeaderItem* item = FHeaderList->GetItem(i);
    name.assign(FItemNames, item->NameAt, item->NameLength);
    if (!ExtractListed(i, *item, name, Mode)) break;
  }
}

void TUnZip::ExtractFromDirectory(TStream* Stream, int Mode) {
  FIn = Stream;
  TDirPieces dir(*this);
  if (!dir.Start()) return;
  TCentralRecord rec;
  TUnZipHeaderItem item;
  int record = 0;
  for (int i = 0; i < FListed; ++record) {
    if (GetCancel() || RunStopped()) break;
    const uint8_t flags = record < static_cast<int>(FRecordFlags.size()) ? FRecordFlags[static_cast<std::size_t>(record)] : 0;
    if (record >= static_cast<int>(FRecordFlags.size()) || !NextCentralRecord(dir, rec, flags & kListed)) break;
    if (!(flags & kListed)) continue;
    item = TUnZipHeaderItem();
    ItemOfRecord(rec, item);
    item.Overlaps = flags & kOverlaps;
    item.NameLength = static_cast<uint32_t>(rec.Name.size());
    if (!ExtractListed(i, item, rec.Name, Mode)) break;
    ++i;
  }
}

bool TUnZip::ExtractListed(int Index, const TUnZipHeaderItem& Item, const std::string& Name, int Mode) {
  const TUnZipHeaderItem* item = &Item;
  if (item->Overlaps) {
    // Never decoded: reported and counted as failed.
    FStoredName = Name;
    SetCurrentFileName(FStoredName);
    DoError(FStoredName, "", "0", ERR_BAD_LOCAL_OFFSET);
    Crc32Val = FailingCrc(item->Crc);
    DoEndFile(32, item->Crc);
    return true;
  }
  if (FSpanned) {
    if (!(FFirstDiskAsked && FCurrentDisk == item->Volume) && !RequestSpannedDisk(item->Volume, item->LocalPos))
      return false;
  } else if (FSplit && !OpenSplitVolume(item->Volume)) {
    return false;
  }
  if (!FSplit) FIn = FRunStream;
  TLocalEntry local;
  if (!ReadLocalHeader(*FIn, item->LocalPos, &item->VersionMadeBy, local, Name.empty())) {
    DoError(FArchiveFile, "", "0", ERR_BAD_LOCAL_OFFSET);
    return true;
  }
  // An entry's cipher object; one that never keyed the cipher serves the next entry.
  if (FAes && !FAes->Keyed())
    FAes->SetStreams(FIn, nullptr);
  else
    FAes = std::make_unique<TvovAES>(FIn, nullptr);

  // Sizes and CRC: the local values, zero ones (data descriptor) from the central header.
  TUnBaseEntryRecord& e = CurrentEntry();
  e.Flags = local.H.Flags;
  e.Method = local.H.Method;
  int64_t lc = Sum64(local.H.CompressedSize, FExtra.CompressedHigh);
  int64_t lu = Sum64(local.H.UncompressedSize, FExtra.UncompressedHigh);
  if (lc == 0 || (local.H.Flags & 8) || local.H.CompressedSize == 0xFFFFFFFFu) lc = item->CompressedSize;
  if (lu == 0 || (local.H.Flags & 8) || local.H.UncompressedSize == 0xFFFFFFFFu) lu = item->UncompressedSize;
  e.PackedSize = lc;
  e.UnpackedSize = lu;
  e.RunTotal = FTotalUncompressed;
  FExpectedCrc = local.H.Crc != 0 ? local.H.Crc : item->Crc;
  if (local.H.Flags & 8) FExpectedCrc = item->Crc;
  FLocalTime = local.H.Time;
  FDosDate = (static_cast<uint32_t>(local.H.Date) << 16) | local.H.Time;
  FHasModTime = FExtra.HasModTime || item->HasModTime;
  FModTime = FExtra.HasModTime ? FExtra.ModTime : item->ModTime;
  FSizesUnknown = false;
  // The central header's view of the name (host byte, Unicode path) wins.
  if (Name.empty())
    FStoredName = std::move(local.Name);
  else
    FStoredName = Name;
  SetEntryAttributes(item->Attributes);
  SetLastEntryVersion(item->VersionMadeBy);
  SetEntryHostByte(static_cast<uint8_t>(item->VersionMadeBy >> 8));
  FIn->Seek(local.DataPos, soFromBeginning);
  FEntryIndex = Index;
  FEntryDataPos = local.DataPos;
  DecodeCurrent(FIn, Mode, item);
  FEntryIndex = -1;
  if (FAes && FAes->Keyed()) FAes.reset();
  FRetired.clear();
  FRetiredDisks.clear();
  return true;
}

// ---- scanning local headers ---------------------------------------------------------------

int TUnZip::ScanLocalHeaders(TStream* Stream, bool CutShort) {
  if (OnCorruptZipHeader) {
    // A directory that was found but breaks off is read on unless the host says otherwise:
    // the records before the damage were good, the ones behind come from the local headers.
    bool cancel = !CutShort;
    {
      const auto resume = PausedTimer();
      OnCorruptZipHeader(this, FDir.HeaderState, cancel);
    }
    if (cancel) return 0;
  }
  FAes = std::make_unique<TvovAES>(Stream, nullptr);
  int64_t pos = FDir.ArchiveStart >= 0 ? FDir.ArchiveStart : 0;
  {
    uint8_t m[4];
    if (ReadExact(*Stream, pos, m, 4) && GetU32(m) == SigSpanMarker) pos += 4;
  }
  const int64_t size = Stream->Size();
  int listed = 0;
  while (!GetCancel() && !RunStopped() && pos + static_cast<int64_t>(LocalFileHeader::Size) <= size) {
    TLocalEntry local;
    if (!ReadLocalHeader(*Stream, pos, nullptr, local)) break;
    const LocalFileHeader& h = local.H;
    TUnZipHeaderItem item;
    item.Volume = 1;
    item.LocalPos = pos;
    item.Attributes = 0x20;
    item.Crc = h.Crc;
    item.CompressedSize = Sum64(h.CompressedSize, FExtra.CompressedHigh);
    item.UncompressedSize = Sum64(h.UncompressedSize, FExtra.UncompressedHigh);
    int64_t next;
    bool last = false;
    if ((h.Flags & 8) && (h.CompressedSize == 0 || h.CompressedSize == 0xFFFFFFFFu)) {
      // Sizes and CRC follow the data: find the descriptor that fits.
      uint32_t crc = 0;
      int64_t comp = 0, uncomp = 0;
      int len = 0;
      const int64_t d = FindDataDescriptor(*Stream, local.DataPos, crc, comp, uncomp, len);
      if (d >= 0) {
        item.Crc = crc;
        item.CompressedSize = comp;
        item.UncompressedSize = uncomp;
        next = d + len;
      } else {
        item.SizesUnknown = true;
        item.CompressedSize = std::max<int64_t>(0, size - local.DataPos);
        next = size;
        last = true;
      }
    } else {
      next = local.DataPos + item.CompressedSize;
    }
    if (next <= pos) break;
    if (!local.Name.empty()) ++FEntriesRead;
    if (!local.Name.empty() && FileSpecMatch(local.Name)) {
      if (!FHeaderList->AddItem(item)) break;
      int64_t packed = item.CompressedSize;
      if (h.Flags & 1) packed -= FExtra.HasAes ? AesSaltLength(FExtra.Aes.Strength) + AesPwdVerLength + AesMacLength : 12;
      FTotalCompressed += std::max<int64_t>(0, packed);
      FTotalUncompressed += item.UncompressedSize;
      const uint32_t date = (static_cast<uint32_t>(h.Date) << 16) | h.Time;
      if (date > FLatestDate) FLatestDate = date;
      ++listed;
    }
    if (last) break;
    pos = next;
  }
  return listed;
}

void TUnZip::ExtractFromHeaderList(TStream* Stream, int Mode) {
  NoteFileDate(FLatestDate);
  SetRunTotal(FTotalUncompressed);
  SetBytesRemaining(FTotalUncompressed);
  for (int i = 0; i < FHeaderList->Count(); ++i) {
    if (GetCancel() || RunStopped()) break;
    const TUnZipHeaderItem* item = FHeaderList->GetItem(i);
    FIn = Stream;
    TLocalEntry local;
    if (!ReadLocalHeader(*Stream, item->LocalPos, nullptr, local)) continue;
    TUnBaseEntryRecord& e = CurrentEntry();
    e.Flags = local.H.Flags;
    e.Method = local.H.Method;
    e.PackedSize = item->CompressedSize;
    e.UnpackedSize = item->UncompressedSize;
    e.RunTotal = FTotalUncompressed;
    FExpectedCrc = local.H.Crc != 0 ? local.H.Crc : item->Crc;
    FLocalTime = local.H.Time;
    FDosDate = (static_cast<uint32_t>(local.H.Date) << 16) | local.H.Time;
    FHasModTime = FExtra.HasModTime;
    FModTime = FExtra.ModTime;
    FSizesUnknown = item->SizesUnknown;
    FStoredName = local.Name;
    SetEntryAttributes(item->Attributes);
    SetLastEntryVersion(0);
    SetEntryHostByte(0);
    FAes = std::make_unique<TvovAES>(Stream, nullptr);
    Stream->Seek(local.DataPos, soFromBeginning);
    DecodeCurrent(Stream, Mode, item);
    FAes.reset();
  }
}

// ---- one entry ----------------------------------------------------------------------------

void TUnZip::DecodeCurrent(TStream* Stream, int Mode, const TUnZipHeaderItem* Item) {
  // Folder: a name ending in a separator (or with the folder attribute and no data).
  const char lastc = FStoredName.empty() ? '\0' : FStoredName.back();
  bool folder = lastc == '/' || lastc == '\\';
  if (!folder && (Item->Attributes & 0x10) && CurrentEntry().UnpackedSize == 0 && CurrentEntry().PackedSize == 0 &&
      (Item->VersionMadeBy >> 8) != 3)
    folder = true;
  const uint32_t mode = Item->Attributes >> 16;
  FIsLink = !folder && (Item->VersionMadeBy >> 8) == 3 && (mode & S_IFMT) == S_IFLNK;
  SetCurrentFileName(FStoredName);
  DecodeEntryProc(Stream, Mode, folder ? 16 : 32);
}

TEncryptionMethod TUnZip::GetEntryEncryption(uint16_t Flags) {
  if (!(Flags & 1)) return emNone;
  if (FExtra.StrongEncryption) return emUnsupported;
  if (!FExtra.HasAes) return emZip_V2;
  int base;
  if (FExtra.Aes.VendorVersion == 1)
    base = emAes1_128;
  else if (FExtra.Aes.VendorVersion == 2)
    base = emAes2_128;
  else
    return emUnsupported;
  const int s = FExtra.Aes.Strength;
  if (s < 1 || s > 3) return emAes1_128;
  return static_cast<TEncryptionMethod>(base + s - 1);
}

bool TUnZip::CheckPassword(const uint8_t* EncryptionHeader) {
  if (Password().empty()) return false;
  return CheckEncryptionHeader(EncryptionHeader, CurrentEntry().Flags, FExpectedCrc, Password(), FLocalTime);
}

void TUnZip::InstallEntryCipher() {
  const TEncryptionMethod m = EntryEncryption();
  if (m == emZip_V2)
    EntryCipher = [](uint8_t* Buffer, int32_t Count, bool Encrypt) {
      if (Encrypt)
        EncryptBuffer(ksData, Buffer, static_cast<std::size_t>(Count));
      else
        DecryptBuffer(ksData, Buffer, static_cast<std::size_t>(Count));
    };
  else if (m <= emAes2_256)
    EntryCipher = [](uint8_t* Buffer, int32_t Count, bool Encrypt) {
      if (Encrypt)
        AesEncryptBlock(Buffer, Count);
      else
        AesDecryptBlock(Buffer, Count);
    };
  else
    EntryCipher = nullptr;
}

bool TUnZip::DecodeEntry(TStream* Stream, int Mode, int Kind) {
  (void)Mode;
  const bool folder = Kind == 16;
  TUnBaseEntryRecord& e = CurrentEntry();
  const int64_t packedAll = e.PackedSize;
  if (!DoBeginFile(folder)) {
    SkipEntryProgress(packedAll);
    return false;
  }

  // Encryption.
  TEncryptionMethod enc = emNone;
  bool unsupported = false;
  if (!folder && (e.Flags & 1)) {
    enc = GetEntryEncryptionProc(e.Flags);
    if ((e.Flags & 0x40) || enc == emUnsupported) {
      enc = emUnsupported;
      unsupported = true;
    } else if (enc == emNone) {
      enc = emZip_V2;
    }
  }
  SetEntryEncryption(enc);
  FAesStrength = FExtra.HasAes ? FExtra.Aes.Strength : 0;
  FAesMethod = FExtra.HasAes ? FExtra.Aes.Method : 0;
  FAesAe2 = FExtra.HasAes && FExtra.Aes.VendorVersion == 2;
  SetEntryAes(FAes.get(), FAesStrength);
  bool skippedEncrypted = unsupported;
  bool passwordAsked = false;
  if (enc != emNone && !unsupported) {
    passwordAsked = !PasswordFailed();
    if (!passwordAsked || !ReadPassword(*Stream)) skippedEncrypted = true;
  }

  if (folder) {
    bool ok = true;
    if (WritesFiles() && CreateStoredDirs()) ok = CreateOutputFolder(OutFileName());
    Crc32Val = ok ? ~FExpectedCrc : FailingCrc(FExpectedCrc);
    if (ok && WritesFiles() && CreateStoredDirs()) {
      TUnBaseOutput none;
      if (FHasModTime) SetEntryUnixTime(FModTime);
      SetOutputFileTime(none, OutFileName(), EntryAttributes(), FDosDate);
    }
    if (CreateStoredDirs()) return DoEndFile(32, FExpectedCrc);
    return ok;
  }

  TUnBaseOutput output;
  if (skippedEncrypted) {
    UncountEntry();
    SkipEntryProgress(packedAll);
    if (!unsupported) return EndEntryWithoutPassword(passwordAsked);
    Crc32Val = FailingCrc(FExpectedCrc);
    return DoEndFile(32, FExpectedCrc);
  }
  if (FSizesUnknown) {
    // Data followed by a descriptor that could not be found: the entry cannot be checked.
    SkipEntryProgress(packedAll);
    Crc32Val = FailingCrc(FExpectedCrc);
    return DoEndFile(32, FExpectedCrc);
  }
  if (FIsLink) {
    bool refused = false;
    const bool ok = DecodeLink(output, refused);
    if (refused) {
      // Reported as a refused name (25245); the data itself was sound.
      UncountEntry();
      return false;
    }
    if (!ok) Crc32Val = FailingCrc(FExpectedCrc);
    return DoEndFile(32, FExpectedCrc);
  }
  {
    // An entry no decoder here can read leaves no empty file behind.
    uint16_t method = static_cast<uint16_t>(e.Method);
    if (method == 99 && FExtra.HasAes) method = FAesMethod;
    const bool known = KnownMethod(method);
    if (!known && e.PackedSize > 0) {
      DoError(FStoredName, "", "0", ERR_UNSUPPORTED_METHOD);
      SkipEntryProgress(packedAll);
      Crc32Val = FailingCrc(FExpectedCrc);
      return DoEndFile(32, FExpectedCrc);
    }
  }
  if (!OpenEntryOutput(output, OutFileName(), FStoredName)) {
    SkipEntryProgress(packedAll);
    return false;
  }
  DecodeMethod(Stream, output);
  if (RunStopped()) {
    CloseOutputStream(output);
    return false;
  }
  if (FHasModTime) SetEntryUnixTime(FModTime);
  SetOutputFileTime(output, OutFileName(), EntryAttributes(), FDosDate);
  return DoEndFile(32, FExpectedCrc);
}

// ---- data ---------------------------------------------------------------------------------

std::string TUnZip::SplitVolumeName(int Disk) const {
  if (Disk >= FLastDisk) return FArchiveFile;
  const int n = Disk + 1;
  char ext[16];
  std::snprintf(ext, sizeof ext, ".z%02d", n);
  return ChangeExtension(FArchiveFile, ext);
}

bool TUnZip::RequestSpannedDisk(int Disk, int64_t Offset) {
  // Disks come one after the other: the first after the last, then each next one.
  while (!FFirstDiskAsked || FCurrentDisk < Disk) {
    if (GetCancel()) return false;
    const bool first = !FFirstDiskAsked;
    std::unique_ptr<TStream32> next;
    FDiskSpann->WantedDisk = (first ? 0 : FCurrentDisk + 1) + 1;
    const bool last = (first ? 0 : FCurrentDisk + 1) == Disk;
    // A disk is recognised by a header at Offset, or (no offset) by its label.
    if (!FDiskSpann->RequestDisk(next, last ? Offset : -1)) return false;
    if (FDiskStream) FRetiredDisks.push_back(std::move(FDiskStream));
    FDiskStream = std::move(next);
    FIn = FDiskStream.get();
    FCurrentDisk = first ? 0 : FCurrentDisk + 1;
    FFirstDiskAsked = true;
    char label[24];
    std::snprintf(label, sizeof label, "PKBACK# %.3d", FCurrentDisk + 1);
    FVolumeNumber = FCurrentDisk + 1;
    FVolumeName = label;
  }
  if (FCurrentDisk != Disk) {
    // An entry behind the disks already passed cannot be reached again.
    DoError(FArchiveFile, "", FVolumeName, ERR_OPENING_FILE);
    return false;
  }
  return true;
}

bool TUnZip::OpenSplitVolume(int Disk) {
  if (FSpanned) {
    if (Disk == FCurrentDisk && FIn && FFirstDiskAsked) return true;
    return RequestSpannedDisk(Disk, -1);
  }
  if (Disk == FCurrentDisk && FIn) return true;
  if (Disk < 0 || Disk > FLastDisk) {
    DoError(FArchiveFile, "", std::to_string(Disk + 1), ERR_OPENING_FILE);
    return false;
  }
  if (Disk + 1 >= 1000) {
    DoError(FArchiveFile, "", "0", ERR_MAX_VOLUMES);
    return false;
  }
  if (Disk == FLastDisk) {
    if (FVolume) FRetired.push_back(std::move(FVolume));
    FIn = FRunStream;
    FCurrentDisk = Disk;
    FVolumeNumber = Disk + 1;
    FVolumeName = FArchiveFile;
    return true;
  }
  std::string name = SplitVolumeName(Disk);
  if (OnNextVolume) {
    for (;;) {
      bool cancel = false;
      const bool exists = PathExists(name);
      {
        const auto resume = PausedTimer();
        OnNextVolume(this, name, Disk + 1, exists, cancel);
      }
      if (cancel) {
        SetCancel(true);
        return false;
      }
      if (PathExists(name)) break;
      if (GetCancel()) return false;
    }
  } else if (!PathExists(name)) {
    ReportRequiredEvent("OnNextVolume", name);
    SetCancel(true);
    return false;
  }
  auto vol = std::make_unique<TFileStream32>(name, fmOpenRead | fmShareDenyWrite);
  if (vol->Handle < 0) {
    DoError(name, "", std::to_string(Disk + 1), ERR_OPENING_FILE);
    return false;
  }
  // A volume left while an entry is in progress stays open until the entry ends: the AES
  // context may still point at it.
  if (FVolume) FRetired.push_back(std::move(FVolume));
  FVolume = std::move(vol);
  FIn = FVolume.get();
  FCurrentDisk = Disk;
  FVolumeNumber = Disk + 1;
  FVolumeName = name;
  return true;
}

bool TUnZip::OpenNextDataVolume() {
  if (!FSplit || FCurrentDisk >= FLastDisk) return false;
  if (!OpenSplitVolume(FCurrentDisk + 1)) return false;
  return FIn->Seek(0, soFromBeginning) == 0;
}

uint32_t TUnZip::ReadEntryData(uint8_t* Buffer, uint32_t Count) {
  uint32_t done = 0;
  while (done < Count && FDataLeft > 0 && !GetCancel()) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(Count - done, FDataLeft));
    int32_t got = 0;
    try {
      got = FIn->Read(Buffer + done, want);
    } catch (...) {
      got = 0;
    }
    if (got <= 0) {
      if (OpenNextDataVolume()) continue;
      break;
    }
    if (EntryCipher) EntryCipher(Buffer + done, got, false);
    done += static_cast<uint32_t>(got);
    FDataLeft -= got;
  }
  return done;
}

bool TUnZip::DecodeLink(TUnBaseOutput& Output, bool& Refused) {
  (void)Output;
  Refused = false;
  // The target is the entry's data; it is small and decoded into memory.
  std::string target;
  TUnBaseEntryRecord& e = CurrentEntry();
  FDataLeft = e.PackedSize;
  Crc32Val = 0xFFFFFFFFu;
  InstallEntryCipher();
  TDecodeHooks hooks;
  bool tooLong = false;
  hooks.BlockReader = [this](TStream*, uint8_t* Buffer, uint32_t Count) { return ReadEntryData(Buffer, Count); };
  hooks.BlockWriter = [&](TStream*, const uint8_t* Buffer, uint32_t Count) -> uint32_t {
    if (target.size() + Count > kMaxLinkTarget) {
      tooLong = true;
      return 0;
    }
    target.append(reinterpret_cast<const char*>(Buffer), Count);
    UpdateCrc(32, Buffer, Count);
    return Count;
  };
  hooks.CancelFlag = CancelPtr();
  TDecodeEntry de;
  de.Flags = e.Flags;
  de.CompressedSize = FDataLeft;
  de.UncompressedSize = e.UnpackedSize;
  uint32_t reg = 0;
  de.CrcRegister = &reg;
  TStream* out = nullptr;
  uint16_t method = static_cast<uint16_t>(e.Method);
  if (method == 99 && FExtra.HasAes) method = FAesMethod;
  bool ok;
  if (method == 0) {
    std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<int64_t>(FDataLeft, kMaxLinkTarget + 1)));
    const uint32_t n = ReadEntryData(buf.data(), static_cast<uint32_t>(buf.size()));
    ok = n == buf.size() && FDataLeft == 0 && hooks.BlockWriter(nullptr, buf.data(), n) == n;
  } else if (method == 8) {
    ok = InflateFile(FIn, out, hooks, 32, de);
  } else {
    DoError(FStoredName, "", "0", ERR_UNSUPPORTED_METHOD);
    return false;
  }
  if (EntryEncryption() <= emAes2_256 && FAes) {
    const bool mac = FAes->EndDecrypt();
    if (!mac) ok = false;
  }
  if (!ok || tooLong) return false;
  if (~Crc32Val != FExpectedCrc && !(FAesAe2 && EntryEncryption() <= emAes2_256)) return false;
  if (FAesAe2) Crc32Val = ~FExpectedCrc;
  if (!WritesFiles()) return true;
  const TLinkOutcome made = MakeOutputLink(OutFileName(), target);
  Refused = made == loRefused;
  return made == loMade;
}

void TUnZip::DecodeMethod(TStream* Stream, TUnBaseOutput& Output) {
  (void)Stream;
  TUnBaseEntryRecord& e = CurrentEntry();
  Crc32Val = 0xFFFFFFFFu;
  // What ReadPassword left of the entry: the traditional header or the AES salt and
  // verifier were read; the AES code follows the data.
  int64_t dataLen = e.PackedSize;
  const TEncryptionMethod enc = EntryEncryption();
  const bool aes = enc <= emAes2_256;
  if (aes)
    dataLen -= AesSaltLength(FAesStrength) + AesPwdVerLength + AesMacLength;
  else if (enc == emZip_V2)
    dataLen -= 12;
  if (dataLen < 0) dataLen = 0;
  FDataLeft = dataLen;
  e.PackedSize = dataLen;
  InstallEntryCipher();
  SetEntryTotal(e.UnpackedSize);

  bool failed = false;
  if (dataLen > 0) {
    uint16_t method = static_cast<uint16_t>(e.Method);
    // An AES entry is always decoded with the method its AES block names.
    if (method == 99 && FExtra.HasAes) method = FAesMethod;

    if (!FHooks) {
      FHooks = std::make_unique<TDecodeHooks>();
      FHooks->BlockReader = [this](TStream*, uint8_t* Buffer, uint32_t Count) { return ReadEntryData(Buffer, Count); };
      FHooks->BlockWriter = [this](TStream*, const uint8_t* Buffer, uint32_t Count) -> uint32_t {
        TEntryWrite& st = FWrite;
        if (st.Count + Count > st.Limit) {
          st.Overrun = true;
          return 0;
        }
        const int32_t w = WriteOutputBlock(*st.Output, Buffer, true, static_cast<int32_t>(Count), 32);
        if (w > 0) {
          st.Count += w;
          SetBytesRemaining(BytesRemaining() - w);
        }
        if (OnProgress) DoProgress(RunTotal(), st.Limit, st.Count);
        return w < 0 ? 0 : static_cast<uint32_t>(w);
      };
      FHooks->Error = [this](int MessageId) { RaiseError(FStoredName, "", "0", MessageId); };
    }
    TDecodeHooks& hooks = *FHooks;
    hooks.CancelFlag = CancelPtr();
    FWrite = TEntryWrite{&Output, e.UnpackedSize, 0, false};
    int64_t& written = FWrite.Count;
    const bool& overrun = FWrite.Overrun;
    TDecodeEntry de;
    de.Flags = e.Flags;
    de.Method = method;
    de.CompressedSize = dataLen;
    de.UncompressedSize = e.UnpackedSize;
    de.RunTotal = e.RunTotal;
    uint32_t reg = 0;
    de.CrcRegister = &reg;
    TStream* out = nullptr;
    try {
      switch (DecodeAhead(Output, method, dataLen, written) ? kDecodedAhead : method) {
        case kDecodedAhead:
          break;
        case 0: {
          // Stored data (continued on the next volume of a split set).
          if (!FStoredBuffer) FStoredBuffer.reset(new uint8_t[kChunk]);
          uint8_t* const buf = FStoredBuffer.get();
          while (FDataLeft > 0 && !GetCancel() && !RunStopped()) {
            const uint32_t got = ReadEntryData(buf, kChunk);
            if (got == 0) break;
            if (hooks.BlockWriter(nullptr, buf, got) != got) break;
            EngineHost().ProcessMessages();
          }
          if (FDataLeft > 0) failed = true;
          break;
        }
        case 1:
          failed = !Unshrink(FIn, out, hooks, de);
          break;
        case 2:
        case 3:
        case 4:
        case 5:
          failed = !Unreduce(FIn, out, hooks, de);
          break;
        case 6:
          failed = !ExplodeFile(FIn, out, hooks, 32, de);
          break;
        case 8:
        case 9:
          de.Deflate64 = method == 9;
          failed = !InflateFile(FIn, out, hooks, 32, de);
          break;
        case 12:
          failed = !DecodeZipBZip2(this, FIn, nullptr, hooks, de);
          break;
        case 98:
          failed = !DecodeZipPPMd(this, FIn, nullptr, hooks, de);
          break;
        default:
          DoError(FStoredName, "", "0", ERR_UNSUPPORTED_METHOD);
          failed = true;
          break;
      }
    } catch (const EDiskFull&) {
      throw;
    } catch (const E_RAISE& error) {
      // Reported by the decoder through OnError, and shown as the platform's message box
      // (the host's question); the entry fails and the run goes on.
      failed = true;
      if (!GetCancel()) {
        TEngineQuestion box;
        box.Text = error.what();
        box.Buttons = embOK;
        const auto resume = PausedTimer();
        EngineHost().AskQuestion(box);
      }
    }
    if (overrun || written != e.UnpackedSize) failed = true;
  } else if (e.UnpackedSize != 0) {
    failed = true;
  }

  if (aes) {
    // The code covers every enciphered byte, also those a decoder left unread.
    std::vector<uint8_t> rest(FDataLeft > 0 ? kChunk : 0);
    while (FDataLeft > 0 && !GetCancel() && ReadEntryData(rest.data(), kChunk) > 0) {
    }
    // The authentication code follows the data.
    bool mac = false;
    if (FAes && FDataLeft == 0) mac = FAes->EndDecrypt();
    if (!mac)
      failed = true;
    else if (FAesAe2 && !failed)
      Crc32Val = ~FExpectedCrc;  // AE-2 stores no CRC; the code vouches for the data
  }
  if (failed) Crc32Val = FailingCrc(FExpectedCrc);
}

// ---- workers ------------------------------------------------------------------------------

void TUnZip::StartUnpackAhead(TStream* Stream) {
  FUnpackAhead.reset();
  const int threads = WorkerThreads > 0 ? WorkerThreads : TAheadPool::DefaultThreads();
  const auto* file = dynamic_cast<THandleStream32*>(Stream);
  const bool test = OutputMode() == 7;
  if (threads <= 1 || FSplit || FSpanned || !file || file->Handle < 0 || (!WritesFiles() && !test) ||
      FAsciiTranslation)
    return;
  std::vector<TUnpackJob> jobs;
  if (FFromDirectory) {
    for (const TAheadCandidate& c : FAheadCandidates)
      if (!(FRecordFlags[static_cast<std::size_t>(c.Record)] & kOverlaps))
        jobs.push_back({c.Index, c.LocalPos, c.Compressed, c.Uncompressed, c.Method});
  }
  for (int i = 0; !FFromDirectory && i < FHeaderList->Count(); ++i) {
    const TUnZipHeaderItem* it = FHeaderList->GetItem(i);
    const bool link = (it->VersionMadeBy >> 8) == 3 && ((it->Attributes >> 16) & S_IFMT) == S_IFLNK;
    if (it->Overlaps || (it->Flags & 1) || link || !TUnpackAhead::Decodes(it->Method) || it->UncompressedSize < kAheadMinimum)
      continue;
    jobs.push_back({i, it->LocalPos, it->CompressedSize, it->UncompressedSize, it->Method});
  }
  if (jobs.size() < 2) return;
  int folder = -1;
  if (!test && (folder = TUnpackAhead::OpenFolder(FExtractDir)) < 0) return;
  FUnpackAhead = std::make_unique<TUnpackAhead>(file->Handle, folder, std::move(jobs), threads, TAheadPool::DefaultBudget());
}

bool TUnZip::DecodeAhead(TUnBaseOutput& Output, uint16_t Method, int64_t DataLen, int64_t& Written) {
  if (!FUnpackAhead || FEntryIndex < 0 || EntryEncryption() != emNone) return false;
  std::unique_ptr<TUnpacked> ahead = FUnpackAhead->Take(FEntryIndex);
  if (!ahead) return false;
  const TUnBaseEntryRecord& e = CurrentEntry();
  const bool fits = ahead->Ok && ahead->DataPos == FEntryDataPos && ahead->Job.Method == Method &&
                    ahead->Job.Packed == DataLen && ahead->Job.Unpacked == e.UnpackedSize;
  if (!fits || (OutputMode() != 7 && !ahead->Data && !TUnpackAhead::Adopt(*ahead, Output))) {
    // Decoded here instead, with no worker file holding space beside it.
    FUnpackAhead.reset();
    return false;
  }
  if (GetCancel()) return true;  // as a decoder stops: nothing written
  if (ahead->Data) {
    // The bytes go out as a decoder's would, the CRC being the worker's.
    constexpr int64_t kBlock = 1 << 20;
    for (int64_t n; Written < e.UnpackedSize; Written += n) {
      n = std::min(e.UnpackedSize - Written, kBlock);
      if (WriteOutputBlock(Output, ahead->Data.get() + Written, false, static_cast<int32_t>(n), 32) != n) break;
    }
  } else {
    Written = e.UnpackedSize;
  }
  Crc32Val = ahead->Crc;
  FUnpackAhead->Recycle(std::move(ahead));
  if (Written != e.UnpackedSize) return true;  // a write failed: reported, and the entry fails
  SetBytesRemaining(BytesRemaining() - Written);
  if (OnProgress) DoProgress(RunTotal(), Written, Written);
  return true;
}
