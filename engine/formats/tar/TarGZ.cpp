/*
 * Compress hands CompressCoded a coder that writes the gzip header, the deflated tar and the
 * trailer, in that order. FMember and FMemberBegun tie Compress to the FinishArchive override,
 * which announces the inner tar through OnBegin; Compress sends the matching OnEnd once
 * CompressCoded has returned. GzipTar is a separate route for a tar already on disk, run through a
 * TGZip that carries this writer's settings and events.
 */
#include "engine/formats/tar/TarGZ.h"

#include <algorithm>
#include <ctime>

#include "engine/base/AheadPool.h"
#include "engine/base/Gbls.h"
#include "engine/codecs/Deflate.h"
#include "engine/codecs/ParDeflate.h"
#include "engine/formats/gzip/GZip.h"

namespace {

// The name of the tar archive inside: x.tgz and x.tar.gz hold x.tar.
std::string InnerTarName(const std::string& Final) {
  // Extensions are compared in lower case but the stem keeps its case: X.TAR.GZ gives X.TAR, x.gz
  // gives x.tar, and x.bin, with an extension not known here, gives x.bin.tar.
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
  if (FArchiveFile.empty() || GetFileName(FArchiveFile).empty()) {
    DoError(FArchiveFile, "ArchiveFile Property", "0", ERR_INVALID_FILE_NAME);
    return 0;
  }
  const std::string final = ExpandName(FArchiveFile);
  FMember = InnerTarName(final);
  FMemberBegun = false;
  const int64_t mtime = ::time(nullptr);
  // The clamp keeps a type outside 0 to 3 from indexing past the entries meant here.
  const int level = DeflateLevels[std::clamp(static_cast<int>(FDeflateType), 0, 3)];
  const int threads = WorkerThreads > 0 ? WorkerThreads : TAheadPool::DefaultThreads();
  const std::string member = FMember;
  // One member holding the tar, its blocks deflated on all workers as the tar comes.
  auto coder = [member, mtime, level, threads](const TBlockIO& IO) {
    const std::string head = GzipMemberHeader(member, mtime, false);
    IO.Write(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    uint32_t crc = 0;
    uint64_t size = 0;
    // The trailer needs the checksum and length of the whole tar, which are known only after this
    // call has consumed it.
    if (!ParallelDeflate(IO, level, threads, crc, size)) return false;
    uint8_t tail[8];
    GzipMemberTrailer(tail, crc, size);
    IO.Write(tail, sizeof tail);
    return true;
  };
  const int count = CompressCoded(final, coder, OnFileExists);
  // OnEnd is sent only if FinishArchive reached OnBegin, and tells whether any file was packed.
  if (FMemberBegun && OnEnd) OnEnd(this, FArchiveFile, count > 0);
  FMemberBegun = false;
  return count;
}

bool TTarGZ::FinishArchive(TStream32* OldStream, TStream32* NewStream, TCompressHeaderList& HeaderList) {
  if (!TTar::FinishArchive(OldStream, NewStream, HeaderList)) return false;
  // The member that holds the tar is an item of its own to the host: begun here, ended once
  // the archive is in place; declined, nothing is written.
  bool process = true;
  if (OnBegin) OnBegin(this, FMember, 1, process);
  // Set even when the host declines, so that a begun item still gets its OnEnd. With no OnBegin
  // handler process stays true.
  FMemberBegun = true;
  return process && !GetCancel();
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
  // One tar went in, so a count other than 1 is a failure; the target must also be there on disk.
  return gzip.Compress() == 1 && PathExists(TargetName);
}
