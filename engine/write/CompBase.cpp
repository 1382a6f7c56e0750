#include "engine/write/CompBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "crypto/core/qpprim.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/codecs/Deflate.h"
#include "engine/codecs/StreamsFilter.h"
#include "engine/crypt/AES.h"
#include "engine/crypt/CipherFilter.h"
#include "engine/crypt/Crypt.h"
#include "engine/detect/ArcType.h"
#include "engine/io/DiskManager.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"
#include "engine/write/CodedArchive.h"
#include "engine/write/FileScan.h"
#include "engine/write/PackAhead.h"
#include "engine/write/SourceFile.h"
#include "platform/fileops.h"
#include "platform/localtime.h"
#include "platform/tempfiles.h"

namespace {

// bzip2's block size (x 100,000 bytes) for zip entries at each level; PPMd ignores it.
int EntryBlockSize(TDeflateType Level) {
  return Level == dtDeflateF ? 2 : Level == dtDeflateN ? 6 : 9;
}

}  // namespace

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr int64_t kSmallDeflate = 257;

// A file's new name ("/" separated) ends in a file name: not in a separator (a folder's
// name, which other readers and the tar header make a folder of, its data lost), nor in "."
// or "..".
bool NamesAFile(const std::string& Name) {
  const std::size_t slash = Name.find_last_of('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(Name)
                                                          : std::string_view(Name).substr(slash + 1);
  return !last.empty() && last != "." && last != "..";
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (prefix.size() > s.size()) return false;
  if (s.compare(0, prefix.size(), prefix) == 0) return true;  // the usual case, at memcmp speed
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[i]) != Upper(prefix[i])) return false;
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// An empty mask, "*" and "*.*" take every name, also one without an extension.
bool NameMatchesMask(const std::string& mask, const std::string& name) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  return MaskMatchesOrNone(name, mask);
}

bool IsFolderPath(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileOrFolderExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A file that is neither a folder nor a regular file (device, fifo, socket): reading one may
// block forever, so it is never added.
bool IsSpecialFile(uint32_t attr) {
  return (attr & qp::platform::faSysFile) != 0 && (attr & qp::platform::faDirectory) == 0;
}

// The bits that the unchanged-file test compares.
constexpr uint32_t kCompareAttrMask = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x80 | 0x4000;

// The stream kinds of a run's new archive share no commit interface; this does.
bool CommitStream(TStream32* s) {
  if (auto* f = dynamic_cast<TTempFileStream*>(s)) return f->Commit();
  if (auto* c = dynamic_cast<TCodedArchiveStream*>(s)) return c->Commit();
  if (auto* m = dynamic_cast<TTempMemStream*>(s)) return m->Commit();
  return false;
}

int StrengthOf(uint8_t method) {
  switch (method) {
    case emAes2_128: return 1;
    case emAes2_192: return 2;
    case emAes2_256: return 3;
    default: return 0;
  }
}

bool IsAe2(uint8_t method) {
  return method == emAes2_128 || method == emAes2_192 || method == emAes2_256;
}

}  // namespace

// ---- header list ----------------------------------------------------------------------------

bool TCompressHeaderObj<TCompressFileInfo>::AddItem(TCompressFileInfo Record, uint16_t BaseLength,
                                                    std::string Name) {
  try {
    FItems.push_back(TItem{std::move(Record), std::move(Name), BaseLength});
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++FCount;
  return true;
}

void TCompressHeaderObj<TCompressFileInfo>::SetName(int Index, const std::string& Name) {
  if (Index >= 0 && Index < FCount) FItems[static_cast<std::size_t>(Index)].Name = Name;
}

void TCompressHeaderObj<TCompressFileInfo>::SetValue(int Index, uint16_t BaseLength) {
  if (Index >= 0 && Index < FCount) FItems[static_cast<std::size_t>(Index)].BaseLength = BaseLength;
}

int TCompressHeaderObj<TCompressFileInfo>::IndexOfName(const std::string& Name,
                                                       bool ActiveOnly) const {
  for (int i = 0; i < FCount; ++i) {
    const TItem& it = FItems[static_cast<std::size_t>(i)];
    if (ActiveOnly && it.Record.Action == caDrop) continue;
    if (it.Name == Name) return i;
  }
  return -1;
}

void TCompressHeaderObj<TCompressFileInfo>::ClearNames() {
  for (auto& it : FItems) it.Name.clear();
}

void FillArchiveExtensions(std::vector<std::string>& List) {
  std::string text = LoadEngineMessage(MSG_ARCHIVE_FILTER);
  const size_t bar = text.find('|');
  text = bar == std::string::npos ? std::string() : text.substr(bar + 1);
  size_t start = 0;
  while (start <= text.size() && List.size() < 101) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const size_t dot = part.find('.');
    if (dot != std::string::npos) List.push_back(LowerCaseStr(part.substr(dot)));
    if (end == text.size()) break;
    start = end + 1;
  }
}

// ---- TCompressClass -------------------------------------------------------------------------

TCompressClass::TCompressClass() {
  FSwitch = swAdd;
  FRecurseDirs = true;
  FDeflateType = dtDeflateN;
  FDateAttribute = daFileDate;
  FRelativeDir = byItem;
  FStoreEmptySubDirs = false;
  FVerifyBeforeDelete = false;
  FillArchiveExtensions(FStoreFilesOfType);
  FDeleteOptions = doAllowUndo;
  FAsciiTranslation = false;
  FTranslateOemChar = false;
  DeleteFileProc = [](const std::string& Path, TDeleteOptions Options) {
    return RemoveFile(Path, Options);
  };
}

TCompressClass::~TCompressClass() = default;

bool TCompressClass::TargetIsSpanningDisk() { return DiskManager().IsFloppy(); }

void TCompressClass::SetArchiveFile(const std::string& Value) {
  std::string name = BackslashToSlash(Value);
  FArchiveIsNew = !FileOrFolderExists(name);
  if (!name.empty() && GetFileExt(name).empty()) name += FDefaultExt;
  FArchiveFile = name;
  FArcStartOffset = -1;
  *FCancelPtr = false;
}

void TCompressClass::SetCurrentFileName(const std::string& Name) {
  // Made in place (its buffer serves every file of a run), unless it is an argument itself.
  if (&Name == &FFileName || &FRelativeBase == &FFileName) {
    std::string stored;
    MakeStoredName(Name, FRelativeBase, stored);
    FFileName = std::move(stored);
    return;
  }
  MakeStoredName(Name, FRelativeBase, FFileName);
}

void TCompressClass::MakeStoredName(const std::string& Name, const std::string& Base,
                                    std::string& Stored) const {
  // Copies only for names that hold a backslash (this runs for every file a scan finds).
  const auto slashed = [](const std::string& s, std::string& copy) -> const std::string& {
    return s.find('\\') == std::string::npos ? s : (copy = BackslashToSlash(s));
  };
  std::string nameCopy, baseCopy;
  const std::string& name = slashed(Name, nameCopy);
  const std::string& base = slashed(Base, baseCopy);
  const auto relative = [&] {
    if (!base.empty() && StartsWithNoCase(name, base))
      Stored.assign(name, base.size(), std::string::npos);
    else Stored = name;
  };
  // Length of `folder` and the "/" after it when `name` starts with both (case aside), else 0.
  const auto folderPrefix = [&](const std::string& folder) -> std::size_t {
    if (folder.empty() || !StartsWithNoCase(name, folder)) return 0;
    if (folder.back() == '/') return folder.size();
    return name.size() > folder.size() && name[folder.size()] == '/' ? folder.size() + 1 : 0;
  };
  switch (FStoredDirNames) {
    case sdNone: Stored = GetFileName(name); break;
    case sdAbsolute:
    case sdAbsoluteNoDrv:
      Stored = name;  // no drives and no UNC names on this host
      break;
    case sdAbsoluteNoRoot:
      Stored = (!name.empty() && name[0] == '/') ? name.substr(1) : name;
      break;
    case sdRelative: relative(); break;
    case sdRelativeStoreStart: {
      const std::string b = RemoveBackslash(base);
      const std::string last = GetFileName(b);
      const int64_t cut = static_cast<int64_t>(base.size()) - static_cast<int64_t>(last.size()) - 1;
      if (cut > 0 && StartsWithNoCase(name, base)) Stored = name.substr(static_cast<size_t>(cut));
      else relative();
      break;
    }
    case sdExplorer_Auto: {
      relative();
      const std::string folder = BackslashToSlash(StoredNameBaseFolder);
      if (!folder.empty()) Stored = AppendBackslash(folder) + Stored;
      break;
    }
    case sdExplorer_UserDefineDefaultDir: {
      std::string ddCopy;
      const std::string& dd = slashed(DefaultDir, ddCopy);
      // The base folder is the default folder when both, each with a "/" after it, are equal.
      const auto withoutSlash = [](const std::string& s) {
        return s.size() - (!s.empty() && s.back() == '/' ? 1 : 0);
      };
      bool baseIsDefault = !base.empty() && !dd.empty() && withoutSlash(base) == withoutSlash(dd);
      if (baseIsDefault && std::memcmp(base.data(), dd.data(), withoutSlash(base)) != 0)
        for (std::size_t i = 0; baseIsDefault && i < withoutSlash(base); ++i)
          baseIsDefault = Upper(base[i]) == Upper(dd[i]);
      if (baseIsDefault) {
        relative();
      } else if (const std::size_t n = dd.empty() ? 0 : folderPrefix(dd)) {
        Stored.assign(name, n, std::string::npos);
      } else if (const std::size_t m = folderPrefix(ExplorerBase)) {
        Stored.assign(name, m, std::string::npos);
      } else {
        Stored = name;
      }
      std::string prefixCopy;
      const std::string& prefix = slashed(AddIntoFolderPrefix, prefixCopy);
      if (!prefix.empty() && prefix != "/") Stored.insert(0, prefix);
      break;
    }
  }
  // A stored name never starts at the root and holds no "." or ".." component (nor empty
  // ones): extractors would otherwise write outside the folder the user chose, and "./a.txt"
  // is "a.txt". A trailing "/" (a folder) stays. Cleaned in place: the result is never longer.
  // Most names are clean already, which one look at each component's first bytes tells.
  {
    bool clean = true;
    const std::size_t n = Stored.size();
    for (std::size_t at = 0; clean && at < n;) {
      const char c = Stored[at];
      if (c == '/') {
        clean = false;  // an empty component, or a name from the root
        break;
      }
      if (c == '.') {
        const char next = at + 1 < n ? Stored[at + 1] : '/';
        if (next == '/' || (next == '.' && (at + 2 >= n || Stored[at + 2] == '/'))) clean = false;
      }
      const void* slash = std::memchr(Stored.data() + at, '/', n - at);
      if (!slash) break;
      at = static_cast<std::size_t>(static_cast<const char*>(slash) - Stored.data()) + 1;
    }
    if (clean) return;
  }
  const bool folder = !Stored.empty() && Stored.back() == '/';
  const std::size_t size = Stored.size();
  std::size_t kept = 0, at = 0;
  while (at <= size) {
    std::size_t end = Stored.find('/', at);
    if (end == std::string::npos) end = size;
    const std::size_t len = end - at;
    const bool dots =
        (len == 1 && Stored[at] == '.') || (len == 2 && Stored[at] == '.' && Stored[at + 1] == '.');
    if (len > 0 && !dots) {
      if (kept > 0) Stored[kept++] = '/';
      std::memmove(&Stored[kept], &Stored[at], len);
      kept += len;
    }
    at = end + 1;
  }
  if (folder && kept > 0) Stored[kept++] = '/';
  Stored.resize(kept);
}

