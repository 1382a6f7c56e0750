#include "engine/formats/tar/TarBZ.h"

#include <unistd.h>

#include <stdexcept>

#include "engine/base/Gbls.h"
#include "engine/formats/bzip2/BZip.h"
#include "platform/tempfiles.h"

TTarBZ::TTarBZ() {
  SetAllowedMethods({cmTarBz});
  FCompressMethod = cmTarBz;
  FOwnType = atTarBz;
  FArcType = atTarBz;
  FOwnDefaultExt = ".tbz";
  SetDefaultExt(".tbz");
}

TTarBZ::~TTarBZ() = default;

int TTarBZ::Compress() {
  if (FArchiveFile.empty() || GetFileName(FArchiveFile).empty()) {
    DoError(FArchiveFile, "ArchiveFile Property", "0", ERR_INVALID_FILE_NAME);
    return 0;
  }
  FFinalName = ExpandName(FArchiveFile);
  FArchiveFile = FFinalName;
  const std::string dir = qp::platform::CreateTempFolderIn(RemoveBackslash(TempDir()), "vov");
  if (dir.empty()) {
    DoError(FFinalName, "", "0", ERR_WRITING_FILE);
    return 0;
  }
  // The inner writer names its output after the tar file plus its extension: the tar file
  // takes the archive's name without its last extension.
  const std::string base = GetFileName(FFinalName);
  const std::string tar = dir + "/" + base.substr(0, base.size() - GetFileExt(base).size());
  const std::string target = FFinalName;
  const int n = CompressVia(tar, [&] { return Bzip2Tar(tar, target) > 0; });
  ::unlink(tar.c_str());
  ::rmdir(dir.c_str());
  // The archive's name is the one the inner writer reported.
  FArchiveFile = FFinalName;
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
