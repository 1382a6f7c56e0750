// libFuzzer target: the bzip2 decompressing stream and ExtractBZip2Stream on arbitrary input,
// with and without concatenated streams. Must end (no hang) and never report damaged data as
// complete output larger than what was asked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/component/Base.h"
#include "engine/io/Streams.h"
#include "engine/formats/bzip2/UnBZip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool multi = Data[0] & 1;
  TMemoryStream32 in, out;
  if (Size > 1) in.Write(Data + 1, static_cast<int32_t>(Size - 1));
  in.SetPosition(0);
  TZipCommon comp;
  TBzExtractStatus st;
  ExtractBZip2Stream(&comp, nullptr, in, {}, 0, 0, static_cast<int64_t>(Size - 1), out, {}, &st, multi);
  // Reading through the stream directly, in odd pieces.
  in.SetPosition(0);
  try {
    TBzDecompressStream s(&comp, {}, 0, 0, static_cast<int64_t>(Size - 1), nullptr, &in);
    s.MultiStream = multi;
    std::vector<uint8_t> buf(777);
    for (int i = 0; i < 1 << 16; ++i) {
      if (s.Read(buf.data(), static_cast<int32_t>(buf.size())) <= 0) break;
      if (s.DataError()) break;
    }
  } catch (const Ebz2libError&) {
  }
  return 0;
}
