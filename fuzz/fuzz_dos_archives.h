// Shared by the ARC, ARJ, Zoo, cabinet, tar and gzip fuzz targets: arbitrary bytes written to
// a private folder as an archive of the given type, listed, tested and extracted (emptied
// after every input), then the target folder checked.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "fuzz_target_folder.h"

namespace qpfuzz {

// The folder is created once per process, on the first call, and every later input reuses it.
// mkdtemp overwrites the trailing X characters in place, so it needs the mutable string.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "qpfuzzdosXXXXXX").string();
    const char* r = ::mkdtemp(t.data());
    return std::string(r ? r : "/tmp");
  }();
  return dir;
}

// Installs callbacks that answer every question without a user, so listing and extraction run
// unattended.
inline void Answer(TZipCommon& C) {
  C.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
  // Goes on only when the volume asked for already exists; otherwise it cancels.
  C.OnNextVolume = [](TObject*, std::string&, int, bool FExists, bool& Cancel) { Cancel = !FExists; };
  C.OnGetPassword = [](TObject*, const std::string&, std::string& Password, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) {
    Password = "x";
    TryAgain = true;
  };
}

// Writes the input over the archive file of the previous run, lists it, then runs the extractor
// twice, first testing and then extracting.
inline void ReadArchive(const uint8_t* Data, size_t Size, TArcType Type, const char* Name) {
  const std::string archive = WorkDir() + "/" + Name;
  const std::string out = WorkDir() + "/out";
  {
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) return;
    if (Size) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  TArcDir dir;
  Answer(dir);
  dir.SetArchiveFile(archive);
  dir.SetArcType(Type);
  dir.SetFileSpec({"*"});
  dir.SetShowEmptyDirs(true);
  dir.OnRead = [](TObject*, int64_t, int) {};
  dir.Activate();
  for (const bool test : {true, false}) {
    // A new extractor for each pass keeps the state of the test pass out of the extraction.
    std::unique_ptr<TUnBase> x = CreateExtractorOf(Type);
    Answer(*x);
    x->SetArchiveFile(archive);
    x->SetArcType(Type);
    x->SetExtractDir(out);
    x->SetFileSpec({"*"});
    x->SetUseStoredDirs(true);
    x->SetCreateStoredDirs(true);
    x->SetPasswordAttempts(2);
    x->SetConfirmOverwrites(false);
    x->SetOverwriteMode(omOverwrite);
    if (test)
      x->Test();
    else
      x->Extract();
  }
  // Must run before the removal below, which deletes the tree it inspects.
  qpfuzz::CheckTargetFolder(WorkDir(), Name, out);
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, for example when nothing
  // was extracted.
  std::filesystem::remove_all(out, ec);
}

}  // namespace qpfuzz
