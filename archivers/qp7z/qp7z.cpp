// libqp7z.so: the entries of the 7-Zip archiver library, over the 7zz program. Commands come
// as argument vectors (letter, switches, "--", archive, names) and reach 7zz as one; a
// password comes out of the vector and goes to 7zz on its standard input, so it never shows
// in any process's arguments or environment. Listings are 7zz's technical listing, kept per
// archive (path, size, modification time) so that a probe and the listing that follows it
// run 7zz once. An extraction runs 7zz into a private staging folder inside the target folder
// (so on its file system); only entries that passed (no error from 7zz, and the listing's
// CRC-32 and size where it has them) are then moved into place, never through a link, under
// the command's overwrite rule, and a link is moved only when it stays inside the target.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "archivers/qp7z/SevenZipText.h"
#include "crypto/core/qpprim.h"

#include "platform/archiverapi/ArchiverApi.h"
#include "platform/archiverapi/TextFields.h"
#include "platform/process.h"

namespace {

using qp::archivers::WipeText;

using qp::archivers::CopyField;
using qp::sevenzip::TListing;
using qp::sevenzip::TMember;
using qp::sevenzip::ParseListing;
using qp::sevenzip::ParseTime;
using qp::sevenzip::ErrorLines;
using qp::sevenzip::NamedIn;
using qp::sevenzip::LinkStaysInside;

constexpr const char* kSevenZip = "/usr/bin/7zz";

struct TCacheKey {
  off_t Size = -1;
  timespec Time{};
};

struct TCached {
  TCacheKey Key;
  std::shared_ptr<TListing> Listing;
  // A listing made with a password serves that password only (enciphered headers open with
  // no other); one made without serves any.
  bool WithPassword = false;
  std::array<uint8_t, 32> PasswordDigest{};
};

struct THandle {
  std::shared_ptr<TListing> Listing;
  std::string Wildcard;
  std::size_t Next = 0;
  const TMember* Current = nullptr;
};

std::recursive_mutex gLock;
void* gWindow = nullptr;
TArchiverProgressProc gProgress = nullptr;
TArchiverEnumMembersProc gEnum = nullptr;
std::string gListPassword;
// The last listing that failed stopped at 7zz's password question (none given, or a wrong one).
bool gPasswordWanted = false;
std::map<std::string, TCached> gCache;
std::map<HARC, std::unique_ptr<THandle>> gHandles;
HARC gNextHandle = 1;



bool KeyOf(const std::string& Path, TCacheKey& Key) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Key.Size = st.st_size;
  Key.Time = st.st_mtim;
  return true;
}

bool SameKey(const TCacheKey& A, const TCacheKey& B) {
  return A.Size == B.Size && A.Time.tv_sec == B.Time.tv_sec && A.Time.tv_nsec == B.Time.tv_nsec;
}

// ---- running 7zz -------------------------------------------------------------------------------

struct TRun {
  std::vector<std::string> Args;
  std::string Password;
  int PasswordLines = 0;
  std::string Text;  // 7zz's messages
  std::string Listing;
  bool Aborted = false;
  bool UtcTimes = false;  // 7zz prints times in UTC (else with today's zone offset for every date)
};

// The current progress of a command, parsed from 7zz's progress lines ("37% 2 + name").
class TProgress {
 public:
  TProgress(uint64_t Total, std::string Folder, bool Flat) : FTotal(Total ? Total : 100), FFolder(std::move(Folder)), FFlat(Flat) {}

  // False when the callback asked to stop.
  bool Feed(const char* Data, std::size_t Size) {
    for (std::size_t i = 0; i < Size; ++i) {
      const char c = Data[i];
      if (c == '\b' || c == '\r' || c == '\n') {
        if (!Line(FPending)) return false;
        FPending.clear();
      } else {
        FPending += c;
      }
    }
    return true;
  }
  bool Report(int State, int Percent) {
    if (!gProgress) return true;
    TExtractingInfoEx info{};
    info.FileSize = static_cast<uint32_t>(std::min<uint64_t>(FTotal, 0xFFFFFFFFu));
    info.WriteSize = static_cast<uint32_t>(static_cast<uint64_t>(info.FileSize) * static_cast<uint64_t>(Percent) / 100);
    CopyField(info.SourceFileName, FName);
    if (!FFolder.empty() && !FName.empty()) {
      std::string base = FName;
      if (FFlat) base = base.substr(base.find_last_of('/') + 1);
      CopyField(info.DestFileName, FFolder + base);
    }
    return gProgress(gWindow, State, &info) == 0;
  }

 private:
  bool Line(const std::string& L) {
    int percent = 0;
    std::string name;
    if (!qp::sevenzip::ParseProgressLine(L, percent, name)) return true;
    if (percent == FPercent && name == FName) return true;
    FPercent = percent;
    if (!name.empty()) FName = name;
    return Report(ARC_STATE_INPROCESS, percent);
  }

  uint64_t FTotal;
  std::string FFolder;
  bool FFlat;
  std::string FPending;
  std::string FName;
  int FPercent = -1;
};

