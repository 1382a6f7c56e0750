// HA headers over hostile bytes: sizes, the zero-ended path and name, the machine part.
#include "fuzz/fuzz_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qp::fuzz::ListAs(qp::fuzz::MemoryFile(data, size), atHA);
  return 0;
}
