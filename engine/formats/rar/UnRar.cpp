/*
 * Lists, tests and extracts RAR archives through libunrar.so, which is loaded at run time and
 * reached through one table of function pointers. An extraction walks the archive twice:
 * ListEntries adds up the sizes of the selected entries, then ExtractRar opens the archive again
 * and handles them one by one. The library decodes and hands data, volume changes and password
 * requests to Callback, which writes the output and keeps the progress; FOperation, FCollect and
 * FOutput tell it what to do with the data. RarReadDirectory runs the same ListEntries with a
 * reader attached. RarLibraryInit must have run before the table is used.
 */
#include "engine/formats/rar/UnRar.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "engine/component/Volumes.h"
#include "engine/detect/ArcType.h"
#include "engine/io/Streams.h"
#include "engine/base/DriverHelpers.h"
#include "engine/read/ArcDir.h"

namespace {

constexpr unsigned kCommentBuffer = 16384;

// ---- the library binding ------------------------------------------------------------------

using TOpenFn = HRARARC (*)(RAROpenArchiveDataEx*);
using TReadFn = int (*)(HRARARC, RARHeaderDataEx*);

// Tried records that a load was attempted and Present that it succeeded, so a failed load is not
// repeated on every query.
struct TRarLibrary {
  void* Module = nullptr;
  bool Present = false;
  bool Tried = false;
  TOpenFn OpenArchive = nullptr;
  TOpenFn OpenArchiveEx = nullptr;
  TRARCloseArchiveFn CloseArchive = nullptr;
  TReadFn ReadHeader = nullptr;
  TReadFn ReadHeaderEx = nullptr;
  TRARProcessFileFn ProcessFile = nullptr;
  TRARProcessFileFn ProcessFileW = nullptr;
  TRARSetCallbackFn SetCallback = nullptr;
};

std::mutex gRarLock;
TRarLibrary gRar;

// Stand-ins while the library is absent: nothing opens.
HRARARC NoOpen(RAROpenArchiveDataEx* D) {
  if (D) D->OpenResult = RAR_EOPEN;
  return 0;
}
int NoClose(HRARARC) { return 0; }
int NoRead(HRARARC, RARHeaderDataEx*) { return RAR_BAD_DATA; }
int NoProcess(HRARARC, int, const char*, const char*) { return RAR_BAD_ARCHIVE; }
void NoCallback(HRARARC, UNRARCALLBACK, intptr_t) {}

// Fills every pointer of the table, so that callers need no null checks after a failed load: an
// open then fails with RAR_EOPEN like that of an unreadable archive.
void InstallSubstitutes() {
  gRar.OpenArchive = gRar.OpenArchiveEx = NoOpen;
  gRar.CloseArchive = NoClose;
  gRar.ReadHeader = gRar.ReadHeaderEx = NoRead;
  gRar.ProcessFile = gRar.ProcessFileW = NoProcess;
  gRar.SetCallback = NoCallback;
  gRar.Present = false;
}

// The component whose operation runs (the library's callback finds it here).
TUnRar* gCurrent = nullptr;

int RarCallback(unsigned int Msg, intptr_t UserData, intptr_t P1, intptr_t P2) {
  auto* self = reinterpret_cast<TUnRar*>(UserData);
  // The user data set with SetCallback comes first; gCurrent only serves a call that arrives
  // without it.
  if (!self) self = gCurrent;
  if (!self) return -1;
  try {
    return self->Callback(Msg, P1, P2);
  } catch (...) {
    return -1;  // never into the library
  }
}

// Turns a library code into the engine's message number. Codes without a case give 0, and callers
// pass that on as it is.
int MessageOf(int Code) {
  switch (Code) {
    case RAR_END_ARCHIVE: return ERR_EOF_NOT_FOUND;
    case RAR_NO_MEMORY: return ERR_OUT_OF_MEMORY;
    case RAR_BAD_DATA: return ERR_BAD_BLOCK;
    case RAR_BAD_ARCHIVE: case RAR_UNKNOWN_FORMAT: return ERR_UNSUPPORTED_OPERATION;
    case RAR_EOPEN: return ERR_OPENING_FILE;
    case RAR_ECREATE: case RAR_EWRITE: return ERR_WRITING_FILE;
    case RAR_ECLOSE: return ERR_CLOSING_FILE;
    case RAR_EREAD: return ERR_READING_FILE;
    case RAR_BROKEN_CHAIN: return ERR_BROKEN_VOLUME_CHAIN;
    case RAR_MISSING_PASSWORD: return ERR_INVALID_PASSWORD;
    case RAR_ENCRYPTED_DATA: return ERR_UNSUPPORTED_ENCRYPTION;
    default: return 0;
  }
}

uint64_t Size64(unsigned Low, unsigned High) { return static_cast<uint64_t>(Low) | (static_cast<uint64_t>(High) << 32); }

// The directory flag decides first; without it the attributes are read by host. For host 3 (Unix)
// the file type bits count: mode 0x41ED masks to 0x4000, a folder, while 0x81A4 masks to 0x8000, a
// file. For other hosts the DOS directory bit 0x10 counts.
bool IsFolder(const RARHeaderDataEx& H) {
  if (H.Flags & RHDF_DIRECTORY) return true;
  return H.HostOS == 3 ? (H.FileAttr & 0xF000) == 0x4000 : (H.FileAttr & 0x10) != 0;
}

// Makes every entry of the record a zero-terminated text the engine can read.
std::string Text(const char* Field, std::size_t Size) { return std::string(Field, strnlen(Field, Size)); }

}  // namespace

