// Shared by the zip reading targets: a private work folder and the answers every event gets
// (go on past damaged headers, no second password, no missing volume asked for).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/component/Base.h"

namespace qpfuzz {

// A private folder made once per process; Prefix names it below the temporary folder.
inline std::string MakeWorkDir(const char* Prefix) {
  std::string t = (std::filesystem::temp_directory_path() / (std::string(Prefix) + "XXXXXX")).string();
  const char* r = ::mkdtemp(t.data());
  return std::string(r ? r : "/tmp");
}

inline void Answer(TZipCommon& C) {
  C.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
  C.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  C.OnNextVolume = [](TObject*, std::string&, int, bool FExists, bool& Cancel) { Cancel = !FExists; };
  C.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                       bool& TryAgain) { TryAgain = false; };
}

// Writes the input to Name; false when it cannot.
inline bool WriteInput(const std::string& Name, const uint8_t* Data, size_t Size) {
  FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  if (Size) std::fwrite(Data, 1, Size, f);
  std::fclose(f);
  return true;
}

}  // namespace qpfuzz
