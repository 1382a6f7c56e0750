/*
 * Runs one archive operation at a time on behalf of a caller and turns an archiver library's
 * callbacks into events. The usual path is SetFileName or DetectType to choose a type and make a
 * driver, then BeginCallbacks, the driver's own operation, and EndCallbacks on both the normal and
 * the exception path. Listing goes OpenArchive, FindFirst, FindNext, CloseArchive and shares one
 * handle held in the component. Enumeration callbacks carry no context pointer, so they find their
 * component through a single process-wide pointer.
 */
#include "engine/outside/ARCHIVES.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Gbls.h"
#include "engine/outside/SevenZip32.h"

namespace {

constexpr const char* kNoDriver = "書庫の形式を判別できません。";

// The component whose operation runs with enumeration (one at a time in a process).
TArchiveFile* gEnumerating = nullptr;

}  // namespace

// ---- the component ---------------------------------------------------------------------------

// Stands in for the hidden owner window: the library's progress reaches the component
// through it.
struct TArchiveFile::TOwnerWindow {
  TArchiveFile* Owner = nullptr;
};

TArchiveFile::TArchiveFile() : FOptions(std::make_unique<TArchiverOptions>()) {}

TArchiveFile::~TArchiveFile() {
  // The enumeration callback reads this pointer, so a destroyed component must not stay in it.
  if (gEnumerating == this) gEnumerating = nullptr;
}

void TArchiveFile::SetFileName(const std::string& Value) {
  // The type is set before the name, so if making the driver throws, the old name stays. An
  // extension missing from the table gives attNone, which SetArchiverType ignores, and the earlier
  // type and driver remain.
  SetArchiverType(ArchiverTypeFromFileName(Value, true));
  FFileName = Value;
}

void TArchiveFile::SetOutputSize(int Value) {
  // The string's size is the capacity later offered to the library, so this must be called before
  // an operation whose output is wanted. Zero or a negative value leaves no buffer, and any old
  // text is lost.
  FOutput.assign(Value > 0 ? static_cast<std::size_t>(Value) : 0, '\0');
}

void TArchiveFile::SetArchiverType(TArchiverType Value) {
  if (FDesigning) {
    FArchiverType = Value;
    return;
  }
  if (Value == at7z) {
    // The new driver is complete before it replaces the old one, so an exception from its
    // constructor leaves both FArchiver and FArchiverType unchanged.
    auto driver = std::make_unique<TSevenZip32>();
    FArchiver = std::move(driver);
    FArchiverType = Value;
  } else if (Value != attNone) {
    FArchiverType = Value;
  }
}

std::string TArchiveFile::GetOutput() const {
  const std::size_t end = FOutput.find('\0');
  return end == std::string::npos ? FOutput : FOutput.substr(0, end);
}

void TArchiveFile::DetectType() {
  // Here the file itself is probed instead of its extension. If the probe gives attNone the type
  // stays attAutoDetect, so the next operation probes again.
  if (FArchiverType == attAutoDetect) SetArchiverType(ArchiverTypeFromFileName(FFileName, false));
}

TArchiver& TArchiveFile::RequireArchiver() {
  // A type alone does not bring a driver: a name ending in ".zip" stores attZip but makes none, so
  // operations end here unless an at7z driver was made earlier.
  if (!FArchiver) throw EArchiver(kNoDriver);
  return *FArchiver;
}

// Returns 1 to ask for an abort and 0 to go on. The internal hook runs before the user's event,
// and a missing window or owner counts as "go on".
int TArchiveFile::OwnerWindowProc(void* Window, int State, LPEXTRACTINGINFOEX Info) {
  auto* w = static_cast<TOwnerWindow*>(Window);
  if (!w || !w->Owner) return 0;
  TArchiveFile& f = *w->Owner;
  bool abort = false;
  try {
    if (f.FProgressHook) f.FProgressHook(State, Info);
    if (f.OnProgress) f.OnProgress(&f, State, Info, abort);
  } catch (...) {
    // Never let an exception cross into the library.
    abort = true;
  }
  return abort ? 1 : 0;
}

// Returns 1 to take the member and 0 for both a skip and an abort. The driver's filter goes first,
// and a member it skips never reaches OnEnumMember. With no component enumerating, the member is
// accepted.
int TArchiveFile::EnumMembersCallback(TEnumMemberInfo64* Member) {
  TArchiveFile* f = gEnumerating;
  if (!f || !Member) return 1;
  bool skip = false, abort = false;
  try {
    if (f->FArchiver && f->FRunOptions) f->FArchiver->EnumMemberFilter(*Member, *f->FRunOptions, skip);
    if (!skip && f->OnEnumMember) f->OnEnumMember(f, *Member, abort);
  } catch (...) {
    abort = true;
  }
  return abort || skip ? 0 : 1;
}

