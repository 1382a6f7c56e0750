// The decompression interface of the cabinet layer over libmspack. libmspack parses the
// cabinet and decompresses; every file access goes through an mspack_system whose
// operations are the caller's, and the "output file" of an extraction is the handle that the
// caller returned for that file, so every decompressed block reaches the caller's write
// operation. The file-by-file walk with its notifications is built here from the cabinet's own
// file entries (read with the engine's cabinet records), which also say which files run over a
// cabinet boundary.
#include <mspack.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "engine/formats/cab/CabFormat.h"
#include "platform/archiverapi/CabinetApi.h"

#define CAB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace cab = qp::cab;

// The name under which an extraction opens its output; the open returns the caller's handle.
constexpr const char* kOutputName = "\x01output";

struct TFdi;

struct TSystem {
  mspack_system Sys;  // first: libmspack hands this pointer back
  TFdi* Owner;
};

struct TMsFile {
  TFdi* Owner;
  intptr_t Handle;
  bool Output;
};

struct TSetCabinet {
  std::string Path;
  mscabd_cabinet* Cab = nullptr;
  cab::CabDirectory Dir;
  int FolderBase = 0;  // index of its first folder in the set's folder list
};

struct TFdi {
  TSystem System{};
  TCabFileOps Ops{};
  TCabErrorRecord* Err = nullptr;
  void* User = nullptr;
  mscab_decompressor* Decompressor = nullptr;
  std::deque<TSetCabinet> Set;  // stable addresses: libmspack keeps the file names
  intptr_t OutHandle = 0;
  bool WriteFailed = false;
  int WriteErrno = 0;

  void Fail(int Code, int Type = 0) {
    if (!Err) return;
    Err->Oper = Code;
    Err->Type = Type;
    Err->Error = 1;
  }
  void CloseSet() {
    if (!Set.empty() && Set.front().Cab) Decompressor->close(Decompressor, Set.front().Cab);
    Set.clear();
  }
};

TFdi* OwnerOf(mspack_system* Self) { return reinterpret_cast<TSystem*>(Self)->Owner; }
TMsFile* FileOf(mspack_file* F) { return reinterpret_cast<TMsFile*>(F); }

mspack_file* SysOpen(mspack_system* Self, const char* Name, int Mode) {
  TFdi* f = OwnerOf(Self);
  intptr_t handle;
  bool output = false;
  if (Mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(Name, kOutputName) == 0) {
    handle = f->OutHandle;
    output = true;
  } else if (Mode == MSPACK_SYS_OPEN_READ) {
    int err = 0;
    handle = f->Ops.Open(Name, CAB_OPEN_READ | CAB_OPEN_BINARY, 0, &err, f->User);
    if (handle == -1) return nullptr;
  } else {
    return nullptr;  // the layer never writes anything but outputs
  }
  auto* file = new (std::nothrow) TMsFile{f, handle, output};
  if (!file && !output) {
    int err = 0;
    f->Ops.Close(handle, &err, f->User);
  }
  return reinterpret_cast<mspack_file*>(file);
}

void SysClose(mspack_file* File) {
  TMsFile* m = FileOf(File);
  if (!m) return;
  if (!m->Output) {
    int err = 0;
    m->Owner->Ops.Close(m->Handle, &err, m->Owner->User);
  }
  delete m;
}

// Every operation takes a file that may be null: libmspack passes one on some damaged input.
int SysRead(mspack_file* File, void* Buffer, int Bytes) {
  TMsFile* m = FileOf(File);
  if (!m || m->Output || Bytes < 0) return -1;
  int err = 0;
  const uint32_t n = m->Owner->Ops.Read(m->Handle, Buffer, static_cast<uint32_t>(Bytes), &err, m->Owner->User);
  if (n == 0 && err != 0) return -1;
  return n > static_cast<uint32_t>(Bytes) ? -1 : static_cast<int>(n);
}