uint16_t TCompressClass::DeflateFlagBits(uint16_t Flags) const {
  switch (FDeflateType) {
    case dtDeflateS: return static_cast<uint16_t>(Flags | 6);
    case dtDeflateF: return static_cast<uint16_t>(Flags | 4);
    case dtDeflateX: return static_cast<uint16_t>(Flags | 2);
    default: return Flags;
  }
}

std::string TCompressClass::StoredNameBytes(const std::string& Name) {
  return AnsiToOemName(false, BackslashToSlash(Name));
}

void TCompressClass::WriteEntryName(TStream32* Stream) {
  EncodedName = StoredNameBytes(FFileName);
  if (EncodedName.empty()) return;
  if (Stream->Write(EncodedName.data(), static_cast<int32_t>(EncodedName.size())) !=
      static_cast<int32_t>(EncodedName.size()))
    RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
}

void TCompressClass::EntryProgress(TStream32* /*Stream*/) {
  if (!OnProgress) {
    EngineHost().ProcessMessages();
    return;
  }
  DoProgress(ProgressTotal, EntrySize, EntryDone);
}

bool TCompressClass::StoreEntryData(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record,
                                    int CrcKind) {
  const int64_t size = Source->Size();
  TCopyInfo info;
  info.BytesLeft = &FBytesRemaining;
  info.CancelFlag = FCancelPtr;
  TStoreStream store(Dest, info, CrcKind, CipherFilterFor(Record.Encryption, true));
  store.OwnerCancel = FCancelPtr;
  store.OwnerProgress = [this, &store](TObject*) {
    EntryDone = static_cast<int64_t>(store.TotalIn);
    EntryProgress(nullptr);
  };
  Source->CancelFlag = FCancelPtr;
  const int64_t copied = store.StoreFrom(Source, 0);
  if (Record.Encryption == emNone) {
    if (CrcKind == 16) Crc16Val = store.Crc;
    else FRunCrc = store.Crc ^ kAllOnes;
  }
  return copied == size;
}

// ---- temporary-archive operations -----------------------------------------------------------

void TCompressClass::DoTmpFileMoveBegin(TStream32* /*Stream*/, const std::string& Archive,
                                        bool& Cancel, const std::string& TempFileName) {
  if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(this, Archive, TempFileName, Cancel);
}

void TCompressClass::DoTmpFileMoveEnd(TStream32* /*Stream*/) {
  if (OnTmpFileMoveEnd) OnTmpFileMoveEnd(this);
}

void TCompressClass::DoTmpFileProgress(TStream32* Stream) {
  if (!OnTmpFileProgress || !Stream) return;
  const int64_t pos = Stream->Position();
  const uint8_t byFile = PercentOf(FEntryTotal, pos);
  const uint8_t byArchive = PercentOf(FRunTotal, pos);
  EngineHost().ProcessMessages();
  OnTmpFileProgress(this, byFile, byArchive);
}

void TCompressClass::MoveTempArchive(TStream32* Stream, const std::string& Archive, bool SameVolume,
                                     const std::string& TempFileName) {
  // An archive built in memory: its image goes to a temporary beside the target first.
  if (auto* mem = dynamic_cast<TMemoryStream32*>(Stream)) {
    if (!qp::platform::WriteFileReplacing(Archive, mem->Memory(), static_cast<size_t>(mem->Size())))
      throw EOSError(std::strerror(errno), errno);
    return;
  }
  if (SameVolume) {
    if (!qp::platform::ReplaceFile(TempFileName, Archive))
      throw EOSError(std::strerror(errno), errno);
    return;
  }
  // Across file systems: copied with progress into a temporary beside the target, flushed,
  // then renamed over it; the old archive stays until that rename.
  TFileStream32 in(TempFileName, fmOpenRead | fmShareDenyWrite);
  if (in.Handle < 0) throw EOSError(std::strerror(errno), errno);
  const int64_t size = in.Size();
  ProgressTotal = size;
  EntrySize = size;
  SetRunTotal(size);
  SetEntryTotal(size);
  std::vector<uint8_t> buf(StreamCopyChunk);
  const bool ok = qp::platform::ReplaceFileWith(Archive, [&](int fd) {
    THandleStream32 out(fd);
    int64_t done = 0;
    while (done < size) {
      const int32_t n = in.Read(
          buf.data(), static_cast<int32_t>(std::min<int64_t>(StreamCopyChunk, size - done)));
      if (n <= 0) {
        if (!errno) errno = EIO;
        return false;
      }
      if (out.Write(buf.data(), n) != n) {
        if (!errno) errno = ENOSPC;
        return false;
      }
      done += n;
      DoTmpFileProgress(&in);
    }
    return true;
  });
  if (!ok) {
    const int err = errno ? errno : EIO;
    throw EOSError(std::strerror(err), err);
  }
}

// ---- comment operations of writers without comments -----------------------------------------

bool TCompressClass::CommitComments(bool /*Write*/) {
  DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
  return false;
}

bool TCompressClass::CommentsChanged() { return false; }

void TCompressClass::GetEntryComment(int /*Index*/, std::string& /*Name*/, int& /*Length*/,
                                     std::string& /*Comment*/) {}

int TCompressClass::OpenForComments() {
  DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
  return 0;
}

void TCompressClass::SetEntryComment(int /*Index*/, const void* /*Comment*/, int /*Length*/) {
  DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
}

bool TCompressClass::RunOnTemporaryArchive(
    const std::function<bool(TStream32* OldStream, TStream32* NewStream)>& Write) {
  if (FArchiveFile.empty()) return false;
  TFileStream32 old(FArchiveFile, fmOpenRead | fmShareDenyWrite | fmNoWait);
  if (old.Handle < 0) {
    DoError(FArchiveFile, "", "0", ERR_OPENING_FILE);
    return false;
  }
  std::unique_ptr<TTempFileStream> out(
      new TTempFileStream(this, fmCreate, FArchiveFile, TempDir()));
  if (out->Handle < 0) {
    DoError(FArchiveFile, "", "0", ERR_WRITING_FILE);
    return false;
  }
  BindTemporary(out.get());
  try {
    if (!Write(&old, out.get())) return false;  // the temporary is removed, the archive kept
    return out->Commit();
  } catch (const E_RAISE&) {
    return false;
  } catch (const std::exception&) {
    DoError(FArchiveFile, "", "0", ERR_WRITING_FILE);
    return false;
  }
}

// ---- virtual operations with empty base behaviour --------------------------------------------

void TCompressClass::ListEntryHook(const std::string& /*Name*/) {}
void TCompressClass::CopyEntryRenamed(TStream32*, TStream32*, TCompressHeaderList&, int) {}
void TCompressClass::AddCentralRecord(int, uint32_t, TCompressHeaderList&) {}
void TCompressClass::BuildLocalHeader(TCompressFileInfo&) {}
void TCompressClass::FinishLocalHeader(int64_t, int64_t) {}
void TCompressClass::UpdateEntryInfo(TCompressFileInfo&, const TSearchRec&) {}
void TCompressClass::WriteEmptyArchive(TStream32*) {}
void TCompressClass::DoEndFile() {}
int TCompressClass::CentralHeaderSize() { return 0; }
int TCompressClass::WriteLocalExtra(TStream32*, TCompressFileInfo&) { return 0; }
void TCompressClass::ReadExistingDirectory(TStream32*, TCompressHeaderList&) {}
void TCompressClass::AfterAdd(TCompressHeaderList&) {}
int TCompressClass::LocalHeaderSize() { return 0; }
bool TCompressClass::FinishArchive(TStream32*, TStream32*, TCompressHeaderList&) { return true; }

std::unique_ptr<TStream32> TCompressClass::NewArchiveStream(std::unique_ptr<TTempFileStream> File) {
  return File;
}
uint8_t* TCompressClass::LocalHeaderBuffer() { return nullptr; }
void TCompressClass::GetEntryInfo(const TCompressFileInfo&, TCompressEntryInfo& Out) {
  Out = TCompressEntryInfo{};
}
int64_t TCompressClass::GetStoredEntrySize(TStream32*, TStream32*, TCompressFileInfo&) { return 0; }
bool TCompressClass::ReadHeader(TStream32*, std::string&, int) { return false; }

bool TCompressClass::ReadFirstHeader(std::string& Name, TStream32* Stream,
                                     TCompressHeaderList& /*HeaderList*/, int& Kind) {
  if (!Stream) return false;
  DirectoryPosition = std::max<int64_t>(0, FArcStartOffset);
  return ReadHeader(Stream, Name, Kind);
}

bool TCompressClass::ReadNextHeader(std::string& Name, TStream32* Stream, int Kind) {
  if (DirectoryPosition == 0) return false;
  return ReadHeader(Stream, Name, Kind);
}

// ---- the public entry -----------------------------------------------------------------------

int TCompressClass::Compress() {
  FFilesAdded = 0;
  FFilesDeleted = 0;
  Committed = false;
  // The folders made for the archive go again when the run leaves them empty (it wrote no
  // archive); rmdir takes nothing that holds a file, and nothing above the first one made.
  std::string madeFolder, madeDown;
  const auto removeMade = OnScopeExit([&] {
    for (std::string p = madeDown; !madeFolder.empty() && p.size() >= madeFolder.size();
         p = GetFileDir(p))
      if (!RemoveDirectoryName(p) || p == madeFolder) break;
  });
  // The archive's folder, made when it is missing.
  std::string folder = GetFileDir(FArchiveFile);
  std::string name = GetFileName(FArchiveFile);
  if (!FArchiveFile.empty() && FArchiveFile.back() == '/') name.clear();
  if (!name.empty() && folder.empty()) {
    // A bare name lies in the current folder.
    GetCurrentDir(folder);
  } else if (!name.empty() && !DirExists(folder)) {
    if (OnCreateDirectory) OnCreateDirectory(this, folder, true);
    madeDown = RemoveBackslash(folder);
    for (std::string p = madeDown; !p.empty() && p != "/" && !DirExists(p); p = GetFileDir(p))
      madeFolder = p;
    CreateDirPath(folder);
    if (!DirExists(folder)) {
      // Never written somewhere the user did not choose: the run stops.
      DoError(folder, "ArchiveFile Property", "0", ERR_CREATING_DIR);
      return 0;
    }
  }
  // A folder and a file name are both needed.
  if (folder.empty() || name.empty()) {
    DoError(FArchiveFile, "ArchiveFile Property", "0", ERR_INVALID_FILE_NAME);
    return 0;
  }
  FArchiveFile = AppendBackslash(folder) + name;
  // The relative base by list and the explorer base.
  FRelativeBase.clear();
  ExplorerBase.clear();
  if (!FFileSpec.empty()) {
    std::vector<std::string> specList;
    for (const auto& s : NamedSources()) specList.push_back(BackslashToSlash(s));
    const std::string shallow = ShallowestFolder(specList);
    if ((FStoredDirNames == sdRelative || FStoredDirNames == sdRelativeStoreStart) &&
        FRelativeDir == byList)
      FRelativeBase = shallow;
    if (FStoredDirNames == sdExplorer_Auto || FStoredDirNames == sdExplorer_UserDefineDefaultDir)
      ExplorerBase = shallow;
  }
  // The writer's run state, temporary folder and disk checks.
  if (!PrepareArchive()) return 0;
  // The archive's folder must exist by now.
  if (!DirExists(GetFileDir(FArchiveFile))) {
    DoError(FFileName, GetFileDir(FArchiveFile), "0", ERR_INVALID_DIRECTORY);
    return 0;
  }
  // Add, refresh, move or delete; or only list the archive.
  if (FArchiveFile.empty() || GetCancel()) return 0;
  TCompressHeaderList list;
  MovedFiles.clear();
  RunHeaderList = &list;
  try {
    if (FSwitch == swRead) {
      if (!FArchiveIsNew) ListArchive();
    } else {
      DoCompress(list);
    }
  } catch (const std::exception&) {
    FFilesAdded = 0;
    FFilesDeleted = 0;
  }
  // Moved sources go only after the new archive is in place.
  if (FSwitch == swMove && Committed && !GetCancel()) DeleteMovedFiles(list);
  MovedFiles.clear();
  RunHeaderList = nullptr;
  list.Done();
  if (GetCancel() || FSwitch == swRead) return 0;
  return FSwitch == swDelete ? FFilesDeleted : FFilesAdded;
}

