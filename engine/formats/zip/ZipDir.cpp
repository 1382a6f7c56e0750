#include "engine/formats/zip/ZipDir.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/DateTime.h"
#include "engine/base/Gbls.h"
#include "engine/crypt/Crypt.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/records/ZipRecords.h"

namespace {

constexpr std::size_t kCommentCap = 32767;

int64_t Sum64(uint32_t Low, uint16_t High) {
  return static_cast<int64_t>(Low) | (static_cast<int64_t>(High) << 32);
}

std::string ZipMethodName(TArcType Type, uint16_t Method, uint16_t Flags, uint32_t Attr,
                          uint16_t AesMethod) {
  return GetMethodName(Type, Method, Flags & 0x07, (Attr & 0x10) != 0,
                       AesMethod == 99 ? -1 : AesMethod);
}

// What a local and a central record tell alike, once the entry passed the filters.
void TakeEntryFields(TArcDir& Dir, const std::string& Name, bool IsDir, int64_t Packed, int64_t Unpacked,
                     uint32_t DosDateTime, uint16_t VersionNeeded, uint32_t Crc, uint16_t Flags,
                     uint16_t Method, const TZipExtraState& Extra) {
  if (!IsDir) {
    Dir.FTotalPackedSize += Packed;
    Dir.FTotalUnpackedSize += Unpacked;
  }
  Dir.FEntryName = Name;
  Dir.FEntryDosDate = DosDateTime;
  Dir.FEntryDate = Dir.DosDateToDateTimeV(DosDateTime);
  // An extended timestamp holds the exact time in UTC; the DOS fields are local and halved.
  if (Extra.HasModTime) {
    try {
      Dir.FEntryDate = UnixTimeToDateTime(Extra.ModTime);
    } catch (const std::exception&) {
    }
  }
  Dir.FVersionNeeded = VersionNeeded;
  Dir.FEntryCrc = Crc;
  Dir.FEncrypted = Flags & 1;
  Dir.FPackedSize = Packed;
  // The traditional cipher's 12-byte header is no part of the entry's packed data.
  if (Dir.FEncrypted && Method != 99 && Dir.FPackedSize > 11) Dir.FPackedSize -= 12;
  Dir.FUnpackedSize = Unpacked;
  Dir.FMethodId = Method;
}

class TZipDirWalk final : public TArcDirWalk {
 public:
  void Start(TArcDir& Dir) override;
  void Header(TArcDir& Dir) override;

