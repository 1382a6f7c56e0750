// Writing a finished zip archive across floppy disks: the user is asked for each disk through
// the writer's events, the entries are copied disk after disk, and the central directory and
// end record go onto the last disk. Each central record names the disk (0-based) that holds
// its local header and that header's offset within the disk's file.
//
// Disks are never labelled here; the set's files carry the disk number in their names
// instead: disk n holds "name.z0n" and the last disk the archive's own name, so the disks'
// files copied into one folder form a split set that every reader takes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/write/CompBase.h"
#include "engine/io/DiskManager.h"

class TFileStream32;

// Bytes that must stay free on every disk before it is used.
inline constexpr int64_t SpanDiskReserve = 10000;

class TDiskSpanObj : public TDiskErrorEvents {
 public:
  // Source: the finished temporary archive (entries only, no directory yet). Writer gives the
  // events, the error report, the progress and the run's facts; LeaveSpaceOnFirstDisk is kept
  // free on the first disk.
  TDiskSpanObj(TCompressClass* Writer, bool* CancelFlag, TCompressHeaderList& HeaderList, TDiskManager& DiskManager,
               TStream32* Source, int64_t LeaveSpaceOnFirstDisk = 0);
  ~TDiskSpanObj() override;
  TDiskSpanObj(const TDiskSpanObj&) = delete;
  TDiskSpanObj& operator=(const TDiskSpanObj&) = delete;

  // The whole job; True on success. OldStream (may be null) is the archive being updated,
  // whose kept entries' extra fields go into the directory.
  bool WriteSpannedArchive(TStream32* OldStream = nullptr);
  // Writes Count bytes onto the disks, moving to the next disk when one fills.
  bool WriteSpanned(const void* Buffer, int64_t Count);
  // Writes Count bytes onto the current disk (records that must not be split); false when
  // they do not fit or the write fails.
  bool WriteOnDisk(const void* Buffer, int64_t Count);
  // Moves to the next disk (asking for it).
  bool NextDisk();
  // Bytes still free on the current disk.
  int64_t FreeOnDisk() const { return FFree; }

  // Writes the central directory and the end records through this object once the entries
  // are on the disks (the writer's step; unset: the set fails).
  std::function<bool(TDiskSpanObj& Span, TStream32* OldStream)> WriteDirectory;
  // Bytes written into the current disk's file.
  int64_t VolumePosition() const { return FVolumePos; }

  int VolumeNumber() const { return FVolumeNumber; }
  uint16_t DiskIndex() const { return FDiskIndex; }
  // "PKBACK# 001" for the first disk.
  std::string VolumeLabel() const;
  // The name of disk Number's file: the archive's name with ".z" and the number (two digits
  // at least); the last disk's file is renamed to the archive's own name when the set is done.
  static std::string VolumeFileName(const std::string& ArchiveName, int Number);
  int64_t RequiredSpace() const { return FRequiredSpace; }
  TOverwriteMode OverwriteMode() const { return FOverwriteMode; }
  const std::string& DriveLabel() const { return FDriveLabel; }
  // The archive that was updated lay on the first disk and has been deleted to make room.
  bool DeletedOriginal() const { return FDeletedOriginal; }

  // The writer's events, copied when the object is made (tests may replace them).
  TOnInsertDisk OnInsertDisk;
  TOnClearDisk OnClearDisk;
  TOnFileExists OnDiskSpanFileExists;

 private:
  bool FirstDisk();
  bool GetDisk();
  bool ClearDisk();
  bool CreateVolume();
  bool LabelDisk();
  bool CheckDisk();
  bool CopySpanned(int64_t Count);
  void CloseVolume();
  void Report(int ECode, const std::string& Text);
  bool Cancelled() const { return FCancel && *FCancel; }

  TCompressClass* FWriter;
  int64_t FLeaveSpaceOnFirstDisk = 0;
  bool* FCancel;
  TCompressHeaderList& FHeaderList;
  TDiskManager& FDiskManager;
  TStream32* FSource;
  std::unique_ptr<TFileStream32> FVolume;
  std::string FVolumeName;
  int FVolumeNumber = 0;
  uint16_t FDiskIndex = 0;
  uint32_t FLastSerial = 0;
  int64_t FRequiredSpace = 0;
  int64_t FFree = 0;
  int64_t FVolumePos = 0;
  TOverwriteMode FOverwriteMode = omOverwrite;
  std::string FDriveLabel;
  bool FAskFirst = true;
  bool FDeletedOriginal = false;
};