void TCompressClass::ResetWriterRun() {
  FFilesAdded = 0;
  FFilesDeleted = 0;
  FCurrentIndex = 0;
  ProgressTotal = 0;
  EntrySize = 0;
  FRunTotal = 0;
  FBytesRemaining = 0;
  FNewestFileDate = 0;
  SomethingToDo = false;
  ResetRunState();
  *FCancelPtr = false;
  DisplayName = FArchiveFile;
  DirCopySize = CentralHeaderSize();
  EntryTemplate = TCompressFileInfo{};
  EntryTemplate.Encryption = emNone;
  FRestore.clear();
  FNameIndex.clear();
  FArchiveDevice = FArchiveInode = 0;
  FArchiveAliases.clear();
}

bool TCompressClass::PrepareArchive() {
  // A fresh run.
  ResetWriterRun();
  // Both the temporary folder and the archive's folder must take new files.
  std::string temp = TempDir();
  if (!CheckWriteAccess(temp)) return false;
  SetTempDir(temp);
  std::string folder = AppendBackslash(GetFileDir(FArchiveFile));
  if (!CheckWriteAccess(folder)) return false;
  FArchiveFile = AppendBackslash(folder) + GetFileName(FArchiveFile);
  // Whether there is an archive to update.
  FArchiveIsNew = !FileOrFolderExists(FArchiveFile);
  FArchiveSize = 0;
  // A pipe, socket or device of that name is neither read nor replaced: opening a pipe would
  // wait for a writer, a device may never end, and the rename would drop the node.
  if (!FArchiveIsNew && IsNoFileNorFolder(FArchiveFile)) {
    DoError(FArchiveFile, "", "0", ERR_OPENING_FILE);
    return false;
  }
  // The archive's disk must be in its drive and writable.
  auto report = [this](const std::string& f, const std::string& e, const std::string& v, int c) {
    DoError(f, e, v, c);
  };
  if (!DiskManager().CheckDisk(GetFileDir(FArchiveFile), OnDiskInDrvErr, OnDiskWriteProtectErr,
                               report, report))
    return false;
  // The explorer base from the names given.
  if (FFileSpec.empty()) return true;
  if (FSwitch == swDelete) ExplorerBase.clear();
  if (FStoredDirNames == sdExplorer_Auto) {
    const std::vector<std::string>& all = NamedSources();
    std::string common = BackslashToSlash(all[0]);
    for (size_t i = 1; i < all.size(); ++i) {
      const std::string s = BackslashToSlash(all[i]);
      size_t n = 0;
      while (n < common.size() && n < s.size() && Upper(common[n]) == Upper(s[n])) ++n;
      common.resize(n);
    }
    const size_t slash = common.find_last_of('/');
    ExplorerBase = slash == std::string::npos ? std::string() : common.substr(0, slash + 1);
    FRelativeBase = ExplorerBase;
  } else if (FStoredDirNames == sdExplorer_UserDefineDefaultDir) {
    if (DefaultDir.empty()) {
      DoError("", "DefaultDir", "0", ERR_REQUIRED_PROPERTY);
      return false;
    }
    DefaultDir = AppendBackslash(BackslashToSlash(DefaultDir));
    for (std::vector<std::string>* list : {&FFileSpec, &WholeSelection})
      for (auto& s : *list)
        if (BackslashToSlash(s).find('/') == std::string::npos) s = DefaultDir + s;
  }
  return true;
}

bool TCompressClass::CanOverwriteArchive() {
  if (GetCancel() || FOverwriteMode == omSkip) return false;
  if (IsFolderPath(FArchiveFile)) return false;  // a folder is never replaced by a file
  const uint32_t attr = qp::platform::GetFileAttributes(FArchiveFile);
  if (attr == qp::platform::faInvalid) return false;
  if ((attr & (qp::platform::faReadOnly | qp::platform::faSysFile | qp::platform::faHidden)) == 0)
    return true;
  if (!OnNonWriteableArchive) {
    ReportRequiredEvent("OnNonWriteableArchive", FArchiveFile);
    return false;
  }
  bool write = false;
  {
    const auto resume = PausedTimer();
    OnNonWriteableArchive(this, FArchiveFile, write);
  }
  if (!write) return false;
  return qp::platform::SetFileAttributes(FArchiveFile, attr & ~qp::platform::faReadOnly) &&
         (qp::platform::GetFileAttributes(FArchiveFile) & qp::platform::faReadOnly) == 0;
}

void TCompressClass::ListArchive() {
  FCurrentIndex = 0;
  if (!OnRead) ReportRequiredEvent("OnRead", FArchiveFile);
  TFileStream32 in(FArchiveFile, fmOpenRead | fmShareDenyWrite | fmNoWait);
  if (in.Handle < 0) {
    DoError(FArchiveFile, "", "0", ERR_OPENING_FILE);
    return;
  }
  FArchiveSize = in.Size();
  TCompressHeaderList scratch;
  std::string name;
  int kind = 0;
  bool ok = ReadFirstHeader(name, &in, scratch, kind);
  while (ok && !GetCancel()) {
    ListEntryHook(name);
    ++FCurrentIndex;
    if (OnRead) OnRead(this, in.Position(), FCurrentIndex);
    ok = ReadNextHeader(name, &in, kind);
  }
}

void TCompressClass::DoCompress(TCompressHeaderList& HeaderList) {
  bool activated = false;
  // The type found for the run is the run's own: the component keeps its property.
  const TArcType savedType = FArcType;
  const int64_t savedStart = FArcStartOffset;
  bool typeChanged = false;
  bool keepPrefix = false;
  const auto restoreType = OnScopeExit([&] {
    if (typeChanged) RestoreArcType(savedType, savedStart);
  });
  std::unique_ptr<TFileStream32> oldStream;
  std::unique_ptr<TStream32> newStream;
  try {
    // The existing archive.
    if (FArchiveIsNew) {
      if (FSwitch == swDelete || FSwitch == swRefresh) {
        DoError(FArchiveFile, "", "0", ERR_NOTHING_TO_DO_ARCHIVE);
        return;
      }
      FArchiveSize = 0;
    } else {
      oldStream =
          std::make_unique<TFileStream32>(FArchiveFile, fmOpenRead | fmShareDenyWrite | fmNoWait);
      if (oldStream->Handle < 0) {
        DoError(FArchiveFile, "", "0", ERR_OPENING_FILE);
        return;
      }
      FArchiveSize = oldStream->Size();
      // The zip and BH writers look at the old file once: a file of that name that is no
      // archive at all (a document called .zip) is the user's, which they would take for an
      // empty archive and replace; a self-extracting zip keeps its stub.
      if (IsZipFamilyType(FArcType) || FArcType == atBh) {
        TArcDetection det;
        const TArcType t = DetectArcType(oldStream.get(), FArchiveFile, det);
        oldStream->SetPosition(0);
        if (FArchiveSize > 0 && !IsArchiveType(t)) {
          DoError(FArchiveFile, "", "0", ERR_UNKNOWN_FILE_TYPE);
          return;
        }
        if (IsZipFamilyType(FArcType)) {
          if (t == atZipMV || t == atZipDS) {
            // The other volumes of a split or spanned set cannot be read here: the set is left
            // as it is rather than rebuilt from one volume.
            DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
            return;
          }
          // An archive of another kind under that name (a tar, an LHA archive) would read as
          // a zip without entries and be replaced by the new entries alone: its own are lost.
          if (FArchiveSize > 0 && !IsZipFamilyType(t)) {
            DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
            return;
          }
          if (t == atZipExe || t == atJarExe) {
            typeChanged = true;
            FArcType = t;
            FArcStartOffset = det.StartOffset;
          } else if (IsZipFamilyType(t) && det.StartOffset > 0) {
            // Bytes of another program in front of the zip (a script that runs it, say) are
            // kept as a stub is.
            keepPrefix = typeChanged = true;
            FArcStartOffset = det.StartOffset;
          }
        }
      }
      if (!CanOverwriteArchive()) return;
    }
    // The host hears of the run and may still cancel it.
    if (OnActivate) OnActivate(this);
    activated = true;
    if (GetCancel()) {
      if (OnDeactivate) OnDeactivate(this);
      return;
    }
    // The new archive.
    if (FStreamType == stFile) {
      auto f = std::make_unique<TTempFileStream>(this, fmCreate, FArchiveFile, TempDir());
      f->Gather = GathersArchiveWrites();
      if (f->Handle < 0) {
        DoError(FArchiveFile, "", "0", ERR_WRITING_FILE);
        if (OnDeactivate) OnDeactivate(this);
        return;
      }
      f->Durable = FlushesArchive();
      NewArchiveName = f->FileName;
      if (struct stat st; fstat(f->Handle, &st) == 0) {
        FArchiveDevice = static_cast<uint64_t>(st.st_dev);
        FArchiveInode = static_cast<uint64_t>(st.st_ino);
      }
      BindTemporary(f.get());
      newStream = NewArchiveStream(std::move(f));
    } else {
      NewArchiveName.clear();
      newStream = std::make_unique<TTempMemStream>(this, fmCreate, FArchiveFile);
    }
    NewArchive = newStream.get();
    BindTemporary(newStream.get());
    // A stub in front of the old archive's data is kept.
    if (oldStream && FArchiveSize > 0) {
      static const TArcType stubTypes[] = {atAceExe, atArcExe, atArjExe, atBhExe,
                                           atCabExe, atLhaExe, atLzhExe, atPakExe,
                                           atRarExe, atJarExe, atZipExe};
      const bool stub =
          std::find(std::begin(stubTypes), std::end(stubTypes), FArcType) != std::end(stubTypes);
      if ((stub || keepPrefix) && FArcStartOffset > 0) {
        oldStream->SetPosition(0);
        if (newStream->CopyFrom(*oldStream, FArcStartOffset) != FArcStartOffset)
          RaiseError(DisplayName, "", "0", ERR_WRITING_FILE);
      }
      if (FSwitch == swDelete) FExcludeSpec.clear();
      oldStream->SetPosition(std::max<int64_t>(0, FArcStartOffset));
      ReadExistingDirectory(oldStream.get(), HeaderList);
    }
    // The existing entries by name.
    if (HeaderList.Count() == 0) FArchiveSize = 0;
    for (int i = 0; i < HeaderList.Count(); ++i)
      if (FNameIndex.find(HeaderList.Name(i)) == FNameIndex.end())
        FNameIndex.emplace(HeaderList.Name(i), i);
    // The files to add or the entries to drop.
    try {
      BuildFileList(oldStream.get(), newStream.get(), HeaderList);
    } catch (...) {
      FFilesAdded = 0;
      FFilesDeleted = 0;
      throw;
    }
    // The new archive is finished and takes the old one's place.
    if ((FFilesAdded != 0 || FFilesDeleted != 0) && !GetCancel()) {
      bool allDropped = FSwitch == swDelete && HeaderList.Count() > 0;
      for (int i = 0; allDropped && i < HeaderList.Count(); ++i)
        if (HeaderList.GetItem(i)->Action != caDrop) allDropped = false;
      if (allDropped) WriteEmptyArchive(newStream.get());
      const bool finished = FinishArchive(oldStream.get(), newStream.get(), HeaderList);
      // The last gathered bytes fail here, where an ungathered directory write would.
      if (auto* t = dynamic_cast<TTempFileStream*>(newStream.get()); finished && t && !t->Flush())
        RaiseError(FArchiveFile, "", "0", ERR_WRITING_FILE);
      if (!finished || GetCancel()) {
        FFilesAdded = 0;
        FFilesDeleted = 0;
      } else {
        const int64_t oldSize = FArchiveSize;
        oldStream.reset();
        if (!EnoughDiskSpace(newStream.get(), oldSize)) {
          FFilesAdded = 0;
          FFilesDeleted = 0;
        } else {
          Committed = CommitStream(newStream.get());
          if (!Committed) {
            FFilesAdded = 0;
            FFilesDeleted = 0;
          }
        }
      }
      newStream.reset();  // without a commit the temporary is removed
      NewArchive = nullptr;
      if (Committed && FFilesAdded > 0) AfterAdd(HeaderList);
    } else {
      oldStream.reset();
      newStream.reset();
      NewArchive = nullptr;
      FFilesAdded = 0;
      FFilesDeleted = 0;
    }
    if (OnDeactivate) OnDeactivate(this);
  } catch (const E_RAISE&) {
    Failed(activated);
  } catch (const EStreamError& e) {
    DoError(DisplayName, e.what(), "0", ERR_WRITING_FILE);
    Failed(activated);
  } catch (const EOSError& e) {
    DoError(DisplayName, e.what(), "0", ERR_WRITING_FILE);
    Failed(activated);
  } catch (const std::exception& e) {
    DoError(DisplayName, e.what(), "0", ERR_WRITING_FILE);
    Failed(activated);
  }
  NewArchive = nullptr;
}

