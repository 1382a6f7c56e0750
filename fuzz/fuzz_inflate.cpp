// Inflate and Deflate64 (stream inflater and whole-entry inflater) and the legacy zip decoders
// on arbitrary input. The first byte picks the decoder, the mode and the piece sizes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/codecs/Unreduce.h"
#include "engine/codecs/Unshrink.h"
#include "engine/codecs/Inflate.h"
#include "engine/codecs/Inflate64.h"

namespace {

// 8 MiB (8388608 bytes); both drivers count output against it, so a small input that expands
// enormously still ends.
constexpr size_t kOutLimit = 8u << 20;

// Feeds the data in pieces of at most inPiece bytes and drains it through an outPiece buffer, so
// the decoder has to suspend and resume at many places.
void StreamInflate(const uint8_t* data, size_t size, bool framed, size_t inPiece, size_t outPiece, bool d64) {
  TCodecRecord rec;
  rec.Deflate64 = d64;
  if (InflateInit(rec, framed ? 15 : -15, kCodecRecordSize) != Z_INF_OK) return;
  std::vector<uint8_t> out(outPiece);
  size_t pos = 0, total = 0;
  for (;;) {
    // A new piece is handed over only once the last is used up: 10 bytes with inPiece 3 arrive as
    // 3, 3, 3 and 1.
    if (rec.AvailIn == 0 && pos < size) {
      size_t n = std::min(inPiece, size - pos);
      rec.NextIn = data + pos;
      rec.AvailIn = static_cast<uint32_t>(n);
      pos += n;
    }
    // The same buffer is offered afresh each round, so its size less AvailOut is what this call
    // produced.
    rec.NextOut = out.data();
    rec.AvailOut = static_cast<uint32_t>(out.size());
    int rc = Inflate(rec, 0);
    total += out.size() - rec.AvailOut;
    if (rc != Z_INF_OK || total > kOutLimit) break;
  }
  InflateEnd(rec);
}

// Runs a whole-entry decoder with null streams; all data passes through the two hooks.
void WholeEntry(const uint8_t* data, size_t size, int kind, size_t piece, uint16_t flags, bool d64) {
  size_t pos = 0, written = 0;
  int64_t remaining = static_cast<int64_t>(size);
  bool cancel = false;
  TDecodeHooks h;
  h.BlockReader = [&](TStream*, uint8_t* buf, uint32_t count) -> uint32_t {
    // At the end of the data this is 0, which the decoder sees as an empty read.
    size_t n = std::min<size_t>({count, size - pos, piece});
    std::copy(data + pos, data + pos + n, buf);
    pos += n;
    return static_cast<uint32_t>(n);
  };
  h.BlockWriter = [&](TStream*, const uint8_t*, uint32_t count) -> uint32_t {
    written += count;
    // Past the limit the hook reports nothing written.
    return written > kOutLimit ? 0 : count;
  };
  h.Remaining = &remaining;
  h.CancelFlag = &cancel;
  TDecodeEntry e;
  e.Flags = flags;
  e.Deflate64 = d64;
  e.CompressedSize = static_cast<int64_t>(size);
  e.UncompressedSize = 1 << 20;
  TStream* out = nullptr;
  switch (kind) {
    case 0: InflateFile(nullptr, out, h, 16, e); break;
    case 1: ExplodeFile(nullptr, out, h, 16, e); break;
    case 2: Unshrink(nullptr, nullptr, h, e); break;
    default:
      // The low two flag bits choose methods 2 to 5: flags 6 gives 2 + 2 = 4.
      e.Method = static_cast<uint16_t>(2 + (flags & 3));
      Unreduce(nullptr, nullptr, h, e);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // For sel 0x1D, the low bits 1 pick the framed stream, bit 2 turns on Deflate64 and the next
  // three bits, 3, give input pieces of 255 bytes.
  const uint8_t sel = data[0], sel2 = data[1];
  data += 2;
  size -= 2;
  static const size_t pieces[8] = {1, 3, 17, 255, 4096, 32768, 65536, 1u << 20};
  const bool d64 = (sel & 0x04) != 0;
  switch (sel & 3) {
    case 0: StreamInflate(data, size, false, pieces[(sel >> 3) & 7], pieces[sel2 & 7] + 0, d64); break;
    case 1: StreamInflate(data, size, true, pieces[(sel >> 3) & 7], pieces[sel2 & 7], d64); break;
    case 2: WholeEntry(data, size, 0, pieces[(sel >> 3) & 7], 0, d64); break;
    // Here sel2 supplies both piece size and flags: 0x35 gives index 5 (32768) and flags 6.
    default: WholeEntry(data, size, 1 + ((sel >> 3) % 3), pieces[sel2 & 7], static_cast<uint16_t>(sel2 >> 3), d64); break;
  }
  return 0;
}
