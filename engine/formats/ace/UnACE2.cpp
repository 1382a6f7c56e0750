/*
 * Tests and extracts ACE archives by driving a shared library whose callbacks lead back into the
 * running component. ExtractAll loads the library, and Run initialises it, makes the counting pass
 * over the headers and then starts the test or the extraction. During that call the library
 * reports through the free functions below, which reach the component through gCurrent. For a
 * selected entry StateCallback goes from BeginEntry through the data blocks to EndEntry, with
 * FMatched telling whether the entry is being taken. The module-wide gAce and gCurrent allow one
 * extraction at a time.
 */
#include "engine/formats/ace/UnACE2.h"

#include <algorithm>
#include <cstring>

#include "engine/base/DriverHelpers.h"
#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/io/Streams.h"
#include "platform/archiverapi/TextFields.h"
#include "engine/formats/ace/AceHeaders.h"

namespace {

using qp::archivers::CopyField;

constexpr std::size_t kCommentBuffer = 8191;
// Run's result when it has reported its failure itself.
constexpr int kReported = -1;

// The module handle and its entry points; a default-constructed value means that no library is
// loaded.
struct TAceLibrary {
  void* Module = nullptr;
  TACEInitDllFn InitDll = nullptr;
  TACEReadArchiveDataFn ReadArchiveData = nullptr;
  TACEListFn List = nullptr;
  TACETestFn Test = nullptr;
  TACEExtractFn Extract = nullptr;
};

// While one extraction runs: the library and the component its callbacks reach.
TAceLibrary gAce;
TUnACE* gCurrent = nullptr;


// All five entry points have to be present. If one is missing, the module is freed and gAce is
// emptied again, so later code never meets a half-filled table.
bool LoadAceLibrary() {
  gAce = TAceLibrary();
  gAce.Module = LoadLibraryQuiet("libunace.so");
  if (!gAce.Module) return false;
  const auto bind = [](const char* Name) { return qp::outside::LibraryEntry(gAce.Module, Name); };
  gAce.InitDll = reinterpret_cast<TACEInitDllFn>(bind("ACEInitDll"));
  gAce.ReadArchiveData = reinterpret_cast<TACEReadArchiveDataFn>(bind("ACEReadArchiveData"));
  gAce.List = reinterpret_cast<TACEListFn>(bind("ACEList"));
  gAce.Test = reinterpret_cast<TACETestFn>(bind("ACETest"));
  gAce.Extract = reinterpret_cast<TACEExtractFn>(bind("ACEExtract"));
  if (gAce.InitDll && gAce.ReadArchiveData && gAce.List && gAce.Test && gAce.Extract) return true;
  qp::outside::FreeLibraryQuiet(gAce.Module);
  gAce = TAceLibrary();
  return false;
}

// The callbacks: never an exception into the library.
int InfoProc(tACEInfoCallbackProcStruc* I) {
  try {
    return gCurrent && I ? gCurrent->InfoCallback(*I) : ACE_CALLBACK_RETURN_CANCEL;
  } catch (...) {
    return ACE_CALLBACK_RETURN_CANCEL;
  }
}
// Whatever error the library announces, the answer is to cancel; ExtractAll then turns the
// library's result code into a report where one is due.
int ErrorProc(tACEErrorCallbackProcStruc*) { return ACE_CALLBACK_RETURN_CANCEL; }
// An exception from the component is answered with NO here, where the other callbacks answer with
// CANCEL.
int RequestProc(tACERequestCallbackProcStruc* R) {
  try {
    return gCurrent && R ? gCurrent->RequestCallback(*R) : ACE_CALLBACK_RETURN_CANCEL;
  } catch (...) {
    return ACE_CALLBACK_RETURN_NO;
  }
}
int StateProc(tACEStateCallbackProcStruc* S) {
  try {
    return gCurrent && S ? gCurrent->StateCallback(*S) : ACE_CALLBACK_RETURN_CANCEL;
  } catch (...) {
    return ACE_CALLBACK_RETURN_CANCEL;
  }
}

}  // namespace

TUnACE::TUnACE() = default;

// A callback arriving after this finds no component and is answered with CANCEL.
TUnACE::~TUnACE() {
  if (gCurrent == this) gCurrent = nullptr;
}