// The temporary streams know their owner only as a component base; the writer's own
// temporary-archive operations are bound here.
void TCompressClass::BindTemporary(TStream32* Stream) {
  Stream->MoveTempEvent = [this](TStream32* s, const std::string& a, bool same,
                                 const std::string& t) { MoveTempArchive(s, a, same, t); };
  Stream->MoveBeginEvent = [this](TStream32* s, const std::string& a, bool& c,
                                  const std::string& t) { DoTmpFileMoveBegin(s, a, c, t); };
  Stream->MoveEndEvent = [this](TObject* s) { DoTmpFileMoveEnd(static_cast<TStream32*>(s)); };
}

void TCompressClass::Failed(bool Activated) {
  FFilesAdded = 0;
  FFilesDeleted = 0;
  Committed = false;
  NewArchive = nullptr;
  if (Activated && OnDeactivate) {
    try {
      OnDeactivate(this);
    } catch (...) {}
  }
}

bool TCompressClass::EnoughDiskSpace(TStream32* NewStream, int64_t OldSize) {
  const std::string folder = GetFileDir(FArchiveFile);
  TDiskManager& dm = DiskManager();
  dm.GetDiskSpace(folder);
  if (TargetIsSpanningDisk()) return true;
  if (dm.FreeBytes() < 0) return true;  // unknown: the commit itself will tell
  const int64_t newSize = NewStream->Size();
  int64_t available = dm.FreeBytes() + OldSize;
  // A temporary beside the target already holds its space; the rename needs none.
  if (!NewArchiveName.empty() && qp::platform::SameFileSystem(NewArchiveName, FArchiveFile))
    available += newSize;
  if (available < newSize) {
    DoError(FArchiveFile, "", "0", ERR_NOT_ENOUGH_SPACE);
    return false;
  }
  return true;
}

// ---- gathering the files --------------------------------------------------------------------

void TCompressClass::BuildFileList(TStream32* OldStream, TStream32* NewStream,
                                   TCompressHeaderList& HeaderList) {
  int64_t totalSize = 0;
  if (FSwitch != swDelete) {
    // Masks and names given directly.
    std::vector<std::string> masks, plain;
    for (const auto& s0 : NamedSources()) {
      const std::string s = BackslashToSlash(s0);
      if (s.find_first_not_of(" \t") == std::string::npos) continue;
      // A local name given with a "\" in it: it would be looked for as another path.
      if (s != s0 && !HasWildcards(s0) && FileOrFolderExists(s0)) {
        DoError(s0, "", "0", ERR_INVALID_FILE_NAME);
        continue;
      }
      (HasWildcards(s) ? masks : plain).push_back(s);
    }
    // The scan of the file system.
    TvovFileScan scan;
    TvovFileAttributes attrs = FAttributes;
    if (FStoreEmptySubDirs) attrs.Include(fsDirectory);
    SetUpFileScan(scan, attrs, FAttributesEx);
    // One search record for every file found: its name keeps its buffer.
    TSearchRec rec;
    // The archive being updated: a selection that holds it never stores its old self.
    struct stat old {};
    const auto* oldFile = dynamic_cast<const THandleStream32*>(OldStream);
    if (!oldFile || oldFile->Handle < 0 || fstat(oldFile->Handle, &old) != 0) old.st_ino = 0;
    scan.FileFoundHook = [this, &HeaderList, &rec, &old](TObject*, const std::string& Folder, void*,
                                                         const TFindRecord& F) {
      // The scan spells folders its own way: the temporary archive is known by its identity.
      if (F.Inode != 0 && F.Inode == FArchiveInode && F.Device == FArchiveDevice)
        FArchiveAliases.insert(Folder + F.Name);
      // A link to it is kept by a writer that stores links.
      if (old.st_ino != 0 && F.Inode == static_cast<uint64_t>(old.st_ino) &&
          F.Device == static_cast<uint64_t>(old.st_dev) &&
          (F.Attr & qp::platform::faDirectory) == 0 &&
          !((F.Attr & qp::platform::faReparsePoint) != 0 && StoresLinks()))
        return false;
      rec.Name.assign(F.Name);
      rec.Attr = F.Attr;
      rec.Size = F.Size;
      rec.Time = static_cast<int32_t>(FileTimeToDosTime(F.MTime, true));
      rec.MTime = F.MTime;
      return ScanFileFound(Folder, rec, HeaderList);
    };
    scan.OnRootDirChange = [this](TObject*, const std::string& Dir) {
      if (FRelativeDir == byItem && FStoredDirNames != sdExplorer_Auto)
        FRelativeBase = AppendBackslash(Dir);
    };
    scan.OnScanFile = [this, &totalSize](TObject*, const std::string& Name, int Count,
                                         int64_t Size) {
      if (OnFileScanStatus) OnFileScanStatus(this, Name, Count, totalSize + Size);
    };
    if (OnRecurseDir)
      scan.OnRecurseDir = [this](TObject*, const std::string& Dir) { OnRecurseDir(this, Dir); };
    // The zone is read once for the times of the whole scan.
    qp::platform::ReadTimeZone();
    try {
      if (!masks.empty()) {
        scan.SetFileSpec(masks);
        scan.SetRecurseDirs(FRecurseDirs);
        scan.Scan();
        totalSize += scan.FilesSize();
      }
      // The scanner clears the flag it watches when it starts: a cancel ends the gathering here.
      if (!plain.empty() && !GetCancel()) {
        scan.SetFileSpec(plain);
        scan.SetRecurseDirs(false);
        scan.Scan();
        totalSize += scan.FilesSize();
      }
    } catch (const E_RAISE&) {
      throw;
    } catch (const std::exception& e) {
      // An invalid mask ends the run.
      DoError("", e.what(), "0", ERR_INVALID_FILE_NAME);
      throw E_RAISE(ERR_INVALID_FILE_NAME);
    }
  }
  // The total the progress counts against.
  ProgressTotal = totalSize;
  SetRunTotal(totalSize);
  // Nothing gathered, or a cancel: the run ends here.
  if (GetCancel() || (FSwitch != swDelete && !SomethingToDo)) {
    DoError("", FArchiveFile, "0", ERR_NOTHING_TO_DO);
    if (FSwitch != swMove) HeaderList.ClearItems();
    return;
  }
  WriteEntries(OldStream, NewStream, HeaderList);
}

void TCompressClass::SetUpFileScan(TvovFileScan& Scan, TvovFileAttributes Attributes,
                                   TvovFileAttributes AttributesEx) {
  Scan.SetAttributes(Attributes);
  Scan.SetAttributesEx(AttributesEx);
  Scan.SetScanOptions(soScanDir);
  std::string root;
  GetCurrentDir(root);
  Scan.SetRootDir(root);
  Scan.SetIncludeHiddenDirs(FIncludeHiddenDirs);
  Scan.SetCancelPtr(FCancelPtr);
  Scan.SetReadAheadThreads(WorkerThreads);
  Scan.OnUnreadableFolder = [this](TObject*, const std::string& Dir) {
    DoError(RemoveBackslash(Dir), "", "0", ERR_OPENING_FILE);
  };
  if (!StoresLinks())
    Scan.OnLinkLeftOut = [this](TObject*, const std::string& Folder, const TFindRecord& F) {
      std::string path = Folder + F.Name;
      SetCurrentFileName(path);
      if (FFileName.empty()) return;
      if (!FExcludeSpec.empty() && ExcludedByMask(Folder, F.Name)) return;
      ReportLinkLeftOut(path);
    };
}

