/*
 * Spreads a finished zip, read from a source stream, over numbered volume files on disks inserted
 * one after another. WriteSpannedArchive drives the run: it gets the first disk, copies each entry
 * while rewriting its central record, has the WriteDirectory callback add the directory, and
 * renames the last volume to the archive's name. The free byte count of the current disk links the
 * parts: CheckDisk measures it, the write methods count it down, and the spanning ones call
 * NextDisk once it is used up. GetDisk decides whether an inserted disk is acceptable before a
 * volume is created on it.
 */
#include "engine/formats/zip/DiskSpan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"
#include "platform/fileops.h"

namespace {

// lstat looks at a link itself, so a dangling link counts as present too, matching the later
// unlink, which removes the link and not its target.
bool FileThere(const std::string& Name, int64_t& Mtime) {
  struct stat st;
  if (lstat(Name.c_str(), &st) != 0) return false;
  Mtime = st.st_mtime;
  return true;
}

// Days since 1899-12-30 of a Unix time, for the file-exists event.
TDateTime UnixToDateTime(int64_t T) { return 25569.0 + static_cast<double>(T) / 86400.0; }

}  // namespace

// The events are taken over here once; a handler assigned to the writer afterwards does not reach
// this object.
TDiskSpanObj::TDiskSpanObj(TCompressClass* Writer, bool* CancelFlag, TCompressHeaderList& HeaderList,
                           TDiskManager& DiskManager, TStream32* Source, int64_t LeaveSpaceOnFirstDisk)
    : FWriter(Writer),
      FLeaveSpaceOnFirstDisk(LeaveSpaceOnFirstDisk < 0 ? 0 : LeaveSpaceOnFirstDisk),
      FCancel(CancelFlag),
      FHeaderList(HeaderList),
      FDiskManager(DiskManager),
      FSource(Source) {
  DoErrorProc = [Writer](const std::string& F, const std::string& E, const std::string& V, int C) {
    Writer->DoError(F, E, V, C);
  };
  OnDiskInDrvErr = Writer->OnDiskInDrvErr;
  OnDiskWriteProtectErr = Writer->OnDiskWriteProtectErr;
  OnInsertDisk = Writer->OnInsertDisk;
  OnClearDisk = Writer->OnClearDisk;
  OnDiskSpanFileExists = Writer->OnDiskSpanFileExists;
}

TDiskSpanObj::~TDiskSpanObj() { CloseVolume(); }

std::string TDiskSpanObj::VolumeLabel() const {
  char b[32];
  std::snprintf(b, sizeof b, "PKBACK# %.3d", FVolumeNumber);
  return b;
}

