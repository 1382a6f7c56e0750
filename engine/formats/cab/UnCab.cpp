/*
 * Extracts cabinets, single or in sets, by driving libcabinet.so, which is bound at run time and
 * calls back into the component. The layer reaches files through a table of thunks; handle 1
 * stands for the output of the entry in progress, and other handles go to a stream handler.
 * ExtractAll goes over a cabinet twice: Enumerate adds up the sizes of the matching files, then a
 * second Copy extracts them, and Notify answers both passes. While extracting, a copy note opens
 * the output, writes fill it and a close note settles it; FAction is 2 while an output is open.
 * The context and the handler are let go when a run ends.
 */
#include "engine/formats/cab/UnCab.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/formats/cab/CabFormat.h"
#include "engine/base/DriverHelpers.h"

namespace {

// The output of the file being extracted, as the layer sees it.
constexpr intptr_t kOutputHandle = 1;

// A stream over a descriptor opened here (no link followed for files created).
class TDescriptorStream : public THandleStream32 {
 public:
  explicit TDescriptorStream(int Fd) : THandleStream32(Fd) {}
  ~TDescriptorStream() override {
    // Owning the descriptor here is what makes erasing an entry from the handler's table close the
    // file.
    if (Handle >= 0) ::close(Handle);
  }
};

// ---- the binding -------------------------------------------------------------------------------

constexpr const char* kLayerFile = "libcabinet.so";

// Guards the three variables below; BindLocked relies on its caller holding it.
std::mutex gBindLock;
std::string gBoundPath;  // the layer bound last (empty: none yet)
void* gLibrary = nullptr;
TCabDecompression gDecompression;

// The substitutes keep the four pointers callable when the layer is absent. IsCabinet and Copy
// answer with success, so callers must test Available or the null context that Create returns, not
// these results.
void* SubstituteCreate(const TCabFileOps*, int, TCabErrorRecord*, void*) { return nullptr; }
int SubstituteIsCabinet(void*, intptr_t, TCabInfo*) { return 1; }
int SubstituteCopy(void*, const char*, const char*, int, TCabNotify, void*) { return 1; }
int SubstituteDestroy(void*) { return 1; }

// Bound once from the library folder; again only when a program or a test names another.
void BindLocked() {
  // The two parts are joined as they are, so the folder has to end with its own separator.
  const std::string path = qp::outside::ArchiverLibraryFolder() + kLayerFile;
  if (path == gBoundPath) return;
  // Noted before the load is tried, so a load that failed is not tried again until the folder
  // changes.
  gBoundPath = path;
  gLibrary = LoadLibraryQuiet(path);
  TCabDecompression d;
  if (gLibrary) {
    d.Create = reinterpret_cast<TCabFDICreate>(qp::outside::LibraryEntry(gLibrary, "FDICreate"));
    d.IsCabinet = reinterpret_cast<TCabFDIIsCabinet>(qp::outside::LibraryEntry(gLibrary, "FDIIsCabinet"));
    d.Copy = reinterpret_cast<TCabFDICopy>(qp::outside::LibraryEntry(gLibrary, "FDICopy"));
    d.Destroy = reinterpret_cast<TCabFDIDestroy>(qp::outside::LibraryEntry(gLibrary, "FDIDestroy"));
    // The layer counts as present only with all four entries; if one is missing, the next line
    // replaces the whole set, so real and substitute functions are never mixed.
    d.Available = d.Create && d.IsCabinet && d.Copy && d.Destroy;
  }
  if (!d.Available) d = {SubstituteCreate, SubstituteIsCabinet, SubstituteCopy, SubstituteDestroy, false};
  gDecompression = d;
}

// ---- callbacks of the layer into the component ----------------------------------------------------

TUnCab* Self(void* User) { return static_cast<TUnCab*>(User); }

// User is the TUnCab that CreateContext passed to Create. In this thunk and those below, no C++
// exception may unwind through the layer's own frames, so each one becomes an error code and the
// failure value of that call: -1 for a handle, position or close, 0 for a byte count.
intptr_t ThunkOpen(const char* Name, int Flags, int Mode, int* Err, void* User) {
  try {
    return Self(User)->CabOpen(Name, Flags, Mode, *Err);
  } catch (...) {
    *Err = EIO;
    return -1;
  }
}
// A count of 0 can also mean the end of the file; the EIO set on an exception is what tells the
// two apart.
uint32_t ThunkRead(intptr_t Handle, void* Buffer, uint32_t Count, int* Err, void* User) {
  try {
    return Self(User)->CabRead(Handle, Buffer, Count, *Err);
  } catch (...) {
    *Err = EIO;
    return 0;
  }
}
uint32_t ThunkWrite(intptr_t Handle, const void* Buffer, uint32_t Count, int* Err, void* User) {
  try {
    return Self(User)->CabWrite(Handle, Buffer, Count, *Err);
  } catch (...) {
    *Err = EIO;
    return 0;
  }
}
int ThunkClose(intptr_t Handle, int* Err, void* User) {
  try {
    return Self(User)->CabClose(Handle, *Err);
  } catch (...) {
    *Err = EIO;
    return -1;
  }
}
int64_t ThunkSeek(intptr_t Handle, int64_t Distance, int Origin, int* Err, void* User) {
  try {
    return Self(User)->CabSeek(Handle, Distance, Origin, *Err);
  } catch (...) {
    *Err = EIO;
    return -1;
  }
}
int ThunkDelete(const char*, int* Err, void*) {
  *Err = EPERM;  // the reader deletes nothing
  return -1;
}
// This callback has no user argument of its own: the component comes from the note, where the
// layer puts the last argument of Copy. An exception becomes -1, which makes the layer abandon the
// call.
intptr_t ThunkNotify(int Kind, TCabNotification* Note) {
  try {
    return Self(Note->User)->Notify(Kind, *Note);
  } catch (...) {
    return -1;
  }
}

// The entries are matched by position, so their order must follow the fields of TCabFileOps.
const TCabFileOps kReaderOps = {CabAlloc,   CabFree,    ThunkOpen, ThunkRead,
                                ThunkWrite, ThunkClose, ThunkSeek, ThunkDelete};

// The folder and the name of a path, as the layer takes them.
void SplitCabinetPath(const std::string& Path, std::string& Folder, std::string& Name) {
  // The layer joins the two parts again to form the name it opens. Together they must spell the
  // path exactly as it was given to SetStartOffset, or the offset is not found.
  Folder = GetFilePath(Path);
  Name = GetFileName(Path);
}

// A next-cabinet name comes from the cabinet itself: only its last part names a file beside
// the cabinet, so a stored path cannot send the reader elsewhere.
std::string PlainCabinetName(const std::string& Stored) { return GetFileName(BackslashToSlash(Stored)); }

}  // namespace