 private:
  bool GoOnWithout(TArcDir& Dir, THeaderTypeState Intact, bool GoOn = false);
  void StartLocal(TArcDir& Dir);
  bool CutShort(const TArcDir& Dir) const;
  void ListTheRestFromLocalHeaders(TArcDir& Dir);
  // One central record; false when it reaches past the directory (a damaged record).
  bool CentralHeader(TArcDir& Dir, bool Enciphered);
  bool FCentral = false;  // central headers, else local headers from the start
  uint64_t FRecords = 0;  // central records read
  uint64_t FSkip = 0;     // local headers already listed from their central records
};

// The damaged-directory question; false when the listing is to end. GoOn is the answer a
// host that keeps the preset gives.
bool TZipDirWalk::GoOnWithout(TArcDir& Dir, THeaderTypeState Intact, bool GoOn) {
  if (!Dir.OnCorruptZipHeader) {
    Dir.ReportRequiredEvent("OnCorruptZipHeader", Dir.ArchiveFile());
    return true;
  }
  bool cancel = !GoOn;
  const auto resume = Dir.PausedTimer();
  Dir.OnCorruptZipHeader(&Dir, Intact, cancel);
  return !cancel;
}

// The directory walk ends before the records the end record counts.
bool TZipDirWalk::CutShort(const TArcDir& Dir) const {
  return FCentral && FRecords < Dir.FDir.TotalEntries() && Dir.FDir.HeaderState.Contains(htEnding) &&
         Dir.ArcType() != atZipMV && Dir.ArcType() != atZipDS;
}

// A damaged record hides the entries behind it: they are listed from their own headers, past
// the ones already listed, as extraction reads them.
void TZipDirWalk::ListTheRestFromLocalHeaders(TArcDir& Dir) {
  THeaderTypeState intact = Dir.FDir.HeaderState;
  intact.Exclude(htCentral);
  // As extraction does: the listing goes on unless the host stops it.
  if (!GoOnWithout(Dir, intact, true)) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  FSkip = FRecords;
  StartLocal(Dir);
}

void TZipDirWalk::StartLocal(TArcDir& Dir) {
  FCentral = false;
  // Without an end record, a stub's length comes from detection.
  int64_t start = Dir.FDir.ArchiveStart;
  if (start <= 0 && Dir.ArcStartOffset() > 0) start = Dir.ArcStartOffset();
  Dir.FReadPos = start >= 0 ? start : 0;
  uint8_t sig[4];
  if (Dir.FStream->Seek(Dir.FReadPos, soFromBeginning) == Dir.FReadPos && Dir.FStream->Read(sig, 4) == 4 &&
      GetU32(sig) == SigSpanMarker)
    Dir.FReadPos += 4;
  Dir.FFixedSize = LocalFileHeader::Size;
}

void TZipDirWalk::Start(TArcDir& Dir) {
  if (!Dir.FDirKnown) Dir.SetArchiveFile(Dir.ArchiveFile());
  if (Dir.FDir.EmptyArchive() && Dir.ArcType() != atZipMV) {
    Dir.FFixedSize = 0;  // nothing to list, and nothing damaged either
    return;
  }
  const bool central =
      Dir.FDir.HeaderState.Contains(htCentral) && Dir.FDir.HeaderState.Contains(htEnding);
  FRecords = FSkip = 0;
  if (!central && Dir.ArcType() != atZipMV && !GoOnWithout(Dir, Dir.FDir.HeaderState)) {
    Dir.FFixedSize = 0;
    return;
  }
  if (Dir.FDir.HeaderState.Contains(htCentral) && Dir.FDir.CentralDirPos >= 0) {
    FCentral = true;
    Dir.FReadPos = Dir.FDir.CentralDirPos;
    Dir.FFixedSize = CentralFileHeader::Size;
    if (Dir.ArcType() == atZipMV && Dir.FDir.End.CentralDirDisk != Dir.FDir.End.ThisDisk) {
      // The directory starts on an earlier part; only the part in this file is listed.
      Dir.FReadPos = Dir.FDir.EndRecordPos - static_cast<int64_t>(Dir.FDir.CentralDirSize());
      if (Dir.FReadPos < 0) Dir.FReadPos = 0;
    }
  } else {
    StartLocal(Dir);
  }
}

void TZipDirWalk::Header(TArcDir& Dir) {
  uint8_t* rec = Dir.FHeaderBuf.data();
  bool enc = false;
  const int kind = FCentral ? zkCentral : zkLocal;
  if (ClassifyZipSignature(GetU32(rec), kind, enc) != kind) {
    if (CutShort(Dir)) {
      ListTheRestFromLocalHeaders(Dir);
      return;
    }
    if (Dir.FFileCount == 0) Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  if (enc) {
    SetWorkingKeys(ksHeader, GetSeedKeys(ksHeader));
    DecryptZipHeaderRecord(rec, kind);
  }
  Dir.ClearView();
  if (FCentral) {
    ++FRecords;
    if (!CentralHeader(Dir, enc)) {
      --FRecords;
      if (CutShort(Dir)) {
        ListTheRestFromLocalHeaders(Dir);
        return;
      }
      if (Dir.FFileCount == 0) Dir.DoError(Dir.ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
      Dir.FReadPos = Dir.ArchiveSize();
      return;
    }
    // The next record cannot even be read: the walk would end here.
    if (CutShort(Dir) && Dir.FReadPos + static_cast<int64_t>(CentralFileHeader::Size) > Dir.ArchiveSize())
      ListTheRestFromLocalHeaders(Dir);
    return;
  }

  // Local headers (no central directory).
  LocalFileHeader h;
  h.Load(rec);
  std::string raw(h.NameLength, '\0');
  if (!raw.empty() && Dir.FStream->Read(raw.data(), static_cast<int32_t>(raw.size())) !=
                          static_cast<int32_t>(raw.size())) {
    Dir.FReadPos = Dir.ArchiveSize();
    return;
  }
  if (enc) DecryptHeaderBuffer(raw.data(), raw.size());
  TZipExtraState extra;
  ReadExtraField(*Dir.FStream, h.ExtraLength, false, 0,
                 {&h.UncompressedSize, &h.CompressedSize, nullptr}, raw, extra);
  const int64_t headerPos = Dir.FHeaderOffset;
  int64_t packed64 = Sum64(h.CompressedSize, extra.CompressedHigh);
  int64_t unpacked64 = Sum64(h.UncompressedSize, extra.UncompressedHigh);
  const int64_t dataPos = headerPos + static_cast<int64_t>(LocalFileHeader::Size) + h.NameLength + h.ExtraLength;
  Dir.FReadPos = dataPos + packed64;
  if ((h.Flags & 8) && (h.CompressedSize == 0 || h.CompressedSize == 0xFFFFFFFFu)) {
    // Sizes and CRC follow the data, as the extractor finds them; without a descriptor that
    // fits, the entry runs to the end and the walk ends with it.
    uint32_t crc = 0;
    int64_t comp = 0, uncomp = 0;
    int len = 0;
    const int64_t d = FindDataDescriptor(*Dir.FStream, dataPos, crc, comp, uncomp, len);
    if (d >= 0) {
      h.Crc = crc;
      packed64 = comp;
      unpacked64 = uncomp;
      Dir.FReadPos = d + len;
    } else {
      Dir.FReadPos = Dir.ArchiveSize();
    }
    Dir.FStream->Seek(dataPos, soFromBeginning);
  }
  if (FSkip > 0) {
    --FSkip;
    return;
  }
  const std::string name = ZipEntryName(Dir.ArcType(), nullptr, h.Flags, raw, extra);
  Dir.SetCurrentFileName(name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
  const bool isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (!Dir.PassesEntry(name, isDir, false)) return;
  TakeEntryFields(Dir, name, isDir, packed64, unpacked64, (static_cast<uint32_t>(h.Date) << 16) | h.Time,
                  h.VersionNeeded, h.Crc, h.Flags, h.Method, extra);
  if (!isDir)
    Dir.FMethodName =
        ZipMethodName(Dir.ArcType(), h.Method, h.Flags, 0, extra.HasAes ? extra.Aes.Method : 99);
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Dir.FUnpackedSize, Dir.FPackedSize));
  Dir.SetVolumeName(Dir.ArchiveFile());
  Dir.DoRead(headerPos);
}

bool TZipDirWalk::CentralHeader(TArcDir& Dir, bool Enciphered) {
  const bool enc = Enciphered;
  uint8_t* rec = Dir.FHeaderBuf.data();
  CentralFileHeader c;
  c.Load(rec);
  const uint64_t dirSize = Dir.FDir.CentralDirSize();
  const int64_t recordEnd = Dir.FHeaderOffset + static_cast<int64_t>(CentralFileHeader::Size) + c.NameLength +
                            c.ExtraLength + c.CommentLength;
  if (Dir.ArcType() != atZipMV && Dir.ArcType() != atZipDS && dirSize >= CentralFileHeader::Size &&
      recordEnd > Dir.FDir.CentralDirPos + static_cast<int64_t>(std::min<uint64_t>(dirSize, uint64_t{1} << 62)))
    return false;
  std::string raw(c.NameLength, '\0');
  if (!raw.empty() && Dir.FStream->Read(raw.data(), static_cast<int32_t>(raw.size())) !=
                          static_cast<int32_t>(raw.size()))
    return false;
  if (enc) DecryptHeaderBuffer(raw.data(), raw.size());
  uint32_t u = c.UncompressedSize, cs = c.CompressedSize, off = c.LocalHeaderOffset;
  TZipExtraState extra;
  ReadExtraField(*Dir.FStream, c.ExtraLength, false, 1, {&u, &cs, &off}, raw, extra);
  const std::string name = ZipEntryName(Dir.ArcType(), &c.VersionMadeBy, c.Flags, raw, extra);
  Dir.SetCurrentFileName(name);
  if (Dir.OnReadFile) Dir.OnReadFile(&Dir, name);
  if (Dir.ArcType() != atZipDS && Dir.ArcType() != atZipMV && Dir.ArcType() != atZipExe &&
      !Dir.FDir.HeaderState.Contains(htLocal))
    Dir.DoError(name, "", "0", ERR_BAD_FILE_HEADER);
  if (c.CommentLength > 0) {
    std::string cm(c.CommentLength, '\0');
    const int32_t n = Dir.FStream->Read(cm.data(), static_cast<int32_t>(cm.size()));
    cm.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (cm.size() > kCommentCap) cm.resize(kCommentCap);
    Dir.FEntryComment = cm;
  }
  Dir.FReadPos += static_cast<int64_t>(c.NameLength) + c.ExtraLength + c.CommentLength;
  const bool isDir = (c.ExternalAttributes & 0x10) ||
                     (!name.empty() && (name.back() == '/' || name.back() == '\\'));
  const int64_t packed64 = Sum64(cs, extra.CompressedHigh);
  const int64_t unpacked64 = Sum64(u, extra.UncompressedHigh);
  const std::string comment = Dir.FEntryComment;
  if (!Dir.PassesEntry(name, isDir, true)) return true;
  TakeEntryFields(Dir, name, isDir, packed64, unpacked64, c.DosDateTime, c.VersionNeeded, c.Crc, c.Flags,
                  c.Method, extra);
  Dir.FEntryComment = comment;
  Dir.FVersionMadeBy = c.VersionMadeBy;
  if (!(c.ExternalAttributes & 0x18))
    Dir.FMethodName = ZipMethodName(Dir.ArcType(), c.Method, c.Flags, c.ExternalAttributes,
                                    extra.HasAes ? extra.Aes.Method : 99);
  Dir.FInternalAttr = c.InternalAttributes;
  Dir.FExternalAttr = static_cast<uint16_t>(c.ExternalAttributes);
  Dir.FExternalAttr32 = c.ExternalAttributes;
  Dir.FRatio = static_cast<uint8_t>(CompressionRatio(Dir.FUnpackedSize, Dir.FPackedSize));
  if (Dir.ArcType() == atZipDS) {
    char v[24];
    std::snprintf(v, sizeof v, "PKBACK# %.3d", c.DiskStart + 1);
    Dir.SetVolumeName(v);
  } else if (Dir.ArcType() == atZipMV && c.DiskStart < Dir.FDir.EndDiskNumber()) {
    char ext[16];
    std::snprintf(ext, sizeof ext, ".z%02d", c.DiskStart + 1);
    Dir.SetVolumeName(ChangeExtension(Dir.ArchiveFile(), ext));
  } else {
    Dir.SetVolumeName(Dir.ArchiveFile());
  }
  Dir.DoRead(Sum64(off, extra.OffsetHigh));
  return true;
}

}  // namespace

std::unique_ptr<TArcDirWalk> NewZipDirWalk() { return std::make_unique<TZipDirWalk>(); }
