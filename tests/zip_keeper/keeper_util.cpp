/*
 * Drives the zip command-line tools for the tests, reads central records and plays back scripted
 * answers. Zip, UnzipOk and ZipnoteNames go through Run; the first two turn a nonzero exit into a
 * test failure carrying the tool's output. Central uses the engine's own record readers instead.
 */
#include "keeper_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "engine/io/Streams.h"
#include "tests/support/TestSupport.h"

namespace kt {

int Run(const std::vector<std::string>& Argv, std::string* Out, const std::string& Cwd) {
  qp::test::RunOptions how;
  how.Cwd = Cwd;
  how.Stdin = std::string();
  return qp::test::RunProgram(Argv, Out, how);
}

bool Have(const std::string& Program) { return ::access(Program.c_str(), X_OK) == 0; }

bool Zip(const std::string& Cwd, std::vector<std::string> Args) {
  // Goes in front, so {"-r", zip, "."} runs as /usr/bin/zip -q -r zip .
  Args.insert(Args.begin(), {"/usr/bin/zip", "-q"});
  std::string out;
  const int rc = Run(Args, &out, Cwd);
  if (rc != 0) ADD_FAILURE() << "zip: " << out;
  return rc == 0;
}

bool UnzipOk(const std::string& Zip) {
  std::string out;
  const int rc = Run({"/usr/bin/unzip", "-tq", Zip}, &out);
  if (rc != 0) ADD_FAILURE() << Zip << ": " << out;
  return rc == 0;
}

std::vector<std::string> ZipnoteNames(const std::string& Zip) {
  std::string out;
  Run({"/usr/bin/zipnote", Zip}, &out);
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string line;
  // Name lines start with "@ ": "@ b.txt" gives "b.txt". The two fixed marker lines share that
  // prefix and must be skipped.
  while (std::getline(in, line))
    if (line.rfind("@ ", 0) == 0 && line != "@ (comment above this line)" && line != "@ (zip file comment below this line)")
      names.push_back(line.substr(2));
  return names;
}

std::vector<TZipCentralEntry> Central(const std::string& Zip, TZipDirInfo* Info) {
  TFileStream32 s(Zip, fmOpenRead);
  TZipDirInfo info;
  std::vector<TZipCentralEntry> entries;
  // A file that did not open gives an empty list.
  if (s.Handle >= 0) {
    FindCentralDirectory(s, s.Size(), 0, info);
    ReadCentralEntries(s, info, atZip, entries);
  }
  if (Info) *Info = info;
  return entries;
}

TEngineMsgButton ScriptedHost::AskQuestion(const TEngineQuestion& Q) {
  Asked.push_back(Q);
  // The question is already recorded here; front() on an empty vector would be undefined.
  if (Replies.empty()) return embCancel;
  const TEngineMsgButton r = Replies.front();
  Replies.erase(Replies.begin());
  return r;
}

}  // namespace kt
