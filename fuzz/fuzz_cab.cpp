// Arbitrary bytes as a cabinet: the record reader on its own, then the directory reader's
// cabinet steps and the cabinet reader in test and extraction mode (through the cabinet layer
// of the build's program folder), into a private folder that is emptied after every input.
// Next cabinets of a set are never found: the walk ends at the first.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/formats/cab/CabFormat.h"
#include "engine/outside/DriverHelpers.h"
#include "engine/formats/cab/UnCab.h"
#include "engine/read/ArcDir.h"
#include "platform/paths.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzcabXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    // Fuzz programs run from build-fuzz/fuzz; the layer lies in the program folder beside it.
    qp::outside::SetArchiverLibraryFolder(qp::platform::ProgramDir() + "../bin/");
    return std::string(r ? r : "/tmp");
  }();
  return dir;
}

void Answer(TZipCommon& C) {
  C.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
  C.OnNextVolume = [](TObject*, std::string&, int, bool, bool& Cancel) { Cancel = true; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  qp::cab::CabDirectory records;
  (void)qp::cab::ReadCabDirectory(
      [&bytes](int64_t Pos, void* Buf, int32_t N) -> int32_t {
        if (Pos < 0 || Pos >= static_cast<int64_t>(bytes.size())) return 0;
        const int64_t n = std::min<int64_t>(N, static_cast<int64_t>(bytes.size()) - Pos);
        std::copy_n(bytes.data() + Pos, n, static_cast<char*>(Buf));
        return static_cast<int32_t>(n);
      },
      0, static_cast<int64_t>(bytes.size()), records);

  const std::string archive = WorkDir() + "/input.cab";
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
  dir.SetArcType(atCab);
  dir.SetFileSpec({"*"});
  dir.SetShowEmptyDirs(true);
  uint64_t sink = 0;
  dir.OnRead = [&sink](TObject* S, int64_t Offset, int N) {
    auto& d = *static_cast<TArcDir*>(S);
    sink += static_cast<uint64_t>(Offset) + static_cast<uint64_t>(N) + d.EntryName().size() + d.MethodName().size();
  };
  dir.Activate();

  for (int pass = 0; pass < 2; ++pass) {
    TUnCab cab;
    Answer(cab);
    cab.SetArchiveFile(archive);
    cab.SetArcType(atCab);
    cab.SetFileSpec({"*"});
    cab.SetExtractDir(out);
    cab.SetOverwriteMode(omOverwrite);
    if (pass == 0)
      cab.Test();
    else
      cab.Extract();
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  return static_cast<int>(sink & 0);
}