void TArchiveFile::BeginCallbacks(const TArchiverOptions& Options) {
  // Only the address is kept, so the options must outlive the run; EndCallbacks clears it.
  FRunOptions = &Options;
  if (OnEnumMember || Options.IncludeExtraStreams()) {
    gEnumerating = this;
    // This step reloads the library, so it has to come before the owner window is registered
    // below; in the other order that registration would be made with the library about to be
    // unloaded.
    FArchiver->SetEnumMembersProc(&EnumMembersCallback, 1094);
  }
  if (FProgressHook || OnProgress) {
    if (!FOwnerWindow) {
      FOwnerWindow = std::make_unique<TOwnerWindow>();
      FOwnerWindow->Owner = this;
    }
    // Progress is optional: if registering fails, the operation still runs, only without progress
    // calls.
    try {
      FArchiver->SetOwnerWindow(FOwnerWindow.get(), &OwnerWindowProc);
    } catch (...) {
    }
  }
}

void TArchiveFile::EndCallbacks(const TArchiverOptions& Options) {
  // The same conditions as in BeginCallbacks decide what is undone, so the event handlers and the
  // options should not change during a run. Exceptions from the library calls are swallowed so
  // they cannot replace the operation's own result or exception.
  if (OnEnumMember || Options.IncludeExtraStreams()) {
    if (gEnumerating == this) gEnumerating = nullptr;
    try {
      FArchiver->ClearEnumMembersProc();
    } catch (...) {
    }
  }
  if (FProgressHook || OnProgress) {
    try {
      FArchiver->KillOwnerWindow(FOwnerWindow.get());
    } catch (...) {
    }
  }
  FRunOptions = nullptr;
}

void TArchiveFile::CollectStream(int State, LPEXTRACTINGINFOEX Info) {
  if (State != ARC_STATE_INPROCESS || !Info || FCollectSeparator.empty()) return;
  // The record's name fields are fixed arrays that may be full with no ending zero, so strnlen
  // bounds the read.
  const std::string source(Info->SourceFileName, strnlen(Info->SourceFileName, sizeof Info->SourceFileName));
  if (source.find(FCollectSeparator) == std::string::npos) return;
  const std::string dest(Info->DestFileName, strnlen(Info->DestFileName, sizeof Info->DestFileName));
  // FCollected is kept sorted and free of duplicates, because progress may report the same file
  // many times: "b", "a", "b" leaves "a", "b".
  const auto at = std::lower_bound(FCollected.begin(), FCollected.end(), dest);
  if (at == FCollected.end() || *at != dest) FCollected.insert(at, dest);
}

int TArchiveFile::Extract(void* Window, const TArchiverOptions* Options, const std::vector<std::string>& Names,
                          const std::string& Folder) {
  const TArchiverOptions& o = Options ? *Options : *FOptions;
  FCommandLine.clear();
  TArchiver& a = RequireArchiver();
  FCollected.clear();
  BeginCallbacks(o);
  int result = 0;
  try {
    if (o.IncludeExtraStreams() && !o.StreamSeparator().empty()) {
      FCollectSeparator = o.StreamSeparator();
      FProgressHook = [this](int State, LPEXTRACTINGINFOEX Info) { CollectStream(State, Info); };
    }
    result = a.Extract(Window, FFileName, FOutput, FCommandLine, o.ResFileUsage().Contains(ruOnUnpack), Names,
                       Folder, o);
  } catch (...) {
    // The hook captures this and is meant for one extraction only, so it is dropped on both ways
    // out.
    FProgressHook = nullptr;
    EndCallbacks(o);
    throw;
  }
  FProgressHook = nullptr;
  EndCallbacks(o);
  // Named streams have no home on this system's volumes: the collected files stay as they
  // were extracted.
  return result;
}

int TArchiveFile::Pack(void* Window, const TArchiverOptions* Options, const std::vector<std::string>& Names,
                       const std::string& Folder) {
  const TArchiverOptions& o = Options ? *Options : *FOptions;
  DetectType();
  TArchiver& a = RequireArchiver();
  // The reload comes before BeginCallbacks, since callbacks registered earlier would belong to the
  // library instance being dropped.
  a.ReloadDLL();
  BeginCallbacks(o);
  int result = 0;
  try {
    result = a.Pack(Window, FFileName, FOutput, FCommandLine, o.ResFileUsage().Contains(ruOnPack), Names, Folder, o);
  } catch (...) {
    EndCallbacks(o);
    throw;
  }
  EndCallbacks(o);
  return result;
}

int TArchiveFile::DeleteItems(void* Window, const TArchiverOptions* Options, const std::vector<std::string>& Names,
                              const std::string& Folder) {
  const TArchiverOptions& o = Options ? *Options : *FOptions;
  FCommandLine.clear();
  DetectType();
  TArchiver& a = RequireArchiver();
  BeginCallbacks(o);
  int result = 0;
  try {
    result = a.DeleteItems(Window, FFileName, FOutput, FCommandLine, o.ResFileUsage().Contains(ruOnRemoveItem),
                           Names, Folder, o);
  } catch (...) {
    EndCallbacks(o);
    throw;
  }
  EndCallbacks(o);
  return result;
}

