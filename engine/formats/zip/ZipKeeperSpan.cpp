// TZipKeeper's split sets: writing a zip as a set of parts, joining a set into one zip, and
// the drive layer behind both (drive kind, space, labels as read, disk prompts).
//
// Parts follow the split-archive rules of the zip format: the first part starts with the
// spanning signature, every central header names the part that holds its entry and the
// entry's offset inside that part, and the end record lies on the last part. Labels are
// read but never written, and disks are never formatted: every part is a numbered file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>

#include "engine/base/EngineHost.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/formats/zip/ZipKeeper.h"
#include "engine/io/DiskManager.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace {

std::string Printf(const std::string& Format, int A, int B = 0) {
  char text[256];
  std::snprintf(text, sizeof text, Format.c_str(), A, B);
  return text;
}

std::string Printf(const std::string& Format, const std::string& S) {
  std::string r(Format.size() + S.size() + 16, '\0');
  const int n = std::snprintf(r.data(), r.size(), Format.c_str(), S.c_str());
  r.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return r;
}

std::string ThreeDigits(int N) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", N);
  return text;
}

}  // namespace

// ---- drives ------------------------------------------------------------------------------

bool TZipKeeper::IsFixedDrive(const std::string& Drive) {
  // Only floppy drives take disks in turn; every other drive holds numbered files.
  return DiskDevices().DriveType(Drive) != DRIVE_REMOVABLE;
}

bool TZipKeeper::CheckDrive() {
  FDiskSize = FDiskFree = -1;
  FVolumeLabel.clear();
  if (FDrive.empty()) throw EZipKeeper(ZK_DRIVE_UNDEFINED, FDrive);
  if (!FFixed) {
    TDiskVolumeInfo info;
    int error = 0;
    if (!DiskDevices().GetVolumeInfo(FDrive, info, error)) return error == EIO && FAddOptions.Contains(AddDiskSpanErase);
    FVolumeLabel = info.Label;
  }
  GetDiskFree(3);
  return FDiskSize >= 0;
}

void TZipKeeper::GetDiskFree(int Which) {
  int64_t freeBytes = -1, total = -1;
  if (!DiskDevices().GetSpace(FDrive, freeBytes, total)) freeBytes = total = -1;
  if (Which & 1) FDiskFree = freeBytes;
  if (Which & 2) FDiskSize = total;
}

std::string TZipKeeper::MakePartName(const std::string& Name, bool StripDigits) const {
  const std::string ext = GetFileExt(Name);
  std::string stem = Name.substr(0, Name.size() - ext.size());
  if (FSpanOptions.Contains(spCompatName)) {
    if (FPartNumber == FLastPart) return stem + ".zip";
    char text[16];
    std::snprintf(text, sizeof text, ".z%02d", FPartNumber + 1);
    return stem + text;
  }
  if (StripDigits && !FPartStem.empty()) return FPartStem + ThreeDigits(FPartNumber + 1) + ext;
  if (StripDigits && stem.size() >= 3) stem.resize(stem.size() - 3);
  return stem + ThreeDigits(FPartNumber + 1) + ext;
}

bool TZipKeeper::AskOkCancel(const std::string& Text, bool ErrorIcon) {
  TEngineQuestion q;
  q.Text = Text;
  q.Icon = ErrorIcon ? emiError : emiNone;
  q.Buttons = embOK | embCancel;
  return EngineHost().AskQuestion(q) == embOK;
}

