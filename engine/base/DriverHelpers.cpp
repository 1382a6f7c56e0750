/*
 * Gathers the text, path, file and library helpers behind the archive drivers. A copy or move
 * request goes through ShellTransfer, which splits the source list, expands wildcards and hands
 * each path to CopyItem or MoveItem; both ask the engine host before they replace something.
 * Library loading and document opening read two process-wide settings, the library folder and the
 * opener program, which one mutex guards. Failures come back as false, null, zero or empty text,
 * and one failed item does not stop the rest of a transfer.
 */
#include "engine/base/DriverHelpers.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/base/EngineHost.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

std::mutex& SettingsLock() {
  // Built on first use, as the two settings below are, so a call from another file's static
  // initialiser already finds them ready.
  static std::mutex m;
  return m;
}
std::string& LibraryFolderSetting() {
  static std::string s;
  return s;
}
std::string& OpenerSetting() {
  static std::string s = "/usr/bin/xdg-open";
  return s;
}

std::vector<std::string> SplitSources(const std::string& Sources) {
  std::vector<std::string> list;
  std::size_t i = 0;
  while (i < Sources.size()) {
    std::size_t j = Sources.find('\0', i);
    if (j == std::string::npos) j = Sources.size();
    // Empty pieces are dropped, so "a", zero, zero, "b", zero gives just "a" and "b".
    if (j > i) list.push_back(Sources.substr(i, j - i));
    i = j + 1;
  }
  return list;
}

// The files (never folders) that a wildcard source names, or the source itself.
std::vector<fs::path> ExpandSource(const std::string& Source) {
  std::vector<fs::path> out;
  // Names here may hold "*" and "?": a file of exactly that name is that file, not a pattern.
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link with "*" in its name still
  // counts as that file. A failure other than "not found" also leaves the name unexpanded.
  if (!HasWildcards(GetFileName(Source)) || fs::symlink_status(Source, ec).type() != fs::file_type::not_found) {
    out.emplace_back(Source);
    return out;
  }
  TSearchRec f;
  for (int r = FileFindFirst(Source, qp::platform::faArchive | qp::platform::faReadOnly, f); r == 0; r = FileFindNext(f))
    if (!(f.Attr & qp::platform::faDirectory)) out.emplace_back(f.FindPath + f.Name);
  FileFindClose(f);
  return out;
}

// With the default host the answer is No, the safest of Yes and No, so existing files stay
// untouched unless a program installed a host that says Yes.
bool MayReplace(const fs::path& Target) {
  TEngineQuestion q;
  q.Text = Target.string() + " already exists. Replace it?";
  q.Icon = emiQuestion;
  q.Buttons = embYes | embNo;
  return EngineHost().AskQuestion(q) == embYes;
}

// Whether two names lead to one file (a copy or move onto itself would delete it first).
bool SameFile(const fs::path& A, const fs::path& B) {
  std::error_code ec;
  // A target that does not exist yet makes the comparison fail or come out false; either way the
  // transfer goes on.
  return fs::equivalent(A, B, ec) && !ec;
}

// Copies one file or folder to Target (never following links inside a folder); existing
// files are replaced only with the host's consent.
bool CopyItem(const fs::path& Source, const fs::path& Target) {
  std::error_code ec;
  if (SameFile(Source, Target)) return false;
  const fs::file_status st = fs::symlink_status(Source, ec);
  if (ec) return false;
  if (fs::is_directory(st)) {
    fs::create_directories(Target, ec);
    if (ec) return false;
    bool ok = true;
    // The recursive call stands before "&& ok" so that it runs even after a failure; the other way
    // round, the first bad entry would skip all later ones.
    for (const auto& e : fs::directory_iterator(Source, ec)) ok = CopyItem(e.path(), Target / e.path().filename()) && ok;
    return ok && !ec;
  }
  if (fs::is_symlink(st)) {
    if (fs::exists(fs::symlink_status(Target, ec))) {
      // A declined replacement counts as handled, not as a failure.
      if (!MayReplace(Target)) return true;
      fs::remove(Target, ec);
    }
    fs::copy_symlink(Source, Target, ec);
    return !ec;
  }
  if (!fs::is_regular_file(st)) return false;
  if (fs::exists(fs::symlink_status(Target, ec))) {
    if (!MayReplace(Target)) return true;
    // Made anew: an existing link is replaced, never written through.
    fs::remove(Target, ec);
  }
  fs::copy_file(Source, Target, fs::copy_options::none, ec);
  return !ec;
}