void TUnACE::ExtractAll(TStream* /*Stream*/, int /*Arg*/) {
  gCurrent = this;
  FVolumeName = ArchiveFile();
  FMatched = false;
  DoProgress(0, 0, 0);
  if (!LoadAceLibrary()) {
    DoError(ArchiveFile(), "", "0", ERR_LOADING_ACE_LIBRARY);
    return;
  }
  FFileList.clear();
  for (const std::string& m : FileSpec()) FFileList += BackslashToSlash(m) + "\r";
  if (FFileList.empty()) FFileList.assign(1, '*');
  int result = ACE_ERROR_NOERROR;
  // After either of these exceptions the result still says no error, so the switch below adds no
  // second report, and the library is freed as after a normal run.
  try {
    result = Run(WritesFiles());
  } catch (const EDiskFull&) {
  } catch (const E_RAISE&) {
  }
  // The library's verdict on the whole archive: what no entry reported is reported here, so
  // that a file that is no ACE archive never passes as one.
  switch (result) {
    case kReported:
    case ACE_ERROR_NOERROR:
    case ACE_ERROR_USER:   // stopped by a callback
    case ACE_ERROR_CRC:    // each failed entry was reported with its name
    case ACE_ERROR_FILES:  // no entry matched the masks
      break;
    case ACE_ERROR_WRITE:
      DoError(ArchiveFile(), "", "0", ERR_WRITING_FILE);
      break;
    case ACE_ERROR_PROGRAM:
      DoError(ArchiveFile(), "", "0", ERR_LOADING_ACE_LIBRARY);
      break;
    default:
      DoError(ArchiveFile(), "", "0", ERR_BAD_FILE_HEADER);
      break;
  }
  FFileList.clear();
  qp::outside::FreeLibraryQuiet(gAce.Module);
  gAce = TAceLibrary();
}

// Sets up the library, counts the entries and runs the test or the extraction. Returns the
// library's result code, or kReported when the failure has already gone through DoError.
int TUnACE::Run(bool Extracting) {
  tACEInitDllStruc init{};
  init.Context = this;
  init.MaxArchiveTestBytes = 0x1FFFF;
  init.MaxFileBufSize = 0x2FFFF;
  // The comment buffer is a member, so it stays valid for as long as the library may use the
  // pointer during the run.
  FComment.assign(kCommentBuffer, 0);
  init.CommentBuf = FComment.data();
  init.CommentBufSize = kCommentBuffer;
  CopyField(init.TempDir, RemoveBackslash(TempDir()));
  init.InfoCallbackProc = InfoProc;
  init.ErrorCallbackProc = ErrorProc;
  init.RequestCallbackProc = RequestProc;
  init.StateCallbackProc = StateProc;
  if (gAce.InitDll(&init) != ACE_ERROR_NOERROR || !ReadAceDirectory(ArchiveFile())) {
    DoError(ArchiveFile(), "", "0", ERR_LOADING_ACE_LIBRARY);
    return kReported;
  }
  // The totals come from the counting pass, so they can be set only after ReadAceDirectory has
  // succeeded and must be in place before the library starts reporting progress.
  SetRunTotal(static_cast<int64_t>(FUnpackedTotal));
  SetBytesRemaining(static_cast<int64_t>(FUnpackedTotal));
  const std::string archive = ArchiveFile();
  if (!Extracting) {
    tACETestStruc t{};
    t.Files = {"", FFileList.c_str(), "", -1};
    CopyField(t.DecryptPassword, Password());
    const int r = gAce.Test(archive.c_str(), &t);
    std::memset(t.DecryptPassword, 0, sizeof t.DecryptPassword);
    return r;
  }
  tACEExtractStruc x{};
  x.Files = {"", FFileList.c_str(), "", -1};
  CopyField(x.DestinationDir, RemoveBackslash(ExtractDir()));
  // The flag is the reverse of the setting: with stored folders in use it is 0, otherwise -1 tells
  // the library to leave the paths out.
  x.ExcludePath = UseStoredDirs() ? 0 : -1;
  CopyField(x.DecryptPassword, Password());
  const int r = gAce.Extract(archive.c_str(), &x);
  std::memset(x.DecryptPassword, 0, sizeof x.DecryptPassword);
  return r;
}