// Runs 7zz; stdout goes to the progress parser (commands) or the listing (listings), stderr
// to the text. Returns the result code.
int Run(TRun& R, TProgress* Progress) {
  qp::platform::ChildProcess child;
  qp::platform::SpawnOptions o;
  o.Program = kSevenZip;
  o.Args = R.Args;
  o.StdinChannel = true;
  o.SetEnv = {"LC_ALL=C.UTF-8"};
  if (R.UtcTimes) o.SetEnv.push_back("TZ=UTC0");
  if (!child.Start(o)) return ARC_NOT_STARTED;
  if (!R.Password.empty()) {
    std::string line = R.Password + "\n";
    for (int i = 0; i < R.PasswordLines; ++i) child.WriteStdin(line.data(), line.size());
    WipeText(line);
  }
  // Without a password (or once it is read) 7zz meets the end of its input at any question.
  child.CloseStdin();
  bool stop = false;
  if (Progress) stop = !Progress->Report(ARC_STATE_BEGIN, 0);
  while (!stop && child.Pump(-1, [&](int Stream, const char* Data, std::size_t Size) {
    if (Stream == 2) {
      R.Text.append(Data, Size);
    } else if (Progress) {
      if (!Progress->Feed(Data, Size)) stop = true;
    } else {
      R.Listing.append(Data, Size);
    }
  })) {
  }
  if (stop) {
    child.Terminate();
    R.Aborted = true;
    return ARC_ABORTED;
  }
  if (Progress) Progress->Report(ARC_STATE_END, 100);
  if (child.ExitCode() < 0) return ARC_KILLED;
  return child.ExitCode();
}

// ---- listings --------------------------------------------------------------------------------

std::array<uint8_t, 32> PasswordDigest(const std::string& Password) {
  std::array<uint8_t, 32> d{};
  qp::prim::Sha256(Password.data(), Password.size(), d.data());
  return d;
}

// The listing of an archive, from the cache when the file has not changed. Null when 7zz
// cannot open it.
std::shared_ptr<TListing> ListArchive(const std::string& Archive, const std::string& Password) {
  TCacheKey key;
  if (!KeyOf(Archive, key)) return nullptr;
  const auto hit = gCache.find(Archive);
  if (hit != gCache.end() && SameKey(hit->second.Key, key) &&
      (!hit->second.WithPassword || (!Password.empty() && hit->second.PasswordDigest == PasswordDigest(Password)))) {
    gPasswordWanted = false;
    return hit->second.Listing;
  }
  TRun r;
  r.Args = {"l", "-slt", "-sccUTF-8", "-scsUTF-8", "-bso1", "-bse2", "-bsp0", "--", Archive};
  r.Password = Password;
  r.PasswordLines = 1;
  // A listing's local times carry today's offset whatever the date, an hour off for dates on
  // the other side of a daylight-saving change: read them in UTC.
  r.UtcTimes = true;
  const int rc = Run(r, nullptr);
  gPasswordWanted = rc != ARC_OK && (r.Listing.find("Enter password") != std::string::npos ||
                                     r.Text.find("Wrong password") != std::string::npos);
  if (rc != ARC_OK) return nullptr;
  auto listing = std::make_shared<TListing>();
  ParseListing(r.Listing, *listing);
  TCached& cached = gCache[Archive];
  cached = TCached{key, listing};
  if (!Password.empty()) {
    cached.WithPassword = true;
    cached.PasswordDigest = PasswordDigest(Password);
  }
  return listing;
}

// Unix seconds of a listing's time (UTC, see ListArchive).
bool UnixSecondsOf(const std::string& S, int64_t& Secs, uint32_t& Ticks) {
  std::tm t;
  if (S.empty() || !ParseTime(S, t, Ticks)) return false;
  const time_t secs = timegm(&t);
  if (secs == static_cast<time_t>(-1) && !(t.tm_year == 69)) return false;
  Secs = secs;
  return true;
}

bool FileTimeOf(const std::string& S, TArchiverFileTime& Out) {
  int64_t secs;
  uint32_t ticks;
  if (!UnixSecondsOf(S, secs, ticks)) return false;
  const int64_t since1601 = static_cast<int64_t>(secs) + 11644473600LL;
  if (since1601 < 0) return false;
  Out = static_cast<TArchiverFileTime>(since1601) * 10000000ULL + ticks;
  return true;
}

