#include "engine/codecs/LzxEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <utility>

namespace {

constexpr int kMinWindowBits = 15;
constexpr int kMaxWindowBits = 21;
constexpr int kMaxSlots = 50;
constexpr int kNumChars = 256;
constexpr int kLengthSymbols = 249;
constexpr int kPreSymbols = 20;
constexpr int kAlignedSymbols = 8;
constexpr int kMinMatch = 2;
constexpr int kMaxMatch = 257;
constexpr int kNumPrimaryLengths = 7;
constexpr int kMaxCodeLength = 16;
constexpr int kBlockVerbatim = 1;
constexpr int kBlockAligned = 2;

// Match finder: buckets of the sixteen latest positions per hash of four bytes. All
// candidates of a bucket are known at once, so their data is fetched together rather than
// one cache miss after another as a hash chain would. A search stops at kNiceLength.
constexpr int kHashBits = 16;
constexpr int kWays = 16;
constexpr int kNiceLength = 96;

struct TSlotTables {
  uint32_t Base[kMaxSlots + 1];
  uint8_t Extra[kMaxSlots];
  TSlotTables() {
    for (int i = 0; i < kMaxSlots; ++i) Extra[i] = static_cast<uint8_t>(i < 4 ? 0 : std::min(17, i / 2 - 1));
    Base[0] = 0;
    for (int i = 0; i < kMaxSlots; ++i) Base[i + 1] = Base[i] + (1u << Extra[i]);
  }
};
const TSlotTables kSlots;

int SlotsForWindow(int Bits) {
  static const int slots[] = {30, 32, 34, 36, 38, 42, 50};
  return slots[Bits - kMinWindowBits];
}

// The position slot of a formatted offset (offset + 2).
int SlotOf(uint32_t Formatted) {
  if (Formatted < 4) return static_cast<int>(Formatted);
  if (Formatted >= kSlots.Base[36]) return 36 + static_cast<int>((Formatted - kSlots.Base[36]) >> 17);
  // Below slot 36 two slots share each power of two.
  const int hb = 31 - __builtin_clz(Formatted);
  return 2 * hb + ((Formatted >> (hb - 1)) & 1);
}

// Bits go out most significant first in 16-bit little-endian words.
class TBitWriter {
 public:
  explicit TBitWriter(std::vector<uint8_t>& Out) : FOut(Out) {}
  void Put(uint32_t Value, int Count) {
    if (Count == 0) return;
    FAcc = (FAcc << Count) | (Value & ((Count == 32 ? 0 : (1ull << Count)) - 1));
    FBits += Count;
    while (FBits >= 16) {
      FBits -= 16;
      const uint16_t w = static_cast<uint16_t>(FAcc >> FBits);
      FOut.push_back(static_cast<uint8_t>(w));
      FOut.push_back(static_cast<uint8_t>(w >> 8));
    }
  }
  void Align16() {
    if (FBits) Put(0, 16 - FBits);
  }