bool TUnACE::ReadAceDirectory(const std::string& ArchiveName, bool Clear) {
  TFileStream32 s(ArchiveName, fmOpenRead | fmShareDenyWrite);
  if (s.Handle < 0) {
    DoError(ArchiveName, "", "0", ERR_OPENING_FILE);
    return false;
  }
  // With Clear false the sums go on growing, which is how RequestCallback adds a further volume to
  // the same run.
  if (Clear) {
    FEntryCount = 0;
    FTotalPacked = FTotalUnpacked = 0;
    FUnpackedTotal = 0;
  }
  // Folder entries, with whether a file lies in them.
  struct TFolderEntry {
    std::string Name;
    uint32_t DosTime = 0, Attr = 0;
    bool HoldsFiles = false;
  };
  std::vector<TFolderEntry> folders;
  try {
    const int64_t size = s.Size();
    // An offset in front of the archive is honoured for the first volume only; later volumes begin
    // at 0.
    const int64_t start = Clear && ArcStartOffset() > 0 ? ArcStartOffset() : 0;
    uint8_t m[qp::ace::kMainFixed];
    qp::ace::TAceMain main;
    if (s.Seek(start, soFromBeginning) != start || s.Read(m, sizeof m) != static_cast<int32_t>(sizeof m) ||
        !qp::ace::DecodeMain(m, sizeof m, main))
      return true;  // nothing to count: a damaged header ends the walk quietly
    int64_t pos = start + 4 + main.HeadSize;
    // The walk ends when fewer than 35 bytes are left, so a fixed header is never read past the
    // end of the file.
    while (pos + static_cast<int64_t>(qp::ace::kFileFixed) <= size) {
      uint8_t b[qp::ace::kFileFixed];
      qp::ace::TAceFile f;
      if (s.Seek(pos, soFromBeginning) != pos || s.Read(b, sizeof b) != static_cast<int32_t>(sizeof b) ||
          !qp::ace::DecodeFile(b, sizeof b, f) || f.Type != qp::ace::kTypeFile)
        break;
      // At most 511 bytes of the name are kept. The step to the next header uses HeadSize, so a
      // longer name does not upset the walk.
      std::string name(std::min<std::size_t>(f.NameSize, 511), '\0');
      if (!name.empty() && s.Read(name.data(), static_cast<int32_t>(name.size())) != static_cast<int32_t>(name.size())) break;
      name = BackslashToSlash(name);
      if (f.Attr & qp::ace::kAttrDirectory) {
        if (WritesFiles() && FCreateStoredDirs) folders.push_back({name, f.DosTime, f.Attr, false});
      } else {
        const std::string folder = RemoveBackslash(GetFilePath(name));
        // Only the direct parent is marked: "docs/img/a.png" marks "docs/img" but not "docs". This
        // happens before the mask test, so a file that is not selected marks its folder as well.
        for (TFolderEntry& e : folders)
          if (e.Name == folder) e.HoldsFiles = true;
        // A file split over volumes has a header in each of them; the later parts are left out so
        // that it counts once.
        if (!(f.Flags & qp::ace::kSplitBefore) && FileSpecMatch(name)) {
          FTotalPacked += f.PackSize;
          FTotalUnpacked += f.OrigSize;
          FUnpackedTotal += f.OrigSize;
          ++FEntryCount;
          NoteFileDate(f.DosTime);
        }
      }
      const int64_t next = pos + 4 + f.HeadSize + static_cast<int64_t>(f.PackSize);
      if (next <= pos) break;
      pos = next;
    }
  } catch (...) {
    return false;
  }
  // Folders that hold no file are made beneath the target, each name checked like any other;
  // a folder gets its date (and a Unix folder its mode) when the run ends.
  for (const TFolderEntry& folder : folders) {
    // The name has to be set first, because the refusal test and the output path below depend on
    // it.
    SetCurrentFileName(folder.Name);
    if (NameRefused() || !FUseStoredDirs) continue;
    if (!folder.HoldsFiles && !CreateOutputFolder(OutFileName())) continue;
    // An empty folder that was just made gets its date in any case, while a folder holding files
    // gets one only if its own name matches the masks.
    if (!folder.HoldsFiles || FileSpecMatch(folder.Name)) {
      TUnBaseOutput none;
      SetOutputFileTime(none, OutFileName(), folder.Attr, folder.DosTime);
    }
  }
  return true;
}

// Answers the library's notices while it builds its file list. The count made by ReadAceDirectory
// is started over here, and codes not named in the switch are answered with NO.
int TUnACE::InfoCallback(const tACEInfoCallbackProcStruc& I) {
  if (GetCancel()) return ACE_CALLBACK_RETURN_CANCEL;
  switch (I.Code) {
    case ACE_CALLBACK_INFO_FILELISTCREATE:
    case ACE_CALLBACK_INFO_FILELISTCREATEEND:
      FEntryCount = 0;
      return ACE_CALLBACK_RETURN_OK;
    case ACE_CALLBACK_INFO_FILELISTADD:
      ++FEntryCount;
      return ACE_CALLBACK_RETURN_OK;
    default:
      return ACE_CALLBACK_RETURN_NO;
  }
}