void FillMember(const TMember& M, TArchiverMemberInfo& Info) {
  std::memset(&Info, 0, sizeof Info);
  Info.OriginalSize = static_cast<uint32_t>(M.Size);
  Info.CompressedSize = static_cast<uint32_t>(M.Packed);
  Info.Crc = M.Crc;
  Info.Ratio = M.Size ? static_cast<uint16_t>(std::min<uint64_t>(1000, M.Packed * 1000 / M.Size)) : 0;
  std::tm t;
  int64_t secs;
  uint32_t ticks;
  const time_t when = UnixSecondsOf(M.Modified, secs, ticks) ? static_cast<time_t>(secs) : 0;
  if (when && localtime_r(&when, &t) && t.tm_year >= 80 && t.tm_year <= 207) {
    Info.DosDate = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    Info.DosTime = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  }
  CopyField(Info.FileName, M.Path);
  std::string attr = M.Attributes.substr(0, M.Attributes.find(' '));
  if (M.Folder && attr.find('D') == std::string::npos) attr = "D" + attr;
  CopyField(Info.Attribute, attr);
  CopyField(Info.Method, M.Method);
  if (M.Encrypted) Info.Flag |= ARC_MEMBER_ENCIPHERED;
}

THandle* HandleOf(HARC H) {
  const auto it = gHandles.find(H);
  return it == gHandles.end() ? nullptr : it->second.get();
}

bool Matches(const std::string& Wildcard, const std::string& Path) {
  if (Wildcard.empty() || Wildcard == "*" || Wildcard == "*.*") return true;
  return ::fnmatch(Wildcard.c_str(), Path.c_str(), 0) == 0;
}

int FindFrom(THandle& H, TArchiverMemberInfo* Info) {
  while (H.Next < H.Listing->Members.size()) {
    const TMember& m = H.Listing->Members[H.Next++];
    if (!Matches(H.Wildcard, m.Path)) continue;
    H.Current = &m;
    if (Info) FillMember(m, *Info);
    return 0;
  }
  H.Current = nullptr;
  return -1;
}

// ---- staging ----------------------------------------------------------------------------------

