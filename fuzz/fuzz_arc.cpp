// ARC/PAK: the first byte picks the reader (arbitrary bytes as an archive) or one decoder
// method on the rest; every decode must end within its size.
#include <cstring>

#include "engine/formats/arc/UnArc.h"
#include "fuzz_dos_archives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const int pick = Data[0] % 11;
  if (pick >= 9) {
    qpfuzz::ReadArchive(Data + 1, Size - 1, pick == 9 ? atArc : atPak, "input.arc");
    return 0;
  }
  size_t at = 1;
  TArcIO io;
  io.Read = [&](uint8_t* B, int32_t N) {
    const size_t n = std::min<size_t>(static_cast<size_t>(N), Size - at);
    std::memcpy(B, Data + at, n);
    at += n;
    return static_cast<int32_t>(n);
  };
  io.Write = [](const uint8_t*, int32_t) { return true; };
  ArcDecodeEntry(pick + 1, io, 1 << 20);
  return 0;
}