// Handles two kinds of request. An archive request is for the next volume; a file request is for
// permission to overwrite or for a password. Anything else is cancelled. R.Buffer works both ways:
// the volume request arrives with a suggested name, and the answer is written over it.
int TUnACE::RequestCallback(tACERequestCallbackProcStruc& R) {
  if (R.Type == ACE_CALLBACK_TYPE_ARCHIVE) {
    if (R.Code != ACE_CALLBACK_REQUEST_CHANGEVOLUME || !R.Buffer || R.BufferSize == 0) return ACE_CALLBACK_RETURN_CANCEL;
    std::string name(R.Buffer, strnlen(R.Buffer, R.BufferSize));
    TZipVolumes volumes(*this);
    volumes.VolumeNumber = FVolumeNumber;
    if (!volumes.GetNextVolume(name, static_cast<int>(R.VolumeNumber))) return ACE_CALLBACK_RETURN_CANCEL;
    // strncpy adds no terminator when the name fills the space, so the last byte is set by hand; a
    // name that does not fit is cut to BufferSize - 1 characters.
    std::strncpy(R.Buffer, name.c_str(), R.BufferSize - 1);
    R.Buffer[R.BufferSize - 1] = 0;
    FVolumeNumber = static_cast<int>(R.VolumeNumber);
    FVolumeName = name;
    if (!PathExists(name)) return ACE_CALLBACK_RETURN_NO;
    return ReadAceDirectory(name, false) ? ACE_CALLBACK_RETURN_OK : ACE_CALLBACK_RETURN_CANCEL;
  }
  if (R.Type != ACE_CALLBACK_TYPE_FILE) return ACE_CALLBACK_RETURN_CANCEL;
  if (R.Code == ACE_CALLBACK_REQUEST_OVERWRITE) {
    // In every overwrite mode but omOverwrite the existing file stays as it is.
    if (OverwriteMode() != omOverwrite) return ACE_CALLBACK_RETURN_NO;
    if (R.File && R.File->SourceFileName) SetFileAttr(OutFileName(), 0);
    return ACE_CALLBACK_RETURN_OK;
  }
  if (R.Code != ACE_CALLBACK_REQUEST_PASSWORD || !R.Buffer || R.BufferSize == 0) return ACE_CALLBACK_RETURN_CANCEL;
  const std::string entry = R.File && R.File->SourceFileName ? R.File->SourceFileName : "";
  if (!OnGetPassword) {
    ReportRequiredEvent("OnGetPassword", entry);
    return ACE_CALLBACK_RETURN_CANCEL;
  }
  try {
    // Each round starts from FPassword, so a handler that changes nothing offers that one. The
    // first password that is not empty goes to the library at once, without a check here. An empty
    // one leads to another round, and the last round reports the failure before the request is
    // cancelled.
    for (int round = 0; round < PasswordAttempts(); ++round) {
      std::string password = FPassword;
      bool tryAgain = true;
      TSeedKeyRecord h{}, d{};
      // The timer stands still while the handler runs, so time spent waiting for a password is not
      // counted.
      PauseTimer();
      OnGetPassword(this, entry, password, h, d, tryAgain);
      ResumeTimer();
      if (!tryAgain || GetCancel()) {
        DoError(entry, "", "0", ERR_INVALID_PASSWORD);
        return ACE_CALLBACK_RETURN_CANCEL;
      }
      if (!password.empty()) {
        std::strncpy(R.Buffer, password.c_str(), R.BufferSize - 1);
        R.Buffer[R.BufferSize - 1] = 0;
        return ACE_CALLBACK_RETURN_OK;
      }
      if (round + 1 == PasswordAttempts()) DoError(entry, "", "0", ERR_PASSWORD_FAILED);
    }
  } catch (...) {
    R.Buffer[0] = 0;
    return ACE_CALLBACK_RETURN_NO;
  }
  return ACE_CALLBACK_RETURN_CANCEL;
}

