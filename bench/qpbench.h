// Shared parts of qpbench, the job driver: the result of a job, error reports and passwords.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace qpbench {

// What a job saw: entries that failed and whether the archive itself could not be used.
struct TJobResult {
  std::vector<std::string> Failed;
  std::set<std::string> FailedSet;
  bool ArchiveError = false;
  int Entries = 0;  // entries seen so far (listed, extracted, tested or written)
  void Fail(const std::string& Name) {
    if (FailedSet.insert(Name).second) Failed.push_back(Name);
  }
  // 2 when the archive could not be used, else 1 when an entry failed (their names go to
  // standard error), else 0.
  int Exit() const;
};

// Prints an engine report ("qpbench: <id> <text>: <file> (<extra>)") and files it: reports
// about the archive as a whole end the job with status 2, others name a failed entry.
void ReportError(TJobResult& R, const std::string& Archive, const std::string& FileName, const std::string& Extra,
                 int ECode);

// A password from standard input (Fd 0) or another descriptor: the first line, without its
// line end. False when nothing could be read. The password is never printed.
bool ReadPasswordFrom(int Fd, std::string& Password);

// Password switches shared by the commands: "--password P", "--password-stdin",
// "--password-fd N". Returns 1 when Args[I] was one (I moves past its value), 0 when it was
// not, -1 when it was malformed or the password could not be read.
int TakePasswordSwitch(const std::vector<std::string>& Args, std::size_t& I, std::string& Password, bool& Given);

// An absolute path of Path against the current folder ("./" in front dropped).
std::string Absolute(const std::string& Path);

// make-sfx, undo-sfx, split, join, comment, and rename of zip archives (qpbench_keeper.cpp).
int KeeperMain(const std::string& Command, const std::vector<std::string>& Args);
// True for zip and JAR archives (self-extractors too), which rename goes through TZipKeeper.
bool IsKeeperArchive(const std::string& Archive);

// 7z archives go to the 7-Zip driver (qpbench_7z.cpp): a job is one when the engine cannot
// read the archive and it is named ".7z" or the 7-Zip library opens it.
bool IsSevenZipJob(const std::string& Archive, bool EngineKnowsIt);
int SevenZipMain(const std::string& Command, const std::vector<std::string>& Positional, const std::string* Password,
                 bool Overwrite);

// The outside archiver libraries lie in the program folder, build/bin, beside which qpbench is
// built; they are loaded from there.
void FindArchiverLibraries();

// The usage text on standard error; returns 2.
int Usage();

// create, zip-create, update, delete and rename (qpbench_create.cpp).
int WriterMain(const std::string& Command, const std::vector<std::string>& Args);

}  // namespace qpbench
