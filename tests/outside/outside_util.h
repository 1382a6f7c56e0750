// Helpers of the outside-archiver tests: the library folder of the build, peer programs,
// and the children of this process as /proc shows them.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/outside/DriverHelpers.h"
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

// The processes whose parent is this process.
inline std::vector<pid_t> ChildPids() {
  std::vector<pid_t> pids;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return pids;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = ProcText("/proc/" + std::string(e->d_name) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == self && state != 'Z') pids.push_back(pid);
  }
  ::closedir(d);
  return pids;
}

// Runs 7zz with the password (if any) on its standard input.
inline int SevenZipTool(const std::vector<std::string>& Args, std::string* Out = nullptr, const std::string& Password = {},
                        const std::string& Cwd = {}) {
  std::vector<std::string> argv{"/usr/bin/7zz"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  RunSpec how;
  how.Cwd = Cwd;
  how.Stdin = Password.empty() ? std::string() : Password + "\n" + Password + "\n";
  return RunProgram(argv, Out, how);
}

}  // namespace qp::test