bool RarLibraryInit() {
  std::lock_guard<std::mutex> g(gRarLock);
  // The first attempt settles the answer until RarLibraryDone resets the table.
  if (gRar.Tried) return gRar.Present;
  gRar.Tried = true;
  gRar.Module = LoadLibraryQuiet("libunrar.so");
  if (gRar.Module) {
    const auto bind = [](const char* Name) { return qp::outside::LibraryEntry(gRar.Module, Name); };
    gRar.OpenArchive = reinterpret_cast<TOpenFn>(bind("RAROpenArchive"));
    gRar.OpenArchiveEx = reinterpret_cast<TOpenFn>(bind("RAROpenArchiveEx"));
    gRar.CloseArchive = reinterpret_cast<TRARCloseArchiveFn>(bind("RARCloseArchive"));
    gRar.ReadHeader = reinterpret_cast<TReadFn>(bind("RARReadHeader"));
    gRar.ReadHeaderEx = reinterpret_cast<TReadFn>(bind("RARReadHeaderEx"));
    gRar.ProcessFile = reinterpret_cast<TRARProcessFileFn>(bind("RARProcessFile"));
    gRar.ProcessFileW = reinterpret_cast<TRARProcessFileFn>(bind("RARProcessFileW"));
    gRar.SetCallback = reinterpret_cast<TRARSetCallbackFn>(bind("RARSetCallback"));
    // A library without one of its entries is taken as absent.
    gRar.Present = gRar.OpenArchive && gRar.OpenArchiveEx && gRar.CloseArchive && gRar.ReadHeader &&
                   gRar.ReadHeaderEx && gRar.ProcessFile && gRar.ProcessFileW && gRar.SetCallback;
    if (!gRar.Present) {
      qp::outside::FreeLibraryQuiet(gRar.Module);
      gRar.Module = nullptr;
    }
  }
  if (!gRar.Present) InstallSubstitutes();
  return gRar.Present;
}

// Resets the whole table, Tried included, so a later RarLibraryInit loads the library afresh.
// Until then the pointers are null, not the substitutes.
void RarLibraryDone() {
  std::lock_guard<std::mutex> g(gRarLock);
  try {
    qp::outside::FreeLibraryQuiet(gRar.Module);
  } catch (...) {
  }
  gRar = TRarLibrary();
}

bool RarLibraryPresent() {
  // Asking loads the library if that has not been tried yet.
  RarLibraryInit();
  return gRar.Present;
}

// ---- TUnRar ----------------------------------------------------------------------------------

TUnRar::TUnRar() = default;

