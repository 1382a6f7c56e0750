// libFuzzer target: the PPMd decoder of zip method 98 on arbitrary entry data. The first two
// input bytes choose the entry's size; the rest is the entry (parameter word and code). The
// model memory is capped so that a run stays small.
#include <cstddef>
#include <cstdint>

#include "engine/vovBase.h"
#include "engine/vovPPMDi1.h"
#include "engine/vovStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const int64_t outSize = static_cast<int64_t>((Data[0] | (Data[1] << 8)) * 16) - 1;  // -1: unknown size
  Data += 2;
  Size -= 2;
  // At most 8 MB of model memory: the decoder's behaviour does not depend on the size beyond
  // when it runs out.
  const uint8_t word[2] = {static_cast<uint8_t>(Data[0] & 0x7F), static_cast<uint8_t>(Data[1] & 0xF0)};
  TMemoryStream32 in, out;
  in.Write(word, 2);
  in.Write(Data + 2, static_cast<int32_t>(Size - 2));
  in.SetPosition(0);
  TZipCommon comp;
  TPPMdEntry entry;
  entry.CompressedSize = static_cast<int64_t>(Size);
  entry.UncompressedSize = outSize;
  ExtractPPMdStream(comp, in, out, {}, entry);
  if (outSize >= 0 && out.Size() > outSize) __builtin_trap();
  return 0;
}