// ---- shared support ------------------------------------------------------------------------------

ECabinetError::ECabinetError(int ACode, int AType)
    : std::runtime_error([&] {
        char text[64];
        std::snprintf(text, sizeof text, "Cabinet error %d (type %d)", ACode, AType);
        return std::string(text);
      }()),
      Code(ACode),
      Type(AType) {}

void RaiseCabinetError(int Code, int Type) { throw ECabinetError(Code, Type); }

// A request for 0 bytes gets 1, so a null result means only that memory ran out. Blocks are zeroed
// and must go back through CabFree.
void* CabAlloc(uint32_t Size) { return std::calloc(1, Size ? Size : 1); }
void CabFree(void* Block) { std::free(Block); }

// Packs three numbers into one word: the type in the low four bits, the level from bit 4, the
// memory from bit 8. Type 2, level 7 and memory 21 give 2 + 112 + 5376 = 5490, or 0x1572. Nothing
// is masked, so a level above 15 would run into the memory bits.
uint16_t TcompFromTypeLevelMemory(int Type, int Level, int Memory) {
  return static_cast<uint16_t>(Type + Level * 16 + Memory * 256);
}
// The window bits go into the high byte above type 3: a window of 21 gives 5376 + 3 = 5379, or
// 0x1503.
uint16_t TcompFromLzxWindow(int Window) { return static_cast<uint16_t>(Window * 256 + 3); }

const TCabDecompression& CabDecompression() {
  std::lock_guard<std::mutex> lock(gBindLock);
  BindLocked();
  return gDecompression;
}

// Can be non-null while Available is false, since a library that loads but lacks one of the
// entries keeps its handle here.
void* CabinetLibraryHandle() {
  std::lock_guard<std::mutex> lock(gBindLock);
  BindLocked();
  return gLibrary;
}

// ---- TStreamCabinetFileHandler ---------------------------------------------------------------------

