// qpbench: runs whole jobs through the archive components exactly as the programs do
// (detection by content, the table of formats, published properties, events, one public
// operation), so that a job can be timed against other tools. Every format of the table of
// formats is reached without a line here that names it.
//
//   qpbench list ARCHIVE
//   qpbench extract ARCHIVE DIR [--overwrite] [--threads N] [PASSWORD]
//   qpbench test ARCHIVE [--threads N] [PASSWORD]
//   qpbench create ARCHIVE PATH... [--level s|f|n|x] [--method store|deflate|bzip2|ppmd|lh5|lh6|fuse|mszip|lzx]
//                  [--zipcrypto P | --aes128 P | --aes192 P | --aes256 P |
//                   --cipher zipcrypto|aes128|aes192|aes256 PASSWORD] [--comment TEXT] [--threads N]
//   qpbench update ARCHIVE PATH... (options as create)
//   qpbench delete ARCHIVE NAME...
//   qpbench rename ARCHIVE OLD NEW
//   qpbench make-sfx | undo-sfx | split | join | comment ...   (qpbench_keeper.cpp)
//
// 7z archives (ARCHIVE.7z, or a file only the 7-Zip library opens) go through the 7-Zip
// driver for list, extract, test and create.
//
// PASSWORD is --password P, --password-stdin (the first line of standard input) or
// --password-fd N (the first line read from descriptor N). "zip-create" is create.
//
// Exit status: 0 every entry succeeded, 1 some entry failed (their names on standard
// error), 2 the archive could not be opened or written, or the arguments are wrong.
// Passwords are never printed.
#include "bench/qpbench.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/DriverHelpers.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "platform/paths.h"

namespace qpbench {

int TJobResult::Exit() const {
  if (ArchiveError) return 2;
  for (const std::string& n : Failed) std::fprintf(stderr, "%s\n", n.c_str());
  return Failed.empty() ? 0 : 1;
}

void ReportError(TJobResult& R, const std::string& Archive, const std::string& FileName, const std::string& Extra,
                 int ECode) {
  std::fprintf(stderr, "qpbench: %d %s%s%s%s\n", ECode, LoadEngineMessage(ECode).c_str(),
               FileName.empty() ? "" : ": ", FileName.c_str(), Extra.empty() ? "" : (" (" + Extra + ")").c_str());
  // A damaged header after entries were found fails the job; before any, the archive cannot
  // be read at all.
  if (ECode == 25114 && R.Entries > 0)
    R.Fail(FileName.empty() ? Archive : FileName);
  else if (ECode == ERR_FILE_NOT_FOUND || ECode == 25114 || (ECode == ERR_OPENING_FILE && FileName == Archive))
    R.ArchiveError = true;
  else if (!FileName.empty() && FileName != Archive)
    R.Fail(FileName);
  else if (ECode != ERR_USER_CANCELED)
    R.ArchiveError = true;
}

bool ReadPasswordFrom(int Fd, std::string& Password) {
  Password.clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(Fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    Password += c;
    if (Password.size() > 4096) return false;
  }
  if (!Password.empty() && Password.back() == '\r') Password.pop_back();
  return !Password.empty();
}

int TakePasswordSwitch(const std::vector<std::string>& Args, std::size_t& I, std::string& Password, bool& Given) {
  const std::string& a = Args[I];
  const bool hasValue = I + 1 < Args.size();
  if (a == "--password") {
    if (!hasValue) return -1;
    Password = Args[++I];
  } else if (a == "--password-stdin") {
    if (!ReadPasswordFrom(0, Password)) return -1;
  } else if (a == "--password-fd") {
    if (!hasValue) return -1;
    char* end = nullptr;
    const long fd = std::strtol(Args[++I].c_str(), &end, 10);
    if (!end || *end || fd < 0 || fd > 1 << 20 || !ReadPasswordFrom(static_cast<int>(fd), Password)) return -1;
  } else {
    return 0;
  }
  if (Given || Password.empty()) return -1;  // one password, and not an empty one
  Given = true;
  return 1;
}

void FindArchiverLibraries() {
  const std::string here = qp::platform::ProgramDir();
  if (!PathExists(here + "libqp7z.so") && PathExists(here + "../bin/libqp7z.so"))
    qp::outside::SetArchiverLibraryFolder(here + "../bin/");
}

std::string Absolute(const std::string& Path) {
  if (!Path.empty() && Path[0] == '/') return Path;
  std::string cwd;
  GetCurrentDir(cwd);
  cwd = AppendBackslash(cwd);
  std::string p = Path;
  while (p.rfind("./", 0) == 0) p.erase(0, 2);
  if (p == ".") p.clear();
  return cwd + p;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qpbench list ARCHIVE\n"
               "       qpbench extract ARCHIVE DIR [--overwrite] [--threads N] [PASSWORD]\n"
               "       qpbench test ARCHIVE [--threads N] [PASSWORD]\n"
               "       qpbench create ARCHIVE PATH... [--level s|f|n|x] [--method store|deflate|bzip2|ppmd|lh5|lh6|fuse|mszip|lzx]\n"
               "                      [--zipcrypto P | --aes128 P | --aes192 P | --aes256 P |\n"
               "                       --cipher zipcrypto|aes128|aes192|aes256 PASSWORD] [--comment TEXT] [--threads N]\n"
               "       qpbench update ARCHIVE PATH... [options of create]\n"
               "       qpbench delete ARCHIVE NAME...\n"
               "       qpbench rename ARCHIVE OLD NEW\n"
               "       qpbench make-sfx ARCHIVE OUT [--stub FILE] | undo-sfx SFX OUT\n"
               "       qpbench split ARCHIVE SIZE OUTNAME [--numbered] [--overwrite] | join FIRSTPART OUT\n"
               "       qpbench comment ARCHIVE [TEXT]\n"
               "PASSWORD: --password P | --password-stdin | --password-fd N\n");
  return 2;
}

}  // namespace qpbench

