// The host's drives: mount points, the file system and device behind each, the volume label
// and serial that udev publishes, free space. Labels are only read here.
#pragma once

#include <cstdint>
#include <string>

namespace qp::platform {

struct MountInfo {
  unsigned Major = 0, Minor = 0;  // the device's numbers (block major 2: a floppy)
  std::string Point, FsType, Source;
};

// The mount point that holds Path (its nearest existing folder, resolved); empty when none.
std::string MountPointOf(const std::string& Path);
// The mount at Point (the last one mounted there wins); false when nothing is mounted there.
bool FindMount(const std::string& Point, MountInfo& Out);
// The label of a block device from /dev/disk/by-label; empty when it has none.
std::string VolumeLabelOf(const std::string& Device);
// The serial of a FAT volume ("XXXX-XXXX" in /dev/disk/by-uuid); 0 for other volumes.
uint32_t VolumeSerialOf(const std::string& Device);

struct SpaceInfo {
  int64_t FreeBytes = 0, TotalBytes = 0;
  uint32_t MaxNameLength = 255;
};
// Space of the file system mounted at Point; false (errno set) when it cannot be read.
bool FileSystemSpace(const std::string& Point, SpaceInfo& Out);

}  // namespace qp::platform