bool SameCrc(int Dir, const char* Name, const TMember& M) {
  const int fd = ::openat(Dir, Name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> buf(1 << 16);
  uint32_t crc = 0;
  uint64_t size = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
    crc = qp::prim::Crc32Update(crc, buf.data(), static_cast<std::size_t>(n));
    size += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return n == 0 && size == M.Size && crc == M.Crc;
}

// Moves what 7zz wrote into the staging folder to the target folder.
class TDelivery {
 public:
  TDelivery(const TListing& L, const std::string& Messages, int Result, bool Flat, bool Overwrite,
            std::set<std::string> Excluded, std::vector<std::string> Wanted = {})
      : FFlat(Flat), FOverwrite(Overwrite), FExcluded(std::move(Excluded)), FWanted(std::move(Wanted)) {
    FErrors = ErrorLines(Messages);
    FClean = Result == ARC_OK && FErrors.empty();
    for (const TMember& m : L.Members)
      if (!m.Folder) FMembers.emplace(Flat ? m.Path.substr(m.Path.find_last_of('/') + 1) : m.Path, &m);
    if (Flat) {
      // Without folders a member is known by its last name: one left out counts only when no
      // member taken has that name too.
      std::set<std::string> names;
      for (const std::string& p : FExcluded) names.insert(p.substr(p.find_last_of('/') + 1));
      for (const TMember& m : L.Members)
        if (!FExcluded.count(m.Path)) names.erase(m.Path.substr(m.Path.find_last_of('/') + 1));
      FExcluded = std::move(names);
      // Likewise the members asked for are known by their last names.
      if (!FWanted.empty()) {
        std::vector<std::string> wanted;
        for (const TMember& m : L.Members)
          if (!m.Folder && AskedFor(m.Path)) wanted.push_back(m.Path.substr(m.Path.find_last_of('/') + 1));
        FWanted = wanted.empty() ? std::vector<std::string>{std::string(1, '/')} : std::move(wanted);
      }
    }
  }
  // Messages for the entries held back (links out, names that could not be placed).
  std::string Notes;
  bool HeldBack = false;

  void Move(int From, int To, const std::string& Rel, int Depth) {
    DIR* d = ::fdopendir(::dup(From));
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
      const std::string rel = Rel.empty() ? name : Rel + "/" + name;
      if (Excluded(rel)) continue;  // left in the staging folder, removed with it
      struct stat st {};
      if (::fstatat(From, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!Wanted(rel, S_ISDIR(st.st_mode))) continue;  // likewise
      if (S_ISDIR(st.st_mode)) {
        MoveFolder(From, To, name, rel, Depth, st);
      } else if (S_ISREG(st.st_mode)) {
        if (Passed(From, name, rel, static_cast<uint64_t>(st.st_size))) Place(From, To, name, rel);
      } else if (S_ISLNK(st.st_mode)) {
        std::string text(4096, '\0');
        const ssize_t n = ::readlinkat(From, name.c_str(), text.data(), text.size());
        if (n < 0) continue;
        text.resize(static_cast<std::size_t>(n));
        if (LinkStaysInside(text, Depth))
          Place(From, To, name, rel);
        else
          Hold(rel, "a link that reaches out of the target folder");
      }
    }
  }

 private:
  // Members the enumeration left out, by the names the listing gave them (7zz lists a line
  // break as "_"), with everything below a folder left out.
  bool Excluded(const std::string& Rel) const {
    if (FExcluded.empty()) return false;
    std::string listed = Rel;
    std::replace(listed.begin(), listed.end(), '\n', '_');
    if (FExcluded.count(listed)) return true;
    for (std::size_t at = listed.find('/'); at != std::string::npos; at = listed.find('/', at + 1))
      if (FExcluded.count(listed.substr(0, at))) return true;
    return false;
  }

  // With names asked for as wildcards, only their members (and the folders on the way to
  // them) are delivered, by the names the listing gave them.
  bool Wanted(const std::string& Rel, bool Folder) const {
    if (FWanted.empty()) return true;
    std::string listed = Rel;
    std::replace(listed.begin(), listed.end(), '\n', '_');
    if (FFlat) return std::find(FWanted.begin(), FWanted.end(), listed) != FWanted.end();
    if (AskedFor(listed)) return true;
    return Folder && std::any_of(FWanted.begin(), FWanted.end(), [&](const std::string& w) {
             return w.size() > listed.size() && w.compare(0, listed.size(), listed) == 0 && w[listed.size()] == '/';
           });
  }
  // A listed path that is a name asked for or lies below one.
  bool AskedFor(const std::string& Listed) const {
    return std::any_of(FWanted.begin(), FWanted.end(), [&](const std::string& w) {
      return Listed == w ||
             (Listed.size() > w.size() && Listed.compare(0, w.size(), w) == 0 && Listed[w.size()] == '/');
    });
  }

  bool Passed(int Dir, const std::string& Name, const std::string& Rel, uint64_t Size) {
    const auto [first, last] = FMembers.equal_range(Rel);
    if (first == last) return FClean;  // a name 7zz changed: only when nothing failed
    for (auto it = first; it != last; ++it) {
      if (NamedIn(FErrors, it->second->Path)) return false;
    }
    // The last member of that name is the one written (duplicates are replaced).
    const TMember& m = *std::prev(last)->second;
    // 7zz checked the CRC of every entry of a run that ended without a failure: reading each
    // file again would double the work of a large extraction. A cut file still shows.
    if (FClean) return Size == m.Size;
    return !m.HasCrc || SameCrc(Dir, Name.c_str(), m);
  }

  void Place(int From, int To, const std::string& Name, const std::string& Rel) {
    if (::renameat2(From, Name.c_str(), To, Name.c_str(), FOverwrite ? 0 : RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST && !FOverwrite) return;  // an existing file is kept
    Hold(Rel, std::strerror(errno));
  }

  void MoveFolder(int From, int To, const std::string& Name, const std::string& Rel, int Depth,
                  const struct stat& St) {
    const bool made = ::mkdirat(To, Name.c_str(), St.st_mode & 0777) == 0;
    const int to = ::openat(To, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int from = ::openat(From, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (to < 0 || from < 0) {
      Hold(Rel, "not a folder in the target");  // a file or a link in the way is never followed
    } else {
      Move(from, to, Rel, Depth + 1);
      if (made) {
        const timespec times[2] = {St.st_atim, St.st_mtim};
        ::futimens(to, times);
      }
    }
    if (to >= 0) ::close(to);
    if (from >= 0) ::close(from);
  }

  void Hold(const std::string& Rel, const std::string& Why) {
    HeldBack = true;
    Notes += "ERROR: " + Why + " : " + Rel + "\n";
  }

  bool FFlat, FOverwrite;
  bool FClean = false;
  std::vector<std::string> FErrors;
  std::multimap<std::string, const TMember*> FMembers;
  std::set<std::string> FExcluded;
  std::vector<std::string> FWanted;
};

// A folder made with mkdtemp inside the target folder; removed with what is left in it.
struct TStaging {
  std::string Path;
  ~TStaging() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);  // links removed, never followed
  }
};

// 7zz reads each "*" of its output folder as the archive's name. A staging folder whose path
// holds one is handed over through a link in a private folder of its own.
struct TOutputLink {
  std::string Folder, Link;
  ~TOutputLink() {
    if (!Link.empty()) ::unlink(Link.c_str());
    if (!Folder.empty()) ::rmdir(Folder.c_str());
  }
  // The name 7zz is given for Target: Target itself, or the link to it; empty on failure.
  std::string For(const std::string& Target) {
    if (Target.find('*') == std::string::npos) return Target;
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(Target, ec).string();
    if (ec) return {};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' && !std::strchr(tmp, '*') ? tmp : "/tmp";
    std::string folder = (base.back() == '/' ? base : base + "/") + "qp7z-out-XXXXXX";
    if (!::mkdtemp(folder.data())) return {};
    Folder = folder;
    if (::symlink(absolute.c_str(), (folder + "/o").c_str()) != 0) return {};
    Link = folder + "/o";
    return Link;
  }
};

// Names beyond what one command line holds (the entries of a large folder, a long selection)
// go to 7zz in a list file. 7zz trims a line's spaces and cannot take a line break in it, and
// reads it as UTF-8: names it would misread stay on the command line, and so do all names
// when any of them is one.
struct TNameList {
  std::string Path;
  ~TNameList() {
    if (!Path.empty()) ::unlink(Path.c_str());
  }
};

constexpr std::size_t kNameListFrom = 64 * 1024;

bool ListableName(const std::string& N) {
  if (N.empty() || N.front() == ' ' || N.back() == ' ') return false;
  for (std::size_t i = 0; i < N.size();) {
    const unsigned char c = static_cast<unsigned char>(N[i]);
    if (c < 0x20 || c == 0x7F) return false;
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > N.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(N[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Writes Names into a new private file in Folder; true when they went.
bool WriteNameFile(const std::vector<std::string>& Names, const std::string& Folder, TNameList& List) {
  std::string path = (Folder.back() == '/' ? Folder : Folder + "/") + "qp7z-names-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  List.Path = path;
  std::string text;
  for (const std::string& n : Names) text.append(n).push_back('\n');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == text.size();
}

// The names (exact or as the command reads them) and the patterns (wildcards) in list files
// when they are many; true when they went, each kind to its own file.
bool WriteNameLists(const std::vector<std::string>& Names, const std::vector<std::string>& Patterns,
                    const std::string& Folder, TNameList& NameFile, TNameList& PatternFile) {
  std::size_t bytes = 0;
  for (const auto* v : {&Names, &Patterns})
    for (const std::string& n : *v) {
      if (!ListableName(n)) return false;
      bytes += n.size() + 1;
    }
  if (bytes < kNameListFrom || Folder.empty()) return false;
  return (Names.empty() || WriteNameFile(Names, Folder, NameFile)) &&
         (Patterns.empty() || WriteNameFile(Patterns, Folder, PatternFile));
}

// 7zz lists a line break in a name as "_", so a name taken from its listing may stand for
// either; as a wildcard ("?" for each "_") it reaches both, and the delivery keeps only the
// members of the names asked for.
bool MayHoldLineBreak(const std::string& Listed) { return Listed.find('_') != std::string::npos; }

std::string LineBreakPattern(std::string Listed) {
  std::replace(Listed.begin(), Listed.end(), '_', '?');
  return Listed;
}

void CopyOutput(const std::string& Text, char* Output, uint32_t OutputSize) {
  if (!Output || !OutputSize) return;
  const std::size_t n = std::min<std::size_t>(Text.size(), OutputSize - 1);
  std::memcpy(Output, Text.data(), n);
  Output[n] = 0;
}

// The names a listed name may stand for: each "_" as itself or as a line break. Empty when
// there are too many to name one by one.
std::vector<std::string> LineBreakVariants(const std::string& Listed) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < Listed.size(); ++i)
    if (Listed[i] == '_') at.push_back(i);
  if (at.size() > 8) return {};
  std::vector<std::string> all;
  for (unsigned bits = 0; bits < (1u << at.size()); ++bits) {
    std::string v = Listed;
    for (std::size_t k = 0; k < at.size(); ++k)
      if (bits & (1u << k)) v[at[k]] = '\n';
    all.push_back(std::move(v));
  }
  return all;
}

// Members listed as Name itself, or as Name and everything below it.
std::size_t ListedAs(const TListing& L, const std::string& Name, bool Below) {
  return static_cast<std::size_t>(std::count_if(L.Members.begin(), L.Members.end(), [&](const TMember& m) {
    return m.Path == Name ||
           (Below && m.Path.size() > Name.size() && m.Path.compare(0, Name.size(), Name) == 0 && m.Path[Name.size()] == '/');
  }));
}

// A delete of exact names taken from the listing. 7zz matches real names, which the listing
// shows with "_" for a line break: such a name goes as each name it may stand for, but only
// when every member listed so is chosen (which of them a row meant cannot be told). Error
// text when the names cannot be sent so.
std::string DeleteNames(const TListing& L, const std::vector<std::string>& Listed, std::vector<std::string>& Names) {
  std::set<std::string> sent;
  for (const std::string& n : Listed) {
    if (!MayHoldLineBreak(n)) {
      Names.push_back(n);
      continue;
    }
    if (!sent.insert(n).second) continue;  // chosen more than once: its names go once
    const auto chosen = static_cast<std::size_t>(std::count(Listed.begin(), Listed.end(), n));
    if (ListedAs(L, n, false) > chosen) return "ERROR: more than one entry is listed as this name : " + n + "\n";
    const std::vector<std::string> variants = LineBreakVariants(n);
    if (variants.empty()) return "ERROR: too many \"_\" in the name : " + n + "\n";
    Names.insert(Names.end(), variants.begin(), variants.end());
  }
  return {};
}

// After a delete: the listed names that were not removed, as error lines.
std::string NotDeleted(const TListing& Before, const TListing* After, const std::vector<std::string>& Listed) {
  std::string text;
  std::set<std::string> seen;
  for (const std::string& n : Listed) {
    if (!seen.insert(n).second) continue;
    if (ListedAs(Before, n, true) == 0) text += "ERROR: not in the archive : " + n + "\n";
    else if (!After || ListedAs(*After, n, true) != 0) text += "ERROR: not deleted : " + n + "\n";
  }
  return text;
}

// ---- commands ----------------------------------------------------------------------------------

struct TCommand {
  std::string Letter;
  std::vector<std::string> Switches;
  std::vector<std::string> Operands;  // archive first
  std::string Password;
  std::vector<std::string> ListFiles;
  std::string Folder;
  bool Overwrite = false;  // an -ao switch or -y
};

bool ParseCommand(const char* const* Args, TCommand& C) {
  if (!Args || !Args[0]) return false;
  C.Letter = Args[0];
  std::size_t i = 1;
  bool operands = false;
  std::vector<std::string> methods;  // the last -m0= wins
  bool store = false;
  for (; Args[i]; ++i) {
    std::string a = Args[i];
    if (operands) {
      C.Operands.push_back(a);
      continue;
    }
    if (a == "--") {
      operands = true;
      continue;
    }
    if (a.rfind("-p", 0) == 0) {
      C.Password = a.substr(2);
      WipeText(a);
      continue;
    }
    if (a == "-hide" || a.rfind("-bs", 0) == 0 || a.rfind("-sc", 0) == 0 || a == "-si" || a.rfind("-so", 0) == 0)
      continue;  // our own progress, output and code pages; no data streams through our pipes
    if (a.size() > 1 && a[0] == '@') {
      C.ListFiles.push_back(a.substr(1));
      continue;
    }
    if (a.rfind("-m0=", 0) == 0) {
      methods.push_back(a);
      continue;
    }
    if (a == "-mx0") store = true;
    if (a.rfind("-o", 0) == 0) C.Folder = a.substr(2);
    if (a.rfind("-ao", 0) == 0 || a == "-y") C.Overwrite = true;
    if (a.empty() || a[0] != '-') return false;  // a name before "--"
    C.Switches.push_back(a);
  }
  // A level of none stores; otherwise the last method named is the one (7zz would carry the
  // parameters of an earlier method over into a later one).
  if (!store && !methods.empty()) C.Switches.push_back(methods.back());
  if (store) {
    C.Switches.erase(std::remove_if(C.Switches.begin(), C.Switches.end(),
                                    [](const std::string& s) { return s.rfind("-mf=", 0) == 0; }),
                     C.Switches.end());
  }
  return operands && !C.Operands.empty();
}

// The paths of the members an enumeration callback left out.
void AskEnumeration(const std::string& Archive, const std::string& Password, std::set<std::string>& Excluded,
                    uint64_t& Total) {
  std::shared_ptr<TListing> l = ListArchive(Archive, Password);
  if (!l) return;
  for (const TMember& m : l->Members) {
    Total += m.Size;
    if (!gEnum) continue;
    TEnumMemberInfo64 e{};
    CopyField(e.FileName, m.Path);
    e.OriginalSize = m.Size;
    e.CompressedSize = m.Packed;
    FileTimeOf(m.Modified, e.LastWriteTime);
    e.Crc = m.Crc;
    e.Attributes = m.Folder ? 0x10 : 0x20;
    if (gEnum(&e) == 0) Excluded.insert(m.Path);
  }
}

}  // namespace

extern "C" {

QP_ARCHIVER_EXPORT int SevenZip(void* /*Window*/, const char* const* Args, char* Output, uint32_t OutputSize) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (Output && OutputSize) Output[0] = 0;
  TCommand c;
  if (!ParseCommand(Args, c)) {
    WipeText(c.Password);
    return ARC_BAD_COMMAND;
  }
  const std::string& letter = c.Letter;
  const bool extract = letter == "x" || letter == "e";
  const bool reads = extract || letter == "t";
  const bool writes = letter == "a" || letter == "d" || letter == "u";
  if (!reads && !writes) {
    WipeText(c.Password);
    return ARC_BAD_COMMAND;
  }
  // 7zz would wait in its open of a pipe for a writer, deaf to a request to end, or read a
  // device for ever: only a file is handed to it (a missing one it reports itself).
  if (struct stat st {}; ::stat(c.Operands[0].c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    WipeText(c.Password);
    CopyOutput("ERROR: not a file : " + c.Operands[0] + "\n", Output, OutputSize);
    return ARC_FATAL;
  }
  // An extraction goes into a staging folder in the target folder; the target itself is
  // written only by the delivery below.
  TStaging staging;
  TOutputLink outputLink;  // gone before the staging folder it points to
  std::string target;
  if (extract) {
    target = c.Folder.empty() ? std::string(".") : c.Folder;
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    std::string tmpl = (target.back() == '/' ? target : target + "/") + ".qp7z-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      WipeText(c.Password);
      const std::string text = "ERROR: " + std::string(std::strerror(errno)) + " : " + target + "\n";
      if (Output && OutputSize) {
        const std::size_t n = std::min<std::size_t>(text.size(), OutputSize - 1);
        std::memcpy(Output, text.data(), n);
        Output[n] = 0;
      }
      return ARC_FATAL;
    }
    staging.Path = tmpl;
    const std::string output = outputLink.For(staging.Path);
    if (output.empty()) {
      WipeText(c.Password);
      CopyOutput("ERROR: " + std::string(std::strerror(errno)) + " : " + target + "\n", Output,
                 OutputSize);
      return ARC_FATAL;
    }
    c.Switches.erase(std::remove_if(c.Switches.begin(), c.Switches.end(),
                                    [](const std::string& a) { return a.rfind("-o", 0) == 0 || a.rfind("-ao", 0) == 0; }),
                     c.Switches.end());
    c.Switches.push_back("-o" + output);
    c.Switches.push_back("-aoa");  // the staging folder is new: later duplicates replace earlier ones
  }
  TRun r;
  r.Args.push_back(letter);
  r.Args.insert(r.Args.end(), c.Switches.begin(), c.Switches.end());
  if (writes && !c.Password.empty()) r.Args.push_back("-p");
  uint64_t total = 0;
  std::set<std::string> excluded;
  if (reads) {
    AskEnumeration(c.Operands[0], c.Password, excluded, total);
    // 7zz reads "*" and "?" in a name as wildcards (an entry named "*" would leave everything
    // out): such names are left out by the delivery alone.
    for (const std::string& p : excluded)
      if (p.find_first_of("*?") == std::string::npos) r.Args.push_back("-x!" + p);
  }
  for (const std::string& f : c.ListFiles) r.Args.push_back("-i@" + f);
  std::string workFolder;
  bool exact = false;
  for (const std::string& a : c.Switches) {
    if (a.rfind("-w", 0) == 0) workFolder = a.substr(2);
    if (a == "-spd") exact = true;
  }
  std::vector<std::string> names, patterns, wanted;
  const std::vector<std::string> asked(c.Operands.begin() + 1, c.Operands.end());
  // A delete of exact names is checked against the listing before and after; otherwise exact
  // names read from the listing that may hold a line break become wildcards.
  std::shared_ptr<TListing> before;
  if (letter == "d" && exact && !asked.empty()) before = ListArchive(c.Operands[0], c.Password);
  if (before) {
    const std::string refused = DeleteNames(*before, asked, names);
    if (!refused.empty()) {
      WipeText(c.Password);
      CopyOutput(refused, Output, OutputSize);
      return ARC_FATAL;
    }
  } else {
    for (const std::string& n : asked) {
      if (reads && exact && MayHoldLineBreak(n))
        patterns.push_back(LineBreakPattern(n));
      else
        names.push_back(n);
    }
  }
  if (!patterns.empty()) wanted.assign(c.Operands.begin() + 1, c.Operands.end());
  TNameList nameList, patternList;
  const bool listed = WriteNameLists(names, patterns, workFolder, nameList, patternList);
  if (listed) {
    if (!nameList.Path.empty()) r.Args.push_back("-i@" + nameList.Path);
    if (!patternList.Path.empty()) r.Args.push_back("-iw@" + patternList.Path);
  } else {
    for (const std::string& p : patterns) r.Args.push_back("-iw!" + p);
  }
  r.Args.insert(r.Args.end(), {"-bsp1", "-bso2", "-bse2", "-sccUTF-8", "-scsUTF-8", "--"});
  r.Args.push_back(c.Operands[0]);
  if (!listed) r.Args.insert(r.Args.end(), names.begin(), names.end());
  r.Password = c.Password;
  r.PasswordLines = 2;  // opening an encrypted archive, then the data of an add
  WipeText(c.Password);
  std::string folder = c.Folder;
  if (extract && !folder.empty() && folder.back() != '/') folder += '/';
  TProgress progress(total, extract ? folder : std::string(), letter == "e");
  int result = Run(r, &progress);
  if (extract) {
    // The listing of the password the extraction ran with: enciphered headers need it.
    std::shared_ptr<TListing> listing = ListArchive(c.Operands[0], r.Password);
    WipeText(r.Password);
    const TListing none;
    TDelivery delivery(listing ? *listing : none, r.Text, result, letter == "e", c.Overwrite, std::move(excluded),
                       std::move(wanted));
    const int from = ::open(staging.Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int to = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from >= 0 && to >= 0) delivery.Move(from, to, "", 0);
    if (from >= 0) ::close(from);
    if (to >= 0) ::close(to);
    r.Text += delivery.Notes;
    if (delivery.HeldBack && result == ARC_OK) result = ARC_WARNING;
  }
  if (writes) gCache.erase(c.Operands[0]);
  // 7zz ends a delete that matched nothing as a success: a name still listed is a failure.
  if (before && result == ARC_OK) {
    const std::shared_ptr<TListing> after = ListArchive(c.Operands[0], r.Password);
    const std::string left = NotDeleted(*before, after.get(), asked);
    if (!left.empty()) {
      r.Text += left;
      result = ARC_FATAL;
    }
  }
  WipeText(r.Password);
  CopyOutput(r.Text, Output, OutputSize);
  return result;
}

QP_ARCHIVER_EXPORT int SevenZipCheckArchive(const char* FileName, int /*Mode*/) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return FileName && ListArchive(FileName, gListPassword) ? 1 : 0;
}

QP_ARCHIVER_EXPORT int SevenZipGetArchiveType(const char* FileName) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  std::shared_ptr<TListing> l = FileName ? ListArchive(FileName, gListPassword) : nullptr;
  if (!l) return -1;
  return l->Type == "7z" ? 1 : 0;
}

QP_ARCHIVER_EXPORT HARC SevenZipOpenArchive(void* /*Window*/, const char* FileName, uint32_t /*Mode*/) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (!FileName) return 0;
  std::shared_ptr<TListing> l = ListArchive(FileName, gListPassword);
  if (!l) return 0;
  auto h = std::make_unique<THandle>();
  h->Listing = l;
  const HARC id = gNextHandle++;
  gHandles[id] = std::move(h);
  return id;
}

