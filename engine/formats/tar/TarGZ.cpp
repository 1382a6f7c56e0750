#include "engine/formats/tar/TarGZ.h"

#include "engine/base/Gbls.h"
#include "engine/formats/gzip/GZip.h"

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

TTarGZ::TTarGZ() : TTar(atTarGz, cmTarGz, ".tgz") {}

TTarGZ::~TTarGZ() = default;

int TTarGZ::Compress() {
  return CompressVia(InnerTarName,
                     [this](const std::string& Tar, const std::string& Archive) { return GzipTar(Tar, Archive); });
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
  gzip.WorkerThreads = WorkerThreads;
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
