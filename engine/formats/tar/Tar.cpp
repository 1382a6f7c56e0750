#include "engine/formats/tar/Tar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "engine/base/DateTime.h"
#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"
#include "engine/write/WriterSteps.h"
#include "platform/fileops.h"
#include "platform/localtime.h"

namespace {

constexpr int32_t kCopyChunk = 1 << 20;
constexpr int64_t kWriteBackStep = int64_t{16} << 20;
constexpr int kPrefixOffset = 345, kPrefixWidth = 155, kMagicOffset = 257, kLinkNameOffset = 157;

// The zone is read once per run (WriteEntries, ReadExistingDirectory), not for every entry.
std::string Cut32(const std::string& S) { return S.size() > 32 ? S.substr(0, 32) : S; }

}  // namespace

TTar::TTar() : TTar(atTar, cmTar, ".TAR") {}

TTar::TTar(TArcType OwnType, TCompressMethod Method, const std::string& Ext) : TCompBase(LowerCaseStr(Ext)) {
  SetAllowedMethods({Method});
  FCompressMethod = Method;
  SetDefaultExt(Ext);
  FOwnType = OwnType;
  FArcType = OwnType;
}

TTar::~TTar() = default;

void TTar::SetArcType(TArcType) {
  FArcType = FOwnType;
  AddDefaultExt();
}

void TTar::Put(TStream32* Stream, const std::string& Data) { Put(Stream, Data.data(), Data.size()); }

void TTar::Put(TStream32* Stream, const void* Data, std::size_t Count) {
  if (Count == 0) return;
  if (Stream->Write(Data, static_cast<int32_t>(Count)) != static_cast<int32_t>(Count))
    RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
}

bool TTar::CopyFileData(int Fd, int64_t Size, TStream32* Stream) {
  int64_t done = 0;
  EntrySize = Size;
  SetEntryTotal(Size);
  EntryDone = 0;
  // Into an archive file the kernel copies the data itself; anything it cannot do goes the
  // way of reads and writes below. Files smaller than a copy chunk are read into the
  // archive's gathered writes instead: fewer system calls per file than a copy of their own.
  // The archive's kind is looked up once per run, not for every file.
  if (Stream != FKindOf) {
    FKindOf = Stream;
    FFile = dynamic_cast<THandleStream32*>(Stream);
    FTemp = dynamic_cast<TTempFileStream*>(Stream);
    FCoded = dynamic_cast<TCodedArchiveStream*>(Stream);
  }
  THandleStream32* const file = FFile;
  TTempFileStream* const temp = FTemp;
  TCodedArchiveStream* const coded = FCoded;
  bool kernelCopy = file && file->Handle >= 0 && !(temp && temp->Gather && Size < kCopyChunk);
  while (done < Size) {
    if (GetCancel()) return false;
    const auto want = static_cast<std::size_t>(std::min<int64_t>(kCopyChunk, Size - done));
    if (kernelCopy) {
      const ssize_t n = temp ? static_cast<ssize_t>(temp->CopyFromFd(Fd, static_cast<int64_t>(want)))
                             : ::copy_file_range(Fd, nullptr, file->Handle, nullptr, want, 0);
      if (n > 0) {
        done += n;
        FBytesRemaining -= n;
        EntryDone = done;
        StartWriteBack(file->Handle, n);
        EntryProgress(nullptr);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A full disk or a failing one is the archive's failure, not a reason to try again.
      if (n < 0 && (errno == ENOSPC || errno == EIO || errno == EDQUOT || errno == EFBIG))
        RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
      // Nothing copied: the file shrank (a read tells), or the kernel cannot copy here.
      kernelCopy = false;
    }
    // A gathering or coded archive takes the bytes straight into its buffer.
    const bool gathered = (temp && temp->Gather) || coded;
    if (!gathered && FCopyBuffer.empty()) FCopyBuffer.resize(kCopyChunk);
    const ssize_t n = coded    ? coded->ReadFromFd(Fd, static_cast<int32_t>(want))
                      : gathered ? temp->ReadFromFd(Fd, static_cast<int32_t>(want))
                                 : ::read(Fd, FCopyBuffer.data(), want);
    if (n == -2) RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file shrank (or cannot be read) after its size went into the header.
      DoError(FFileName, "", "0", ERR_READING_FILE);
      if (!coded || GetCancel()) return false;
      // The coder has the header already: the entry is filled up with zeros, as GNU tar does,
      // so the archive stays whole; the entry fails.
      static const uint8_t kFill[64 * 1024] = {};
      for (int64_t left = Size - done; left > 0;) {
        const auto step = static_cast<std::size_t>(std::min<int64_t>(left, sizeof kFill));
        Put(Stream, kFill, step);
        left -= static_cast<int64_t>(step);
      }
      FBytesRemaining -= Size - done;
      FPaddedEntry = true;
      break;
    }
    if (!gathered && Stream->Write(FCopyBuffer.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n))
      RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
    if (file && file->Handle >= 0) StartWriteBack(file->Handle, n);
    done += n;
    FBytesRemaining -= n;
    EntryDone = done;
    EntryProgress(nullptr);
  }
  // A file that grew while it was read: the entry holds its first Size bytes, which is no
  // copy of the file. It fails as a shrunk one does, so that a move never deletes the file.
  struct stat after {};
  if (!FPaddedEntry && ::fstat(Fd, &after) == 0 && S_ISREG(after.st_mode) && after.st_size > Size) {
    DoError(FFileName, "", "0", ERR_READING_FILE);
    if (!coded || GetCancel()) return false;
    FPaddedEntry = true;
  }
  static const uint8_t kZeros[TarBlockSize] = {};
  Put(Stream, kZeros, static_cast<std::size_t>(TarPadding(Size)));
  return !GetCancel();
}