QP_ARCHIVER_EXPORT int SevenZipCloseArchive(HARC Handle) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return gHandles.erase(Handle) ? 0 : -1;
}

QP_ARCHIVER_EXPORT int SevenZipFindFirst(HARC Handle, const char* Wildcard, TArchiverMemberInfo* Info) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  THandle* h = HandleOf(Handle);
  if (!h) return -1;
  h->Wildcard = Wildcard ? Wildcard : "";
  h->Next = 0;
  return FindFrom(*h, Info);
}

QP_ARCHIVER_EXPORT int SevenZipFindNext(HARC Handle, TArchiverMemberInfo* Info) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  THandle* h = HandleOf(Handle);
  return h ? FindFrom(*h, Info) : -1;
}

QP_ARCHIVER_EXPORT int SevenZipExtractMem(void*, const char* const*, void*, uint32_t, int64_t*, uint16_t*, uint32_t*) {
  return ARC_BAD_COMMAND;
}

QP_ARCHIVER_EXPORT int SevenZipSetOwnerWindowEx(void* Window, TArchiverProgressProc Callback) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gWindow = Window;
  gProgress = Callback;
  return 1;
}

QP_ARCHIVER_EXPORT int SevenZipKillOwnerWindowEx(void* Window) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  if (Window != gWindow) return 0;
  gWindow = nullptr;
  gProgress = nullptr;
  return 1;
}

