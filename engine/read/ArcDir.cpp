#include "engine/read/ArcDir.h"

#include <algorithm>
#include <cstring>

#include "engine/base/ScopeExit.h"
#include "engine/crypt/AES.h"
#include "engine/detect/ArcType.h"
#include "engine/crypt/Crypt.h"
#include "engine/base/Gbls.h"
#include "engine/read/FormatSeam.h"
#include "engine/read/UnBase.h"
#include "engine/component/Volumes.h"

namespace {

constexpr std::size_t kCommentCap = 32767;

bool IsZipFamily(TArcType t) {
  return t == atZip || t == atZipExe || t == atZipDS || t == atZipMV || t == atJar || t == atJarExe;
}

int64_t Sum64(uint32_t Low, uint16_t High) { return static_cast<int64_t>(Low) | (static_cast<int64_t>(High) << 32); }

// The folder-aware mask test of the extraction driver, borrowed for listing.
class TMaskTester : public TUnBase {
 public:
  using TZipCommon::AssignArcType;
};

}  // namespace

// ---- TCustomArcDir --------------------------------------------------------------------------

TCustomArcDir::TCustomArcDir() = default;
TCustomArcDir::~TCustomArcDir() = default;

// ---- TArcDir --------------------------------------------------------------------------------

TArcDir::TArcDir() {
  SetZipCmntBufSize(32000);
  FRecurseDirs = true;
  const std::string filter = LoadEngineMessage(MSG_ARCHIVE_FILTER);
  const std::size_t bar = filter.find('|');
  std::string rest = bar == std::string::npos ? std::string() : filter.substr(bar + 1);
  while (!rest.empty() && FArchiveExts.size() < 101) {
    const std::size_t semi = rest.find(';');
    FArchiveExts.push_back(LowerCaseStr(rest.substr(0, semi)));
    if (semi == std::string::npos) break;
    rest.erase(0, semi + 1);
  }
  FMainComment = std::make_unique<TMainCommentStream>();
  FSeedHeaderKeys = std::make_unique<TSeedKeys>(ksHeader);
  FHeaderBuf.resize(32768 + 5);
}

TArcDir::~TArcDir() = default;

std::string TArcDir::ArchiveComment() const {
  const auto n = static_cast<std::size_t>(FMainComment->Size());
  if (n == 0 || !FMainComment->Memory()) return {};
  return std::string(static_cast<const char*>(FMainComment->Memory()), n);
}

void TArcDir::SetArchiveFile(const std::string& Value) {
  const TArcType before = FArcType;
  TZipCommon::SetArchiveFile(Value);
  FMainComment->Clear();
  FMainComment->ArchiveName = Value;
  FDirKnown = false;
  // Detection of the base may have named the type already; zip archives are recognised
  // here by their directory (or by a local header at the start).
  const bool detected = FArcType != before && FArcType != atNA;
  if (Value.empty()) {
    if (!detected) AssignArcType(atNA);
    return;
  }
  TFileStream32 s(Value, fmOpenRead | fmShareDenyWrite);
  if (s.Handle < 0) {
    if (!detected) AssignArcType(atFileOpenErr);
    return;
  }
  // Another format named by detection is kept; a file it could not name may still be a zip
  // without its end record (cut short), which the local headers show.
  const bool unnamed = FArcType == atUnknown || FArcType == atUnsupported;
  if (detected && !IsZipFamily(FArcType) && !unnamed) return;
  const int64_t size = s.Size();
  const int64_t r = FindCentralDirectory(s, size, 0, FDir, FMainComment.get());
  // The comment buffer holds ZipCmntBufSize bytes (2000 to 32767).
  if (ZipCmntBufSize() > 0 && FMainComment->Size() > ZipCmntBufSize()) FMainComment->SetSize(ZipCmntBufSize());
  FDirKnown = r != 0 && !FDir.HeaderState.Empty();
  if (!FDirKnown) {
    uint8_t sig[4] = {};
    if (s.Seek(0, soFromBeginning) == 0 && s.Read(sig, 4) == 4) {
      bool enc = false;
      if (ClassifyZipSignature(GetU32(sig), zkLocal, enc) == zkLocal || GetU32(sig) == SigSpanMarker) {
        FDir = TZipDirInfo();
        FDir.HeaderState = THeaderTypeState{htLocal};
        FDir.ArchiveStart = GetU32(sig) == SigSpanMarker ? 4 : 0;
        FDirKnown = true;
      }
    }
  }
  if (detected && !unnamed) return;
  if (!FDirKnown) {
    AssignArcType(atUnknown);
    return;
  }
  const bool jar = LowerCaseStr(GetFileExt(Value)) == ".jar";
  if (FDir.HeaderState.Contains(htEnding) && FDir.EndDiskNumber() > 0)
    AssignArcType(atZipMV);
  else if (FDir.ArchiveStart > 0)
    AssignArcType(jar ? atJarExe : atZipExe);
  else
    AssignArcType(jar ? atJar : atZip);
}

