// Scratch folders and small file helpers for the extraction driver tests.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using qp::test::Exists;
using qp::test::ReadFile;
using qp::test::WriteFile;

// A private folder (made traversable for others, so that unprivileged children can reach
// what the test opens to them), removed without following links.
class ScratchDir {
 public:
  ScratchDir() : Path(FDir.Path()) {
    if (!Path.empty()) ::chmod(Path.c_str(), 0755);
  }
  std::string Sub(const std::string& Rel) const { return FDir.Sub(Rel); }

 private:
  qp::test::TempDir FDir{"qp_xdrv"};

 public:
  std::string Path;
};


inline mode_t ModeOf(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 ? st.st_mode : 0;
}

inline bool IsLink(const std::string& Path) { return S_ISLNK(ModeOf(Path)); }

// Every path below Root (relative, sorted), links not followed.
inline std::vector<std::string> ListTree(const std::string& Root) {
  static std::vector<std::string>* out;
  static std::size_t prefix;
  std::vector<std::string> result;
  out = &result;
  prefix = Root.size() + 1;
  ::nftw(
      Root.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) {
        const std::string s = p;
        if (s.size() > prefix) out->push_back(s.substr(prefix));
        return 0;
      },
      16, FTW_PHYS);
  std::sort(result.begin(), result.end());
  return result;
}
