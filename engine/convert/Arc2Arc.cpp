#include "engine/convert/Arc2Arc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "engine/base/EngineHost.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"
#include "platform/fileops.h"
#include "platform/tempfiles.h"

namespace {

bool EndsWithNoCase(const std::string& S, const std::string& Tail) {
  return S.size() >= Tail.size() && LowerCaseStr(S.substr(S.size() - Tail.size())) == Tail;
}

// The types the converter reads; any other ends the run with 25244.
bool ConvertibleSource(TArcType T) {
  switch (T) {
    case atAce: case atArc: case atArcExe: case atArj: case atArjExe: case atB64: case atUUE:
    case atBh: case atBhExe: case atBz2: case atCab: case atCabExe: case atGZip: case atJar: case atLha:
    case atLhaExe: case atLzh: case atLzhExe: case atRar: case atRarExe: case atTar: case atZip:
    case atZipExe: case atZipMV: case atZoo:
      return true;
    default:
      return false;
  }
}

// Whether Name lies in Folder (or is it); an empty folder holds nothing.
bool InsideFolder(const std::string& Name, const std::string& Folder) {
  if (Folder.empty()) return false;
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return Name.compare(0, f.size(), f) == 0 && (Name.size() == f.size() || Name[f.size()] == '/');
}

// An extracted name that stays inside the folder it was extracted to: clean-up by name
// never reaches outside it, whatever the archive called its entries.
bool InsideName(const std::string& Name) {
  if (Name.empty() || Name[0] == '/') return false;
  std::size_t start = 0;
  while (start <= Name.size()) {
    std::size_t end = Name.find('/', start);
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// The symbolic links below Folder that lead to no file (to a folder, or nowhere): a writer
// without links has nothing to store for them.
std::vector<std::string> LinksWithoutFile(const std::string& Folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace

std::unique_ptr<TCompBase> CreateConvertWriter(TOutArcType Type) {
  static const struct {
    const char* Row;
    TCompressMethod Method;
  } kWriters[] = {{"bh", cmDeflate},  {"cab", cmMsZip},        {"lha", cmFrozen6},     {"zip", cmDeflate},
                  {"tar", cmTar},     {"tar.gz", cmTarGz},     {"tar.bz2", cmTarBz},   {"jar", cmDeflate}};
  const auto& w = kWriters[Type];
  for (const TFormatInfo& f : EngineFormats()) {
    if (std::strcmp(f.Name, w.Row) != 0 || !f.CreateWriter) continue;
    std::unique_ptr<TCompBase> writer = f.CreateWriter();
    writer->SetCompressMethod(w.Method);
    return writer;
  }
  return nullptr;
}

namespace {

// Whether two names lead to one file: the same inode, or (for a target yet to be made) the
// same path once "." and ".." are resolved.
bool SameArchiveFile(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(A, B, ec) && !ec) return true;
  const std::filesystem::path a = std::filesystem::weakly_canonical(A, ec);
  if (ec) return false;
  const std::filesystem::path b = std::filesystem::weakly_canonical(B, ec);
  return !ec && a == b;
}

}  // namespace

TArc2Arc::TArc2Arc() {
  FConfirmOverwrites = true;
  FDateAttribute = daFileDate;
}

TArc2Arc::~TArc2Arc() = default;

void TArc2Arc::SetArchiveFile(const std::string& Value) {
  FSourceName = Value;
  TZipCommon::SetArchiveFile(Value);
}

std::string TArc2Arc::TargetArchiveName() const {
  if (FOutArcType != tyTarGzip) return FNewArchive;
  if (EndsWithNoCase(FNewArchive, ".tgz")) return FNewArchive.substr(0, FNewArchive.size() - 4) + ".tar";
  if (FNewArchive.size() > 7 && EndsWithNoCase(FNewArchive, ".tar.gz"))
    return FNewArchive.substr(0, FNewArchive.size() - 3);
  return FNewArchive;
}

std::string TArc2Arc::WriterResultName(const std::string& Name) const {
  // Our tar.gz and tar.bz2 writers take the whole name: a ".tar" name (the one the dialog
  // proposes) gets the compressor's extension, so the file is never a compressed tar that
  // calls itself a plain one.
  if (FOutArcType == tyTarGzip && EndsWithNoCase(Name, ".tar")) return Name + ".gz";
  if (FOutArcType == tyTarBzip && EndsWithNoCase(Name, ".tar")) return Name + ".bz2";
  return Name;
}

void TArc2Arc::DoExtractEnd(TObject*, const std::string& FileName, bool CRC_PASS) {
  if (OnExtractEnd) OnExtractEnd(this, FileName, CRC_PASS);
}

void TArc2Arc::DoExtractActivate(TObject*) {
  if (OnExtractActivate) OnExtractActivate(this);
}

void TArc2Arc::DoExtractDeactivate(TObject*) {
  if (OnExtractDeactivate) OnExtractDeactivate(this);
}

bool TArc2Arc::WorkingFileOf(const std::string& FileName, std::string& Archive, std::string& Entry) const {
  for (const auto& [folder, archive] : {std::pair{&FExtractDir, &FArchiveFile}, std::pair{&FStagingDir, &FNewArchive}}) {
    if (!InsideFolder(FileName, *folder)) continue;
    Archive = *archive;
    std::size_t skip = folder->size();
    while (skip < FileName.size() && FileName[skip] == '/') ++skip;
    Entry = FileName.substr(std::min(skip, FileName.size()));
    return true;
  }
  return false;
}

void TArc2Arc::Convert() {
  FFailed = false;
  FLastError = 0;
  FLastErrorFile.clear();
  if (FArchiveFile.empty() && FSourceName.empty()) return;
  std::string& extractDir = FExtractDir;
  std::string& stagingDir = FStagingDir;
  extractDir.clear();
  stagingDir.clear();
  // Every error of the run, the steps' included, is noted on its way to the caller's handler,
  // so that a failed run can say what ended it and on which file: the user's file, never a
  // name in the private working folders (a file extracted from the source, the new archive
  // before it is moved into place).
  const TOnError callerError = OnError;
  OnError = [this, callerError](TObject* Sender, const std::string& FileName, const std::string& ExtendedMsg,
                                const std::string& VolumeID, int ECode) {
    if (ECode != ERR_USER_CANCELED) {
      FLastError = ECode;
      std::string entry;
      if (!WorkingFileOf(FileName, FLastErrorFile, entry)) FLastErrorFile = FileName;
    }
    if (callerError) callerError(Sender, FileName, ExtendedMsg, VolumeID, ECode);
  };
  auto restoreError = OnScopeExit([&] { OnError = callerError; });
  // The working folders go whatever happens below: nothing extracted outlives the run.
  auto sweep = OnScopeExit([&] {
    if (!extractDir.empty()) qp::platform::RemoveTree(extractDir);
    if (!stagingDir.empty()) qp::platform::RemoveTree(stagingDir);
    extractDir.clear();
    stagingDir.clear();
  });
  try {
    *CancelPtr() = false;
    // A source that is missing or cannot be read is a failed run, not a finished one.
    if (FArchiveFile.empty())
      RaiseError(FSourceName, "", "0", PathExists(FSourceName) ? ERR_OPENING_FILE : ERR_FILE_NOT_FOUND);
    // A source that is no archive at all (damaged beyond recognition, missing) is reported,
    // not passed over as a finished run; one that cannot be read has no type to tell, and
    // says why.
    if (!IsArchiveType(FArcType)) {
      const int fd = ::open(FArchiveFile.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) RaiseError(FArchiveFile, std::strerror(errno), "0", ERR_OPENING_FILE);
      ::close(fd);
      RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    }
    FExtractedNames.clear();
    FNestedTarUnpacked = false;
    FResultName.clear();
    // The target is never the source, however it is spelt or linked, nor the name the
    // writer turns it into: the new archive would replace the one it is made from.
    if (SameArchiveFile(FArchiveFile, FNewArchive) ||
        SameArchiveFile(FArchiveFile, WriterResultName(TargetArchiveName())))
      RaiseError(FNewArchive, "", "0", ERR_SAME_INPUT_OUTPUT);
    // An existing target is asked about here, but replaced only by the finished new archive.
    if (FOutArcMethod == amCreateNew && PathExists(FNewArchive)) {
      if (FConfirmOverwrites) {
        if (!OnFileExists) return;
        TOverwriteMode mode = omOverwrite;
        const int32_t age = GetFileAge(FNewArchive);
        {
          auto paused = PausedTimer();
          OnFileExists(this, FNewArchive, DosDateToDateTimeV(static_cast<uint32_t>(age)), mode);
        }
        if (GetCancel() || mode == omSkip) return;
      }
    }
    const std::string base = WorkBase.empty() ? qp::platform::PrivateTempDir() : RemoveBackslash(WorkBase);
    // A working folder that cannot be made is reported on the file it was for.
    extractDir = qp::platform::CreateTempFolderIn(base, "vov");
    if (extractDir.empty()) RaiseError(FArchiveFile, base, "0", ERR_WRITING_FILE);
    // The new archive is made here: whole when created, as the writer's temporary archive
    // when added to.
    stagingDir = qp::platform::CreateTempFolderIn(base, "vov");
    if (stagingDir.empty()) RaiseError(FNewArchive, base, "0", ERR_WRITING_FILE);
    if (OnElapsedTime) FTimer.Start();
    const std::string folder = extractDir + "/";
    bool ok = ExtractToTemp(folder);
    if (ok && !GetCancel()) ok = CompressFromTemp(folder, stagingDir);
    if (ok && !GetCancel()) TestNewArchive();
    FFailed = !ok && !GetCancel();
    RemoveExtracted(folder);
    if (OnElapsedTime) {
      FTimer.Stop();
      OnElapsedTime(this, FTimer.ElapsedTime());
    }
    if (qp::platform::RemoveTree(extractDir) && OnRemoveTempfile) OnRemoveTempfile(this, folder);
    extractDir.clear();
  } catch (const std::exception& e) {
    FFailed = !GetCancel();
    // The box names the file the error was about; the text alone would not tell which.
    TEngineQuestion q;
    q.Text = FLastErrorFile.empty() ? std::string(e.what()) : FLastErrorFile + "\n" + e.what();
    q.Icon = emiError;
    EngineHost().AskQuestion(q);
  }
}

void TArc2Arc::RemoveExtracted(const std::string& Folder) {
  for (const std::string& name : FExtractedNames) {
    if (GetCancel()) break;
    const std::string path = Folder + name;
    if (!InsideName(name)) continue;
    // unlink and rmdir never follow a link; a folder goes in the sweep when not yet empty.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) != 0 : ::unlink(path.c_str()) != 0) continue;
    if (OnRemoveTempfile) OnRemoveTempfile(this, path);
  }
}

bool TArc2Arc::ExtractToTemp(const std::string& Folder) {
  if (!ConvertibleSource(FArcType)) {
    RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return false;
  }
  std::unique_ptr<TUnBase> reader = CreateExtractorOf(FArcType);
  if (!reader) {
    RaiseError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    return false;
  }
  TUnBase& r = *reader;
  r.SetCancelPtr(CancelPtr());
  if (GetCancel()) return false;
  auto passwordsBack = OnScopeExit([&] { SetPasswords(r.Passwords()); });
  r.SetArchiveFile(FArchiveFile);
  r.SetExtractDir(Folder);
  r.SetUseStoredDirs(true);
  // Folder entries become folders, so that empty ones reach the new archive too.
  r.SetCreateStoredDirs(true);
  r.SetPasswords(FPasswords);
  r.SetPasswordAttempts(FPasswordAttempts);
  r.SetDateAttribute(daFileDate);
  r.SetTranslateOemChar(FTranslateOemChar);
  r.SetConfirmOverwrites(false);
  int entryErrors = 0;
  r.OnError = [this, &entryErrors](TObject* Sender, const std::string& FileName, const std::string& ExtendedMsg,
                                   const std::string& VolumeID, int ECode) {
    if (ECode != ERR_USER_CANCELED) ++entryErrors;
    if (OnError) OnError(Sender, FileName, ExtendedMsg, VolumeID, ECode);
  };
  r.OnGetPassword = OnGetPassword;
  r.OnNextVolume = OnNextVolume;
  r.OnProgress = OnProgress;
  r.OnBegin = [this, Folder](TObject*, const std::string& FileName, int Count, bool& Extract) {
    // Kept relative to the folder (readers report the output path).
    FExtractedNames.push_back(FileName.rfind(Folder, 0) == 0 ? FileName.substr(Folder.size()) : FileName);
    if (OnExtractBegin) OnExtractBegin(this, FileName, Count, Extract);
  };
  int filesFailed = 0;
  r.OnEnd = [this, &filesFailed](TObject* Sender, const std::string& FileName, bool Pass) {
    struct stat st;
    const bool folder = (!FileName.empty() && FileName.back() == '/') ||
                        (::lstat(FileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    if (!folder && !Pass) ++filesFailed;
    DoExtractEnd(Sender, FileName, Pass);
  };
  r.OnActivate = [this](TObject* Sender) { DoExtractActivate(Sender); };
  r.OnDeactivate = [this](TObject* Sender) { DoExtractDeactivate(Sender); };
  r.OnFileExists = [this](TObject*, const std::string& FileName, std::string&, TOverwriteMode& Mode) {
    if (!OnFileExists) return;
    auto paused = PausedTimer();
    OnFileExists(this, FileName, DosDateToDateTimeV(static_cast<uint32_t>(GetFileAge(FileName))), Mode);
  };
  const bool compressedFile = FArcType == atGZip || FArcType == atBz2;
  if (compressedFile) {
    // A tar inside the gzip or bzip2 file is unpacked unless the handler says otherwise, so
    // that its entries, not the tar itself, are converted.
    r.OnNestedTarFile = [this](TObject*, const std::string& FileName, bool& doUnTar) {
      doUnTar = true;
      if (OnNestedTarFile) OnNestedTarFile(this, FileName, doUnTar);
      FNestedTarUnpacked = doUnTar;
    };
  }
  r.SetFileSpec(FFileSpec.empty() ? std::vector<std::string>{"*.*"} : FFileSpec);
  if (!CanExtractArcType(r.ArcType())) {
    DoError(FArchiveFile, "", "0", ERR_UNSUPPORTED_OPERATION);
    SetCancel(true);
    return false;
  }
  r.Extract();
  if (compressedFile && FNestedTarUnpacked) {
    std::string stem = GetFileName(FArchiveFile);
    stem.resize(stem.size() - GetFileExt(stem).size());
    const std::string tar = Folder + stem;
    struct stat st;
    if (!stem.empty() && ::lstat(tar.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(tar.c_str());
  }
  // An entry that did not come out (damaged, refused for its name, its password not known)
  // fails the run: a target without it would pass for the converted source.
  return filesFailed == 0 && entryErrors == 0;
}

bool TArc2Arc::CompressFromTemp(const std::string& Folder, const std::string& Staging) {
  std::unique_ptr<TCompBase> writer = WriterFactory ? WriterFactory(FOutArcType) : CreateConvertWriter(FOutArcType);
  if (!writer) {
    RaiseError(FNewArchive, "", "0", ERR_UNSUPPORTED_OPERATION);
    return false;
  }
  TCompBase& w = *writer;
  const std::string callerName = FNewArchive;
  auto restore = OnScopeExit([&] { FNewArchive = callerName; });
  const std::string name = WriterResultName(TargetArchiveName());
  // A new archive is written in the private staging folder and moved over the target only
  // when complete; adding goes to the target itself (the writer keeps the old one until done).
  const bool staged = FOutArcMethod == amCreateNew;
  // A compressed tar or a cabinet is written whole, never added to: "adding" would replace the
  // target with the new entries alone. Such a target is refused and kept as it is.
  if (!staged && (FOutArcType == tyTarGzip || FOutArcType == tyTarBzip || FOutArcType == tyCab) && PathExists(name))
    RaiseError(name, "", "0", ERR_UNSUPPORTED_OPERATION);
  w.SetArchiveFile(staged ? Staging + "/" + GetFileName(name) : name);
  if (!staged) w.SetTempDir(Staging);
  const auto finalName = [&](const std::string& WriterName) {
    if (!staged) return WriterName;
    const std::string dir = GetFileDir(name);
    return dir.empty() ? GetFileName(WriterName) : dir + "/" + GetFileName(WriterName);
  };
  FNewArchive = finalName(w.ArchiveFile());
  w.SetDateAttribute(FDateAttribute);
  w.SetRecurseDirs(true);
  // Every extracted entry is converted, dot names included.
  w.SetIncludeHiddenDirs(true);
  // Cabinets hold files only.
  w.SetStoreEmptySubDirs(FOutArcType != tyCab);
  w.SetSwitch(swAdd);
  w.SetStoredDirNames(sdRelative);
  w.SetTranslateOemChar(FTranslateOemChar);
  w.SetExcludeSpec({});
  w.SetFileSpec({Folder + "*.*"});
  // Links of the source: a writer that stores links takes one to a folder as the link it is
  // (the scan passes such links with the system files); any other cannot hold it, so that
  // entry does not come out and the run fails on it.
  if (w.StoresLinks()) {
    TvovFileAttributes attributes = w.Attributes();
    attributes.Include(fsSysFile);
    w.SetAttributes(attributes);
  } else {
    const std::vector<std::string> links = LinksWithoutFile(Folder);
    for (const std::string& link : links) DoError(link, "", "0", ERR_INVALID_FILE_ATTRIBUTE);
    if (!links.empty()) return false;
  }
  w.SetConfirmOverwrites(false);
  // Adding puts the source's entries in without asking: an entry of the same name in the
  // target becomes the source's (without an answer the writer kept the old one, and the
  // run passed for finished without that entry).
  w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime,
                       int64_t, int64_t, int, int, bool& Replace) { Replace = true; };
  // A file the writer left out (unreadable, too large for the format) fails the run, as an
  // entry that did not come out of the source does: the new archive would lack it.
  int writerErrors = 0;
  w.OnError = [this, &writerErrors](TObject* Sender, const std::string& FileName,
                                    const std::string& ExtendedMsg, const std::string& VolumeID,
                                    int ECode) {
    if (ECode != ERR_USER_CANCELED) ++writerErrors;
    if (OnError) OnError(Sender, FileName, ExtendedMsg, VolumeID, ECode);
  };
  w.OnProgress = OnProgress;
  w.OnActivate = [this](TObject*) {
    if (OnCompressActivate) OnCompressActivate(this);
  };
  w.OnBegin = [this](TObject*, const std::string& FileName, int Count, bool& Go) {
    if (OnCompressBegin) OnCompressBegin(this, FileName, Count, Go);
  };
  w.OnEnd = [this](TObject*, const std::string& FileName, bool Pass) {
    if (OnCompressEnd) OnCompressEnd(this, FileName, Pass);
  };
  // The step's end is told only once the new archive stands where it belongs: a writer that
  // wrote nothing, or a finished archive that could not be put in place, is no finished step.
  bool deactivated = false;
  w.OnDeactivate = [&deactivated](TObject*) { deactivated = true; };
  w.SetCancelPtr(CancelPtr());
  const int done = w.Compress();
  if (done <= 0 || GetCancel() || writerErrors > 0) return false;
  const std::string result = finalName(w.ArchiveFile());
  if (staged && SameArchiveFile(FArchiveFile, result)) RaiseError(result, "", "0", ERR_SAME_INPUT_OUTPUT);
  if (staged && !qp::platform::ReplaceFile(w.ArchiveFile(), result)) {
    RaiseError(result, std::strerror(errno), "0", ERR_WRITING_FILE);
    return false;
  }
  FResultName = result;
  if (deactivated && OnCompressDeactivate) OnCompressDeactivate(this);
  return true;
}

void TArc2Arc::TestNewArchive() {
  if (!FIntegrityCheck || !OnIntegrityStatus) return;
  try {
    TZipCheck t;
    t.SetUseStoredDirs(true);
    t.SetArchiveFile(FResultName);
    t.SetPasswords(FPasswords);
    t.SetFileSpec({"*.*"});
    t.OnError = OnError;
    t.OnGetPassword = OnGetPassword;
    t.OnProgress = OnProgress;
    t.OnNextVolume = OnNextVolume;
    t.OnBegin = [this](TObject*, const std::string& FileName, int, bool&) {
      if (OnIntegrityBegin) OnIntegrityBegin(this, FileName);
    };
    t.OnEnd = [this](TObject*, const std::string& FileName) {
      if (OnIntegrityEnd) OnIntegrityEnd(this, FileName);
    };
    t.OnActivate = [this](TObject*) {
      if (OnIntegrityActivate) OnIntegrityActivate(this);
    };
    t.OnDeactivate = [this](TObject*) {
      if (OnIntegrityDeactivate) OnIntegrityDeactivate(this);
    };
    t.OnStatus = [this](TObject*, const std::string& FileName, bool Pass) { OnIntegrityStatus(this, FileName, Pass); };
    if (FOutArcType == tyTarGzip || FOutArcType == tyTarBzip) {
      t.OnNestedTarFile = [this](TObject*, const std::string& FileName, bool& doUnTar) {
        doUnTar = true;
        if (OnNestedTarFile) OnNestedTarFile(this, FileName, doUnTar);
      };
    }
    if (CanExtractArcType(t.ArcType())) {
      t.SetCancelPtr(CancelPtr());
      t.Activate();
    } else {
      DoError(FResultName, "", "0", ERR_UNSUPPORTED_OPERATION);
    }
  } catch (...) {
  }
}
