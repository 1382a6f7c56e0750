// qpbench's 7z jobs: 7z archives are no archive type of the engine's table; the programs send
// them to the 7-Zip driver (TArchiveFile with TSevenZip32), and so does qpbench. list prints
// what the library's listing gives, extract and test run its commands, create packs paths
// relative to the current folder. A password goes to the driver's password switch, which the
// library hands to 7zz on its standard input.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/qpbench.h"
#include "engine/base/DriverHelpers.h"
#include "engine/base/Gbls.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/outside/SevenZip32.h"

namespace qpbench {

namespace {

// The driver's result as qpbench's exit status: 1 when files were left out, 2 otherwise.
int ExitOf(int Result, TArchiveFile& F) {
  if (Result == ARC_OK) return 0;
  const std::string text = F.GetOutput();
  if (!text.empty()) std::fprintf(stderr, "%s", text.c_str());
  std::fprintf(stderr, "qpbench: 7-Zip result %d\n", Result);
  return Result == ARC_WARNING ? 1 : 2;
}

bool Open(TArchiveFile& F, const std::string& Archive) {
  try {
    F.SetFileName(Absolute(Archive));
    F.SetArchiverType(at7z);
    F.SetOutputSize(1 << 20);
    return true;
  } catch (const EArchiver& e) {
    std::fprintf(stderr, "qpbench: %s\n", e.what());
    return false;
  }
}

}  // namespace

bool IsSevenZipJob(const std::string& Archive, bool EngineKnowsIt) {
  if (EngineKnowsIt) return false;
  return LowerCaseStr(GetFileExt(Archive)) == ".7z" || CanSevenZipOpen(Archive);
}

int SevenZipMain(const std::string& Command, const std::vector<std::string>& Positional, const std::string* Password,
                 bool Overwrite) {
  TArchiveFile f;
  if (Positional.empty() || !Open(f, Positional[0])) return 2;
  TArchiverOptions& o = f.Options();
  if (Password) o.Setjob(*Password);
  try {
    if (Command == "list") {
      if (f.OpenArchive(nullptr, 0)) {
        std::fprintf(stderr, "qpbench: cannot open %s as an archive\n", Positional[0].c_str());
        return 2;
      }
      TArchiverMemberInfo m;
      for (int r = f.FindFirst("*", m); r == 0; r = f.FindNext(m)) {
        const bool folder = std::string(m.Attribute).find('D') != std::string::npos;
        std::printf("%" PRIu64 "\t%08" PRIx32 "\t%s%s\n", m.OriginalSize64, m.Crc, m.FileName, folder ? "/" : "");
      }
      f.CloseArchive();
      return 0;
    }
    if (Command == "extract" && Positional.size() == 2) {
      o.Setx(1);
      if (Overwrite) o.Setc(1);
      return ExitOf(f.Extract(nullptr, nullptr, {}, Absolute(Positional[1])), f);
    }
    if (Command == "test" && Positional.size() == 1) {
      o.Setjso(10);
      return ExitOf(f.Extract(nullptr, nullptr, {}, ""), f);
    }
    if (Command == "create" && Positional.size() >= 2) {
      o.Setjc(1);  // as the programs: a named file is only itself, a folder brings its tree
      o.Setgyo(1);
      o.Setjso(2);
      std::vector<std::string> names(Positional.begin() + 1, Positional.end());
      return ExitOf(f.Pack(nullptr, nullptr, names, ""), f);
    }
  } catch (const EArchiver& e) {
    std::fprintf(stderr, "qpbench: %s\n", e.what());
    return 2;
  }
  return 2;
}

}  // namespace qpbench