std::vector<TCompressClass::TSourceFile> TCompressClass::ScanSourceFiles() {
  std::vector<TSourceFile> found;
  int64_t total = 0;
  TvovFileScan scan;
  TvovFileAttributes ex = FAttributesEx;
  ex.Include(fsDirectory);
  SetUpFileScan(scan, FAttributes, ex);
  scan.FileFoundHook = [&](TObject*, const std::string& Folder, void*, const TFindRecord& F) {
    if (F.Attr & qp::platform::faDirectory) return true;  // folders are walked, never taken
    if (ExcludedByMask(Folder, F.Name)) {
      if (OnExcludeFile) OnExcludeFile(this, Folder + F.Name);
      return true;
    }
    const uint32_t date = FileTimeToDosTime(F.MTime, true);
    if (date > FNewestFileDate) FNewestFileDate = date;
    NoteFileDate(date);
    found.push_back({Folder + F.Name, date, F.MTime});
    total += F.Size;
    return true;
  };
  if (OnFileScanStatus)
    scan.OnScanFile = [this](TObject*, const std::string& Name, int Count, int64_t Size) {
      OnFileScanStatus(this, Name, Count, Size);
    };
  if (OnRecurseDir)
    scan.OnRecurseDir = [this](TObject*, const std::string& Dir) { OnRecurseDir(this, Dir); };
  // A file named without wildcards is that file alone, as in the other writers' gathering:
  // scanned with the masks, "d/readme.txt" also took every readme.txt below d (all onto
  // one target name, the last one winning).
  std::vector<std::string> masks, files;
  for (const std::string& m : NamedSources()) {
    const std::string s = BackslashToSlash(m);
    struct stat st {};
    (!HasWildcards(s) && ::stat(s.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? files : masks)
        .push_back(s);
  }
  qp::platform::ReadTimeZone();
  if (!masks.empty()) {
    scan.SetFileSpec(masks);
    scan.SetRecurseDirs(FRecurseDirs);
    scan.Scan();
  }
  // The scanner clears the flag it watches when it starts: a cancel ends the gathering here.
  if (!files.empty() && !GetCancel()) {
    scan.SetFileSpec(files);
    scan.SetRecurseDirs(false);
    scan.Scan();
  }
  SetRunTotal(total);
  SetBytesRemaining(total);
  ProgressTotal = total;
  return found;
}

bool TCompressClass::MayWriteTarget(const std::string& Target, uint32_t SourceDate,
                                    const TOnFileExists& Handler, bool& Stop) {
  Stop = false;
  if (!FConfirmOverwrites) FOverwriteMode = omOverwrite;
  struct stat st {};
  const bool exists = ::lstat(Target.c_str(), &st) == 0;
  if (!exists) {
    FOverwriteMode = omOverwrite;
    return true;
  }
  // A pipe, a socket or a device is neither asked about nor replaced by the new file.
  if (IsNoFileNorFolder(Target)) {
    DoError(Target, "", "0", ERR_OPENING_FILE);
    return false;
  }
  if (FConfirmOverwrites) {
    if (!Handler) {
      ReportRequiredEvent("OnFileExists", Target);
      Stop = true;
      return false;
    }
    {
      const auto resume = PausedTimer();
      Handler(this, Target, DosDateToDateTimeV(SourceDate), FOverwriteMode);
    }
    if (FOverwriteMode == omOverwrite && !CanOverwriteArchive()) {
      Stop = true;
      return false;
    }
  }
  return FOverwriteMode == omOverwrite;
}

bool TCompressClass::ScanFileFound(const std::string& Folder, const TSearchRec& Rec,
                                   TCompressHeaderList& HeaderList) {
  const bool isFolder = (Rec.Attr & qp::platform::faDirectory) != 0;
  const bool link = (Rec.Attr & qp::platform::faReparsePoint) != 0;
  // A link to no file (dangling, or to a folder) cannot go in as the file it points to.
  const bool lostLink = link && !StoresLinks() && IsSpecialFile(Rec.Attr);
  if (IsSpecialFile(Rec.Attr) && !(link && StoresLinks()) && !lostLink) return false;
  if (isFolder && (!FStoreEmptySubDirs || !IsFolderEmpty(Folder))) return false;
  std::string path;
  path.reserve(Folder.size() + Rec.Name.size());
  path.append(Folder);
  if (!isFolder) path.append(Rec.Name);
  SetCurrentFileName(path);
  if (FFileName.empty()) return false;  // nothing of the path is stored (the base itself)
  if (StoredPartHoldsBackslash(path)) {
    // A "\" in an archive is a separator: "a\b.txt" would come back as the file b.txt in a
    // folder a. Such a name is refused rather than stored as another file.
    DoError(path, "", "0", ERR_INVALID_FILE_NAME);
    return false;
  }
  if (!FExcludeSpec.empty() && ExcludedByMask(Folder, isFolder ? std::string() : Rec.Name)) {
    if (OnExcludeFile) OnExcludeFile(this, FFileName);
    return false;
  }
  if (lostLink) {
    ReportLinkLeftOut(path);
    return false;
  }
  if (link && !StoresLinks()) {
    // A writer without links stores the file the link points to; an entry that kept the
    // link's attribute would be taken for link data by readers that know it (7zz refuses it).
    TSearchRec target = Rec;
    target.Attr &= ~qp::platform::faReparsePoint;
    AddFileToList(std::move(path), target, HeaderList);
    return true;
  }
  AddFileToList(std::move(path), Rec, HeaderList);
  return true;
}

void TCompressClass::ReportLinkLeftOut(const std::string& Path) {
  // Said, so that the archive is not taken for the whole folder; a link to a device or a
  // fifo goes as those go themselves.
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) DoError(Path, "", "0", ERR_FILE_NOT_FOUND);
  else if (S_ISDIR(st.st_mode)) DoError(Path, "", "0", ERR_FILE_IS_DIRECTORY);
}

bool TCompressClass::StoredPartHoldsBackslash(const std::string& Path) const {
  if (Path.find('\\') == std::string::npos) return false;
  // The stored name is the end of the path (a prefix given for it aside).
  std::size_t n = FFileName.size();
  std::string prefix;
  if (FStoredDirNames == sdExplorer_UserDefineDefaultDir && AddIntoFolderPrefix != "\\" &&
      AddIntoFolderPrefix != "/")
    prefix = BackslashToSlash(AddIntoFolderPrefix);
  else if (FStoredDirNames == sdExplorer_Auto && !StoredNameBaseFolder.empty())
    prefix = AppendBackslash(BackslashToSlash(StoredNameBaseFolder));
  if (!prefix.empty() && FFileName.compare(0, prefix.size(), prefix) == 0) n -= prefix.size();
  n = std::min(n, Path.size());
  return Path.find('\\', Path.size() - n) != std::string::npos;
}

bool TCompressClass::ExcludedByMask(const std::string& Folder, const std::string& FileName) const {
  for (const auto& raw : FExcludeSpec) {
    const std::string m = BackslashToSlash(raw);
    if (m.empty()) continue;
    if (m.find('/') == std::string::npos) {
      // A mask without folder: the file name (or the folder's own name).
      const std::string n = FileName.empty() ? GetFileName(RemoveBackslash(Folder)) : FileName;
      if (NameMatchesMask(m, n)) return true;
    } else {
      if (MaskMatchesOrNone(FFileName, m)) return true;
      if (MaskMatchesOrNone(Folder + FileName, m)) return true;
    }
  }
  return false;
}

void TCompressClass::AddFileToList(std::string Path, const TSearchRec& Rec,
                                   TCompressHeaderList& HeaderList) {
  const bool isFolder = (Rec.Attr & qp::platform::faDirectory) != 0;
  std::string path = std::move(Path);
  uint32_t date = static_cast<uint32_t>(Rec.Time);
  if (!isFolder) {
    if (date > FNewestFileDate) FNewestFileDate = date;
    NoteFileDate(date);
  }
  // Looked up also in a new archive, so that a second file with the same stored name is ignored.
  int index = -1;
  if (HeaderList.Count() > 0) {
    auto it = FNameIndex.find(FFileName);
    if (it != FNameIndex.end()) index = it->second;
  }
  if (index < 0) {
    if (FSwitch == swRefresh) return;
    AppendFile(std::move(path), Rec, HeaderList);
    return;
  }
  TCompressFileInfo* entry = HeaderList.GetItem(index);
  CurrentEntry = entry;
  if (entry->Action == caCompress) return;  // the same stored name twice in one run
  if (entry->Action == caDrop && FRestore.count(index)) return;  // already being replaced
  TCompressEntryInfo old;
  GetEntryInfo(*entry, old);
  const uint32_t attr = Rec.Attr & kCompareAttrMask;
  const bool unchanged = Rec.Size == old.Size && date == old.Date &&
                         (FArcType == atTar || FArcType == atTarGz || FArcType == atTarBz ||
                          attr == (old.Attributes & kCompareAttrMask));
  if (unchanged) {
    if (FSwitch == swRefresh) entry->Action = caKeep;
    return;
  }
  if (FSwitch == swRefresh) {
    if (date <= old.Date) return;
    SomethingToDo = true;
    FRestore[index] = TRestore{*entry, HeaderList.Name(index), HeaderList.Value(index)};
    entry->Action = caCompress;
    HeaderList.SetValue(index,
                        static_cast<uint16_t>(std::min<size_t>(FRelativeBase.size(), 0xFFFF)));
    HeaderList.SetName(index, path);
    entry->IsFolder = isFolder;
    entry->FileSize = Rec.Size;
    entry->FileDate = date;
    entry->FileMTime = Rec.MTime;
    entry->FileAttributes = Rec.Attr;
    entry->SizeHigh = static_cast<uint16_t>(static_cast<uint64_t>(Rec.Size) >> 32);
    entry->Encryption = FEncryptionMethod;
    entry->HeaderEncrypted = EncryptHeaders() ? 1 : 0;
    UpdateEntryInfo(*entry, Rec);
    return;
  }
  // Changed, other switches: replace, rename the old one, or keep it.
  if (DoReplaceFile(index, old, path, Rec)) {
    FRestore[index] = TRestore{*entry, HeaderList.Name(index), HeaderList.Value(index)};
    entry->Action = caDrop;
    const int added = AppendFile(std::move(path), Rec, HeaderList);
    if (added >= 0) HeaderList.GetItem(added)->Replaces = index;
    return;
  }
  std::string newName;
  if (DoRenameDupeFile(index, HeaderList, newName)) {
    entry = HeaderList.GetItem(index);
    entry->Action = caKeepRenamed;
    FNameIndex.erase(HeaderList.Name(index));
    HeaderList.SetName(index, newName);
    FNameIndex[newName] = index;
    AppendFile(std::move(path), Rec, HeaderList);
    return;
  }
  HeaderList.GetItem(index)->Action = caKeep;
}