namespace {

using qpbench::ReportError;
using qpbench::TJobResult;
using qpbench::Usage;


bool CanList(TArcType t) { return ListsArcType(t); }
bool CanExtract(TArcType t) {
  const TFormatInfo* f = FormatOf(t);
  return f && f->CreateExtractor;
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

// The events every reading job answers the same way: no second password round, damaged zip
// directories read as far as they go, and a tar inside a compressed file is gone into.
void AnswerReadingEvents(TZipCommon& C) {
  C.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) { TryAgain = false; };
  C.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  C.OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = true; };
}

int CannotOpen(const std::string& Archive) {
  std::fprintf(stderr, "qpbench: cannot open %s as an archive\n", Archive.c_str());
  return 2;
}

int List(const std::string& Archive) {
  TArcDir dir;
  TJobResult r;
  dir.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    ReportError(r, Archive, FileName, Extra, ECode);
  };
  dir.SetArchiveFile(Archive);
  if (!PathExists(Archive) || !CanList(dir.ArcType())) return CannotOpen(Archive);
  dir.SetFileSpec({"*"});
  dir.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  dir.OnRead = [&](TObject* Sender, int64_t, int) {
    auto& d = *static_cast<TArcDir*>(Sender);
    ++r.Entries;
    std::printf("%" PRId64 "\t%08" PRIx32 "\t%s\n", d.UnpackedSize(), d.EntryCrc(), d.EntryName().c_str());
  };
  dir.Activate();
  return r.Exit();
}

// The format's extractor over Archive: extraction into Dir, or test mode when Dir is empty.
int RunExtractor(const std::string& Archive, TArcType Type, const std::string& Dir, const std::string* Password,
                 bool Overwrite, int Threads) {
  std::unique_ptr<TUnBase> extractor = CreateExtractorOf(Type);
  TUnBase& x = *extractor;
  TJobResult r;
  x.WorkerThreads = Threads;
  x.SetCreateStoredDirs(true);
  x.SetPasswordAttempts(1);
  x.SetTranslateOemChar(false);
  x.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    ReportError(r, Archive, FileName, Extra, ECode);
  };
  x.OnEnd = [&](TObject*, const std::string& FileName, bool Pass) {
    ++r.Entries;
    if (!Pass) r.Fail(FileName);
  };
  AnswerReadingEvents(x);
  x.OnFileExists = [](TObject*, const std::string&, std::string&, TOverwriteMode&) {};
  AnswerNextVolume(x, r);
  x.SetArchiveFile(Archive);
  x.SetArcType(Type);
  x.SetFileSpec({"*"});
  if (Password) x.SetPassword(*Password);
  if (Dir.empty()) {
    x.Test();
    return r.Exit();
  }
  x.SetExtractDir(Dir);
  x.SetUseStoredDirs(true);
  x.SetConfirmOverwrites(false);
  x.SetOverwriteMode(Overwrite ? omOverwrite : omSkip);
  x.Extract();
  return r.Exit();
}