static int MemberTime(HARC Handle, TArchiverFileTime* Time, std::string TMember::*Field) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  THandle* h = HandleOf(Handle);
  if (!h || !h->Current || !Time) return 0;
  return FileTimeOf(h->Current->*Field, *Time) ? 1 : 0;
}

QP_ARCHIVER_EXPORT int SevenZipGetWriteTimeEx(HARC Handle, TArchiverFileTime* Time) {
  return MemberTime(Handle, Time, &TMember::Modified);
}

QP_ARCHIVER_EXPORT int SevenZipGetCreateTimeEx(HARC Handle, TArchiverFileTime* Time) {
  return MemberTime(Handle, Time, &TMember::Created);
}

QP_ARCHIVER_EXPORT int SevenZipGetAccessTimeEx(HARC Handle, TArchiverFileTime* Time) {
  return MemberTime(Handle, Time, &TMember::Accessed);
}

static int MemberSize(HARC Handle, uint64_t* Size, uint64_t TMember::*Field) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  THandle* h = HandleOf(Handle);
  if (!h || !h->Current || !Size) return 0;
  *Size = h->Current->*Field;
  return 1;
}

QP_ARCHIVER_EXPORT int SevenZipGetOriginalSizeEx(HARC Handle, uint64_t* Size) {
  return MemberSize(Handle, Size, &TMember::Size);
}

