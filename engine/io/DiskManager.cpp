/*
 * Finds out what holds a path and whether it can be used. CheckDisk turns the path into a mount
 * point, waits for a medium with the help of the owner's handler, then reads the volume
 * information, asking the user to retry when that fails. Its results stay in the object until the
 * next check. All questions about drives go through the TDiskDevices object that gDevices points
 * to, which can be exchanged at run time.
 */
#include "engine/io/DiskManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "platform/drives.h"

namespace {

TDiskDevices gDefaultDevices;
TDiskDevices* gDevices = &gDefaultDevices;

}  // namespace

std::string TDiskDevices::DriveOf(const std::string& Path) {
  return qp::platform::MountPointOf(ExpandName(Path.empty() ? std::string(".") : Path));
}

uint8_t TDiskDevices::DriveType(const std::string& Drive) {
  qp::platform::MountInfo e;
  if (Drive.empty() || !qp::platform::FindMount(Drive, e)) return DRIVE_NO_ROOT_DIR;
  // Tested before the file system type, so a floppy is removable whatever it is formatted with.
  // Types not named below end as fixed.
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
  qp::platform::SpaceInfo s;
  return qp::platform::FileSystemSpace(Drive, s);
}

bool TDiskDevices::GetVolumeInfo(const std::string& Drive, TDiskVolumeInfo& Info, int& Error) {
  Info = TDiskVolumeInfo();
  Error = 0;
  qp::platform::SpaceInfo s;
  if (!qp::platform::FileSystemSpace(Drive, s)) {
    // Taken straight after the failing call, before anything else can overwrite errno.
    Error = errno;
    return false;
  }
  Info.MaxNameLength = s.MaxNameLength;
  qp::platform::MountInfo e;
  // A drive missing from the mount table is no failure; name, label and serial then keep the empty
  // values set above.
  if (qp::platform::FindMount(Drive, e)) {
    Info.FileSystemName = e.FsType;
    Info.Label = qp::platform::VolumeLabelOf(e.Source);
    Info.Serial = qp::platform::VolumeSerialOf(e.Source);
  }
  return true;
}

bool TDiskDevices::GetSpace(const std::string& Drive, int64_t& FreeBytes, int64_t& TotalBytes) {
  qp::platform::SpaceInfo s;
  if (!qp::platform::FileSystemSpace(Drive, s)) return false;
  FreeBytes = s.FreeBytes;
  TotalBytes = s.TotalBytes;
  return true;
}

TDiskDevices& DiskDevices() { return *gDevices; }

TDiskDevices* SetDiskDevices(TDiskDevices* Devices) {
  // Null stands for the default, so handing the returned value back to this function restores the
  // earlier state.
  TDiskDevices* old = gDevices == &gDefaultDevices ? nullptr : gDevices;
  gDevices = Devices ? Devices : &gDefaultDevices;
  return old;
}

uint8_t DriveTypeOf(const std::string& Path) {
  if (Path.empty()) return DRIVE_NO_ROOT_DIR;
  return DiskDevices().DriveType(Path);
}

bool DiskPresent(const std::string& Drive) { return DiskDevices().DiskPresent(Drive); }

// An empty string passes, so callers that need a number must test for that themselves.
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
  // The last mark in the label counts, and all that follows must be digits: "PKBACK# 012" gives
  // 12. Nine digits at most keep the value inside an int.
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
  // Any answer but retry counts as giving up.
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
    // Asks again after each handler call, so the loop ends when a medium is there or the handler
    // gives up.
    while (!dev.DiskPresent(FDrive)) {
      if (!OnDiskInDrvErr) {
        Report(ERR_NOT_ACCESSIBLE);
        return false;
      }
      // Preset to true: a handler that wants another try must clear it.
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
        // Eight digits and the terminating zero; a serial of 0x1A2B becomes "00001A2B".
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", info.Serial);
        FSerialText = hex;
        FMaxNameLength = info.MaxNameLength;
        FFileSystemName = info.FileSystemName;
        // Must be set before GetDiskSpace, which uses it for the floppy flag.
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
    // Exceptions, also those from the handlers, end as a plain false; the fields may then be only
    // partly filled.
    return false;
  }
}

void TDiskManager::GetDiskSpace(const std::string& Path) {
  TDiskDevices& dev = DiskDevices();
  const std::string drive = dev.DriveOf(Path);
  int64_t freeBytes = -1, total = -1;
  // On failure both values are -1, so a half-filled pair is never stored and the size test below
  // gives no floppy.
  if (!dev.GetSpace(drive.empty() ? FDrive : drive, freeBytes, total)) freeBytes = total = -1;
  FFreeBytes = freeBytes;
  FTotalBytes = total;
  FIsFloppy = FDriveType == DRIVE_REMOVABLE && (total == 1213952 || total == 1457664 || total == 2915328);
}
