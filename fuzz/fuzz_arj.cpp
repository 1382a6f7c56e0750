// ARJ: the first byte picks the reader (arbitrary bytes as an archive) or the method-4
// decoder on the rest.
#include <cstring>

#include "engine/formats/arj/UnArj.h"
#include "fuzz_dos_archives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  if (Data[0] & 1) {
    qpfuzz::ReadArchive(Data + 1, Size - 1, atArj, "input.arj");
    return 0;
  }
  size_t at = 1;
  const auto read = [&](uint8_t* B, int32_t N) {
    const size_t n = std::min<size_t>(static_cast<size_t>(N), Size - at);
    std::memcpy(B, Data + at, n);
    at += n;
    return static_cast<int32_t>(n);
  };
  ArjDecodeMethod4(read, [](const uint8_t*, int32_t) { return true; }, 1 << 20);
  return 0;
}
