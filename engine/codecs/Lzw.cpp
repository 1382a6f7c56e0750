#include "engine/codecs/Lzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kInitBits = 9;
constexpr int kMaxBits = 16;
constexpr uint32_t kClear = 256;
constexpr uint32_t kFirst = 257;
constexpr uint8_t kBlockMode = 0x80;
constexpr uint8_t kReservedFlags = 0x60;
constexpr uint8_t kWidthMask = 0x1F;

constexpr int32_t kInChunk = 1 << 16;
// Bytes kept in the input buffer before another read is due: more than a code group's
// alignment skip (at most 7 codes of 16 bits) plus a code.
constexpr int32_t kInReserve = 32;
constexpr int32_t kOutFlush = 1 << 17;
constexpr int32_t kTableSize = 1 << kMaxBits;
// Short strings are copied as this many bytes; buffers keep as many spare bytes behind them.
constexpr std::size_t kSlack = 16;
constexpr uint32_t kNotPooled = 0xFFFFFFFFu;
constexpr std::size_t kPoolStart = std::size_t{1} << 16;

// Copies of the table's strings, one after the other, up to Limit bytes.
struct TPool {
  explicit TPool(std::size_t L) : Limit(std::max(L, kPoolStart)) {}
  std::size_t Limit;
  std::unique_ptr<uint8_t[]> Data{new uint8_t[kPoolStart]};
  std::size_t Size = 0;
  std::size_t Capacity = kPoolStart;
  // Room for Count more bytes and the slack behind them; false once the limit is reached.
  bool Reserve(std::size_t Count) {
    const std::size_t need = Size + Count + kSlack;
    if (need <= Capacity) return true;
    if (need > Limit) return false;
    std::size_t cap = Capacity;
    while (cap < need) cap *= 2;
    if (cap > Limit) cap = Limit;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
    std::memcpy(grown.get(), Data.get(), Size);
    Data = std::move(grown);
    Capacity = cap;
    return true;
  }
};

struct TState {
  const TLzwHooks& Hooks;
  std::vector<uint8_t> In = std::vector<uint8_t>(kInChunk + kInReserve + 8, 0);
  int32_t Have = 0;        // valid bytes in In
  uint64_t BitPos = 0;     // next bit to read, from In's start
  bool Eof = false;
  int64_t BytesIn = 0;

  explicit TState(const TLzwHooks& H) : Hooks(H) {}

  // Moves the unread bytes to the front and reads more. A position past the data (after an
  // alignment skip) drops that many bytes of the following input.
  void Refill() {
    std::size_t o = static_cast<std::size_t>(BitPos >> 3);
    std::size_t drop = 0;
    if (o >= static_cast<std::size_t>(Have)) {
      drop = o - static_cast<std::size_t>(Have);
      Have = 0;
    } else {
      std::memmove(In.data(), In.data() + o, static_cast<std::size_t>(Have) - o);
      Have -= static_cast<int32_t>(o);
    }
    BitPos &= 7;
    while (!Eof && Have < kInChunk) {
      const int32_t got = Hooks.Read ? Hooks.Read(In.data() + Have, kInChunk - Have) : 0;
      if (got <= 0) {
        Eof = true;
        break;
      }
      BytesIn += got;
      int32_t keep = got;
      if (drop > 0) {
        const int32_t d = static_cast<int32_t>(std::min<std::size_t>(drop, static_cast<std::size_t>(got)));
        std::memmove(In.data() + Have, In.data() + Have + d, static_cast<std::size_t>(got - d));
        keep -= d;
        drop -= static_cast<std::size_t>(d);
      }
      Have += keep;
      if (Hooks.Progress) Hooks.Progress(BytesIn);
      if (Have >= kInReserve * 4) break;
    }
    std::memset(In.data() + Have, 0, 8);  // reads of a code may look past the data
    if (drop > 0) BitPos = static_cast<uint64_t>(Have) * 8;  // the skip ran past the end
  }

