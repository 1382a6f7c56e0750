// libunrar.so: the RAR reading library's entries. The headers of every volume are read here
// (RarHeaders), the volumes found through the callback; the data is decoded by libarchive,
// entry by entry in step with the headers, and checked against the stored CRC-32 while it
// passes. Enciphered data cannot be deciphered and is never delivered.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/core/qpprim.h"
#include "archivers/unrar/RarHeaders.h"
#include "platform/archiverapi/TextFields.h"
#include "platform/archiverapi/UnrarApi.h"

namespace {

using qp::archivers::CopyField;

using qp::rar::TRarEntry;
using qp::rar::TRarVolume;

constexpr std::size_t kMaxVolumes = 1000;
constexpr std::size_t kBlock = 65536;


bool ReadVolumeFile(const std::string& Name, TRarVolume& V) {
  const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  qp::rar::ReadRarVolume(
      [fd](uint64_t Offset, void* Buffer, std::size_t Size) {
        return ::pread(fd, Buffer, Size, static_cast<off_t>(Offset)) == static_cast<ssize_t>(Size);
      },
      static_cast<uint64_t>(st.st_size), V);
  ::close(fd);
  return true;
}

struct TPart {
  TRarEntry Entry;
  std::size_t Volume = 0;
};

// One entry as the extraction mode shows it: its parts joined.
struct TLogical {
  TRarEntry Entry;  // sizes summed, check of the last part
  std::size_t FirstPart = 0;
  std::size_t Volume = 0;
};

struct TArc {
  std::string FirstName;
  unsigned Mode = RAR_OM_LIST;
  UNRARCALLBACK Callback = nullptr;
  intptr_t UserData = 0;
  bool Walked = false;
  int WalkResult = RAR_SUCCESS;  // what reading the headers ended with
  std::vector<std::string> Volumes;
  std::vector<TPart> Parts;
  std::vector<TLogical> Logical;
  std::size_t NextItem = 0;  // next part (list mode) or logical entry (extract mode)
  std::size_t Current = SIZE_MAX;  // logical index of the header read last
  uint64_t Start = 0;              // where the first volume's RAR data starts
  // Data decoding.
  archive* A = nullptr;
  bool AOpenFailed = false;
  std::size_t ANext = 0;  // logical index of the entry libarchive gives next
  int Fd = -1;            // the first volume, for an archive behind an executable head
  std::vector<char> FdBuffer;
};

// ---- volumes --------------------------------------------------------------------------------

// Asks the callback for a volume; the name in Buffer may be replaced. False: stop.
bool AskVolume(TArc& R, std::string& Name, int Mode) {
  if (!R.Callback) return Mode == RAR_VOL_NOTIFY;
  char buf[1024];
  CopyField(buf, Name);
  const int r = R.Callback(UCM_CHANGEVOLUME, R.UserData, reinterpret_cast<intptr_t>(buf), Mode);
  if (r < 0) return false;
  Name = buf;
  return true;
}

void Walk(TArc& R) {
  R.Walked = true;
  std::string name = R.FirstName;
  TRarVolume v;
  if (!ReadVolumeFile(name, v)) {
    R.WalkResult = RAR_EOPEN;
    return;
  }
  // A later volume of a set: the set is read from its first volume when that is there.
  if (v.IsVolume && !v.FirstVolume) {
    const std::string first = qp::rar::FirstVolumeName(name, v.NewNumbering || v.Format == 5);
    TRarVolume f;
    if (!first.empty() && first != name && ReadVolumeFile(first, f) && f.Format == v.Format && f.FirstVolume) {
      name = first;
      v = std::move(f);
    }
  }
  R.Start = v.Start;
  // Names go on from the set's own naming even when the user supplies a volume under another.
  std::string expected = name;
  for (;;) {
    R.Volumes.push_back(name);
    for (TRarEntry& e : v.Entries) R.Parts.push_back({std::move(e), R.Volumes.size() - 1});
    if (v.HeadersEncrypted) {
      R.WalkResult = RAR_ENCRYPTED_DATA;
      return;
    }
    if (v.Damaged) {
      R.WalkResult = RAR_BAD_DATA;
      return;
    }
    if (!qp::rar::VolumeContinues(v) || R.Volumes.size() >= kMaxVolumes) break;
    expected = qp::rar::NextVolumeName(expected, v.NewNumbering || v.Format == 5);
    std::string next = expected;
    const bool exists = !next.empty() && ::access(next.c_str(), F_OK) == 0;
    if (!AskVolume(R, next, exists ? RAR_VOL_NOTIFY : RAR_VOL_ASK) || next.empty() || next == name) {
      R.WalkResult = RAR_BROKEN_CHAIN;
      break;
    }
    name = next;
    v = TRarVolume();
    if (!ReadVolumeFile(name, v) || v.Format == 0) {
      R.WalkResult = RAR_BROKEN_CHAIN;
      break;
    }
  }
  // Join the parts of each entry for extraction.
  for (std::size_t i = 0; i < R.Parts.size(); ++i) {
    const TPart& p = R.Parts[i];
    if (p.Entry.SplitBefore) continue;  // a continuation without its start
    TLogical l{p.Entry, i, p.Volume};
    std::size_t j = i;
    while (R.Parts[j].Entry.SplitAfter && j + 1 < R.Parts.size() && R.Parts[j + 1].Entry.SplitBefore) {
      ++j;
      l.Entry.PackSize += R.Parts[j].Entry.PackSize;
      l.Entry.Crc = R.Parts[j].Entry.Crc;
      l.Entry.HasCrc = R.Parts[j].Entry.HasCrc;
      l.Entry.Encrypted = l.Entry.Encrypted || R.Parts[j].Entry.Encrypted;
    }
    l.Entry.SplitBefore = false;
    l.Entry.SplitAfter = R.Parts[j].Entry.SplitAfter;  // still set: the rest is missing
    R.Logical.push_back(std::move(l));
  }
}

void FillHeader(const TArc& R, const TRarEntry& E, std::size_t Volume, RARHeaderDataEx& H) {
  std::memset(&H, 0, sizeof H);
  CopyField(H.ArcName, R.Volumes[Volume]);
  CopyField(H.FileName, E.Name);
  H.Flags = (E.SplitBefore ? RHDF_SPLITBEFORE : 0) | (E.SplitAfter ? RHDF_SPLITAFTER : 0) |
            (E.Encrypted ? RHDF_ENCRYPTED : 0) | (E.Solid ? RHDF_SOLID : 0) | (E.Directory ? RHDF_DIRECTORY : 0);
  H.PackSize = static_cast<unsigned>(E.PackSize);
  H.PackSizeHigh = static_cast<unsigned>(E.PackSize >> 32);
  H.UnpSize = static_cast<unsigned>(E.UnpSize);
  H.UnpSizeHigh = static_cast<unsigned>(E.UnpSize >> 32);
  H.HostOS = E.HostOS;
  H.FileCRC = E.Crc;
  H.FileTime = E.DosTime;
  H.UnpVer = E.UnpVer;
  H.Method = E.Method;
  H.FileAttr = E.Attr;
  H.RedirType = E.RedirType;
  H.CrcKnown = E.HasCrc ? 1 : 0;
  H.MTime = E.MTime;
}

// ---- data through libarchive ----------------------------------------------------------------

// The first volume read from the RAR signature on (an executable head is passed over).
la_ssize_t ReadFd(archive*, void* Data, const void** Buffer) {
  auto* r = static_cast<TArc*>(Data);
  r->FdBuffer.resize(kBlock);
  const ssize_t n = ::read(r->Fd, r->FdBuffer.data(), r->FdBuffer.size());
  *Buffer = r->FdBuffer.data();
  return n < 0 ? ARCHIVE_FATAL : n;
}

la_int64_t SeekFd(archive*, void* Data, la_int64_t Offset, int Whence) {
  auto* r = static_cast<TArc*>(Data);
  off_t to = Whence == SEEK_SET ? static_cast<off_t>(Offset + static_cast<la_int64_t>(r->Start)) : Offset;
  const off_t got = ::lseek(r->Fd, to, Whence);
  return got < 0 ? ARCHIVE_FATAL : got - static_cast<off_t>(r->Start);
}

la_int64_t SkipFd(archive* A, void* Data, la_int64_t Request) {
  auto* r = static_cast<TArc*>(Data);
  const off_t here = ::lseek(r->Fd, 0, SEEK_CUR);
  struct stat st {};
  if (here < 0 || ::fstat(r->Fd, &st) != 0) return 0;
  const la_int64_t n = std::min<la_int64_t>(Request, st.st_size - here);
  (void)A;
  return ::lseek(r->Fd, static_cast<off_t>(n), SEEK_CUR) < 0 ? 0 : n;
}

bool OpenData(TArc& R) {
  if (R.A) return true;
  if (R.AOpenFailed) return false;
  R.A = archive_read_new();
  archive_read_support_format_rar(R.A);
  archive_read_support_format_rar5(R.A);
  int rc;
  if (R.Start > 0 && R.Volumes.size() == 1) {
    R.Fd = ::open(R.Volumes[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (R.Fd < 0 || ::lseek(R.Fd, static_cast<off_t>(R.Start), SEEK_SET) < 0) {
      rc = ARCHIVE_FATAL;
    } else {
      archive_read_set_read_callback(R.A, ReadFd);
      archive_read_set_seek_callback(R.A, SeekFd);
      archive_read_set_skip_callback(R.A, SkipFd);
      archive_read_set_callback_data(R.A, &R);
      rc = archive_read_open1(R.A);
    }
  } else {
    std::vector<const char*> names;
    for (const std::string& v : R.Volumes) names.push_back(v.c_str());
    names.push_back(nullptr);
    rc = archive_read_open_filenames(R.A, names.data(), kBlock);
  }
  if (rc != ARCHIVE_OK) {
    archive_read_free(R.A);
    R.A = nullptr;
    R.AOpenFailed = true;
    return false;
  }
  R.ANext = 0;
  return true;
}

// Moves libarchive to the logical entry Index; false when it cannot get there.
bool SeekEntry(TArc& R, std::size_t Index, archive_entry*& Entry) {
  if (!OpenData(R) || Index < R.ANext) return false;
  while (R.ANext <= Index) {
    const int rc = archive_read_next_header(R.A, &Entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return false;
    ++R.ANext;
  }
  return true;
}

int WriteAll(int Fd, const char* P, std::size_t N) {
  while (N > 0) {
    const ssize_t w = ::write(Fd, P, N);
    if (w <= 0) return RAR_EWRITE;
    P += w;
    N -= static_cast<std::size_t>(w);
  }
  return RAR_SUCCESS;
}

int Process(TArc& R, int Operation, const char* DestPath, const char* DestName) {
  if (Operation == RAR_SKIP || R.Mode == RAR_OM_LIST) return RAR_SUCCESS;
  if (R.Current == SIZE_MAX) return RAR_BAD_ARCHIVE;
  const TLogical& l = R.Logical[R.Current];
  const TRarEntry& e = l.Entry;
  if (e.Encrypted) return RAR_ENCRYPTED_DATA;
  if (e.SplitAfter) return RAR_BROKEN_CHAIN;
  archive_entry* entry = nullptr;
  if (!SeekEntry(R, R.Current, entry)) return RAR_BAD_DATA;
  if (archive_entry_is_data_encrypted(entry)) return RAR_ENCRYPTED_DATA;
  if (e.Directory) return RAR_SUCCESS;
  std::string out;
  int fd = -1;
  if (Operation == RAR_EXTRACT) {
    out = DestName ? DestName : "";
    if (out.empty() && DestPath) out = std::string(DestPath) + "/" + e.Name;
    if (out.empty()) return RAR_ECREATE;
    // Made anew: never written through a link standing at the name.
    ::unlink(out.c_str());
    fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return RAR_ECREATE;
  }
  int result = RAR_SUCCESS;
  uint32_t crc = 0;
  uint64_t total = 0;
  if (e.RedirType) {
    // A link's target is its data: the name of the file a hard link or copy repeats, or the
    // path a symbolic link points to.
    const bool hard = e.RedirType == RAR_REDIR_HARDLINK || e.RedirType == RAR_REDIR_FILECOPY;
    const char* given = hard ? archive_entry_hardlink(entry) : archive_entry_symlink(entry);
    const std::string target = given ? std::string(given) : e.RedirTarget;
    const char* link = target.c_str();
    const std::size_t n = target.size();
    crc = qp::prim::Crc32Update(0, link, n);
    total = n;
    if (R.Callback && R.Callback(UCM_PROCESSDATA, R.UserData, reinterpret_cast<intptr_t>(link), static_cast<intptr_t>(n)) < 0)
      result = RAR_STOPPED;
    if (fd >= 0 && result == RAR_SUCCESS) result = WriteAll(fd, link, n);
  } else {
    std::vector<char> buf(kBlock);
    for (;;) {
      const la_ssize_t n = archive_read_data(R.A, buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        result = RAR_BAD_DATA;
        break;
      }
      crc = qp::prim::Crc32Update(crc, buf.data(), static_cast<std::size_t>(n));
      total += static_cast<uint64_t>(n);
      if (R.Callback &&
          R.Callback(UCM_PROCESSDATA, R.UserData, reinterpret_cast<intptr_t>(buf.data()), static_cast<intptr_t>(n)) < 0) {
        result = RAR_STOPPED;
        break;
      }
      if (fd >= 0 && (result = WriteAll(fd, buf.data(), static_cast<std::size_t>(n))) != RAR_SUCCESS) break;
    }
    if (result == RAR_SUCCESS && ((e.HasCrc && crc != e.Crc) || (e.UnpSize && total != e.UnpSize)))
      result = RAR_BAD_DATA;
  }
  if (fd >= 0) {
    if (::close(fd) != 0 && result == RAR_SUCCESS) result = RAR_ECLOSE;
    if (result != RAR_SUCCESS) ::unlink(out.c_str());
  }
  return result;
}

}  // namespace

extern "C" {

QP_UNRAR_EXPORT HRARARC RAROpenArchiveEx(RAROpenArchiveDataEx* Data) {
  if (!Data) return 0;
  Data->CmtSize = 0;
  Data->CmtState = 0;
  Data->Flags = 0;
  if (!Data->ArcName) {
    Data->OpenResult = RAR_EOPEN;
    return 0;
  }
  TRarVolume v;
  if (!ReadVolumeFile(Data->ArcName, v)) {
    Data->OpenResult = RAR_EOPEN;
    return 0;
  }
  if (v.Format == 0) {
    Data->OpenResult = RAR_UNKNOWN_FORMAT;
    return 0;
  }
  Data->Flags = (v.IsVolume ? 0x01 : 0) | (v.Solid ? 0x08 : 0) | (v.HeadersEncrypted ? 0x80 : 0) |
                (v.FirstVolume ? 0x100 : 0);
  if (v.HeadersEncrypted) {
    Data->OpenResult = RAR_ENCRYPTED_DATA;
    return 0;
  }
  auto* r = new TArc;
  r->FirstName = Data->ArcName;
  r->Mode = Data->OpenMode == RAR_OM_EXTRACT ? RAR_OM_EXTRACT : RAR_OM_LIST;
  Data->OpenResult = RAR_SUCCESS;
  return reinterpret_cast<HRARARC>(r);
}

QP_UNRAR_EXPORT HRARARC RAROpenArchive(RAROpenArchiveDataEx* Data) { return RAROpenArchiveEx(Data); }

QP_UNRAR_EXPORT int RARCloseArchive(HRARARC Handle) {
  auto* r = reinterpret_cast<TArc*>(Handle);
  if (!r) return RAR_ECLOSE;
  if (r->A) archive_read_free(r->A);
  if (r->Fd >= 0) ::close(r->Fd);
  delete r;
  return RAR_SUCCESS;
}

QP_UNRAR_EXPORT int RARReadHeaderEx(HRARARC Handle, RARHeaderDataEx* Header) {
  auto* r = reinterpret_cast<TArc*>(Handle);
  if (!r || !Header) return RAR_BAD_ARCHIVE;
  if (!r->Walked) Walk(*r);
  if (r->Mode == RAR_OM_LIST) {
    if (r->NextItem >= r->Parts.size()) return r->WalkResult == RAR_SUCCESS ? RAR_END_ARCHIVE : r->WalkResult;
    const TPart& p = r->Parts[r->NextItem++];
    FillHeader(*r, p.Entry, p.Volume, *Header);
    r->Current = SIZE_MAX;
    return RAR_SUCCESS;
  }
  if (r->NextItem >= r->Logical.size()) return r->WalkResult == RAR_SUCCESS ? RAR_END_ARCHIVE : r->WalkResult;
  r->Current = r->NextItem++;
  const TLogical& l = r->Logical[r->Current];
  FillHeader(*r, l.Entry, l.Volume, *Header);
  return RAR_SUCCESS;
}

QP_UNRAR_EXPORT int RARReadHeader(HRARARC Handle, RARHeaderDataEx* Header) { return RARReadHeaderEx(Handle, Header); }

QP_UNRAR_EXPORT int RARProcessFile(HRARARC Handle, int Operation, const char* DestPath, const char* DestName) {
  auto* r = reinterpret_cast<TArc*>(Handle);
  if (!r) return RAR_BAD_ARCHIVE;
  const int result = Process(*r, Operation, DestPath, DestName);
  r->Current = SIZE_MAX;
  return result;
}

QP_UNRAR_EXPORT int RARProcessFileW(HRARARC Handle, int Operation, const char* DestPath, const char* DestName) {
  return RARProcessFile(Handle, Operation, DestPath, DestName);
}

QP_UNRAR_EXPORT void RARSetCallback(HRARARC Handle, UNRARCALLBACK Callback, intptr_t UserData) {
  auto* r = reinterpret_cast<TArc*>(Handle);
  if (!r) return;
  r->Callback = Callback;
  r->UserData = UserData;
}

}  // extern "C"
