/*
 * Lists the entries of an archive by running a format's walk over its headers. SetArchiveFile
 * settles the type and, for a zip, finds the directory; Activate then opens the file, takes a walk
 * from the format table and feeds it one header block at a time. FReadPos and FFixedSize are the
 * contract between them: the loop reads where they point and the walk sets them for the next
 * round. PassesEntry and DoRead serve the walks, in that order, because the first raises the count
 * that the second reports.
 */
#include "engine/read/ArcDir.h"

#include <algorithm>
#include <cstring>

#include "engine/base/ScopeExit.h"
#include "engine/crypt/AES.h"
#include "engine/detect/ArcType.h"
#include "engine/crypt/Crypt.h"
#include "engine/base/Gbls.h"
#include "engine/read/UnBase.h"
#include "engine/component/Volumes.h"

namespace {

bool IsZipFamily(TArcType t) {
  return t == atZip || t == atZipExe || t == atZipDS || t == atZipMV || t == atJar || t == atJarExe;
}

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
  // The part after the first bar is split at semicolons: "Archives|*.zip;*.RAR" gives "*.zip" and
  // "*.rar". Without a bar the list stays empty.
  while (!rest.empty() && FArchiveExts.size() < 101) {
    const std::size_t semi = rest.find(';');
    FArchiveExts.push_back(LowerCaseStr(rest.substr(0, semi)));
    if (semi == std::string::npos) break;
    rest.erase(0, semi + 1);
  }
  FMainComment = std::make_unique<TMainCommentStream>();
  FSeedHeaderKeys = std::make_unique<TSeedKeys>(ksHeader);
  // Activate reads FFixedSize bytes into this buffer, so a walk must keep FFixedSize within its
  // size.
  FHeaderBuf.resize(32768 + 5);
}

// Defined here because the header only declares TSeedKeys, and unique_ptr needs the full type to
// delete it.
TArcDir::~TArcDir() = default;

std::string TArcDir::ArchiveComment() const {
  const auto n = static_cast<std::size_t>(FMainComment->Size());
  if (n == 0 || !FMainComment->Memory()) return {};
  return std::string(static_cast<const char*>(FMainComment->Memory()), n);
}

void TArcDir::SetArchiveFile(const std::string& Value) {
  TZipCommon::SetArchiveFile(Value);
  FMainComment->Clear();
  FMainComment->ArchiveName = Value;
  // Cleared before the early returns below, so the directory of the previous archive is not taken
  // for this one's.
  FDirKnown = false;
  // Detection of the base may have named the type already, whatever the archive before it was;
  // zip archives are recognised here by their directory (or by a local header at the start).
  const bool detected = FArcType != atNA;
  if (Value.empty()) {
    if (!detected) AssignArcType(atNA);
    return;
  }
  // A pipe or device in the archive's place is refused, not waited on.
  TFileStream32 s(Value, fmOpenRead | fmShareDenyWrite | fmNoWait);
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
    // Only the first four bytes are looked at. A span marker fills those four, so the first local
    // header then starts at offset 4.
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
  // Disk numbers count from 0, so a set of three ends on disk 2 and is multi-volume. This is
  // tested before ArchiveStart, so a split archive with data in front is still atZipMV.
  if (FDir.HeaderState.Contains(htEnding) && FDir.EndDiskNumber() > 0)
    AssignArcType(atZipMV);
  else if (FDir.ArchiveStart > 0)
    AssignArcType(jar ? atJarExe : atZipExe);
  else
    AssignArcType(jar ? atJar : atZip);
}

void TArcDir::SetArchiveFileKeepType() {
  // SetArchiveFile may change the type by what it finds in the file. Activate needs atZipDS to
  // survive that, because the walk is looked up by type.
  const TArcType t = FArcType;
  SetArchiveFile(FArchiveFile);
  AssignArcType(t);
}

// Only the fields of one entry are reset; the count, the totals and FHeaderOffset stay.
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

// A call from inside a running listing returns true and does nothing. False also means a missing
// file or no OnRead handler, while a file that cannot be opened is reported and still gives true.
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
  // Declared outside the try so that it can be destroyed before FStream, on which it is built.
  std::unique_ptr<TvovAES> aes;
  try {
    // A type without a walk leaves this at 0, so the loop reads nothing and the closing events
    // still fire.
    FFixedSize = 0;
    FFileCount = 0;
    FTotalPackedSize = FTotalUnpackedSize = 0;
    FTotalRatio = 0;
    ClearView();
    SetArchiveSize(FStream->Size());
    const TFormatDescriptor* format = FormatTable().Find(FArcType);
    std::unique_ptr<TArcDirWalk> walk = format && format->CreateDirWalk ? format->CreateDirWalk() : nullptr;
    if (walk) walk->Start(*this);
    aes = std::make_unique<TvovAES>(FStream.get(), nullptr);
    // A header block must lie wholly inside the archive: with 1000 bytes, FReadPos 990 and
    // FFixedSize 30, the loop ends.
    while (!GetCancel() && FStream && FFixedSize != 0 && FReadPos + FFixedSize <= FArchiveSize) {
      FHeaderOffset = FReadPos;
      if (FStream->Seek(FReadPos, soFromBeginning) != FReadPos) break;
      const int32_t got = FStream->Read(FHeaderBuf.data(), FFixedSize);
      if (got <= 0) {
        FHeaderBuf[0] = 0;
        break;
      }
      if (got < FFixedSize) break;
      // Moved before the walk sees the header: a block of 46 bytes at 100 leaves FHeaderOffset at
      // 100 and FReadPos at 146, just behind the fixed part.
      FReadPos += got;
      if (!walk) break;
      walk->Header(*this);
    }
  } catch (...) {
    // The exception stops here; the stream is still closed and the totals so far are reported.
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

bool TArcDir::PassesEntry(const std::string& Name, bool IsDir, bool FolderAware) {
  if (FileSpec().empty()) return false;
  TMaskTester t;
  t.AssignArcType(FArcType);
  t.SetRecurseDirs(FRecurseDirs);
  if (OnExcludeFile)
    t.OnExcludeFile = [this](TObject*, const std::string& N) { OnExcludeFile(this, N); };
  bool pass;
  std::string name = Name;
  // Masks see a folder "docs/" as "docs".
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

void TArcDir::DoRead(int64_t Offset) {
  // 0x10 is the DOS directory bit, so a folder stored as "docs" is reported as "docs/".
  if ((FExternalAttr & 0x10) && !FEntryName.empty() && FEntryName.back() != '/') FEntryName += '/';
  if (OnReadBegin) OnReadBegin(this);
  // Called without a test because Activate refuses to start when OnRead is empty.
  OnRead(this, Offset, FFileCount);
  if (OnReadEnd) OnReadEnd(this);
}

// ---- TStepsWalk -----------------------------------------------------------------------------

void TStepsWalk::Start(TArcDir& Dir) {
  if (FSteps.Start) FSteps.Start(Dir);
}

void TStepsWalk::Header(TArcDir& Dir) {
  // Without a header step, the zero stops the loop in Activate at its next test.
  if (FSteps.Header)
    FSteps.Header(Dir);
  else
    Dir.FFixedSize = 0;
}
