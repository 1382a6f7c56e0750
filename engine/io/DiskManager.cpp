#include "engine/io/DiskManager.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"

namespace {

struct TMountEntry {
  unsigned Major = 0, Minor = 0;
  std::string Point, FsType, Source;
};

// Undoes the octal escapes of mountinfo ("\040" for a blank).
std::string UnescapeMount(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      r += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Undoes udev's "\x20" escapes in /dev/disk/by-label names.
std::string UnescapeUdev(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      r += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::vector<TMountEntry> ReadMounts() {
  std::vector<TMountEntry> r;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id, parent, majmin, root, point, tok;
    if (!(ls >> id >> parent >> majmin >> root >> point)) continue;
    while (ls >> tok && tok != "-") {
    }
    TMountEntry e;
    if (!(ls >> e.FsType >> e.Source)) continue;
    std::sscanf(majmin.c_str(), "%u:%u", &e.Major, &e.Minor);
    e.Point = UnescapeMount(point);
    e.Source = UnescapeMount(e.Source);
    r.push_back(std::move(e));
  }
  return r;
}

// The mount whose point is Drive (the last one mounted there wins).
bool FindMount(const std::string& Drive, TMountEntry& Out) {
  bool found = false;
  for (auto& e : ReadMounts())
    if (e.Point == Drive) {
      Out = e;
      found = true;
    }
  return found;
}

// The nearest existing folder of Path, resolved.
std::string ResolveExisting(std::string p) {
  while (!p.empty()) {
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf)) return buf;
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return {};
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return {};
}

// The symbolic link in Folder that points at Device (by its resolved path); its name.
std::string LinkNameFor(const std::string& Folder, const std::string& Device) {
  std::string r;
  char dev[PATH_MAX];
  if (!realpath(Device.c_str(), dev)) return r;
  DIR* d = opendir(Folder.c_str());
  if (!d) return r;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const std::string link = Folder + "/" + e->d_name;
    if (realpath(link.c_str(), target) && std::strcmp(target, dev) == 0) {
      r = e->d_name;
      break;
    }
  }
  closedir(d);
  return r;
}

TDiskDevices gDefaultDevices;
TDiskDevices* gDevices = &gDefaultDevices;

}  // namespace

std::string TDiskDevices::DriveOf(const std::string& Path) {
  const std::string p = ResolveExisting(ExpandName(Path.empty() ? std::string(".") : Path));
  if (p.empty()) return {};
  std::string best;
  for (auto& e : ReadMounts()) {
    const std::string& m = e.Point;
    const bool under = p == m || m == "/" || (p.size() > m.size() && p.compare(0, m.size(), m) == 0 && p[m.size()] == '/');
    if (under && m.size() >= best.size()) best = m;
  }
  return best;
}

uint8_t TDiskDevices::DriveType(const std::string& Drive) {
  TMountEntry e;
  if (Drive.empty() || !FindMount(Drive, e)) return DRIVE_NO_ROOT_DIR;
  if (e.Major == 2) return DRIVE_REMOVABLE;  // floppy devices only
  const std::string& t = e.FsType;
  if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "9p" ||
      t == "fuse.sshfs" || t == "afs" || t == "ceph")
    return DRIVE_REMOTE;
  if (t == "iso9660" || t == "udf") return DRIVE_CDROM;
  if (t == "tmpfs" || t == "ramfs") return DRIVE_RAMDISK;
  return DRIVE_FIXED;
}

bool TDiskDevices::DiskPresent(const std::string& Drive) {
  struct statvfs v;
  return !Drive.empty() && statvfs(Drive.c_str(), &v) == 0;
}

bool TDiskDevices::GetVolumeInfo(const std::string& Drive, TDiskVolumeInfo& Info, int& Error) {
  Info = TDiskVolumeInfo();
  Error = 0;
  struct statvfs v;
  if (Drive.empty() || statvfs(Drive.c_str(), &v) != 0) {
    Error = Drive.empty() ? ENOENT : errno;
    return false;
  }
  Info.MaxNameLength = static_cast<uint32_t>(v.f_namemax);
  TMountEntry e;
  if (FindMount(Drive, e)) {
    Info.FileSystemName = e.FsType;
    if (!e.Source.empty() && e.Source[0] == '/') {
      Info.Label = UnescapeUdev(LinkNameFor("/dev/disk/by-label", e.Source));
      // A FAT volume id reads "XXXX-XXXX".
      const std::string uuid = LinkNameFor("/dev/disk/by-uuid", e.Source);
      if (uuid.size() == 9 && uuid[4] == '-')
        Info.Serial = static_cast<uint32_t>(std::strtoul((uuid.substr(0, 4) + uuid.substr(5)).c_str(), nullptr, 16));
    }
  }
  return true;
}

