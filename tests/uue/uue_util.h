// Helpers of the text encoder and decoder tests: one run of each component with its events
// recorded, the peer tools, and a few line utilities.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/uue/UUDecode.h"
#include "engine/formats/uue/UUEncode.h"
#include "engine/read/ArcDir.h"
#include "tests/support/TestSupport.h"

namespace uut {

inline const std::string kUuencode = "/usr/bin/uuencode";
inline const std::string kUudecode = "/usr/bin/uudecode";
inline const std::string kBase64 = "/usr/bin/base64";
inline const std::string kPython = "/usr/bin/python3";
inline const std::string kZip = "/usr/bin/zip";

// Checks execute permission on the path, so a test can leave out the comparison with a peer tool
// that is missing instead of failing.
inline bool Have(const std::string& Tool) { return ::access(Tool.c_str(), X_OK) == 0; }

// Errors and ErrorFiles grow together, one entry of each per error event, so equal indexes
// describe the same error. Ends pairs each file name with its pass flag, and Result is what the
// run itself returned.
struct TRunLog {
  int Result = 0;
  std::vector<int> Errors;
  std::vector<std::string> ErrorFiles;
  std::vector<std::pair<std::string, bool>> Ends;
  bool HasError(int Code) const {
    for (int e : Errors)
      if (e == Code) return true;
    return false;
  }
};

// The handlers keep a reference to Log, not a copy, so Log must outlive every run of C.
template <class T>
void Record(T& C, TRunLog& Log) {
  C.OnError = [&Log](TObject*, const std::string& FileName, const std::string&, const std::string&, int ECode) {
    Log.Errors.push_back(ECode);
    Log.ErrorFiles.push_back(FileName);
  };
  C.OnEnd = [&Log](TObject*, const std::string& FileName, bool Pass) { Log.Ends.emplace_back(FileName, Pass); };
}

// Encodes In into Out with the given form.
inline TRunLog Encode(const std::string& In, const std::string& Out, TCompressMethod Method, bool Mime = true,
                      const std::function<void(TUUEncode&)>& Setup = {}) {
  // Declared before the component, so it is destroyed after it and the handlers never refer to a
  // dead log.
  TRunLog log;
  TUUEncode e;
  Record(e, log);
  e.SetCompressMethod(Method);
  e.SetWriteMimeHeaders(Mime);
  e.SetArchiveFile(In);
  e.SetOutFilename(Out);
  e.SetOverwriteMode(omOverwrite);
  // Runs after the defaults and just before the run, so a test can override any of them, such as
  // the overwrite mode or the output name.
  if (Setup) Setup(e);
  log.Result = e.Compress();
  return log;
}

// Decodes In into Dir (or tests it when Dir is empty).
inline TRunLog Decode(const std::string& In, const std::string& Dir, const std::function<void(TUUDecode&)>& Setup = {}) {
  TRunLog log;
  TUUDecode d;
  Record(d, log);
  d.SetArchiveFile(In);
  d.SetArcType(atUUE);
  if (!Dir.empty()) d.SetExtractDir(Dir);
  d.SetFileSpec({"*"});
  d.SetConfirmOverwrites(false);
  d.SetOverwriteMode(omOverwrite);
  if (Setup) Setup(d);
  // An empty Dir also left the extract folder unset above.
  log.Result = Dir.empty() ? d.Test() : d.Extract();
  return log;
}

// The directory reader's entries: name, decoded size.
inline std::vector<std::pair<std::string, int64_t>> List(const std::string& In) {
  std::vector<std::pair<std::string, int64_t>> out;
  TArcDir d;
  d.SetArchiveFile(In);
  d.SetFileSpec({"*"});
  // The handler reads the current entry from d itself, so it must be set before Activate.
  d.OnRead = [&](TObject*, int64_t, int) { out.emplace_back(d.EntryName(), d.UnpackedSize()); };
  d.Activate();
  return out;
}

// Eol ends a line rather than separating two: "a\n\nb\n" gives "a", "", "b" with no empty line at
// the end, and empty text gives no lines. Eol must not be empty, or i would never advance.
inline std::vector<std::string> Lines(const std::string& Text, const std::string& Eol) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < Text.size()) {
    std::size_t j = Text.find(Eol, i);
    // An unterminated last line runs to the end of the text; i then passes the size and the loop
    // stops.
    if (j == std::string::npos) j = Text.size();
    out.push_back(Text.substr(i, j - i));
    i = j + Eol.size();
  }
  return out;
}

inline std::string Str(const std::vector<uint8_t>& B) { return std::string(B.begin(), B.end()); }

// Equality of two large byte strings, reported by size and first difference only.
inline ::testing::AssertionResult Same(const std::string& A, const std::string& B) {
  if (A == B) return ::testing::AssertionSuccess();
  // Stops at the shorter length when one string is a prefix of the other: "abc" and "abcd" report
  // 3.
  std::size_t i = 0;
  while (i < A.size() && i < B.size() && A[i] == B[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << A.size() << " and " << B.size() << ", first difference at " << i;
}

inline qp::test::RunOptions InDir(const std::string& Dir) {
  qp::test::RunOptions r;
  r.Cwd = Dir;
  return r;
}

inline qp::test::RunOptions WithInput(const std::string& Text) {
  qp::test::RunOptions r;
  r.Stdin = Text;
  r.CaptureStderr = false;
  return r;
}

}  // namespace uut