int TArchiveFile::MakeSfx(void* Window, const TArchiverOptions* Options, const std::string& Folder) {
  const TArchiverOptions& o = Options ? *Options : *FOptions;
  FCommandLine.clear();
  TArchiver& a = RequireArchiver();
  BeginCallbacks(o);
  int result = 0;
  try {
    result = a.MakeSfx(Window, FFileName, FOutput, FCommandLine, Folder, o);
  } catch (...) {
    EndCallbacks(o);
    throw;
  }
  EndCallbacks(o);
  return result;
}

bool TArchiveFile::OpenArchive(void* Window, uint32_t Mode) {
  DetectType();
  TArchiver& a = RequireArchiver();
  const bool password = !FOptions->job().empty();
  // The password comes from the component's own options and is replaced by an empty one on both
  // ways out, so a later listing does not inherit it.
  if (password) a.SetListPassword(FOptions->job());
  try {
    FHandle = a.OpenArchive(Window, FFileName, Mode);
  } catch (...) {
    if (password) a.SetListPassword("");
    throw;
  }
  if (password) a.SetListPassword("");
  FPasswordWanted = FHandle == 0 && a.ListPasswordWanted();
  return FHandle == 0;
}

void TArchiveFile::CompleteMember(TArchiverMemberInfo& Member) {
  auto& dll = dynamic_cast<TArchiverDll&>(*FArchiver->GetArchiverDll());
  const auto time = [&](int (TArchiverDll::*Get)(HARC, TArchiverFileTime&), TArchiverFileTime& Out) {
    // The library writes into a local, so a failed call cannot leave a partial value in Out. The
    // fallback is the member's DOS stamp, used for all three times, and 0 if that cannot be
    // converted.
    TArchiverFileTime t = 0;
    if ((dll.*Get)(FHandle, t) != 0) {
      Out = t;
    } else if (!DosDateTimeToUtcFileTime(Member.DosDate, Member.DosTime, Out)) {
      Out = 0;
    }
  };
  time(&TArchiverDll::GetWriteTimeEx, Member.LastWriteTime);
  time(&TArchiverDll::GetAccessTimeEx, Member.LastAccessTime);
  time(&TArchiverDll::GetCreateTimeEx, Member.CreationTime);
  uint64_t size = 0;
  Member.OriginalSize64 = dll.GetOriginalSizeEx(FHandle, size) != 0 ? size : Member.OriginalSize;
  size = 0;
  Member.CompressedSize64 = dll.GetCompressedSizeEx(FHandle, size) != 0 ? size : Member.CompressedSize;
  // The library's full name is preferred; the record's fixed field serves only when that call
  // fails.
  if (!dll.GetFileName(FHandle, FMemberName))
    FMemberName.assign(Member.FileName, strnlen(Member.FileName, sizeof Member.FileName));
}

int TArchiveFile::FindFirst(const std::string& Wildcard, TArchiverMemberInfo& Member) {
  // Cleared first, so after a search that finds nothing MemberName is empty and not the previous
  // member's. A result of 0 means Member was filled.
  FMemberName.clear();
  const int r = RequireArchiver().FindFirst(FHandle, Wildcard, Member);
  if (r == 0) CompleteMember(Member);
  return r;
}

int TArchiveFile::FindNext(TArchiverMemberInfo& Member) {
  FMemberName.clear();
  const int r = RequireArchiver().FindNext(FHandle, Member);
  if (r == 0) CompleteMember(Member);
  return r;
}

void TArchiveFile::CloseArchive() {
  RequireArchiver().CloseArchive(FHandle);
  // Zero means no open archive, so the closed handle is not used again.
  FHandle = 0;
}

// ---- routines --------------------------------------------------------------------------------

TArchiverType ArchiverTypeFromFileName(const std::string& FileName, bool ByExtension) {
  if (ByExtension) {
    struct TRow {
      const char* Ext;
      TArchiverType Type;
    };
    static const TRow rows[] = {
        {".7z", at7z},    {".exe", at7z},   {".run", at7z},   {".z", attTgz},   {".gz", attTgz},
        {".tgz", attTgz}, {".taz", attTgz}, {".a", attTar},   {".lib", attTar}, {".tar", attTar},
        {".deb", attTar}, {".rpm", attTar}, {".cpio", attTar}, {".bz2", attBZ2}, {".gza", attBga},
        {".bza", attBga}, {".gca", attGCA}, {".yz1", attYz1}, {".rar", attRar}, {".arj", attArj},
        {".jar", attZip}, {".ear", attZip}, {".war", attZip}, {".zip", attZip}, {".cab", attCab},
        {".lzh", attLha},
    };
    // The table holds lower-case extensions with their dot, so "SETUP.EXE" is looked up as ".exe"
    // and gives at7z.
    const std::string ext = LowerCaseStr(GetFileExt(FileName));
    for (const TRow& r : rows)
      if (ext == r.Ext) return r.Type;
    return attNone;
  }
  return CanSevenZipOpen(FileName) ? at7z : attNone;
}