int Extract(const std::string& Archive, const std::string& Dir, const std::string* Password, bool Overwrite,
            int Threads) {
  const TArcType type = ProbeType(Archive);
  if (!PathExists(Archive) || !CanExtract(type) || Dir.empty()) return CannotOpen(Archive);
  return RunExtractor(Archive, type, Dir, Password, Overwrite, Threads);
}

int Test(const std::string& Archive, const std::string* Password, int Threads) {
  const TArcType type = ProbeType(Archive);
  if (!PathExists(Archive) || !CanExtract(type)) return CannotOpen(Archive);
  // Types the integrity tester does not take (cabinets) are tested by their own extractor.
  if (!CanTestArcType(type)) return RunExtractor(Archive, type, "", Password, false, Threads);
  TZipCheck check;
  TJobResult r;
  check.WorkerThreads = Threads;
  check.OnError = [&](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    ReportError(r, Archive, FileName, Extra, ECode);
  };
  check.OnStatus = [&](TObject*, const std::string& FileName, bool Pass) {
    ++r.Entries;
    if (!Pass) r.Fail(FileName);
  };
  AnswerReadingEvents(check);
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

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "make-sfx" || cmd == "undo-sfx" || cmd == "split" || cmd == "join" || cmd == "comment" ||
      (cmd == "rename" && !args.empty() && qpbench::IsKeeperArchive(args[0])))
    return qpbench::KeeperMain(cmd, args);
  qpbench::FindArchiverLibraries();
  const bool sevenZipCreate = cmd == "create" && !args.empty() && LowerCaseStr(GetFileExt(args[0])) == ".7z";
  if (!sevenZipCreate && (cmd == "create" || cmd == "zip-create" || cmd == "update" || cmd == "delete" || cmd == "rename"))
    return qpbench::WriterMain(cmd == "zip-create" ? "create" : cmd, args);
  std::vector<std::string> pos;
  std::string password;
  bool hasPassword = false, overwrite = false;
  int threads = 0;  // worker threads of extract and test; 0 one per processor
  for (std::size_t i = 0; i < args.size(); ++i) {
    const int taken = qpbench::TakePasswordSwitch(args, i, password, hasPassword);
    if (taken < 0) return Usage();
    if (taken > 0) continue;
    if (args[i] == "--overwrite") {
      overwrite = true;
    } else if (args[i] == "--threads" && i + 1 < args.size() && !args[i + 1].empty() &&
               args[i + 1].find_first_not_of("0123456789") == std::string::npos && args[i + 1].size() < 4) {
      threads = std::stoi(args[++i]);
    } else if (args[i].rfind("--", 0) == 0) {
      return Usage();
    } else {
      pos.push_back(args[i]);
    }
  }
  const std::string* pw = hasPassword ? &password : nullptr;
  if (sevenZipCreate) return qpbench::SevenZipMain(cmd, pos, pw, false);
  if ((cmd == "list" || cmd == "extract" || cmd == "test") && !pos.empty() &&
      qpbench::IsSevenZipJob(pos[0], CanList(ProbeType(pos[0]))))
    return qpbench::SevenZipMain(cmd, pos, pw, overwrite);
  if (cmd == "list" && pos.size() == 1 && !hasPassword && !overwrite) return List(pos[0]);
  if (cmd == "extract" && pos.size() == 2) return Extract(pos[0], pos[1], pw, overwrite, threads);
  if (cmd == "test" && pos.size() == 1 && !overwrite) return Test(pos[0], pw, threads);
  return Usage();
}