void TZipKeeper::GetNewDisk(bool ForWriting) {
  if (FFixed) {
    FNewDiskWanted = false;
    return;
  }
  EngineHost().ProcessMessages();
  bool ok = true;
  while (ok && (!CheckDrive() || FNewDiskWanted)) {
    if (FUnattended) throw EZipKeeper(ZK_UNATTENDED, true);
    std::string text;
    const bool lastDisk = FPartNumber == -1;
    if (lastDisk) {
      text = ZipKeeperMessage(ZK_INSERT_LAST);
    } else if (ForWriting) {
      int64_t space = FDiskSize - FKeepFreeOnAllDisks;
      if (FMaxVolumeSize > 0 && FMaxVolumeSize < space) space = FMaxVolumeSize;
      if (space > 0) {
        const int64_t expected = std::max<int64_t>(FPartNumber, (FInputSize + FKeepFreeOnDisk1 + 4) / space);
        text = Printf(ZipKeeperMessage(ZK_INSERT_OF), FPartNumber + 1, static_cast<int>(expected) + 1);
      } else {
        text = Printf(ZipKeeperMessage(ZK_INSERT), FPartNumber + 1);
      }
    } else {
      text = Printf(ZipKeeperMessage(ZK_INSERT_OF), FPartNumber + 1, FLastPart + 1);
    }
    text += Printf(ZipKeeperMessage(ZK_IN_DRIVE), FDrive);
    if (OnGetNextDisk) {
      bool abort = false;
      OnGetNextDisk(this, FPartNumber + 1, FLastPart + 1, FDrive, abort);
      ok = !abort;
    } else {
      ok = AskOkCancel(text, lastDisk);
    }
    FNewDiskWanted = false;
  }
  if (!ok) throw EZipKeeper(ZK_CANCELED, false);
}

bool TZipKeeper::CheckForDisk() {
  if (!FFixed && FVolumeLabel == "PKBACK# " + ThreeDigits(FPartNumber + 1)) return true;
  FInName = MakePartName(FInName, true);
  return FFixed || PathExists(FInName);
}

void TZipKeeper::OpenDisk(int PartNumber) {
  CloseInput();
  FPartNumber = PartNumber;
  for (;;) {
    GetNewDisk(false);
    while (!CheckForDisk()) {
      FNewDiskWanted = true;
      GetNewDisk(false);
    }
    if (FIn.OpenRead(FInName)) return;
    // On a fixed drive nobody can bring the part: asking again would never end.
    if (FFixed) throw EZipKeeper(ZK_OPEN_FAILED, ": " + FInName);
    FNewDiskWanted = true;
  }
}

int TZipKeeper::EraseFloppy() {
  int result = FormatFloppy(FDrive);
  if (result == -3) {
    TEngineQuestion q;
    q.Caption = "Confirm";
    q.Text = "Erase " + FDrive;
    q.Icon = emiWarning;
    q.Buttons = embYes | embNo;
    q.DefaultButton = embNo;
    if (EngineHost().AskQuestion(q) != embYes) return -2;
    ClearFloppy(GetFileDir(FTargetName));
    result = 0;
  }
  // Labels are never written here.
  return result;
}

