// MS GZ headers over hostile bytes: the chain offset, the chain's blocks and the records'
// lengths (none of which may hold the walk in place).
#include "fuzz/fuzz_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qp::fuzz::ListAs(qp::fuzz::MemoryFile(data, size), atMsGZ);
  return 0;
}