 private:
  std::vector<uint8_t>& FOut;
  uint64_t FAcc = 0;
  int FBits = 0;
};

// Code lengths of a Huffman code over Freq, no longer than MaxLength; at least two symbols
// get a code (a code of one symbol is not complete), so decoders always see a whole tree.
void BuildLengths(const uint32_t* Freq, int Count, int MaxLength, uint8_t* Lengths) {
  std::vector<uint32_t> f(Freq, Freq + Count);
  int used = 0;
  for (int i = 0; i < Count; ++i) used += f[i] != 0;
  if (used < 2) {
    for (int i = 0; i < Count && used < 2; ++i)
      if (f[i] == 0) {
        f[i] = 1;
        ++used;
      }
  }
  std::vector<int> parent(2 * Count);
  std::vector<uint8_t> depth(2 * Count);
  for (;;) {
    using TNode = std::pair<uint64_t, int>;
    std::priority_queue<TNode, std::vector<TNode>, std::greater<TNode>> heap;
    for (int i = 0; i < Count; ++i)
      if (f[i]) heap.push({f[i], i});
    int next = Count;
    while (heap.size() > 1) {
      const TNode a = heap.top();
      heap.pop();
      const TNode b = heap.top();
      heap.pop();
      parent[a.second] = parent[b.second] = next;
      heap.push({a.first + b.first, next});
      ++next;
    }
    const int root = next - 1;
    depth[root] = 0;
    for (int n = root - 1; n >= Count; --n) depth[n] = depth[parent[n]] + 1;
    int longest = 0;
    for (int i = 0; i < Count; ++i) {
      Lengths[i] = f[i] ? static_cast<uint8_t>(depth[parent[i]] + 1) : 0;
      longest = std::max<int>(longest, Lengths[i]);
    }
    if (longest <= MaxLength) return;
    for (auto& v : f)
      if (v) v = (v >> 1) | 1;
  }
}

// Canonical codes: by length, then by symbol.
void MakeCodes(const uint8_t* Lengths, int Count, uint16_t* Codes) {
  int perLength[kMaxCodeLength + 1] = {};
  for (int i = 0; i < Count; ++i) ++perLength[Lengths[i]];
  perLength[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < Count; ++i)
    if (Lengths[i]) Codes[i] = static_cast<uint16_t>(next[Lengths[i]]++);
}

struct TTree {
  int Count = 0;
  std::vector<uint32_t> Freq;
  std::vector<uint8_t> Lengths;
  std::vector<uint16_t> Codes;
  explicit TTree(int N) : Count(N), Freq(N), Lengths(N), Codes(N) {}
  void Build(int MaxLength) {
    BuildLengths(Freq.data(), Count, MaxLength, Lengths.data());
    MakeCodes(Lengths.data(), Count, Codes.data());
  }
  void Put(TBitWriter& W, int Symbol) const { W.Put(Codes[Symbol], Lengths[Symbol]); }
};

// One parsed item of a frame: a literal (Main < 256) or a match.
struct TItem {
  uint16_t Main;
  int16_t Length;    // length-tree symbol, -1 for none
  uint32_t Footer;   // position footer of a match with an explicit offset
  uint8_t Extra;     // its bits
};

}  // namespace

struct TLzxEncoder::TImpl {
  int WindowBits;
  uint32_t WindowSize;
  int Slots;
  int MainCount;
  uint32_t MaxOffset;

  // History and the frame in work; Buf[0] is stream position Base.
  std::vector<uint8_t> Buf;
  int64_t Base = 0;
  int64_t End = 0;
  int64_t InsertPos = 0;
  std::vector<int32_t> Buckets;
  uint32_t Rep[3] = {1, 1, 1};
  bool FirstFrame = true;

  // The previous block's lengths: deltas are sent against them, and costs come from them.
  std::vector<uint8_t> PrevMain;
  std::vector<uint8_t> PrevLength;
  std::vector<uint16_t> MainCost;
  std::vector<uint16_t> LengthCost;
  std::vector<uint32_t> LitPrefix;
  std::vector<TItem> Items;

  explicit TImpl(int Bits) {
    WindowBits = std::clamp(Bits, kMinWindowBits, kMaxWindowBits);
    WindowSize = 1u << WindowBits;
    Slots = SlotsForWindow(WindowBits);
    MainCount = kNumChars + 8 * Slots;
    MaxOffset = WindowSize - 3;
    Buf.assign(2 * static_cast<std::size_t>(WindowSize) + kLzxFrameSize + 16, 0);
    Buckets.assign(static_cast<std::size_t>(kWays) << kHashBits, -1);
    Reset();
  }

  void Reset() {
    Base = End = InsertPos = 0;
    std::fill(Buckets.begin(), Buckets.end(), -1);
    Rep[0] = Rep[1] = Rep[2] = 1;
    FirstFrame = true;
    PrevMain.assign(MainCount, 0);
    PrevLength.assign(kLengthSymbols, 0);
    MainCost.assign(MainCount, 0);
    LengthCost.assign(kLengthSymbols, 0);
    SetCosts();
  }