void TZipKeeper::ClearFloppy(const std::string& Folder) {
  // Only the files of this set go: its parts under either naming, and its own name.
  const std::string target = GetFileName(FTargetName);
  const std::string ext = GetFileExt(target);
  const std::string stem = target.substr(0, target.size() - ext.size());
  auto isPart = [&](const std::string& N) {
    if (N == target) return true;
    auto digits = [](const std::string& S) {
      return !S.empty() && std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (N.size() > stem.size() + 2 && N.compare(0, stem.size() + 2, stem + ".z") == 0 &&
        digits(N.substr(stem.size() + 2)))
      return true;
    return N.size() == stem.size() + 3 + ext.size() && N.compare(0, stem.size(), stem) == 0 &&
           N.compare(N.size() - ext.size(), ext.size(), ext) == 0 && digits(N.substr(stem.size(), 3));
  };
  TSearchRec f;
  const std::string folder = AppendBackslash(Folder.empty() ? std::string(".") : Folder);
  for (int r = FileFindFirst(folder + "*", 0, f); r == 0; r = FileFindNext(f)) {
    if (!isPart(f.Name)) continue;
    const std::string path = folder + f.Name;
    TraceMessage("EraseFloopy - Deleting " + path);
    ::unlink(path.c_str());
  }
  FileFindClose(f);
}

// ---- writing parts -------------------------------------------------------------------------

void TZipKeeper::OpenPartForWriting() {
  for (;;) {
    FFixed = IsFixedDrive(FDrive);
    GetNewDisk(true);
    const std::string name = MakePartName(FTargetName, false);
    if (!FFixed && FSpanOptions.Contains(spWipeFiles) && (!OnGetNextDisk || FLastStatusAction == zdaErase)) {
      const int r = EraseFloppy();
      if (r == -2) throw EZipKeeper(ZK_CANCELED, false);
      if (r == -1) throw EZipKeeper(ZK_CANCELED, true);
    }
    GetDiskFree(3);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
      int number = FPartNumber + 1;
      if (!FFixed && FVolumeLabel.rfind("PKBACK# ", 0) == 0 && FVolumeLabel.size() >= 11) {
        const std::string d = FVolumeLabel.substr(8, 3);
        number = std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }) ? std::stoi(d) : 1;
      }
      if (FUnattended) throw EZipKeeper(ZK_UNATTENDED, true);
      TZipDiskStatus status;
      std::string text;
      if (st.st_mtime == FSourceDate.tv_sec && number - 1 < FPartNumber) {
        text = Printf(ZipKeeperMessage(ZK_PREVIOUS_DISK), number);
        status.Include(zdsPreviousDisk);
      } else {
        text = Printf(ZipKeeperMessage(ZK_FILE_EXISTS), name);
        status.Include(zdsSameFileName);
      }
      status.Include(FDiskSize != FDiskFree ? zdsHasFiles : zdsEmpty);
      TEngineMsgButton reply;
      if (OnStatusDisk) {
        TZipDiskAction action = zdaOk;
        OnStatusDisk(this, number, name, status, action);
        FLastStatusAction = action;
        reply = action == zdaReject ? embNo : action == zdaCancel ? embCancel : embYes;
      } else {
        TEngineQuestion q;
        q.Caption = "Confirm";
        q.Text = text;
        q.Icon = emiWarning;
        q.Buttons = embYes | embNo | embCancel;
        q.DefaultButton = embNo;
        reply = EngineHost().AskQuestion(q);
      }
      if (reply == embCancel) throw EZipKeeper(ZK_CANCELED, false);
      if (reply == embNo) {
        FPartBytes = 0;
        FNewDiskWanted = true;
        continue;
      }
    }
    if (!FOut.CreateFresh(name)) throw EZipKeeper(ZK_CREATE_OUTPUT, true);
    GetDiskFree(1);
    int64_t space = FDiskFree < 0 ? INT64_MAX : FDiskFree - FKeepFreeOnAllDisks;
    if (FPartNumber == 0) space -= FKeepFreeOnDisk1;
    // The minimum is asked of the disk, not of the part size the user chose: parts smaller
    // than it on a roomy disk would otherwise be refused as "not enough free space" forever.
    if (space < FMinFreeVolumeSize || space <= 0) {
      FOut.Close();
      ::unlink(name.c_str());
      if (FUnattended) throw EZipKeeper(ZK_UNATTENDED, true);
      bool retry;
      if (OnStatusDisk) {
        TZipDiskAction action = zdaOk;
        OnStatusDisk(this, FPartNumber + 1, name, TZipDiskStatus{zdsNotEnoughSpace}, action);
        FLastStatusAction = action;
        retry = action != zdaCancel;
      } else {
        TEngineQuestion q;
        q.Text = ZipKeeperMessage(ZK_NO_SPACE);
        q.Icon = emiError;
        q.Buttons = embRetry | embCancel;
        retry = EngineHost().AskQuestion(q) == embRetry;
      }
      if (!retry) throw EZipKeeper(ZK_CANCELED, false);
      FNewDiskWanted = true;
      continue;
    }
    FPartFree = FMaxVolumeSize > 0 ? std::min(space, FMaxVolumeSize) : space;
    FPartBytes = 0;
    return;
  }
}