int TCompressClass::AppendFile(std::string Path, const TSearchRec& Rec,
                               TCompressHeaderList& HeaderList) {
  SomethingToDo = true;
  TCompressFileInfo rec = EntryTemplate;
  rec.Action = caCompress;
  rec.HeaderEncrypted = EncryptHeaders() ? 1 : 0;
  rec.SizeHigh = static_cast<uint16_t>(static_cast<uint64_t>(Rec.Size) >> 32);
  rec.Encryption = FEncryptionMethod;
  rec.IsFolder = (Rec.Attr & qp::platform::faDirectory) != 0;
  rec.FileSize = rec.IsFolder ? 0 : Rec.Size;
  rec.FileDate = static_cast<uint32_t>(Rec.Time);
  rec.FileMTime = Rec.MTime;
  rec.FileAttributes = Rec.Attr;
  // The writer's local-header template, copied with the directory record's length.
  const int n = LocalHeaderSize();
  const uint8_t* lh = LocalHeaderBuffer();
  rec.Directory.assign(static_cast<size_t>(std::max(DirCopySize, 0)), 0);
  if (lh && n > 0 && DirCopySize > 0)
    std::memcpy(rec.Directory.data(), lh, static_cast<size_t>(std::min(n, DirCopySize)));
  if (!HeaderList.AddItem(std::move(rec),
                          static_cast<uint16_t>(std::min<size_t>(FRelativeBase.size(), 0xFFFF)),
                          std::move(Path)))
    throw std::bad_alloc();
  const int index = HeaderList.Count() - 1;
  FNameIndex[FFileName] = index;
  UpdateEntryInfo(*HeaderList.GetItem(index), Rec);
  return index;
}

bool TCompressClass::DoReplaceFile(int Index, const TCompressEntryInfo& Old,
                                   const std::string& NewName, const TSearchRec& Rec) {
  if (!OnReplaceFile) {
    ReportRequiredEvent("OnReplaceFile", NewName);
    return false;
  }
  bool replace = false;
  const std::string oldName = RunHeaderList ? RunHeaderList->Name(Index) : std::string();
  {
    const auto resume = PausedTimer();
    OnReplaceFile(this, oldName, NewName, DosDateTimeToDateTime(Old.Date),
                  DosDateTimeToDateTime(static_cast<uint32_t>(Rec.Time)), Old.Size, Rec.Size,
                  static_cast<int>(Old.Attributes), static_cast<int>(Rec.Attr), replace);
  }
  return replace;
}

bool TCompressClass::DoRenameDupeFile(int Index, TCompressHeaderList& HeaderList,
                                      std::string& NewName) {
  if (!OnRenameDupeFile) return false;
  const std::string current = HeaderList.Name(Index);
  std::string proposed = current;
  for (int round = 1;; ++round) {
    if (GetCancel()) return false;
    bool rename = false;
    std::string answer = proposed;
    {
      const auto resume = PausedTimer();
      OnRenameDupeFile(this, current, answer, rename);
    }
    if (!rename) return false;
    answer = BackslashToSlash(answer);
    if (!GetFileName(answer).empty()) {
      // Extracted, the old entry must still land beneath the chosen folder, as a file.
      if (!StoredNameStaysInside(answer) || !NamesAFile(answer)) {
        DoError(current, answer, "0", ERR_INVALID_FILE_NAME);
        return false;
      }
      proposed = answer;
    }
    if (round >= 2 && proposed == current) return false;
    if (proposed != current && FNameIndex.find(proposed) == FNameIndex.end()) {
      NewName = proposed;
      return true;
    }
  }
}

// ---- writing the new archive ----------------------------------------------------------------

void TCompressClass::CopyKeptEntry(TStream32* OldStream, TStream32* NewStream,
                                   TCompressFileInfo& Record) {
  if (!OldStream) return;
  const int64_t oldOffset = Record.LocalOffset;
  OldStream->SetPosition(oldOffset);
  const int64_t length = GetStoredEntrySize(OldStream, NewStream, Record);
  OldStream->SetPosition(oldOffset);
  if (length <= 0) return;
  Record.LocalOffset = NewStream->Position();
  const int64_t copied = NewStream->CopyFrom(*OldStream, length);
  if (copied != length) {
    if (GetCancel()) return;
    RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
  }
}

void TCompressClass::WriteEntries(TStream32* OldStream, TStream32* NewStream,
                                  TCompressHeaderList& HeaderList) {
  const bool timed = static_cast<bool>(OnElapsedTime);
  if (timed) Timer().Start();
  int maxCount = 0;
  for (int i = 0; i < HeaderList.Count(); ++i)
    if (HeaderList.GetItem(i)->Action == caDrop && !FRestore.count(i)) ++maxCount;
  FFilesDeleted = 0;
  FBytesRemaining = ProgressTotal;
  const int count = HeaderList.Count();
  StartPackAhead(HeaderList);
  const auto endPackAhead = OnScopeExit([this] { FPackAhead.reset(); });
  for (int i = 0; i < count && !GetCancel(); ++i) {
    FCurrentIndex = i + 1;
    TCompressFileInfo* rec = HeaderList.GetItem(i);
    CurrentEntry = rec;
    TCompressEntryInfo info;
    GetEntryInfo(*rec, info);
    const int64_t before = NewStream->Position();
    switch (rec->Action) {
      case caKeep:
        if (FArcType == atTar || FArcType == atTarGz || FArcType == atTarBz)
          FFileName = HeaderList.Name(i);
        CopyKeptEntry(OldStream, NewStream, *rec);
        break;
      case caDrop:
        if (FSwitch == swDelete && !FRestore.count(i)) {
          ++FFilesDeleted;
          if (OnDeleteFile) OnDeleteFile(this, HeaderList.Name(i), FFilesDeleted, maxCount);
        }
        break;
      case caKeepRenamed:
        if (OldStream) {
          OldStream->SetPosition(rec->LocalOffset);
          CopyEntryRenamed(OldStream, NewStream, HeaderList, i);
        }
        break;
      case caCompress: {
        if (rec->IsFolder && !FStoreEmptySubDirs) {
          rec->Action = caDrop;
          break;
        }
        bool done = false;
        CompressFile(NewStream, i, done, HeaderList);
        rec = HeaderList.GetItem(i);
        if (done) {
          ++FFilesAdded;
          if (FSwitch == swMove && !rec->IsFolder) MovedFiles.push_back(HeaderList.Name(i));
          HeaderList.SetName(i, FFileName);
          break;
        }
        // Not written: nothing of it stays in the new archive.
        NewStream->SetSize(before);
        NewStream->SetPosition(before);
        if (GetCancel()) {
          for (int j = i; j < count; ++j) {
            TCompressFileInfo* r = HeaderList.GetItem(j);
            if (r->Action == caCompress) r->Action = caDrop;
          }
          --FCurrentIndex;
          break;
        }
        rec->Action = caDrop;
        KeepOldEntry(i, OldStream, NewStream, HeaderList);
        break;
      }
      default: break;
    }
  }
  if (FArcType == atLha || FArcType == atLhaExe || FArcType == atLzh || FArcType == atLzhExe) {
    const uint8_t end = 0;
    NewStream->WriteBuffer(&end, 1);
  }
  if (timed) {
    Timer().Stop();
    OnElapsedTime(this, Timer().ElapsedTime());
  }
}

void TCompressClass::StartPackAhead(TCompressHeaderList& HeaderList) {
  FPackAhead.reset();
  const int threads = WorkerThreads > 0 ? WorkerThreads : TAheadPool::DefaultThreads();
  if (threads <= 1 || !DeflatesAhead()) return;
  const int blockSize = EntryBlockSize(FDeflateType);
  TAheadMethod other;
  if (FCompressMethod == cmBz2 || FCompressMethod == cmPPMDi) {
    other = AheadMethod(FCompressMethod, blockSize);
    if (!other.Coder) return;
  } else if (FCompressMethod != cmDeflate || FDeflateType == dtDeflateS) {
    return;
  }
  // Small files cost more to hand over than to deflate; the writer keeps them. The slower
  // methods are worth it for any file.
  const int64_t kAheadMinimum = other.Coder ? 1 : 16 * 1024;
  std::vector<TPackJob> jobs;
  for (int i = 0; i < HeaderList.Count(); ++i) {
    const TCompressFileInfo* rec = HeaderList.GetItem(i);
    if (rec->Action != caCompress || rec->IsFolder || rec->Encryption != emNone ||
        rec->FileSize < kAheadMinimum)
      continue;
    const std::string path = HeaderList.Name(i);
    const std::string ext = GetFileExt(path);
    if (!ext.empty() && std::any_of(FStoreFilesOfType.begin(), FStoreFilesOfType.end(),
                                    [&](const std::string& e) { return EqualNoCase(ext, e); }))
      continue;
    if (other.Coder && rec->FileSize > other.MaxSize) continue;
    jobs.push_back({i, path, rec->FileSize, FDeflateType, FCompressMethod,
                    other.Coder ? blockSize : 0, other.Coder});
  }
  if (jobs.size() < 2) return;
  FPackAhead = std::make_unique<TPackAhead>(std::move(jobs), threads, TPackAhead::DefaultBudget());
}

// A file that was to refresh or replace an existing entry could not be written: the old
// entry stays in the archive as it was.
void TCompressClass::KeepOldEntry(int Index, TStream32* OldStream, TStream32* NewStream,
                                  TCompressHeaderList& HeaderList) {
  int oldIndex = Index;
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  if (rec->Replaces >= 0) oldIndex = rec->Replaces;
  auto it = FRestore.find(oldIndex);
  if (it == FRestore.end()) return;
  TCompressFileInfo* old = HeaderList.GetItem(oldIndex);
  *old = it->second.Record;
  HeaderList.SetName(oldIndex, it->second.Name);
  HeaderList.SetValue(oldIndex, it->second.BaseLength);
  FRestore.erase(it);
  old->Action = caKeep;
  const std::string saved = FFileName;
  FFileName = HeaderList.Name(oldIndex);
  CurrentEntry = old;
  CopyKeptEntry(OldStream, NewStream, *old);
  FFileName = saved;
}

bool TCompressClass::CommittedNames(std::unordered_set<std::string>& Names) {
  TFileStream32 in(FArchiveFile, fmOpenRead | fmShareDenyWrite | fmNoWait);
  if (in.Handle < 0) return false;
  const int64_t savedSize = FArchiveSize;
  FArchiveSize = in.Size();
  TCompressHeaderList scratch;
  std::string name;
  int kind = 0;
  bool ok = false;
  try {
    ok = ReadFirstHeader(name, &in, scratch, kind);
    while (ok) {
      Names.insert(BackslashToSlash(name));
      ok = ReadNextHeader(name, &in, kind);
    }
  } catch (const std::exception&) {}
  FArchiveSize = savedSize;
  return true;
}

void TCompressClass::DeleteMovedFiles(TCompressHeaderList& HeaderList) {
  // Only names that the committed archive really holds.
  std::unordered_set<std::string> committed;
  if (!CommittedNames(committed)) {
    DoError(FArchiveFile, "", "0", ERR_OPENING_FILE);
    return;
  }
  FBytesRemaining = 0;
  FFilePercent = 0;
  FArchivePercent = 0;
  const int maxCount = static_cast<int>(MovedFiles.size());
  int number = 0;
  for (const auto& path : MovedFiles) {
    ++number;
    if (GetCancel()) break;
    // The stored name as the run made it.
    auto found = FMovedIndex.find(path);
    const int idx =
        found == FMovedIndex.end() || found->second >= HeaderList.Count() ? -1 : found->second;
    std::string stored;
    if (idx >= 0) {
      stored = HeaderList.Name(idx);
    } else {
      SetCurrentFileName(path);
      stored = FFileName;
    }
    if (committed.find(stored) == committed.end()) continue;
    if (!DeleteFileProc || !DeleteFileProc(path, FDeleteOptions)) {
      DoError(path, "", "0", ERR_DELETING_FILES);
      continue;
    }
    if (OnDeleteFile) OnDeleteFile(this, path, number, maxCount);
  }
}