TStreamCabinetFileHandler::TStreamCabinetFileHandler() = default;
TStreamCabinetFileHandler::~TStreamCabinetFileHandler() = default;

// A mapped stream stays the caller's: the handler neither frees nor closes it, so it must outlive
// its use here. A null stream removes the mapping.
void TStreamCabinetFileHandler::MapName(const std::string& Name, TStream* Stream) {
  if (Stream)
    FMapped[Name] = Stream;
  else
    FMapped.erase(Name);
}

// Lets a cabinet that begins inside a larger file be read as if it began at 0. An offset of 0 or
// less removes the entry.
void TStreamCabinetFileHandler::SetStartOffset(const std::string& Name, int64_t Offset) {
  if (Offset > 0)
    FStarts[Name] = Offset;
  else
    FStarts.erase(Name);
}

// The pointer is good only until Close erases the entry.
TStreamCabinetFileHandler::TEntry* TStreamCabinetFileHandler::Find(intptr_t Handle) {
  auto it = FOpen.find(Handle);
  return it == FOpen.end() ? nullptr : &it->second;
}

intptr_t TStreamCabinetFileHandler::Open(const std::string& Name, int Flags, int Mode, int& Error) {
  TEntry e;
  auto mapped = FMapped.find(Name);
  if (mapped != FMapped.end()) {
    e.Stream = mapped->second;
    // Each open starts at the beginning, as a fresh descriptor would. Opens of the same mapped
    // name share one stream and therefore one position, and a start offset set for the name is not
    // applied.
    e.Stream->SetPosition(0);
  } else {
    int oflags = O_CLOEXEC;
    if (Flags & CAB_OPEN_CREATE)
      oflags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | ((Flags & CAB_OPEN_EXCLUSIVE) ? O_EXCL : 0);
    else if (Flags & CAB_OPEN_READWRITE)
      oflags |= O_RDWR;
    else if (Flags & CAB_OPEN_WRITE)
      oflags |= O_WRONLY;
    else
      oflags |= O_RDONLY;
    // A mode of 0 would create a file without permissions, so it is replaced by read and write for
    // the owner alone.
    const int fd = ::open(Name.c_str(), oflags, Mode ? static_cast<mode_t>(Mode) : 0600);
    if (fd < 0) {
      Error = errno ? errno : EIO;
      return -1;
    }
    // The entry owns the descriptor before the seek below, so the early return after a failed seek
    // closes it.
    e.Owned = std::make_unique<TDescriptorStream>(fd);
    e.Stream = e.Owned.get();
    auto start = FStarts.find(Name);
    if (start != FStarts.end()) {
      e.Start = start->second;
      if (e.Stream->Seek(e.Start, soFromBeginning) != e.Start) {
        Error = EIO;
        return -1;
      }
    }
  }
  // Numbers count upward and are not given out again, so a handle kept after its Close finds
  // nothing instead of another file.
  const intptr_t h = FNextHandle++;
  FOpen.emplace(h, std::move(e));
  Error = 0;
  return h;
}

