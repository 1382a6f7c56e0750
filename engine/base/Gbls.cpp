/*
 * Text and file helpers for the engine: they cut paths apart at "/", create, test and delete files
 * and folders, search folders by mask, and convert percentages, packed DOS dates and archive
 * volume names. The path functions share NameStart and ExtDot, so they agree on where a name and
 * its extension begin. Nothing is remembered between calls except what a TSearchRec carries from
 * FileFindFirst through FileFindNext to FileFindClose. ForceDirs, GetLongPathViaShell and
 * ParseVolumeNumber raise exceptions for input they cannot use; elsewhere failure comes back as a
 * return value or an empty or default result.
 */
#include "engine/base/Gbls.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/base/Err_Msgs.h"
#include "engine/base/DateTime.h"
#include "engine/base/Masks.h"
#include "platform/fileops.h"
#include "platform/localtime.h"
#include "platform/paths.h"
#include "platform/shellinfo.h"
#include "platform/tempfiles.h"

namespace {


// Index just past the last "/": 2 for "a/b.txt", 0 without a slash. For "a/" it equals the length,
// so the name part is empty.
size_t NameStart(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the extension's dot in the name part, npos when there is none.
size_t ExtDot(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  // A dot in the folder part does not count: in "a.b/c" the dot is at 1 and the name starts at 4.
  // A leading dot does count, so ".profile" is all extension.
  if (dot == std::string::npos || dot < NameStart(name)) return std::string::npos;
  return dot;
}

// Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 sequences intact.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StatOf(const std::string& path, struct stat& st) { return !path.empty() && stat(path.c_str(), &st) == 0; }

// Wildcard match for the file search: "*" any run, "?" one character; ASCII letters match
// without regard to case, as the archive formats' own masks do.
bool WildMatch(const char* mask, const char* name) {
  // starMask is the mask position after the latest "*", starName the place in the name where the
  // rest of the mask was last tried; both stay null until a "*" is met.
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (*mask == '?' || (*mask && Lower(*mask) == Lower(*name))) {
      ++mask;
      ++name;
    } else if (starMask) {
      // On a mismatch the latest "*" takes in one more byte and the rest of the mask is tried
      // again. With "*ab" and "aab", "b" fails at index 1, the retry starts there, and "ab" then
      // matches.
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // The name is used up, so only trailing stars may be left in the mask; "a?" does not match "a".
  return *mask == '\0';
}

// Part * 100 / Total rounded to the nearest integer, halves to even (Total > 0, Part >= 0).
int64_t RoundedPercent(int64_t part, int64_t total) {
  // Widened to 128 bits because part * 100 overflows int64_t once part passes about 9.2e16.
  const __int128 num = static_cast<__int128>(part) * 100;
  __int128 q = num / total;
  const __int128 r = num % total;
  // 1 of 8 is 12.5 and stays at the even 12; 3 of 8 is 37.5 and goes up from the odd 37 to 38.
  if (2 * r > total || (2 * r == total && (q & 1) != 0)) ++q;
  // The cap keeps the narrowing in range when part is far larger than total.
  return q > 1000 ? 1000 : static_cast<int64_t>(q);
}

// Fills F for one folder entry. False means the entry is to be passed over, and F is then
// unchanged, because its fields are set only after every test has succeeded.
bool FillSearchRec(TSearchRec& F, const std::string& name) {
  const std::string full = F.FindPath + name;
  uint32_t attr = qp::platform::GetFileAttributesNoFollow(full);
  if (attr == qp::platform::faInvalid) return false;
  // The bit is dropped only when other bits accompany it; an entry with nothing but the reparse
  // bit keeps it.
  if ((attr & qp::platform::faReparsePoint) && attr != qp::platform::faReparsePoint)
    attr &= ~qp::platform::faReparsePoint;  // a link to a file is found as that file
  // ExcludeAttr holds the attributes the caller did not ask for; a single one of them is enough to
  // reject the entry.
  if (attr & F.ExcludeAttr) return false;
  struct stat st;
  // stat describes the target of a link; lstat is the fallback that still finds a link whose
  // target is gone.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  F.Name = name;
  F.Attr = attr;
  F.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  F.Time = static_cast<int32_t>(FileTimeToDosTime(st.st_mtime));
  return true;
}

}  // namespace

// ---- Paths and names ---------------------------------------------------------------------

std::string AppendBackslash(const std::string& Path) {
  // An empty path stays empty: turning it into "/" would make a relative location the root.
  if (Path.empty() || Path.back() == '/') return Path;
  return Path + "/";
}

// "/" becomes an empty string here, which is why CreateSingleDir checks the length before calling
// this.
std::string RemoveBackslash(const std::string& Path) {
  if (!Path.empty() && Path.back() == '/') return Path.substr(0, Path.size() - 1);
  return Path;
}

std::string JoinPath(const std::string& Folder, const std::string& Name) {
  // No folder gives an empty result, not the bare Name, so callers cannot use this for names in
  // the current folder.
  if (Folder.empty()) return {};
  if (Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

// Ext must bring its own dot. It replaces the old extension, or is appended when there is none.
std::string ChangeExtension(const std::string& Name, const std::string& Ext) {
  const size_t dot = ExtDot(Name);
  return (dot == std::string::npos ? Name : Name.substr(0, dot)) + Ext;
}

std::string GetFileDir(const std::string& Name) {
  const size_t start = NameStart(Name);
  if (start == 0) return {};
  // The root is its own parent: "/" gives "/" again, so a loop that climbs with this function
  // needs its own stop there.
  if (start == 1) return "/";
  return Name.substr(0, start - 1);
}

std::string GetFilePath(const std::string& Name) { return Name.substr(0, NameStart(Name)); }

std::string GetFileName(const std::string& Name) { return Name.substr(NameStart(Name)); }

std::string GetFileExt(const std::string& Name) {
  const size_t dot = ExtDot(Name);
  return dot == std::string::npos ? std::string() : Name.substr(dot);
}

std::string GetFileDrive(const std::string&) { return {}; }

std::string ExpandName(const std::string& Name) { return qp::platform::AbsolutePath(Name); }

char LastChar(const std::string& S) { return S.empty() ? '\0' : S.back(); }

std::string LowerCaseStr(const std::string& S) {
  std::string r = S;
  for (char& c : r) c = Lower(c);
  return r;
}

std::string UpperCaseStr(const std::string& S) {
  std::string r = S;
  for (char& c : r) c = UpCaseChar(c);
  return r;
}

char UpCaseChar(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

// Only the sign of the result has meaning: "a" against "c" gives -2. Bytes compare as unsigned,
// and when one name is the start of the other the shorter comes first.
int CompareNames(const std::string& A, const std::string& B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    const int a = static_cast<unsigned char>(Lower(A[i]));
    const int b = static_cast<unsigned char>(Lower(B[i]));
    if (a != b) return a - b;
  }
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

int CompareNamesExact(const std::string& A, const std::string& B) {
  const int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string SlashToBackslash(const std::string& Path) {
  std::string r = Path;
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

std::string BackslashToSlash(const std::string& Path) { return SlashToBackslash(Path); }

// Whole parts are compared, so "a/../b" is refused while "a..b" passes. Backslashes are converted
// first, so "a\..\b" is refused as well.
bool StoredNameStaysInside(const std::string& Name) {
  const std::string n = BackslashToSlash(Name);
  if (n.empty() || n[0] == '/') return false;
  for (std::size_t at = 0;;) {
    // min turns npos into the length, which makes the last part end at the end of the string.
    const std::size_t end = std::min(n.find('/', at), n.size());
    if (std::string_view(n.data() + at, end - at) == "..") return false;
    if (end == n.size()) return true;
    at = end + 1;
  }
}

std::string NormalizeStoredPath(const std::string& Name) {
  // Names here are UTF-8 or single-byte OEM text, so no byte is the second half of a
  // double-byte character: every separator byte is converted.
  std::string r = Name;
  for (char& c : r)
    if (c == '\\' || c == '/' || static_cast<unsigned char>(c) == 0xFF) c = '/';
  // The trimming compares unsigned values; with a signed char, bytes from 0x80 up would be
  // negative and UTF-8 text would be cut away as blanks.
  size_t b = 0, e = r.size();
  while (b < e && static_cast<unsigned char>(r[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(r[e - 1]) <= ' ') --e;
  return r.substr(b, e - b);
}

int CountPathSeparators(const std::string& Path) {
  int n = 0;
  for (char c : Path)
    if ((c == '\\' || c == '/') && n < 255) ++n;
  return n;
}

// Returns the folder of the entry with the fewest separators. Entries without a separator are
// passed over, but if the first entry has none the count starts at 0 and the result stays empty.
std::string ShallowestFolder(const std::vector<std::string>& List) {
  if (List.empty()) return {};
  std::string chosen = GetFilePath(SlashToBackslash(List[0]));
  int chosenCount = CountPathSeparators(List[0]);
  for (size_t i = 1; i < List.size(); ++i) {
    const int n = CountPathSeparators(List[i]);
    // "<=" lets a later entry win a tie: "a/b/c", "x/y", "z/w" have 2, 1 and 1 separators and give
    // "z/".
    if (n >= 1 && n <= chosenCount) {
      chosen = GetFilePath(SlashToBackslash(List[i]));
      chosenCount = n;
    }
  }
  return chosen;
}

// Cuts S at the first Sep: "a,b,c" leaves "a" in Head and "b,c" in S. Without a separator Head
// takes everything and S becomes empty, which ends a loop of calls. S and Head must be different
// strings.
void SplitFirst(std::string& S, const std::string& Sep, std::string& Head) {
  const size_t pos = Sep.empty() ? std::string::npos : S.find(Sep);
  if (pos == std::string::npos) {
    Head = S;
    S.clear();
    return;
  }
  Head = S.substr(0, pos);
  S = S.substr(pos + Sep.size());
}

bool CharAtIn(const std::string& S, const std::string& Chars, int Index) {
  if (Index < 1 || static_cast<size_t>(Index) > S.size()) return false;
  const char c = S[static_cast<size_t>(Index) - 1];
  // Bytes from 0x80 up never match, so a piece of a UTF-8 character is not mistaken for one of
  // Chars.
  return static_cast<unsigned char>(c) < 0x80 && Chars.find(c) != std::string::npos;
}

void TrimTrailingDotsSpaces(const std::string& S, std::string& R) {
  size_t e = S.size();
  while (e > 0 && (S[e - 1] == ' ' || S[e - 1] == '.')) --e;
  R = S.substr(0, e);
}

// Rebuilds the path from its non-empty parts, each trimmed at its end and followed by "/". "/a//b.
// /../c" becomes "a/b/c/": the leading slash goes, and ".." is trimmed to nothing and left out.
void CleanFolderPath(const std::string& Path, std::string& R) {
  // R is cleared before Path is read, so the two must not be the same string.
  R.clear();
  size_t i = 0;
  while (i <= Path.size()) {
    size_t j = Path.find('/', i);
    if (j == std::string::npos) j = Path.size();
    std::string part;
    TrimTrailingDotsSpaces(Path.substr(i, j - i), part);
    if (!part.empty()) R += part + "/";
    i = j + 1;
  }
}

std::string NormalizeFolderMask(const std::string& S) {
  // One leading "/" is dropped, but a lone "/" is kept.
  std::string r = (S.size() >= 2 && S[0] == '/') ? S.substr(1) : S;
  return AppendBackslash(r);
}

namespace {

// A trailing "/" adds no empty last part, while a leading or doubled one does: "/a/" gives "" and
// "a".
std::vector<std::string> FolderComponents(const std::string& Path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < Path.size()) {
    std::size_t end = Path.find('/', at);
    if (end == std::string::npos) end = Path.size();
    parts.push_back(Path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

}  // namespace

void MatchFolderPath(const std::string& Path, const std::string& Pattern, bool Loose, std::string& Matched) {
  Matched.clear();
  const std::vector<std::string> path = FolderComponents(Path), pattern = FolderComponents(Pattern);
  int lastHit = -1;  // pattern component the last path component matched; -1 none
  for (const std::string& comp : path) {
    // Reset for each component, so after the loop it speaks of the last path component alone,
    // which is what the two tests at the end rely on.
    lastHit = -1;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
      const std::string mask =
          pattern[k].empty() || pattern[k].find('.') != std::string::npos ? pattern[k] : pattern[k] + ".";
      bool hit = false;
      try {
        hit = vovGbls::TInternalMask(mask).Matches(comp);
      } catch (const std::exception&) {
        hit = false;  // a bad pattern component matches nothing
      }
      if (hit) {
        lastHit = static_cast<int>(k);
        break;
      }
    }
    if (lastHit >= 0) Matched += comp + "/";
  }
  // With pattern "a/b/c/", a path whose last component matched "b" has index 1 instead of 2, so
  // everything gathered is discarded.
  if (lastHit >= 0 && lastHit != static_cast<int>(pattern.size()) - 1) Matched.clear();
  if (!Loose && lastHit < 0) Matched.clear();
}

bool FolderMatches(const std::string& Path, const std::string& Pattern, std::string& Matched, bool Loose) {
  const std::string path = NormalizeFolderMask(Path);
  MatchFolderPath(path, NormalizeFolderMask(Pattern), Loose, Matched);
  return !Matched.empty() && Matched.size() <= path.size();
}

std::string GetShortName(const std::string& Path) { return Path; }

void GetLongPathViaShell(const std::string& Path, std::string& R) {
  // Resolved into a local string, so R keeps its old value when the exception is raised.
  std::string out;
  if (!qp::platform::CanonicalPath(Path, out)) throw EConvertError("?????????????");
  R = out;
}

// ---- Folders and files -------------------------------------------------------------------

bool DirExists(const std::string& Path) {
  struct stat st;
  return StatOf(Path, st) && S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& Name) {
  struct stat st;
  return StatOf(Name, st) && !S_ISDIR(st.st_mode);
}

// Attr is 0 when nothing is found. For a folder the result is false, yet Attr still receives the
// folder's attributes.
bool FileExistsAttr(const std::string& Name, uint32_t& Attr) {
  const uint32_t a = Name.empty() ? qp::platform::faInvalid : qp::platform::GetFileAttributes(Name);
  Attr = a == qp::platform::faInvalid ? 0 : a;
  return a != qp::platform::faInvalid && !(a & qp::platform::faDirectory);
}

// True only for an existing entry with none of the folder, read-only, system and hidden
// attributes.
bool IsOrdinaryFile(const std::string& Name) {
  const uint32_t a = Name.empty() ? qp::platform::faInvalid : qp::platform::GetFileAttributes(Name);
  if (a == qp::platform::faInvalid) return false;
  return (a & (qp::platform::faDirectory | qp::platform::faReadOnly | qp::platform::faSysFile |
               qp::platform::faHidden)) == 0;
}

bool IsNoFileNorFolder(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool IsUNCPath(const std::string&) { return false; }

// Makes one level only: the parent must exist, and a folder that is already there gives false
// because mkdir fails.
bool CreateSingleDir(const std::string& Path) {
  const std::string p = Path.size() > 1 ? RemoveBackslash(Path) : Path;
  return !p.empty() && mkdir(p.c_str(), 0777) == 0;
}

bool CreateDirPath(const std::string& Path) {
  if (Path.empty()) return false;
  if (DirExists(Path)) return true;
  // The added slash makes the loop create the last component too: "a/b" is handled as "a/b/",
  // giving "a" and then "a/b".
  const std::string p = AppendBackslash(Path);
  // Starts at 1 so that the slash of an absolute path does not lead to a mkdir with an empty name.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == '/') mkdir(p.substr(0, i).c_str(), 0777);  // failures are settled by the test below
  }
  return DirExists(Path);
}

bool ForceDirs(const std::string& Path) {
  if (Path.empty()) throw E_RAISE(ERR_UNABLE_TO_CREATE_DIR);
  const std::string p = RemoveBackslash(Path);
  bool result = true;
  if (p.size() > 2 && !DirExists(p)) {
    const std::string parent = GetFileDir(p);
    if (!parent.empty() && parent != p) result = ForceDirs(parent);
    // CreateDirPath stands before the "&&" so that it runs even after the parent step reported
    // false; that false still carries through to the result.
    result = CreateDirPath(p) && result;
  }
  return result;
}

// Removes the folder and then each parent that has become empty; contents are not deleted. The
// result tells only whether the named folder itself went.
bool RemoveDirTree(const std::string& Path) {
  std::string p = RemoveBackslash(Path);
  bool first = true;
  bool removedFirst = false;
  while (!p.empty() && p != "/") {
    // rmdir refuses a folder that still holds something, and this ends the climb: if "a" holds
    // another file, "a/b/c" loses "c" and "b" but keeps "a".
    if (rmdir(p.c_str()) != 0) break;
    if (first) removedFirst = true;
    first = false;
    p = GetFileDir(p);
  }
  return removedFirst;
}

bool RemoveDirectoryName(const std::string& Path) { return !Path.empty() && rmdir(Path.c_str()) == 0; }

namespace {

// Empty folders below count as nothing, but only so many levels down: a folder the writer meets
// at every level of a chain thousands deep (a hostile archive's, extracted for a conversion)
// would otherwise be walked to the bottom each time. Deeper, a folder counts as holding
// something, so no empty-folder entry is made for it.
constexpr int kEmptyFolderDepth = 32;

// A folder that cannot be opened counts as empty. Each level keeps its directory handle open
// during the recursion, so up to 33 are open at once when the count starts at 32.
bool IsFolderEmptyWithin(const std::string& Folder, int Levels) {
  DIR* d = opendir(Folder.empty() ? "." : Folder.c_str());
  if (!d) return true;
  const std::string base = AppendBackslash(Folder);
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    const std::string full = base + e->d_name;
    // lstat keeps links from being followed: a link to a folder falls into the else branch and
    // counts as content. An entry that has vanished since readdir is ignored.
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Only folders with a leading dot are ignored; a hidden file still makes the folder
      // non-empty.
      if (e->d_name[0] == '.') continue;
      // At level 0 a subfolder counts as content without being opened.
      if (Levels <= 0 || !IsFolderEmptyWithin(full, Levels - 1)) {
        empty = false;
        break;
      }
    } else {
      empty = false;
      break;
    }
  }
  // The loop leaves by break and not by return so that the handle is closed on every way out.
  closedir(d);
  return empty;
}

}  // namespace

bool IsFolderEmpty(const std::string& Folder) { return IsFolderEmptyWithin(Folder, kEmptyFolderDepth); }

// Tests by trying, not by reading permission bits. Path names a file in the folder, or the folder
// with a trailing "/": "out/a.zip" and "out/" both test "out".
bool IsFolderWritable(const std::string& Path) {
  std::string folder = GetFileDir(Path);
  if (folder.empty()) folder = ".";
  if (DirExists(folder)) {
    std::string name;
    const int fd = qp::platform::CreateTempFileIn(folder, "vov", ".tmp", name);
    if (fd < 0) return false;
    close(fd);
    unlink(name.c_str());
    return true;
  }
  // A missing folder is tested by creating it and then taking the innermost level away again.
  if (!CreateDirPath(folder)) return false;
  rmdir(folder.c_str());
  return true;
}

bool EraseFile(const std::string& Name) {
  struct stat st;
  // lstat looks at the link itself, so a link with a missing target can be erased; folders are
  // refused.
  if (Name.empty() || lstat(Name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(Name.c_str()) == 0;
}

bool RemoveFile(const std::string& Name, TDeleteOptions Options) {
  // PathExists follows links, so unlike EraseFile this gives false for a link whose target is
  // missing.
  if (!PathExists(Name)) return false;
  const uint32_t a = qp::platform::GetFileAttributes(Name);
  // The read-only bit is cleared before the deletion is tried; it is not put back if that fails.
  if (a != qp::platform::faInvalid && (a & qp::platform::faReadOnly))
    qp::platform::SetFileAttributes(Name, a & ~qp::platform::faReadOnly);
  if (Options == doAllowUndo) return qp::platform::MoveToTrash(Name);
  return unlink(Name.c_str()) == 0;
}

bool SetFileAttr(const std::string& Name, uint32_t Attr) {
  return !Name.empty() && qp::platform::SetFileAttributes(Name, Attr);
}

int32_t GetFileAge(const std::string& Name) {
  struct stat st;
  // -1 cannot be mistaken for a time: all bits set would mean month 15, which the packing does not
  // produce. Times from 2044 on set the top bit and are negative too, so test for -1 and not for
  // "< 0".
  if (!StatOf(Name, st)) return -1;
  return static_cast<int32_t>(FileTimeToDosTime(st.st_mtime));
}

void GetCurrentDir(std::string& Dir) { Dir = qp::platform::CurrentDir(); }

// F must be freshly initialised or left from an earlier search, since its handle is closed first.
// After a result of 0 the caller owes a FileFindClose; on failure the handle is already closed.
int FileFindFirst(const std::string& Path, uint32_t Attr, TSearchRec& F) {
  FileFindClose(F);
  F.FindPath = GetFilePath(Path);
  F.FindMask = GetFileName(Path);
  // A path that ends in "/" searches for everything, and "*.*" must become "*" to find names
  // without a dot.
  if (F.FindMask.empty() || F.FindMask == "*.*") F.FindMask = "*";
  // Of these four attributes, those missing from Attr go into the exclusion set. Others, such as
  // read-only, never exclude an entry.
  F.ExcludeAttr = ~Attr & (qp::platform::faHidden | qp::platform::faSysFile | qp::platform::faVolumeID |
                           qp::platform::faDirectory);
  DIR* d = opendir(F.FindPath.empty() ? "." : F.FindPath.c_str());
  // A failure must not return 0, as that means found.
  if (!d) return errno ? errno : ENOENT;
  F.FindHandle = d;
  const int r = FileFindNext(F);
  if (r != 0) FileFindClose(F);
  return r;
}

// Goes on from where the directory handle stands; entries come in readdir order, unsorted. ENOENT
// marks the end but leaves the handle open for FileFindClose.
int FileFindNext(TSearchRec& F) {
  DIR* d = static_cast<DIR*>(F.FindHandle);
  if (!d) return ENOENT;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!WildMatch(F.FindMask.c_str(), e->d_name)) continue;
    if (FillSearchRec(F, e->d_name)) return 0;
  }
  return ENOENT;
}

// Clearing the handle makes a second call do nothing. A copied TSearchRec shares the handle, so
// only one of the copies may be closed.
void FileFindClose(TSearchRec& F) {
  if (F.FindHandle) closedir(static_cast<DIR*>(F.FindHandle));
  F.FindHandle = nullptr;
}

// ---- Temporary names ---------------------------------------------------------------------

void GetTempDirectory(std::string& Dir) {
  const std::string p = qp::platform::PrivateTempDir();
  // Without a temporary folder the result is empty, not "/".
  Dir = p.empty() ? std::string() : AppendBackslash(p);
}

// The caller owns the returned descriptor and must close it, and must delete the file when done
// with it.
int MakeTempFileIn(const std::string& Folder, std::string& Name) {
  std::string folder = Folder;
  // An empty or missing Folder falls back to the private temporary folder, which is created if
  // needed.
  if (!DirExists(folder)) {
    folder = qp::platform::PrivateTempDir();
    if (folder.empty() || !CreateDirPath(folder)) {
      Name.clear();
      return -1;
    }
  }
  const int fd = qp::platform::CreateTempFileIn(ExpandName(folder), "vov", ".tmp", Name);
  if (fd < 0) Name.clear();
  return fd;
}

void MakeTempFileNameIn(const std::string& Folder, std::string& Name) {
  const int fd = MakeTempFileIn(Folder, Name);
  if (fd >= 0) close(fd);
}

void MakeTempFileName(std::string& Name) {
  const std::string base = qp::platform::PrivateTempDir();
  const std::string folder = base.empty() ? std::string() : qp::platform::CreateTempFolderIn(base, "vov");
  // Without the test for empty, a failure would give "/", the root folder.
  Name = folder.empty() ? std::string() : folder + "/";
}

// ---- Shell information -------------------------------------------------------------------

std::string GetFileTypeName(const std::string& Name) {
  std::string t = qp::platform::ShellTypeName(Name);
  if (!t.empty()) return t;
  const std::string ext = GetFileExt(Name);
  // "a.zip" gives "zip File"; "a." has only the dot as its extension and gives plain "File".
  return ext.size() > 1 ? ext.substr(1) + " File" : std::string("File");
}

int GetSysIconIndex(const std::string& Name) {
  const int i = qp::platform::ShellIconIndex(GetFileName(Name));
  return i < 0 ? 0 : i;
}

// ---- Reading names from buffers ------------------------------------------------------------

void ReadLine255(const char* Buffer, int Length, int& Pos, std::string& S) {
  S.clear();
  if (Buffer && Pos >= 0 && Pos < Length) {
    int i = Pos;
    // The first byte is taken unchecked, so an opening quote stays in S while the closing one ends
    // the text.
    S += Buffer[i++];
    while (S.size() < 255 && i < Length) {
      const char c = Buffer[i];
      if (c == '\r' || c == '\n' || c == '\0' || c == '"') break;
      S += c;
      ++i;
    }
  }
  // Pos goes to the end of the buffer and not behind the text read, so a second call with the same
  // Pos returns nothing.
  Pos = Length;
}

// A length of 0 or less counts as equal, and the pointers are then not read.
bool SameBytes(const void* A, const void* B, int Len) {
  if (Len <= 0) return true;
  return std::memcmp(A, B, static_cast<size_t>(Len)) == 0;
}

// The source comes first, unlike in memmove. The two ranges may overlap.
void MoveBytes(const void* Src, void* Dst, int Len) {
  if (Len > 0) std::memmove(Dst, Src, static_cast<size_t>(Len));
}

// ---- Numbers and dates -------------------------------------------------------------------

uint8_t PercentOf(int64_t Total, int64_t Part) {
  if (Total <= 0 || Part <= 0) return 0;
  const int64_t p = RoundedPercent(Part, Total);
  // A Part larger than Total is reported as 100.
  return static_cast<uint8_t>(p > 100 ? 100 : p);
}

// The share saved, not the share left: 200 bytes packed to 50 give 75. Data that did not shrink
// gives 0 and never a negative number.
int CompressionRatio(int64_t Unpacked, int64_t Packed) {
  if (Unpacked <= 0 || Packed >= Unpacked) return 0;
  if (Packed < 0) Packed = 0;
  return static_cast<int>(RoundedPercent(Unpacked - Packed, Unpacked));
}

// 0x12345678 becomes 0x56781234.
uint32_t SwapWords(uint32_t V) { return (V << 16) | (V >> 16); }

uint32_t FileTimeToDosTime(int64_t UnixSeconds, bool ZoneRead) {
  std::tm tm{};
  const bool ok = ZoneRead ? qp::platform::LocalTimeOfKnownZone(UnixSeconds, tm)
                           : qp::platform::LocalTimeOf(UnixSeconds, tm);
  // The same value as the lower end of the range, 1980-01-01 00:00.
  if (!ok) return 0x00210000;
  const int year = tm.tm_year + 1900;
  // The packed form holds 1980..2107; times outside are pinned to its ends.
  if (year < 1980) return (1u << 5 | 1u) << 16;
  if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  // Year since 1980 in 7 bits, month in 4, day in 5; tm_mon counts from 0. 2024-03-15 gives
  // 0x586F, and with 14:30:20 (0x73CA) the result is 0x586F73CA.
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  // 60 would be stored as 30, which DosDateTimeToDateTime reads back as 60 seconds and rejects.
  const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second
  // Seconds are kept in steps of two, so an odd second is rounded down.
  const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | sec / 2);
  return date << 16 | time;
}

TDateTime DosDateTimeToDateTime(uint32_t DosDateTime) {
  // Zero has month 0 and day 0, which is no date; the replacement is 1980-01-01 00:01, the same
  // moment as DefaultDosDateTime.
  const uint32_t v = DosDateTime == 0 ? 0x00210020u : DosDateTime;
  const int year = 1980 + static_cast<int>(v >> 25);
  const int month = static_cast<int>((v >> 21) & 15);
  const int day = static_cast<int>((v >> 16) & 31);
  const int hours = static_cast<int>((v >> 11) & 31);
  const int minutes = static_cast<int>((v >> 5) & 63);
  const int seconds = static_cast<int>(v & 31) * 2;
  // The bit fields can hold more than a clock shows, up to 31 hours, 63 minutes and 62 seconds.
  if (hours > 23 || minutes > 59 || seconds > 59) return DefaultDosDateTime;
  // Whole days plus the time as a fraction of a day: 06:00 is 21600 / 86400 = 0.25.
  return EncodeDateOrDefault(year, month, day) + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
}

bool TryEncodeDays(int Year, int Month, int Day, int& Days) {
  // The month is checked before DaysIn is called with it. Days is left unset when the result is
  // false.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysIn(Year, Month))
    return false;
  // Day 0 is 1899-12-30, so 1980-01-01 gives 29221, the whole part of DefaultDosDateTime. Earlier
  // dates are negative.
  Days = static_cast<int>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) -
                          DaysFromCivil(1899, 12, 30));
  return true;
}

TDateTime EncodeDateOrDefault(int Year, int Month, int Day) {
  int days;
  return TryEncodeDays(Year, Month, Day, days) ? static_cast<TDateTime>(days) : DefaultDosDateTime;
}

// Keeps bits 0 to 5, 0x80 and 0x4000. Of the bits set by AttributesToFileMask, reparse point
// (0x400) and compressed (0x800) are lost here.
uint32_t KeepAttributes(uint32_t Attr) { return Attr & 0x40BF; }

uint32_t AttributesToFileMask(TvovFileAttributes Attrs) {
  uint32_t m = 0;
  if (Attrs.Contains(fsReadOnly)) m |= 0x01;
  if (Attrs.Contains(fsHidden)) m |= 0x02;
  if (Attrs.Contains(fsSysFile)) m |= 0x04;
  if (Attrs.Contains(fsVolumeID)) m |= 0x08;
  if (Attrs.Contains(fsDirectory)) m |= 0x10;
  if (Attrs.Contains(fsArchive)) m |= 0x20;
  if (Attrs.Contains(fsReparsePoints)) m |= 0x400;
  if (Attrs.Contains(fsCompressed)) m |= 0x800;
  if (Attrs.Contains(fsEncrypted)) m |= 0x4000;
  return m;
}

// ---- Archive types, signatures and names -------------------------------------------------

bool CanTestArcType(TArcType T) {
  switch (T) {
    case atAce: case atAceExe: case atArc: case atArcExe: case atArj: case atArjExe: case atB64:
    case atBh: case atBhExe: case atBz2: case atGZip: case atJar: case atJarExe: case atLha:
    case atLhaExe: case atLzh: case atLzhExe: case atRar: case atRarExe: case atTar: case atUUE:
    case atZip: case atZipExe: case atZipDS: case atZipMV: case atZoo:
      return true;
    default:
      return false;
  }
}

bool UsesSeedKeys(TArcType T) {
  switch (T) {
    case atBh: case atBhExe: case atJar: case atJarExe: case atZip: case atZipExe: case atZipDS:
    case atZipMV:
      return true;
    default:
      return false;
  }
}

// The word is read with the low byte first: 0x8B1F stands for the bytes 1F 8B of gzip. All
// accepted values share 1F as the first byte.
bool IsGZipMagic(uint16_t Magic) {
  return Magic == 0x1E1F || Magic == 0x8B1F || Magic == 0x9D1F || Magic == 0x9E1F || Magic == 0xA01F;
}

bool IsBzip2Signature(const uint8_t* Bytes) {
  // Byte 3, the block size digit of bzip2, is skipped, not checked.
  return Bytes && std::memcmp(Bytes, "BZh", 3) == 0 && std::memcmp(Bytes + 4, "1AY&SY", 6) == 0;
}

// Volume number from the extension, for the Ace, Arj and Jar types in the switch. Other types get
// Number 0 and keep the Letter passed in.
void ParseVolumeNumber(const std::string& Name, TArcType T, std::string& Letter, int& Number) {
  std::string fallback;
  switch (T) {
    case atAce: Letter = "C"; fallback = "Ace"; break;
    case atArj: Letter = "a"; fallback = "Arj"; break;
    case atJar: case atJarExe: Letter = "j"; fallback = "Jar"; break;
    default: Number = 0; return;
  }
  std::string ext = GetFileExt(Name);
  ext = ext.empty() ? fallback : ext.substr(1);
  bool digit = false;
  Number = 0;
  // Runs from the last character to the first; each digit met is read again as a number up to the
  // end, so the leftmost one decides. "c12" gives 2, then 12.
  for (size_t i = ext.size(); i-- > 0;) {
    if (ext[i] < '0' || ext[i] > '9') continue;
    digit = true;
    int64_t value = 0;
    // Anything but digits up to the end raises the exception, as in "r1x". The limit on value is
    // tested before the multiplication, so the result stays within int.
    for (size_t j = i; j < ext.size(); ++j) {
      if (ext[j] < '0' || ext[j] > '9' || value > 100000000)
        throw EConvertError("'" + ext.substr(i) + "' is not a valid integer value");
      value = value * 10 + (ext[j] - '0');
    }
    Number = static_cast<int>(value);
    // Letter is replaced by the first character of the extension only when that extension ends in
    // a digit.
    if (i == ext.size() - 1) Letter = ext.substr(0, 1);
  }
  // Numbered volumes count one up: "a01" gives 2, following plain "arj", which is 1. For Ace a
  // plain "ace" is 0 and "c00" is 1.
  if (digit)
    Number += 1;
  else
    Number = (T == atArj || T == atArjExe) ? 1 : 0;
}

std::string GetDeflateMethodName(TArcType T, int Flags) {
  static const char* const kDeflate[] = {"DFLT-N", "DFLT-X", "DFLT-F", "DFLT-S"};
  static const char* const kBlakHole[] = {"BZip2-N", "BZip2-X", "BZip2-F", "BZip2-S"};
  const bool bh = T == atBh || T == atBhExe;
  std::string r;
  if (Flags >= 0 && Flags <= 6) {
    // The lowest bit is ignored: 0 and 1 give index 0, 2 and 3 give 1, 4 and 5 give 2, 6 gives 3.
    const int i = (Flags & ~1) / 2;
    r = bh ? kBlakHole[i] : kDeflate[i];
  }
  else if (Flags == 7)
    r = bh ? "DFLT-64N" : "DFLT-N";
  else if (Flags > 7 && !bh)
    r = "DFLT-N";
  // Reached with nothing chosen for negative Flags, and for the Bh types when Flags is above 7.
  return r.empty() ? std::string("Deflate") : r;
}
