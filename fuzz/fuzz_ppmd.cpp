// libFuzzer target: PPMd for zip method 98.
// Mode 0 (first byte even): the decoder on arbitrary entry data. Bytes 1-2 choose the entry's
// size; the rest is the entry (parameter word, model memory capped at 8 MB, and code).
// Mode 1 (first byte odd): the rest of the input is a symbol sequence coded with a 1 MB model
// and decoded back; small inputs are coded as they are, so that the fuzzer explores quickly.
// One input in 64 (byte 2, bits 2-7 all set) is stretched to about 300 KB so that every
// restoration method runs on models of arbitrary symbols.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/component/Base.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/formats/zip/ZipMethods.h"
#include "engine/io/Streams.h"

namespace {

void DecodeEntry(const uint8_t* Data, size_t Size) {
  if (Size < 4) return;
  const int64_t outSize = static_cast<int64_t>((Data[0] | (Data[1] << 8)) * 16) - 1;  // -1: unknown size
  Data += 2;
  Size -= 2;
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
}

void RoundTrip(const uint8_t* Data, size_t Size) {
  if (Size < 3) return;
  const TPPMdParams p{2u + (Data[0] % 15u), 1, Data[1] & 3u};
  const size_t length = (Data[1] & 0xFC) == 0xFC ? 300000 : Size - 2;
  Data += 2;
  Size -= 2;
  std::vector<uint8_t> symbols;
  symbols.reserve(length);
  for (uint32_t round = 0; symbols.size() < length; ++round)
    for (size_t i = 0; i < Size && symbols.size() < length; ++i)
      symbols.push_back(static_cast<uint8_t>(Data[i] + (round % 7 == 3 ? round : 0)));
  std::vector<uint8_t> packed;
  TPPMdByteIO w;
  w.Ctx = &packed;
  w.WriteByte = [](void* c, uint8_t b) { static_cast<std::vector<uint8_t>*>(c)->push_back(b); };
  if (PPMdEncodeBytes(p, symbols.data(), symbols.size(), w) != psOk) return;
  struct Ctx {
    const std::vector<uint8_t>* In;
    size_t Pos;
    std::vector<uint8_t> Out;
  } c{&packed, 0, {}};
  TPPMdByteIO r;
  r.Ctx = &c;
  r.ReadByte = [](void* x) -> int {
    auto* s = static_cast<Ctx*>(x);
    return s->Pos < s->In->size() ? (*s->In)[s->Pos++] : -1;
  };
  r.WriteByte = [](void* x, uint8_t b) { static_cast<Ctx*>(x)->Out.push_back(b); };
  uint64_t written = 0;
  if (PPMdDecodeBytes(p, r, static_cast<int64_t>(symbols.size()), written) != psOk || c.Out != symbols) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  if (Data[0] & 1)
    RoundTrip(Data + 1, Size - 1);
  else
    DecodeEntry(Data + 1, Size - 1);
  return 0;
}
