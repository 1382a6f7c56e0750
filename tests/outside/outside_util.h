// Helpers of the outside-archiver tests: the library folder of the build, peer programs,
// and the children of this process as /proc shows them.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/DriverHelpers.h"
#include "tests/support/TestSupport.h"

namespace qp::test {

// Points the loader at the build's program folder for the life of the object.
class TLibraryFolder {
 public:
  explicit TLibraryFolder(const std::string& Folder = QP_BIN_DIR) : FOld(qp::outside::ArchiverLibraryFolder()) {
    qp::outside::SetArchiverLibraryFolder(Folder);
  }
  ~TLibraryFolder() { qp::outside::SetArchiverLibraryFolder(FOld); }

 private:
  std::string FOld;
};

inline bool HaveProgram(const std::string& Path) { return ::access(Path.c_str(), X_OK) == 0; }

// A /proc file with its zero separators turned into "|".
inline std::string ProcText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  for (char& c : s)
    if (c == '\0') c = '|';
  return s;
}

// The state letter of a process from /proc (R, S, T, Z, ...), or 0 when it is gone.
inline char ProcState(pid_t Pid) {
  const std::string stat = ProcText("/proc/" + std::to_string(Pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// The living processes whose parent is this process (any of its threads).
inline std::vector<pid_t> ChildPids() {
  std::vector<pid_t> pids;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return pids;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream children(ProcText("/proc/self/task/" + std::string(e->d_name) + "/children"));
    pid_t pid;
    while (children >> pid) {
      const char state = ProcState(pid);
      if (state != 0 && state != 'Z') pids.push_back(pid);
    }
  }
  ::closedir(d);
  return pids;
}

// Kills a child by a signal only if it has not begun to end by itself: it is stopped first,
// so a child that finished its work between the check and the kill is not counted as killed
// (a zombie still accepts kill()).
inline bool KillStoppedChild(pid_t Pid) {
  if (::kill(Pid, SIGSTOP) != 0) return false;
  for (int i = 0; i < 2000; ++i) {
    const char state = ProcState(Pid);
    if (state == 'T' || state == 't') return ::kill(Pid, SIGKILL) == 0;
    if (state == 'Z' || state == 'X' || state == 0) return false;
    ::usleep(500);
  }
  ::kill(Pid, SIGCONT);
  return false;
}

// Runs 7zz with the password (if any) on its standard input.
inline int SevenZipTool(const std::vector<std::string>& Args, std::string* Out = nullptr, const std::string& Password = {},
                        const std::string& Cwd = {}) {
  std::vector<std::string> argv{"/usr/bin/7zz"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  RunOptions how;
  how.Cwd = Cwd;
  how.Stdin = Password.empty() ? std::string() : Password + "\n" + Password + "\n";
  return RunProgram(argv, Out, how);
}

// What one run of an extractor reported.
struct TExtractRun {
  int Done = 0;
  std::vector<int> Errors;
  std::map<std::string, bool> Ends;  // OnEnd: output (or entry) name -> passed
  bool Has(int Error) const { return std::find(Errors.begin(), Errors.end(), Error) != Errors.end(); }
};

// Extracts every entry of Archive into Out (Mode 0) or tests it (Mode 7) with a fresh
// extractor of type T, after Setup.
template <class T>
TExtractRun RunExtractor(const std::string& Archive, const std::string& Out, uint8_t Mode,
                         const std::function<void(T&)>& Setup = {}) {
  TExtractRun r;
  T x;
  x.SetArchiveFile(Archive);
  x.SetFileSpec({"*"});
  x.SetExtractDir(Out);
  x.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) { r.Errors.push_back(E); };
  x.OnEnd = [&](TObject*, const std::string& N, bool Pass) { r.Ends[N] = Pass; };
  if (Setup) Setup(x);
  r.Done = x.ExtractWithMode(Mode);
  return r;
}

}  // namespace qp::test