QP_ARCHIVER_EXPORT int SevenZipGetCompressedSizeEx(HARC Handle, uint64_t* Size) {
  return MemberSize(Handle, Size, &TMember::Packed);
}

QP_ARCHIVER_EXPORT int SevenZipSetEnumMembersProc64(TArchiverEnumMembersProc Callback, uint32_t /*Value*/) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gEnum = Callback;
  return 1;
}

QP_ARCHIVER_EXPORT int SevenZipClearEnumMembersProc64(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gEnum = nullptr;
  return 1;
}

QP_ARCHIVER_EXPORT int SevenZipGetFileName(HARC Handle, char* Buffer, uint32_t Size) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  THandle* h = HandleOf(Handle);
  if (!h || !h->Current) return -1;
  const std::string& name = h->Current->Path;
  if (Buffer && Size > name.size()) {
    std::memcpy(Buffer, name.data(), name.size());
    Buffer[name.size()] = 0;
  }
  return static_cast<int>(std::min<std::size_t>(name.size(), INT32_MAX));
}

QP_ARCHIVER_EXPORT int SevenZipPasswordWanted(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return gPasswordWanted ? 1 : 0;
}

QP_ARCHIVER_EXPORT int SevenZipSetPassword(const char* Password) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  WipeText(gListPassword);
  if (Password) gListPassword = Password;
  return 1;
}

}  // extern "C"
