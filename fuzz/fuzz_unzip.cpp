// Arbitrary bytes as a zip archive: listed by the directory reader, tested and extracted by
// the zip extractor (into a private folder that is removed after every input).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/read/ArcDir.h"
#include "engine/formats/zip/UnZIP.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzunzipXXXXXX").string();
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
  const std::string out = WorkDir() + "/out";
  {
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) return 0;
    if (Size) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }

  TArcDir dir;
  Answer(dir);
  dir.SetArchiveFile(archive);
  const TArcType type = dir.ArcType();
  dir.SetFileSpec({"*"});
  dir.SetShowEmptyDirs(true);
  uint64_t sink = 0;
  dir.OnRead = [&sink](TObject* S, int64_t Offset, int N) {
    auto& d = *static_cast<TArcDir*>(S);
    sink += static_cast<uint64_t>(Offset) + static_cast<uint64_t>(N) + d.EntryName().size() + d.MethodName().size() +
            static_cast<uint64_t>(d.PackedSize()) + d.EntryCrc() + d.EntryComment().size();
  };
  dir.Activate();

  for (int pass = 0; pass < 2; ++pass) {
    TUnZip unzip;
    Answer(unzip);
    unzip.SetCreateStoredDirs(true);
    unzip.SetPasswordAttempts(1);
    unzip.SetArchiveFile(archive);
    unzip.SetArcType(type == atNA || type == atUnknown ? atZip : type);
    unzip.SetExtractDir(out);
    unzip.SetFileSpec({"*"});
    unzip.SetPassword("x");
    unzip.SetOverwriteMode(omOverwrite);
    if (pass == 0)
      unzip.Test();
    else
      unzip.Extract();
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  (void)sink;
  return 0;
}