  // Bits left to read.
  uint64_t BitsLeft() const {
    const uint64_t total = static_cast<uint64_t>(Have) * 8;
    return total > BitPos ? total - BitPos : 0;
  }
};

}  // namespace

TLzwResult DecodeLzw(const TLzwHooks& Hooks, int64_t* BytesOut) {
  if (BytesOut) *BytesOut = 0;
  TState s(Hooks);
  s.Refill();
  if (s.Have < 3 || s.In[0] != 0x1F || s.In[1] != 0x9D) return lzwCorrupt;
  const uint8_t flags = s.In[2];
  if (flags & kReservedFlags) return lzwFlagsReserved;
  const int maxBits = flags & kWidthMask;
  if (maxBits < kInitBits || maxBits > kMaxBits) return lzwBadWidth;
  const bool blockMode = (flags & kBlockMode) != 0;
  const uint32_t maxMaxCode = 1u << maxBits;
  s.BitPos = 24;

  // Each code's string: the code before it and its last byte (the table of the format), its
  // length, and where a copy of the whole string lies in the pool (so that it is copied out
  // in one piece rather than walked byte by byte). A string the pool has no room for is
  // walked.
  struct TEntry {
    uint32_t Pool;
    uint16_t Prefix;
    uint16_t Length;
    uint8_t Suffix;
  };
  std::unique_ptr<TEntry[]> table(new TEntry[kTableSize]());
  TPool pool(Hooks.PoolLimit);
  for (uint32_t i = 0; i < 256; ++i) {
    table[i] = TEntry{i, 0, 1, static_cast<uint8_t>(i)};
    pool.Data[i] = static_cast<uint8_t>(i);
  }
  pool.Size = 256;
  std::vector<uint8_t> out(static_cast<std::size_t>(kOutFlush) + kTableSize + kSlack);
  std::size_t outPos = 0;
  int64_t written = 0;

  auto flush = [&]() -> bool {
    if (outPos == 0) return true;
    const bool ok = Hooks.Write && Hooks.Write(out.data(), static_cast<int32_t>(outPos));
    if (ok) written += static_cast<int64_t>(outPos);
    outPos = 0;
    return ok;
  };
  // Writes the string of Code at Dst (room for its length plus the slack behind it).
  auto put = [&](uint32_t Code, uint8_t* Dst) {
    const TEntry& e = table[Code];
    if (e.Pool != kNotPooled) {
      const uint8_t* src = pool.Data.get() + e.Pool;
      if (e.Length <= kSlack)
        std::memcpy(Dst, src, kSlack);
      else
        std::memcpy(Dst, src, e.Length);
      return;
    }
    // Walked from its end: each entry's prefix is an older code, so the walk ends after
    // exactly the entry's length.
    uint8_t* w = Dst + e.Length;
    while (Code >= 256) {
      *--w = table[Code].Suffix;
      Code = table[Code].Prefix;
    }
    *--w = static_cast<uint8_t>(Code);
  };

  // The largest code of a width; at the largest width the table's end (so that 9-bit streams
  // never grow).
  auto limitOf = [&](int Bits) { return Bits == maxBits ? maxMaxCode : (1u << Bits) - 1; };
  int nBits = kInitBits;
  uint32_t mask = (1u << nBits) - 1;
  uint32_t maxCode = limitOf(nBits);
  uint32_t freeEnt = blockMode ? kFirst : 256;
  int64_t oldCode = -1;
  uint8_t finChar = 0;
  uint32_t groupCodes = 0;  // codes read at this width since it began (for the alignment)
  // Bits that may be read before the next refill check.
  uint64_t bitLimit = 0;

  // The codes of a width come in groups of eight; a width change or a clear skips the rest
  // of the current group.
  auto alignGroup = [&]() {
    const uint32_t rest = (8 - (groupCodes & 7)) & 7;
    s.BitPos += static_cast<uint64_t>(rest) * static_cast<uint64_t>(nBits);
    groupCodes = 0;
  };

  TLzwResult result = lzwOk;
  for (;;) {
    if (s.BitPos + static_cast<uint64_t>(nBits) > bitLimit) {
      if (Hooks.CancelFlag && *Hooks.CancelFlag) {
        result = lzwCancelled;
        break;
      }
      if (!s.Eof && (s.BitPos >> 3) + kInReserve > static_cast<uint64_t>(s.Have)) s.Refill();
      if (s.BitsLeft() < static_cast<uint64_t>(nBits)) {
        // A stream ends at the byte that holds its last code's last bit: a byte or more of a
        // code that is not there is a stream cut short. (Where the group's rest is skipped
        // next, the bits left are that skip's, which a writer need not write at the end.)
        if (s.BitsLeft() >= 8 && freeEnt <= maxCode) result = lzwCut;
        break;
      }
      // Up to the reserve before the data's end (or the data's end when the input ended).
      const uint64_t total = static_cast<uint64_t>(s.Have) * 8;
      bitLimit = s.Eof ? total : total - static_cast<uint64_t>(kInReserve) * 8;
      if (s.BitPos + static_cast<uint64_t>(nBits) > bitLimit) bitLimit = s.BitPos + static_cast<uint64_t>(nBits);
    }
    if (freeEnt > maxCode) {
      alignGroup();
      ++nBits;
      maxCode = limitOf(nBits);
      mask = (1u << nBits) - 1;
      bitLimit = 0;
      continue;
    }
    const uint8_t* p = s.In.data() + (s.BitPos >> 3);
    const uint32_t word = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16);
    uint32_t code = (word >> (s.BitPos & 7)) & mask;
    s.BitPos += static_cast<uint64_t>(nBits);
    ++groupCodes;

    if (oldCode < 0) {
      if (code >= 256) {
        result = lzwBadFirstCode;
        break;
      }
      finChar = static_cast<uint8_t>(code);
      oldCode = code;
      out[outPos++] = finChar;
      continue;
    }
    if (code == kClear && blockMode) {
      freeEnt = kFirst - 1;
      pool.Size = 256;
      alignGroup();
      nBits = kInitBits;
      mask = (1u << nBits) - 1;
      maxCode = limitOf(nBits);
      bitLimit = 0;
      continue;
    }
    const uint32_t inCode = code;
    uint8_t* const begin = out.data() + outPos;
    std::size_t len;
    if (code >= freeEnt) {
      if (code > freeEnt) {
        result = lzwCorrupt;
        break;
      }
      // The string being defined: the previous one and its first byte.
      const uint32_t old = static_cast<uint32_t>(oldCode);
      len = table[old].Length + 1u;
      put(old, begin);
      begin[len - 1] = finChar;
    } else {
      len = table[code].Length;
      put(code, begin);
      finChar = begin[0];
    }
    outPos += len;
    if (freeEnt < maxMaxCode) {
      // The new string is the previous one and this one's first byte.
      const uint32_t old = static_cast<uint32_t>(oldCode);
      const TEntry& o = table[old];
      TEntry& n = table[freeEnt];
      n = TEntry{kNotPooled, static_cast<uint16_t>(old), static_cast<uint16_t>(o.Length + 1u), finChar};
      if (o.Pool != kNotPooled && pool.Reserve(static_cast<std::size_t>(o.Length) + 1)) {
        uint8_t* d = pool.Data.get() + pool.Size;
        std::memcpy(d, pool.Data.get() + o.Pool, o.Length);
        d[o.Length] = finChar;
        n.Pool = static_cast<uint32_t>(pool.Size);
        pool.Size += static_cast<std::size_t>(o.Length) + 1;
      }
      ++freeEnt;
    }
    oldCode = inCode;
    if (outPos >= static_cast<std::size_t>(kOutFlush)) {
      if (!flush()) {
        result = lzwWriteFailed;
        break;
      }
      bitLimit = 0;  // the cancel flag is looked at again
    }
  }
  if (result != lzwWriteFailed && !flush() && result == lzwOk) result = lzwWriteFailed;
  if (BytesOut) *BytesOut = written;
  return result;
}
