#include "engine/codecs/LzhDecode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace qp::lzh {
namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kInputCapacity = 65536;
constexpr int kInputSlack = 16;   // zero bytes behind the input, so 8-byte loads stay inside
constexpr int kOutputChunk = 65536;
constexpr int kOutputSlack = LzhMaxMatch + 16;
constexpr int64_t kMaxOverrun = 64;  // zero bytes read past the packed data before giving up

inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// A canonical Huffman decoding table: a first-level lookup of RootBits bits, and for codes
// longer than that a second-level table of 16 - RootBits bits per prefix.
// Entry: symbol (or second-level offset) in bits 0-15, code length in bits 16-20.
class THuffTable {
 public:
  static constexpr uint32_t kLink = 0x80000000u;
  static constexpr uint32_t kInvalid = 0x40000000u;

  void Init(int Symbols, int RootBits) {
    FSymbols = Symbols;
    FRoot = RootBits;
    FSub = kMaxCodeLength - RootBits;
    FEntries.assign((std::size_t{1} << RootBits) + static_cast<std::size_t>(Symbols) * (std::size_t{1} << FSub),
                    kInvalid);
  }

  // Every lookup gives Symbol and consumes no bits.
  void SetSingle(int Symbol) { std::fill(FEntries.begin(), FEntries.begin() + (1 << FRoot), static_cast<uint32_t>(Symbol)); }

  // Lengths of 0..16. A complete code is built; all lengths 0 give a table whose every lookup
  // fails (a block may carry such a table for an alphabet it never uses). Any other
  // incomplete or over-full code is refused.
  bool Build(const uint8_t* Lengths) {
    int count[kMaxCodeLength + 1] = {};
    for (int s = 0; s < FSymbols; ++s) ++count[Lengths[s]];
    uint32_t kraft = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) kraft += static_cast<uint32_t>(count[l]) << (kMaxCodeLength - l);
    std::fill(FEntries.begin(), FEntries.begin() + (1 << FRoot), kInvalid);
    if (kraft == 0) return true;
    if (kraft != (1u << kMaxCodeLength)) return false;
    uint32_t next[kMaxCodeLength + 2] = {};
    for (int l = 1; l <= kMaxCodeLength; ++l) next[l + 1] = (next[l] + static_cast<uint32_t>(count[l])) << 1;
    const uint32_t subSize = 1u << FSub;
    uint32_t subUsed = 0;
    const uint32_t subBase = 1u << FRoot;
    for (int s = 0; s < FSymbols; ++s) {
      const int len = Lengths[s];
      if (len == 0) continue;
      const uint32_t code = next[len]++;
      const uint32_t entry = static_cast<uint32_t>(s) | (static_cast<uint32_t>(len) << 16);
      if (len <= FRoot) {
        const uint32_t first = code << (FRoot - len);
        std::fill_n(FEntries.begin() + first, 1u << (FRoot - len), entry);
        continue;
      }
      const uint32_t prefix = code >> (len - FRoot);
      uint32_t& link = FEntries[prefix];
      if (!(link & kLink)) {
        link = kLink | (subBase + subUsed * subSize);
        ++subUsed;
      }
      const uint32_t base = link & 0xFFFFu;
      const uint32_t low = (code << (kMaxCodeLength - len)) & (subSize - 1);
      std::fill_n(FEntries.begin() + base + low, 1u << (kMaxCodeLength - len), entry);
    }
    return true;
  }

  // The entry for the code at the top of Bits (at least 16 valid bits).
  uint32_t Lookup(uint64_t Bits) const {
    uint32_t e = FEntries[Bits >> (64 - FRoot)];
    if (e & kLink) e = FEntries[(e & 0xFFFFu) + ((Bits << FRoot) >> (64 - FSub))];
    return e;
  }

 private:
  std::vector<uint32_t> FEntries;
  int FSymbols = 0;
  int FRoot = 8;
  int FSub = 8;
};