// ---- one entry ------------------------------------------------------------------------------

void TCompressClass::CompressFile(TStream32* Stream, int Index, bool& Done,
                                  TCompressHeaderList& HeaderList) {
  Done = false;
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  const std::string& path =
      HeaderList.Name(Index);  // the list does not change while the file is written
  // The temporary archive itself is never added.
  if (FStreamType == stFile && !NewArchiveName.empty() &&
      (path == NewArchiveName || FArchiveAliases.count(path)))
    return;
  // The relative base of this name.
  const uint16_t baseLen = HeaderList.Value(Index);
  FRelativeBase.assign(path, 0, std::min<size_t>(baseLen, path.size()));
  // The entry begins; the host may skip it.
  SetCurrentFileName(path);
  if (!BeginEntry()) return;
  rec->LocalOffset = Stream->Position();
  try {
    Done = OpenAndCompress(Stream, Index, HeaderList);
  } catch (const EReadError&) {
    // The source failed while it was read; the run goes on with the next record.
    Done = false;
    if (!GetCancel()) DoError(FFileName, "", "0", ERR_READING_FILE);
    DoEndFile();
    return;
  } catch (...) {
    DoEndFile();
    throw;
  }
  DoEndFile();
  if (Done && FSwitch == swMove) FMovedIndex[path] = Index;
}

bool TCompressClass::BeginEntry() {
  bool extract = true;
  if (OnBegin) {
    {
      const auto resume = PausedTimer();
      OnBegin(this, FFileName, FCurrentIndex, extract);
    }
  }
  return extract && !GetCancel();
}

bool TCompressClass::OpenAndCompress(TStream32* Stream, int Index,
                                     TCompressHeaderList& HeaderList) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  const std::string path = HeaderList.Name(Index);
  if (rec->IsFolder) {
    if (!FStoreEmptySubDirs) return false;
    TMemoryStream32 none;
    return CompressData(&none, Stream, Index, HeaderList);
  }
  TSourceFileStream source(&FSourceBuffer);
  if (!source.Open(path)) {
    DoError(FFileName, "", "0", ERR_OPENING_FILE);
    return false;
  }
  // The entry describes the file as it was opened, should it have changed since the scan.
  const int64_t size = source.Size();
  if (size != rec->FileSize || source.MTime() != rec->FileMTime) {
    rec->FileSize = size;
    rec->SizeHigh = static_cast<uint16_t>(static_cast<uint64_t>(size) >> 32);
    rec->FileMTime = source.MTime();
    rec->FileDate = FileTimeToDosTime(rec->FileMTime, true);
    BuildLocalHeader(*rec);
  }
  const bool ok = CompressData(&source, Stream, Index, HeaderList);
  if (!ok && !GetCancel() && FLastReadShort) DoError(FFileName, "", "0", ERR_READING_FILE);
  return ok;
}

bool TCompressClass::CompressData(TStream32* Source, TStream32* Dest, int Index,
                                  TCompressHeaderList& HeaderList) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  FLastReadShort = false;
  FDataIndex = Index;
  // Folder entries.
  if (rec->IsFolder) {
    rec->Encryption = emNone;
    return WriteFolderEntry(Dest, Index, HeaderList) && !GetCancel();
  }
  // Level and method of this entry; CompressMethod comes back on every path.
  const auto restoreMethod =
      OnScopeExit([this, saved = FCompressMethod] { FCompressMethod = saved; });
  TDeflateType level = FDeflateType;
  if (FDeflateType == dtDeflateS || FCompressMethod == cmStore) {
    FCompressMethod = cmStore;
    level = dtDeflateS;
  } else {
    const std::string ext = GetFileExt(FFileName);
    for (const auto& e : FStoreFilesOfType)
      if (!ext.empty() && EqualNoCase(ext, e)) {
        level = dtDeflateS;
        // Deflate stores these through its level; bzip2 and PPMd would code them (already
        // compressed, they only grow), so they are stored, as every other writer does.
        if (FCompressMethod == cmBz2 || FCompressMethod == cmPPMDi) FCompressMethod = cmStore;
        break;
      }
  }
  const int64_t size = Source->Size();
  // Empty entries are stored without a cipher; only the traditional cipher and AE-2 are written.
  if (size == 0) {
    EntryEncrypted = false;
    rec->Encryption = emNone;
    HeaderMethod = 0;
  } else {
    if (rec->Encryption != emNone && rec->Encryption != emZip_V2 && !IsAe2(rec->Encryption)) {
      // Only the traditional cipher and AE-2 are written.
      DoError(FFileName, std::string(EnumName(static_cast<TEncryptionMethod>(rec->Encryption))),
              "0", ERR_UNSUPPORTED_METHOD);
      return false;
    }
    EntryEncrypted = rec->Encryption != emNone;
    HeaderMethod = FCompressMethod == cmBz2 ? 12 : FCompressMethod == cmPPMDi ? 98 : 8;
    if (FCompressMethod == cmStore) HeaderMethod = 0;
  }
  // The entry's counters start.
  FRunCrc = kAllOnes;
  EntrySize = size;
  SetEntryTotal(size);
  EntryDone = 0;
  FHeaderStart = Dest->Position();
  // The local header, filled in once the sizes are known, and the name.
  const int lhSize = LocalHeaderSize();
  uint8_t* lh = LocalHeaderBuffer();
  if (lh && lhSize > 0) Dest->WriteBuffer(lh, lhSize);
  std::memset(rec->AesExtra, 0, sizeof rec->AesExtra);
  WriteEntryName(Dest);
  // The encryption envelope.
  const int strength = EntryEncrypted ? StrengthOf(rec->Encryption) : 0;
  if (EntryEncrypted && IsAe2(rec->Encryption)) {
    StoreAesExtra(MakeAesExtra(2, static_cast<uint8_t>(strength), HeaderMethod), rec->AesExtra);
    Dest->WriteBuffer(rec->AesExtra, AesExtraLength);
  } else if (EntryEncrypted) {
    uint32_t crc = 0;
    if (!SourceCrc32(Source, crc)) return false;
    FZipCryptCrc = crc;
    MakeEncryptionHeader(FPassword, crc, FZipCryptHeader);
    FZipCryptKeys = GetWorkingKeys(ksData);
  }
  FPackStart = Dest->Position();
  // The local extra field.
  WriteLocalExtra(Dest, *rec);
  FDataStart = Dest->Position();
  // The cipher is keyed and its header written.
  std::unique_ptr<TvovAES> aes;
  const auto forgetAes = OnScopeExit([this] { FAes = nullptr; });
  if (EntryEncrypted && IsAe2(rec->Encryption)) {
    aes = std::make_unique<TvovAES>(Source, Dest);
    FAes = aes.get();
    if (!aes->BeginEncrypt(FPassword.data(), static_cast<int>(FPassword.size()), strength)) {
      // Never written without the cipher asked for. The cipher refuses only a password over
      // its 128 bytes; the method itself is supported.
      const bool tooLong = FPassword.size() > static_cast<size_t>(AesMaxPasswordLength);
      DoError(FFileName, "", "0", tooLong ? ERR_INVALID_PASSWORD : ERR_UNSUPPORTED_METHOD);
      return false;
    }
  } else if (EntryEncrypted) {
    Dest->WriteBuffer(FZipCryptHeader, 12);
  }
  // The CRC and the progress count only the entry's data.
  FRunCrc = kAllOnes;
  EntryDone = 0;
  // The data, by the entry's method.
  bool ok = false;
  Source->SetPosition(0);
  switch (FCompressMethod) {
    case cmStore:
      HeaderMethod = 0;
      ok = StoreEntryData(Source, Dest, *rec, 32);
      if (!ok) FLastReadShort = !GetCancel();
      break;
    case cmDeflate: ok = DeflateEntry(Source, Dest, *rec, level, size); break;
    case cmBz2:
    case cmPPMDi: {
      const int blockSize = EntryBlockSize(level);
      // Coded ahead by a worker: the bytes the writer would make, written in the entry's place.
      if (std::unique_ptr<TPacked> packed =
              TakePacked(Source, *rec, size, FCompressMethod, blockSize)) {
        FRunCrc = packed->Crc;
        WritePacked(*packed, Dest);
        ok = true;
        break;
      }
      ok = EncodeEntryMethod(FCompressMethod, Source, Dest, blockSize);
      break;
    }
    default:
      DoError(FFileName, "", "0", ERR_UNSUPPORTED_METHOD);
      return false;  // the AES context ends with its object
  }
  if (GetCancel()) ok = false;
  if (!ok) return false;
  if (EntryEncrypted && rec->Encryption == emZip_V2) FRunCrc = FZipCryptCrc;
  // Sizes and CRC into the local header.
  int64_t packed = Dest->Position() - FPackStart;
  if (aes) packed += AesMacLength;
  FinishLocalHeader(packed, size);
  // The authentication code behind AES data.
  if (aes) {
    aes->EndEncrypt();
    aes.reset();
  }
  // The completed header.
  const int64_t end = Dest->Position();
  Dest->SetPosition(FHeaderStart);
  lh = LocalHeaderBuffer();
  if (lh && lhSize > 0) Dest->WriteBuffer(lh, lhSize);
  if (!EncodedName.empty())
    Dest->WriteBuffer(EncodedName.data(), static_cast<int32_t>(EncodedName.size()));
  AesExtra aesBlock;
  if (LoadAesExtra(rec->AesExtra, aesBlock)) Dest->WriteBuffer(rec->AesExtra, AesExtraLength);
  rec->PackedHigh = static_cast<uint16_t>(static_cast<uint64_t>(packed) >> 32);
  WriteLocalExtra(Dest, *rec);
  Dest->SetPosition(end);
  // The entry's central record.
  AddCentralRecord(Index, rec->FileAttributes, HeaderList);
  return true;
}

std::unique_ptr<TPacked> TCompressClass::TakePacked(TStream32* Source,
                                                    const TCompressFileInfo& Record, int64_t Size,
                                                    TCompressMethod Method, int Param) {
  if (!FPackAhead || Record.Encryption != emNone) return nullptr;
  std::unique_ptr<TPacked> packed = FPackAhead->Take(FDataIndex);
  if (!packed || packed->Size != Size || packed->Method != Method || Source->Size() != Size)
    return nullptr;
  if (Method == cmDeflate ? packed->Level != static_cast<TDeflateType>(Param)
                          : packed->Param != Param)
    return nullptr;
  FBytesRemaining -= Size;
  EntryDone = Size;
  EntryProgress(nullptr);
  return packed;
}

void TCompressClass::WritePacked(TPacked& Packed, TStream32* Dest) {
  const auto* p = static_cast<const uint8_t*>(Packed.Data.Memory());
  for (int64_t done = 0, n = Packed.Data.Size(); done < n;) {
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(n - done, int64_t{1} << 24));
    Dest->WriteBuffer(p + done, part);
    done += part;
  }
}