// A dot counts as the start of an extension only after the last slash: volume 2 of "/a.b/set" is
// "/a.b/set.z02", and of "/a/set.zip" it is "/a/set.z02". From 100 on the number simply grows to
// three digits.
std::string TDiskSpanObj::VolumeFileName(const std::string& ArchiveName, int Number) {
  const auto slash = ArchiveName.find_last_of('/');
  const auto dot = ArchiveName.find_last_of('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? ArchiveName.substr(0, dot)
                         : ArchiveName;
  char b[16];
  std::snprintf(b, sizeof b, ".z%02d", Number);
  return base + b;
}

void TDiskSpanObj::Report(int ECode, const std::string& Text) { FWriter->DoError(FWriter->ArchiveFile(), Text, "0", ECode); }

void TDiskSpanObj::CloseVolume() {
  FVolume.reset();
}

// FFree is replaced only when the check succeeds; after a failure it still holds the earlier
// value.
bool TDiskSpanObj::CheckDisk() {
  const bool ok = FDiskManager.CheckDisk(FWriter->ArchiveFile(), OnDiskInDrvErr, OnDiskWriteProtectErr,
                                         DoErrorProc, nullptr);
  if (ok) FFree = FDiskManager.FreeBytes();
  return ok;
}

// FVolumeNumber counts from 1 for file names and prompts, FDiskIndex from 0 for the disk numbers
// in the central records. NextDisk must raise both together.
bool TDiskSpanObj::FirstDisk() {
  FVolumeNumber = 1;
  FLastSerial = 0;
  FDiskIndex = 0;
  FRequiredSpace = FLeaveSpaceOnFirstDisk + SpanDiskReserve;
  FDriveLabel = FDiskManager.VolumeLabel();
  return GetDisk();
}

// The volume is closed before the user is asked to change disks. The space kept free on the first
// disk is no longer part of the requirement.
bool TDiskSpanObj::NextDisk() {
  ++FVolumeNumber;
  ++FDiskIndex;
  CloseVolume();
  FRequiredSpace = SpanDiskReserve;
  return GetDisk();
}

bool TDiskSpanObj::GetDisk() {
  if (!OnInsertDisk) {
    FWriter->ReportRequiredEvent("OnInsertDisk", FWriter->ArchiveFile());
    return false;
  }
  // With an update on an existing archive the disk in the drive is taken once without asking.
  bool ask = FWriter->Switch() != swAdd || FWriter->ArchiveIsNew() || !FAskFirst;
  FAskFirst = false;
  for (;;) {
    if (Cancelled()) return false;
    if (ask) {
      // Starts as true, so a handler that leaves it alone ends the run instead of accepting a
      // disk.
      bool cancel = true;
      OnInsertDisk(FWriter, std::to_string(FVolumeNumber), cancel);
      if (cancel) return false;
    }
    ask = true;
    if (!CheckDisk()) continue;

    const std::string archive = FWriter->ArchiveFile();
    const std::string volume = VolumeFileName(archive, FVolumeNumber);
    bool refused = false, retry = false;
    // Both names must be free: the volume is created under its own, and the last one takes the
    // archive's at the end. When an existing archive is updated, both are removed without the
    // event.
    for (const std::string& name : {archive, volume}) {
      int64_t mtime = 0;
      if (!FileThere(name, mtime)) continue;
      FOverwriteMode = omOverwrite;
      if (FWriter->ArchiveIsNew()) {
        if (OnDiskSpanFileExists) {
          OnDiskSpanFileExists(FWriter, name, UnixToDateTime(mtime), FOverwriteMode);
        } else {
          // Nobody to ask: a file on the disk is never deleted unasked.
          FWriter->ReportRequiredEvent("OnFileExists", name);
          return false;
        }
        if (FOverwriteMode == omSkip) {
          if (FCancel) *FCancel = true;
          refused = true;
          break;
        }
      }
      const bool original = name == archive;
      // The check after the deletion also brings FFree up to date with the room just gained.
      if (unlink(name.c_str()) != 0 || !CheckDisk()) {
        // The deletion may have worked and only the disk check failed, so the file itself is
        // looked up.
        if (original && access(name.c_str(), F_OK) != 0) FDeletedOriginal = true;
        retry = true;
        break;
      }
      if (original) FDeletedOriginal = true;
    }
    if (refused) return false;
    if (retry) continue;

    const uint32_t serial = FDiskManager.SerialNumber();
    if (serial != 0 && serial == FLastSerial) continue;  // the same disk again
    // Something else occupies the disk, so ClearDisk gets its say even if the room would do.
    if (FDiskManager.TotalBytes() >= 0 && FFree < FDiskManager.TotalBytes()) {
      if (!ClearDisk()) return false;
    }
    if (FFree >= FRequiredSpace) return CreateVolume();
  }
}

// With a handler, the user is asked at least once, and again until more than FRequiredSpace is
// free. Without one, a partly filled disk is accepted if it has that room.
bool TDiskSpanObj::ClearDisk() {
  if (OnClearDisk) {
    for (;;) {
      bool cancel = false;
      OnClearDisk(FWriter, FDiskManager.Drive(), FRequiredSpace, FFree, FDiskManager.TotalBytes(), cancel);
      if (cancel) return false;
      if (CheckDisk() && FFree > FRequiredSpace) return true;
      if (Cancelled()) return false;
    }
  }
  if (CheckDisk() && FFree > FRequiredSpace) return true;
  FWriter->ReportRequiredEvent("OnClearDisk", FWriter->ArchiveFile());
  return false;
}

bool TDiskSpanObj::CreateVolume() {
  FVolumeName = VolumeFileName(FWriter->ArchiveFile(), FVolumeNumber);
  FVolume = std::make_unique<TFileStream32>(FVolumeName, fmCreate);
  if (FVolume->Handle < 0) {
    FVolume.reset();
    return false;
  }
  FVolumePos = 0;
  LabelDisk();
  const bool ok = CheckDisk();
  // Must follow CheckDisk, which would overwrite the reduced value: with 50000 bytes free and 1000
  // to leave, 49000 remain for data.
  if (FVolumeNumber == 1) FFree -= FLeaveSpaceOnFirstDisk;
  FLastSerial = FDiskManager.SerialNumber();
  return ok;
}

bool TDiskSpanObj::LabelDisk() {
  // Labels are not written on this host (the file names carry the disk numbers).
  return true;
}

// Copies from the source's current position, so the caller seeks first. With Count 100000 and
// 60000 bytes free, 60000 go to this volume and 40000 to the next.
bool TDiskSpanObj::CopySpanned(int64_t Count) {
  std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), 1 << 16)));
  while (Count > 0) {
    // Tested only while data is waiting, so filling a disk exactly does not ask for another.
    if (FFree <= 0 && !NextDisk()) return false;
    int64_t piece = std::min<int64_t>(Count, FFree);
    while (piece > 0) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(piece, static_cast<int64_t>(buf.size())));
      if (FSource->Read(buf.data(), n) != n) return false;
      if (!FVolume || FVolume->Write(buf.data(), n) != n) return false;
      piece -= n;
      Count -= n;
      FFree -= n;
      FVolumePos += n;
    }
  }
  return true;
}