// Moves Count bytes in pieces the streams take (a read stops at the end of the file).
template <class Step>
uint32_t TStreamCabinetFileHandler::Transfer(intptr_t Handle, uint32_t Count, int& Error, bool Reading, Step&& Move) {
  TEntry* e = Find(Handle);
  if (!e) {
    Error = -1;
    return 0;
  }
  uint32_t done = 0;
  // Cleared so that a short read at the end of the file is not taken for a failure because of a
  // value left by an earlier call.
  errno = 0;
  while (done < Count) {
    // The streams take a signed 32-bit count, so a request is cut into pieces of at most 1 GiB.
    // With full transfers, a Count of 0xFFFFFFFF takes four: three of 0x40000000 and one of
    // 0x3FFFFFFF.
    const int32_t n = Move(*e->Stream, done, static_cast<int32_t>(std::min<uint32_t>(Count - done, 0x40000000u)));
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  // The end of the file is no error for a read; a failing read or write is.
  Error = done == Count ? 0 : (errno ? errno : (Reading ? 0 : EIO));
  return done;
}

uint32_t TStreamCabinetFileHandler::Read(intptr_t Handle, void* Buffer, uint32_t Count, int& Error) {
  return Transfer(Handle, Count, Error, true, [Buffer](TStream& S, uint32_t Done, int32_t Want) {
    return S.Read(static_cast<uint8_t*>(Buffer) + Done, Want);
  });
}

uint32_t TStreamCabinetFileHandler::Write(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error) {
  return Transfer(Handle, Count, Error, false, [Buffer](TStream& S, uint32_t Done, int32_t Want) {
    return S.Write(static_cast<const uint8_t*>(Buffer) + Done, Want);
  });
}

int TStreamCabinetFileHandler::Close(intptr_t Handle, int& Error) {
  // Erasing closes a descriptor the entry owns and leaves a mapped stream alone. An unknown handle
  // is no error.
  FOpen.erase(Handle);
  Error = 0;
  return 0;
}

int64_t TStreamCabinetFileHandler::Seek(intptr_t Handle, int64_t Distance, int Origin, int& Error) {
  TEntry* e = Find(Handle);
  if (!e) {
    Error = -1;
    return -1;
  }
  // Positions the layer sees are relative to Start. With a Start of 512, a seek to 100 from the
  // beginning goes to 612 in the file and is answered with 100.
  int64_t target = Distance;
  int origin = soFromBeginning;
  if (Origin == CAB_SEEK_SET)
    target = Distance + e->Start;
  else
    origin = Origin == CAB_SEEK_CUR ? soFromCurrent : soFromEnd;
  errno = 0;
  const int64_t pos = e->Stream->Seek(target, origin);
  // A position before Start lies outside the cabinet, whichever origin was used. A seek from the
  // beginning must also land exactly where it was sent.
  if (pos < e->Start || (Origin == CAB_SEEK_SET && pos != target)) {
    Error = errno ? errno : EINVAL;
    return -1;
  }
  Error = 0;
  return pos - e->Start;
}

int TStreamCabinetFileHandler::Delete(const std::string& Name, int& Error) {
  // lstat looks at a link itself, so a link fails the regular-file test and its target's mode
  // stays untouched. A failed removal shows only in Error; the result is 0 either way.
  struct stat st {};
  if (::lstat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
    (void)::chmod(Name.c_str(), st.st_mode | S_IWUSR);
  Error = ::unlink(Name.c_str()) == 0 ? 0 : errno;
  return 0;
}

// ---- TUnCab ----------------------------------------------------------------------------------------

TUnCab::TUnCab() = default;

TUnCab::~TUnCab() {
  // The handler is still alive at this point, as members go after this body, so files the layer
  // closes while being destroyed still reach it.
  if (FContext) CabDecompression().Destroy(FContext);
}

void TUnCab::CreateContext() {
  // Made once and kept until the run ends. With the substitutes bound, Create returns null, so the
  // context stays null and IsCabinet answers false.
  if (FContext) return;
  const TCabDecompression& d = CabDecompression();
  FContext = d.Create(&kReaderOps, static_cast<int>(FCpuType), &FErf, this);
}

intptr_t TUnCab::CabOpen(const char* Name, int Flags, int Mode, int& Error) {
  if (!FHandler) {
    Error = -1;
    return -1;
  }
  return FHandler->Open(Name, Flags, Mode, Error);
}

uint32_t TUnCab::CabRead(intptr_t Handle, void* Buffer, uint32_t Count, int& Error) {
  const uint32_t n = FHandler ? FHandler->Read(Handle, Buffer, Count, Error) : 0;
  // Only a positive code, a system error, is shown to the user; the -1 for an unknown handle or a
  // missing handler passes silently, and so does the end of the file with 0.
  if (n == 0 && Error > 0) {
    TEngineQuestion q;
    q.Text = "StdFdiRead error";
    q.Icon = emiError;
    EngineHost().AskQuestion(q);
  }
  return n;
}

uint32_t TUnCab::CabWrite(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error) {
  if (Handle != kOutputHandle) return FHandler ? FHandler->Write(Handle, Buffer, Count, Error) : 0;
  // A cancel stops the file in the middle rather than at its end.
  if (GetCancel() || RunStopped()) {
    Error = -1;
    return 0;
  }
  // CopyFile set this to the entry's size, and CloseFile accepts the entry only if it ends at
  // exactly 0. An entry of 100000 bytes written in blocks of 32768 goes to 67232, 34464, 1696 and
  // 0; the progress call reports the difference, 32768 after the first block.
  FEntryLeft -= Count;
  FBytesRemaining -= Count;
  if (FBytesRemaining < 0) FBytesRemaining = 0;
  DoProgress(FRunTotal, FCurrentSize, FCurrentSize - FEntryLeft);
  const int32_t n = WriteOutputBlock(FOutput, Buffer, true, static_cast<int32_t>(Count), 0);
  // Tested before the count, so a run stopped during the write is reported as a full disk and not
  // as a short write.
  if (RunStopped()) {
    Error = ENOSPC;
    return 0;
  }
  if (n < static_cast<int32_t>(Count)) {
    Error = EIO;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  Error = 0;
  return Count;
}

int TUnCab::CabClose(intptr_t Handle, int& Error) {
  Error = 0;
  // The output is not closed here: CloseFile still has to set its date and decide whether it is
  // kept.
  if (Handle == kOutputHandle) return 0;
  return FHandler ? FHandler->Close(Handle, Error) : 0;
}

int64_t TUnCab::CabSeek(intptr_t Handle, int64_t Distance, int Origin, int& Error) {
  const int64_t pos = FHandler ? FHandler->Seek(Handle, Distance, Origin, Error) : -1;
  if (pos < 0 && Error > 0) {
    TEngineQuestion q;
    q.Text = "StdFdiSeek error";
    q.Icon = emiError;
    EngineHost().AskQuestion(q);
  }
  return pos;
}

// Also makes the context that the Copy calls use, so in a run it must come before Enumerate.
bool TUnCab::IsCabinet(const std::string& FileName, TCabInfo& Information) {
  CreateContext();
  // ExtractAll has a handler in place already. For a call outside a run a temporary one is made,
  // and each way out below drops it again.
  const bool ownHandler = !FHandler;
  if (ownHandler) {
    FHandler = std::make_unique<TStreamCabinetFileHandler>();
    FHandler->SetStartOffset(FArchiveFile, FArcStartOffset > 0 ? FArcStartOffset : 0);
  }
  int err = 0;
  const intptr_t h = FHandler->Open(FileName, CAB_OPEN_READ | CAB_OPEN_BINARY, 0, err);
  if (h == -1) {
    if (ownHandler) FHandler.reset();
    RaiseError(FileName, "", "0", ERR_OPENING_FILE);
    return false;
  }
  Information = TCabInfo{};
  const bool yes = FContext && CabDecompression().IsCabinet(FContext, h, &Information) != 0;
  const int closed = FHandler->Close(h, err);
  if (ownHandler) FHandler.reset();
  if (closed != 0) RaiseError(FileName, "", "0", ERR_CLOSING_FILE);
  return yes;
}

void TUnCab::CheckResult(bool Ok) {
  // A failed call that left no error code in FErf is passed over without a message.
  if (Ok || !FErf.Error) return;
  if (FErf.Oper == CAB_ERR_USER_ABORT) {
    FStop = false;
    return;
  }
  // Output failures were reported where they happened (a full disk, a file not written);
  // a cancel is no error.
  if (GetCancel() || RunStopped()) return;
  if (FErf.Oper == CAB_ERR_WRITE) return;
  // Returns instead of throwing, so that ExtractAll can go on to the next cabinet of a set after
  // damage in this one.
  if (FErf.Oper == CAB_ERR_CORRUPT || FErf.Oper == CAB_ERR_NOT_CABINET) {
    DoError(FArchiveFile, FFileName, FCurrentCabinet, ERR_CORRUPT_INPUT);
    return;
  }
  // What remains is unexpected, so it is thrown as well as reported; the throw leaves the loop in
  // ExtractAll and goes to its catch.
  const ECabinetError e(FErf.Oper, FErf.Type);
  DoError(FCurrentCabinet, e.what(), "0", ERR_OPENING_FILE);
  throw e;
}

void TUnCab::Enumerate(const std::string& Cabinet) {
  std::string folder, name;
  SplitCabinetPath(Cabinet, folder, name);
  // Makes Notify only add up sizes during this Copy. It is cleared again before CheckResult, which
  // may throw; left set, it would keep later notes from extracting.
  FCounting = true;
  FTotalUnpacked = FTotalPacked = 0;
  const bool ok = CabDecompression().Copy(FContext, name.c_str(), folder.c_str(), 0, ThunkNotify, this) != 0;
  FCounting = false;
  CheckResult(ok);
  // The totals cover this cabinet alone, so in a set the progress starts afresh with each one.
  SetRunTotal(FTotalUnpacked);
  FBytesRemaining = FTotalUnpacked;
}

intptr_t TUnCab::Notify(int Kind, TCabNotification& Note) {
  if (FCounting) {
    if (Kind == CAB_NOTE_COPY_FILE && !GetCancel()) {
      const std::string name = qp::cab::HostName(Note.Name1 ? Note.Name1 : "", Note.Attributes);
      // The same test as in CopyFile, so the total counts the files that the second pass will take
      // up.
      if (FileSpecMatch(name)) {
        FTotalPacked += Note.Size;
        FTotalUnpacked += Note.Size;
        // With the date in the high half, comparing the numbers compares dates first and times
        // second: 0x5A21 and 0x6000 give 0x5A216000, which is below 0x5A220000, the next date at
        // time 0.
        const uint32_t date = (static_cast<uint32_t>(Note.Date) << 16) | Note.Time;
        if (date > FMaxFileDate) FMaxFileDate = date;
      }
    }
    // For a copy note, 0 tells the layer to skip the file, so this pass creates no output; -1 ends
    // the call.
    return GetCancel() ? -1 : 0;
  }
  intptr_t result = 0;
  switch (Kind) {
    case CAB_NOTE_CABINET_INFO:
      // ExtractAll sets -1 for "none seen yet". The index stays that of the cabinet the run began
      // with, which PartialFile compares against.
      if (FFirstCabinet < 0) FFirstCabinet = Note.CabinetIndex;
      // Only the first information note of a Copy is taken. If the layer goes on into a following
      // cabinet within the same call, FNextCabinet still names the successor of the one the call
      // began with.
      if (FTakeCabinetInfo) {
        FTakeCabinetInfo = false;
        FNextCabinet = Note.Name1 ? Note.Name1 : "";
        FNextDisk = Note.Name2 ? Note.Name2 : "";
        FCabinetPath = Note.Name3 ? Note.Name3 : "";
        FSetId = Note.SetId;
        FCabinetNumber = Note.CabinetIndex;
      }
      break;
    case CAB_NOTE_COPY_FILE:
      result = CopyFile(Note);
      break;
    case CAB_NOTE_CLOSE_FILE:
      CloseFile(Note);
      // The layer expects a nonzero answer here; 0 would count as a failed close and end the Copy.
      result = 1;
      break;
    case CAB_NOTE_NEXT_CABINET:
      result = NextCabinet(Note);
      break;
    case CAB_NOTE_PARTIAL_FILE:
      PartialFile(Note);
      break;
    default:
      break;
  }
  if (FStop || GetCancel()) {
    // CopyFile may just have opened an output. With -1 as the answer the layer sends no close note
    // for it, so it has to be discarded here.
    if (Kind == CAB_NOTE_COPY_FILE && FAction == 2) AbandonOutput();
    return -1;
  }
  return result;
}

void TUnCab::PartialFile(const TCabNotification& Note) {
  // A file begun in an earlier cabinet of the set is read from where it begins: in a run
  // started there it was already extracted; in a run started at this cabinet it cannot be,
  // and a run that passed over it quietly would end as if all went well.
  if (Note.CabinetIndex != FFirstCabinet || GetCancel()) return;
  const std::string name = qp::cab::HostName(Note.Name1 ? Note.Name1 : "", Note.Attributes);
  if (!FileSpecMatch(name)) return;
  DoError(FArchiveFile, name, FCurrentCabinet, ERR_VOLUME_OUT_OF_SEQUENCE);
}

intptr_t TUnCab::CopyFile(TCabNotification& Note) {
  // No output is open yet. The returns before FAction becomes 2 skip the entry and leave nothing
  // for CloseFile or AbandonOutput to undo.
  FAction = 1;
  FCurrentSize = Note.Size;
  FEntryLeft = Note.Size;
  const uint32_t attributes = Note.Attributes;
  SetEntryAttributes(attributes);
  const std::string name = qp::cab::HostName(Note.Name1 ? Note.Name1 : "", Note.Attributes);
  // Nothing is taken off FBytesRemaining here, because Enumerate did not count files that fail the
  // match.
  if (!FileSpecMatch(name) || GetCancel()) return 0;
  SetCurrentFileName(name);
  CurrentEntry().UnpackedSize = Note.Size;
  // A cabinet compresses whole folders of files and records no packed size for a single one, so
  // the unpacked size stands in for it.
  CurrentEntry().PackedSize = Note.Size;
  const bool isFolder = (attributes & qp::cab::kAttrDirectory) != 0;
  if (!DoBeginFile(isFolder)) {
    // This file was counted by Enumerate but is not extracted, so its size is taken off and its
    // progress shown as complete.
    FBytesRemaining -= Note.Size;
    DoProgress(FRunTotal, Note.Size, Note.Size);
    return 0;
  }
  if (isFolder) {
    // A folder entry carries no data: its folder is made, with its date once the run ends.
    if (WritesFiles() && FUseStoredDirs && CreateOutputFolder(FOutFileName)) {
      TUnBaseOutput none;
      SetOutputFileTime(none, FOutFileName, attributes & 0x37,
                        (static_cast<uint32_t>(Note.Date) << 16) | Note.Time);
    }
    return 0;
  }
  if (!OpenEntryOutput(FOutput, FOutFileName, FFileName)) {
    // A file that cannot be made ends the run; a name refused in test mode was reported.
    if (WritesFiles()) *CancelPtr() = true;
    else UncountEntry();
    return 0;
  }
  FAction = 2;
  return kOutputHandle;
}

void TUnCab::CloseFile(TCabNotification& Note) {
  const bool damaged = Note.Error != CAB_ERR_NONE;
  // Kept in a variable because FinishOutput sets FAction back to 1 before the value is needed
  // again.
  const bool writing = FAction == 2;
  // An entry passes only if the layer reported no error and exactly the announced number of bytes
  // arrived; a size too small or too large fails it.
  bool pass = writing && !damaged && FEntryLeft == 0;
  const std::string name = WritesFiles() ? FOutFileName : FFileName;
  if (writing && !pass) {
    UncountEntry();
    // Output failures were reported by the output routine; a cancel is no error.
    if (!GetCancel() && !RunStopped() && Note.Error != CAB_ERR_WRITE && Note.Error != CAB_ERR_USER_ABORT)
      DoError(FArchiveFile, FFileName, FCurrentCabinet, ERR_CORRUPT_INPUT);
  }
  // The file takes its name only when the entry passed; a failed one goes, and an old file
  // of that name stays as it was.
  FinishOutput(Note);
  if (!writing) return;
  bool committed = true;
  // Settling can turn a pass into a failure, never the reverse. It is given a failure when the run
  // was cancelled, even if the data was complete.
  pass = SettleEntryOutput(pass && !GetCancel(), name, committed) && pass;
  if (!GetCancel()) {
    // Keeps the time spent in OnEnd or in an error message out of the run's timing. The timer is
    // resumed on an exception too, before ThunkNotify turns that into -1.
    PauseTimer();
    try {
      if (OnEnd)
        OnEnd(this, name, pass);
      else if (!pass && committed)
        DoError(name, "", "0", ERR_CRC_CHECK);
    } catch (...) {
      ResumeTimer();
      throw;
    }
    ResumeTimer();
  }
}

// For an entry whose close note will not come. The entry is taken out of the count, and FAction
// goes back to 1 so that the cleanup in ExtractAll does not do this a second time.
void TUnCab::AbandonOutput() {
  // The file of an entry that never reached its end goes; an old file of its name stays.
  FOutput.Temp.Discard();
  CloseOutputStream(FOutput);
  UncountEntry();
  FAction = 1;
}

void TUnCab::FinishOutput(const TCabNotification& Note) {
  // Only the DOS attributes count on this host (not the name and executable marks).
  SetOutputFileTime(FOutput, FOutFileName, Note.Attributes & 0x37,
                    (static_cast<uint32_t>(Note.Date) << 16) | Note.Time);
  FAction = 1;
}

intptr_t TUnCab::NextCabinet(TCabNotification& Note) {
  const std::string stored = PlainCabinetName(Note.Name);
  std::string path = AppendBackslash(BackslashToSlash(Note.Path)) + stored;
  FVolumeName = path;
  if (!FVolumes) FVolumes = std::make_unique<TZipVolumes>(*this);
  if (!FVolumes->GetNextVolume(path, FCabinetNumber + 1)) {
    // The flag makes the loop in ExtractAll end as well; the -1 alone ends only the current Copy.
    FStop = true;
    return -1;
  }
  // Remembered under the stored name in lower case, so that ExtractAll, when it comes to the same
  // cabinet, starts from the place found here.
  FFoundCabinets[LowerCaseStr(stored)] = path;
  const std::string folder = GetFilePath(path);
  const std::string file = GetFileName(path);
  // A path cut short could name a different file, so one that is too long ends the run instead.
  if (folder.size() > 255 || file.size() > 255) {
    FStop = true;
    return -1;
  }
  // The layer opens the next cabinet from these two buffers, so the place found has to be written
  // back into the note.
  std::snprintf(Note.Path, sizeof Note.Path, "%s", folder.c_str());
  std::snprintf(Note.Name, sizeof Note.Name, "%s", file.c_str());
  return 0;
}

void TUnCab::ExtractAll(TStream* /*Stream*/, int /*Arg*/) {
  try {
    const TCabDecompression& lib = CabDecompression();
    if (!lib.Available) {
      RaiseError(FArchiveFile, "", "0", ERR_CABINET_LIBRARY_NOT_FOUND);
      return;
    }
    FHandler = std::make_unique<TStreamCabinetFileHandler>();
    FVolumes = std::make_unique<TZipVolumes>(*this);
    FFoundCabinets.clear();
    FFirstCabinet = -1;
    std::string current = FArchiveFile;
    FStop = false;
    // Only the first file gets an offset; the other cabinets of a set are read from their
    // beginning.
    FHandler->SetStartOffset(current, FArcStartOffset > 0 ? FArcStartOffset : 0);
    TCabInfo info{};
    FCurrentCabinet = current;
    if (!PathExists(current)) {
      DoError(current, "", "0", ERR_OPENING_FILE);
    } else if (!IsCabinet(current, info) || !FContext) {
      DoError(current, "", "0", ERR_CORRUPT_INPUT);
    } else {
      Enumerate(current);
      // Names are expanded before they are compared, so one cabinet reached by two spellings of
      // its path counts once. The first one is entered at the start, so a set leading back to it
      // ends too.
      std::set<std::string> visited{ExpandName(current)};
      while (!GetCancel() && !FStop) {
        // Set after Enumerate, so the note of the extracting pass fills the fields. FNextCabinet
        // is emptied as well; otherwise a Copy that sends no such note would leave the previous
        // name and the loop would follow it.
        FTakeCabinetInfo = true;
        FNextCabinet.clear();
        std::string folder, name;
        SplitCabinetPath(current, folder, name);
        FCurrentCabinet = current;
        const bool ok = lib.Copy(FContext, name.c_str(), folder.c_str(), 0, ThunkNotify, this) != 0;
        CheckResult(ok);
        // Damage does not end a set: its next cabinet may still hold readable files. Other
        // failures do.
        if (!ok && FErf.Oper != CAB_ERR_CORRUPT) break;
        const std::string next = PlainCabinetName(FNextCabinet);
        // Besides a cancel or a stop, the run ends when the cabinet names no successor or names
        // itself.
        if (GetCancel() || FStop || RunStopped() || next.empty() || CompareNames(next, name) == 0) break;
        // The cabinets of a set lie beside its first one (unless the user pointed elsewhere).
        auto found = FFoundCabinets.find(LowerCaseStr(next));
        std::string nextPath = found != FFoundCabinets.end() ? found->second : GetFilePath(FArchiveFile) + next;
        if (!FVolumes->GetNextVolume(nextPath, FCabinetNumber + 1)) break;
        // A set whose names lead back to a cabinet already read ends there.
        if (!visited.insert(ExpandName(nextPath)).second) break;
        current = nextPath;
        FVolumeName = current;
        FTotalPacked = FTotalUnpacked = 0;
        Enumerate(current);
      }
    }
  } catch (...) {
    // Reported where it was raised.
  }
  // Reached after an exception too. FAction is still 2 if the layer gave up in the middle of an
  // entry, for example on damaged data, without a close note.
  if (FAction == 2) AbandonOutput();
  CloseOutputStream(FOutput);
  // The layer keeps the cabinets of a set open between calls; a run's end lets them go.
  if (FContext) {
    CabDecompression().Destroy(FContext);
    // Cleared so that the destructor does not destroy it again and the next run makes a new one.
    FContext = nullptr;
  }
  // Goes after the context, because destroying that can still close cabinets through CabClose,
  // which needs the handler.
  FHandler.reset();
}