int SysWrite(mspack_file* File, void* Buffer, int Bytes) {
  TMsFile* m = FileOf(File);
  if (!m || !m->Output || Bytes < 0) return -1;
  int err = 0;
  const uint32_t n = m->Owner->Ops.Write(m->Handle, Buffer, static_cast<uint32_t>(Bytes), &err, m->Owner->User);
  if (n != static_cast<uint32_t>(Bytes)) {
    m->Owner->WriteFailed = true;
    m->Owner->WriteErrno = err;
    return n > static_cast<uint32_t>(Bytes) ? -1 : static_cast<int>(n);
  }
  return Bytes;
}

int SysSeek(mspack_file* File, off_t Offset, int Mode) {
  TMsFile* m = FileOf(File);
  if (!m || m->Output) return -1;
  const int origin = Mode == MSPACK_SYS_SEEK_START ? CAB_SEEK_SET
                     : Mode == MSPACK_SYS_SEEK_CUR ? CAB_SEEK_CUR
                                                   : CAB_SEEK_END;
  int err = 0;
  return m->Owner->Ops.Seek(m->Handle, Offset, origin, &err, m->Owner->User) < 0 ? 1 : 0;
}

off_t SysTell(mspack_file* File) {
  TMsFile* m = FileOf(File);
  if (!m || m->Output) return -1;
  int err = 0;
  return static_cast<off_t>(m->Owner->Ops.Seek(m->Handle, 0, CAB_SEEK_CUR, &err, m->Owner->User));
}

void SysMessage(mspack_file*, const char*, ...) {}

void* SysAlloc(mspack_system*, size_t Bytes) { return std::malloc(Bytes); }

// libmspack's own memory comes from the C library: its free gives no context to find the
// caller's allocator by.
void SysFree(void* Block) { std::free(Block); }

void SysCopy(void* Src, void* Dest, size_t Bytes) { std::memmove(Dest, Src, Bytes); }

int MapError(int MsError) {
  switch (MsError) {
    case MSPACK_ERR_OK: return CAB_ERR_NONE;
    case MSPACK_ERR_OPEN: return CAB_ERR_OPEN;
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK: return CAB_ERR_READ;
    case MSPACK_ERR_NOMEMORY: return CAB_ERR_MEMORY;
    case MSPACK_ERR_SIGNATURE: return CAB_ERR_NOT_CABINET;
    case MSPACK_ERR_WRITE: return CAB_ERR_WRITE;
    default: return CAB_ERR_CORRUPT;
  }
}

// Reads through the caller's operations at absolute positions of an open handle.
cab::CabReadAt ReaderOf(TFdi* F, intptr_t Handle) {
  return [F, Handle](int64_t Position, void* Buffer, int32_t Count) -> int32_t {
    int err = 0;
    if (F->Ops.Seek(Handle, Position, CAB_SEEK_SET, &err, F->User) != Position) return -1;
    const uint32_t n = F->Ops.Read(Handle, Buffer, static_cast<uint32_t>(Count), &err, F->User);
    return n > static_cast<uint32_t>(Count) ? -1 : static_cast<int32_t>(n);
  };
}

// The cabinet's own records, read through the caller's operations.
int ReadDirectory(TFdi* F, const std::string& Path, cab::CabDirectory& Dir) {
  int err = 0;
  const intptr_t h = F->Ops.Open(Path.c_str(), CAB_OPEN_READ | CAB_OPEN_BINARY, 0, &err, F->User);
  if (h == -1) return CAB_ERR_OPEN;
  const int64_t size = F->Ops.Seek(h, 0, CAB_SEEK_END, &err, F->User);
  const cab::CabReadResult r = cab::ReadCabDirectory(ReaderOf(F, h), 0, size, Dir);
  F->Ops.Close(h, &err, F->User);
  switch (r) {
    case cab::CabReadResult::Ok: return CAB_ERR_NONE;
    case cab::CabReadResult::NotCabinet: return CAB_ERR_NOT_CABINET;
    default: return CAB_ERR_CORRUPT;
  }
}

bool FolderSplitAfter(const cab::CabDirectory& Dir) {
  for (const cab::CabFile& f : Dir.Files)
    if (f.FolderIndex == cab::kContinuedToNext || f.FolderIndex == cab::kContinuedPrevAndNext) return true;
  return false;
}

