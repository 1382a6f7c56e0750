// What the directory reader lists for a whole archive, for tests that check names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/read/ArcDir.h"

namespace qp::test {

// Every entry name in the reader's order; a reader that cannot open the archive fails the test.
inline std::vector<std::string> ListedNames(const std::string& Archive) {
  TArcDir dir;
  std::vector<std::string> listed;
  dir.SetArchiveFile(Archive);
  dir.SetFileSpec({"*"});
  dir.OnRead = [&](TObject*, int64_t, int) { listed.push_back(dir.EntryName()); };
  if (!dir.Activate()) ADD_FAILURE() << "cannot list " << Archive;
  return listed;
}

}  // namespace qp::test