void TZipKeeper::ClosePart() {
  if (!FOut.IsOpen()) return;
  FOut.SetModTime(FSourceDate);
  FOut.Close();
}

void TZipKeeper::MakeRoom(int64_t MinFree) {
  EngineHost().ProcessMessages();
  if (FCancel) throw EZipKeeper(ZK_CANCELED, false);
  // A header larger than the chosen part size fits on no part: split over parts, it made a set
  // that no reader opens (an end record not whole at the end of the last part).
  if (MinFree > 0 && FMaxVolumeSize > 0 && FMaxVolumeSize < MinFree) throw EZipKeeper(ZK_NO_SPACE, true);
  if (!FOut.IsOpen()) OpenPartForWriting();
  // A header and its name and extra field stay on one part; a part that holds nothing
  // yet (a disk short of room) takes what it can.
  if (MinFree > 0 && FPartFree < MinFree && FPartBytes > 0) {
    ClosePart();
    ++FPartNumber;
    FNewDiskWanted = true;
    OpenPartForWriting();
  }
}

void TZipKeeper::WriteSplit(const void* Buffer, int64_t Count, int64_t MinFree) {
  MakeRoom(MinFree);
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    if (!FOut.IsOpen()) OpenPartForWriting();
    const auto n = static_cast<int32_t>(std::min<int64_t>({Count, FPartFree, int64_t{kCopyPiece}}));
    if (FOut.Write(p, n) != n) throw EZipKeeper(ZK_WRITE_OUTPUT, true);
    if (FProgressOn) Progress(ProgressUpdate, {}, n);
    FPartBytes += n;
    FPartFree -= n;
    p += n;
    Count -= n;
    if (Count > 0 && FPartFree <= 0) {
      ClosePart();
      ++FPartNumber;
      FNewDiskWanted = true;
    }
  }
}

void TZipKeeper::CopyToSplit(int64_t Count, int ErrorId) {
  if (FCopyBuffer.empty()) FCopyBuffer.resize(kCopyPiece);
  while (Count > 0) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Count, kCopyPiece));
    if (FIn.Read(FCopyBuffer.data(), n) != n) throw EZipKeeper(ErrorId, true);
    const bool on = FProgressOn;
    WriteSplit(FCopyBuffer.data(), n, 0);
    FProgressOn = on;
    Count -= n;
  }
}

// ---- split -------------------------------------------------------------------------------

int TZipKeeper::WriteSpannedSet(const std::string& InFileName, const std::string& OutFileName) {
  int result = 0;
  FRenameBusy = true;
  FPartNumber = 0;
  FPartFree = 0;
  FNewDiskWanted = true;
  FPartBytes = 0;
  FLastPart = -1;
  FCancel = false;
  FLastStatusAction = zdaOk;
  FTargetName = OutFileName;
  FDrive = DiskDevices().DriveOf(ExpandName(OutFileName));
  FFixed = IsFixedDrive(FDrive);
  StartBusy();
  try {
    if (GetFileName(OutFileName).empty()) throw EZipKeeper(ZK_CREATE_OUTPUT, true);
    if (!PathExists(InFileName)) throw EZipKeeper(ZK_INPUT_MISSING, true);
    WriteSpannedBody(InFileName, OutFileName);
  } catch (...) {
    result = HandleException(std::current_exception());
  }
  FProgressOn = false;
  Progress(EndOfBatch, {}, 0);
  const std::string lastPart = FOut.Name();
  const bool wrote = FOut.IsOpen();
  ClosePart();
  CloseInput();
  // The last part takes the set's own name, so that the parts read as a standard split set.
  if (result == 0 && wrote && FSpanOptions.Contains(spCompatName) && lastPart != OutFileName &&
      !qp::platform::ReplaceFile(lastPart, OutFileName)) {
    ShowZipMessage(ZK_UNKNOWN, "Could not rename last file in set");
    result = -9;
  }
  FLastPart = FPartNumber;
  FRenameBusy = false;
  StopBusy();
  return result;
}

