// Our extractor stub: the program in front of a self-extracting archive. It finds the archive
// appended to itself and lists, tests or extracts it through the engine.
//
//   NAME [DIR] [--overwrite] [--password-stdin]   extract into DIR (default: the current folder)
//   NAME --list                                    list the entries
//   NAME --test [--password-stdin]                 test every entry
//   NAME --help
//
// Names that would leave the folder, absolute names and links pointing out are refused by
// the extraction driver. Existing files are kept unless --overwrite is given.
// Exit status: 0 every entry succeeded, 1 some entry failed (their names on standard error),
// 2 the archive could not be used or the arguments are wrong.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "platform/paths.h"

// The stub's own length goes here after linking (qpsfxmark); detection reads it.
extern "C" {
__attribute__((used)) volatile const char QpSfxArchiveOffset[] = "QPSFX-ARCHIVE-OFFSET=000000000000";
}

namespace {

const char* gName = "sfx";

struct TRun {
  std::set<std::string> Failed;
  bool Unusable = false;
  int Exit() const {
    if (Unusable) return 2;
    for (const std::string& n : Failed) std::fprintf(stderr, "%s\n", n.c_str());
    return Failed.empty() ? 0 : 1;
  }
};

int Help() {
  std::printf(
      "usage: %s [DIR] [--overwrite] [--password-stdin]   extract into DIR (default: here)\n"
      "       %s --list                                    list the entries\n"
      "       %s --test [--password-stdin]                 test every entry\n",
      gName, gName, gName);
  return 0;
}

int Usage() {
  std::fprintf(stderr, "%s: wrong arguments (--help tells them)\n", gName);
  return 2;
}

TOnError Reporter(TRun& R, const std::string& Self) {
  return [&R, Self](TObject*, const std::string& FileName, const std::string& Extra, const std::string&, int ECode) {
    std::fprintf(stderr, "%s: %d %s%s%s%s\n", gName, ECode, LoadEngineMessage(ECode).c_str(),
                 FileName.empty() ? "" : ": ", FileName.c_str(), Extra.empty() ? "" : (" (" + Extra + ")").c_str());
    if (FileName.empty() || FileName == Self || ECode == ERR_BAD_FILE_HEADER || ECode == ERR_FILE_NOT_FOUND)
      R.Unusable = true;
    else
      R.Failed.insert(FileName);
  };
}

void Quiet(TZipCommon& C) {
  C.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) { TryAgain = false; };
  C.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  C.OnNestedTarFile = [](TObject*, const std::string&, bool& Go) { Go = false; };
}

bool ReadPassword(std::string& Password) {
  Password.clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    Password += c;
    if (Password.size() > 4096) return false;
  }
  if (!Password.empty() && Password.back() == '\r') Password.pop_back();
  return !Password.empty();
}

int List(const std::string& Self) {
  TArcDir dir;
  TRun r;
  dir.OnError = Reporter(r, Self);
  dir.SetArchiveFile(Self);
  if (!ArcDirStepsOf(dir.ArcType())) {
    std::fprintf(stderr, "%s: no archive is appended to this program\n", gName);
    return 2;
  }
  dir.SetFileSpec({"*"});
  dir.OnRead = [](TObject* Sender, int64_t, int) {
    auto& d = *static_cast<TArcDir*>(Sender);
    std::printf("%12" PRId64 "  %s\n", d.UnpackedSize(), d.EntryName().c_str());
  };
  dir.Activate();
  return r.Exit();
}

int Test(const std::string& Self, TArcType Type, const std::string* Password) {
  TZipCheck check;
  TRun r;
  check.OnError = Reporter(r, Self);
  check.OnStatus = [&r](TObject*, const std::string& FileName, bool Pass) {
    if (!Pass) r.Failed.insert(FileName);
  };
  Quiet(check);
  check.SetArchiveFile(Self);
  check.SetArcType(Type);
  check.SetFileSpec({"*"});
  check.SetPasswordAttempts(1);
  if (Password) check.SetPasswords({*Password});
  check.Activate();
  return r.Exit();
}

int Extract(const std::string& Self, TArcType Type, const std::string& Dir, const std::string* Password,
            bool Overwrite) {
  std::unique_ptr<TUnBase> extractor = CreateExtractorOf(Type);
  TUnBase& x = *extractor;
  TRun r;
  x.OnError = Reporter(r, Self);
  x.OnEnd = [&r](TObject*, const std::string& FileName, bool Pass) {
    if (!Pass) r.Failed.insert(FileName);
  };
  Quiet(x);
  x.OnFileExists = [](TObject*, const std::string&, std::string&, TOverwriteMode&) {};
  x.SetCreateStoredDirs(true);
  x.SetPasswordAttempts(1);
  x.SetArchiveFile(Self);
  x.SetArcType(Type);
  x.SetExtractDir(Dir);
  x.SetFileSpec({"*"});
  x.SetUseStoredDirs(true);
  x.SetConfirmOverwrites(false);
  x.SetOverwriteMode(Overwrite ? omOverwrite : omSkip);
  if (Password) x.SetPassword(*Password);
  x.Extract();
  return r.Exit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) gName = argv[0];
  bool list = false, test = false, overwrite = false, hasPassword = false;
  std::string password;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Help();
    if (a == "--list") {
      list = true;
    } else if (a == "--test") {
      test = true;
    } else if (a == "--overwrite") {
      overwrite = true;
    } else if (a == "--password-stdin") {
      if (hasPassword || !ReadPassword(password)) return Usage();
      hasPassword = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) pos.push_back(argv[i]);
    } else if (a.rfind("-", 0) == 0) {
      return Usage();
    } else {
      pos.push_back(a);
    }
  }
  if ((list && test) || pos.size() > 1 || ((list || test) && !pos.empty()) || (list && (overwrite || hasPassword)))
    return Usage();

  const std::string self = qp::platform::ProgramPath();
  if (self.empty()) {
    std::fprintf(stderr, "%s: cannot read this program's own file\n", gName);
    return 2;
  }
  if (list) return List(self);
  TArcDir probe;
  probe.SetArchiveFile(self);
  const TArcType type = probe.ArcType();
  const TFormatInfo* format = FormatOf(type);
  if (!format || !format->CreateExtractor) {
    std::fprintf(stderr, "%s: no archive that can be extracted is appended to this program\n", gName);
    return 2;
  }
  const std::string* pw = hasPassword ? &password : nullptr;
  if (test) return Test(self, type, pw);
  std::string dir = pos.empty() ? qp::platform::CurrentDir() : qp::platform::AbsolutePath(pos[0]);
  if (dir.empty() || (!DirExists(dir) && !CreateDirPath(dir))) {
    std::fprintf(stderr, "%s: %d %s: %s\n", gName, ERR_CREATING_DIR, LoadEngineMessage(ERR_CREATING_DIR).c_str(),
                 dir.c_str());
    return 2;
  }
  return Extract(self, type, AppendBackslash(dir), pw, overwrite);
}
