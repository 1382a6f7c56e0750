// libunace.so: the ACE reading library's entries over the unace program. The headers of every
// volume are read here; unace decodes a copy of the set in which every entry is renamed to a
// made-up name, inside a private staging folder, so no name from the archive ever reaches a
// file system call; the decoded bytes are then handed to the caller entry by entry, with a
// check of their CRC-32 and size against the headers.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/formats/ace/AceHeaders.h"
#include "platform/archiverapi/UnaceApi.h"
#include "platform/process.h"
#include "platform/tempfiles.h"

namespace {

namespace fs = std::filesystem;

// A fixed absolute path, so PATH plays no part in which program runs. ACEInitDll tests this same
// path for execute permission.
constexpr const char* kUnace = "/usr/bin/unace";
// How far into a file the main header may start. ReadVolume reads 14 bytes more, because the
// signature sits 7 bytes into the header and is itself 7 bytes long, so a header starting exactly
// at offset 1048576 is still found.
constexpr std::size_t kScanLimit = 1u << 20;
constexpr int kMaxVolumes = 1000;
constexpr std::size_t kBlock = 65536;

// One copy for the whole library, read by every callback wrapper and by Decode without a lock.
// Until ACEInitDll fills it, all callbacks are null.
tACEInitDllStruc gInit{};
bool gInitialised = false;

// One file header as found in one volume. An entry split over three volumes gives three of these,
// which Walk joins into a single TEntry.
struct TPart {
  qp::ace::TAceFile Header;
  std::string Name;
  uint64_t HeaderOffset = 0;
  uint64_t DataOffset = 0;
  std::size_t Volume = 0;
};

// What the caller sees as one file. Name, size, time and attributes come from the first part,
// Packed is the sum over the parts, and Crc is taken from the last part joined.
struct TEntry {
  std::string Name;
  uint32_t Flags = 0;
  uint32_t Crc = 0;
  uint32_t Method = 0;
  uint64_t Packed = 0;
  uint64_t Size = 0;
  uint32_t Time = 0;
  uint32_t Attr = 0;
  bool Complete = true;  // every part was found
  std::vector<std::size_t> Parts;
};

struct TVolume {
  std::string Path;
  uint64_t Start = 0;  // offset of the main header
  qp::ace::TAceMain Main;
};

// The vectors refer to each other by index: TPart::Volume points into Volumes and TEntry::Parts
// into Parts. Entry indexes also make the staged file names, so nothing may be reordered or erased
// once Walk has filled them.
struct TSet {
  std::vector<TVolume> Volumes;
  std::vector<TPart> Parts;
  std::vector<TEntry> Entries;
  // Set when a file header or its data does not fit the volume, or a header fails its check.
  // Entries read before that point are kept and still delivered, and the error is returned at the
  // end of a test or extract.
  bool Damaged = false;
  int Result = ACE_ERROR_NOERROR;
};

// A short read counts as failure, so callers must check sizes against the file first. pread leaves
// the descriptor's position alone, which lets headers and data be read in any order.
bool ReadAt(int Fd, uint64_t Offset, void* Buffer, std::size_t Size) {
  return ::pread(Fd, Buffer, Size, static_cast<off_t>(Offset)) == static_cast<ssize_t>(Size);
}

// Reads one volume's main header and file headers; false when it is no ACE volume.
bool ReadVolume(TSet& S, const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  TVolume v;
  v.Path = Path;
  std::vector<uint8_t> head(static_cast<std::size_t>(std::min<uint64_t>(size, kScanLimit + 14)));
  bool found = false;
  if (!head.empty() && ReadAt(fd, 0, head.data(), head.size())) {
    // Starts at 7 because the signature lies 7 bytes into the header, so i - 7 never goes below
    // zero. A signature found at byte 5007 means a header starting at 5000, with whatever comes
    // before it skipped.
    for (std::size_t i = 7; i + 7 <= head.size() && !found; ++i) {
      if (head[i] == '*' && std::memcmp(&head[i], "**ACE**", 7) == 0 && i - 7 + qp::ace::kMainFixed <= size) {
        uint8_t m[qp::ace::kMainFixed];
        std::vector<uint8_t> body;
        found = ReadAt(fd, i - 7, m, sizeof m) && qp::ace::DecodeMain(m, sizeof m, v.Main);
        if (found) {
          body.resize(v.Main.HeadSize);
          // The signature text may also occur by chance in leading data, so a hit only counts if
          // the whole header fits the file and passes MainHeaderSound. Otherwise the scan goes on
          // from the next byte.
          found = i - 7 + 4 + body.size() <= size && ReadAt(fd, i - 7 + 4, body.data(), body.size()) &&
                  qp::ace::MainHeaderSound(v.Main, body.data(), body.size());
        }
        if (found) v.Start = i - 7;
      }
    }
  }
  if (!found) {
    ::close(fd);
    return false;
  }
  const std::size_t volume = S.Volumes.size();
  S.Volumes.push_back(v);
  // HeadSize does not count the check and size fields in front of it, hence the 4. With Start 0
  // and HeadSize 50, the first file header is at byte 54.
  uint64_t pos = v.Start + 4 + v.Main.HeadSize;
  std::vector<uint8_t> h;
  while (pos + qp::ace::kFileFixed <= size) {
    uint8_t fixed[qp::ace::kFileFixed];
    qp::ace::TAceFile f;
    // A header that cannot be decoded, or one of another type, just ends the volume; it is not
    // counted as damage.
    if (!ReadAt(fd, pos, fixed, sizeof fixed) || !qp::ace::DecodeFile(fixed, sizeof fixed, f)) break;
    if (f.Type != qp::ace::kTypeFile) break;
    // The name follows the fixed fields inside the header, so the header must be long enough to
    // hold it. The name is later taken from h by NameSize alone and relies on this test.
    if (f.HeadSize < qp::ace::kFileFixed - 4 + f.NameSize || pos + 4 + f.HeadSize > size) {
      S.Damaged = true;
      break;
    }
    h.resize(f.HeadSize);
    if (!ReadAt(fd, pos + 4, h.data(), h.size()) || qp::ace::HeaderCheck(h.data(), h.size()) != f.HeadCrc) {
      S.Damaged = true;
      break;
    }
    TPart p;
    p.Header = f;
    p.Name.assign(reinterpret_cast<const char*>(h.data()) + qp::ace::kFileFixed - 4, f.NameSize);
    // From here on names use forward slashes and hold no NUL bytes. Masks does the same slash
    // change to the patterns, so the two can be compared, and c_str() shows the full name.
    std::replace(p.Name.begin(), p.Name.end(), '\\', '/');
    p.Name.erase(std::remove(p.Name.begin(), p.Name.end(), '\0'), p.Name.end());
    p.HeaderOffset = pos;
    p.DataOffset = pos + 4 + f.HeadSize;
    p.Volume = volume;
    // Data running past the end of the file drops this part altogether, so each stored part has
    // its packed bytes fully inside its volume.
    const uint64_t next = p.DataOffset + f.PackSize;
    if (next > size) {
      S.Damaged = true;
      break;
    }
    S.Parts.push_back(std::move(p));
    pos = next;
  }
  ::close(fd);
  // True even when the file headers were damaged: the volume and the parts read so far stay in the
  // set, and Damaged carries the news.
  return true;
}

// Without a callback nobody can confirm the next volume, so the answer is cancel and the set ends
// where it is. Info and State answer OK instead, as they can be left out harmlessly.
int Request(tACERequestCallbackProcStruc& R) {
  return gInit.RequestCallbackProc ? gInit.RequestCallbackProc(&R) : ACE_CALLBACK_RETURN_CANCEL;
}

// Reads the whole set, asking for each further volume through the request callback.
void Walk(TSet& S, const std::string& First) {
  if (!ReadVolume(S, First)) {
    S.Result = ACE_ERROR_OPEN;
    return;
  }
  for (int n = 1; n < kMaxVolumes; ++n) {
    const bool multi = S.Volumes.front().Main.Flags & qp::ace::kMultiVolume;
    // Another volume is needed only if the last part read continues. A damaged volume stops the
    // search, because its last stored part no longer tells whether the set goes on.
    if (!multi || S.Damaged || S.Parts.empty() || !(S.Parts.back().Header.Flags & qp::ace::kSplitAfter)) break;
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%s", qp::ace::VolumeName(First, n).c_str());
    tACEArchiveData a{buffer, static_cast<uint32_t>(n), S.Volumes.front().Main.Flags, 0, 0, 0};
    // The suggested path goes out in a buffer that is read again after the call, so a different
    // path written there by the callback is the one opened.
    tACERequestCallbackProcStruc r{ACE_CALLBACK_TYPE_ARCHIVE, ACE_CALLBACK_REQUEST_CHANGEVOLUME, &a, nullptr, buffer,
                                   sizeof buffer, static_cast<uint32_t>(n)};
    // A refusal or an unreadable volume does not discard the set. The entries found so far are
    // still built below, with the cut one left incomplete, and Result is returned after they have
    // been handled.
    if (Request(r) != ACE_CALLBACK_RETURN_OK || !ReadVolume(S, buffer)) {
      S.Result = ACE_ERROR_FOUND;
      break;
    }
  }
  for (std::size_t i = 0; i < S.Parts.size(); ++i) {
    const TPart& p = S.Parts[i];
    // A continuation whose start is not in the set, as when the caller opens a later volume first,
    // joins no entry. WriteRenamedSet then leaves that part out as well.
    if (p.Header.Flags & qp::ace::kSplitBefore) {
      // The rest of the entry before it, when that was its start.
      if (!S.Entries.empty() && !S.Entries.back().Complete && S.Entries.back().Name == p.Name) {
        TEntry& e = S.Entries.back();
        e.Parts.push_back(i);
        e.Packed += p.Header.PackSize;
        // Each further part overwrites the value, so after the last one it is the figure that
        // Deliver compares with the whole decoded file.
        e.Crc = p.Header.Crc32;
        e.Complete = !(p.Header.Flags & qp::ace::kSplitAfter);
      }
      continue;
    }
    TEntry e;
    e.Name = p.Name;
    e.Flags = p.Header.Flags;
    e.Crc = p.Header.Crc32;
    e.Method = p.Header.TechQuality;
    e.Packed = p.Header.PackSize;
    e.Size = p.Header.OrigSize;
    e.Time = p.Header.DosTime;
    e.Attr = p.Header.Attr;
    e.Complete = !(p.Header.Flags & qp::ace::kSplitAfter);
    e.Parts.push_back(i);
    S.Entries.push_back(std::move(e));
  }
}

std::vector<std::string> Masks(const char* List) {
  std::vector<std::string> out;
  if (!List) return out;
  std::string cur;
  for (const char* p = List; *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += (*p == '\\') ? '/' : *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool Matches(const std::vector<std::string>& M, const std::string& Name) {
  const std::string base = Name.substr(Name.find_last_of('/') + 1);
  for (const std::string& m : M)
    if (m == "*" || ::fnmatch(m.c_str(), Name.c_str(), 0) == 0 || ::fnmatch(m.c_str(), base.c_str(), 0) == 0)
      return true;
  return false;
}

// Returns entry indexes in archive order. An empty include list means every entry, an empty
// exclude list excludes nothing, and exclusion wins when both match.
std::vector<std::size_t> Wanted(const TSet& S, const tACEFilesStruc& F) {
  const std::vector<std::string> in = Masks(F.FileList), out = Masks(F.ExcludeList);
  std::vector<std::size_t> w;
  for (std::size_t i = 0; i < S.Entries.size(); ++i)
    if ((in.empty() || Matches(in, S.Entries[i].Name)) && !Matches(out, S.Entries[i].Name)) w.push_back(i);
  return w;
}

tACEFileData FileData(const TEntry& E) {
  return tACEFileData{E.Name.c_str(), E.Flags, E.Crc, E.Method, E.Packed, E.Size, E.Time, E.Attr};
}

int Info(int Code, int Operation, tACEArchiveData* A) {
  tACEInfoCallbackProcStruc i{Code, Operation, A};
  return gInit.InfoCallbackProc ? gInit.InfoCallbackProc(&i) : ACE_CALLBACK_RETURN_OK;
}

int State(tACEStateCallbackProcStruc& St) {
  return gInit.StateCallbackProc ? gInit.StateCallbackProc(&St) : ACE_CALLBACK_RETURN_OK;
}

// Sends one add notice for each wanted entry between the create and end notices. A cancel at any
// of them stops the whole operation before anything is staged.
int AnnounceList(const TSet& S, const std::vector<std::size_t>& W, int Operation, tACEArchiveData* A) {
  if (Info(ACE_CALLBACK_INFO_FILELISTCREATE, Operation, A) == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
  for (std::size_t i = 0; i < W.size(); ++i)
    if (Info(ACE_CALLBACK_INFO_FILELISTADD, Operation, A) == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
  (void)S;
  if (Info(ACE_CALLBACK_INFO_FILELISTCREATEEND, Operation, A) == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
  return ACE_ERROR_NOERROR;
}

// ---- the renamed copy ------------------------------------------------------------------------

bool CopyRange(int From, uint64_t Offset, uint64_t Size, int To) {
  // Works in blocks of 64 KiB, so large packed data never sits in memory whole. A write may take
  // fewer bytes than asked, hence the inner loop. A size of 0 writes nothing and succeeds.
  std::vector<char> buf(kBlock);
  while (Size > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(Size, buf.size()));
    if (!ReadAt(From, Offset, buf.data(), n)) return false;
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(To, buf.data() + done, n - done);
      if (w <= 0) return false;
      done += static_cast<std::size_t>(w);
    }
    Offset += n;
    Size -= n;
  }
  return true;
}

// Entry 12 becomes "f000012". WriteRenamedSet puts this name in the headers and Decode looks for
// it in the output, so both must pass the same entry index.
std::string MadeUpName(std::size_t Entry) {
  char n[16];
  std::snprintf(n, sizeof n, "f%06zu", Entry);
  return n;
}

// Writes the set again under Folder ("a.ace", "a.c00", ...) with every entry renamed; returns
// the first volume's path, empty on failure.
std::string WriteRenamedSet(const TSet& S, const std::string& Folder) {
  // SIZE_MAX marks parts that belong to no entry. All parts of a split entry map to the same index
  // and so get the same new name in each volume, which keeps them one file for unace.
  std::vector<std::size_t> entryOfPart(S.Parts.size(), SIZE_MAX);
  for (std::size_t e = 0; e < S.Entries.size(); ++e)
    for (std::size_t p : S.Entries[e].Parts) entryOfPart[p] = e;
  std::string first;
  for (std::size_t v = 0; v < S.Volumes.size(); ++v) {
    const std::string path = qp::ace::VolumeName(Folder + "/a.ace", static_cast<int>(v));
    if (v == 0) first = path;
    const int in = ::open(S.Volumes[v].Path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Copying begins at the main header, so anything before it in the original file is dropped.
    // The main header itself goes over unchanged, since it holds none of the entry names.
    bool ok = in >= 0 && out >= 0 && CopyRange(in, S.Volumes[v].Start, 4u + S.Volumes[v].Main.HeadSize, out);
    for (std::size_t p = 0; ok && p < S.Parts.size(); ++p) {
      const TPart& part = S.Parts[p];
      if (part.Volume != v || entryOfPart[p] == SIZE_MAX) continue;
      std::vector<uint8_t> h(4u + part.Header.HeadSize);
      ok = ReadAt(in, part.HeaderOffset, h.data(), h.size());
      if (!ok) break;
      const std::string name = MadeUpName(entryOfPart[p]);
      const std::size_t nameAt = qp::ace::kFileFixed;
      std::vector<uint8_t> n(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(nameAt));
      n.insert(n.end(), name.begin(), name.end());
      // Keeps whatever follows the old name in the header. With HeadSize 60 and a 20-byte name,
      // the 64 bytes become 64 - 20 + 7 = 51, and the new HeadSize is 47.
      n.insert(n.end(), h.begin() + static_cast<std::ptrdiff_t>(nameAt + part.Header.NameSize), h.end());
      const uint16_t headSize = static_cast<uint16_t>(n.size() - 4);
      // Both lengths are stored low byte first: 47 gives 0x2F and 0x00. They must be set before
      // the check is computed, because the check covers everything after the first four bytes,
      // name length included.
      n[2] = static_cast<uint8_t>(headSize);
      n[3] = static_cast<uint8_t>(headSize >> 8);
      n[33] = static_cast<uint8_t>(name.size());
      n[34] = 0;
      const uint16_t check = qp::ace::HeaderCheck(n.data() + 4, n.size() - 4);
      n[0] = static_cast<uint8_t>(check);
      n[1] = static_cast<uint8_t>(check >> 8);
      ok = ::write(out, n.data(), n.size()) == static_cast<ssize_t>(n.size()) &&
           CopyRange(in, part.DataOffset, part.Header.PackSize, out);
    }
    if (in >= 0) ::close(in);
    // A delayed write error may only show up on close, so a failed close of the output counts as a
    // failed volume.
    if (out >= 0 && ::close(out) != 0) ok = false;
    if (!ok) return {};
  }
  return first;
}

// Runs unace on the renamed set; the archive state is asked now and then whether to go on.
int RunUnace(const std::string& First, const std::string& Output, tACEArchiveData* A, int Operation) {
  qp::platform::ChildProcess child;
  qp::platform::SpawnOptions o;
  o.Program = kUnace;
  o.Args = {"x", "-y", First};
  o.WorkDir = Output;
  o.StdinChannel = true;
  o.NewSession = true;  // questions come from standard input, never from a terminal
  o.MergeStderr = true;
  o.SetEnv = {"LC_ALL=C"};
  if (!child.Start(o)) return ACE_ERROR_PROGRAM;
  // "Always" to the question before each further volume.
  const std::string answers = "A\nA\nA\nA\n";
  child.WriteStdin(answers.data(), answers.size());
  child.CloseStdin();
  // Each round gives the caller a chance to cancel, in which case the child is terminated and
  // nothing is delivered.
  while (child.Pump(100, nullptr)) {
    tACEStateCallbackProcStruc st{ACE_STATE_ARCHIVE, ACE_CALLBACK_STATE_WORKING, Operation, A, nullptr, nullptr, 0, 0, 0, 0};
    if (State(st) == ACE_CALLBACK_RETURN_CANCEL) {
      child.Terminate();
      return ACE_ERROR_USER;
    }
  }
  // Only a negative exit code is an error here. Any other code, nonzero ones included, lets
  // delivery go on, and Deliver finds out which files are missing or wrong.
  return child.ExitCode() < 0 ? ACE_ERROR_PROGRAM : ACE_ERROR_NOERROR;
}

// Hands one decoded entry to the caller: file state, its bytes, the check.
int Deliver(const TEntry& E, const std::string& Staged, int Operation, tACEArchiveData* A, bool& AllGood) {
  tACEFileData fd = FileData(E);
  tACEStateCallbackProcStruc st{ACE_STATE_FILE, ACE_CALLBACK_STATE_STARTFILE, Operation, A, &fd, nullptr, 0, 0, 0, 0};
  const int begin = State(st);
  if (begin == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
  // The caller skips this entry: it gets no data and no end notice, and the final result is not
  // affected.
  if (begin == ACE_CALLBACK_RETURN_NO) return ACE_ERROR_NOERROR;
  const bool encrypted = E.Flags & qp::ace::kPassword;
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t done = 0;
  bool readable = false;
  // Entries with a password or a missing part are not opened. They still get their end notice,
  // marked as not good, and make the whole run end with ACE_ERROR_CRC unless a set error comes
  // first.
  if (!encrypted && E.Complete) {
    // O_NOFOLLOW makes the open fail if the staged name is a symbolic link, so the entry is
    // reported as bad instead of the link's target being handed over.
    const int in = ::open(Staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    readable = in >= 0;
    std::vector<uint8_t> buf(kBlock);
    ssize_t n;
    while (readable && (n = ::read(in, buf.data(), buf.size())) > 0) {
      crc = qp::ace::DataCheck(crc, buf.data(), static_cast<std::size_t>(n));
      done += static_cast<uint64_t>(n);
      tACEStateCallbackProcStruc pr{ACE_STATE_PROGRESS, ACE_CALLBACK_STATE_PROGRESS, Operation, A, &fd, buf.data(),
                                    static_cast<uint32_t>(n), done, 0, 0};
      if (State(pr) == ACE_CALLBACK_RETURN_CANCEL) {
        ::close(in);
        return ACE_ERROR_USER;
      }
    }
    if (in >= 0) ::close(in);
  }
  // The running check starts at all ones and is compared as it stands, with no final inversion. An
  // empty file therefore needs a stored value of 0xFFFFFFFF. The size test also catches output
  // that was cut short.
  const bool ok = readable && crc == E.Crc && done == E.Size;
  AllGood = AllGood && ok;
  tACEStateCallbackProcStruc end{ACE_STATE_CRCCHECK, ACE_CALLBACK_STATE_ENDFILE, Operation, A, &fd, nullptr, 0, done,
                                 ok ? 1 : 0, encrypted ? 1 : 0};
  return State(end) == ACE_CALLBACK_RETURN_CANCEL ? ACE_ERROR_USER : ACE_ERROR_NOERROR;
}

// Shared by list, test and extract: read the headers, choose the entries, announce them, and for
// the last two stage, decode and deliver. Cancelling at any callback made here returns
// ACE_ERROR_USER, but refusing a further volume gives ACE_ERROR_FOUND.
int Decode(const char* ArchiveName, const tACEFilesStruc& Files, int Operation) {
  if (!gInitialised || !ArchiveName) return ACE_ERROR_OTHER;
  TSet s;
  Walk(s, ArchiveName);
  if (s.Volumes.empty()) return ACE_ERROR_OPEN;
  tACEArchiveData a{ArchiveName, 0, s.Volumes.front().Main.Flags, s.Volumes.front().Main.VerExtract,
                    s.Volumes.front().Main.VerCreated, s.Volumes.front().Main.Host};
  const std::vector<std::size_t> wanted = Wanted(s, Files);
  if (const int r = AnnounceList(s, wanted, Operation, &a)) return r;
  // With nothing to do, a problem in the set is reported ahead of "no files", since it may be the
  // reason why no entry matched.
  if (wanted.empty()) return s.Result ? s.Result : s.Damaged ? ACE_ERROR_OTHER : ACE_ERROR_FILES;
  // Listing stops here, so it needs neither a staging folder nor the unace program.
  if (Operation == ACE_CALLBACK_OPERATION_LIST) {
    for (std::size_t i : wanted) {
      tACEFileData fd = FileData(s.Entries[i]);
      tACEStateCallbackProcStruc st{ACE_STATE_FILE, ACE_CALLBACK_STATE_STARTFILE, Operation, &a, &fd, nullptr, 0, 0, 0, 0};
      if (State(st) == ACE_CALLBACK_RETURN_CANCEL) return ACE_ERROR_USER;
    }
    return s.Result;
  }
  // A private folder: the renamed set in "v", unace's output in "o".
  const std::string base = gInit.TempDir[0] ? std::string(gInit.TempDir) : qp::platform::PrivateTempDir();
  const std::string staging = qp::platform::CreateTempFolderIn(base, "ace");
  if (staging.empty()) return ACE_ERROR_WRITE;
  // Set up before anything is put in the folder, so every return below, errors and cancels
  // included, deletes it. The error_code form keeps a failed removal from throwing out of the
  // destructor.
  struct TRemove {
    std::string Path;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Path, ec);  // links are removed, never followed
    }
  } cleanup{staging};
  const std::string volumes = staging + "/v", output = staging + "/o";
  if (::mkdir(volumes.c_str(), 0700) != 0 || ::mkdir(output.c_str(), 0700) != 0) return ACE_ERROR_WRITE;
  const std::string first = WriteRenamedSet(s, volumes);
  if (first.empty()) return ACE_ERROR_WRITE;
  // unace decodes the full renamed set even if a single entry is wanted; the choice is applied
  // only in the loop below.
  if (const int r = RunUnace(first, output, &a, Operation)) return r;
  bool allGood = true;
  for (std::size_t i : wanted) {
    // Directories hold no data to check, so they are passed over without any callback. The index i
    // must stay the entry's own index, not its place in wanted, for the staged name to fit.
    if (s.Entries[i].Attr & qp::ace::kAttrDirectory) continue;
    if (const int r = Deliver(s.Entries[i], output + "/" + MadeUpName(i), Operation, &a, allGood)) return r;
  }
  // A volume that could not be read outranks damage, and damage outranks failed checks, as either
  // may be what made the checks fail.
  if (s.Result) return s.Result;
  if (s.Damaged) return ACE_ERROR_OTHER;
  return allGood ? ACE_ERROR_NOERROR : ACE_ERROR_CRC;
}

}  // namespace

extern "C" {

QP_UNACE_EXPORT int ACEInitDll(tACEInitDllStruc* Init) {
  if (!Init) return ACE_ERROR_OTHER;
  gInit = *Init;
  // Forces an end to the caller's text, so that building a string from TempDir in Decode cannot
  // run past the array.
  gInit.TempDir[sizeof gInit.TempDir - 1] = 0;
  if (gInit.CommentBuf && gInit.CommentBufSize) gInit.CommentBuf[0] = 0;
  // Set even when unace cannot be run and ACE_ERROR_PROGRAM is returned. Listing still works then,
  // as it uses only the headers.
  gInitialised = true;
  return ::access(kUnace, X_OK) == 0 ? ACE_ERROR_NOERROR : ACE_ERROR_PROGRAM;
}

// Reads just the named volume, calls no callback and works without ACEInitDll. Damaged file
// headers do not make it fail, as only the main header is used.
QP_UNACE_EXPORT int ACEReadArchiveData(const char* ArchiveName, tACEReadArchiveDataStruc* Data) {
  if (!ArchiveName || !Data || !Data->ArchiveData) return ACE_ERROR_OTHER;
  TSet s;
  if (!ReadVolume(s, ArchiveName)) return ACE_ERROR_OPEN;
  const qp::ace::TAceMain& m = s.Volumes.front().Main;
  *Data->ArchiveData = tACEArchiveData{ArchiveName, m.VolumeNumber, m.Flags, m.VerExtract, m.VerCreated, m.Host};
  return ACE_ERROR_NOERROR;
}

QP_UNACE_EXPORT int ACEList(const char* ArchiveName, tACEListStruc* List) {
  return List ? Decode(ArchiveName, List->Files, ACE_CALLBACK_OPERATION_LIST) : ACE_ERROR_OTHER;
}

// Takes the same path as ACEExtract, decoding to the staging folder and passing the bytes to the
// state callback. Only the operation code given to the callbacks differs.
QP_UNACE_EXPORT int ACETest(const char* ArchiveName, tACETestStruc* Test) {
  return Test ? Decode(ArchiveName, Test->Files, ACE_CALLBACK_OPERATION_TEST) : ACE_ERROR_OTHER;
}

// Writes no file at a destination of its own: the decoded blocks reach the caller through the
// progress state, and the staged copies are deleted before this returns.
QP_UNACE_EXPORT int ACEExtract(const char* ArchiveName, tACEExtractStruc* Extract) {
  return Extract ? Decode(ArchiveName, Extract->Files, ACE_CALLBACK_OPERATION_EXTRACT) : ACE_ERROR_OTHER;
}

}  // extern "C"
