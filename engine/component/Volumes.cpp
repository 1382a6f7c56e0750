/*
 * Opens the successive pieces of a multi-part zip archive for reading. For numbered files,
 * TZipVolumes derives the next name, calls the owner's OnNextVolume while that path does not
 * exist, then opens it and records its name, number and size. For exchanged disks, TDiskSpannObj
 * keeps one archive path and checks whether the inserted disk is the wanted one; Init must run
 * first, because it copies the handlers and zeroes the DiskCounter that steers RequestDisk. Both
 * report errors and cancellation through the shared owner.
 */
#include "engine/component/Volumes.h"

#include <exception>

#include "engine/detect/ArcType.h"
#include "engine/component/Base.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"
#include "engine/records/ZipRecords.h"

namespace {

// Pads on the left only, so a number wider than MinWidth keeps all its digits: (7, 2) gives "07",
// (123, 2) gives "123".
std::string Digits(int N, int MinWidth) {
  std::string s = std::to_string(N);
  while (static_cast<int>(s.size()) < MinWidth) s.insert(s.begin(), '0');
  return s;
}

std::string WithoutExt(const std::string& Name) {
  const std::string ext = GetFileExt(Name);
  return Name.substr(0, Name.size() - ext.size());
}

// Returns null instead of throwing when the handle is negative, so every caller has to test the
// result.
std::unique_ptr<TStream32> OpenForReading(const std::string& Name) {
  auto s = std::make_unique<TFileStream32>(Name, fmOpenRead | fmShareDenyWrite);
  if (s->Handle < 0) return nullptr;
  return s;
}

}  // namespace

// Counter comes in as the current volume's number and goes out as that of the name returned. For
// "a.zip" with Last 3 and KeepLast, Counter 1 becomes 2 and gives "a.z02"; Counter 2 becomes 3 and
// gives "a.zip", since the last volume bears the archive's own name.
std::string MakeVolumeName(const std::string& ArchiveName, int& Counter, bool KeepLast, int Last) {
  ++Counter;
  if (KeepLast && Counter >= Last) return ArchiveName;
  return WithoutExt(ArchiveName) + ".z" + Digits(Counter, 2);
}

std::string GetVolumeName(const std::string& Name, int Number, char Letter) {
  if (Name.empty() || Number < 0) return {};
  const std::string base = WithoutExt(Name) + ".";
  const std::string letter = Letter ? std::string(1, Letter) : std::string();
  // With "a.zip" and letter 'r', 5 gives "a.r05" and 42 gives "a.r42". From 100 on the letter is
  // dropped, so 100 gives "a.100" and the extension stays at three characters.
  if (Number < 10) return base + letter + "0" + std::to_string(Number);
  if (Number < 100) return base + letter + std::to_string(Number);
  return base + std::to_string(Number);
}

std::string MakeEncodedVolumeName(const std::string& Name, int Number, TNextVolumeName Mode, bool ShortNames) {
  // The upper bound also keeps d at 3 or less, which the unsigned subtraction 8 - d below relies
  // on.
  if (Name.empty() || Number < 1 || Number > 999) return {};
  const std::string digits = std::to_string(Number);
  const std::size_t d = digits.size();
  const std::string folder = GetFilePath(Name);
  const std::string file = GetFileName(Name);
  const std::string ext = GetFileExt(file);
  std::string base = file.substr(0, file.size() - ext.size());
  if (ext.empty()) return folder + file + digits;
  if (Mode == nvChangeExt) {
    // The digits overwrite the tail of a four-character extension, dot included: "a.zip" becomes
    // "a.zi5", "a.z12" or "a.123".
    const std::size_t keep = d < 4 ? 4 - d : 0;
    return folder + base + ext.substr(0, std::min(keep, ext.size())) + digits;
  }
  // Here the digits go into the base name. Short names are cut so that base plus digits fit in 8
  // characters; otherwise the base gives up as many characters as there are digits, so
  // "archive.zip" with 12 becomes "archi12.zip". A base no longer than the digits is replaced
  // entirely.
  if (ShortNames)
    base = base.substr(0, std::min<std::size_t>(base.size(), 8 - d));
  else
    base = base.substr(0, base.size() > d ? base.size() - d : 0);
  return folder + base + digits + ext;
}

// ---- volumes ---------------------------------------------------------------------------------

TZipVolumes::TZipVolumes(TZipCommon& Owner) : FOwner(Owner) {}

