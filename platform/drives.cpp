/*
 * Answers which mount holds a path and what the volume behind it is called, from
 * /proc/self/mountinfo, udev's link folders and statvfs. A caller can go from a path to its mount
 * point, from there to the mount's details, and with the Source found there to the label and
 * serial. Nothing is cached: the mount table and the links are read anew on each call.
 */
#include "platform/drives.h"

#include <dirent.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace qp::platform {

namespace {

// Undoes the octal escapes of mountinfo ("\040" for a blank).
std::string UnescapeMount(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Four characters make one: "\040" is octal 40, which is 32, a blank. A backslash too near the
    // end or without a digit after it is kept as it is.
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
    // Both hex digits are checked before the conversion: "\x20" becomes character 32, and anything
    // else passes through unchanged.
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

std::vector<MountInfo> ReadMounts() {
  std::vector<MountInfo> r;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id, parent, majmin, root, point, tok;
    if (!(ls >> id >> parent >> majmin >> root >> point)) continue;
    // A varying number of optional fields follows the mount point, closed by a lone "-"; the file
    // system type and the source come after it.
    while (ls >> tok && tok != "-") {
    }
    MountInfo e;
    if (!(ls >> e.FsType >> e.Source)) continue;
    std::sscanf(majmin.c_str(), "%u:%u", &e.Major, &e.Minor);
    // Unescaping waits until the line has been split, because a blank restored earlier would break
    // a path into two fields.
    e.Point = UnescapeMount(point);
    e.Source = UnescapeMount(e.Source);
    r.push_back(std::move(e));
  }
  return r;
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
  // Both sides are compared in resolved form, so a Device that is itself a link still matches.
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

}  // namespace

std::string MountPointOf(const std::string& Path) {
  const std::string p = ResolveExisting(Path.empty() ? std::string(".") : Path);
  if (p.empty()) return {};
  std::string best;
  for (auto& e : ReadMounts()) {
    const std::string& m = e.Point;
    // The character after the prefix must be a slash, or "/mnt/usb2/a" would count as lying under
    // "/mnt/usb".
    const bool under = p == m || m == "/" || (p.size() > m.size() && p.compare(0, m.size(), m) == 0 && p[m.size()] == '/');
    // The longest match wins, and on equal length the later line does, which is the mount on top.
    if (under && m.size() >= best.size()) best = m;
  }
  return best;
}

bool FindMount(const std::string& Point, MountInfo& Out) {
  bool found = false;
  for (auto& e : ReadMounts())
    if (e.Point == Point) {
      Out = e;
      found = true;
    }
  return found;
}

std::string VolumeLabelOf(const std::string& Device) {
  return Device.empty() || Device[0] != '/' ? std::string() : UnescapeUdev(LinkNameFor("/dev/disk/by-label", Device));
}

uint32_t VolumeSerialOf(const std::string& Device) {
  if (Device.empty() || Device[0] != '/') return 0;
  const std::string uuid = LinkNameFor("/dev/disk/by-uuid", Device);
  // Other file systems have longer identifiers. "1A2B-3C4D" has 9 characters with the dash at
  // index 4 and becomes 0x1A2B3C4D.
  if (uuid.size() != 9 || uuid[4] != '-') return 0;
  return static_cast<uint32_t>(std::strtoul((uuid.substr(0, 4) + uuid.substr(5)).c_str(), nullptr, 16));
}

bool FileSystemSpace(const std::string& Point, SpaceInfo& Out) {
  struct statvfs v;
  if (Point.empty()) {
    // Set by hand, since no system call has run that would set it.
    errno = ENOENT;
    return false;
  }
  if (statvfs(Point.c_str(), &v) != 0) return false;
  // f_bavail counts the blocks an ordinary user may take, without the reserve for root; f_frsize
  // is the unit of both block counts.
  Out.FreeBytes = static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
  Out.TotalBytes = static_cast<int64_t>(v.f_blocks) * static_cast<int64_t>(v.f_frsize);
  Out.MaxNameLength = static_cast<uint32_t>(v.f_namemax);
  return true;
}

}  // namespace qp::platform
