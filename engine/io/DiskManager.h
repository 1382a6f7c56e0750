// What the engine knows about the drive that holds an archive: medium present, drive kind,
// volume label and serial, file system, free and total space, floppy or not, and which
// disk of a spanned zip set the label names. Drives are mount points here; only floppy
// devices (block major 2) count as removable disks. The device layer is replaceable so
// tests can present fake drives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/Consts.h"

// Drive type codes as the archive components compare them.
enum : uint8_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6
};

struct TDiskVolumeInfo {
  std::string Label;
  uint32_t Serial = 0;
  uint32_t MaxNameLength = 255;
  uint32_t FileSystemFlags = 0;
  std::string FileSystemName;
};

// The host's drives. The default asks platform/drives (mount table, statvfs, udev's label
// and uuid links) and sorts the drives into kinds; tests install their own.
class TDiskDevices {
 public:
  virtual ~TDiskDevices() = default;
  // The drive (mount point) that holds Path; empty when there is none.
  virtual std::string DriveOf(const std::string& Path);
  // One of the DRIVE_ codes; DRIVE_NO_ROOT_DIR for an empty or unknown drive.
  virtual uint8_t DriveType(const std::string& Drive);
  // True when the drive's size can be read (a medium is in it).
  virtual bool DiskPresent(const std::string& Drive);
  // The volume information; a file system without a label succeeds with an empty one.
  // On failure Error is an errno value.
  virtual bool GetVolumeInfo(const std::string& Drive, TDiskVolumeInfo& Info, int& Error);
  // Free and total bytes; false when the drive cannot be read.
  virtual bool GetSpace(const std::string& Drive, int64_t& FreeBytes, int64_t& TotalBytes);
};

// The device layer in use (never null); Set returns the one installed before (null
// restores the default). The caller keeps ownership.
TDiskDevices& DiskDevices();
TDiskDevices* SetDiskDevices(TDiskDevices* Devices);

// Report routine of the owning component: (file name, extended text, volume text, id).
using TDiskReportProc = std::function<void(const std::string& FileName, const std::string& ExtendedMsg,
                                           const std::string& VolumeID, int ECode)>;

// The error routines and disk handlers of the owning component.
class TDiskErrorEvents : public TObject {
 public:
  TDiskReportProc RaiseErrorProc;  // raises after reporting
  TDiskReportProc DoErrorProc;     // reports only
  TOnDiskError OnDiskWriteProtectErr;
  TOnDiskError OnDiskInDrvErr;
};

class TDiskManager : public TDiskErrorEvents {
 public:
  TDiskManager() = default;

  // Checks the drive of Path and fills the state; true when the drive is usable. Callers
  // that want no messages pass empty handlers.
  bool CheckDisk(const std::string& Path, TOnDiskError DiskInDrvErr = nullptr,
                 TOnDiskError DiskWriteProtectErr = nullptr, TDiskReportProc Report = nullptr,
                 TDiskReportProc Raise = nullptr);
  // Free and total bytes and the floppy flag of the drive of Path.
  void GetDiskSpace(const std::string& Path);
  // The disk number that a "PKBACK# nnn" label names; 0 for other labels.
  static int VolumeNumberFromLabel(const std::string& Label);

  // State of the last check.
  uint32_t FileSystemFlags() const { return FFileSystemFlags; }
  const std::string& DriveTypeName() const { return FDriveTypeName; }
  const std::string& SerialText() const { return FSerialText; }
  uint32_t SerialNumber() const { return FSerialNumber; }
  const std::string& FileSystemName() const { return FFileSystemName; }
  uint16_t VolumeNumber() const { return FVolumeNumber; }
  const std::string& VolumeLabel() const { return FVolumeLabel; }
  const std::string& Drive() const { return FDrive; }
  uint8_t DriveNumber() const { return FDriveNumber; }
  uint8_t DriveType() const { return FDriveType; }
  int64_t FreeBytes() const { return FFreeBytes; }
  int64_t TotalBytes() const { return FTotalBytes; }
  bool IsFloppy() const { return FIsFloppy; }
  uint32_t MaxNameLength() const { return FMaxNameLength; }

  // Display name of a drive type code ("Unknown", "None", "Removable", "Fixed", "Network",
  // "CD-ROM", "RAM").
  static std::string DriveTypeNameOf(uint8_t Type);

 private:
  void Report(int ECode);
  bool AskRetry(int Error);

  uint32_t FFileSystemFlags = 0;
  std::string FDriveTypeName;
  std::string FSerialText;
  uint32_t FSerialNumber = 0;
  std::string FFileSystemName;
  uint16_t FVolumeNumber = 0;
  std::string FVolumeLabel;
  std::string FDrive;
  uint8_t FDriveNumber = 0;
  uint8_t FDriveType = 0;
  int64_t FFreeBytes = -1;
  int64_t FTotalBytes = -1;
  bool FIsFloppy = false;
  uint32_t FMaxNameLength = 0;
};

// Helpers of the unit.
uint8_t DriveTypeOf(const std::string& Path);
bool DiskPresent(const std::string& Drive);
bool IsAllDigits(const std::string& S);