// Opens Path as the next cabinet of the set (or as the first one) and joins it.
int JoinCabinet(TFdi* F, const std::string& Path, TSetCabinet*& Joined) {
  TSetCabinet c;
  c.Path = Path;
  int code = ReadDirectory(F, Path, c.Dir);
  if (code != CAB_ERR_NONE) return code;
  if (!F->Set.empty()) {
    const TSetCabinet& last = F->Set.back();
    if (!(last.Dir.Header.Flags & cab::kNextCabinet) || !(c.Dir.Header.Flags & cab::kPrevCabinet) ||
        last.Dir.Header.SetId != c.Dir.Header.SetId ||
        c.Dir.Header.CabinetIndex != static_cast<uint16_t>(last.Dir.Header.CabinetIndex + 1))
      return CAB_ERR_WRONG_CABINET;
    c.FolderBase = last.FolderBase + static_cast<int>(last.Dir.Folders.size()) - (FolderSplitAfter(last.Dir) ? 1 : 0);
  }
  F->Set.push_back(std::move(c));
  TSetCabinet& added = F->Set.back();
  added.Cab = F->Decompressor->open(F->Decompressor, added.Path.c_str());
  if (!added.Cab) {
    code = MapError(F->Decompressor->last_error(F->Decompressor));
    F->Set.pop_back();
    return code == CAB_ERR_NONE ? CAB_ERR_CORRUPT : code;
  }
  if (F->Set.size() > 1) {
    TSetCabinet& before = F->Set[F->Set.size() - 2];
    if (F->Decompressor->append(F->Decompressor, before.Cab, added.Cab) != MSPACK_ERR_OK) {
      F->Decompressor->close(F->Decompressor, added.Cab);
      F->Set.pop_back();
      return CAB_ERR_WRONG_CABINET;
    }
  }
  Joined = &added;
  return CAB_ERR_NONE;
}

// The set's entry for a file of cabinet C: same name, size, offset and folder.
mscabd_file* FindFile(TFdi* F, const TSetCabinet& C, const cab::CabFile& Raw) {
  if (F->Set.empty() || !F->Set.front().Cab) return nullptr;
  int folder;
  if (Raw.FolderIndex == cab::kContinuedToNext)
    folder = C.FolderBase + static_cast<int>(C.Dir.Folders.size()) - 1;
  else
    folder = C.FolderBase + Raw.FolderIndex;
  mscabd_cabinet* set = F->Set.front().Cab;
  for (mscabd_file* file = set->files; file; file = file->next) {
    if (file->length != Raw.Size || file->offset != Raw.FolderOffset ||
        std::strcmp(file->filename, Raw.Name.c_str()) != 0)
      continue;
    int index = 0;
    mscabd_folder* fo = set->folders;
    while (fo && fo != file->folder) {
      fo = fo->next;
      ++index;
    }
    if (fo && index == folder) return file;
  }
  return nullptr;
}

