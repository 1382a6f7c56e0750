// Arbitrary bytes as a UU, XX or Base64 text file (begin lines, tables, MIME header blocks):
// listed by the directory reader, tested, and extracted into a private folder that is emptied
// after every input. Whatever the names say, nothing may appear beside that folder. The first
// byte picks the algorithm the caller asks for.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/formats/uue/UUDecode.h"
#include "engine/read/ArcDir.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzuueXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp");
  }();
  return dir;
}

void Answer(TZipCommon& C) {
  C.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
  // Continuation volumes are never there.
  C.OnNextVolume = [](TObject*, std::string&, int, bool FExists, bool& Cancel) { Cancel = !FExists; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const std::string input = WorkDir() + "/input.uue";
  const std::string out = WorkDir() + "/out";
  {
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(Data + 1, 1, Size - 1, f);
    std::fclose(f);
  }
  const TDecodeMethod algorithm = static_cast<TDecodeMethod>(Data[0] % 3);

  TArcDir dir;
  Answer(dir);
  dir.SetArchiveFile(input);
  dir.SetArcType(atUUE);
  dir.SetFileSpec({"*"});
  dir.OnRead = [](TObject*, int64_t, int) {};
  dir.Activate();

  for (const bool test : {true, false}) {
    TUUDecode d;
    Answer(d);
    d.SetAlgorithm(algorithm);
    d.SetArchiveFile(input);
    d.SetArcType(atUUE);
    d.SetExtractDir(out);
    d.SetFileSpec({"*"});
    d.SetConfirmOverwrites(false);
    d.SetOverwriteMode(omOverwrite);
    if (test)
      d.Test();
    else
      d.Extract();
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(WorkDir(), ec)) {
    const std::string name = e.path().filename();
    if (name != "input.uue" && name != "out") __builtin_trap();  // something left the target folder
  }
  std::filesystem::remove_all(out, ec);
  return 0;
}