class TDecoder {
 public:
  TDecoder(const TLzhParams& P, const TLzhIO& IO, int64_t PackedSize, int64_t UnpackedSize)
      : FParams(P), FIO(IO), FPackedLeft(PackedSize > 0 ? PackedSize : 0) {
    FWindow = std::size_t{1} << P.DictionaryBits;
    // A short entry is decoded in one piece.
    FFlushAt = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(FWindow) + kOutputChunk, UnpackedSize));
    FOut.reset(new uint8_t[FFlushAt + kOutputSlack]);
    FInCapacity = static_cast<std::size_t>(std::min<int64_t>(kInputCapacity, std::max<int64_t>(FPackedLeft, 8)));
    FIn.reset(new uint8_t[FInCapacity + kInputSlack]);
    std::memset(FIn.get(), 0, kInputSlack);
    FP = FEnd = FIn.get();
    FLitLen.Init(LzhLiteralLengthSymbols, 12);
    FCodeLen.Init(LzhCodeLengthSymbols, 8);
    FPosition.Init(P.PositionCodes, 8);
  }

  TLzhResult Run(int64_t UnpackedSize);

 private:
  // ---- bits --------------------------------------------------------------------------------
  void Fill() {
    const std::size_t keep = FP < FEnd ? static_cast<std::size_t>(FEnd - FP) : 0;
    std::memmove(FIn.get(), FP, keep);
    FP = FIn.get();
    FEnd = FIn.get() + keep;
    while (FPackedLeft > 0 && FEnd < FIn.get() + FInCapacity) {
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(FIn.get() + FInCapacity - FEnd, FPackedLeft));
      int32_t got = FIO.Read ? FIO.Read(FEnd, want) : 0;
      if (got <= 0) {
        FPackedLeft = 0;  // the data ended early: the rest reads as zero bits
        break;
      }
      if (got > want) got = want;
      FEnd += got;
      FPackedLeft -= got;
    }
    std::memset(FEnd, 0, kInputSlack);
  }

  // At least 56 valid bits in FBits afterwards.
  void Refill() {
    if (FEnd - FP < 8) {
      if (FPackedLeft > 0) Fill();
      if (FP > FEnd) {
        // Past the data: only zero bytes follow. A valid stream ends within a few of them.
        FOverrun += FP - FEnd;
        FP = FEnd;
      }
    }
    FBits |= LoadBE64(FP) >> FCount;
    FP += (63 - FCount) >> 3;
    FCount |= 56;
  }

  uint32_t Peek(int N) const { return N ? static_cast<uint32_t>(FBits >> (64 - N)) : 0; }
  void Drop(int N) {
    FBits <<= N;
    FCount -= N;
  }
  uint32_t Take(int N) {
    const uint32_t v = Peek(N);
    Drop(N);
    return v;
  }
  // Decodes one symbol; -1 for a code the table does not hold.
  int Decode(const THuffTable& T) {
    const uint32_t e = T.Lookup(FBits);
    if (e & THuffTable::kInvalid) return -1;
    Drop(static_cast<int>((e >> 16) & 31));
    return static_cast<int>(e & 0xFFFFu);
  }

  // ---- tables ------------------------------------------------------------------------------
  // The code-length table (Special = 3) or the position table (Special = -1).
  bool ReadSmallTable(THuffTable& T, int Symbols, int CountBits, int Special) {
    Refill();
    const int n = static_cast<int>(Take(CountBits));
    if (n == 0) {
      const int s = static_cast<int>(Take(CountBits));
      if (s >= Symbols) return false;
      T.SetSingle(s);
      return true;
    }
    if (n > Symbols) return false;
    uint8_t len[32] = {};
    int i = 0;
    while (i < n) {
      Refill();
      int c = static_cast<int>(Peek(3));
      if (c == 7) {
        // Seven and one more for every 1 bit that follows the three.
        uint64_t rest = FBits << 3;
        while (rest & (uint64_t{1} << 63)) {
          ++c;
          rest <<= 1;
          if (c > kMaxCodeLength) return false;
        }
        Drop(c - 3);
      } else {
        Drop(3);
      }
      len[i++] = static_cast<uint8_t>(c);
      if (i == Special) {
        // Writers may run these zeros past the count, never past the table.
        const int zeros = static_cast<int>(Take(2));
        if (i + zeros > Symbols) return false;
        i += zeros;  // len[] is zero already
      }
    }
    return T.Build(len);
  }

  bool ReadLiteralTable() {
    Refill();
    const int n = static_cast<int>(Take(9));
    if (n == 0) {
      const int s = static_cast<int>(Take(9));
      if (s >= LzhLiteralLengthSymbols) return false;
      FLitLen.SetSingle(s);
      return true;
    }
    if (n > LzhLiteralLengthSymbols) return false;
    uint8_t len[LzhLiteralLengthSymbols] = {};
    int i = 0;
    while (i < n) {
      Refill();
      const int c = Decode(FCodeLen);
      if (c < 0) return false;
      if (c <= 2) {
        const int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(Take(4)) + 3 : static_cast<int>(Take(9)) + 20;
        if (i + zeros > LzhLiteralLengthSymbols) return false;  // a run past the table
        i += zeros;  // len[] is zero already
      } else {
        len[i++] = static_cast<uint8_t>(c - 2);
      }
    }
    return FLitLen.Build(len);
  }

  bool ReadBlockHeader() {
    Refill();
    FBlockLeft = Take(16);
    if (FBlockLeft == 0) return false;
    return ReadSmallTable(FCodeLen, LzhCodeLengthSymbols, 5, 3) && ReadLiteralTable() &&
           ReadSmallTable(FPosition, FParams.PositionCodes, FParams.PositionBits, -1);
  }

  // ---- output ------------------------------------------------------------------------------
  bool Flush(bool Final) {
    if (FOutPos > FFlushed) {
      const auto n = static_cast<int32_t>(FOutPos - FFlushed);
      if (FIO.Write && !FIO.Write(FOut.get() + FFlushed, n)) return false;
    }
    if (Final) {
      FFlushed = FOutPos;
      return true;
    }
    const std::size_t keep = std::min(FOutPos, FWindow);
    std::memmove(FOut.get(), FOut.get() + FOutPos - keep, keep);
    FOutPos = FFlushed = keep;
    return true;
  }

  TLzhParams FParams;
  const TLzhIO& FIO;
  int64_t FPackedLeft;
  std::unique_ptr<uint8_t[]> FIn;
  std::size_t FInCapacity = 0;
  const uint8_t* FP = nullptr;
  uint8_t* FEnd = nullptr;
  uint64_t FBits = 0;
  int FCount = 0;
  int64_t FOverrun = 0;
  std::unique_ptr<uint8_t[]> FOut;
  std::size_t FWindow = 0;
  std::size_t FFlushAt = 0;
  std::size_t FOutPos = 0;   // valid history is FOut[0, FOutPos)
  std::size_t FFlushed = 0;  // written up to here
  uint32_t FBlockLeft = 0;
  THuffTable FLitLen, FCodeLen, FPosition;
};

