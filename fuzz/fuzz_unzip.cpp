// Arbitrary bytes as a zip archive: listed by the directory reader, tested and extracted by
// the zip extractor (into a private folder that is checked and removed after every input).
// The seed in fuzz/seeds/unzip holds links and names that lead out of the target.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/read/ArcDir.h"
#include "engine/formats/zip/UnZIP.h"
#include "fuzz_target_folder.h"
#include "fuzz_zip_common.h"

static const std::string kWorkDir = qpfuzz::MakeWorkDir("qpfuzzunzip");

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string archive = kWorkDir + "/input.zip";
  const std::string out = kWorkDir + "/out";
  if (!qpfuzz::WriteInput(archive, Data, Size)) return 0;

  TArcDir dir;
  qpfuzz::Answer(dir);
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
    qpfuzz::Answer(unzip);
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
  qpfuzz::CheckTargetFolder(kWorkDir, "input.zip", out);
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  (void)sink;
  return 0;
}
