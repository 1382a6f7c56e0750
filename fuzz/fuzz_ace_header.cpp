// ACE headers over hostile bytes: the directory reader's ACE steps (main header, file headers,
// sizes that overrun, split flags that ask for volumes) and the ACE extractor's counting pass.
#include "engine/formats/ace/UnACE2.h"
#include "fuzz/fuzz_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qp::fuzz::MemoryFile(data, size);
  qp::fuzz::ListAs(path, atAce);
  TUnACE x;
  x.SetArchiveFile(path);
  x.SetFileSpec({"*"});
  x.SetOutputMode(7);
  x.ReadAceDirectory(path);
  return 0;
}