bool MoveItem(const fs::path& Source, const fs::path& Target) {
  std::error_code ec;
  if (SameFile(Source, Target)) return false;
  if (fs::exists(fs::symlink_status(Target, ec))) {
    // Two real folders are merged entry by entry without a question about the folder itself; links
    // to folders do not count as folders here.
    if (fs::is_directory(fs::symlink_status(Target, ec)) && fs::is_directory(fs::symlink_status(Source, ec))) {
      bool ok = true;
      for (const auto& e : fs::directory_iterator(Source, ec)) ok = MoveItem(e.path(), Target / e.path().filename()) && ok;
      // Plain remove takes only an empty folder, so a source folder that still holds files the
      // user declined to replace stays, and the result is still true.
      if (ok) fs::remove(Source, ec);
      return ok;
    }
    if (!MayReplace(Target)) return true;
    fs::remove_all(Target, ec);
  }
  fs::rename(Source, Target, ec);
  if (!ec) return true;
  // Rename cannot cross file systems. Only that error leads to copying and then deleting; any
  // other one ends the move with the source still in place.
  if (ec != std::errc::cross_device_link) return false;
  // The source is deleted only after the copy reports success, so a failed copy loses nothing from
  // it.
  if (!CopyItem(Source, Target)) return false;
  fs::remove_all(Source, ec);
  return !ec;
}

bool ShellTransfer(const std::string& Sources, const std::string& TargetFolder, bool Move) {
  const std::vector<std::string> list = SplitSources(Sources);
  if (list.empty() || TargetFolder.empty()) return false;
  std::error_code ec;
  const fs::path target(TargetFolder);
  fs::create_directories(target, ec);
  // The folder's presence decides, not the error code of the creation before it.
  if (!fs::is_directory(target, ec)) return false;
  bool ok = true;
  for (const std::string& s : list) {
    for (const fs::path& p : ExpandSource(s)) {
      const fs::path dest = target / p.filename();
      ok = (Move ? MoveItem(p, dest) : CopyItem(p, dest)) && ok;
    }
  }
  return ok;
}

}  // namespace

std::string StrLeft(const std::string& Text, int Count) {
  if (Count <= 0) return {};
  return Text.substr(0, static_cast<std::size_t>(Count));
}

std::string StrRight(const std::string& Text, int Count) {
  if (Count < 0) Count = 0;
  // Checked before the subtraction, which would wrap round for a Count above the length: "abc"
  // with 5 gives "abc", with 2 gives "bc".
  if (static_cast<std::size_t>(Count) >= Text.size()) return Text;
  return Text.substr(Text.size() - static_cast<std::size_t>(Count));
}

std::string AddBackSlash(const std::string& Text) { return AppendBackslash(Text); }

std::string AddSlash(const std::string& Text) { return LastChar(Text) == '/' ? Text : Text + "/"; }

std::string StripBackSlash(const std::string& Text) { return LastChar(Text) == '/' ? Text.substr(0, Text.size() - 1) : Text; }

std::string AddStar(const std::string& Text) { return LastChar(Text) == '*' ? Text : Text + "*"; }

std::string StripStar(const std::string& Text) { return LastChar(Text) == '*' ? Text.substr(0, Text.size() - 1) : Text; }

void DeleteLastChar(std::string& Text) {
  if (!Text.empty()) Text.pop_back();
}

bool HasWildcards(const std::string& Mask) { return Mask.find_first_of("*?") != std::string::npos; }

