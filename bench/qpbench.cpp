// qpbench: runs whole jobs through the archive components exactly as the programs do
// (published properties, events, one public operation), so that a job can be timed
// against other tools.
//
//   qpbench list ARCHIVE
//   qpbench extract ARCHIVE DIR [--password P] [--overwrite]
//   qpbench test ARCHIVE [--password P]
//
// Exit status: 0 every entry succeeded, 1 some entry failed (their names on standard
// error), 2 the archive could not be opened or the arguments are wrong.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/read/ArcDir.h"
#include "engine/base/Gbls.h"
#include "engine/formats/Formats.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qpbench list ARCHIVE\n"
               "       qpbench extract ARCHIVE DIR [--password P] [--overwrite]\n"
               "       qpbench test ARCHIVE [--password P]\n");
  return 2;
}

// Types are read by content; a type no row of the table lists cannot be opened.
bool CanList(TArcType t) { return ArcDirStepsOf(t) != nullptr; }
bool CanExtract(TArcType t) {
  const TFormatInfo* f = FormatOf(t);
  return f && f->CreateExtractor;
}

// What a job saw: entries that failed and whether the archive itself could not be read.
struct TJobResult {
  std::vector<std::string> Failed;
  std::set<std::string> FailedSet;
  bool ArchiveError = false;
  void Fail(const std::string& Name) {
    if (FailedSet.insert(Name).second) Failed.push_back(Name);
  }
  int Exit() const {
    if (ArchiveError) return 2;
    for (const std::string& n : Failed) std::fprintf(stderr, "%s\n", n.c_str());
    return Failed.empty() ? 0 : 1;
  }
};

// Errors about the archive as a whole end the job with status 2; others name an entry.
void OnErrorOf(TJobResult& R, const std::string& Archive, const std::string& FileName, const std::string& Extra,
               int ECode) {
  std::fprintf(stderr, "qpbench: %d %s%s%s%s\n", ECode, LoadEngineMessage(ECode).c_str(),
               FileName.empty() ? "" : ": ", FileName.c_str(), Extra.empty() ? "" : (" (" + Extra + ")").c_str());
  if (ECode == ERR_FILE_NOT_FOUND || ECode == 25114 || (ECode == ERR_OPENING_FILE && FileName == Archive))
    R.ArchiveError = true;
  else if (!FileName.empty() && FileName != Archive)
    R.Fail(FileName);
  else if (ECode != ERR_USER_CANCELED)
    R.ArchiveError = true;
}

// The type probe of the main window: a directory reader that is never activated.
TArcType ProbeType(const std::string& Archive) {
  TArcDir probe;
  probe.SetArchiveFile(Archive);
  return probe.ArcType();
}

// A split set's parts lie beside the archive; a missing one ends the job.
void AnswerNextVolume(TZipCommon& C, TJobResult& R) {
  C.OnNextVolume = [&R](TObject*, std::string& VolumeName, int, bool FExists, bool& Cancel) {
    if (!FExists) {
      std::fprintf(stderr, "qpbench: missing volume %s\n", VolumeName.c_str());
      R.Fail(VolumeName);
      Cancel = true;
    }
  };
}

int List(const std::string& Archive) {
  TArcDir dir;
  TJobResult r;
  dir.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    OnErrorOf(r, Archive, FileName, Extra, ECode);
  };
  dir.SetArchiveFile(Archive);
  if (!PathExists(Archive) || !CanList(dir.ArcType())) {
    std::fprintf(stderr, "qpbench: cannot open %s as an archive\n", Archive.c_str());
    return 2;
  }
  dir.SetFileSpec({"*"});
  dir.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  dir.OnRead = [&](TObject* Sender, int64_t, int) {
    auto& d = *static_cast<TArcDir*>(Sender);
    std::printf("%" PRId64 "\t%08" PRIx32 "\t%s\n", d.UnpackedSize(), d.EntryCrc(), d.EntryName().c_str());
  };
  dir.Activate();
  return r.Exit();
}

int Extract(const std::string& Archive, const std::string& Dir, const std::string* Password, bool Overwrite) {
  const TArcType type = ProbeType(Archive);
  if (!PathExists(Archive) || !CanExtract(type)) {
    std::fprintf(stderr, "qpbench: cannot open %s as an archive\n", Archive.c_str());
    return 2;
  }
  std::unique_ptr<TUnBase> extractor = CreateExtractorOf(type);
  TUnBase& unzip = *extractor;
  TJobResult r;
  unzip.SetCreateStoredDirs(true);
  unzip.SetPasswordAttempts(1);
  unzip.SetTranslateOemChar(false);
  unzip.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    OnErrorOf(r, Archive, FileName, Extra, ECode);
  };
  unzip.OnEnd = [&](TObject*, const std::string& FileName, bool Pass) {
    if (!Pass) r.Fail(FileName);
  };
  unzip.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& TryAgain) { TryAgain = false; };
  unzip.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  unzip.OnFileExists = [](TObject*, const std::string&, std::string&, TOverwriteMode&) {};
  AnswerNextVolume(unzip, r);
  unzip.SetArchiveFile(Archive);
  unzip.SetArcType(type);
  unzip.SetExtractDir(Dir);
  unzip.SetFileSpec({"*"});
  unzip.SetUseStoredDirs(true);
  unzip.SetConfirmOverwrites(false);
  unzip.SetOverwriteMode(Overwrite ? omOverwrite : omSkip);
  if (Password) unzip.SetPassword(*Password);
  unzip.Extract();
  return r.Exit();
}

int Test(const std::string& Archive, const std::string* Password) {
  const TArcType type = ProbeType(Archive);
  if (!PathExists(Archive) || !CanExtract(type) || !CanTestArcType(type)) {
    std::fprintf(stderr, "qpbench: cannot open %s as an archive\n", Archive.c_str());
    return 2;
  }
  TZipCheck check;
  TJobResult r;
  check.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    OnErrorOf(r, Archive, FileName, Extra, ECode);
  };
  check.OnStatus = [&](TObject*, const std::string& FileName, bool Pass) {
    if (!Pass) r.Fail(FileName);
  };
  check.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& TryAgain) { TryAgain = false; };
  check.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  AnswerNextVolume(check, r);
  check.SetArchiveFile(Archive);
  check.SetArcType(type);
  check.SetFileSpec({"*"});
  check.SetPasswordAttempts(1);
  if (Password) check.SetPasswords({*Password});
  check.Activate();
  return r.Exit();
}

}  // namespace

int ZipCreateMain(int argc, char** argv);  // qpbench_create.cpp

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "zip-create") == 0) return ZipCreateMain(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const std::string cmd = args[0];
  std::vector<std::string> pos;
  std::string password;
  bool hasPassword = false, overwrite = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
      hasPassword = true;
    } else if (args[i] == "--overwrite") {
      overwrite = true;
    } else if (args[i].rfind("--", 0) == 0) {
      return Usage();
    } else {
      pos.push_back(args[i]);
    }
  }
  const std::string* pw = hasPassword ? &password : nullptr;
  if (cmd == "list" && pos.size() == 1 && !hasPassword && !overwrite) return List(pos[0]);
  if (cmd == "extract" && pos.size() == 2) return Extract(pos[0], pos[1], pw, overwrite);
  if (cmd == "test" && pos.size() == 1 && !overwrite) return Test(pos[0], pw);
  return Usage();
}
