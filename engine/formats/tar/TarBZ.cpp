/*
 * Compress cuts the extension off the expanded archive name, works out the output name and gives
 * CompressCoded a coder, so packing and compressing are one pass. Bzip2Tar is a second route, for
 * a tar already on disk: it runs a TBZip that carries this writer's settings and events. Both
 * routes leave the output name in FFinalName, which Compress sets itself and Bzip2Tar gets through
 * PassFilename.
 */
#include "engine/formats/tar/TarBZ.h"

#include <stdexcept>

#include "engine/base/AheadPool.h"
#include "engine/base/Gbls.h"
#include "engine/formats/bzip2/BZip.h"

TTarBZ::TTarBZ() : TTar(atTarBz, cmTarBz, ".tbz") {}

TTarBZ::~TTarBZ() = default;

int TTarBZ::Compress() {
  if (FArchiveFile.empty() || GetFileName(FArchiveFile).empty()) {
    DoError(FArchiveFile, "ArchiveFile Property", "0", ERR_INVALID_FILE_NAME);
    return 0;
  }
  // The name a bzip2 writer gives the tar named after the archive without its extension.
  const std::string given = ExpandName(FArchiveFile);
  // For /a/x.tbz the extension is .tbz, dot included, and cutting its length off the end leaves
  // /a/x.
  const std::string ext = GetFileExt(GetFileName(given));
  const std::string tar = given.substr(0, given.size() - ext.size());
  FFinalName = BZipTargetName(tar, GetFileDir(given), ext, true);
  if (OnFilename) OnFilename(this, tar, FFinalName);
  const int threads = WorkerThreads > 0 ? WorkerThreads : TAheadPool::DefaultThreads();
  // One bzip2 stream, its blocks compressed on all workers as the tar comes.
  auto coder = [threads](const TBlockIO& IO) {
    uint64_t size = 0;
    return ParallelBZip2(IO, 9, threads, size);
  };
  const int n = CompressCoded(FFinalName, coder, OnFileExists);
  // The property takes the name BZipTargetName made, even when n is 0.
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
    bzip.WorkerThreads = WorkerThreads;
    bzip.SetConfirmOverwrites(FConfirmOverwrites);
    bzip.OnFileExists = OnFileExists;
    bzip.OnRead = OnRead;
    bzip.OnProgress = OnProgress;
    bzip.OnError = OnError;
    bzip.OnActivate = OnActivate;
    bzip.OnDeactivate = OnDeactivate;
    bzip.OnLimitedUser = OnLimitedUser;
    // Not copied straight across like the other events: PassFilename must see the name first to
    // keep FFinalName in step.
    bzip.OnFilename = [this](TObject* Sender, const std::string& In, const std::string& Out) {
      PassFilename(Sender, In, Out);
    };
    return bzip.Compress();
  } catch (const std::exception&) {
    // A standard exception from the setup or the run turns into a count of 0, so the caller has
    // one failure result to test.
    return 0;
  }
}

void TTarBZ::PassFilename(TObject* Sender, const std::string& InFilename, const std::string& OutFilename) {
  FFinalName = OutFilename;
  if (OnFilename) OnFilename(Sender, InFilename, OutFilename);
}