uint32_t GetFileSizeByName(const std::string& Path) {
  TSearchRec f;
  uint32_t size = 0;
  const uint32_t any = qp::platform::faReadOnly | qp::platform::faHidden | qp::platform::faSysFile |
                       qp::platform::faDirectory | qp::platform::faArchive;
  // The cast keeps the low 32 bits: a file of 4 GiB plus 5 bytes reports 5.
  if (FileFindFirst(Path, any, f) == 0) size = static_cast<uint32_t>(f.Size);
  FileFindClose(f);
  return size;
}

void SplitAtLastBackslash(const std::string& Text, std::string& Head, std::string& Tail) {
  // Either separator counts, whichever comes last: "a\b/c.txt" gives "a\b/" and "c.txt".
  const std::size_t p = Text.find_last_of("/\\");
  if (p == std::string::npos) {
    Head.clear();
    Tail = Text;
    return;
  }
  Head = Text.substr(0, p + 1);
  Tail = Text.substr(p + 1);
}

std::string ReadRegistryString(qp::platform::RegistryRoot RootKey, const std::string& Path) {
  const std::size_t p = Path.find_last_of('\\');
  // The key keeps its trailing "\": "Software\App\Dir" gives the key "Software\App\" and the value
  // name "Dir". Without a "\" the key is empty and the whole text is the name.
  const std::string key = p == std::string::npos ? std::string() : Path.substr(0, p + 1);
  const std::string name = p == std::string::npos ? Path : Path.substr(p + 1);
  qp::platform::RegistryCreateKey(RootKey, key);
  std::string value;
  qp::platform::RegistryReadString(RootKey, key, name, value);
  return value;
}

bool ShellOpenDocument(const std::string& Path) {
  if (Path.empty()) return false;
  // Absolute, so that a name starting with "-" never reads as an option of the handler.
  const std::string full = qp::platform::AbsolutePath(Path);
  return qp::platform::StartDetached(qp::outside::DocumentOpener(), {full});
}

bool ShellCopyFiles(const std::string& Sources, const std::string& TargetFolder) {
  return ShellTransfer(Sources, TargetFolder, false);
}

bool ShellMoveFiles(const std::string& Sources, const std::string& TargetFolder) {
  return ShellTransfer(Sources, TargetFolder, true);
}

void* LoadLibraryQuiet(const std::string& FileName) {
  if (FileName.empty()) return nullptr;
  const std::string path =
      FileName.find('/') == std::string::npos ? qp::outside::ArchiverLibraryFolder() + FileName : FileName;
  // A relative folder would bring the search path back in through dlopen.
  if (path.empty() || path[0] != '/') return nullptr;
  // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call;
  // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

namespace qp::outside {

std::string ArchiverLibraryFolder() {
  std::lock_guard<std::mutex> g(SettingsLock());
  const std::string& s = LibraryFolderSetting();
  // Returned by value while the lock is held, so no caller keeps a reference to a text that
  // another thread may be changing.
  return s.empty() ? qp::platform::ProgramDir() : s;
}

void SetArchiverLibraryFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> g(SettingsLock());
  // Made absolute when set, so a later change of the working directory does not move it; an empty
  // Folder brings the program folder back.
  LibraryFolderSetting() = Folder.empty() ? std::string() : AppendBackslash(qp::platform::AbsolutePath(Folder));
}

// The null check matters: glibc takes a null handle as RTLD_DEFAULT and would search the whole
// process for the name.
void* LibraryEntry(void* Module, const char* Name) { return Module && Name ? ::dlsym(Module, Name) : nullptr; }

void FreeLibraryQuiet(void* Module) {
  // dlclose counts references, so each successful load needs its own free.
  if (Module) ::dlclose(Module);
}

std::string DocumentOpener() {
  std::lock_guard<std::mutex> g(SettingsLock());
  return OpenerSetting();
}

void SetDocumentOpener(const std::string& Program) {
  std::lock_guard<std::mutex> g(SettingsLock());
  OpenerSetting() = Program;
}

}  // namespace qp::outside