// Prepares an entry for its data. FMatched is cleared first and set only on the last line, so each
// early return makes StateCallback answer NO for the entry. Where a selected entry is dropped, its
// full size is still added to the progress, because the counting pass included it in the run
// total.
void TUnACE::BeginEntry(const tACEFileData& File, int Operation) {
  FMatched = false;
  const std::string name = File.SourceFileName ? BackslashToSlash(File.SourceFileName) : std::string();
  if (Operation == ACE_CALLBACK_OPERATION_LIST || name.empty()) return;
  if (!FileSpecMatch(name)) return;
  SetEntryAttributes(File.Attributes);
  // Kept for StateCallback, which needs the date and attributes when the entry ends and the size
  // while its blocks arrive.
  FEntryTime = File.Time;
  FEntryAttr = File.Attributes;
  FEntrySize = File.Size;
  FEntryDone = 0;
  NoteFileDate(File.Time);
  TUnBaseEntryRecord& e = CurrentEntry();
  e.Method = File.Method;
  e.PackedSize = static_cast<int64_t>(File.CompressedSize);
  e.UnpackedSize = static_cast<int64_t>(File.Size);
  e.RunTotal = RunTotal();
  if (WritesFiles()) {
    SetCurrentFileName(name);
  } else {
    FFileName = name;
    FOutFileName = name;
  }
  if (File.Flags & qp::ace::kPassword) {
    // Nothing deciphers it here: reported, and nothing is written for it.
    DoError(WritesFiles() ? OutFileName() : name, "", "0", ERR_UNSUPPORTED_ENCRYPTION);
    if (OnEnd) OnEnd(this, WritesFiles() ? OutFileName() : name, false);
    SkipEntryProgress(static_cast<int64_t>(File.Size));
    return;
  }
  if (!DoBeginFile(File.Attributes & qp::ace::kAttrDirectory)) {
    SkipEntryProgress(static_cast<int64_t>(File.Size));
    return;
  }
  if (!OpenEntryOutput(FOutput, OutFileName(), name)) {
    SkipEntryProgress(static_cast<int64_t>(File.Size));
    return;
  }
  // The register starts with all bits set and is later compared without a final inversion, since
  // ACE headers store the CRC-32 in that form.
  Crc32Val = 0xFFFFFFFFu;
  FMatched = true;
}

// Called by the library for each step of an entry: the file itself, then its blocks, then the
// check. Blocks and checks of an entry that BeginEntry did not accept pass through without effect.
int TUnACE::StateCallback(const tACEStateCallbackProcStruc& S) {
  if (GetCancel() || RunStopped()) return ACE_CALLBACK_RETURN_CANCEL;
  switch (S.Type) {
    case ACE_STATE_FILE:
      if (!S.File) return ACE_CALLBACK_RETURN_NO;
      BeginEntry(*S.File, S.Operation);
      return FMatched ? ACE_CALLBACK_RETURN_OK : ACE_CALLBACK_RETURN_NO;
    case ACE_STATE_PROGRESS:
      if (FMatched && S.Block && S.BlockSize) {
        WriteOutputBlock(FOutput, S.Block, true, static_cast<int32_t>(S.BlockSize), 32);
        // Progress is counted in unpacked bytes: for an entry of 150000 bytes, blocks of 100000
        // and 50000 bring FEntryDone to 100000 and then to 150000.
        FEntryDone += S.BlockSize;
        SetBytesRemaining(BytesRemaining() - static_cast<int64_t>(S.BlockSize));
        DoProgress(RunTotal(), static_cast<int64_t>(FEntrySize), static_cast<int64_t>(FEntryDone));
      }
      // Asked a second time because writing the block or reporting progress may have stopped the
      // run.
      return GetCancel() || RunStopped() ? ACE_CALLBACK_RETURN_CANCEL : ACE_CALLBACK_RETURN_OK;
    case ACE_STATE_CRCCHECK:
      if (FMatched && S.File) {
        SetOutputFileTime(FOutput, OutFileName(), FEntryAttr, FEntryTime);
        // The library's check, and the engine's own over the bytes it was handed.
        EndEntry(S.CRCOk && Crc32Val == S.File->CRC32, FEntryAttr);
      }
      FMatched = false;
      return ACE_CALLBACK_RETURN_OK;
    default:
      return ACE_CALLBACK_RETURN_OK;
  }
}

// With a handler in OnEnd the verdict goes to it and no error is raised; without one a failed
// check is reported through DoError. A failed entry is taken out of the count in both cases.
void TUnACE::EndEntry(bool CrcCorrect, uint32_t /*Attributes*/) {
  const std::string name = WritesFiles() ? OutFileName() : CurrentFileName();
  PauseTimer();
  try {
    if (OnEnd) OnEnd(this, name, CrcCorrect);
  } catch (...) {
    ResumeTimer();
    throw;
  }
  ResumeTimer();
  if (!OnEnd && !CrcCorrect) DoError(name, "", "0", ERR_CRC_CHECK);
  if (!CrcCorrect) UncountEntry();
}