// Succeeds only once Name exists on disk; a file already present raises no event. VolumeNumber
// advances on success alone.
bool TZipVolumes::GetNextVolume(std::string& Name, int VolumeID) {
  if (VolumeID >= 1000) {
    FOwner.DoError(Name, "", "0", ERR_MAX_VOLUMES);
    return false;
  }
  if (Name.empty()) {
    FOwner.DoError(Name, "", "0", ERR_INVALID_FILE_NAME);
    return false;
  }
  if (GetFilePath(Name).empty()) {
    std::string cur;
    GetCurrentDir(cur);
    Name = JoinPath(cur, Name);
  }
  while (!PathExists(Name)) {
    if (!FOwner.OnNextVolume) {
      FOwner.ReportRequiredEvent("OnNextVolume", Name);
      return false;
    }
    bool cancel = false;
    {
      // The braces end the pause as soon as the handler returns, before the cancel checks run.
      const auto resume = FOwner.PausedTimer();
      FOwner.OnNextVolume(&FOwner, Name, VolumeID, false, cancel);
    }
    if (cancel) {
      FOwner.SetCancel(true);
      return false;
    }
    if (FOwner.GetCancel()) return false;
  }
  ++VolumeNumber;
  return true;
}

// VolumeNumber is the number to open now, and GetNextVolume moves it on to the following one.
// OpenSplit differs: it leaves VolumeNumber at the volume just opened. Name is changed only on
// success.
bool TZipVolumes::OpenNextVolumeStream(std::unique_ptr<TStream32>& Stream, std::string& Name) {
  if (!FOwner.OnNextVolume) return false;
  std::string next = GetVolumeName(Name, VolumeNumber, VolumeLetter);
  if (!GetNextVolume(next, VolumeNumber)) return false;
  Stream.reset();
  Stream = OpenForReading(next);
  if (!Stream) {
    FOwner.DoError(next, "", "0", ERR_OPENING_FILE);
    FArchiveSize = 0;
    return false;
  }
  Name = next;
  VolumeName = next;
  FArchiveSize = Stream->Size();
  return true;
}

// VolumeID is the current volume, and the one after it gets opened; GivenID is merely the number
// shown to the handler.
bool TZipVolumes::OpenSplit(std::unique_ptr<TStream32>& Stream, int VolumeID, int LastID, int GivenID) {
  const std::string& archive = FOwner.ArchiveFile();
  int counter = VolumeID;
  std::string name = MakeVolumeName(archive, counter, true, LastID);
  if ((DetectFlags & dfStartFixed) && name == archive) name = MakeVolumeName(archive, counter, false, LastID);
  bool ok = false;
  if (counter >= 1000) {
    FOwner.DoError(name, "", "0", ERR_MAX_VOLUMES);
  } else if (!FOwner.OnNextVolume) {
    // A missing handler counts as a cancellation, so the failure branch below reports
    // ERR_USER_CANCELED.
    FOwner.SetCancel(true);
    FOwner.ReportRequiredEvent("OnNextVolume", name);
  } else {
    while (!FOwner.GetCancel()) {
      const bool exists = PathExists(name);
      if (exists) break;
      bool cancel = false;
      {
        const auto resume = FOwner.PausedTimer();
        FOwner.OnNextVolume(&FOwner, name, GivenID, exists, cancel);
      }
      if (cancel) FOwner.SetCancel(true);
    }
    if (!FOwner.GetCancel() && PathExists(name)) {
      auto s = OpenForReading(name);
      if (s) {
        Stream = std::move(s);
        VolumeNumber = counter;
        VolumeName = name;
        FArchiveSize = Stream->Size();
        ok = true;
      }
    }
  }
  if (!ok) {
    // On failure the caller's stream is put back on the archive file itself, so a false result can
    // still come with an open stream. It is null only if that open fails too.
    Stream = OpenForReading(archive);
    FArchiveSize = Stream ? Stream->Size() : 0;
    FOwner.DoError(name, "", "0", FOwner.GetCancel() ? ERR_USER_CANCELED : ERR_OPENING_FILE);
  }
  return ok;
}

bool TZipVolumes::OpenNextSplitVolume(std::unique_ptr<TStream32>& Stream, int VolumeID, int LastID) {
  return OpenSplit(Stream, VolumeID, LastID, VolumeID);
}

// Unlike OpenNextSplitVolume, this tells the handler the upcoming number and advances the caller's
// VolumeID on success.
bool TZipVolumes::OpenNextVolume(std::unique_ptr<TStream32>& Stream, int& VolumeID, int LastID) {
  FArchiveSize = 0;
  const bool ok = OpenSplit(Stream, VolumeID, LastID, VolumeID + 1);
  if (ok) VolumeID = VolumeNumber;
  return ok;
}

// ---- spanned disks ---------------------------------------------------------------------------

TDiskSpannObj::TDiskSpannObj(TZipCommon& Owner) : FOwner(Owner) {
  // The lambda captures this, so it must not be called after this object is gone.
  DoErrorProc = [this](const std::string& F, const std::string& E, const std::string& V, int C) {
    FOwner.DoError(F, E, V, C);
  };
}