void TArcDir::SetArchiveFileKeepType() {
  const TArcType t = FArcType;
  SetArchiveFile(FArchiveFile);
  AssignArcType(t);
}

void TArcDir::ClearView() {
  FEntryName.clear();
  FEntryDate = DefaultDosDateTime;
  FEntryDosDate = 0;
  FPackedSize = FUnpackedSize = 0;
  FEntryCrc = 0;
  FEncrypted = false;
  FMethodName.clear();
  FMethodId = 0;
  FExternalAttr = 0;
  FExternalAttr32 = 0;
  FInternalAttr = 0;
  FVersionMadeBy = FVersionNeeded = 0;
  FRatio = 0;
  FEntryComment.clear();
}

bool TArcDir::Activate() {
  if (FActive) return true;
  FActive = true;
  const auto clearActive = OnScopeExit([this] { FActive = false; });
  bool result = true;
  ResetRunState();
  FVolumeName = FArchiveFile;
  try {
    if (FArchiveFile.empty() || !PathExists(FArchiveFile)) {
      RaiseError(FArchiveFile, "", "0", ERR_FILE_NOT_FOUND);
      return false;
    }
  } catch (const E_RAISE&) {
    return false;
  }
  if (!OnRead) {
    ReportRequiredEvent("OnRead", FArchiveFile);
    return false;
  }
  // Any zip on a removable disk is read as a spanned set.
  if (FArcType == atZip && FDir.ArchiveStart <= 0) {
    TDiskManager& disk = DiskManager();
    const auto report = [this](const std::string& F, const std::string& E, const std::string& V, int C) {
      DoError(F, E, V, C);
    };
    if (!disk.CheckDisk(FArchiveFile, OnDiskInDrvErr, OnDiskWriteProtectErr, report, report)) return true;
    if (disk.DriveType() == DRIVE_REMOVABLE) AssignArcType(atZipDS);
  }
  std::unique_ptr<TStream32> spanned;
  if (FArcType == atZipDS) {
    // The last disk holds the directory.
    TDiskSpannObj span(*this);
    span.Init(CancelPtr());
    span.OnDiskInDrvErr = OnDiskInDrvErr;
    span.OnDiskWriteProtectErr = OnDiskWriteProtectErr;
    if (!span.RequestDisk(spanned, 0)) return true;
    spanned.reset();
    SetArchiveFileKeepType();
  }
  FStream = std::make_unique<TBufferedReadStream32>(FArchiveFile, fmOpenRead | fmShareDenyWrite);
  if (FStream->Handle < 0) {
    FStream.reset();
    DoError(FArchiveFile, "", FArchiveFile, ERR_OPENING_FILE);
    return true;
  }
  if (OnActivate) OnActivate(this);
  if (OnElapsedTime) Timer().Start();
  std::unique_ptr<TvovAES> aes;
  try {
    FFixedSize = 0;
    FFileCount = 0;
    FTotalPackedSize = FTotalUnpackedSize = 0;
    FTotalRatio = 0;
    ClearView();
    SetArchiveSize(FStream->Size());
    const TArcDirSteps* steps = ArcDirStepsOf(FArcType);
    if (steps) steps->Start(*this);
    aes = std::make_unique<TvovAES>(FStream.get(), nullptr);
    while (!GetCancel() && FStream && FFixedSize != 0 && FReadPos + FFixedSize <= FArchiveSize) {
      FHeaderOffset = FReadPos;
      if (FStream->Seek(FReadPos, soFromBeginning) != FReadPos) break;
      const int32_t got = FStream->Read(FHeaderBuf.data(), FFixedSize);
      if (got <= 0) {
        FHeaderBuf[0] = 0;
        break;
      }
      if (got < FFixedSize) break;
      FReadPos += got;
      if (!steps || !steps->Header) break;
      steps->Header(*this);
    }
  } catch (...) {
    result = false;
  }
  aes.reset();
  if (OnElapsedTime) Timer().Stop();
  FStream.reset();
  FTotalRatio = static_cast<uint8_t>(CompressionRatio(FTotalUnpackedSize, FTotalPackedSize));
  if (OnTotals) OnTotals(this, FTotalUnpackedSize, FTotalPackedSize, FTotalRatio, FFileCount);
  if (OnDeactivate) OnDeactivate(this);
  if (OnElapsedTime) OnElapsedTime(this, Timer().ElapsedTime());
  return result;
}

