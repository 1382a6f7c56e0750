// Arbitrary bytes as a zip for TZipKeeper (directory, comment, rename, split and join of the
// set it wrote), as a self-extractor for TUnSfx, and as the archive TMakeSFX rebases (in
// memory). Files go to a private folder that is emptied after every input.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/formats/zip/ZipKeeper.h"
#include "engine/io/Streams.h"
#include "engine/selfextract/MakeSfx.h"
#include "engine/selfextract/UnSfx.h"

namespace {

// The folder is made on the first call only; later inputs in the same process get the same path,
// so the clean-up must empty it but leave it in place.
const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzkeeperXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp");
  }();
  return dir;
}

void Write(const std::string& Name, const uint8_t* Data, size_t Size) {
  FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f) return;
  if (Size) std::fwrite(Data, 1, Size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string dir = WorkDir();
  const std::string archive = dir + "/input.zip";
  Write(archive, Data, Size);

  {
    TZipKeeper k;
    k.SetUnattended(true);
    k.SetHowToDelete(htdFinal);
    k.SetUseDirOnlyEntries(true);
    k.SetZipFileName(archive);
    // Adding up the sizes makes the run read the comment and each entry's name and comment; the
    // sum itself is not used.
    size_t sink = k.GetZipComment().size();
    for (const ZipDirEntry& e : k.ZipContents()) sink += e.FileName.size() + e.FileComment.size();
    // The empty check must come first because element 0 is taken as the name to rename.
    if (!k.ZipContents().empty()) k.RenameEntries({{k.ZipContents()[0].FileName, "renamed", 0}});
    k.SetMaxVolumeSize(64 * 1024);
    k.SetMinFreeVolumeSize(1024);
    k.SetSpanOptions({spCompatName});
    std::filesystem::create_directories(dir + "/set");
    // Joining is tried only after the split returned 0, so the join reads a set this same object
    // wrote.
    if (k.WriteSpannedSet(archive, dir + "/set/s.zip") == 0) {
      std::string out = dir + "/joined.zip";
      k.JoinSpannedSet(dir + "/set/s.zip", out);
    }
    k.SetZipComment("fuzz");
    (void)sink;
  }
  {
    // The keeper worked on this path with rename and comment calls, so the raw input is written
    // again for the extractor to start from the fuzzer's bytes.
    Write(archive, Data, Size);
    TUnSfx u;
    u.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
    u.OnFileExists = [](TObject*, const std::string&, TDateTime, TOverwriteMode& M) { M = omOverwrite; };
    // Exceptions derived from std::exception count as a normal refusal of bad input; any other
    // type still ends the run.
    try {
      u.SetArchiveFile(archive);
      u.SetOutFilename(dir + "/undone.zip");
      if (!u.OutFilename().empty()) u.ExtractArchive();
    } catch (const std::exception&) {
    }
  }
  {
    TMemoryStream32 m;
    if (Size) m.Write(Data, static_cast<int32_t>(Size));
    TMakeSFX s;
    s.RebaseCentralDirectory(m, 1000);
    s.FixJarLocalHeaders(m);
  }

  // With an error code, a failed listing or removal does not throw out of the fuzz target.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
  return 0;
}