std::string FolderOf(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

void CopyText(char* To, const std::string& From) {
  const std::size_t n = std::min<std::size_t>(From.size(), 255);
  std::memcpy(To, From.data(), n);
  To[n] = 0;
}

// Asks for and joins the cabinets that a file beginning in C runs into. False when the
// caller gave up (Aborted) or a cabinet could not be joined (Code).
bool JoinFollowing(TFdi* F, TCabNotify Notify, void* User, bool& Aborted, int& Code) {
  for (;;) {
    const TSetCabinet& last = F->Set.back();
    if (!(last.Dir.Header.Flags & cab::kNextCabinet)) return true;
    TCabNotification n{};
    n.User = User;
    n.Name1 = last.Dir.NextCabinet.c_str();
    n.Name2 = last.Dir.NextDisk.c_str();
    n.SetId = last.Dir.Header.SetId;
    n.CabinetIndex = static_cast<uint16_t>(last.Dir.Header.CabinetIndex + 1);
    // A set's cabinets are looked for beside its first one.
    CopyText(n.Path, FolderOf(F->Set.front().Path));
    CopyText(n.Name, last.Dir.NextCabinet);
    n.Name3 = n.Path;
    if (Notify(CAB_NOTE_NEXT_CABINET, &n) == -1) {
      Aborted = true;
      return false;
    }
    TSetCabinet* joined = nullptr;
    Code = JoinCabinet(F, std::string(n.Path) + n.Name, joined);
    if (Code != CAB_ERR_NONE) return false;
    // The folder runs on when the new cabinet passes a file on again.
    bool runsOn = false;
    for (const cab::CabFile& f : joined->Dir.Files)
      if (f.FolderIndex == cab::kContinuedPrevAndNext) runsOn = true;
    if (!runsOn) return true;
  }
}

int WalkCabinet(TFdi* F, std::size_t Index, TCabNotify Notify, void* User) {
  const TSetCabinet& C = F->Set[Index];
  TCabNotification info{};
  info.User = User;
  info.Name1 = C.Dir.NextCabinet.c_str();
  info.Name2 = C.Dir.NextDisk.c_str();
  const std::string folder = FolderOf(C.Path);
  info.Name3 = folder.c_str();
  info.SetId = C.Dir.Header.SetId;
  info.CabinetIndex = C.Dir.Header.CabinetIndex;
  if (Notify(CAB_NOTE_CABINET_INFO, &info) == -1) return CAB_ERR_USER_ABORT;
  const std::size_t index = Index;
  const std::size_t count = C.Dir.Files.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The set may grow while files are extracted; entries stay where they are in a deque.
    const TSetCabinet& cab = F->Set[index];
    const cab::CabFile raw = cab.Dir.Files[i];
    TCabNotification n{};
    n.User = User;
    n.Size = static_cast<int32_t>(raw.Size);
    n.Name1 = raw.Name.c_str();
    n.Date = raw.Date;
    n.Time = raw.Time;
    n.Attributes = raw.Attributes;
    n.FolderIndex = raw.FolderIndex;
    n.SetId = cab.Dir.Header.SetId;
    n.CabinetIndex = cab.Dir.Header.CabinetIndex;
    if (raw.FolderIndex == cab::kContinuedFromPrev || raw.FolderIndex == cab::kContinuedPrevAndNext) {
      if (Notify(CAB_NOTE_PARTIAL_FILE, &n) == -1) return CAB_ERR_USER_ABORT;
      continue;
    }
    const intptr_t handle = Notify(CAB_NOTE_COPY_FILE, &n);
    if (handle == -1) return CAB_ERR_USER_ABORT;
    if (handle == 0) continue;
    int fileError = CAB_ERR_NONE;
    if (raw.FolderIndex == cab::kContinuedToNext && index + 1 == F->Set.size()) {
      bool aborted = false;
      int code = CAB_ERR_NONE;
      if (!JoinFollowing(F, Notify, User, aborted, code)) {
        if (aborted) {
          // The output the caller opened is closed as failed before the walk stops.
          n.Handle = handle;
          n.Error = CAB_ERR_USER_ABORT;
          Notify(CAB_NOTE_CLOSE_FILE, &n);
          return CAB_ERR_USER_ABORT;
        }
        fileError = code;
      }
    }
    if (fileError == CAB_ERR_NONE) {
      mscabd_file* file = FindFile(F, F->Set[index], raw);
      if (!file) {
        fileError = CAB_ERR_CORRUPT;
      } else {
        F->OutHandle = handle;
        F->WriteFailed = false;
        const int r = F->Decompressor->extract(F->Decompressor, file, kOutputName);
        if (r != MSPACK_ERR_OK) fileError = F->WriteFailed ? CAB_ERR_WRITE : MapError(r);
      }
    }
    n.Handle = handle;
    n.Error = fileError;
    if (Notify(CAB_NOTE_CLOSE_FILE, &n) == -1) return CAB_ERR_USER_ABORT;
    // An output the caller could not take ends the walk (a full disk, a cancel).
    if (fileError == CAB_ERR_WRITE) {
      F->Fail(CAB_ERR_WRITE, F->WriteErrno);
      return CAB_ERR_WRITE;
    }
  }
  return CAB_ERR_NONE;
}

}  // namespace

