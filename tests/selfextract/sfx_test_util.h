// Helpers shared by the self-extractor tests (engine side and builder side).
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace qp::test {

// Every file under Dir with its content, a link as "-> target" (nothing when Dir is missing).
inline std::map<std::string, std::string> Tree(const std::string& Dir) { return TreeContents(Dir, false); }

// A zip archive (made by python3's zipfile) whose entries climb out of the folder or start
// at the root, beside one plain "fine.txt". The exit status of python3.
inline int MakeHostileZip(const std::string& Path) {
  return RunProgram({"/usr/bin/python3", "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "  z.writestr('../evil.txt', 'x')\n"
                     "  z.writestr('/abs/evil2.txt', 'x')\n"
                     "  z.writestr('ok/../../evil3.txt', 'x')\n"
                     "  z.writestr('fine.txt', 'fine')\n",
                     Path});
}

}  // namespace qp::test
