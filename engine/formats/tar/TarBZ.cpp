#include "engine/formats/tar/TarBZ.h"

#include <stdexcept>

#include "engine/base/Gbls.h"
#include "engine/formats/bzip2/BZip.h"

TTarBZ::TTarBZ() : TTar(atTarBz, cmTarBz, ".tbz") {}

TTarBZ::~TTarBZ() = default;

int TTarBZ::Compress() {
  // The inner writer names its output after the tar file plus the archive's extension: the
  // tar file takes the archive's name without that extension.
  const int n = CompressVia(
      [](const std::string& Archive) { return Archive.substr(0, Archive.size() - GetFileExt(Archive).size()); },
      [this](const std::string& Tar, const std::string& Archive) {
        FFinalName = Archive;
        return Bzip2Tar(Tar, Archive) > 0;
      });
  // The archive's name is the one the inner writer reported.
  if (n > 0) FArchiveFile = FFinalName;
  return n;
}

int TTarBZ::Bzip2Tar(const std::string& TarName, const std::string& TargetName) {
  try {
    TBZip bzip;
    bzip.SetCancelPtr(CancelPtr());
    bzip.SetArchiveFile(TargetName);
    bzip.SetFileSpec({TarName});
    bzip.SetSwitch(swAdd);
    bzip.SetDefaultExt(GetFileExt(GetFileName(TargetName)));
    bzip.SetStoredDirNames(sdNone);
    bzip.SetRecurseDirs(false);
    bzip.DefaultDir.clear();
    bzip.SetTranslateOemChar(FTranslateOemChar);
    bzip.SetDateAttribute(FDateAttribute);
    bzip.SetOutputDir(GetFileDir(TargetName));
    bzip.SetKeepFileExt(true);
    bzip.SetTempDir(TempDir());
    bzip.WorkerThreads = WorkerThreads;
    bzip.SetConfirmOverwrites(FConfirmOverwrites);
    bzip.OnFileExists = OnFileExists;
    bzip.OnRead = OnRead;
    bzip.OnProgress = OnProgress;
    bzip.OnError = OnError;
    bzip.OnActivate = OnActivate;
    bzip.OnDeactivate = OnDeactivate;
    bzip.OnLimitedUser = OnLimitedUser;
    bzip.OnFilename = [this](TObject* Sender, const std::string& In, const std::string& Out) {
      PassFilename(Sender, In, Out);
    };
    return bzip.Compress();
  } catch (const std::exception&) {
    return 0;
  }
}

void TTarBZ::PassFilename(TObject* Sender, const std::string& InFilename, const std::string& OutFilename) {
  FFinalName = OutFilename;
  if (OnFilename) OnFilename(Sender, InFilename, OutFilename);
}