TLzhResult TDecoder::Run(int64_t UnpackedSize) {
  int64_t left = UnpackedSize;
  TLzhResult result = TLzhResult::Ok;
  uint8_t* const out = FOut.get();
  while (left > 0) {
    if (FBlockLeft == 0 && !ReadBlockHeader()) {
      result = TLzhResult::BadData;
      break;
    }
    --FBlockLeft;
    Refill();
    if (FOverrun > kMaxOverrun) {
      result = TLzhResult::BadData;
      break;
    }
    const int c = Decode(FLitLen);
    if (c < 0) {
      result = TLzhResult::BadData;
      break;
    }
    if (c < 256) {
      out[FOutPos++] = static_cast<uint8_t>(c);
      --left;
    } else {
      const int p = Decode(FPosition);
      if (p < 0) {
        result = TLzhResult::BadData;
        break;
      }
      const std::size_t dist = p <= 1 ? static_cast<std::size_t>(p) : (std::size_t{1} << (p - 1)) + Take(p - 1);
      // Never before the start of the data, never beyond the window.
      if (dist >= FOutPos || dist >= FWindow) {
        result = TLzhResult::BadData;
        break;
      }
      const int64_t len = std::min<int64_t>(c - 253, left);
      uint8_t* d = out + FOutPos;
      const uint8_t* s = d - dist - 1;
      if (dist >= 7) {
        for (int64_t k = 0; k < len; k += 8) std::memcpy(d + k, s + k, 8);
      } else {
        for (int64_t k = 0; k < len; ++k) d[k] = s[k];
      }
      FOutPos += static_cast<std::size_t>(len);
      left -= len;
    }
    if (FOutPos >= FFlushAt) {
      if (!Flush(false)) return TLzhResult::WriteFailed;
      if (FIO.Cancel && *FIO.Cancel) return TLzhResult::Cancelled;
    }
  }
  if (!Flush(true)) return TLzhResult::WriteFailed;
  return result;
}

}  // namespace
}  // namespace qp::lzh

TLzhIO LzhIOFromHooks(const TDecodeHooks& Hooks, TStream* Input, TStream* Output) {
  TLzhIO io;
  io.Read = [&Hooks, Input](uint8_t* Buffer, int32_t Count) -> int32_t {
    if (!Hooks.BlockReader || Count <= 0) return 0;
    const uint32_t got = Hooks.BlockReader(Input, Buffer, static_cast<uint32_t>(Count));
    return static_cast<int32_t>(std::min<uint32_t>(got, static_cast<uint32_t>(Count)));
  };
  io.Write = [&Hooks, Output](const uint8_t* Buffer, int32_t Count) {
    const auto n = static_cast<uint32_t>(Count);
    return !Hooks.BlockWriter || Hooks.BlockWriter(Output, Buffer, n) == n;
  };
  io.Cancel = Hooks.CancelFlag;
  return io;
}

TLzhResult LzhDecodeEntry(const TLzhParams& Params, const TLzhIO& IO, int64_t PackedSize, int64_t UnpackedSize) {
  if (Params.DictionaryBits < 8 || Params.DictionaryBits > 19 || Params.PositionCodes < 2 ||
      Params.PositionCodes > 24 || Params.PositionBits < 1 || Params.PositionBits > 8)
    return TLzhResult::BadData;
  if (UnpackedSize <= 0) return TLzhResult::Ok;
  qp::lzh::TDecoder d(Params, IO, PackedSize, UnpackedSize);
  return d.Run(UnpackedSize);
}