bool TCompressClass::EncodeEntryMethod(TCompressMethod /*Method*/, TStream32* /*Source*/,
                                       TStream32* /*Dest*/, int /*BlockSize*/) {
  DoError(FFileName, "", "0", ERR_UNSUPPORTED_METHOD);
  return false;
}

bool TCompressClass::DeflateEntry(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record,
                                  TDeflateType Level, int64_t Size) {
  if (Size == 0) {
    HeaderMethod = 0;
    FRunCrc = 0;
    return true;
  }
  TCodecRecord z;
  z.Crc = kAllOnes;
  z.BytesLeft = &FBytesRemaining;
  z.CancelFlag = FCancelPtr;
  const TCipherFilter encipher = CipherFilterFor(Record.Encryption, true);
  uint32_t crc = kAllOnes;
  // Deflated ahead by a worker: the same bytes, written here in the entry's place.
  if (std::unique_ptr<TPacked> packed = TakePacked(Source, Record, Size, cmDeflate, Level)) {
    if (GetCancel()) return false;
    if (packed->Data.Size() >= Size) return StoreInstead(Source, Dest, Record);
    FRunCrc = packed->Crc;
    WritePacked(*packed, Dest);
    return true;
  }
  TNotifyEvent progress = [this, Source](TObject*) {
    EntryDone = Source->Position();
    EntryProgress(nullptr);
  };
  if (Size < kSmallDeflate) {
    TMemoryStream32 mem;
    try {
      if (!DeflateStream(Source, &mem, z, progress, this, Level, crc, encipher)) return false;
      SourceUnchanged(Source, Size);
    } catch (const EReadError&) {
      FLastReadShort = true;
      throw;
    }
    if (mem.Size() >= Size) return StoreInstead(Source, Dest, Record);
    if (Record.Encryption == emNone) FRunCrc = crc;
    mem.SetPosition(0);
    Dest->WriteBuffer(mem.Memory(), static_cast<int32_t>(mem.Size()));
    return true;
  }
  const int64_t start = Dest->Position();
  if (!DeflateStream(Source, Dest, z, progress, this, Level, crc, encipher)) return false;
  SourceUnchanged(Source, Size);
  if (Dest->Position() - start >= Size) {
    return StoreInstead(Source, Dest, Record);
  }
  if (Record.Encryption == emNone) FRunCrc = crc;
  return true;
}

// A source that grew or shrank while it was compressed would not match the size in its
// header: it counts as a read error (the entry is not written).
void TCompressClass::SourceUnchanged(TStream32* Source, int64_t Size) {
  if (Source->Position() != Size || Source->Size() != Size) {
    FLastReadShort = true;
    throw EReadError("Stream read error", Size, Source->Position());
  }
}

bool TCompressClass::StoreInstead(TStream32* Source, TStream32* Dest, TCompressFileInfo& Record) {
  FCompressMethod = cmStore;
  HeaderMethod = 0;
  AesExtra aesBlock;
  if (LoadAesExtra(Record.AesExtra, aesBlock)) {
    aesBlock.Method = 0;
    StoreAesExtra(aesBlock, Record.AesExtra);
  }
  // Back to where the data began: behind the envelope, or in front of it for an enciphered
  // entry, whose envelope is made again.
  if (IsAe2(Record.Encryption)) {
    // A new salt and verifier where the first ones began; the code covers the stored data.
    Dest->SetSize(FDataStart);
    Dest->SetPosition(FDataStart);
    if (!FAes || !FAes->RestartEncrypt()) return false;
  } else if (Record.Encryption == emZip_V2) {
    Dest->SetSize(FDataStart);
    Dest->SetPosition(FDataStart);
    SetWorkingKeys(ksData, FZipCryptKeys);
    Dest->WriteBuffer(FZipCryptHeader, 12);
  } else {
    Dest->SetSize(FDataStart);
    Dest->SetPosition(FDataStart);
  }
  Source->SetPosition(0);
  FRunCrc = kAllOnes;
  const bool ok = StoreEntryData(Source, Dest, Record, 32);
  if (!ok) FLastReadShort = !GetCancel();
  return ok;
}

bool TCompressClass::WriteFolderEntry(TStream32* Dest, int Index, TCompressHeaderList& HeaderList) {
  const std::string path = HeaderList.Name(Index);
  if (!FStoreEmptySubDirs || !IsFolderEmpty(path)) return false;
  FRunCrc = kAllOnes;
  SetCurrentFileName(path);
  FFileName = AppendBackslash(BackslashToSlash(FFileName));
  EncodedName = StoredNameBytes(FFileName);
  HeaderMethod = 0;
  EntryEncrypted = false;
  std::memset(HeaderList.GetItem(Index)->AesExtra, 0, sizeof HeaderList.GetItem(Index)->AesExtra);
  FinishLocalHeader(0, 0);
  const int lhSize = LocalHeaderSize();
  uint8_t* lh = LocalHeaderBuffer();
  if (lh && lhSize > 0) Dest->WriteBuffer(lh, lhSize);
  if (!EncodedName.empty())
    Dest->WriteBuffer(EncodedName.data(), static_cast<int32_t>(EncodedName.size()));
  AddCentralRecord(Index, HeaderList.GetItem(Index)->FileAttributes, HeaderList);
  return true;
}

bool TCompressClass::SourceCrc32(TStream32* Source, uint32_t& Crc) {
  Source->SetPosition(0);
  std::vector<uint8_t> buf(StoreChunk);
  uint32_t reg = kAllOnes;
  int64_t done = 0;
  const int64_t size = Source->Size();
  while (done < size) {
    EngineHost().ProcessMessages();
    if (GetCancel()) return false;
    const int32_t n =
        Source->Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(StoreChunk, size - done)));
    if (n <= 0) {
      FLastReadShort = true;
      throw EReadError("Stream read error", size, done);
    }
    reg = qp::prim::Crc32Raw(reg, buf.data(), static_cast<size_t>(n));
    done += n;
    EntryDone = done;
    EntryProgress(Source);
  }
  Source->SetPosition(0);
  Crc = reg ^ kAllOnes;
  return !GetCancel();
}

// ---- renaming entries -----------------------------------------------------------------------

int TCompressClass::RenameEntries(const std::vector<std::pair<std::string, std::string>>& Renames) {
  Committed = false;
  ResetWriterRun();
  if (FArchiveFile.empty() || !PathExists(FArchiveFile)) {
    DoError(FArchiveFile, "", "0", ERR_NOTHING_TO_DO_ARCHIVE);
    return 0;
  }
  if (!CanOverwriteArchive()) return 0;
  const TArcType ownType = FArcType;
  const int64_t ownStart = FArcStartOffset;
  TCompressHeaderList list;
  RunHeaderList = &list;
  int renamed = 0;
  if (OnActivate) OnActivate(this);
  const bool ok = RunOnTemporaryArchive([&](TStream32* Old, TStream32* New) {
    FArchiveSize = Old->Size();
    // A self-extracting zip keeps its stub.
    if (IsZipFamilyType(FArcType)) {
      TArcDetection det;
      const TArcType t = DetectArcType(Old, FArchiveFile, det);
      if (t == atZipMV || t == atZipDS) {
        DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
        return false;
      }
      if (t == atZipExe || t == atJarExe || (IsZipFamilyType(t) && det.StartOffset > 0)) {
        if (t == atZipExe || t == atJarExe) FArcType = t;
        FArcStartOffset = det.StartOffset;
        Old->SetPosition(0);
        if (New->CopyFrom(*Old, FArcStartOffset) != FArcStartOffset)
          RaiseError(DisplayName, "", "0", ERR_WRITING_FILE);
      }
    }
    Old->SetPosition(std::max<int64_t>(0, FArcStartOffset));
    ReadExistingDirectory(Old, list);
    std::unordered_set<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.insert(list.Name(i));
    for (int i = 0; i < list.Count(); ++i) {
      const std::string name = list.Name(i);
      for (const auto& [from, to] : Renames) {
        const bool folder = !name.empty() && name.back() == '/';
        const bool hit = name == from || (folder && name == AppendBackslash(from));
        if (!hit || to.empty()) continue;
        // Extracted, the entry must land beneath the chosen folder, as a new file's does.
        if (!StoredNameStaysInside(to)) {
          DoError(name, to, "0", ERR_INVALID_FILE_NAME);
          return false;
        }
        std::string target = BackslashToSlash(to);
        if (!folder && !NamesAFile(target)) {
          DoError(name, to, "0", ERR_INVALID_FILE_NAME);
          return false;
        }
        if (folder) target = AppendBackslash(target);
        if (target.empty() || target == name) continue;
        if (names.count(target)) {
          DoError(name, target, "0", ERR_INVALID_FILE_NAME);
          return false;
        }
        names.erase(name);
        names.insert(target);
        list.GetItem(i)->Action = caKeepRenamed;
        list.SetName(i, target);
        ++renamed;
        break;
      }
    }
    if (renamed == 0) {
      DoError("", FArchiveFile, "0", ERR_NOTHING_TO_DO);
      return false;
    }
    ProgressTotal = 0;
    WriteEntries(Old, New, list);
    if (GetCancel()) return false;
    return FinishArchive(Old, New, list) && !GetCancel();
  });
  RestoreArcType(ownType, ownStart);
  RunHeaderList = nullptr;
  Committed = ok;
  if (OnDeactivate) OnDeactivate(this);
  return ok ? renamed : 0;
}

// ---- TCompBase ------------------------------------------------------------------------------

TCompBase::TCompBase(const std::string& OwnDefaultExt) : FOwnDefaultExt(OwnDefaultExt) {
  FDefaultExt = OwnDefaultExt;
}

void TCompBase::SetAllowedMethods(std::initializer_list<TCompressMethod> Methods) {
  FAllowedMethods = 0;
  for (TCompressMethod m : Methods)
    if (static_cast<unsigned>(m) < 32) FAllowedMethods |= 1u << static_cast<unsigned>(m);
}

void TCompBase::SetCompressMethod(TCompressMethod Value) {
  if (MethodAllowed(Value)) FCompressMethod = Value;
}

void TCompBase::SetDefaultExt(const std::string& Value) {
  const std::string previous = FDefaultExt;
  std::string ext;
  if (Value.empty() || Value == ".") {
    ext = FOwnDefaultExt;
  } else {
    ext = Value.find('.') == std::string::npos ? "." + Value : Value;
    if (ext.size() > 4) ext.resize(4);
    ext = LowerCaseStr(ext);
  }
  FDefaultExt = ext;
  if (FArchiveFile.empty()) return;
  const std::string cur = GetFileExt(FArchiveFile);
  if (cur.empty()) {
    FArchiveFile += FDefaultExt;
  } else if (EqualNoCase(cur, previous)) {
    FArchiveFile = FArchiveFile.substr(0, FArchiveFile.size() - cur.size()) + FDefaultExt;
  }
}

void TCompBase::AddDefaultExt() {
  if (!FArchiveFile.empty() && GetFileExt(FArchiveFile).empty()) FArchiveFile += FDefaultExt;
}