void TTar::StartWriteBack(int Fd, int64_t Written) {
  // An archive flushed to the disk before it takes its name: starting the disk's work as the
  // data comes leaves little for that last flush.
  if (!FlushesArchive()) return;
  FUnflushed += Written;
  if (FUnflushed < kWriteBackStep) return;
  FUnflushed = 0;
  (void)::sync_file_range(Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TTar::WriteEntries(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) {
  qp::platform::ReadTimeZone();
  FLinks.clear();
  FUnflushed = 0;
  FKindOf = nullptr;
  FUnixUName = Cut32(FUnixUName);
  FUnixGName = Cut32(FUnixGName);
  // The files' bytes, and a header and at most a record of padding per entry.
  if (auto* coded = dynamic_cast<TCodedArchiveStream*>(NewStream))
    coded->ExpectInput(ProgressTotal + int64_t{TarBlockSize} * 2 * HeaderList.Count());
  PlanRelinks(HeaderList);
  PlanGlobals(HeaderList);
  TCompBase::WriteEntries(OldStream, NewStream, HeaderList);
  FLinks.clear();
  FKindOf = nullptr;
  FHardLinkTarget.clear();
  FRelink.clear();
  FGlobalsOf.clear();
  FGlobalsBefore.clear();
}

bool TTar::OpenAndCompress(TStream32* Stream, int Index, TCompressHeaderList& HeaderList) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  const std::string& path = HeaderList.Name(Index);
  auto fail = [&](int Code) {
    if (Code) DoError(FFileName, "", "0", Code);
    if (OnEnd) OnEnd(this, FFileName, false);
    return false;
  };
  struct stat st {};
  int fd = -1;
  // What the scan found as a plain file is opened at once and known by its descriptor; anything
  // else, or a file that changed since, is looked at by its name first. Opening does not wait
  // on a fifo put in the file's place.
  using namespace qp::platform;
  if (!rec->IsFolder && !(rec->FileAttributes & (faDirectory | faReparsePoint | faSysFile))) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0 && ::lstat(path.c_str(), &st) != 0) return fail(ERR_OPENING_FILE);

  // One set of fields serves every entry of the run: its strings keep their buffers.
  TTarHeaderFields& f = FFields;
  FPaddedEntry = false;
  f.LinkName.clear();
  f.Size = 0;
  f.Uid = FUnixUID;
  f.Gid = FUnixGID;
  f.UName = FUnixUName;
  f.GName = FUnixGName;
  if (FFileName.find('\\') == std::string::npos)
    f.Name.assign(FFileName);
  else
    f.Name = BackslashToSlash(FFileName);
  f.Mode = st.st_mode & 07777u;
  // The exact modification time, unless another date is asked for.
  auto entryTime = [&](int64_t FileSeconds, uint32_t DosDate) -> int64_t {
    if (FDateAttribute == daFileDate) return FileSeconds;
    try {
      return DateTimeToUnixTime(DosDateToDateTimeV(GetFileDate(DosDate)));
    } catch (const std::exception&) {
      return FileSeconds;
    }
  };
  f.MTime = entryTime(st.st_mtime, rec->FileDate);

  bool firstOfLinks = false;
  std::pair<uint64_t, uint64_t> linkKey;
  if (rec->IsFolder || S_ISDIR(st.st_mode)) {
    if (!S_ISDIR(st.st_mode)) return fail(ERR_OPENING_FILE);
    f.Type = TarTypeFolder;
    f.Mode |= 0040000u;
    f.Name = AppendBackslash(f.Name);
    FFileName = f.Name;
  } else if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return fail(ERR_OPENING_FILE);
    target.resize(static_cast<std::size_t>(n));
    f.Type = TarTypeSymLink;
    f.Mode |= 0120000u;
    f.LinkName = target;
  } else if (S_ISREG(st.st_mode)) {
    struct stat fst = st;
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
      if (fd >= 0) ::close(fd);
      return fail(ERR_OPENING_FILE);
    }
    f.Mode = (fst.st_mode & 07777u) | 0100000u;
    f.MTime = entryTime(fst.st_mtime, rec->FileDate);
    f.Size = fst.st_size;
    f.Type = TarTypeFile;
    if (fst.st_nlink > 1) {
      linkKey = std::make_pair(static_cast<uint64_t>(fst.st_dev), static_cast<uint64_t>(fst.st_ino));
      auto it = FLinks.find(linkKey);
      firstOfLinks = it == FLinks.end();
      if (!firstOfLinks && it->second != f.Name) {
        // A later name of a file already in this run: a hard-link entry without data.
        ::close(fd);
        fd = -1;
        f.Type = TarTypeHardLink;
        f.Size = 0;
        f.LinkName = it->second;
      }
    }
  } else {
    return fail(0);  // devices, fifos and sockets are never added
  }

  // Names of up to 100 bytes need no long-name records: the header goes out as it is built.
  const bool longNames = f.Name.size() > 100 || f.LinkName.size() > 100;
  std::string records;
  if (longNames) {
    records = MakeTarEntryRecords(f);
    std::memcpy(FHeader, records.data() + records.size() - TarBlockSize, TarBlockSize);
  } else {
    BuildTarHeader(FHeader, f);
  }
  bool ok = true;
  try {
    if (longNames)
      Put(Stream, records);
    else
      Put(Stream, FHeader, TarBlockSize);
    if (fd >= 0) ok = CopyFileData(fd, f.Size, Stream);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    if (OnEnd) OnEnd(this, FFileName, false);
    return false;
  }
  if (FPaddedEntry) {
    // Stays in the archive as a failed entry: never a moved source's copy, never a link's target.
    if (OnEnd) OnEnd(this, FFileName, false);
    return true;
  }
  if (firstOfLinks) FLinks.emplace(linkKey, f.Name);
  if (FCoder && FSwitch == swMove) FCodedNames.insert(TarNameToHost(f.Name));
  rec->IsFolder = f.Type == TarTypeFolder;
  rec->FileSize = f.Size;
  // The scan's date stands unless the file changed since or another date was written.
  if (f.MTime != rec->FileMTime) rec->FileDate = UnixTimeToDosDateTime(f.MTime, true);
  AddCentralRecord(Index, rec->FileAttributes, HeaderList);
  if (OnEnd) OnEnd(this, FFileName, !GetCancel());
  return true;
}