TUnRar::~TUnRar() {
  // Keeps the callback's fallback from pointing to a destroyed component.
  if (gCurrent == this) gCurrent = nullptr;
}

uint32_t TUnRar::EngineAttributes(const RARHeaderDataEx& H) const {
  if (H.HostOS == 3) {
    // A Unix file of mode 0x81A4 gives 0x81A40020 (0x81A40080 when FTestFlag is 3), a folder of
    // mode 0x41ED gives 0x41ED0010.
    const uint32_t mode = H.FileAttr & 0xFFFF;
    // DOS-style attributes in the low bits, the Unix mode above them.
    return (IsFolder(H) ? 0x10u : (FTestFlag == 3 ? 0x80u : 0x20u)) | (mode << 16);
  }
  return IsFolder(H) ? (H.FileAttr | 0x10u) : H.FileAttr;
}

int TUnRar::ProcessEntry(HRARARC Handle, int Operation, const std::string& Name) {
  // FOperation is set only while the library call runs: Callback reads it to tell data that must
  // be written and counted from data of a skipped entry.
  FOperation = static_cast<uint8_t>(Operation);
  const int r = Operation == RAR_EXTRACT ? gRar.ProcessFile(Handle, RAR_EXTRACT, nullptr, OutFileName().c_str())
                                         : gRar.ProcessFileW(Handle, Operation, nullptr, nullptr);
  FOperation = 0;
  // A failure is reported here, so callers only pass the code on and do not report it again.
  if (r != RAR_SUCCESS) DoError(Name, "", "0", MessageOf(r));
  return r;
}

