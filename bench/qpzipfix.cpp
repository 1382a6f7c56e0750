// The zip salvage engine on one file, for timing against zip -FF.
//   qpzipfix DAMAGED OUTPUT
#include <cstdio>
#include <exception>

#include "filetools/ZipFix.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qpzipfix DAMAGED OUTPUT\n");
    return 2;
  }
  qp::tools::TZipFix fix;
  unsigned kept = 0, refused = 0;
  fix.OnFileFound = [&](TObject*, const std::string&, bool Ok) { ++(Ok ? kept : refused); };
  try {
    fix.FixFile(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%u kept, %u refused\n", kept, refused);
  return 0;
}