void TTar::AddCentralRecord(int, uint32_t, TCompressHeaderList&) {
  // A tar has no directory: its headers are read again from the archive when needed, so the
  // list keeps no copy of them (thousands of files, half a KB each).
}

void TTar::UpdateEntryInfo(TCompressFileInfo& Record, const TSearchRec& NewInfo) {
  // The size and date the unchanged-file test compares; the header itself is made when the
  // file is written.
  Record.FileSize = (NewInfo.Attr & 0x10) ? 0 : NewInfo.Size;
  Record.FileDate = static_cast<uint32_t>(NewInfo.Time);
}

void TTar::GetEntryInfo(const TCompressFileInfo& Record, TCompressEntryInfo& Out) {
  Out = TCompressEntryInfo{};
  Out.Size = Record.FileSize;
  Out.PackedSize = Record.FileSize;
  Out.Date = Record.FileDate;
  Out.Attributes = Record.IsFolder ? 0x10 : 0x20;
}

bool TTar::DeleteSelected(const std::string& Name) const {
  // A folder entry is also found by its name without the trailing "/".
  const std::string bare = (!Name.empty() && Name.back() == '/') ? Name.substr(0, Name.size() - 1) : Name;
  auto hits = [&](const std::vector<std::string>& Masks) {
    return StoredNameMatches(Name, Masks) || StoredNameMatches(bare, Masks);
  };
  const bool named = hits(FFileSpec) || (DeleteAlso && (DeleteAlso(Name) || DeleteAlso(bare)));
  return named && !hits(FExcludeSpec);
}