int TZipKeeper::WriteSpannedBody(const std::string& InFileName, const std::string& OutFileName) {
  (void)OutFileName;
  FInName = InFileName;
  EndOfCentralDir end;
  ReadEndRecord(end, true);
  FSourceDate = FIn.ModTime();
  FInputSize = FIn.Size();
  // A part of a set is joined first, not split again.
  if (end.ThisDisk != 0 || end.CentralDirDisk != 0 || FSpanned) throw EZipKeeper(ERR_UNSUPPORTED_OPERATION, true);
  TZipDirInfo info;
  const std::vector<TZipCentralEntry> entries = ReadWholeDirectory(end, info);
  const std::string comment = ReadArchiveComment(end);

  // Entries in the order their data lies in the file; each is known by its place there, never
  // by its name (names may repeat or differ only in case).
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].LocalHeaderOffset < entries[b].LocalHeaderOffset;
  });

  uint8_t marker[4];
  PutU32(marker, SigSpanMarker);
  WriteSplit(marker, 4, 0);
  FProgressOn = true;
  if (OnProgress) {
    OnProgress(this, TotalFiles2Process, {}, static_cast<int64_t>(entries.size()));
    OnProgress(this, TotalSize2Process, {}, FInputSize);
  }
  std::vector<uint16_t> disk(entries.size());
  std::vector<uint32_t> offset(entries.size());
  for (std::size_t idx : order) {
    const TZipCentralEntry& e = entries[idx];
    uint8_t raw[LocalFileHeader::Size];
    if (!FIn.ReadAt(static_cast<int64_t>(e.LocalHeaderOffset) + info.OffsetDelta, raw, sizeof raw))
      throw EZipKeeper(ZK_READ_LOCAL, true);
    LocalFileHeader local;
    local.Load(raw);
    if (local.Signature != SigLocal) throw EZipKeeper(ZK_LOCAL_SIG, true);
    std::string name(local.NameLength, '\0');
    if (FIn.Read(name.data(), local.NameLength) != local.NameLength) throw EZipKeeper(ZK_LOCAL_NAME, true);
    const int64_t data = EntryDataLength(local, e.CompressedSize);
    if (OnMessage) OnMessage(this, 0, ZipKeeperMessage(ZK_COPYING) + e.Name);
    Progress(NewFile, e.Name, 30 + local.NameLength + local.ExtraLength + data + ((local.Flags & 8) ? 16 : 0));
    MakeRoom(30 + static_cast<int64_t>(local.NameLength) + local.ExtraLength);
    disk[idx] = static_cast<uint16_t>(FPartNumber);
    offset[idx] = static_cast<uint32_t>(FPartBytes);
    WriteSplit(raw, sizeof raw, 0);
    WriteSplit(name.data(), local.NameLength, 0);
    CopyToSplit(local.ExtraLength, ZK_LOCAL_EXTRA);
    CopyToSplit(data, ZK_DATA);
    if (local.Flags & 0x0008) {
      const std::vector<uint8_t> d = ReadDescriptor(ZK_DESCRIPTOR);
      WriteSplit(d.data(), static_cast<int64_t>(d.size()), 0);
    }
  }

  int64_t dirSize = 0;
  for (const TZipCentralEntry& e : entries)
    dirSize += 46 + e.Header.NameLength + e.Header.ExtraLength + e.Header.CommentLength;
  const std::string dirName = ZipKeeperMessage(ZK_CENTRAL_DIRECTORY);
  if (OnMessage) OnMessage(this, 0, ZipKeeperMessage(ZK_COPYING) + dirName);
  Progress(NewFile, dirName, dirSize + static_cast<int64_t>(comment.size()) + 22);
  int dirDisk = -1;
  uint32_t dirOffset = 0;
  std::vector<int> headerPart(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TZipCentralEntry& e = entries[i];
    std::vector<uint8_t> tail(static_cast<std::size_t>(e.Header.NameLength) + e.Header.ExtraLength +
                              e.Header.CommentLength);
    if (!tail.empty() && !FIn.ReadAt(e.RecordPos + 46, tail.data(), static_cast<int32_t>(tail.size())))
      throw EZipKeeper(ZK_CENTRAL_NAME, true);
    CentralFileHeader c = e.Header;
    c.DiskStart = disk[i];
    c.LocalHeaderOffset = offset[i];
    uint8_t raw[CentralFileHeader::Size];
    c.Store(raw);
    // The last header goes with the end record: a part that holds the end record alone
    // leaves it at the part's first byte, where other tools do not look for it.
    int64_t room = 46 + static_cast<int64_t>(tail.size());
    if (i + 1 == entries.size() && (FMaxVolumeSize <= 0 || room + 22 + static_cast<int64_t>(comment.size()) <= FMaxVolumeSize))
      room += 22 + static_cast<int64_t>(comment.size());
    MakeRoom(room);
    if (dirDisk < 0) {
      dirDisk = FPartNumber;
      dirOffset = static_cast<uint32_t>(FPartBytes);
    }
    headerPart[i] = FPartNumber;
    WriteSplit(raw, sizeof raw, 0);
    WriteSplit(tail.data(), static_cast<int64_t>(tail.size()), 0);
  }
  if (dirDisk < 0) {
    MakeRoom(0);
    dirDisk = FPartNumber;
    dirOffset = static_cast<uint32_t>(FPartBytes);
  }

  MakeRoom(22 + static_cast<int64_t>(comment.size()));
  EndOfCentralDir out;
  out.ThisDisk = static_cast<uint16_t>(FPartNumber);
  out.CentralDirDisk = static_cast<uint16_t>(dirDisk);
  // The headers that lie on the last part, counted afresh.
  out.EntriesThisDisk = static_cast<uint16_t>(std::count(headerPart.begin(), headerPart.end(), FPartNumber));
  out.EntriesTotal = static_cast<uint16_t>(entries.size());
  out.CentralDirSize = static_cast<uint32_t>(dirSize);
  out.CentralDirOffset = dirOffset;
  out.CommentLength = static_cast<uint16_t>(comment.size());
  uint8_t raw[EndOfCentralDir::Size];
  out.Store(raw);
  WriteSplit(raw, sizeof raw, 0);
  WriteSplit(comment.data(), static_cast<int64_t>(comment.size()), 0);
  FProgressOn = false;
  return 0;
}