// Handlers are copied here, so a change on the owner takes effect only at the next Init.
void TDiskSpannObj::Init(bool* CancelFlag) {
  FFirst = FOwner.OnGetZipFirstDisk;
  FNext = FOwner.OnGetZipNextDisk;
  FLast = FOwner.OnGetZipLastDisk;
  OnDiskInDrvErr = FOwner.OnDiskInDrvErr;
  OnDiskWriteProtectErr = FOwner.OnDiskWriteProtectErr;
  DiskCounter = 0;
  if (CancelFlag) FOwner.SetCancelPtr(CancelFlag);
}

// DiskCounter selects the stage: 0 asks for the last disk, 1 for the first, higher values for the
// next one.
bool TDiskSpannObj::CheckDiskEvents() {
  const char* name = nullptr;
  if (DiskCounter == 0 && !FLast) name = "OnGetZipLastDisk";
  if (DiskCounter == 1 && !FFirst) name = "OnGetZipFirstDisk";
  if (DiskCounter > 1 && !FNext) name = "OnGetZipNextDisk";
  if (!name) return true;
  FOwner.ReportRequiredEvent(name, FOwner.ArchiveFile());
  return false;
}

bool TDiskSpannObj::IsRightDisk() {
  try {
    const std::string& archive = FOwner.ArchiveFile();
    DiskManager.CheckDisk(archive, OnDiskInDrvErr, OnDiskWriteProtectErr, nullptr, nullptr);
    auto s = OpenForReading(archive);
    if (!s) {
      FOwner.DoError(archive, "", "0", ERR_OPENING_FILE);
      return false;
    }
    const int64_t size = s->Size();
    // With fewer than 30 bytes left at the offset no signature is read: size 1000 and offset 971
    // leave 29. A spanned archive is then judged by volume number against WantedDisk, and atZipMV
    // is accepted as is.
    if (RequestedOffset < 0 || size - RequestedOffset < 30) {
      if (FOwner.ArcType() == atZipDS) return DiskManager.VolumeNumber() == WantedDisk;
      return FOwner.ArcType() == atZipMV;
    }
    uint8_t b[4];
    if (s->Seek(RequestedOffset, soFromBeginning) != RequestedOffset || s->Read(b, 4) != 4) return false;
    bool enc = false;
    const uint32_t sig = GetU32(b);
    return ClassifyZipSignature(sig, zkLocal, enc) == zkLocal || ClassifyZipSignature(sig, zkCentral, enc) == zkCentral ||
           sig == SigSpanMarker;
  } catch (...) {
    // An exception counts as a wrong disk, so the calling loop asks again instead of aborting.
    return false;
  }
}

bool TDiskSpannObj::GetLastDisk() {
  for (;;) {
    TArcDetection d;
    auto s = OpenForReading(FOwner.ArchiveFile());
    if (s) DetectArcType(s.get(), FOwner.ArchiveFile(), d, &DiskManager);
    if (d.Flags & dfEndRecord) {
      // Finding the end record moves on to the first-disk stage, even when the archive type is
      // then rejected.
      DiskCounter = 1;
      return IsArchiveType(d.ArcType);
    }
    // Starting from true means that a missing handler, or one that leaves the flag alone, ends the
    // loop instead of repeating it forever.
    bool cancel = true;
    if (FLast) FLast(this, cancel);
    if (cancel) return false;
  }
}

bool TDiskSpannObj::GetFirstDisk() {
  while (!IsRightDisk()) {
    bool cancel = true;
    if (FFirst) FFirst(this, cancel);
    if (cancel) return false;
  }
  ++DiskCounter;
  return true;
}

bool TDiskSpannObj::GetNextDisk() {
  while (!IsRightDisk()) {
    bool cancel = true;
    if (FNext) FNext(this, std::to_string(DiskCounter), cancel);
    if (cancel) return false;
  }
  ++DiskCounter;
  return true;
}

bool TDiskSpannObj::RequestDisk(std::unique_ptr<TStream32>& Stream, int64_t Offset) {
  // The old stream is closed first so that the file is not held open while disks are exchanged.
  // RequestedOffset must be set before the disk check, which reads it.
  Stream.reset();
  RequestedOffset = Offset;
  bool ok = CheckDiskEvents();
  if (ok) ok = DiskCounter == 0 ? GetLastDisk() : DiskCounter == 1 ? GetFirstDisk() : GetNextDisk();
  if (!ok) {
    FOwner.SetCancel(true);
    return false;
  }
  // IsRightDisk and GetLastDisk close their own streams on return, so the accepted disk's file is
  // opened anew. A failure here reports an error but, unlike a refused disk, does not set the
  // cancel state.
  Stream = OpenForReading(FOwner.ArchiveFile());
  if (!Stream) {
    FOwner.DoError(FOwner.ArchiveFile(), "", "0", ERR_OPENING_FILE);
    ArchiveSize = 0;
    return false;
  }
  ArchiveSize = Stream->Size();
  return true;
}