// A name as a hard link names it: "./a" and "a" are one entry to every tar reader.
static std::string LinkKey(const std::string& Name) {
  std::size_t at = 0;
  for (;;) {
    if (Name.compare(at, 2, "./") == 0) at += 2;
    else if (at < Name.size() && Name[at] == '/') ++at;
    else break;
  }
  return Name.substr(at);
}

void TTar::ReadExistingDirectory(TStream32* Stream, TCompressHeaderList& HeaderList) {
  qp::platform::ReadTimeZone();
  FHardLinkTarget.clear();
  FGlobalsOf.clear();
  std::unordered_map<std::string, int> regular;  // the last regular entry of each name so far
  TTarReader reader(*Stream, FArchiveSize, Stream->Position());
  TTarEntry e;
  for (;;) {
    const TTarStep step = reader.Next(e);
    if (step == TTarStep::End) break;
    // Entries behind damage cannot be found: the update would lose them, so it stops and the
    // archive stays as it was.
    if (step == TTarStep::Damaged) RaiseError(DisplayName, "", "0", ERR_BAD_FILE_HEADER);
    std::string name = TarNameToHost(e.Name);
    TCompressFileInfo rec;
    rec.IsFolder = e.IsFolder();
    if (rec.IsFolder) name = AppendBackslash(name);
    rec.LocalOffset = e.Start;
    rec.FileSize = e.IsRegular() && !rec.IsFolder ? e.Size : 0;
    rec.FileDate = UnixTimeToDosDateTime(e.MTime, true);
    rec.Encryption = emNone;
    if (FSwitch == swDelete && DeleteSelected(name)) {
      rec.Action = caDrop;
      ++FFilesDeleted;
    } else {
      rec.Action = caKeep;
    }
    const int index = HeaderList.Count();
    if (!e.Globals.empty()) FGlobalsOf[index] = e.Globals;
    if (e.Type == TarTypeHardLink) {
      const auto target = regular.find(LinkKey(e.LinkName));
      if (target != regular.end()) FHardLinkTarget[index] = target->second;
    } else if (e.IsRegular() && !rec.IsFolder) {
      regular[LinkKey(e.Name)] = index;
    }
    HeaderList.AddItem(rec, 0, name);
  }
}

void TTar::PlanGlobals(TCompressHeaderList& HeaderList) {
  FGlobalsBefore.clear();
  std::vector<std::pair<int64_t, int64_t>> pending;
  for (int i = 0; i < HeaderList.Count(); ++i) {
    const TCompressFileInfo* rec = HeaderList.GetItem(i);
    // A kept entry is copied with the records in front of it; any other loses them.
    const auto own = FGlobalsOf.find(i);
    if (own != FGlobalsOf.end() && rec->Action != caKeep)
      pending.insert(pending.end(), own->second.begin(), own->second.end());
    if ((rec->Action == caKeep || rec->Action == caKeepRenamed) && !pending.empty()) {
      FGlobalsBefore[rec->LocalOffset] = std::move(pending);
      pending.clear();
    }
  }
}

void TTar::PutGlobals(TStream32* Source, TStream32* Dest, int64_t OldOffset) {
  const auto it = FGlobalsBefore.find(OldOffset);
  if (it == FGlobalsBefore.end()) return;
  for (const auto& [at, length] : it->second) {
    Source->SetPosition(at);
    if (Dest->CopyFrom(*Source, length) != length) RaiseError(DisplayName, FFileName, "0", ERR_WRITING_FILE);
  }
}

void TTar::CopyKeptEntry(TStream32* OldStream, TStream32* NewStream, TCompressFileInfo& Record) {
  if (OldStream) PutGlobals(OldStream, NewStream, Record.LocalOffset);
  TCompBase::CopyKeptEntry(OldStream, NewStream, Record);
}

