#include "common/SettingsFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace qp {

std::unique_ptr<TUnicodeIniFile> SettingsIni;
bool PortableMode = false;
bool LimitedMode = false;

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  return FolderOf(ProgramPath());
}

void SetProgramFolder(const std::string& folder) {
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  ProgramFolderOverride() = f;
}

TSettingsLocation OpenSettingsIni(const TSettingsRule& rule, const TSystemView& sys) {
  std::string exe = ProgramPath();
  if (!ProgramFolderOverride().empty()) exe = ProgramFolderOverride() + exe.substr(exe.rfind('/') + 1);
  TSettingsLocation loc = LocateSettingsFile(exe, PerUserConfigBase(), rule, sys);
  PortableMode = loc.PortableMode;
  LimitedMode = loc.LimitedMode;
  SettingsIni = std::make_unique<TUnicodeIniFile>(loc.FileName);
  return loc;
}

}  // namespace qp