// ---- join --------------------------------------------------------------------------------

int TZipKeeper::JoinSpannedSet(const std::string& InFileName, std::string& OutFilePath) {
  int result = 0;
  FJoinBusy = true;
  FDrive = DiskDevices().DriveOf(ExpandName(InFileName));
  FFixed = IsFixedDrive(FDrive);
  FPartNumber = -1;
  FInName = InFileName;
  FPartStem.clear();
  FCancel = false;
  StartBusy();
  std::string temp;
  TKeeperFile out;
  try {
    if (!GetFileName(OutFilePath).empty()) {
      OutFilePath = ChangeExtension(OutFilePath, ".zip");
    } else {
      OutFilePath = MakeTempFileName();
      if (OutFilePath.empty()) throw EZipKeeper(ZK_NO_TEMP, true);
    }
    // Written beside its name and put in place at the end: an existing file of that name
    // (even a part of this very set) stays until the joined archive is complete.
    const int fd = CreateTempBeside(OutFilePath, temp);
    if (fd < 0) throw EZipKeeper(ZK_CREATE_OUTPUT, true);
    out.Adopt(fd, temp);
    JoinBody(out);
  } catch (...) {
    result = HandleException(std::current_exception());
  }
  FProgressOn = false;
  Progress(EndOfBatch, {}, 0);
  CloseInput();
  result = FinishOutput(out, OutFilePath, result, FHowToDelete == htdAllowUndo);
  if (result != 0) OutFilePath.clear();
  FJoinBusy = false;
  FPartStem.clear();
  StopBusy();
  return result;
}

