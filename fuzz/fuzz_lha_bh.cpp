// Arbitrary bytes as an LHA or BH archive: listed by the directory reader, tested and
// extracted by the format's extractor (into a private folder that is checked and removed
// after every input). The first byte chooses the format: LHA, an LHA self-extractor, BH, or
// BH with a password (for the encrypted entries).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/formats/bh/UnBH.h"
#include "engine/formats/lha/UnLha.h"
#include "engine/read/ArcDir.h"
#include "fuzz_target_folder.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzlhabhXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  static const TArcType types[4] = {atLha, atLhaExe, atBh, atBh};
  const int pick = Data[0] & 3;
  const TArcType type = types[pick];
  ++Data;
  --Size;
  const std::string archive = WorkDir() + "/input.arc";
  const std::string out = WorkDir() + "/out";
  {
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) return 0;
    if (Size) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  const auto quiet = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};

  TArcDir dir;
  dir.OnError = quiet;
  dir.SetArchiveFile(archive);
  dir.SetArcType(type);
  dir.SetFileSpec({"*"});
  dir.SetShowEmptyDirs(true);
  uint64_t sink = 0;
  dir.OnRead = [&sink, &dir](TObject*, int64_t Offset, int N) {
    sink += static_cast<uint64_t>(Offset) + static_cast<uint64_t>(N) + dir.EntryName().size() +
            static_cast<uint64_t>(dir.PackedSize()) + dir.EntryCrc();
  };
  dir.Activate();

  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<TUnBase> x;
    if (type == atBh)
      x = std::make_unique<TUnBh>();
    else
      x = std::make_unique<TUnLha>();
    x->OnError = quiet;
    x->OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                          bool& TryAgain) { TryAgain = false; };
    x->SetCreateStoredDirs(true);
    x->SetArchiveFile(archive);
    x->SetArcType(type);
    x->SetExtractDir(out);
    x->SetFileSpec({"*"});
    x->SetOverwriteMode(omOverwrite);
    x->SetPasswordAttempts(1);
    if (pick == 3) x->SetPassword("x");
    if (pass == 0)
      x->Test();
    else
      x->Extract();
  }
  qpfuzz::CheckTargetFolder(WorkDir(), "input.arc", out);
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  (void)sink;
  return 0;
}
