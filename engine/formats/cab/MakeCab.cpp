/*
 * Creates cabinets by driving a cabinet library, bound at run time, and lists the names in an
 * existing cabinet. DoCompress refuses what cannot be written; WriteEntries then opens a library
 * context, lets the base class go through the entries and flushes the cabinet, and CompressFile
 * hands a single file to that context. The library does its file work through the Thunk functions,
 * which lead back to the TMakeCab passed as User and from there to FHandler. FContext and FHandler
 * exist only while WriteEntries runs, and FErf carries the library's error to ReportLayerError.
 */
#include "engine/formats/cab/MakeCab.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/base/Gbls.h"
#include "engine/formats/cab/CabFormat.h"
#include "engine/io/Streams.h"
#include "engine/base/DriverHelpers.h"
#include "platform/codepage.h"
#include "platform/tempfiles.h"

namespace {

// ---- the binding -------------------------------------------------------------------------------

void* SubstituteCreate(TCabErrorRecord*, TCabFilePlaced, const TCabFileOps*, TCabGetTempFile, TCabParameters*, void*) {
  // Without a context WriteEntries stops, so the success values of the other substitutes do not
  // pass for written data.
  return nullptr;
}
int SubstituteAddFile(void*, const char*, const char*, int, TCabGetNextCabinet, TCabStatus, TCabGetOpenInfo, uint16_t) {
  return 1;
}
int SubstituteFlushCabinet(void*, int, TCabGetNextCabinet, TCabStatus) { return 1; }
int SubstituteFlushFolder(void*, TCabGetNextCabinet, TCabStatus) { return 1; }
int SubstituteDestroy(void*) { return 1; }

// ---- callbacks of the layer into the component ----------------------------------------------------

TMakeCab* Self(void* User) { return static_cast<TMakeCab*>(User); }

// Keeps exceptions from running through the library's own frames: they become the callback's
// failure value, with EIO where the callback has an error slot.
template <class R, class Call>
R Guard(R Failed, int* Err, Call&& Body) {
  try {
    return Body();
  } catch (...) {
    if (Err) *Err = EIO;
    return Failed;
  }
}

intptr_t ThunkOpen(const char* Name, int Flags, int Mode, int* Err, void* User) {
  return Guard<intptr_t>(-1, Err, [&] { return Self(User)->CabOpen(Name, Flags, Mode, *Err); });
}
uint32_t ThunkRead(intptr_t Handle, void* Buffer, uint32_t Count, int* Err, void* User) {
  return Guard<uint32_t>(0, Err, [&] { return Self(User)->CabRead(Handle, Buffer, Count, *Err); });
}
uint32_t ThunkWrite(intptr_t Handle, const void* Buffer, uint32_t Count, int* Err, void* User) {
  return Guard<uint32_t>(0, Err, [&] { return Self(User)->CabWrite(Handle, Buffer, Count, *Err); });
}
int ThunkClose(intptr_t Handle, int* Err, void* User) {
  return Guard<int>(-1, Err, [&] { return Self(User)->CabClose(Handle, *Err); });
}
int64_t ThunkSeek(intptr_t Handle, int64_t Distance, int Origin, int* Err, void* User) {
  return Guard<int64_t>(-1, Err, [&] { return Self(User)->CabSeek(Handle, Distance, Origin, *Err); });
}
int ThunkDelete(const char* Name, int* Err, void* User) {
  return Guard<int>(-1, Err, [&] { return Self(User)->CabDelete(Name, *Err); });
}
int ThunkFilePlaced(TCabParameters*, const char*, int32_t, int, void*) { return 0; }
int ThunkTempFile(char* Buffer, int Size, void* User) {
  return Guard<int>(0, nullptr, [&] {
    const std::string name = Self(User)->GetTempFileName();
    // The NUL needs room too: with a Size of 256 a name of up to 255 bytes fits.
    if (name.empty() || static_cast<int>(name.size()) >= Size) return 0;
    std::memcpy(Buffer, name.c_str(), name.size() + 1);
    return 1;
  });
}
// The sizes are ignored, since progress is reported from CabRead.
intptr_t ThunkStatus(unsigned Kind, uint32_t, uint32_t, void*) { return Kind <= 2 ? 0 : -1; }
int ThunkNextCabinet(TCabParameters* Params, uint32_t PreviousSize, void* User) {
  return Guard<int>(0, nullptr, [&] {
    // Starts as true, so that without an OnGetNextCabinet handler, which leaves it alone, no
    // further cabinet is begun.
    bool abort = true;
    std::string name;
    Self(User)->DoGetNextCabinet(*Params, name, PreviousSize, abort);
    if (abort) {
      Params->CabinetName[0] = 0;
      Params->CabinetPath[0] = 0;
      return 0;
    }
    // The host's one name is split for the library: "/a/b2.cab" becomes the name "b2.cab" and the
    // path "/a/".
    std::snprintf(Params->CabinetName, sizeof Params->CabinetName, "%s", GetFileName(name).c_str());
    std::snprintf(Params->CabinetPath, sizeof Params->CabinetPath, "%s", GetFilePath(name).c_str());
    return 1;
  });
}
intptr_t ThunkOpenInfo(const char* Name, uint16_t* Date, uint16_t* Time, uint16_t* Attributes, int* Err, void* User) {
  return Guard<intptr_t>(-1, Err, [&] { return Self(User)->GetOpenInfo(Name, *Date, *Time, *Attributes, *Err); });
}

// The order must be that of the members of TCabFileOps.
const TCabFileOps kWriterOps = {CabAlloc,   CabFree,    ThunkOpen, ThunkRead,
                                ThunkWrite, ThunkClose, ThunkSeek, ThunkDelete};

bool IsAscii(const std::string& S) {
  return std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

const TCabCompression& CabCompression() {
  static std::mutex lock;
  // A value that is no library handle, not even the null one, so the first call always binds.
  static void* boundTo = reinterpret_cast<void*>(-1);
  static TCabCompression c;
  std::lock_guard<std::mutex> guard(lock);
  void* library = CabinetLibraryHandle();
  // The entries are looked up again only when the library handle has changed.
  if (library == boundTo) return c;
  boundTo = library;
  c = TCabCompression{};
  if (library) {
    c.Create = reinterpret_cast<TCabFCICreate>(qp::outside::LibraryEntry(library, "FCICreate"));
    c.AddFile = reinterpret_cast<TCabFCIAddFile>(qp::outside::LibraryEntry(library, "FCIAddFile"));
    c.FlushCabinet = reinterpret_cast<TCabFCIFlushCabinet>(qp::outside::LibraryEntry(library, "FCIFlushCabinet"));
    c.FlushFolder = reinterpret_cast<TCabFCIFlushFolder>(qp::outside::LibraryEntry(library, "FCIFlushFolder"));
    c.Destroy = reinterpret_cast<TCabFCIDestroy>(qp::outside::LibraryEntry(library, "FCIDestroy"));
    c.Available = c.Create && c.AddFile && c.FlushCabinet && c.FlushFolder && c.Destroy;
  }
  // One missing entry replaces the whole set, so library functions and substitutes are never
  // mixed.
  if (!c.Available)
    c = {SubstituteCreate, SubstituteAddFile, SubstituteFlushCabinet, SubstituteFlushFolder, SubstituteDestroy, false};
  return c;
}

// ---- TCabInterface ---------------------------------------------------------------------------------

TCabInterface::TCabInterface() : TCompBase(".cab") {}
TCabInterface::~TCabInterface() = default;

// ---- TMakeCab ------------------------------------------------------------------------------------

TMakeCab::TMakeCab() {
  // Quantum can be selected, but DoCompress ends such a run with an error.
  SetAllowedMethods({cmStore, cmMsZip, cmLzx, cmQuantum});
  FCompressMethod = cmMsZip;
  SetDefaultExt(".CAB");
  FArcType = atCab;
}

TMakeCab::~TMakeCab() {
  // WriteEntries normally destroys the context and clears the pointer itself; this covers one that
  // is still set.
  if (FContext) CabCompression().Destroy(FContext);
}

// The requested type is ignored, as this class writes nothing but cabinets.
void TMakeCab::SetArcType(TArcType /*Value*/) {
  TCompBase::SetArcType(atCab);
  AddDefaultExt();
}

// The value is the LZX window in bits, from 15 (32 KB) to 21 (2 MB); 25 is stored as 21.
void TMakeCab::SetLzxLevel(int Value) { FLzxLevel = std::clamp(Value, 15, 21); }
void TMakeCab::SetQuantumLevel(int Value) { FQuantumLevel = std::clamp(Value, 1, 7); }
void TMakeCab::SetQuantumMemory(int Value) { FQuantumMemory = std::clamp(Value, 10, 21); }

uint16_t TMakeCab::CompressionTypeValue() const {
  switch (FCompressMethod) {
    case cmStore: return qp::cab::kCompNone;
    // The window goes into the type next to the method: 21 bits give 0x1503, with 0x15 for the
    // window and 3 for LZX.
    case cmLzx: return TcompFromLzxWindow(FLzxLevel);
    case cmQuantum: {
      const int t = FQuantumType == ctStore ? 0 : FQuantumType == ctMsZip ? 1 : 3;
      return TcompFromTypeLevelMemory(t, FQuantumLevel, FQuantumMemory);
    }
    default: return qp::cab::kCompMsZip;
  }
}

// These numbers are not the compression types of the format: LZX is 2 here but 3 in a folder
// record.
int TMakeCab::MethodNumber() const {
  switch (FCompressMethod) {
    case cmStore: return 0;
    case cmLzx: return 2;
    case cmQuantum: return static_cast<int>(FQuantumType);
    default: return 1;
  }
}

std::string TMakeCab::MethodName() const {
  switch (FCompressMethod) {
    case cmStore: return "Stored";
    case cmLzx: return "Lzx";
    case cmQuantum: return "Quantum";
    default: return "MsZIP";
  }
}

void TMakeCab::DoGetNextCabinet(TCabParameters& Params, std::string& NewCabFileName, uint32_t PreviousSize,
                                bool& AbortCreation) {
  if (OnGetNextCabinet) OnGetNextCabinet(this, Params, NewCabFileName, PreviousSize, AbortCreation);
}

// The file is created and closed again, so the name is already taken on disk when the library
// opens it. An empty result means that creation failed.
std::string TMakeCab::GetTempFileName() {
  std::string name;
  const int fd = qp::platform::CreateTempFileIn(qp::platform::PrivateTempDir(), "cab", ".tmp", name);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

intptr_t TMakeCab::GetOpenInfo(const char* Name, uint16_t& Date, uint16_t& Time, uint16_t& Attributes, int& Error) {
  // The library gets this handle and reads the source through it, so it is left open here on
  // success.
  intptr_t h = FHandler ? FHandler->Open(Name, CAB_OPEN_READ | CAB_OPEN_BINARY, 0, Error) : -1;
  if (h == -1) {
    // A failure without a code, such as a missing handler, still has to reach the library as an
    // error.
    if (Error == 0) Error = ENOENT;
    DoError(FFileName, "", "0", ERR_OPENING_FILE);
    return -1;
  }
  // The packed value has the DOS date in its high half and the time in its low half.
  const uint32_t date = GetFileDate(FAddDate);
  Date = static_cast<uint16_t>(date >> 16);
  Time = static_cast<uint16_t>(date);
  // DOS attributes only; a name that is UTF-8 and not plain ASCII is marked so. Other bytes
  // (a name in a legacy code page) go unmarked: marked, readers showed them as broken UTF-8.
  Attributes = static_cast<uint16_t>(FAddAttributes & 0x27);
  // The mask above also drops bit 0x80 of the source's attributes, so the UTF-8 mark depends on
  // the name alone: 0xA1 becomes 0x21 before this test.
  if (!IsAscii(FFileName) && qp::platform::IsValidUtf8(FFileName)) Attributes |= qp::cab::kAttrUtfName;
  if (OnRead) FVolumeName = FArchiveFile;
  return h;
}

intptr_t TMakeCab::CabOpen(const char* Name, int Flags, int Mode, int& Error) {
  if (!FHandler) {
    Error = -1;
    return -1;
  }
  return FHandler->Open(Name, Flags, Mode, Error);
}

uint32_t TMakeCab::CabRead(intptr_t Handle, void* Buffer, uint32_t Count, int& Error) {
  // Cancelling takes effect inside the callbacks, so a long AddFile or flush can be stopped
  // between two reads, writes or seeks.
  if (GetCancel()) {
    Error = -1;
    FAddLeft = 0;
    return 0;
  }
  const uint32_t n = FHandler->Read(Handle, Buffer, Count, Error);
  // Once the source's bytes are used up, further reads by the library no longer move the progress.
  // For a file of 100000 bytes, a first read of 32768 leaves 67232 and reports 32768 as done; the
  // clamp below covers a file that has grown since it was listed.
  if (n > 0 && FAddLeft > 0) {
    FAddLeft -= n;
    FBytesRemaining = std::max<int64_t>(0, FBytesRemaining - n);
    DoProgress(FRunTotal, FAddSize, FAddSize - std::max<int64_t>(FAddLeft, 0));
  }
  return n;
}

uint32_t TMakeCab::CabWrite(intptr_t Handle, const void* Buffer, uint32_t Count, int& Error) {
  if (GetCancel()) {
    Error = -1;
    return 0;
  }
  const uint32_t n = FHandler->Write(Handle, Buffer, Count, Error);
  // A full disk is reported here, at the write that met it; ReportLayerError skips the same two
  // codes so that the host hears of it once.
  if (Error == ENOSPC || Error == EDQUOT) {
    FBytesRemaining = 0;
    FRunTotal = 0;
    DoError(FArchiveFile, "", "0", ERR_DISK_FULL);
  }
  return n;
}

// Close and Delete do not look at the cancel state, so that handles and temporary files can still
// be cleared away after a cancel.
int TMakeCab::CabClose(intptr_t Handle, int& Error) { return FHandler->Close(Handle, Error); }

int64_t TMakeCab::CabSeek(intptr_t Handle, int64_t Distance, int Origin, int& Error) {
  if (GetCancel()) {
    Error = -1;
    return -1;
  }
  return FHandler->Seek(Handle, Distance, Origin, Error);
}

int TMakeCab::CabDelete(const char* Name, int& Error) { return FHandler->Delete(Name, Error); }

void TMakeCab::ReportLayerError(const std::string& FileName) {
  // A cancel is the host's own wish and is not reported as an error.
  if (GetCancel() || !FErf.Error) return;
  switch (FErf.Oper) {
    case CAB_ERR_USER_ABORT:
      break;
    case CAB_ERR_OPEN:
      // A source that could not be opened was reported by GetOpenInfo.
      if (FErf.Type == EINVAL) DoError(FileName, "", "0", ERR_INVALID_FILE_NAME);
      break;
    case CAB_ERR_READ:
      DoError(FileName, "", "0", ERR_READING_FILE);
      break;
    case CAB_ERR_TOO_LARGE:
      DoError(FileName, "", "0", ERR_MAX_FILE_SIZE);
      break;
    case CAB_ERR_COMPRESSION:
      DoError(FileName, MethodName(), "0", ERR_UNSUPPORTED_METHOD);
      break;
    case CAB_ERR_WRITE:
      if (FErf.Type != ENOSPC && FErf.Type != EDQUOT) DoError(FArchiveFile, FileName, "0", ERR_WRITING_FILE);
      break;
    default:
      // Codes without a case of their own are passed on with the text ECabinetError makes of them.
      DoError(FileName, ECabinetError(FErf.Oper, FErf.Type).what(), "0", ERR_WRITING_FILE);
      break;
  }
}

void TMakeCab::DoCompress(TCompressHeaderList& HeaderList) {
  // These checks come before the base class starts its run, so a refused request writes nothing.
  if (!CabCompression().Available) {
    RaiseError(FArchiveFile, "", "0", ERR_CABINET_LIBRARY_NOT_FOUND);
    return;
  }
  if (FSwitch == swDelete) {
    RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return;
  }
  // The layer writes no Quantum folders: the run ends before anything is written.
  if (FCompressMethod == cmQuantum) {
    RaiseError(FArchiveFile, "Quantum compression cannot be written; choose stored, MSZIP or LZX", "0",
               ERR_UNSUPPORTED_METHOD);
    return;
  }
  // CompressFile passes over folder entries, so empty folders are not asked for.
  FStoreEmptySubDirs = false;
  FMethodName = MethodName();
  FMethodNumber = MethodNumber();
  TCompressClass::DoCompress(HeaderList);
}

void TMakeCab::WriteEntries(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) {
  const TCabCompression& lib = CabCompression();
  FHandler = std::make_unique<TStreamCabinetFileHandler>();
  // The cabinet the layer writes is the driver's temporary archive.
  FHandler->MapName(FArchiveFile, NewStream);
  // Zeroed first, so that fields not set below do not hold chance values.
  TCabParameters params{};
  // Both limits are the largest signed 32-bit number, so that no smaller size splits the cabinet
  // or its folders.
  params.MaxCabinetSize = 0x7FFFFFFF;
  params.FolderThreshold = 0x7FFFFFFF;
  params.FailOnIncompressible = FFailOnIncompressible ? 1 : 0;
  std::snprintf(params.CabinetName, sizeof params.CabinetName, "%s", GetFileName(FArchiveFile).c_str());
  std::snprintf(params.CabinetPath, sizeof params.CabinetPath, "%s", GetFilePath(FArchiveFile).c_str());
  // Reset before the context is created: if that fails, FinishArchive must not see the success of
  // an earlier run.
  FFlushed = false;
  FErf = TCabErrorRecord{};
  // The last argument comes back as User in the callbacks, where Self turns it into this object
  // again.
  FContext = lib.Create(&FErf, ThunkFilePlaced, &kWriterOps, ThunkTempFile, &params, this);
  if (!FContext) {
    DoError(FArchiveFile, "", "0", ERR_WRITING_FILE);
    FHandler.reset();
    return;
  }
  // Cleans up on exceptions as well. It is declared after params, so the context is destroyed
  // while params still exists.
  struct TEnd {
    TMakeCab* M;
    ~TEnd() {
      // Destroy may still close or delete files through the callbacks, which use FHandler, so the
      // handler goes last.
      if (M->FContext) CabCompression().Destroy(M->FContext);
      M->FContext = nullptr;
      M->FHandler.reset();
    }
  } end{this};
  TCompressClass::WriteEntries(OldStream, NewStream, HeaderList);
  // With no file added there is nothing to flush; FFlushed stays false and FinishArchive then
  // rejects the archive.
  if (FFilesAdded > 0 && !GetCancel()) {
    FFlushed = lib.FlushCabinet(FContext, 0, ThunkNextCabinet, ThunkStatus) != 0;
    if (!FFlushed) ReportLayerError(FArchiveFile);
  }
}

bool TMakeCab::FinishArchive(TStream32* /*OldStream*/, TStream32* /*NewStream*/, TCompressHeaderList& /*HeaderList*/) {
  return FFlushed && !GetCancel();
}

void TMakeCab::CompressFile(TStream32* /*Stream*/, int Index, bool& Done, TCompressHeaderList& HeaderList) {
  // Set first, so that each early return below leaves the file as not added.
  Done = false;
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  const std::string path = HeaderList.Name(Index);
  if (!rec || rec->IsFolder || !FContext) return;
  // The temporary archive itself is never added.
  if (!NewArchiveName.empty() && ExpandName(path) == ExpandName(NewArchiveName)) return;
  const uint16_t baseLen = HeaderList.Value(Index);
  // The list value is the length of the base part: 6 turns "/home/a/b.txt" into "/home/". The
  // smaller of the two lengths is taken in case the path is shorter.
  FRelativeBase = path.substr(0, std::min<size_t>(baseLen, path.size()));
  // The entry's sizes, date and attributes.
  FAddSize = rec->FileSize;
  FAddLeft = rec->FileSize;
  FAddDate = rec->FileDate;
  FAddAttributes = rec->FileAttributes;
  EntrySize = rec->FileSize;
  SetEntryTotal(rec->FileSize);
  // The host may skip the file.
  bool extract = true;
  if (OnBegin) {
    // The time the host spends in OnBegin is not counted; the timer has to run again on the
    // exception path too.
    PauseTimer();
    try {
      OnBegin(this, path, FFilesAdded, extract);
    } catch (...) {
      ResumeTimer();
      throw;
    }
    ResumeTimer();
  }
  SetCurrentFileName(path);
  // A file left out here gets no OnEnd call.
  if (!extract || GetCancel()) return;
  // Inside a cabinet the folders of a name are separated by "\".
  std::string stored = BackslashToSlash(FFileName);
  std::replace(stored.begin(), stored.end(), '/', '\\');
  bool ok = false;
  try {
    // Cleared for each file, so that an old error is not reported under this name.
    FErf = TCabErrorRecord{};
    ok = CabCompression().AddFile(FContext, path.c_str(), stored.c_str(), 0, ThunkNextCabinet, ThunkStatus,
                                  ThunkOpenInfo, CompressionTypeValue()) != 0;
    if (!ok) ReportLayerError(FFileName);
    if (ok && !GetCancel() && OnRead) OnRead(this, 0, 0);
  } catch (...) {
    // An exception counts as a failed file, and OnEnd below is still called with Done false.
    ok = false;
  }
  // The file counts only when the layer took all of it.
  Done = ok && !GetCancel();
  if (OnEnd) {
    try {
      // What OnEnd throws is dropped, as the result for this file is already settled.
      OnEnd(this, path, Done);
    } catch (...) {
    }
  }
}

// Reads the whole directory at once and keeps the names, which ReadNextHeader then hands out one
// by one. False means no stream, an unreadable cabinet or no names to list.
bool TMakeCab::ReadFirstHeader(std::string& Name, TStream32* Stream, TCompressHeaderList& /*HeaderList*/, int& Kind) {
  Kind = 0;
  FListedNames.clear();
  FListedNext = 0;
  if (!Stream) return false;
  const int64_t start = std::max<int64_t>(0, FArcStartOffset);
  const qp::cab::CabReadAt readAt = [Stream](int64_t Position, void* Buffer, int32_t Count) -> int32_t {
    if (Stream->Seek(Position, soFromBeginning) != Position) return -1;
    return Stream->Read(Buffer, Count);
  };
  qp::cab::CabDirectory dir;
  if (qp::cab::ReadCabDirectory(readAt, start, Stream->Size() - start, dir) != qp::cab::CabReadResult::Ok) return false;
  for (const qp::cab::CabFile& f : dir.Files) {
    // Files that began in an earlier cabinet are not listed as entries of this one.
    if (f.FolderIndex == qp::cab::kContinuedFromPrev || f.FolderIndex == qp::cab::kContinuedPrevAndNext) continue;
    FListedNames.push_back(qp::cab::HostName(f.Name, f.Attributes));
  }
  return ReadNextHeader(Name, Stream, Kind);
}

// Depends on the list filled by ReadFirstHeader; at its end Name is left as it was.
bool TMakeCab::ReadNextHeader(std::string& Name, TStream32* /*Stream*/, int /*Kind*/) {
  if (FListedNext >= FListedNames.size()) return false;
  Name = FListedNames[FListedNext++];
  return true;
}
