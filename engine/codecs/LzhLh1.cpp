/*
 * Decodes an LZ77 stream whose literals and match lengths share one Huffman tree that is adjusted
 * after every symbol. Run takes symbols from the tree and puts each resulting byte both in the
 * 4096-byte ring, from which later matches copy, and in an output block that goes to IO.Write when
 * full. Bits come from a buffered reader that supplies zero bytes once the packed data ends and
 * counts them, so that Run can give up. The tree depends on every symbol decoded before, so
 * symbols must be taken in stream order and a decoder serves a single stream.
 */
#include "engine/codecs/LzhLh1.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qp::lzh {
namespace {

constexpr int kRing = 4096;
constexpr int kMaxLength = 60;
constexpr int kSymbols = 256 - 3 + 1 + kMaxLength;  // 314: bytes, then lengths 3..60
constexpr int kNodes = 2 * kSymbols - 1;             // 627
constexpr int kRoot = kNodes - 1;                    // 626
constexpr uint16_t kRebuildAt = 0x8000;
constexpr int kBlock = 32768;
constexpr int64_t kMaxOverrun = 64;

// The fixed code of the upper position bits, indexed by the next 8 input bits: the upper
// value and the code's whole length.
struct TPositionCode {
  uint8_t Upper[256];
  uint8_t Length[256];
  constexpr TPositionCode() : Upper(), Length() {
    // (values, patterns per value, bits)
    const int groups[6][3] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
    // The groups fill the table exactly (32 + 48 + 64 + 48 + 48 + 16 = 256 slots, 64 values), so
    // every byte finds an entry. A code of L bits owns 2^(8 - L) neighbouring slots: value 1 has 4
    // bits and slots 32 to 47.
    int index = 0, value = 0;
    for (const auto& g : groups)
      for (int v = 0; v < g[0]; ++v, ++value)
        for (int k = 0; k < g[1]; ++k, ++index) {
          Upper[index] = static_cast<uint8_t>(value);
          Length[index] = static_cast<uint8_t>(g[2]);
        }
  }
};
constexpr TPositionCode kPositionCode;

class TLh1Decoder {
 public:
  TLh1Decoder(const TLzhIO& IO, int64_t PackedSize) : FIO(IO), FPackedLeft(PackedSize > 0 ? PackedSize : 0) {
    FIn.reset(new uint8_t[kBlock]);
    FOut.reset(new uint8_t[kBlock]);
    StartTree();
  }

  TLzhResult Run(int64_t UnpackedSize);

 private:
  // ---- bits --------------------------------------------------------------------------------
  int NextByte() {
    if (FInPos == FInFill) {
      FInPos = FInFill = 0;
      if (FPackedLeft <= 0 || !FIO.Read) {
        ++FOverrun;  // past the data: zero bits
        return 0;
      }
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(kBlock, FPackedLeft));
      int32_t got = FIO.Read(FIn.get(), want);
      if (got <= 0) {
        // A failed read counts as the end of the data; clearing the count keeps Read from being
        // called again.
        FPackedLeft = 0;
        ++FOverrun;
        return 0;
      }
      if (got > want) got = want;
      FPackedLeft -= got;
      FInFill = got;
    }
    return FIn[FInPos++];
  }
  int Bit() {
    if (FBitCount == 0) {
      FBitBuf = static_cast<uint32_t>(NextByte());
      FBitCount = 8;
    }
    --FBitCount;
    return static_cast<int>((FBitBuf >> FBitCount) & 1u);
  }
  int Bits(int N) {
    int v = 0;
    while (N-- > 0) v = (v << 1) | Bit();
    return v;
  }

  // ---- the adaptive tree --------------------------------------------------------------------
  // Nodes 0..kNodes-1 ordered by frequency; Son[n] of an inner node is its first child (the
  // second is Son[n] + 1), of a leaf the symbol + kNodes. Parent[] indexes nodes and, from
  // kNodes on, leaves by symbol.
  void StartTree() {
    for (int i = 0; i < kSymbols; ++i) {
      FFreq[i] = 1;
      FSon[i] = static_cast<int16_t>(i + kNodes);
      FParent[i + kNodes] = static_cast<int16_t>(i);
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      FFreq[j] = static_cast<uint16_t>(FFreq[i] + FFreq[i + 1]);
      FSon[j] = static_cast<int16_t>(i);
      FParent[i] = FParent[i + 1] = static_cast<int16_t>(j);
    }
    // No frequency goes above kRebuildAt, so the scan in Update stops here at the latest and needs
    // no bounds check.
    FFreq[kNodes] = 0xFFFF;  // sentinel above the root
    // Ends the climb in Update. Node 0 is never a parent, because parents sit above their
    // children.
    FParent[kRoot] = 0;
  }

