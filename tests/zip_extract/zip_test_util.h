// Helpers of the zip extraction tests: temporary folders, outside tools, trees to pack and
// compare, and runs of the extractor through its properties and events.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/formats/zip/UnZIP.h"
#include "tests/support/TestSupport.h"

namespace zt {

namespace fs = std::filesystem;

class TmpDir {
 public:
  const fs::path& path() const { return p_; }
  fs::path operator/(const std::string& s) const { return p_ / s; }

 private:
  qp::test::TempDir dir_{"qpzip"};
  fs::path p_ = dir_.Path();
};

// Runs a shell command line (test fixtures only); returns the exit status.
int Sh(const std::string& Cmd);
// Single-quoted for the shell.
std::string Q(const fs::path& P);
bool Have(const std::string& Tool);
using qp::test::ReadFile;
// Creates the missing folders first.
inline void WriteFile(const fs::path& P, const std::string& Data) { qp::test::WriteFileMakingFolders(P, Data); }
// Deterministic bytes: text that compresses, or noise that does not.
std::string TextBytes(std::size_t N, unsigned Seed);
std::string NoiseBytes(std::size_t N, unsigned Seed);

// A small tree: text, noise, an empty file, nested folders, an empty folder, a read-only
// file, fixed modification times; with Link, a relative symbolic link inside the tree.
void MakeTree(const fs::path& Root, bool Link);

struct Node {
  char Type = '?';  // f file, d folder, l link
  std::string Data;  // file content or link target
  int64_t MTime = 0;
  bool ReadOnly = false;
};
std::map<std::string, Node> Snapshot(const fs::path& Root);
// Same names, kinds, contents, link targets and read-only state; file times within the
// two seconds of a DOS date. Returns the differences (empty when the trees agree).
// Times is false for archives made in another time zone: a DOS date carries none.
std::vector<std::string> CompareTrees(const fs::path& Ref, const fs::path& Ours, bool Times = true);

struct RunResult {
  int Done = 0;
  std::vector<std::string> Passed;
  std::vector<std::string> Failed;
  std::vector<std::pair<int, std::string>> Errors;  // id and file name
  int VolumeAsks = 0;
  int CorruptHeaderAsks = 0;
  bool HasError(int Id) const;
  bool HasError(int Id, const std::string& NamePart) const;
};

struct RunOptions {
  std::string Password;
  bool Test = false;             // Test() instead of Extract()
  bool AnswerVolumes = true;     // OnNextVolume assigned (takes existing files, cancels others)
  bool AnswerCorrupt = true;     // OnCorruptZipHeader assigned (goes on)
  std::function<void(TUnZip&)> Setup;
};

// The archive's type as the program's type probe (a directory reader) sees it.
TArcType ProbeType(const fs::path& Archive);
// Extracts (or tests) Archive into Dir as the programs do.
RunResult RunUnZip(const fs::path& Archive, const fs::path& Dir, const RunOptions& Options = {});

}  // namespace zt