// Answers the library while one of its calls is still running. A result of -1 makes it give up the
// operation; 0 lets it go on.
int TUnRar::Callback(unsigned Msg, intptr_t P1, intptr_t P2) {
  switch (Msg) {
    case UCM_CHANGEVOLUME: {
      FHeaderPos = FStartPosition;
      char* buffer = reinterpret_cast<char*>(P1);
      std::string name = buffer ? std::string(buffer, strnlen(buffer, 1024)) : std::string();
      FVolumeName = name;
      // Volumes count from 0, the first one: the one asked for follows the one read last.
      const int wanted = std::max(FVolumeNumber, 0) + 1;
      TZipVolumes volumes(*this);
      volumes.VolumeNumber = wanted - 1;
      if (!volumes.GetNextVolume(name, wanted)) return -1;
      FVolumeNumber = volumes.VolumeNumber;
      // The volume read last again would go round for ever.
      if (name.empty() || name == FHeaderVolume) return -1;
      FHeaderVolume = name;
      // The library takes the new name from its own buffer of 1024 characters: at most 1023 are
      // copied, and the last one is set to zero because strncpy adds no terminator to a longer
      // name.
      std::strncpy(buffer, name.c_str(), 1023);
      buffer[1023] = 0;
      FVolumeName = name;
      return 0;
    }
    case UCM_PROCESSDATA: {
      if (GetCancel()) return -1;
      const auto* data = reinterpret_cast<const uint8_t*>(P1);
      const auto length = static_cast<int64_t>(P2);
      if (!data || length <= 0) return 0;
      // A link's target is gathered as text and returns before the counting below, so it neither
      // reaches the output nor moves the progress.
      if (FCollect) {
        FCollect->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        if (FCollect->size() > 65536) return -1;  // no link target is this long
        return 0;
      }
      if (BytesRemaining() <= 0) FSnapshot = FBytesToCome;
      if (FOperation == RAR_TEST || FOperation == RAR_EXTRACT) {
        // The counters are unsigned, so the subtraction is capped: with 10 bytes left and a block
        // of 16 the result is 0 and not a huge wrapped number.
        FEntryLeft -= std::min<uint64_t>(FEntryLeft, static_cast<uint64_t>(length));
        FBytesToCome -= std::min<uint64_t>(FBytesToCome, static_cast<uint64_t>(length));
        SetBytesRemaining(BytesRemaining() - length);
        // Modes 7, 4 and 9 take the data without an open output file; in other modes a closed
        // output means the block is only counted.
        if (FOutput.Open() || OutputMode() == 7 || OutputMode() == 4 || OutputMode() == 9) {
          for (int64_t done = 0; done < length && !RunStopped();) {
            // WriteOutputBlock gets a 32-bit length, so a longer block goes in pieces of at most
            // 2^30 bytes. The loop also ends between pieces once the run is stopped.
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(length - done, 1 << 30));
            WriteOutputBlock(FOutput, data + done, true, piece, 32);
            done += piece;
          }
        }
        // The last value is what is done of this entry: 1000 bytes with 700 left report 300.
        DoProgress(static_cast<int64_t>(FSnapshot), static_cast<int64_t>(FEntrySize),
                   static_cast<int64_t>(FEntrySize - FEntryLeft));
        // Checked again because the writing or the progress report may have stopped the run since
        // the check at the top.
        if (RunStopped() || GetCancel()) return -1;
      }
      return 0;
    }
    case UCM_NEEDPASSWORD: {
      char* buffer = reinterpret_cast<char*>(P1);
      const auto size = static_cast<std::size_t>(P2);
      if (!buffer || size == 0) return 0;
      if (!OnGetPassword) {
        DoError(FEntryName, "", "0", ERR_INVALID_PASSWORD);
        return 0;
      }
      try {
        std::string password = FRarPassword;
        bool tryAgain = true;
        // A password set beforehand is used without asking; the event runs only when there is
        // none.
        if (password.empty()) {
          TSeedKeyRecord h{}, d{};
          OnGetPassword(this, FEntryName, password, h, d, tryAgain);
        }
        // When the handler clears tryAgain, the library's buffer stays as it was.
        if (tryAgain) {
          std::strncpy(buffer, password.c_str(), size - 1);
          buffer[size - 1] = 0;
        }
      } catch (...) {
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Walks the headers without decoding data and returns how many entries match the masks, folders
// that are not shown included; 0 also means that the archive did not open. On the way it sums the
// sizes for the progress and, with a reader attached, reports each shown entry.
int TUnRar::ListEntries(const std::string& ArchiveName) {
  FHeaderPos = FStartPosition;
  FVolumeNumber = -1;
  FBytesToCome = 0;
  FListedPacked = FListedUnpacked = 0;
  FShownCount = 0;
  std::vector<char> comment(kCommentBuffer);
  RAROpenArchiveDataEx open{};
  open.ArcName = ArchiveName.c_str();
  open.OpenMode = RAR_OM_LIST;
  open.CmtBuf = comment.data();
  open.CmtBufSize = kCommentBuffer;
  gCurrent = this;
  // Callback compares a new volume's name with this one, so it must hold the first volume before
  // any header is read.
  FHeaderVolume = ArchiveName;
  const HRARARC h = gRar.OpenArchiveEx(&open);
  // Both are tested, and a null handle without a code is reported as RAR_EOPEN.
  if (!h || open.OpenResult != RAR_SUCCESS) {
    DoError(ArchiveName, "", "0", MessageOf(open.OpenResult ? static_cast<int>(open.OpenResult) : RAR_EOPEN));
    return 0;
  }
  gRar.SetCallback(h, RarCallback, reinterpret_cast<intptr_t>(this));
  FEntriesSeen = 0;
  int matched = 0;
  int running = 0;
  RARHeaderDataEx hd{};
  int r;
  while ((r = gRar.ReadHeaderEx(h, &hd)) == RAR_SUCCESS) {
    FHeaderVolume = Text(hd.ArcName, sizeof hd.ArcName);
    const uint64_t packed = Size64(hd.PackSize, hd.PackSizeHigh);
    const uint64_t unpacked = Size64(hd.UnpSize, hd.UnpSizeHigh);
    // An entry split over volumes shows one header per part. Parts flagged as continued only add
    // their packed size; the last part reports the sum, so parts of 100 and 50 bytes are listed
    // once with 150.
    FPartsPacked += packed;
    if (hd.Flags & RHDF_SPLITAFTER) {
      if (gRar.ProcessFileW(h, RAR_SKIP, nullptr, nullptr) != RAR_SUCCESS) break;
      continue;
    }
    ++running;
    if (GetCancel()) break;
    const bool folder = IsFolder(hd);
    std::string name = Text(hd.FileName, sizeof hd.FileName);
    FEntryName = name;
    if (folder && LastChar(name) != '/') name += '/';
    // The masks are matched without the slash that marks a folder: "docs" is listed as "docs/" but
    // matched as "docs".
    const std::string bare = folder ? name.substr(0, name.size() - 1) : name;
    if (FileSpecMatch(bare)) {
      const bool shown = !folder || ShowEmptyDirs();
      ++matched;
      if (shown) ++FShownCount;
      // FReader is set for a directory listing; an extraction runs this same loop only for its
      // count and totals.
      if (FReader && shown && FReader->OnRead) {
        TArcDir& d = *FReader;
        d.ClearView();
        d.FEntryName = name;
        d.FEntryDosDate = hd.FileTime;
        d.FEntryDate = d.DosDateToDateTimeV(hd.FileTime);
        d.FVersionMadeBy = d.FVersionNeeded = static_cast<uint16_t>(hd.UnpVer);
        d.FEntryCrc = hd.FileCRC;
        d.FEncrypted = hd.Flags & RHDF_ENCRYPTED;
        d.FMethodId = static_cast<uint16_t>(hd.Method);
        d.FMethodName = GetMethodName(atRar, static_cast<int>(hd.Method), 0, folder);
        const uint32_t attr = EngineAttributes(hd);
        d.FExternalAttr = static_cast<uint16_t>(attr);
        d.FExternalAttr32 = attr;
        d.SetEntryHostByte(static_cast<uint8_t>(hd.HostOS));
        d.SetLastEntryVersion(static_cast<uint16_t>(hd.UnpVer));
        d.FPackedSize = static_cast<int64_t>(FPartsPacked);
        d.FUnpackedSize = static_cast<int64_t>(unpacked);
        d.FRatio = static_cast<uint8_t>(CompressionRatio(d.FUnpackedSize, d.FPackedSize));
        d.FFileCount = FShownCount;
        d.DoRead(static_cast<int64_t>(FHeaderPos));
      }
      // Folders stay out of the totals, which later become the length of the progress.
      if (!folder) {
        FBytesToCome += unpacked;
        FListedPacked += static_cast<int64_t>(FPartsPacked);
        FListedUnpacked += static_cast<int64_t>(unpacked);
      }
    }
    // Cleared only after a whole entry, since its earlier parts were added in earlier rounds.
    FPartsPacked = 0;
    gRar.ProcessFileW(h, RAR_SKIP, nullptr, nullptr);
    // A running figure and not a position taken from the library: from 0, an entry of 1000 packed
    // bytes named "a.txt" moves it to 1000 + 5 + 32 = 1037. The reader gets the value from before
    // this step.
    FHeaderPos += packed + std::strlen(hd.FileName) + 32;
  }
  // A loop left by a cancel still has r at RAR_SUCCESS, and RAR_END_ARCHIVE is the normal end;
  // neither is reported.
  if (r == RAR_BAD_DATA) DoError(ArchiveName, "", "0", ERR_BAD_FILE_HEADER);
  else if (r != RAR_END_ARCHIVE && r != RAR_SUCCESS) DoError(ArchiveName, "", "0", MessageOf(r));
  gRar.CloseArchive(h);
  return matched;
}

void TUnRar::ExtractAll(TStream* /*Stream*/, int /*Arg*/) {
  gCurrent = this;
  try {
    if (!RarLibraryInit()) {
      RaiseError(ArchiveFile(), "", "0", ERR_RAR_LIBRARY_NOT_FOUND);
      return;
    }
    // A volume name set earlier takes the place of the archive's own name as the file to open.
    ExtractRar(FVolumeName.empty() ? ArchiveFile() : FVolumeName);
  } catch (const EDiskFull&) {
  } catch (const E_RAISE&) {
    // Reported before it was raised.
  }
}

void TUnRar::ExtractRar(const std::string& ArchiveName) {
  FBytesToCome = 0;
  SetBytesRemaining(0);
  FFilesDone = 0;
  FWritten.clear();
  // Kept to be put back after each entry, so a change of mode made while one entry is handled does
  // not reach the next.
  const uint8_t mode = FOutputMode;
  FTestFlag = 0;
  // The listing must come first: it fills FBytesToCome, from which the run's total is set below,
  // and ends the run early when nothing matches.
  if (ListEntries(ArchiveName) == 0) return;
  SetCancel(false);
  FTestFlag = WritesFiles() ? 0 : 1;
  // The listing may have moved on to later volumes, so the count starts over for the second pass.
  FVolumeNumber = -1;
  FVolumeName = ArchiveFile();
  SetRunTotal(static_cast<int64_t>(FBytesToCome));
  SetBytesRemaining(static_cast<int64_t>(FBytesToCome));
  FSnapshot = FBytesToCome;

  RAROpenArchiveDataEx open{};
  open.ArcName = ArchiveName.c_str();
  open.OpenMode = RAR_OM_EXTRACT;
  FHeaderVolume = ArchiveName;
  const HRARARC h = gRar.OpenArchiveEx(&open);
  if (!h || open.OpenResult != RAR_SUCCESS) {
    RaiseError(ArchiveName, "", "0", MessageOf(open.OpenResult ? static_cast<int>(open.OpenResult) : RAR_EOPEN));
    return;
  }
  // Closes the archive on every way out of the function, exceptions included.
  struct TClose {
    HRARARC H;
    ~TClose() { gRar.CloseArchive(H); }
  } closer{h};
  gRar.SetCallback(h, RarCallback, reinterpret_cast<intptr_t>(this));
  RARHeaderDataEx hd{};
  int r = RAR_SUCCESS;
  // The stop checks come before the read, so a stopped run leaves r at the last successful read
  // and no error is reported after the loop.
  while (!GetCancel() && !RunStopped() && (r = gRar.ReadHeaderEx(h, &hd)) == RAR_SUCCESS) {
    FHeaderVolume = Text(hd.ArcName, sizeof hd.ArcName);
    // FEntrySize stays fixed while Callback counts FEntryLeft down; the difference is the entry's
    // progress.
    FEntrySize = FEntryLeft = Size64(hd.UnpSize, hd.UnpSizeHigh);
    FOperation = 0;
    std::string name = Text(hd.FileName, sizeof hd.FileName);
    FEntryName = name;
    if (WritesFiles()) {
      SetCurrentFileName(name);
    } else {
      FFileName = name;
      FOutFileName = name;
    }
    int result = RAR_SUCCESS;
    const bool folder = IsFolder(hd);
    if (folder) {
      if (WritesFiles() && FCreateStoredDirs && FUseStoredDirs && FileSpecMatch(name) &&
          !NameRefused()) {
        // A folder that cannot be made gives RAR_ECREATE, which ends the run below like a failure
        // of the library.
        if (!CreateOutputFolder(OutFileName())) {
          result = RAR_ECREATE;
        } else {
          // Its time (and a Unix folder's mode), as a file gets them.
          SetEntryHostByte(static_cast<uint8_t>(hd.HostOS));
          TUnBaseOutput none;
          SetOutputFileTime(none, OutFileName(), EngineAttributes(hd), hd.FileTime);
        }
      }
    } else if (!FileSpecMatch(name)) {
      result = ProcessEntry(h, RAR_SKIP, name);
    } else {
      ExtractEntry(h, hd, name, result);
    }
    FOutputMode = mode;
    // A failure of the library ends the run (the decoder's state is lost with it); an entry
    // that is only refused does not.
    if (result != RAR_SUCCESS && result != RAR_ENCRYPTED_DATA) break;
  }
  if (r == RAR_BAD_DATA) DoError(ArchiveName, "", "0", ERR_BAD_FILE_HEADER);
  else if (r != RAR_END_ARCHIVE && r != RAR_SUCCESS) DoError(ArchiveName, "", "0", MessageOf(r));
}

// Handles one selected file or link. Each path makes a single ProcessEntry call, as a skip or as a
// test whose data goes to Callback, and leaves its code in Result, by which ExtractRar goes on or
// ends the run.
void TUnRar::ExtractEntry(HRARARC Handle, const RARHeaderDataEx& H, const std::string& Name, int& Result) {
  const uint32_t attr = EngineAttributes(H);
  SetEntryAttributes(attr);
  SetEntryHostByte(static_cast<uint8_t>(H.HostOS));
  SetLastEntryVersion(static_cast<uint16_t>(H.UnpVer));
  NoteFileDate(H.FileTime);
  if (H.MTime > 0) SetEntryUnixTime(H.MTime);
  TUnBaseEntryRecord& e = CurrentEntry();
  e.Method = H.Method;
  e.PackedSize = static_cast<int64_t>(Size64(H.PackSize, H.PackSizeHigh));
  e.UnpackedSize = static_cast<int64_t>(FEntrySize);
  e.RunTotal = RunTotal();
  if (H.Flags & RHDF_ENCRYPTED) {
    // Nothing can decipher it here: reported, and nothing is written for it.
    DoError(WritesFiles() ? OutFileName() : Name, "", "0", ERR_UNSUPPORTED_ENCRYPTION);
    SkipEntryProgress(static_cast<int64_t>(FEntrySize));
    // RAR_ENCRYPTED_DATA lets the run go on to the next entry; a skip that fails becomes
    // RAR_BAD_DATA and ends it.
    Result = ProcessEntry(Handle, RAR_SKIP, Name) == RAR_SUCCESS ? RAR_ENCRYPTED_DATA : RAR_BAD_DATA;
    if (OnEnd) OnEnd(this, WritesFiles() ? OutFileName() : Name, false);
    return;
  }
  // An entry declined here must still be skipped in the library, and its size is passed to the
  // progress.
  if (!DoBeginFile(false)) {
    SkipEntryProgress(static_cast<int64_t>(FEntrySize));
    Result = ProcessEntry(Handle, RAR_SKIP, Name);
    return;
  }
  Crc32Val = 0xFFFFFFFFu;

  if (H.RedirType != RAR_REDIR_NONE) {
    // Links: the target arrives as the entry's data.
    std::string target;
    FCollect = &target;
    Result = ProcessEntry(Handle, RAR_TEST, Name);
    // Cleared at once, because the next entry's data would otherwise be added to this text, which
    // is gone when the block ends.
    FCollect = nullptr;
    bool ok = Result == RAR_SUCCESS;
    if (ok && WritesFiles()) {
      if (H.RedirType == RAR_REDIR_HARDLINK || H.RedirType == RAR_REDIR_FILECOPY) {
        // A copy of a file written earlier in this run; anything else (a name leading out of
        // the target, a file that was there before) is refused: reported as a refused name
        // (25245), the entry itself is sound.
        const auto source = FWritten.find(BackslashToSlash(target));
        // FWritten maps an entry's stored name to the path it was written to, so the copy is made
        // from the file on disk and only entries finished earlier in this run can be a source.
        if (source == FWritten.end()) {
          DoError(Name, target, "0", ERR_INVALID_FILE_NAME);
          UncountEntry();
          return;
        }
        ok = CreateOutput(FOutput, OutFileName(), Name);
        if (ok) {
          TFileStream32 in(source->second, fmOpenRead | fmShareDenyWrite);
          std::vector<uint8_t> buf(65536);
          int32_t n;
          ok = in.Handle >= 0;
          // Copies in blocks of 65536 bytes. A read of 0 or less ends the loop; a short write
          // clears ok and ends it too.
          while (ok && (n = in.Read(buf.data(), static_cast<int32_t>(buf.size()))) > 0)
            ok = WriteOutputBlock(FOutput, buf.data(), true, n, 32) == n;
          SetOutputFileTime(FOutput, OutFileName(), attr, H.FileTime);
        } else {
          DoError(OutFileName(), target, "0", ERR_OPENING_FILE);
        }
      } else {
        const TLinkOutcome made = MakeOutputLink(OutFileName(), BackslashToSlash(target));
        if (made == loRefused) {
          // Reported as a refused name (25245); the entry itself is sound.
          UncountEntry();
          return;
        }
        // Only loMade counts as success; a refusal has already returned above, without an OnEnd
        // call.
        ok = made == loMade;
      }
    }
    if (!ok) UncountEntry();
    if (OnEnd) OnEnd(this, WritesFiles() ? OutFileName() : Name, ok);
    return;
  }

  // Without an output the entry is skipped, so the library still moves past its data.
  if (!OpenEntryOutput(FOutput, OutFileName(), Name)) {
    SkipEntryProgress(static_cast<int64_t>(FEntrySize));
    Result = ProcessEntry(Handle, RAR_SKIP, Name);
    return;
  }
  // RAR_TEST also serves extraction: the library decodes without writing files itself, and
  // Callback writes the blocks to FOutput.
  Result = ProcessEntry(Handle, RAR_TEST, Name);
  // A stopped run closes the output and leaves before the date, the FWritten record and the CRC
  // verdict.
  if (RunStopped()) {
    CloseOutputStream(FOutput);
    return;
  }
  SetOutputFileTime(FOutput, OutFileName(), attr, H.FileTime);
  // Only entries that came out whole are recorded, so a later link cannot copy a damaged file.
  if (WritesFiles() && Result == RAR_SUCCESS) FWritten[Name] = OutFileName();
  // Without a stored CRC (a RAR 5 hash instead) the library's own check is the verdict.
  uint32_t expected = H.CrcKnown ? H.FileCRC : ~Crc32Val;
  // A failed entry must never pass, even if its CRC happens to fit: flipping the lowest bit gives
  // a value that differs from the computed one, 0x1234ABCC against 0x1234ABCD for example.
  if (Result != RAR_SUCCESS) expected = ~Crc32Val ^ 1u;
  if (!DoEndFile(32, expected)) UncountEntry();
}

// ---- the directory reader's step -------------------------------------------------------------

void RarReadDirectory(TArcDir& Reader) {
  if (!RarLibraryInit()) {
    try {
      Reader.RaiseError(Reader.ArchiveFile(), "", "0", ERR_RAR_LIBRARY_NOT_FOUND);
    } catch (const E_RAISE&) {
    }
    return;
  }
  // The library opens the archive by name, so the reader's own stream is released first.
  Reader.FStream.reset();
  // A temporary component does the listing with the reader's masks, events and password, and
  // reports each entry straight into the reader.
  TUnRar u;
  u.SetReader(&Reader);
  u.SetArcType(Reader.ArcType());
  u.SetFileSpec(Reader.FileSpec());
  u.SetExcludeSpec(Reader.ExcludeSpec());
  u.SetRecurseDirs(Reader.RecurseDirs());
  u.SetShowEmptyDirs(Reader.ShowEmptyDirs());
  u.OnGetPassword = Reader.OnGetPassword;
  u.OnError = Reader.OnError;
  u.OnExcludeFile = Reader.OnExcludeFile;
  if (Reader.OnNextVolume)
    u.OnNextVolume = [&Reader](TObject*, std::string& Name, int Id, bool Exists, bool& Cancel) {
      // The handler sees the reader as the sender and not the temporary component.
      Reader.OnNextVolume(&Reader, Name, Id, Exists, Cancel);
    };
  u.SetCancelPtr(Reader.CancelPtr());
  u.SetStartPosition(Reader.ArcStartOffset() > 0 ? static_cast<uint64_t>(Reader.ArcStartOffset()) : 0);
  u.SetPassword(Reader.Password());
  u.ListEntries(Reader.ArchiveFile());
  // The count is replaced, while the totals below are added to what the reader already holds.
  Reader.FFileCount = u.ShownCount();
  Reader.FTotalPackedSize += u.ListedPacked();
  Reader.FTotalUnpackedSize += u.ListedUnpacked();
  // The whole archive has been listed by now, so the position goes to the end and no headers are
  // left to read.
  Reader.FReadPos = Reader.ArchiveSize();
}

// The start step does all the work, so there is no header step and the fixed size is 0.
const TArcDirSteps RarDirSteps{[](TArcDir& Dir) {
                                 RarReadDirectory(Dir);
                                 Dir.FFixedSize = 0;
                               },
                               nullptr};