// Before the entries are written: a hard link carries no data of its own, so one whose target
// is deleted or replaced takes the target's data (the first link kept; the others then point
// to it), and one whose target is renamed follows the new name.
void TTar::PlanRelinks(TCompressHeaderList& HeaderList) {
  FRelink.clear();
  std::vector<std::pair<int, int>> links(FHardLinkTarget.begin(), FHardLinkTarget.end());
  std::sort(links.begin(), links.end());
  std::unordered_map<int, std::string> holder;  // a dropped target's data now stands under this name
  for (const auto& [link, target] : links) {
    if (link >= HeaderList.Count() || target >= HeaderList.Count()) continue;
    TCompressFileInfo* l = HeaderList.GetItem(link);
    const TCompressFileInfo* t = HeaderList.GetItem(target);
    if (l->Action != caKeep && l->Action != caKeepRenamed) continue;
    TRelink plan;
    if (t->Action == caKeepRenamed) {
      plan.Link = BackslashToSlash(HeaderList.Name(target));
    } else if (t->Action == caDrop) {
      const auto h = holder.find(target);
      if (h != holder.end()) {
        plan.Link = h->second;
      } else {
        plan.From = t->LocalOffset;
        holder[target] = BackslashToSlash(HeaderList.Name(link));
      }
    } else {
      continue;  // kept, or written anew in its place
    }
    l->Action = caKeepRenamed;
    FRelink[link] = std::move(plan);
  }
}

int64_t TTar::GetStoredEntrySize(TStream32* Source, TStream32*, TCompressFileInfo& Record) {
  TTarReader reader(*Source, FArchiveSize, Record.LocalOffset);
  TTarEntry e;
  if (reader.Next(e) != TTarStep::Entry) RaiseError(DisplayName, FFileName, "0", ERR_BAD_FILE_HEADER);
  return e.Next - e.Start;
}

void TTar::CopyEntryRenamed(TStream32* Source, TStream32* Dest, TCompressHeaderList& HeaderList, int Index) {
  TCompressFileInfo* rec = HeaderList.GetItem(Index);
  if (!rec) return;
  const auto plan = FRelink.find(Index);
  const bool takesData = plan != FRelink.end() && plan->second.From >= 0;
  TTarReader reader(*Source, FArchiveSize, takesData ? plan->second.From : rec->LocalOffset);
  TTarEntry e;
  if (reader.Next(e) != TTarStep::Entry) RaiseError(DisplayName, FFileName, "0", ERR_BAD_FILE_HEADER);
  const bool relinked = plan != FRelink.end() && !takesData;
  const std::string link = relinked ? plan->second.Link : e.LinkName;
  std::string name = BackslashToSlash(HeaderList.Name(Index));
  if (e.IsFolder()) name = AppendBackslash(name);
  FFileName = name;

  // The old header with the new name; a name of more than 100 bytes gets its long-name record.
  uint8_t h[TarBlockSize];
  std::memcpy(h, e.Header, TarBlockSize);
  std::memset(h, 0, 100);
  std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
  if (std::memcmp(h + kMagicOffset, "ustar\0", 6) == 0) std::memset(h + kPrefixOffset, 0, kPrefixWidth);
  if (relinked) {
    std::memset(h + kLinkNameOffset, 0, 100);
    std::memcpy(h + kLinkNameOffset, link.data(), std::min<std::size_t>(link.size(), 100));
  }
  SetTarChecksum(h);
  std::string records;
  // Extended values other than the old path stay with the entry.
  std::vector<std::pair<std::string, std::string>> pax;
  bool paxLink = false;
  for (const auto& r : e.Pax) {
    if (r.first == "path") continue;
    if (r.first == "linkpath") paxLink = true;
    // A sparse entry's own name record wins over every other name, so it takes the new one.
    if (r.first == "GNU.sparse.name") pax.emplace_back(r.first, name);
    else if (r.first == "linkpath") pax.emplace_back(r.first, link);
    else pax.push_back(r);
  }
  if (!pax.empty()) {
    const std::string data = MakePaxRecords(pax);
    TTarHeaderFields px;
    px.Name = "PaxHeaders/" + GetFileName(RemoveBackslash(name));
    if (px.Name.size() > 100) px.Name.resize(100);
    px.Type = TarTypePaxLocal;
    px.Mode = 0644;
    px.Size = static_cast<int64_t>(data.size());
    px.MTime = e.MTime;
    uint8_t ph[TarBlockSize];
    BuildTarHeader(ph, px);
    records.append(reinterpret_cast<const char*>(ph), TarBlockSize);
    records += data;
    records.append(static_cast<std::size_t>(TarPadding(static_cast<int64_t>(data.size()))), '\0');
  }
  if (!paxLink && link.size() > 100) records += MakeTarLongRecord(h, TarTypeLongLink, link);
  if (name.size() > 100) records += MakeTarLongRecord(h, TarTypeLongName, name);
  records.append(reinterpret_cast<const char*>(h), TarBlockSize);

  PutGlobals(Source, Dest, rec->LocalOffset);
  const int64_t newPos = Dest->Position();
  Put(Dest, records);
  // Everything behind the header block goes along: an old sparse entry's further map blocks
  // stand between it and the data.
  const int64_t from = e.HeaderPos + TarBlockSize;
  const int64_t rest = e.Next - from;
  Source->SetPosition(from);
  int64_t copied = 0;
  try {
    if (rest > 0) copied = Dest->CopyFrom(*Source, rest);
  } catch (const EStreamError&) {
    copied = -1;
  }
  if (rest > 0 && copied != rest) RaiseError(DisplayName, name, "0", ERR_WRITING_FILE);
  rec->LocalOffset = newPos;
}