  // Halves the frequencies and builds the inner nodes again.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (FSon[i] >= kNodes) {
        // Rounding up keeps every leaf at 1 or more (1 stays 1, 5 becomes 3), and the leaves keep
        // their ascending order as they are gathered at the front.
        FFreq[j] = static_cast<uint16_t>((FFreq[i] + 1) / 2);
        FSon[j] = FSon[i];
        ++j;
      }
    }
    for (int i = 0, k = kSymbols; k < kNodes; i += 2, ++k) {
      const auto f = static_cast<uint16_t>(FFreq[i] + FFreq[i + 1]);
      // Looks for the slot behind the last node whose frequency is not above f. As f is no less
      // than either child's frequency, the new node lands above its children, and pairs already
      // joined do not move.
      int at = k - 1;
      while (f < FFreq[at]) --at;
      ++at;
      const std::size_t move = static_cast<std::size_t>(k - at);
      std::memmove(&FFreq[at + 1], &FFreq[at], move * sizeof FFreq[0]);
      FFreq[at] = f;
      std::memmove(&FSon[at + 1], &FSon[at], move * sizeof FSon[0]);
      FSon[at] = static_cast<int16_t>(i);
    }
    for (int i = 0; i < kNodes; ++i) {
      const int s = FSon[i];
      if (s >= kNodes)
        FParent[s] = static_cast<int16_t>(i);
      else
        FParent[s] = FParent[s + 1] = static_cast<int16_t>(i);
    }
  }

  void Update(int Symbol) {
    if (FFreq[kRoot] == kRebuildAt) Rebuild();
    int c = FParent[Symbol + kNodes];
    do {
      // Raising the first of 3, 3, 3, 5 to 4 makes it trade places with the third, giving 3, 3, 4,
      // 5, still in order. The climb then goes on from the new place, whose parent is the one that
      // gained.
      const uint16_t k = ++FFreq[c];
      int l = c + 1;
      if (k > FFreq[l]) {
        // Swap with the last node of a lower frequency.
        while (k > FFreq[++l]) {
        }
        --l;
        FFreq[c] = FFreq[l];
        FFreq[l] = k;
        const int i = FSon[c];
        // Whole subtrees trade places, so the children's parent links must follow: one entry for a
        // leaf, two neighbouring ones for an inner node.
        FParent[i] = static_cast<int16_t>(l);
        if (i < kNodes) FParent[i + 1] = static_cast<int16_t>(l);
        const int j = FSon[l];
        FSon[l] = static_cast<int16_t>(i);
        FParent[j] = static_cast<int16_t>(c);
        if (j < kNodes) FParent[j + 1] = static_cast<int16_t>(c);
        FSon[c] = static_cast<int16_t>(j);
        c = l;
      }
      c = FParent[c];
    } while (c != 0);
  }

  int DecodeSymbol() {
    int c = FSon[kRoot];
    while (c < kNodes) c = FSon[c + Bit()];
    c -= kNodes;
    Update(c);
    return c;
  }

  int DecodePosition() {
    // The 8 bits hold the upper code and the first of the 6 low bits; Length - 2 more complete
    // them. Byte 47 gives upper 1 and length 4; with 1, 0 as the next two bits i becomes 190, its
    // low six bits are 62, and the position is 64 + 62 = 126.
    int i = Bits(8);
    const int upper = kPositionCode.Upper[i];
    for (int n = kPositionCode.Length[i] - 2; n > 0; --n) i = (i << 1) | Bit();
    return (upper << 6) | (i & 0x3F);
  }

  bool Flush() {
    if (FOutFill == 0) return true;
    const int32_t n = FOutFill;
    FOutFill = 0;
    return !FIO.Write || FIO.Write(FOut.get(), n);
  }

  // Held by reference, so the caller's TLzhIO must outlive the decoder.
  const TLzhIO& FIO;
  int64_t FPackedLeft;
  std::unique_ptr<uint8_t[]> FIn, FOut;
  int32_t FInPos = 0, FInFill = 0, FOutFill = 0;
  uint32_t FBitBuf = 0;
  int FBitCount = 0;
  int64_t FOverrun = 0;  // zero bytes given past the packed data
  uint16_t FFreq[kNodes + 1] = {};
  int16_t FSon[kNodes] = {};
  int16_t FParent[kNodes + kSymbols] = {};
};

TLzhResult TLh1Decoder::Run(int64_t UnpackedSize) {
  uint8_t ring[kRing];
  // Matches can reach back before the first output byte, so these starting contents affect the
  // result: 4036 spaces, then 60 zero bytes, with writing starting at index 4036.
  std::memset(ring, ' ', kRing - kMaxLength);
  std::memset(ring + kRing - kMaxLength, 0, kMaxLength);
  int r = kRing - kMaxLength;
  int64_t left = UnpackedSize;
  while (left > 0) {
    // A valid stream ends within a few bits of its data; damaged data stops here.
    if (FOverrun > kMaxOverrun) {
      Flush();
      return TLzhResult::BadData;
    }
    const int c = DecodeSymbol();
    if (c < 256) {
      ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) & (kRing - 1);
      FOut[FOutFill++] = static_cast<uint8_t>(c);
      --left;
      if (FOutFill == kBlock && !Flush()) return TLzhResult::WriteFailed;
    } else {
      // Position 0 is the byte written last; the mask wraps the index round the ring.
      int from = (r - DecodePosition() - 1) & (kRing - 1);
      // Symbol 256 means length 3 and 313 means 60, cut to what is left. Copying byte by byte lets
      // a match read its own output: position 0 and length 5 after an "a" add five more.
      for (int64_t n = std::min<int64_t>(c - 253, left); n > 0; --n) {
        const uint8_t b = ring[from];
        from = (from + 1) & (kRing - 1);
        ring[r] = b;
        r = (r + 1) & (kRing - 1);
        FOut[FOutFill++] = b;
        --left;
        if (FOutFill == kBlock && !Flush()) return TLzhResult::WriteFailed;
      }
    }
    if (FOutFill == 0 && FIO.Cancel && *FIO.Cancel) return TLzhResult::Cancelled;
  }
  return Flush() ? TLzhResult::Ok : TLzhResult::WriteFailed;
}

}  // namespace
}  // namespace qp::lzh

TLzhResult Lh1DecodeEntry(const TLzhIO& IO, int64_t PackedSize, int64_t UnpackedSize) {
  if (UnpackedSize <= 0) return TLzhResult::Ok;
  auto d = std::make_unique<qp::lzh::TLh1Decoder>(IO, PackedSize);
  return d->Run(UnpackedSize);
}
