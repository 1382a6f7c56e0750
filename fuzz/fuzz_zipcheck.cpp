// Arbitrary bytes through the tester: the type found by the directory reader's probe, the
// extractor from the table of formats, every entry tested (nothing is written). The seeds in
// fuzz/seeds/zipcheck are the hostile zips the tester must refuse: many central records over
// one local entry, sizes that reach past the central directory, a bare signature.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzzipcheckXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp");
  }();
  return dir;
}

void Answer(TZipCommon& C) {
  C.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
  C.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  C.OnNextVolume = [](TObject*, std::string&, int, bool FExists, bool& Cancel) { Cancel = !FExists; };
  C.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) { TryAgain = false; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string archive = WorkDir() + "/input.zip";
  {
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) return 0;
    if (Size) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  TArcDir probe;
  Answer(probe);
  probe.SetArchiveFile(archive);
  const TArcType type = probe.ArcType();

  TZipCheck check;
  Answer(check);
  uint64_t seen = 0;
  check.OnStatus = [&seen](TObject*, const std::string& Name, bool Pass) { seen += Name.size() + (Pass ? 1 : 0); };
  check.SetArchiveFile(archive);
  check.SetArcType(type == atNA || type == atUnknown ? atZip : type);
  check.SetFileSpec({"*"});
  check.SetPassword("x");
  check.SetPasswordAttempts(1);
  check.Activate();
  (void)seen;
  return 0;
}