bool TTar::FinishArchive(TStream32*, TStream32* NewStream, TCompressHeaderList&) {
  if (GetCancel()) return false;
  const int64_t size = NewStream->Size();
  NewStream->SetPosition(size);
  // The two zero blocks that end every tar, then zeros to the end of the record. Without
  // them an archive whose entries end near a record's end is cut short to 7zz, and one
  // without entries (all deleted) would be a file of no bytes.
  const int64_t ended = size + 2 * TarBlockSize;
  const int64_t pad = ended - size + (TarRecordSize - ended % TarRecordSize) % TarRecordSize;
  Put(NewStream, std::string(static_cast<std::size_t>(pad), '\0'));
  return true;
}

int TTar::CompressCoded(const std::string& Final, TCodedArchiveStream::TCoder Coder, const TOnFileExists& OnExists) {
  struct stat st {};
  const bool exists = ::lstat(Final.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    DoError(Final, "", "0", ERR_WRITING_FILE);  // a folder is never replaced by a file
    return 0;
  }
  // Nor is a pipe, a socket or a device, and it is not asked about.
  if (struct stat to {}; exists && ::stat(Final.c_str(), &to) == 0 && !S_ISREG(to.st_mode) && !S_ISDIR(to.st_mode)) {
    DoError(Final, "", "0", ERR_OPENING_FILE);
    return 0;
  }
  if (exists) {
    bool stop = false;
    if (!MayWriteTarget(Final, UnixTimeToDosDateTime(::time(nullptr), true), OnExists, stop)) return 0;
  }
  FArchiveFile = Final;
  FCoder = std::move(Coder);
  FCodedNames.clear();
  FReplacesFile = exists;
  int count = 0;
  try {
    count = TCompressClass::Compress();
  } catch (const std::exception&) {
    count = 0;
  }
  FCoder = nullptr;
  FReplacesFile = false;
  FCodedNames.clear();
  return count;
}

bool TTar::CommittedNames(std::unordered_set<std::string>& Names) {
  if (!FCoder) return TCompBase::CommittedNames(Names);
  Names = FCodedNames;
  return true;
}

void TTar::DoCompress(TCompressHeaderList& HeaderList) {
  // A compressed archive is never updated in place: it is written whole.
  if (FCoder) FArchiveIsNew = true;
  TCompBase::DoCompress(HeaderList);
}

std::unique_ptr<TStream32> TTar::NewArchiveStream(std::unique_ptr<TTempFileStream> File) {
  if (!FCoder) return TCompBase::NewArchiveStream(std::move(File));
  bool* cancel = CancelPtr();
  return std::make_unique<TCodedArchiveStream>(std::move(File), FCoder, [cancel] { return cancel && *cancel; });
}

bool TTar::ReadHeader(TStream32* Stream, std::string& Name, int) {
  const int64_t size = Stream->Size();
  TTarReader reader(*Stream, size, DirectoryPosition);
  TTarEntry e;
  if (reader.Next(e) != TTarStep::Entry) {
    DirectoryPosition = 0;
    return false;
  }
  Name = TarNameToHost(e.Name);
  if (e.IsFolder()) Name = AppendBackslash(Name);
  DirectoryPosition = e.Next >= size ? 0 : e.Next;
  return true;
}
