// Helpers of the cabinet tests: the layer bound from the build's program folder, runs of the
// reader, the writer and the directory reader with their events collected, folder trees as
// name -> content maps, and the peer tools.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../support/TestSupport.h"
#include "../support/TreeSnapshot.h"
#include "engine/base/DriverHelpers.h"
#include "engine/formats/cab/MakeCab.h"
#include "engine/formats/cab/UnCab.h"
#include "engine/read/ArcDir.h"

namespace cabt {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// The peers.
inline const std::string kGcab = "/usr/bin/gcab";
inline const std::string k7zz = "/usr/bin/7zz";
inline const std::string kCabextract = "/usr/bin/cabextract";
inline const std::string kLsar = "/usr/bin/lsar";
inline const std::string kUnar = "/usr/bin/unar";

// The tests run from build/tests, not from the program folder: the library folder is named.
inline void BindLayer() { qp::outside::SetArchiverLibraryFolder(QP_BIN_DIR); }

// The sample cabinets kept in the repository.
inline std::string Samples() { return std::string(QP_SOURCE_DIR) + "/tests/fixtures/cab"; }

inline bool HaveTool(const std::string& Path) { return ::access(Path.c_str(), X_OK) == 0; }

// Every file below Root by its path relative to Root (a link as "-> target", never followed).
inline Tree ReadTree(const std::string& Root) { return qp::test::TreeContents(Root, false); }

// A tree as lines of name, size and a short hash: readable when two trees differ.
inline std::string Describe(const Tree& T) {
  std::string out;
  for (const auto& [name, data] : T) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    out += name + " " + std::to_string(data.size()) + " " + std::to_string(h % 1000000007) + "\n";
  }
  return out;
}

// What a reader or writer run reported.
struct Events {
  int Done = 0;
  std::vector<std::pair<std::string, bool>> Ends;
  std::vector<std::pair<std::string, int>> Errors;  // file name, message id
  std::vector<std::string> VolumesAsked;
  bool HasError(int Code) const {
    for (const auto& e : Errors)
      if (e.second == Code) return true;
    return false;
  }
  int Failed() const {
    int n = 0;
    for (const auto& e : Ends) n += !e.second;
    return n;
  }
};

template <class Component>
void Collect(Component& C, Events& E) {
  C.OnError = [&E](TObject*, const std::string& FileName, const std::string&, const std::string&, int Code) {
    E.Errors.emplace_back(FileName, Code);
  };
  C.OnEnd = [&E](TObject*, const std::string& FileName, bool Pass) { E.Ends.emplace_back(FileName, Pass); };
}

// Extracts (Test false) or tests Archive; the next cabinets of a set are taken from beside it
// unless Volume answers (Volume: the name asked for -> the name to use, empty to refuse).
inline Events RunReader(const std::string& Archive, const std::string& Dir, bool Test = false,
                        std::function<void(TUnCab&)> Setup = {},
                        std::function<std::string(const std::string&)> Volume = {}) {
  BindLayer();
  Events e;
  TUnCab u;
  Collect(u, e);
  u.SetArchiveFile(Archive);  // detects the type and where the cabinet starts
  u.SetExtractDir(Dir);
  u.SetFileSpec({"*"});
  u.SetOverwriteMode(omOverwrite);
  u.OnNextVolume = [&e, Volume](TObject*, std::string& Name, int, bool, bool& Cancel) {
    e.VolumesAsked.push_back(Name);
    const std::string answer = Volume ? Volume(Name) : std::string();
    if (answer.empty())
      Cancel = true;
    else
      Name = answer;
  };
  if (Setup) Setup(u);
  e.Done = Test ? u.Test() : u.Extract();
  return e;
}

// One listed entry.
struct Listed {
  std::string Name;
  int64_t Size = 0;
  std::string Method;
  std::string Volume;
  uint32_t DosDate = 0;
};

inline std::vector<Listed> RunLister(const std::string& Archive, Events* E = nullptr,
                                     std::function<void(TArcDir&)> Setup = {}) {
  std::vector<Listed> out;
  TArcDir d;
  d.SetArchiveFile(Archive);
  d.SetFileSpec({"*"});
  d.OnRead = [&](TObject*, int64_t, int) {
    out.push_back({d.EntryName(), d.UnpackedSize(), d.MethodName(), d.VolumeName(), d.EntryDosDate()});
  };
  if (E) d.OnError = [E](TObject*, const std::string& F, const std::string&, const std::string&, int Code) {
    E->Errors.emplace_back(F, Code);
  };
  if (Setup) Setup(d);
  d.Activate();
  return out;
}

// Writes a cabinet of Files (paths below Root, stored relative to Root).
inline Events RunWriter(const std::string& Archive, const std::string& Root, TCompressMethod Method,
                        std::function<void(TMakeCab&)> Setup = {}) {
  BindLayer();
  Events e;
  TMakeCab w;
  Collect(w, e);
  w.SetArchiveFile(Archive);
  w.SetCompressMethod(Method);
  w.SetStoredDirNames(sdRelative);
  w.SetRecurseDirs(true);
  w.SetFileSpec({Root + "/*"});
  if (Setup) Setup(w);
  e.Done = w.Compress();
  return e;
}

}  // namespace cabt