int TZipKeeper::JoinBody(TKeeperFile& Out) {
  CheckDrive();
  EndOfCentralDir end;
  if (FFixed || FSpanOptions.Contains(spNoVolumeName)) {
    ReadEndRecord(end, true);
  } else {
    while (!ReadEndRecord(end, false)) {
      FPartNumber = -1;
      FNewDiskWanted = true;
      GetNewDisk(false);
    }
  }
  FSourceDate = FIn.ModTime();
  FLastPart = end.ThisDisk;
  FPartNumber = end.ThisDisk;
  {
    // A set of more than 999 parts numbers its last ones with four or five digits: the parts
    // are named after what stands before the last part's own number.
    const std::string ext = GetFileExt(FInName);
    const std::string stem = FInName.substr(0, FInName.size() - ext.size());
    const std::string number = ThreeDigits(FLastPart + 1);
    if (!FSpanOptions.Contains(spCompatName) && stem.size() > number.size() &&
        stem.compare(stem.size() - number.size(), number.size(), number) == 0)
      FPartStem = stem.substr(0, stem.size() - number.size());
  }
  const std::string comment = ReadArchiveComment(end);

  // The directory, kept whole: the entries are copied in the order of their parts and
  // offsets, and every header keeps its own entry whatever the names are.
  if (end.CentralDirDisk != end.ThisDisk) OpenDisk(end.CentralDirDisk);
  if (FIn.Seek(end.CentralDirOffset, soFromBeginning) != end.CentralDirOffset) throw EZipKeeper(ZK_SEEK_INPUT, true);
  struct TJoinEntry {
    CentralFileHeader Header;
    std::vector<uint8_t> Tail;  // name, extra field, comment
    std::string Name;
    uint32_t NewOffset = 0;
  };
  std::vector<TJoinEntry> entries(end.EntriesTotal);
  int64_t total = 0;
  for (TJoinEntry& e : entries) {
    uint8_t raw[CentralFileHeader::Size];
    ReadSpan(raw, sizeof raw, ZK_READ_CENTRAL);
    e.Header.Load(raw);
    if (e.Header.Signature != SigCentral) throw EZipKeeper(ZK_CENTRAL_SIG, true);
    if (e.Header.CompressedSize == 0xFFFFFFFFu || e.Header.LocalHeaderOffset == 0xFFFFFFFFu ||
        e.Header.DiskStart == 0xFFFF)
      throw EZipKeeper(ERR_UNSUPPORTED_OPERATION, true);
    e.Tail.resize(static_cast<std::size_t>(e.Header.NameLength) + e.Header.ExtraLength + e.Header.CommentLength);
    ReadSpan(e.Tail.data(), e.Header.NameLength, ZK_CENTRAL_NAME);
    ReadSpan(e.Tail.data() + e.Header.NameLength, e.Header.ExtraLength, ZK_CENTRAL_EXTRA);
    ReadSpan(e.Tail.data() + e.Header.NameLength + e.Header.ExtraLength, e.Header.CommentLength, ZK_FILE_COMMENT);
    e.Name.assign(e.Tail.begin(), e.Tail.begin() + e.Header.NameLength);
    total += e.Header.NameLength + e.Header.CompressedSize + e.Header.ExtraLength + e.Header.CommentLength;
  }
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const CentralFileHeader &x = entries[a].Header, &y = entries[b].Header;
    return x.DiskStart != y.DiskStart ? x.DiskStart < y.DiskStart : x.LocalHeaderOffset < y.LocalHeaderOffset;
  });

  OpenDisk(0);
  FProgressOn = true;
  if (OnProgress) {
    OnProgress(this, TotalFiles2Process, {}, static_cast<int64_t>(entries.size()));
    OnProgress(this, TotalSize2Process, {}, total);
  }
  uint8_t marker[4];
  if (FIn.Read(marker, 4) != 4 || (GetU32(marker) != SigSpanMarker && GetU32(marker) != 0x30304B50))
    throw EZipKeeper(ZK_EXT_LOCAL_SIG, true);

  // Where the reading stands, a part read to its end counting as the start of the next one.
  const auto standsAt = [this](int Disk, int64_t Offset) {
    const int64_t at = FIn.Position();
    if (FPartNumber == Disk) return at == Offset;
    return Offset == 0 && FPartNumber + 1 == Disk && at == FIn.Size();
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    TJoinEntry& e = entries[order[i]];
    if (e.Header.DiskStart != FPartNumber) OpenDisk(e.Header.DiskStart);
    if (FIn.Seek(e.Header.LocalHeaderOffset, soFromBeginning) != e.Header.LocalHeaderOffset)
      throw EZipKeeper(ZK_SEEK_INPUT, true);
    uint8_t raw[LocalFileHeader::Size];
    ReadSpan(raw, sizeof raw, ZK_READ_LOCAL);
    LocalFileHeader local;
    local.Load(raw);
    if (local.Signature != SigLocal) throw EZipKeeper(ZK_LOCAL_SIG, true);
    std::string name(local.NameLength, '\0');
    ReadSpan(name.data(), local.NameLength, ZK_LOCAL_NAME);
    const int64_t position = Out.Position();
    if (position > 0xFFFFFFFFll) throw EZipKeeper(ERR_UNSUPPORTED_OPERATION, true);
    e.NewOffset = static_cast<uint32_t>(position);
    const int64_t data = EntryDataLength(local, e.Header.CompressedSize);
    if (OnMessage) OnMessage(this, 0, ZipKeeperMessage(ZK_COPYING) + e.Name);
    Progress(NewFile, e.Name, 30 + local.NameLength + local.ExtraLength + data + ((local.Flags & 8) ? 16 : 0));
    WriteOut(Out, raw, sizeof raw, ZK_WRITE_LOCAL);
    WriteOut(Out, name.data(), local.NameLength, ZK_WRITE_LOCAL);
    CopyEntryBody(Out, local, e.Header.CompressedSize);
    // The parts of a set hold their entries back to back: an entry that does not end where the
    // next one (or the directory) starts was read across a part that is shorter or longer
    // than when the set was written, and its bytes are not the entry's.
    const bool last = i + 1 == order.size();
    const int nextDisk = last ? end.CentralDirDisk : entries[order[i + 1]].Header.DiskStart;
    const int64_t nextOffset = last ? end.CentralDirOffset : entries[order[i + 1]].Header.LocalHeaderOffset;
    if (!standsAt(nextDisk, nextOffset)) throw EZipKeeper(ZK_DATA, ": " + FInName);
  }
  FProgressOn = false;

  const int64_t dirStart = Out.Position();
  for (const TJoinEntry& e : entries) {
    CentralFileHeader c = e.Header;
    c.LocalHeaderOffset = e.NewOffset;
    c.DiskStart = 0;
    uint8_t raw[CentralFileHeader::Size];
    c.Store(raw);
    WriteOut(Out, raw, sizeof raw, ZK_WRITE_CENTRAL);
    WriteOut(Out, e.Tail.data(), static_cast<int32_t>(e.Tail.size()), ZK_WRITE_CENTRAL);
  }
  WriteEndRecord(Out, end, entries.size(), dirStart, comment);
  return 0;
}