  // Costs in bits from the previous block's code lengths (a symbol without a code gets a
  // long one), so that the parse favours what the next trees are likely to make cheap.
  void SetCosts() {
    for (int i = 0; i < MainCount; ++i) MainCost[i] = PrevMain[i] ? PrevMain[i] : (i < kNumChars ? 8 : 11);
    for (int i = 0; i < kLengthSymbols; ++i) LengthCost[i] = PrevLength[i] ? PrevLength[i] : 9;
  }

  const uint8_t* At(int64_t Pos) const { return Buf.data() + (Pos - Base); }

  uint32_t Hash(int64_t Pos) const {
    const uint8_t* p = At(Pos);
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  void InsertUpTo(int64_t Pos) {
    const int64_t limit = std::min(Pos, End - 3);
    for (; InsertPos < limit; ++InsertPos) {
      int32_t* b = &Buckets[static_cast<std::size_t>(Hash(InsertPos)) * kWays];
      std::memmove(b + 1, b, (kWays - 1) * sizeof(int32_t));
      b[0] = static_cast<int32_t>(InsertPos);
    }
  }

  // Bytes equal at A and B, at most Limit.
  int MatchLength(const uint8_t* A, const uint8_t* B, int Limit) const {
    int n = 0;
    while (n + 8 <= Limit) {
      uint64_t x, y;
      std::memcpy(&x, A + n, 8);
      std::memcpy(&y, B + n, 8);
      if (x != y) return n + (__builtin_ctzll(x ^ y) >> 3);
      n += 8;
    }
    while (n < Limit && A[n] == B[n]) ++n;
    return n;
  }

  void Append(const uint8_t* Data, std::size_t Size) {
    if (End - Base + static_cast<int64_t>(Size) > static_cast<int64_t>(Buf.size() - 16)) {
      // Keep one window of history in front of the new frame.
      const int64_t keepFrom = End - WindowSize;
      std::memmove(Buf.data(), At(keepFrom), static_cast<std::size_t>(End - keepFrom));
      Base = keepFrom;
    }
    std::memcpy(Buf.data() + (End - Base), Data, Size);
    End += static_cast<int64_t>(Size);
    std::memset(Buf.data() + (End - Base), 0, 8);
  }

  struct TMatch {
    int Length = 0;
    uint32_t Offset = 0;
    int Rep = -1;  // 0..2 for a repeated offset
    int32_t Value = 0;
  };

  int32_t MatchCost(int Length, int Slot, int Extra) const {
    const int head = std::min(Length - kMinMatch, kNumPrimaryLengths);
    int32_t c = MainCost[kNumChars + Slot * 8 + head] + Extra;
    if (head == kNumPrimaryLengths) c += LengthCost[Length - kMinMatch - kNumPrimaryLengths];
    return c;
  }

  int32_t Saved(int64_t Pos, int64_t FrameStart, int Length) const {
    const std::size_t i = static_cast<std::size_t>(Pos - FrameStart);
    return static_cast<int32_t>(LitPrefix[i + Length] - LitPrefix[i]);
  }

  TMatch FindBest(int64_t Pos, int64_t FrameStart, int64_t FrameEnd) {
    TMatch best;
    const int maxLen = static_cast<int>(std::min<int64_t>(kMaxMatch, FrameEnd - Pos));
    if (maxLen < kMinMatch) return best;
    const uint8_t* cur = At(Pos);
    for (int r = 0; r < 3; ++r) {
      const uint32_t off = Rep[r];
      if (off > Pos) continue;
      const uint8_t* from = cur - off;
      if (from[0] != cur[0] || from[1] != cur[1]) continue;
      const int len = MatchLength(cur, from, maxLen);
      const int32_t v = Saved(Pos, FrameStart, len) - MatchCost(len, r, 0);
      if (v > best.Value) best = {len, off, r, v};
    }
    if (maxLen >= 3 && Pos + 3 < End) {
      int bestLen = 2;
      uint32_t bestOff = 0;
      const int64_t lowest = Pos - std::min<int64_t>(MaxOffset, Pos);
      const int32_t* b = &Buckets[static_cast<std::size_t>(Hash(Pos)) * kWays];
      int32_t cands[kWays];
      int n = 0;
      for (int i = 0; i < kWays; ++i) {
        const int32_t c = b[i];
        if (c < 0 || c < lowest || c >= Pos) break;
        cands[n++] = c;
        __builtin_prefetch(At(c));
      }
      for (int i = 0; i < n; ++i) {
        const uint8_t* from = At(cands[i]);
        if (from[bestLen] == cur[bestLen] && from[0] == cur[0]) {
          const int len = MatchLength(cur, from, maxLen);
          if (len > bestLen) {
            bestLen = len;
            bestOff = static_cast<uint32_t>(Pos - cands[i]);
            if (len >= kNiceLength || len == maxLen) break;
          }
        }
      }
      if (bestOff) {
        int rep = -1;
        for (int r = 0; r < 3; ++r)
          if (Rep[r] == bestOff) rep = r;
        int32_t v;
        if (rep >= 0) {
          v = Saved(Pos, FrameStart, bestLen) - MatchCost(bestLen, rep, 0);
        } else {
          const int slot = SlotOf(bestOff + 2);
          v = Saved(Pos, FrameStart, bestLen) - MatchCost(bestLen, slot, kSlots.Extra[slot]);
        }
        if (v > best.Value) best = {bestLen, bestOff, rep, v};
      }
    }
    return best;
  }

  void EmitLiteral(uint8_t Byte) { Items.push_back({Byte, -1, 0, 0}); }

  void EmitMatch(const TMatch& M) {
    int slot;
    uint32_t footer = 0;
    uint8_t extra = 0;
    if (M.Rep >= 0) {
      slot = M.Rep;
      std::swap(Rep[0], Rep[M.Rep]);
    } else {
      const uint32_t formatted = M.Offset + 2;
      slot = SlotOf(formatted);
      extra = kSlots.Extra[slot];
      footer = formatted - kSlots.Base[slot];
      Rep[2] = Rep[1];
      Rep[1] = Rep[0];
      Rep[0] = M.Offset;
    }
    const int head = std::min(M.Length - kMinMatch, kNumPrimaryLengths);
    const int16_t lsym =
        head == kNumPrimaryLengths ? static_cast<int16_t>(M.Length - kMinMatch - kNumPrimaryLengths) : -1;
    Items.push_back({static_cast<uint16_t>(kNumChars + slot * 8 + head), lsym, footer, extra});
  }

  void Parse(int64_t FrameStart, int64_t FrameEnd) {
    const std::size_t n = static_cast<std::size_t>(FrameEnd - FrameStart);
    LitPrefix.resize(n + 1);
    LitPrefix[0] = 0;
    const uint8_t* f = At(FrameStart);
    for (std::size_t i = 0; i < n; ++i) LitPrefix[i + 1] = LitPrefix[i] + MainCost[f[i]];
    Items.clear();
    int64_t pos = FrameStart;
    while (pos < FrameEnd) {
      InsertUpTo(pos);
      TMatch m = FindBest(pos, FrameStart, FrameEnd);
      if (m.Length == 0) {
        EmitLiteral(*At(pos));
        ++pos;
        continue;
      }
      // Lazy evaluation: a better match one byte on is worth a literal first.
      while (m.Length < kNiceLength && pos + 1 < FrameEnd) {
        InsertUpTo(pos + 1);
        TMatch next = FindBest(pos + 1, FrameStart, FrameEnd);
        if (next.Length == 0 || next.Value - static_cast<int32_t>(MainCost[*At(pos)]) <= m.Value) break;
        EmitLiteral(*At(pos));
        ++pos;
        m = next;
      }
      EmitMatch(m);
      pos += m.Length;
    }
    InsertUpTo(FrameEnd);
  }

  // Writes the lengths of symbols [From, To) of a tree through a pretree, as differences
  // from the previous lengths, with runs of zeros shortened. Runs of one other length (the
  // format's symbol 19) are left out: they would save a few bits per block.
  static void WriteLengths(TBitWriter& W, const uint8_t* Lengths, uint8_t* Previous, int From, int To) {
    struct TPre {
      uint8_t Symbol;
      uint8_t ExtraBits;
      uint8_t ExtraValue;
    };
    std::vector<TPre> items;
    TTree pre(kPreSymbols);
    for (int i = From; i < To;) {
      int zeros = 0;
      while (i + zeros < To && Lengths[i + zeros] == 0) ++zeros;
      if (zeros >= 20) {
        const int k = std::min(zeros, 51);
        items.push_back({18, 5, static_cast<uint8_t>(k - 20)});
        i += k;
      } else if (zeros >= 4) {
        items.push_back({17, 4, static_cast<uint8_t>(zeros - 4)});
        i += zeros;
      } else {
        items.push_back({static_cast<uint8_t>((Previous[i] - Lengths[i] + 17) % 17), 0, 0});
        ++i;
      }
    }
    for (const TPre& p : items) ++pre.Freq[p.Symbol];
    pre.Build(15);
    for (int i = 0; i < kPreSymbols; ++i) W.Put(pre.Lengths[i], 4);
    for (const TPre& p : items) {
      pre.Put(W, p.Symbol);
      W.Put(p.ExtraValue, p.ExtraBits);
    }
    std::copy(Lengths + From, Lengths + To, Previous + From);
  }

  void WriteBlock(std::vector<uint8_t>& Out, uint32_t BlockSize) {
    TTree mainTree(MainCount), lengthTree(kLengthSymbols), aligned(kAlignedSymbols);
    for (const TItem& it : Items) {
      ++mainTree.Freq[it.Main];
      if (it.Length >= 0) ++lengthTree.Freq[it.Length];
      if (it.Extra >= 3) ++aligned.Freq[it.Footer & 7];
    }
    mainTree.Build(kMaxCodeLength);
    lengthTree.Build(kMaxCodeLength);
    aligned.Build(7);
    // An aligned-offset block pays 24 bits for its tree and codes the low three footer bits.
    int64_t alignedGain = -24;
    for (int s = 0; s < kAlignedSymbols; ++s)
      alignedGain += static_cast<int64_t>(aligned.Freq[s]) * (3 - aligned.Lengths[s]);
    const bool useAligned = alignedGain > 0;

    TBitWriter w(Out);
    if (FirstFrame) {
      w.Put(0, 1);  // no call translation
      FirstFrame = false;
    }
    w.Put(useAligned ? kBlockAligned : kBlockVerbatim, 3);
    w.Put(BlockSize, 24);
    if (useAligned)
      for (int s = 0; s < kAlignedSymbols; ++s) w.Put(aligned.Lengths[s], 3);
    WriteLengths(w, mainTree.Lengths.data(), PrevMain.data(), 0, kNumChars);
    WriteLengths(w, mainTree.Lengths.data(), PrevMain.data(), kNumChars, MainCount);
    WriteLengths(w, lengthTree.Lengths.data(), PrevLength.data(), 0, kLengthSymbols);
    for (const TItem& it : Items) {
      mainTree.Put(w, it.Main);
      if (it.Main < kNumChars) continue;
      if (it.Length >= 0) lengthTree.Put(w, it.Length);
      if (useAligned && it.Extra >= 3) {
        w.Put(it.Footer >> 3, it.Extra - 3);
        aligned.Put(w, static_cast<int>(it.Footer & 7));
      } else {
        w.Put(it.Footer, it.Extra);
      }
    }
    w.Align16();
    SetCosts();
  }

  void EncodeFrame(const uint8_t* Data, std::size_t Size, std::vector<uint8_t>& Out) {
    if (Size == 0) return;
    Size = std::min(Size, kLzxFrameSize);
    const int64_t frameStart = End;
    Append(Data, Size);
    Parse(frameStart, End);
    WriteBlock(Out, static_cast<uint32_t>(Size));
  }
};

TLzxEncoder::TLzxEncoder(int WindowBits) : FImpl(std::make_unique<TImpl>(WindowBits)) {}
TLzxEncoder::~TLzxEncoder() = default;
int TLzxEncoder::WindowBits() const { return FImpl->WindowBits; }
void TLzxEncoder::Reset() { FImpl->Reset(); }
void TLzxEncoder::EncodeFrame(const uint8_t* Data, std::size_t Size, std::vector<uint8_t>& Out) {
  FImpl->EncodeFrame(Data, Size, Out);
}