// ---- zip ----------------------------------------------------------------------------------

void TArcDir::ZipStart() {
  if (!FDirKnown) SetArchiveFile(FArchiveFile);
  FStartShift = FDir.ArchiveStart > 0 ? FDir.ArchiveStart : 0;
  if (FDir.EmptyArchive() && FArcType != atZipMV) {
    FFixedSize = 0;  // nothing to list, and nothing damaged either
    return;
  }
  const bool central = FDir.HeaderState.Contains(htCentral) && FDir.HeaderState.Contains(htEnding);
  if (!central && FArcType != atZipMV) {
    bool cancel = true;
    if (OnCorruptZipHeader) {
      {
        const auto resume = PausedTimer();
        OnCorruptZipHeader(this, FDir.HeaderState, cancel);
      }
      if (cancel) {
        FFixedSize = 0;
        return;
      }
    } else {
      ReportRequiredEvent("OnCorruptZipHeader", FArchiveFile);
    }
  }
  if (FDir.HeaderState.Contains(htCentral) && FDir.CentralDirPos >= 0) {
    FCentralMode = true;
    FReadPos = FDir.CentralDirPos;
    FFixedSize = CentralFileHeader::Size;
    if (FArcType == atZipMV && FDir.End.CentralDirDisk != FDir.End.ThisDisk) {
      // The directory starts on an earlier part; only the part in this file is listed.
      FReadPos = FDir.EndRecordPos - static_cast<int64_t>(FDir.CentralDirSize());
      if (FReadPos < 0) FReadPos = 0;
    }
  } else {
    FCentralMode = false;
    FReadPos = FDir.ArchiveStart >= 0 ? FDir.ArchiveStart : 0;
    uint8_t sig[4];
    if (FStream->Seek(FReadPos, soFromBeginning) == FReadPos && FStream->Read(sig, 4) == 4 && GetU32(sig) == SigSpanMarker)
      FReadPos += 4;
    FFixedSize = LocalFileHeader::Size;
  }
}

std::string TArcDir::ZipMethodName(uint16_t Method, uint16_t Flags, uint32_t Attr, uint16_t AesMethod) const {
  return GetMethodName(FArcType, Method, Flags & 0x07, (Attr & 0x10) != 0, AesMethod == 99 ? -1 : AesMethod);
}

