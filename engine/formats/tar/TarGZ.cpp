#include "engine/formats/tar/TarGZ.h"

#include <unistd.h>

#include "engine/base/Gbls.h"
#include "engine/formats/gzip/GZip.h"
#include "platform/tempfiles.h"

namespace {

// The name of the tar archive inside: x.tgz and x.tar.gz hold x.tar.
std::string InnerTarName(const std::string& Final) {
  const std::string base = GetFileName(Final);
  const std::string ext = LowerCaseStr(GetFileExt(base));
  if (ext == ".tgz" || ext == ".taz") return ChangeExtension(base, ".tar");
  if (ext == ".gz") {
    const std::string stripped = base.substr(0, base.size() - ext.size());
    return LowerCaseStr(GetFileExt(stripped)) == ".tar" ? stripped : stripped + ".tar";
  }
  return base + ".tar";
}

}  // namespace

TTarGZ::TTarGZ() {
  SetAllowedMethods({cmTarGz});
  FCompressMethod = cmTarGz;
  FOwnType = atTarGz;
  FArcType = atTarGz;
  FOwnDefaultExt = ".tgz";
  SetDefaultExt(".tgz");
}

TTarGZ::~TTarGZ() = default;

int TTarGZ::Compress() {
  if (FArchiveFile.empty() || GetFileName(FArchiveFile).empty()) {
    DoError(FArchiveFile, "ArchiveFile Property", "0", ERR_INVALID_FILE_NAME);
    return 0;
  }
  const std::string final = ExpandName(FArchiveFile);
  FArchiveFile = final;
  const std::string dir = qp::platform::CreateTempFolderIn(RemoveBackslash(TempDir()), "vov");
  if (dir.empty()) {
    DoError(final, "", "0", ERR_WRITING_FILE);
    return 0;
  }
  const std::string tar = dir + "/" + InnerTarName(final);
  const int n = CompressVia(tar, [&] { return GzipTar(tar, final); });
  ::unlink(tar.c_str());
  ::rmdir(dir.c_str());
  return n;
}

bool TTarGZ::GzipTar(const std::string& TarName, const std::string& TargetName) {
  TGZip gzip;
  gzip.SetCancelPtr(CancelPtr());
  gzip.SetExtension(exNone);
  gzip.SetArchiveFile(TargetName);
  gzip.SetFileSpec({TarName});
  gzip.SetSwitch(swAdd);
  gzip.SetStoredDirNames(sdNone);
  gzip.SetRecurseDirs(false);
  gzip.DefaultDir.clear();
  gzip.SetTranslateOemChar(FTranslateOemChar);
  gzip.SetDateAttribute(FDateAttribute);
  gzip.SetDeflateType(FDeflateType);
  gzip.SetTempDir(TempDir());
  gzip.SetConfirmOverwrites(FConfirmOverwrites);
  gzip.OnFileExists = OnFileExists;
  gzip.OnBegin = OnBegin;
  gzip.OnEnd = OnEnd;
  gzip.OnRead = OnRead;
  gzip.OnProgress = OnProgress;
  gzip.OnError = OnError;
  gzip.OnActivate = OnActivate;
  gzip.OnDeactivate = OnDeactivate;
  gzip.OnLimitedUser = OnLimitedUser;
  gzip.OnNonWriteableArchive = OnNonWriteableArchive;
  return gzip.Compress() == 1 && PathExists(TargetName);
}
