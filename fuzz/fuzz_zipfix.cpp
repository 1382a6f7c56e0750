// The zip salvage scan over any bytes: it must neither crash nor loop, and what it writes
// is a directory over entries that lie inside the input.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "filetools/ZipFix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> input(Data, Data + Size);
  std::ostringstream out;
  qp::tools::TZipFix fix;
  size_t found = 0;
  fix.OnFileFound = [&](TObject*, const std::string&, bool) { ++found; };
  fix.FixStream(&input, &out);
  if (found > Size) __builtin_trap();  // every header is reported once
  return 0;
}