bool TDiskDevices::GetSpace(const std::string& Drive, int64_t& FreeBytes, int64_t& TotalBytes) {
  struct statvfs v;
  if (Drive.empty() || statvfs(Drive.c_str(), &v) != 0) return false;
  FreeBytes = static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
  TotalBytes = static_cast<int64_t>(v.f_blocks) * static_cast<int64_t>(v.f_frsize);
  return true;
}

TDiskDevices& DiskDevices() { return *gDevices; }

TDiskDevices* SetDiskDevices(TDiskDevices* Devices) {
  TDiskDevices* old = gDevices == &gDefaultDevices ? nullptr : gDevices;
  gDevices = Devices ? Devices : &gDefaultDevices;
  return old;
}

uint8_t DriveTypeOf(const std::string& Path) {
  if (Path.empty()) return DRIVE_NO_ROOT_DIR;
  return DiskDevices().DriveType(Path);
}

bool DiskPresent(const std::string& Drive) { return DiskDevices().DiskPresent(Drive); }

bool IsAllDigits(const std::string& S) {
  for (char c : S)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string TDiskManager::DriveTypeNameOf(uint8_t Type) {
  static const char* const kNames[] = {"Unknown", "None", "Removable", "Fixed", "Network", "CD-ROM", "RAM"};
  return Type < 7 ? kNames[Type] : kNames[0];
}

int TDiskManager::VolumeNumberFromLabel(const std::string& Label) {
  static const std::string kMark = "PKBACK# ";
  const auto at = Label.rfind(kMark);
  if (at == std::string::npos) return 0;
  const std::string tail = Label.substr(at + kMark.size());
  // An empty or overlong number names no disk.
  if (tail.empty() || tail.size() > 9 || !IsAllDigits(tail)) return 0;
  return std::atoi(tail.c_str());
}

void TDiskManager::Report(int ECode) {
  if (DoErrorProc) DoErrorProc(FDrive, "0", "0", ECode);
}

bool TDiskManager::AskRetry(int Error) {
  TEngineQuestion q;
  q.Icon = emiError;
  q.Buttons = embRetry | embCancel;
  q.Text = AppendBackslash(FDrive) + LoadEngineMessage(ERR_NOT_ACCESSIBLE) + "\r\n\r\n" + std::strerror(Error);
  return EngineHost().AskQuestion(q) == embRetry;
}

bool TDiskManager::CheckDisk(const std::string& Path, TOnDiskError DiskInDrvErr, TOnDiskError DiskWriteProtectErr,
                             TDiskReportProc ReportProc, TDiskReportProc RaiseProc) {
  OnDiskInDrvErr = std::move(DiskInDrvErr);
  OnDiskWriteProtectErr = std::move(DiskWriteProtectErr);
  DoErrorProc = std::move(ReportProc);
  RaiseErrorProc = std::move(RaiseProc);
  try {
    TDiskDevices& dev = DiskDevices();
    FDrive = dev.DriveOf(Path);
    FDriveNumber = 0;  // drive letters have no counterpart
    while (!dev.DiskPresent(FDrive)) {
      if (!OnDiskInDrvErr) {
        Report(ERR_NOT_ACCESSIBLE);
        return false;
      }
      bool abort = true;
      OnDiskInDrvErr(this, abort);
      if (abort) {
        Report(ERR_USER_CANCELED);
        return false;
      }
    }
    for (;;) {
      TDiskVolumeInfo info;
      int err = 0;
      if (dev.GetVolumeInfo(FDrive, info, err)) {
        FVolumeLabel = info.Label;
        FVolumeNumber = static_cast<uint16_t>(VolumeNumberFromLabel(info.Label));
        FSerialNumber = info.Serial;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", info.Serial);
        FSerialText = hex;
        FMaxNameLength = info.MaxNameLength;
        FFileSystemName = info.FileSystemName;
        FDriveType = dev.DriveType(FDrive);
        if (FDriveType == DRIVE_NO_ROOT_DIR) {
          Report(ERR_NOT_ACCESSIBLE);
          return false;
        }
        GetDiskSpace(FDrive);
        FDriveTypeName = DriveTypeNameOf(FDriveType);
        FFileSystemFlags = info.FileSystemFlags;
        return true;
      }
      if (!AskRetry(err)) {
        Report(ERR_NOT_ACCESSIBLE);
        return false;
      }
    }
  } catch (...) {
    return false;
  }
}

void TDiskManager::GetDiskSpace(const std::string& Path) {
  TDiskDevices& dev = DiskDevices();
  const std::string drive = dev.DriveOf(Path);
  int64_t freeBytes = -1, total = -1;
  if (!dev.GetSpace(drive.empty() ? FDrive : drive, freeBytes, total)) freeBytes = total = -1;
  FFreeBytes = freeBytes;
  FTotalBytes = total;
  FIsFloppy = FDriveType == DRIVE_REMOVABLE && (total == 1213952 || total == 1457664 || total == 2915328);
}
