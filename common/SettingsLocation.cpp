#include "common/SettingsLocation.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qp {

namespace {

struct MountEntry {
  std::string device;  // "major:minor"
  std::string mountPoint;
  std::string source;
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<MountEntry> ReadMountInfo(const std::string& file) {
  std::vector<MountEntry> mounts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> f;
    for (std::string w; ls >> w;) f.push_back(w);
    if (f.size() < 5) continue;
    MountEntry m;
    m.device = f[2];
    m.mountPoint = Unescape(f[4]);
    for (size_t i = 5; i < f.size(); ++i) {
      if (f[i] == "-") {
        if (i + 2 < f.size()) m.source = Unescape(f[i + 2]);
        break;
      }
    }
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::string ReadFirstWord(const std::string& file) {
  std::ifstream in(file);
  std::string w;
  in >> w;
  return w;
}

std::vector<std::string> SubDirs(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// The disk (a folder below <sys>/block) that holds the device number or the device name.
bool FindDisk(const TSystemView& sys, const std::string& device, const std::string& name, std::string& disk) {
  const std::string block = sys.SysRoot + "/block/";
  for (const std::string& d : SubDirs(block)) {
    if (ReadFirstWord(block + d + "/dev") == device || d == name) {
      disk = block + d;
      return true;
    }
    for (const std::string& p : SubDirs(block + d)) {
      const std::string part = block + d + "/" + p;
      struct stat st;
      if (::stat((part + "/partition").c_str(), &st) != 0 && ::stat((part + "/dev").c_str(), &st) != 0) continue;
      if (ReadFirstWord(part + "/dev") == device || (!name.empty() && p == name)) {
        disk = block + d;
        return true;
      }
    }
  }
  return false;
}

// The kernel's own way: /sys/dev/block/<major:minor> leads into the device tree, where the
// disk (the folder above a partition's) says "1" in its removable file.
bool DeviceTreeSaysRemovable(const TSystemView& sys, const std::string& device, bool& known) {
  known = false;
  char real[PATH_MAX], root[PATH_MAX];
  if (!::realpath((sys.SysRoot + "/dev/block/" + device).c_str(), real) || !::realpath(sys.SysRoot.c_str(), root))
    return false;
  const std::string devices = std::string(root) + "/devices";
  for (std::string dir = real; dir.size() > devices.size() && dir.compare(0, devices.size(), devices) == 0;
       dir = dir.substr(0, dir.rfind('/'))) {
    std::ifstream in(dir + "/removable");
    std::string word;
    if (in >> word) {
      known = true;
      return word == "1";
    }
  }
  return false;
}

bool IsRemovable(const TSystemView& sys, const MountEntry& m) {
  bool known = false;
  const bool removable = DeviceTreeSaysRemovable(sys, m.device, known);
  if (known) return removable;
  std::string name;
  if (m.source.rfind("/dev/", 0) == 0) name = m.source.substr(m.source.rfind('/') + 1);
  std::string disk;
  if (!FindDisk(sys, m.device, name, disk)) return false;
  return ReadFirstWord(disk + "/removable") == "1";
}

bool FileExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool MakePath(const std::string& dir) {
  if (dir.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OnlyOwnerMayWrite(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}


}  // namespace

std::vector<std::string> GetRemovableDrives(const TSystemView& sys) {
  std::vector<std::string> roots;
  for (const MountEntry& m : ReadMountInfo(sys.MountInfo))
    if (IsRemovable(sys, m)) roots.push_back(m.mountPoint);
  return roots;
}

bool IsOnRemovableDrive(const std::string& path, const TSystemView& sys) {
  const MountEntry* best = nullptr;
  const std::vector<MountEntry> mounts = ReadMountInfo(sys.MountInfo);
  for (const MountEntry& m : mounts) {
    const std::string& mp = m.mountPoint;
    const bool inside = mp == "/" || path == mp || (path.size() > mp.size() && path.compare(0, mp.size(), mp) == 0 &&
                                                    path[mp.size()] == '/');
    // Later entries are mounted over earlier ones on the same point.
    if (inside && (!best || mp.size() >= best->mountPoint.size())) best = &m;
  }
  return best && IsRemovable(sys, *best);
}

bool IsPortableMode(const std::string& exePath, const TSettingsRule& rule, const TSystemView& sys) {
  if (IsOnRemovableDrive(exePath, sys)) return true;
  return rule.PortableWhenShellHelperMissing && !FileExists(FolderOf(exePath) + rule.ShellHelperName);
}

namespace {

bool CanWrite(const std::string& folder, const TSystemView& sys) {
  if (sys.CanWriteFolder) return sys.CanWriteFolder(folder);
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::string PerUserConfigBase() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.config";
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir) + "/.config";
  return "/tmp";
}

TSettingsLocation LocateSettingsFile(const std::string& exePath, const std::string& perUserBase,
                                     const TSettingsRule& rule, const TSystemView& sys) {
  TSettingsLocation loc;
  const std::string programFolder = FolderOf(exePath);
  loc.PortableMode = IsPortableMode(exePath, rule, sys) && CanWrite(programFolder, sys);
  loc.LimitedMode = !rule.LimitedFileName.empty() && FileExists(programFolder + rule.LimitedFileName);
  if (loc.LimitedMode && !OnlyOwnerMayWrite(programFolder + rule.LimitedFileName)) {
    loc.LimitedMode = false;
    loc.LimitedFileRejected = true;
  }
  if (loc.PortableMode) {
    loc.LimitedMode = false;
  } else {
    std::string base = perUserBase;
    if (base.empty() || base.back() != '/') base += '/';
    loc.PerUserFolder = base + rule.FolderName + "/";
    // A folder that cannot be made is not reported here: the first write then fails.
    loc.PerUserFolderCreated = MakePath(loc.PerUserFolder.substr(0, loc.PerUserFolder.size() - 1));
  }
  if (loc.LimitedMode) loc.FileName = programFolder + rule.LimitedFileName;
  else if (loc.PortableMode) loc.FileName = programFolder + rule.FileName;
  else loc.FileName = loc.PerUserFolder + rule.FileName;
  return loc;
}

}  // namespace qp
