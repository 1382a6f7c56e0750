// The LZH coders on arbitrary input. The first byte picks the work: decoding the rest as a
// stream of one of the static-Huffman variants or of -lh1-, or encoding it with a writer
// variant and decoding the result, which must give the input back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/codecs/LzhDecode.h"
#include "engine/codecs/LzhEncode.h"
#include "engine/codecs/LzhLh1.h"

namespace {

constexpr int64_t kOutLimit = 4 << 20;

// lh4, lh5, lh6, lh7, Zoo 2 / BH 1, ARJ 1-3, BH 3 as read, BH 3 as written.
constexpr TLzhParams kVariants[8] = {LzhParamsLh4, LzhParamsLh5, LzhParamsLh6, LzhParamsLh7,
                                     {13, 14, 4},  {16, 17, 5},  {15, 16, 5},  {14, 15, 5}};

TLzhIO MemoryIO(const uint8_t* Data, std::size_t Size, std::size_t& Pos, std::size_t Piece,
                std::vector<uint8_t>& Out) {
  TLzhIO io;
  io.Read = [=, &Pos](uint8_t* B, int32_t N) {
    const std::size_t k = std::min({static_cast<std::size_t>(N), Size - Pos, Piece});
    if (k) std::memcpy(B, Data + Pos, k);
    Pos += k;
    return static_cast<int32_t>(k);
  };
  io.Write = [&Out](const uint8_t* B, int32_t N) {
    Out.insert(Out.end(), B, B + N);
    return Out.size() <= static_cast<std::size_t>(kOutLimit);
  };
  return io;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t sel = Data[0];
  static const std::size_t pieces[4] = {1, 13, 4096, 1 << 20};
  const std::size_t piece = pieces[(sel >> 4) & 3];
  Data += 2;
  Size -= 2;
  std::vector<uint8_t> out;
  std::size_t pos = 0;
  const int64_t want = 1 + static_cast<int64_t>(Data[-1]) * 131;
  switch (sel & 0x0F) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      LzhDecodeEntry(kVariants[sel & 7], MemoryIO(Data, Size, pos, piece, out), static_cast<int64_t>(Size), want);
      if (out.size() > static_cast<std::size_t>(want)) __builtin_trap();
      break;
    case 8:
      Lh1DecodeEntry(MemoryIO(Data, Size, pos, piece, out), static_cast<int64_t>(Size), want);
      if (out.size() > static_cast<std::size_t>(want)) __builtin_trap();
      break;
    default: {
      static const int writers[4] = {1, 2, 3, 7};  // lh5, lh6, lh7, BH 3
      const TLzhParams p = kVariants[writers[sel & 3]];
      std::vector<uint8_t> packed;
      const TLzhResult r = LzhEncodeStream(p, MemoryIO(Data, Size, pos, piece, packed));
      if (r != TLzhResult::Ok && r != TLzhResult::Unpackable) __builtin_trap();
      if (r != TLzhResult::Ok) break;  // the caller stores such data
      std::size_t ppos = 0;
      const TLzhResult d = LzhDecodeEntry(p, MemoryIO(packed.data(), packed.size(), ppos, piece, out),
                                          static_cast<int64_t>(packed.size()), static_cast<int64_t>(Size));
      if (d != TLzhResult::Ok || out.size() != Size || (Size && std::memcmp(out.data(), Data, Size) != 0))
        __builtin_trap();
      break;
    }
  }
  return 0;
}
