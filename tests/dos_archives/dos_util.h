// Helpers of the ARC, ARJ and Zoo tests: one extraction, test or listing run with its events
// recorded, the peer tools, and byte patching.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "tests/support/TestSupport.h"

namespace dos {

// Absolute paths, so Have checks the very file that a test later runs, with no search through
// PATH.
inline const std::string kArc = "/usr/bin/arc";
inline const std::string kNomarch = "/usr/bin/nomarch";
inline const std::string kArj = "/usr/bin/arj";
inline const std::string kLsar = "/usr/bin/lsar";
inline const std::string kUnar = "/usr/bin/unar";
inline const std::string kPython = "/usr/bin/python3";

// Asks the system whether the real user may execute the path. A tool that is not installed gives
// false, which lets a test skip itself or leave out its peer comparison.
inline bool Have(const std::string& Tool) { return ::access(Tool.c_str(), X_OK) == 0; }

// What one run reported: Errors keeps the codes in the order they came, repeats included, and Ends
// holds a name and pass flag for each OnEnd event. Result is the return value of Test or Extract
// and stays 0 when no extractor was found.
struct TLog {
  int Result = 0;
  std::vector<int> Errors;
  std::vector<std::pair<std::string, bool>> Ends;
  bool HasError(int Code) const {
    for (int e : Errors)
      if (e == Code) return true;
    return false;
  }
  // Adds the pass flags as 0 or 1, so ends of true, false, true give 2.
  int Passed() const {
    int n = 0;
    for (const auto& e : Ends) n += e.second;
    return n;
  }
};

// Extracts (Dir given) or tests (Dir empty) through the extractor the table gives for the
// detected type.
inline TLog Run(const std::string& Archive, const std::string& Dir, const std::function<void(TUnBase&)>& Setup = {}) {
  // The handlers set below write to log by reference. It is declared before x and so is destroyed
  // after it.
  TLog log;
  TArcDir probe;
  probe.SetArchiveFile(Archive);
  std::unique_ptr<TUnBase> x = CreateExtractorOf(probe.ArcType());
  if (!x) {
    ADD_FAILURE() << "no extractor for " << Archive << " (" << EnumName(probe.ArcType()) << ")";
    return log;
  }
  x->OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int ECode) {
    log.Errors.push_back(ECode);
  };
  x->OnEnd = [&](TObject*, const std::string& FileName, bool Pass) { log.Ends.emplace_back(FileName, Pass); };
  x->SetArchiveFile(Archive);
  x->SetArcType(probe.ArcType());
  if (!Dir.empty()) x->SetExtractDir(Dir);
  x->SetFileSpec({"*"});
  x->SetUseStoredDirs(true);
  x->SetCreateStoredDirs(true);
  x->SetConfirmOverwrites(false);
  x->SetOverwriteMode(omOverwrite);
  // Setup comes after the defaults and before the run, so a test can override any setting made
  // above.
  if (Setup) Setup(*x);
  log.Result = Dir.empty() ? x->Test() : x->Extract();
  return log;
}

struct TListed {
  std::string Name;
  int64_t Size = 0;
  uint32_t Crc = 0;
  int Method = 0;
};

// Collects the entries through the OnRead events that Activate raises. Errors and Comment are
// optional: with null pointers the codes are dropped and the comment is not read.
inline std::vector<TListed> List(const std::string& Archive, std::vector<int>* Errors = nullptr,
                                 std::string* Comment = nullptr) {
  std::vector<TListed> out;
  TArcDir d;
  d.SetArchiveFile(Archive);
  d.SetFileSpec({"*"});
  d.SetShowEmptyDirs(true);
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int ECode) {
    if (Errors) Errors->push_back(ECode);
  };
  // Copies the values out at once, because d's getters speak of the entry it stands on now.
  d.OnRead = [&](TObject*, int64_t, int) { out.push_back({d.EntryName(), d.UnpackedSize(), d.EntryCrc(), d.MethodId()}); };
  d.Activate();
  if (Comment) *Comment = d.ArchiveComment();
  return out;
}

// The existence check comes before the comparison, so a missing A fails even where B is empty.
inline ::testing::AssertionResult SameFile(const std::string& A, const std::string& B) {
  const std::string a = qp::test::ReadFile(A), b = qp::test::ReadFile(B);
  if (!std::filesystem::exists(A)) return ::testing::AssertionFailure() << A << " missing";
  if (a == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << A << " differs (" << a.size() << " and " << b.size() << " bytes)";
}

inline qp::test::RunOptions InDir(const std::string& Dir) {
  qp::test::RunOptions r;
  r.Cwd = Dir;
  return r;
}

// Replaces the first occurrence of From (same length) in a file.
inline bool Patch(const std::string& File, const std::string& From, const std::string& To) {
  std::string d = qp::test::ReadFile(File);
  const std::size_t at = d.find(From);
  // Only equal lengths are accepted, so the bytes behind the patch keep their offsets. On false
  // the file has not been written.
  if (at == std::string::npos || From.size() != To.size()) return false;
  d.replace(at, From.size(), To);
  qp::test::WriteFile(File, d);
  return true;
}

// Sample files: text that packs well, random bytes, and an empty file.
inline void WriteSamples(const std::string& Dir) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of the sample text\n";
  qp::test::WriteFile(Dir + "/text.txt", text);
  qp::test::WriteFile(Dir + "/random.bin", qp::test::RandomBytes(40000, 3));
  qp::test::WriteFile(Dir + "/empty.dat", "");
}

}  // namespace dos
