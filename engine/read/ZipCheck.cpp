/*
 * Tests an archive by building the extractor for its type, copying this object's settings and
 * event handlers into it and running its Test with a sink that only counts the CRC. Setting the
 * file or the type first runs the base detection, then a second look for zips it did not
 * recognise. Activate owns the extractor for one run, shares its cancel flag with it, and takes
 * the file count, archive name and passwords back afterwards.
 */
#include "engine/read/ZipCheck.h"

#include "engine/crypt/Crypt.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"

TZipCheck::TZipCheck() : FSeedDataKeys(DefaultDataSeeds), FSeedHeaderKeys(DefaultHeaderSeeds) {
  // The table is looked up when the factory is called, so a SetFormatTable made after construction
  // still counts.
  ExtractorFactory = [this](TArcType Type) { return NewExtractor(FormatTable(), Type); };
}

TZipCheck::~TZipCheck() = default;

void TZipCheck::SetArchiveFile(const std::string& Value) {
  TUnBase::SetArchiveFile(Value);
  KeepZipWithoutEndRecord();
}

void TZipCheck::SetArcType(TArcType Value) {
  TUnBase::SetArcType(Value);
  KeepZipWithoutEndRecord();
}

void TZipCheck::KeepZipWithoutEndRecord() {
  // A type the base has recognised is left alone; the directory reader is asked only when
  // detection came up empty.
  if (FArchiveFile.empty() || (FArcType != atUnknown && FArcType != atUnsupported)) return;
  TArcDir probe;
  probe.SetArchiveFile(FArchiveFile);
  // AssignArcType is used because SetArcType would detect again and come back into this method.
  if (IsZipFamilyType(probe.ArcType())) AssignArcType(probe.ArcType());
}

bool TZipCheck::CanTest(TArcType Type) const {
  return CanTestArcType(Type) || (TestCabinets && (Type == atCab || Type == atCabExe));
}

void TZipCheck::Activate() {
  try {
    if (FArchiveFile.empty() || !CanTest(FArcType)) {
      RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
      return;
    }
    if (!OnStatus) {
      RaiseError(FArchiveFile, "OnStatus", "0", ERR_REQUIRED_EVENT);
      return;
    }
  } catch (...) {
    return;
  }
  FFilesDone = 0;
  FExtractor.reset();
  // A cancel left over from an earlier run would otherwise stop this one at its start.
  SetCancel(false);
  if (OnElapsedTime) FTimer.Start();
  try {
    FExtractor = ExtractorFactory ? ExtractorFactory(FArcType) : nullptr;
    // A type this build has no extractor for is reported like an untestable one.
    if (!FExtractor) RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    TUnBase& x = *FExtractor;
    x.SetOutputMode(7);
    // The test sink: the entry's cipher step as on the output path, then the CRC; nothing
    // is stored.
    TUnBase* xp = FExtractor.get();
    // The sink is stored inside the extractor it points to, so a plain pointer is enough and lives
    // exactly as long as needed.
    x.TestSink = [xp](const void* Buffer, int32_t Count, int CrcKind, bool Decrypt) -> int32_t {
      if (Count <= 0) return 0;
      auto* data = static_cast<uint8_t*>(const_cast<void*>(Buffer));
      // Deciphers in place, so the caller's buffer changes despite the const; the CRC must follow,
      // as it covers the plain data.
      if (Decrypt) xp->AesCryptBlock(data, Count, false);
      xp->UpdateCrc(CrcKind, data, static_cast<std::size_t>(Count));
      return Count;
    };
    x.SetTempDir(TempDir());
    x.SetCreateStoredDirs(false);
    x.SetUseStoredDirs(false);
    x.SetPasswords(FPasswords);
    x.CopyDetectionFrom(*this);
    x.SetFileSpec(FFileSpec);
    x.SetPasswordAttempts(FPasswordAttempts);
    x.SetRecurseDirs(FRecurseDirs);
    x.SetTranslateOemChar(FTranslateOemChar);
    x.OnActivate = TZipCommon::OnActivate;
    x.OnDeactivate = OnDeactivate;
    x.OnBegin = OnBegin;
    x.OnProgress = OnProgress;
    x.OnError = OnError;
    x.OnGetPassword = OnGetPassword;
    x.OnGetZipFirstDisk = OnGetZipFirstDisk;
    x.OnGetZipNextDisk = OnGetZipNextDisk;
    x.OnGetZipLastDisk = OnGetZipLastDisk;
    x.OnCorruptZipHeader = OnCorruptZipHeader;
    x.OnNestedTarFile = OnNestedTarFile;
    x.OnFileExists = OnFileExists;
    const TFormatDescriptor* format = FormatTable().Find(FArcType);
    // Find may give null for a type the table lacks; without nested archives in the format, the
    // handler stays unset.
    if (format && format->NestedArchives) x.OnChangeArchive = OnChangeArchive;
    if (OnNextVolume) {
      // Wrapped so that the handler sees this object as the sender instead of the inner extractor.
      x.OnNextVolume = [this](TObject*, std::string& VolumeName, int VolumeID, bool FExists, bool& Cancel) {
        OnNextVolume(this, VolumeName, VolumeID, FExists, Cancel);
      };
    }
    // The extractor's single end event carries the verdict; it is split here into OnStatus, then
    // OnEnd without the verdict.
    x.TZipCommon::OnEnd = [this](TObject* Sender, const std::string& FileName, bool CRC_PASS) {
      if (OnStatus) OnStatus(Sender, FileName, CRC_PASS);
      if (OnEnd) OnEnd(Sender, FileName);
    };
    x.SetCancelPtr(CancelPtr());
    x.WorkerThreads = WorkerThreads;
    // Elapsed time is reported once, by this object, after the run.
    x.OnElapsedTime = nullptr;
    if (UsesSeedKeys(FArcType)) {
      TSeedKeys(ksData).SetKeys(FSeedDataKeys.Key0, FSeedDataKeys.Key1, FSeedDataKeys.Key2);
      TSeedKeys(ksHeader).SetKeys(FSeedHeaderKeys.Key0, FSeedHeaderKeys.Key1, FSeedHeaderKeys.Key2);
    }
    x.Test();
    FFilesDone = x.FileCount();
    // The extractor may have finished on another archive than it began with; this object then
    // moves to that file. An exception in Test skips this and the steps around it.
    if (x.ArcType() != FArcType && !x.CurrentFileName().empty()) SetArchiveFile(x.CurrentFileName());
    SetPasswords(x.Passwords());
  } catch (...) {
    // Reported by whoever raised it; the test ends here.
  }
  // Has a try of its own, so a handler that throws cannot keep the extractor from being released
  // below.
  try {
    if (OnElapsedTime) {
      FTimer.Stop();
      OnElapsedTime(this, FTimer.ElapsedTime());
    }
  } catch (...) {
  }
  FExtractor.reset();
}
