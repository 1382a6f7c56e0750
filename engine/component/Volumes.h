// Archives of several parts: names of split zip parts (".z01" … and the ".zip" itself as
// the last part) and of ARJ, ACE and JAR volumes, the UU/XX/MIME part numbering, the
// next-volume requests through OnNextVolume, and the disk requests of a zip spanned over
// removable disks (the last disk first, then the first, then each further one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/Consts.h"
#include "engine/io/DiskManager.h"

class TZipCommon;
class TStream32;

// Raises Counter by one; the archive's own name when KeepLast is set and Counter has reached
// Last, else the name with its extension replaced by ".z" and the number in at least two
// digits (".z01", ".z99", ".z100").
std::string MakeVolumeName(const std::string& ArchiveName, int& Counter, bool KeepLast, int Last);
// The name of volume Number of an ARJ, ACE or JAR set: ".a01" … ".a99", ".100" (Letter is
// the set's volume letter). Empty for an empty name or a negative number.
std::string GetVolumeName(const std::string& Name, int Number, char Letter);
// The name of part Number (1 to 999, no leading zeros) of a UU, XX or MIME set: in
// nvChangeFilename mode the digits replace the name's last characters before the extension
// (8.3 names are first cut to 8 - digits characters); in nvChangeExt mode the extension
// keeps its first 4 - digits characters and the digits follow. Empty on failure.
std::string MakeEncodedVolumeName(const std::string& Name, int Number, TNextVolumeName Mode, bool ShortNames);

// The volume state of one reading run and the requests that move it on.
class TZipVolumes {
 public:
  explicit TZipVolumes(TZipCommon& Owner);

  int VolumeNumber = -1;  // -1: not a multi-volume set
  std::string VolumeName;
  char VolumeLetter = 0;
  int FirstVolumeNumber = 0;
  uint8_t DetectFlags = 0;  // of the archive's detection (TArcDetection::Flags)

  // True when the next volume VolumeName (number VolumeID) exists, asking OnNextVolume
  // while it does not; success raises the volume number by one.
  bool GetNextVolume(std::string& VolumeName, int VolumeID);
  // Multi-volume ARJ, ACE and JAR listing: the next volume by GetVolumeName, confirmed by
  // GetNextVolume, opened for reading. Needs an OnNextVolume handler.
  bool OpenNextVolumeStream(std::unique_ptr<TStream32>& Stream, std::string& VolumeName);
  // Split zip sets: the next part by MakeVolumeName, asked for through OnNextVolume until it
  // exists or the run is cancelled. On failure Stream is the archive itself again.
  bool OpenNextSplitVolume(std::unique_ptr<TStream32>& Stream, int VolumeID, int LastID);
  bool OpenNextVolume(std::unique_ptr<TStream32>& Stream, int& VolumeID, int LastID);
  // Size of the stream opened last (0 after a failure).
  int64_t ArchiveSize() const { return FArchiveSize; }

 private:
  bool OpenSplit(std::unique_ptr<TStream32>& Stream, int VolumeID, int LastID, int GivenID);
  TZipCommon& FOwner;
  int64_t FArchiveSize = 0;
};

// The disk requests of a zip spanned over removable disks.
class TDiskSpannObj : public TDiskErrorEvents {
 public:
  explicit TDiskSpannObj(TZipCommon& Owner);

  // Binds the three request events of the owner, clears the counter and points the owner's
  // cancel pointer at CancelFlag (when given).
  void Init(bool* CancelFlag = nullptr);
  // The event the counter needs is assigned; else 25277 with its name.
  bool CheckDiskEvents();
  // The disk in the drive holds the wanted part (Offset is where the reader continues).
  bool IsRightDisk();
  bool GetLastDisk();
  bool GetFirstDisk();
  bool GetNextDisk();
  // Frees Stream, asks for the disk the counter needs and opens the archive on it.
  bool RequestDisk(std::unique_ptr<TStream32>& Stream, int64_t Offset);

  uint16_t DiskCounter = 0;  // 0 the last disk, 1 the first, higher the next
  int64_t RequestedOffset = 0;
  int WantedDisk = 0;  // 1-based
  int64_t ArchiveSize = 0;
  TDiskManager DiskManager;

 private:
  TZipCommon& FOwner;
  TOnGetZipFirstDisk FFirst;
  TOnGetZipNextDisk FNext;
  TOnGetZipLastDisk FLast;
};