bool TArcDir::PassesEntry(const std::string& Name, bool IsDir, bool FolderAware) {
  if (FileSpec().empty()) return false;
  TMaskTester t;
  t.AssignArcType(FArcType);
  t.SetRecurseDirs(FRecurseDirs);
  if (OnExcludeFile)
    t.OnExcludeFile = [this](TObject*, const std::string& N) { OnExcludeFile(this, N); };
  bool pass;
  std::string name = Name;
  if (IsDir && !name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  if (FolderAware) {
    std::vector<std::string> specList = FileSpec();
    pass = t.FileSpecMatch(name, specList, FRecurseDirs, ExcludeSpec());
  } else {
    pass = t.MatchesStoreTypes(name, FileSpec(), ExcludeSpec());
  }
  if (!pass) return false;
  // A folder that is not shown is not counted either.
  if (IsDir && !ShowEmptyDirs()) return false;
  ++FFileCount;
  return true;
}

void TArcDir::ZipHeader() {
  uint8_t* rec = FHeaderBuf.data();
  bool enc = false;
  const int kind = FCentralMode ? zkCentral : zkLocal;
  if (ClassifyZipSignature(GetU32(rec), kind, enc) != kind) {
    if (FFileCount == 0) DoError(FArchiveFile, "", "0", ERR_BAD_FILE_HEADER);
    FReadPos = FArchiveSize;
    return;
  }
  if (enc) {
    SetWorkingKeys(ksHeader, GetSeedKeys(ksHeader));
    DecryptZipHeaderRecord(rec, kind);
  }
  ClearView();
  if (FCentralMode) {
    CentralFileHeader c;
    c.Load(rec);
    std::string raw(c.NameLength, '\0');
    if (!raw.empty() && FStream->Read(raw.data(), static_cast<int32_t>(raw.size())) != static_cast<int32_t>(raw.size())) {
      FReadPos = FArchiveSize;
      return;
    }
    if (enc) DecryptHeaderBuffer(raw.data(), raw.size());
    uint32_t u = c.UncompressedSize, cs = c.CompressedSize, off = c.LocalHeaderOffset;
    TZipExtraState extra;
    ReadExtraField(*FStream, c.ExtraLength, false, 1, {&u, &cs, &off}, raw, extra);
    const std::string name = ZipEntryName(FArcType, &c.VersionMadeBy, c.Flags, raw, extra);
    SetCurrentFileName(name);
    if (OnReadFile) OnReadFile(this, name);
    if (FArcType != atZipDS && FArcType != atZipMV && FArcType != atZipExe && !FDir.HeaderState.Contains(htLocal))
      DoError(name, "", "0", ERR_BAD_FILE_HEADER);
    if (c.CommentLength > 0) {
      std::string cm(c.CommentLength, '\0');
      const int32_t n = FStream->Read(cm.data(), static_cast<int32_t>(cm.size()));
      cm.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (cm.size() > kCommentCap) cm.resize(kCommentCap);
      FEntryComment = cm;
    }
    FReadPos = FReadPos - static_cast<int64_t>(CentralFileHeader::Size) + CentralFileHeader::Size + c.NameLength +
               c.ExtraLength + c.CommentLength;
    const bool isDir = (c.ExternalAttributes & 0x10) || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
    const int64_t packed64 = Sum64(cs, extra.CompressedHigh);
    const int64_t unpacked64 = Sum64(u, extra.UncompressedHigh);
    const std::string comment = FEntryComment;
    if (!PassesEntry(name, isDir, true)) return;
    if (!isDir) {
      FTotalPackedSize += packed64;
      FTotalUnpackedSize += unpacked64;
    }
    FEntryName = name;
    FEntryComment = comment;
    FEntryDosDate = c.DosDateTime;
    FEntryDate = DosDateToDateTimeV(c.DosDateTime);
    FVersionMadeBy = c.VersionMadeBy;
    FVersionNeeded = c.VersionNeeded;
    FEntryCrc = c.Crc;
    FEncrypted = c.Flags & 1;
    FPackedSize = packed64;
    if (FEncrypted && c.Method != 99 && FPackedSize > 11) FPackedSize -= 12;
    FUnpackedSize = unpacked64;
    FMethodId = c.Method;
    if (!(c.ExternalAttributes & 0x18))
      FMethodName = ZipMethodName(c.Method, c.Flags, c.ExternalAttributes, extra.HasAes ? extra.Aes.Method : 99);
    FInternalAttr = c.InternalAttributes;
    FExternalAttr = static_cast<uint16_t>(c.ExternalAttributes);
    FExternalAttr32 = c.ExternalAttributes;
    FRatio = static_cast<uint8_t>(CompressionRatio(FUnpackedSize, FPackedSize));
    if (FArcType == atZipDS) {
      char v[24];
      std::snprintf(v, sizeof v, "PKBACK# %.3d", c.DiskStart + 1);
      FVolumeName = v;
    } else if (FArcType == atZipMV && c.DiskStart < FDir.EndDiskNumber()) {
      char ext[16];
      std::snprintf(ext, sizeof ext, ".z%02d", c.DiskStart + 1);
      FVolumeName = ChangeExtension(FArchiveFile, ext);
    } else {
      FVolumeName = FArchiveFile;
    }
    DoRead(Sum64(off, extra.OffsetHigh));
    return;
  }

  // Local headers (no central directory).
  LocalFileHeader h;
  h.Load(rec);
  std::string raw(h.NameLength, '\0');
  if (!raw.empty() && FStream->Read(raw.data(), static_cast<int32_t>(raw.size())) != static_cast<int32_t>(raw.size())) {
    FReadPos = FArchiveSize;
    return;
  }
  if (enc) DecryptHeaderBuffer(raw.data(), raw.size());
  TZipExtraState extra;
  ReadExtraField(*FStream, h.ExtraLength, false, 0, {&h.UncompressedSize, &h.CompressedSize, nullptr}, raw, extra);
  const std::string name = ZipEntryName(FArcType, nullptr, h.Flags, raw, extra);
  SetCurrentFileName(name);
  if (OnReadFile) OnReadFile(this, name);
  const int64_t headerPos = FHeaderOffset;
  const int64_t packed64 = Sum64(h.CompressedSize, extra.CompressedHigh);
  const int64_t unpacked64 = Sum64(h.UncompressedSize, extra.UncompressedHigh);
  const bool noSizes = (h.Flags & 8) && packed64 == 0;
  FReadPos = headerPos + static_cast<int64_t>(LocalFileHeader::Size) + h.NameLength + h.ExtraLength + packed64;
  // A header without sizes: its data is followed by a descriptor; the walk ends with it.
  if (noSizes) FReadPos = FArchiveSize;
  const bool isDir = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (!PassesEntry(name, isDir, false)) return;
  if (!isDir) {
    FTotalPackedSize += packed64;
    FTotalUnpackedSize += unpacked64;
  }
  FEntryName = name;
  const uint32_t dos = (static_cast<uint32_t>(h.Date) << 16) | h.Time;
  FEntryDosDate = dos;
  FEntryDate = DosDateToDateTimeV(dos);
  FVersionNeeded = h.VersionNeeded;
  FEntryCrc = h.Crc;
  FEncrypted = h.Flags & 1;
  FPackedSize = packed64;
  if (FEncrypted && h.Method != 99 && FPackedSize > 11) FPackedSize -= 12;
  FUnpackedSize = unpacked64;
  FMethodId = h.Method;
  if (!isDir) FMethodName = ZipMethodName(h.Method, h.Flags, 0, extra.HasAes ? extra.Aes.Method : 99);
  FRatio = static_cast<uint8_t>(CompressionRatio(FUnpackedSize, FPackedSize));
  FVolumeName = FArchiveFile;
  DoRead(headerPos);
}

void TArcDir::DoRead(int64_t Offset) {
  if ((FExternalAttr & 0x10) && !FEntryName.empty() && FEntryName.back() != '/') FEntryName += '/';
  if (OnReadBegin) OnReadBegin(this);
  OnRead(this, Offset, FFileCount);
  if (OnReadEnd) OnReadEnd(this);
}