CAB_EXPORT void* FDICreate(const TCabFileOps* Ops, int /*CpuType*/, TCabErrorRecord* Err, void* User) {
  if (Err) *Err = TCabErrorRecord{};
  int selftest = 0;
  MSPACK_SYS_SELFTEST(selftest);
  if (!Ops || selftest != MSPACK_ERR_OK) {
    if (Err) *Err = {CAB_ERR_MEMORY, selftest, 1};
    return nullptr;
  }
  auto* f = new (std::nothrow) TFdi;
  if (!f) {
    if (Err) *Err = {CAB_ERR_MEMORY, 0, 1};
    return nullptr;
  }
  f->Ops = *Ops;
  f->Err = Err;
  f->User = User;
  f->System.Owner = f;
  mspack_system& s = f->System.Sys;
  s.open = SysOpen;
  s.close = SysClose;
  s.read = SysRead;
  s.write = SysWrite;
  s.seek = SysSeek;
  s.tell = SysTell;
  s.message = SysMessage;
  s.alloc = SysAlloc;
  s.free = SysFree;
  s.copy = SysCopy;
  s.null_ptr = nullptr;
  f->Decompressor = mspack_create_cab_decompressor(&s);
  if (!f->Decompressor) {
    delete f;
    if (Err) *Err = {CAB_ERR_MEMORY, 0, 1};
    return nullptr;
  }
  // Larger input pieces: fewer read calls through the caller's operations.
  f->Decompressor->set_param(f->Decompressor, MSCABD_PARAM_DECOMPBUF, 65536);
  return f;
}

CAB_EXPORT int FDIIsCabinet(void* Context, intptr_t Handle, TCabInfo* Info) {
  auto* f = static_cast<TFdi*>(Context);
  if (!f) return 0;
  int err = 0;
  const int64_t start = f->Ops.Seek(Handle, 0, CAB_SEEK_CUR, &err, f->User);
  if (start < 0) return 0;
  cab::CabDirectory dir;
  if (cab::ReadCabHeader(ReaderOf(f, Handle), start, dir) != cab::CabReadResult::Ok) return 0;
  if (Info) {
    Info->CabinetSize = dir.Header.CabinetSize;
    Info->FolderCount = dir.Header.FolderCount;
    Info->FileCount = dir.Header.FileCount;
    Info->SetId = dir.Header.SetId;
    Info->CabinetIndex = dir.Header.CabinetIndex;
    Info->HasReserve = (dir.Header.Flags & cab::kReservePresent) != 0;
    Info->HasPrev = (dir.Header.Flags & cab::kPrevCabinet) != 0;
    Info->HasNext = (dir.Header.Flags & cab::kNextCabinet) != 0;
  }
  return 1;
}

CAB_EXPORT int FDICopy(void* Context, const char* Name, const char* Path, int /*Flags*/, TCabNotify Notify,
                       void* User) {
  auto* f = static_cast<TFdi*>(Context);
  if (!f || !Name || !Notify) return 0;
  if (f->Err) *f->Err = TCabErrorRecord{};
  const std::string full = std::string(Path ? Path : "") + Name;
  // A cabinet joined while a file ran into it is walked from the set; any other starts anew.
  TSetCabinet* cabinet = nullptr;
  for (TSetCabinet& c : f->Set)
    if (c.Path == full) cabinet = &c;
  if (!cabinet) {
    int code = CAB_ERR_NONE;
    if (!f->Set.empty()) {
      code = JoinCabinet(f, full, cabinet);
      if (code == CAB_ERR_WRONG_CABINET) {
        f->CloseSet();
        code = JoinCabinet(f, full, cabinet);
      }
    } else {
      code = JoinCabinet(f, full, cabinet);
    }
    if (code != CAB_ERR_NONE) {
      f->Fail(code);
      return 0;
    }
  }
  std::size_t index = 0;
  while (&f->Set[index] != cabinet) ++index;
  const int code = WalkCabinet(f, index, Notify, User);
  if (code != CAB_ERR_NONE) {
    f->Fail(code, code == CAB_ERR_WRITE ? f->WriteErrno : 0);
    return 0;
  }
  return 1;
}

CAB_EXPORT int FDIDestroy(void* Context) {
  auto* f = static_cast<TFdi*>(Context);
  if (!f) return 0;
  f->CloseSet();
  mspack_destroy_cab_decompressor(f->Decompressor);
  delete f;
  return 1;
}