bool TDiskSpanObj::WriteSpanned(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    if (FFree <= 0 && !NextDisk()) return false;
    // The 1 GiB cap keeps the length within the stream's 32-bit count.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>({Count, FFree, int64_t{1} << 30}));
    if (!FVolume || FVolume->Write(p, n) != n) return false;
    p += n;
    Count -= n;
    FFree -= n;
    FVolumePos += n;
  }
  return true;
}

// Unlike WriteSpanned, this does not change disks: a block larger than the free room fails, with
// nothing written.
bool TDiskSpanObj::WriteOnDisk(const void* Buffer, int64_t Count) {
  if (Count <= 0) return true;
  if (!FVolume || Count > FFree || FVolume->Write(Buffer, static_cast<int32_t>(Count)) != Count) return false;
  FVolumePos += Count;
  FFree -= Count;
  return true;
}

bool TDiskSpanObj::WriteSpannedArchive(TStream32* OldStream) {
  FWriter->DoProgress(0, 0, 0);
  if (!FirstDisk()) return false;
  const int count = FHeaderList.Count();
  const int64_t sourceSize = FSource->Size();

  // Where each written entry starts in the source, and where the next one does.
  std::vector<int> order;
  std::vector<int64_t> starts;
  for (int i = 0; i < count; ++i) {
    TCompressFileInfo* rec = FHeaderList.GetItem(i);
    if (rec->Action == caDrop || rec->Directory.size() < CentralFileHeader::Size) continue;
    order.push_back(i);
    // OffsetHigh carries the bits above 32: high 1 and low 0x10 give 0x100000010.
    starts.push_back(static_cast<int64_t>((static_cast<uint64_t>(rec->OffsetHigh) << 32) |
                                          LoadCentralCopy(rec->Directory).LocalHeaderOffset));
  }
  // The marker is written when the rest of the source plus the reserve exceeds the first disk's
  // room. It advances FVolumePos, so the offsets recorded below account for it.
  if (!starts.empty() && FFree < sourceSize - starts.front() + SpanDiskReserve) {
    uint8_t marker[4];
    PutU32(marker, SigSpanMarker);
    if (!WriteSpanned(marker, 4)) {
      CloseVolume();
      return false;
    }
  }
  bool ok = true;
  for (std::size_t k = 0; k < order.size() && ok; ++k) {
    if (Cancelled()) {
      ok = false;
      break;
    }
    TCompressFileInfo* rec = FHeaderList.GetItem(order[k]);
    bool enc = false;
    const int64_t start = starts[k];
    // An entry reaches to the start of the next one, so the list must follow source order. With
    // starts 0 and 500 and a source of 900 bytes, the entries are 500 and 400 bytes long.
    const int64_t end = k + 1 < starts.size() ? starts[k + 1] : sourceSize;
    uint8_t h[30];
    // Both signatures are checked before anything of the entry is copied; an end less than 30
    // bytes past the start means wrong order or a cut source.
    if (ClassifyZipSignature(LoadCentralCopy(rec->Directory).Signature, zkCentral, enc) != zkCentral ||
        FSource->Seek(start, soFromBeginning) != start || FSource->Read(h, 30) != 30 ||
        ClassifyZipSignature(GetU32(h), zkLocal, enc) != zkLocal || end < start + 30) {
      ok = false;
      break;
    }
    // Reading the header moved the source on; CopySpanned has to copy those 30 bytes again.
    FSource->SetPosition(start);
    // A header never straddles two disks.
    if (FFree < 30 && !NextDisk()) {
      ok = false;
      break;
    }
    // Done after a possible disk change and before the copy, which moves FVolumePos past the
    // entry's start.
    EditCentralCopy(rec->Directory, [this](CentralFileHeader& c) {
      c.DiskStart = FDiskIndex;
      c.LocalHeaderOffset = static_cast<uint32_t>(FVolumePos);
    });
    rec->OffsetHigh = static_cast<uint16_t>(static_cast<uint64_t>(FVolumePos) >> 32);
    ok = CopySpanned(30);
    FWriter->DoProgress(count, count, static_cast<int64_t>(k + 1));
    ok = ok && CopySpanned(end - start - 30);
  }
  // The directory comes last because its records now hold the new disk numbers and offsets.
  // Without a WriteDirectory callback the run fails.
  ok = ok && !Cancelled() && WriteDirectory && WriteDirectory(*this, OldStream);
  CloseVolume();
  if (ok) {
    // The last disk's file takes the archive's own name.
    if (!qp::platform::ReplaceFile(FVolumeName, FWriter->ArchiveFile())) ok = false;
  }
  return ok;
}
