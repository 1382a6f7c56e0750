/*
 * Decodes raw or zlib-framed Deflate and Deflate64 data in pieces of whatever size the caller
 * supplies. Inflate steps through the framing (header, blocks, check value) and hands its pointers
 * to TInflateBlocks::Decode, which keeps its mode, bit buffer and pending match in members, so it
 * can pause when input or output runs out and resume at the same point. BuildTable turns code
 * lengths into lookup tables; FastLoop uses them while both buffers have ample margin, and the
 * symbol-at-a-time cases of Decode take over near the ends. Output of earlier calls is reached
 * through a sliding window, refreshed as Decode returns. InflateInit must come first, InflateReset
 * begins another stream, and InflateEnd releases the state.
 */
#include "engine/codecs/Inflate.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>



// The block comes back zeroed, or null on failure; the opaque first argument is ignored.
void* CodecDefaultAlloc(void*, uint32_t Count, uint32_t Size) {
  return std::calloc(Count, Size);
}
void CodecDefaultFree(void*, void* Block) { std::free(Block); }

// Takes and returns the running value, so a buffer can be summed in pieces, starting from 1. For
// the single byte 97, a = 1 + 97 = 98 and b = 0 + 98 = 98, giving 0x00620062.
uint32_t Adler32(uint32_t adler, const uint8_t* buf, size_t len) {
  constexpr uint32_t kBase = 65521;
  // From reduced sums of 65520 and 3854 bytes of 255, b peaks at 2,146,868,775; one byte more
  // could pass 2^31.
  constexpr size_t kChunk = 3854;  // keeps both sums below 2^31 between reductions
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (len > 0) {
    size_t n = len < kChunk ? len : kChunk;
    len -= n;
    while (n >= 8) {
      a += buf[0]; b += a; a += buf[1]; b += a; a += buf[2]; b += a; a += buf[3]; b += a;
      a += buf[4]; b += a; a += buf[5]; b += a; a += buf[6]; b += a; a += buf[7]; b += a;
      buf += 8;
      n -= 8;
    }
    while (n--) { a += *buf++; b += a; }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

// ---------------------------------------------------------------------------------------------
// Decode tables. An entry is 32 bits:
//   bits 0-7   bits of the code (for a subtable link: the root bits)
//   bits 8-12  extra bits that follow the code (for a link: the subtable's index bits)
//   bits 13-15 kind
//   bits 16-31 value: literal, length or distance base, or the subtable's offset
namespace {

// kLenK marks a base with extra bits and serves for lengths and distances alike. kBadK fills codes
// that have no meaning, so that looking one up is reported as an error.
enum : uint32_t { kLit = 0, kLenK = 1, kEob = 2, kSub = 3, kBadK = 4 };

// Leaves bits 0-7 clear, because BuildTable ORs in the code length once it is known. Length symbol
// 266 (base 13, one extra bit) gives 0x000D2100.
constexpr uint32_t MakeEntry(uint32_t kind, uint32_t extra, uint32_t value) {
  return (kind << 13) | (extra << 8) | (value << 16);
}
inline uint32_t EBits(uint32_t e) { return e & 0xFF; }
inline uint32_t EExtra(uint32_t e) { return (e >> 8) & 0x1F; }
inline uint32_t EKind(uint32_t e) { return (e >> 13) & 7; }
inline uint32_t EVal(uint32_t e) { return e >> 16; }

// Copies to out the bytes of a match that lie op bytes back in the sliding window (which
// wraps at wnext), at most n of them; returns the count copied.
inline uint32_t CopyFromWindow(uint8_t*& out, const uint8_t* window, uint32_t wsize, uint32_t wnext, uint32_t op,
                               uint32_t n) {
  uint32_t copied = 0;
  while (op > 0 && n > 0) {
    const uint8_t* from;
    uint32_t avail;
    // The part older than wnext sits at the end of the buffer and is copied first, then the rest
    // from the front. With wsize 32768, wnext 100 and op 300, the first pass takes 200 bytes at
    // offset 32568 and the second 100 bytes at offset 0.
    if (op > wnext) {
      from = window + wsize - (op - wnext);
      avail = op - wnext;
    } else {
      from = window + wnext - op;
      avail = op;
    }
    const uint32_t c = avail < n ? avail : n;
    std::memcpy(out, from, c);
    out += c;
    n -= c;
    op -= c;
    copied += c;
  }
  return copied;
}

// A root is the number of index bits of a table's first level; a cap is the entries available
// including subtables. The length table uses 2048 of its 4096 for the root. Code-length codes have
// at most 7 bits, so their table needs no subtables and has no spare room for them.
constexpr unsigned kLenRoot = 11;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeRoot = 7;
constexpr unsigned kLenCap = 4096;
constexpr unsigned kDistCap = 2048;

const uint16_t kLenBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries count for Deflate64 alone: 49153 plus 14 extra bits reaches 65536, the full
// 64 KB window. MakeSymbols makes them bad for plain Deflate.
const uint16_t kDistBase[32] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                                8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// Code-length lengths arrive in this order, and a block may stop early; the kLenLens step then
// sets the remaining ones to zero.
const uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Table entries per symbol, lacking just the code length. They do not depend on the block, so one
// set per format variant serves each table that is built.
struct SymbolSets {
  uint32_t lit[288];
  uint32_t dist[32];
  uint32_t code[19];
};

void MakeSymbols(SymbolSets& s, bool d64) {
  for (unsigned i = 0; i < 256; ++i) s.lit[i] = MakeEntry(kLit, 0, i);
  s.lit[256] = MakeEntry(kEob, 0, 0);
  for (unsigned i = 0; i < 29; ++i) s.lit[257 + i] = MakeEntry(kLenK, kLenExtra[i], kLenBase[i]);
  // In Deflate64 symbol 285 is base 3 with 16 extra bits, so a match may be 3 + 65535 = 65538
  // bytes long. Copy code must therefore not assume the usual limit of 258.
  if (d64) s.lit[285] = MakeEntry(kLenK, 16, 3);
  // The fixed code assigns codes to these two symbols. Giving them bad entries keeps that code
  // complete while a stream that uses them is still rejected.
  s.lit[286] = s.lit[287] = MakeEntry(kBadK, 0, 0);
  for (unsigned i = 0; i < 32; ++i) s.dist[i] = MakeEntry(kLenK, kDistExtra[i], kDistBase[i]);
  if (!d64) s.dist[30] = s.dist[31] = MakeEntry(kBadK, 0, 0);
  for (unsigned i = 0; i < 19; ++i) s.code[i] = MakeEntry(kLit, 0, i);
}

// Both sets are built on the first call and shared afterwards; the language makes the
// initialisation of a local static thread-safe.
const SymbolSets& Symbols(bool d64) {
  static const SymbolSets sets[2] = {[] { SymbolSets s; MakeSymbols(s, false); return s; }(),
                                     [] { SymbolSets s; MakeSymbols(s, true); return s; }()};
  return sets[d64 ? 1 : 0];
}

struct ByteReversal {
  uint8_t v[256];
};
// Runs at compile time. Bit b moves to bit 7 - b, so index 0x06 holds 0x60.
constexpr ByteReversal MakeByteReversal() {
  ByteReversal t{};
  for (unsigned i = 0; i < 256; ++i)
    for (unsigned b = 0; b < 8; ++b)
      if (i & (1u << b)) t.v[i] = static_cast<uint8_t>(t.v[i] | (0x80u >> b));
  return t;
}
constexpr ByteReversal kReversed = MakeByteReversal();

// The low len bits of code (len 1 to 15) in reverse order.
inline uint32_t Reverse(uint32_t code, unsigned len) {
  // Huffman codes are sent from their top bit, while the bit buffer fills from its low end, so
  // table indexes need the reversed code. For code 110 of length 3, r16 is 0x6000, and shifting by
  // 13 leaves 011.
  const uint32_t r16 = (static_cast<uint32_t>(kReversed.v[code & 0xFF]) << 8) | kReversed.v[(code >> 8) & 0xFF];
  return r16 >> (16 - len);
}

// Canonical Huffman decode table. Over-subscribed sets fail; incomplete sets fail except a
// single code of length one (and an empty set when allowEmpty). With rootBits, a set whose
// codes are all shorter than root gets a table of only 2^longest entries, whose index width
// is stored there; otherwise the table has 2^root entries (and subtables).
bool BuildTable(const uint8_t* lens, unsigned n, const uint32_t* syms, unsigned root,
                uint32_t* table, unsigned cap, bool allowEmpty, bool allowIncomplete,
                unsigned* rootBits = nullptr) {
  unsigned count[16] = {};
  // The symbols that have a code, in symbol order: most of a small block's lengths are zero,
  // so eight at a time are skipped when they all are.
  uint16_t coded[320];
  unsigned nCoded = 0;
  unsigned s0 = 0;
  for (; s0 + 8 <= n; s0 += 8) {
    uint64_t w;
    std::memcpy(&w, lens + s0, 8);
    // Byte k of the word must be the length of symbol s0 + k, so the lowest byte has to be the
    // first one in memory.
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    while (w != 0) {
      // The lowest set bit lies in the first nonzero byte. If that is the fourth, holding 5, the
      // count of trailing zeros is 24 and k is 3. Clearing the byte then exposes the next one,
      // which keeps coded in symbol order.
      const unsigned k = static_cast<unsigned>(__builtin_ctzll(w)) >> 3;
      w &= ~(uint64_t{0xFF} << (8 * k));
      coded[nCoded++] = static_cast<uint16_t>(s0 + k);
      count[lens[s0 + k]]++;
    }
  }
  for (; s0 < n; ++s0)
    if (lens[s0]) {
      coded[nCoded++] = static_cast<uint16_t>(s0);
      count[lens[s0]]++;
    }
  unsigned maxLen = 0;
  for (unsigned l = 15; l > 0; --l)
    if (count[l]) { maxLen = l; break; }
  // The entry claims root bits, so a slow-path reader reports a bad code only after holding that
  // many bits, not on the strength of bits that have yet to arrive.
  const uint32_t bad = MakeEntry(kBadK, 0, 0) | root;
  const unsigned rootSize = 1u << root;
  // With no code longer than the root, each entry depends on the low maxLen bits only: fill
  // that much and copy it up (small blocks use few, short codes).
  const unsigned fillSize = maxLen != 0 && maxLen < root ? 1u << maxLen : rootSize;
  // Counts the codes still free at each length: it doubles per extra bit and loses the codes used.
  // Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, a complete set. Below zero the set is
  // over-subscribed; above zero at the end it is incomplete.
  int left = 1;
  for (unsigned l = 1; l <= 15; ++l) {
    left <<= 1;
    left -= static_cast<int>(count[l]);
    if (left < 0) break;
  }
  // A complete set writes every root entry below; others leave gaps that must decode as bad.
  if (left != 0 || maxLen == 0)
    for (unsigned i = 0; i < fillSize; ++i) table[i] = bad;
  // With no codes the table was just filled with bad entries, so a caller that allows this case
  // fails only if the block actually uses such a code.
  if (maxLen == 0) return allowEmpty;
  if (left < 0) return false;
  // The tolerated exception is one symbol with a one-bit code: its bit 0 decodes, and bit 1 lands
  // on a bad entry.
  if (left > 0 && !(allowIncomplete && maxLen == 1)) return false;

  uint32_t next[16];
  uint32_t code = 0;
  for (unsigned l = 1; l <= 15; ++l) {
    // First canonical code of each length. With one code of length 1, one of length 2 and two of
    // length 3, the starts are 0, 10 and 110. count[0] stays zero because symbols without a code
    // were never counted.
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  // Symbols in canonical order (by length, then symbol).
  uint16_t order[320];
  uint32_t rev[320];
  unsigned offs[17] = {};
  for (unsigned l = 1; l < 16; ++l) offs[l + 1] = offs[l] + count[l];
  // A counting sort by length. coded is already in symbol order, so symbols of equal length keep
  // that order, as canonical numbering requires.
  for (unsigned i = 0; i < nCoded; ++i) order[offs[lens[coded[i]]]++] = coded[i];
  const unsigned total = nCoded;
  for (unsigned i = 0; i < total; ++i) {
    unsigned s = order[i];
    rev[i] = Reverse(next[lens[s]]++, lens[s]);
  }
  const uint32_t rootMask = rootSize - 1;
  unsigned used = rootSize;
  // This value can't equal a root index, so the first code longer than the root always opens a
  // subtable.
  uint32_t curLow = ~0u;
  unsigned subOff = 0, subBits = 0;
  for (unsigned i = 0; i < total; ++i) {
    unsigned s = order[i];
    unsigned len = lens[s];
    uint32_t r = rev[i];
    uint32_t e = syms[s] | len;
    if (len <= root) {
      // The bits above a short code belong to whatever follows, so the entry is repeated for each
      // value of them. A two-bit code with reversed value 1 fills indexes 1 and 5 of an
      // eight-entry table.
      for (uint32_t j = r; j < fillSize; j += (1u << len)) table[j] = e;
      continue;
    }
    uint32_t low = r & rootMask;
    if (low != curLow) {
      curLow = low;
      unsigned maxSub = len;
      // Codes with the same first root bits are neighbours in canonical order, so the scan may
      // stop at the first different prefix. The longest of them sets the subtable's size: lengths
      // up to 14 over a root of 11 need 3 index bits, or 8 entries.
      for (unsigned j = i + 1; j < total && (rev[j] & rootMask) == low; ++j)
        if (lens[order[j]] > maxSub) maxSub = lens[order[j]];
      subBits = maxSub - root;
      subOff = used;
      used += 1u << subBits;
      // Must come before the link and the subtable entries are written, since those writes would
      // otherwise run past the table.
      if (used > cap) return false;
      table[low] = MakeEntry(kSub, subBits, subOff) | root;
    }
    // The subtable is indexed by the bits after the root, yet the entry keeps the full code
    // length. Readers therefore drop the whole code once and never consume the link separately.
    for (uint32_t j = r >> root; j < (1u << subBits); j += (1u << (len - root))) table[subOff + j] = e;
  }
  if (rootBits) {
    *rootBits = fillSize < rootSize ? maxLen : root;
    return true;
  }
  // Callers that pass no rootBits index with the full root, so the short pattern is doubled up to
  // that width. fillSize is a power of two and the doubling ends exactly at rootSize.
  for (unsigned have = fillSize; have < rootSize; have *= 2) std::memcpy(table + have, table, have * sizeof *table);
  return true;
}

struct FixedTables {
  uint32_t len[kLenCap];
  uint32_t dist[kDistCap];
};

// Tables of the fixed code, index 0 for plain Deflate and 1 for Deflate64. Both are made on the
// first call and kept for the life of the process. They have full root width, which Decode relies
// on when it sets lenbits_ and distbits_.
const FixedTables& Fixed(bool d64) {
  static const FixedTables* t[2] = {
      [] {
        auto* f = new FixedTables;
        uint8_t l[320];
        for (int i = 0; i < 144; ++i) l[i] = 8;
        for (int i = 144; i < 256; ++i) l[i] = 9;
        for (int i = 256; i < 280; ++i) l[i] = 7;
        for (int i = 280; i < 288; ++i) l[i] = 8;
        BuildTable(l, 288, Symbols(false).lit, kLenRoot, f->len, kLenCap, false, false);
        // All 32 distance codes get 5 bits to make the set complete; in plain Deflate the last two
        // decode as bad.
        for (int i = 0; i < 32; ++i) l[i] = 5;
        BuildTable(l, 32, Symbols(false).dist, kDistRoot, f->dist, kDistCap, false, false);
        return f;
      }(),
      [] {
        auto* f = new FixedTables;
        uint8_t l[320];
        for (int i = 0; i < 144; ++i) l[i] = 8;
        for (int i = 144; i < 256; ++i) l[i] = 9;
        for (int i = 256; i < 280; ++i) l[i] = 7;
        for (int i = 280; i < 288; ++i) l[i] = 8;
        BuildTable(l, 288, Symbols(true).lit, kLenRoot, f->len, kLenCap, false, false);
        for (int i = 0; i < 32; ++i) l[i] = 5;
        BuildTable(l, 32, Symbols(true).dist, kDistRoot, f->dist, kDistCap, false, false);
        return f;
      }()};
  return *t[d64 ? 1 : 0];
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// n must stay below 64. Mask(0) is 0, so an entry without extra bits adds nothing to its base.
inline uint64_t Mask(unsigned n) { return (uint64_t{1} << n) - 1; }

// The table entry of the next code (following a subtable link), pulling input bytes into
// the bit buffer while the code and its extra bits are not all there; false when the input
// runs out first.
bool NextEntry(const uint32_t* Table, unsigned RootBits, uint64_t& bitbuf, unsigned& bitcnt, const uint8_t*& in,
               const uint8_t* inEnd, uint32_t& e) {
  for (;;) {
    // The bits above bitcnt are zero, so this lookup may be premature. An entry counts only once
    // its code and extra bits fit in bitcnt, because then it depends on held bits alone. Nothing
    // is consumed here: the caller shifts the bits out, and after a false return the bytes
    // gathered stay in bitbuf for the next try.
    e = Table[bitbuf & Mask(RootBits)];
    if (EKind(e) == kSub) {
      // With fewer than root bits held, the link itself may have been picked by the zero filler.
      if (bitcnt >= RootBits) {
        const uint32_t e2 = Table[EVal(e) + ((bitbuf >> RootBits) & Mask(EExtra(e)))];
        if (EBits(e2) + EExtra(e2) <= bitcnt) {
          e = e2;
          return true;
        }
      }
    } else if (EBits(e) + EExtra(e) <= bitcnt) {
      return true;
    }
    if (in == inEnd) return false;
    bitbuf |= uint64_t{*in++} << bitcnt;
    bitcnt += 8;
  }
}

}  // namespace

struct TInflateBlocks::Tables {
  uint32_t len[kLenCap];
  uint32_t dist[kDistCap];
  uint32_t code[1u << kCodeRoot];
};

// Each release matches its allocation in Init: malloc for the window, new for the tables.
TInflateBlocks::~TInflateBlocks() {
  std::free(window_);
  delete tables_;
}

// May be called again: a window of the same size and the tables are reused. On false, whatever was
// allocated remains owned by the object and goes with the destructor.
bool TInflateBlocks::Init(bool deflate64, unsigned windowBits, bool strictCounts) {
  deflate64_ = deflate64;
  // The tighter limits on symbol counts, checked in kTable, do not hold for Deflate64, which uses
  // distance symbols 30 and 31.
  strict_ = strictCounts && !deflate64;
  if (windowBits < 8) windowBits = 8;
  if (windowBits > 16) windowBits = 16;
  uint32_t ws = 1u << windowBits;
  if (window_ && ws != wsize_) {
    std::free(window_);
    window_ = nullptr;
  }
  wsize_ = ws;
  if (!window_) window_ = static_cast<uint8_t*>(std::malloc(wsize_));
  if (!tables_) tables_ = new (std::nothrow) Tables;
  if (!window_ || !tables_) return false;
  (void)Fixed(deflate64_);
  Reset();
  return true;
}

// The window's contents are not cleared. Setting whave_ to zero is enough, because distances are
// checked against it before the window is read.
void TInflateBlocks::Reset() {
  mode_ = kHead;
  last_ = false;
  bitbuf_ = 0;
  bitcnt_ = 0;
  whave_ = wnext_ = 0;
  length_ = dist_ = 0;
}

// On false the bytes taken so far remain in bitbuf_, so the same request can simply be repeated
// with more input.
bool TInflateBlocks::NeedBits(unsigned n, const uint8_t*& in, const uint8_t* inEnd) {
  while (bitcnt_ < n) {
    if (in == inEnd) return false;
    bitbuf_ |= uint64_t{*in++} << bitcnt_;
    bitcnt_ += 8;
  }
  return true;
}

bool TInflateBlocks::BuildDynamic() {
  // Symbol 256 ends the block; without a code for it the block could never finish.
  if (lens_[256] == 0) return false;
  const SymbolSets& s = Symbols(deflate64_);
  // A small block's codes are short: its tables are not widened to the full root.
  if (!BuildTable(lens_, nlen_, s.lit, kLenRoot, tables_->len, kLenCap, false, true, &lenbits_)) return false;
  // Unlike the literal/length set, this one may be empty, as in a block that consists of literals
  // only.
  if (!BuildTable(lens_ + nlen_, ndist_, s.dist, kDistRoot, tables_->dist, kDistCap, true, true, &distbits_))
    return false;
  lencode_ = tables_->len;
  distcode_ = tables_->dist;
  return true;
}

// Appends the newest output to the circular window. wnext_ is the next write position and whave_
// the number of valid bytes; until the window first fills, the two are equal.
void TInflateBlocks::UpdateWindow(const uint8_t* outStart, size_t produced) {
  if (produced == 0) return;
  const uint8_t* end = outStart + produced;
  // This much output replaces the whole window, so just its last wsize_ bytes matter.
  if (produced >= wsize_) {
    std::memcpy(window_, end - wsize_, wsize_);
    wnext_ = 0;
    whave_ = wsize_;
    return;
  }
  uint32_t copy = static_cast<uint32_t>(produced);
  // The first piece goes up to the end of the buffer, the remainder to its start. With wsize_
  // 32768, wnext_ 32000 and 1000 new bytes, 768 are stored at 32000 and 232 at 0, leaving wnext_
  // at 232.
  uint32_t d = wsize_ - wnext_;
  if (d > copy) d = copy;
  std::memcpy(window_ + wnext_, end - copy, d);
  copy -= d;
  if (copy) {
    std::memcpy(window_, end - copy, copy);
    wnext_ = copy;
    whave_ = wsize_;
  } else {
    wnext_ += d;
    if (wnext_ == wsize_) wnext_ = 0;
    if (whave_ < wsize_) whave_ += d;
  }
}

// Copies up to length_ bytes of the pending match (dist_) to out, bounded by outEnd.
bool TInflateBlocks::CopyMatch(uint8_t*& out, uint8_t* outEnd, uint8_t* outStart) {
  uint32_t room = static_cast<uint32_t>(outEnd - out < 0x7FFFFFFF ? outEnd - out : 0x7FFFFFFF);
  uint32_t n = length_ < room ? length_ : room;
  uint32_t produced = static_cast<uint32_t>(out - outStart);
  uint32_t dist = dist_;
  // The match starts before this call's output, so its oldest bytes come from the window. With 10
  // bytes produced, distance 50 and length 60, 40 bytes come from the window and the other 20 from
  // the output, starting at outStart.
  if (dist > produced) {
    uint32_t op = dist - produced;
    if (op > whave_) return false;
    const uint32_t c = CopyFromWindow(out, window_, wsize_, wnext_, op, n);
    n -= c;
    length_ -= c;
  }
  if (n > 0) {
    const uint8_t* src = out - dist;
    length_ -= n;
    // Copying whole words needs a distance of at least 8, so that a load never reads bytes not yet
    // written, and room for the up to 7 bytes written past the match.
    if (dist >= 8 && static_cast<size_t>(outEnd - out) >= n + 8) {
      uint8_t* end = out + n;
      do {
        Store64(out, Load64(src));
        out += 8;
        src += 8;
      } while (out < end);
      out = end;
    } else if (dist == 1) {
      std::memset(out, *src, n);
      out += n;
    } else {
      while (n--) *out++ = *src++;
    }
  }
  return true;
}

// Decodes many symbols with the bit state in locals, which are written back at the end. It stops
// when a margin gets too small, the block ends, a match does not fit the output, or the data is
// bad; mode_ tells Decode how to go on. Bytes before outStart have to come from the window.
TInflateBlocks::Result TInflateBlocks::FastLoop(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef,
                                                uint8_t* outEnd, uint8_t* outStart) {
  const uint8_t* in = inRef;
  uint8_t* out = outRef;
  uint64_t bitbuf = bitbuf_;
  unsigned bitcnt = bitcnt_;
  const uint32_t* lcode = lencode_;
  const uint32_t* dcode = distcode_;
  // Index widths: the full roots, or narrower for tables of short codes only.
  const unsigned lroot = lenbits_, droot = distbits_;
  const uint64_t lmask = Mask(lroot);
  const uint64_t dmask = Mask(droot);
  Result res = kMore;

// Tops the buffer up to 56-63 bits without a branch. With 13 bits held, in advances (63 - 13) >> 3
// = 6 bytes and the count becomes 13 | 56 = 61. Bits loaded beyond the count belong to the next
// byte; ORing them in again later changes nothing.
#define QP_REFILL()                                 \
  do {                                              \
    bitbuf |= Load64(in) << bitcnt;                 \
    in += (63 - bitcnt) >> 3;                       \
    bitcnt |= 56;                                   \
  } while (0)

  // One round reads at most 20 bytes ahead of `in` (three refills); output needs 258 + 16.
  while (inEnd - in >= 24 && outEnd - out >= 274) {
    QP_REFILL();
    uint32_t e = lcode[bitbuf & lmask];
    if (EKind(e) == kLit) {
      bitbuf >>= EBits(e);
      bitcnt -= EBits(e);
      *out++ = static_cast<uint8_t>(EVal(e));
      // A literal found directly in the root table takes at most 11 bits, so one refill covers
      // three of them (33 bits) without another check.
      e = lcode[bitbuf & lmask];
      if (EKind(e) == kLit) {
        bitbuf >>= EBits(e);
        bitcnt -= EBits(e);
        *out++ = static_cast<uint8_t>(EVal(e));
        e = lcode[bitbuf & lmask];
        if (EKind(e) == kLit) {
          bitbuf >>= EBits(e);
          bitcnt -= EBits(e);
          *out++ = static_cast<uint8_t>(EVal(e));
          continue;
        }
      }
      // The longest item is a 15-bit code with Deflate64's 16 extra bits, 31 in total.
      if (bitcnt < 31) QP_REFILL();
    }
    if (EKind(e) == kSub) e = lcode[EVal(e) + ((bitbuf >> lroot) & Mask(EExtra(e)))];
    uint32_t kind = EKind(e);
    if (kind == kLit) {
      bitbuf >>= EBits(e);
      bitcnt -= EBits(e);
      *out++ = static_cast<uint8_t>(EVal(e));
      continue;
    }
    if (kind != kLenK) {
      bitbuf >>= EBits(e);
      bitcnt -= EBits(e);
      if (kind == kEob) {
        mode_ = last_ ? kDone : kHead;
        break;
      }
      mode_ = kBadMode;
      res = kBad;
      break;
    }
    uint32_t len = EVal(e) + static_cast<uint32_t>((bitbuf >> EBits(e)) & Mask(EExtra(e)));
    bitbuf >>= EBits(e) + EExtra(e);
    bitcnt -= EBits(e) + EExtra(e);
    // A distance needs at most 15 code bits and 14 extra bits, which 32 covers.
    if (bitcnt < 32) QP_REFILL();
    uint32_t d = dcode[bitbuf & dmask];
    if (EKind(d) == kSub) d = dcode[EVal(d) + ((bitbuf >> droot) & Mask(EExtra(d)))];
    if (EKind(d) != kLenK) {
      mode_ = kBadMode;
      res = kBad;
      break;
    }
    uint32_t dist = EVal(d) + static_cast<uint32_t>((bitbuf >> EBits(d)) & Mask(EExtra(d)));
    bitbuf >>= EBits(d) + EExtra(d);
    bitcnt -= EBits(d) + EExtra(d);
    uint32_t produced = static_cast<uint32_t>(out - outStart);
    // The loop's margin alone is not enough here: up to two literals may have been written in this
    // round, and Deflate64 lengths can exceed 258.
    if (len + 16 > static_cast<size_t>(outEnd - out) || (dist > produced && dist - produced > 0)) {
      // Window copies and matches near the end of the output take the careful path.
      const uint8_t* window = window_;
      const uint32_t whave = whave_, wnext = wnext_, wsize = wsize_;
      if (dist > produced && dist - produced > whave) {
        mode_ = kBadMode;
        res = kBad;
        break;
      }
      length_ = len;
      dist_ = dist;
      // The match is left in length_ and dist_ for Decode, whose kMatch step copies what fits and
      // carries the rest over to the next call.
      if (len + 16 > static_cast<size_t>(outEnd - out)) {
        mode_ = kMatch;
        break;
      }
      // From the window, then on from the output.
      uint32_t n = len;
      if (dist > produced) n -= CopyFromWindow(out, window, wsize, wnext, dist - produced, n);
      if (n > 0) {
        const uint8_t* src = out - dist;
        while (n--) *out++ = *src++;
      }
      continue;
    }
    // Room for 258 + 16 bytes is there: whole words may run past the match's end.
    const uint8_t* src = out - dist;
    uint8_t* const end = out + len;
    if (dist >= 8) {
      // The order of load and store matters: at distance 8 the second load reads what the first
      // store has just written.
      Store64(out, Load64(src));
      Store64(out + 8, Load64(src + 8));
      Store64(out + 16, Load64(src + 16));
      // Up to 24 bytes are finished by the three words above. Longer matches go on in steps of 16
      // and overrun the end by at most 15 bytes; for length 25 the writes stop at 40.
      if (len > 24) {
        out += 24;
        src += 24;
        do {
          Store64(out, Load64(src));
          Store64(out + 8, Load64(src + 8));
          out += 16;
          src += 16;
        } while (out < end);
      }
    } else if (dist == 1) {
      // The product repeats the byte in all eight positions: 0x41 becomes 0x4141414141414141.
      const uint64_t v = 0x0101010101010101ull * *src;
      do {
        Store64(out, v);
        out += 8;
      } while (out < end);
    } else {
      // Overlapping: each word is right in its first `dist` bytes, the next one starts there.
      do {
        Store64(out, Load64(src));
        out += dist;
        src += dist;
      } while (out < end);
    }
    // Drops the overrun; the next symbol overwrites those bytes.
    out = end;
  }
#undef QP_REFILL
  // Hand back whole bytes that were loaded ahead.
  in -= bitcnt >> 3;
  // With 61 bits held, 7 bytes go back to the input and 5 bits stay. The mask then clears
  // everything above them, because the byte-wise readers OR new bytes into positions they expect
  // to be zero.
  bitcnt &= 7;
  bitbuf &= Mask(bitcnt);
  bitbuf_ = bitbuf;
  bitcnt_ = bitcnt;
  inRef = in;
  outRef = out;
  return res;
}

// Runs the block state machine until input or output is short, the stream ends, or the data proves
// bad. The next call re-enters the mode it paused in, so a step must not consume bits before it
// can complete or has recorded its progress in members.
TInflateBlocks::Result TInflateBlocks::Decode(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out,
                                              uint8_t* outEnd, size_t slack) {
  // slack is the number of readable bytes behind inEnd. It lets the fast loop run up to the real
  // end of the data; if codes were taken from that padding, the kLen step notices that in has
  // passed inEnd.
  const uint8_t* const fastEnd = inEnd + (slack < kMaxSlack ? slack : kMaxSlack);
  uint8_t* const outStart = out;
  Result res = kMore;
  for (;;) {
    switch (mode_) {
      case kHead: {
        if (!NeedBits(3, in, inEnd)) goto pause;
        // The low bit is the last-block flag and the next two are the type. A value of 5 means the
        // last block with type 2, a dynamic one.
        last_ = bitbuf_ & 1;
        unsigned type = (bitbuf_ >> 1) & 3;
        bitbuf_ >>= 3;
        bitcnt_ -= 3;
        if (type == 0) {
          mode_ = kStoredHead;
        } else if (type == 1) {
          const FixedTables& f = Fixed(deflate64_);
          lencode_ = f.len;
          distcode_ = f.dist;
          lenbits_ = kLenRoot;
          distbits_ = kDistRoot;
          mode_ = kLen;
        } else if (type == 2) {
          mode_ = kTable;
        } else {
          mode_ = kBadMode;
        }
        break;
      }
      case kStoredHead: {
        // Stored data starts at a byte boundary, so the rest of the current byte is discarded.
        bitbuf_ >>= (bitcnt_ & 7);
        bitcnt_ &= ~7u;
        if (!NeedBits(32, in, inEnd)) goto pause;
        uint32_t v = static_cast<uint32_t>(bitbuf_);
        // The upper 16 bits must be the complement of the length. For 5 bytes v is 0xFFFA0005, and
        // ~v >> 16 gives 5 again.
        if ((v & 0xFFFF) != ((~v >> 16) & 0xFFFF)) {
          mode_ = kBadMode;
          break;
        }
        storedLeft_ = v & 0xFFFF;
        bitbuf_ >>= 32;
        bitcnt_ -= 32;
        mode_ = kStored;
        break;
      }
      case kStored: {
        // Bytes already in the bit buffer precede those at in, so they must be written out first.
        while (storedLeft_ && bitcnt_ >= 8 && out < outEnd) {
          *out++ = TakeHeldByte();
          --storedLeft_;
        }
        if (storedLeft_ == 0) {
          mode_ = last_ ? kDone : kHead;
          break;
        }
        size_t n = storedLeft_;
        if (static_cast<size_t>(inEnd - in) < n) n = inEnd - in;
        if (static_cast<size_t>(outEnd - out) < n) n = outEnd - out;
        // Either the input or the output is used up; storedLeft_ remembers what is still due.
        if (n == 0) goto pause;
        std::memcpy(out, in, n);
        in += n;
        out += n;
        storedLeft_ -= static_cast<uint32_t>(n);
        break;
      }
      case kTable: {
        if (!NeedBits(14, in, inEnd)) goto pause;
        nlen_ = (bitbuf_ & 0x1F) + 257;
        ndist_ = ((bitbuf_ >> 5) & 0x1F) + 1;
        ncode_ = ((bitbuf_ >> 10) & 0xF) + 4;
        bitbuf_ >>= 14;
        bitcnt_ -= 14;
        // The fields can encode up to 288 and 32, beyond the symbols that plain Deflate defines.
        if (strict_ && (nlen_ > 286 || ndist_ > 30)) {
          mode_ = kBadMode;
          break;
        }
        have_ = 0;
        mode_ = kLenLens;
        break;
      }
      case kLenLens: {
        // have_ survives a pause, so a header cut between two calls resumes at the next missing
        // length.
        while (have_ < ncode_) {
          if (!NeedBits(3, in, inEnd)) goto pause;
          lens_[kCodeOrder[have_++]] = bitbuf_ & 7;
          bitbuf_ >>= 3;
          bitcnt_ -= 3;
        }
        while (have_ < 19) lens_[kCodeOrder[have_++]] = 0;
        if (!BuildTable(lens_, 19, Symbols(false).code, kCodeRoot, tables_->code, 1u << kCodeRoot, false, false)) {
          mode_ = kBadMode;
          break;
        }
        have_ = 0;
        mode_ = kCodeLens;
        break;
      }
      case kCodeLens: {
        // Literal/length and distance lengths form one sequence, so a repeat may run from the
        // first group into the second.
        const unsigned total = nlen_ + ndist_;
        bool bad = false;
        while (have_ < total) {
          uint32_t e;
          for (;;) {
            e = tables_->code[bitbuf_ & Mask(kCodeRoot)];
            if (EKind(e) == kBadK && EBits(e) <= bitcnt_) break;
            unsigned sym = EVal(e);
            // Code and repeat bits are requested together, so a pause never falls between them and
            // have_ stays consistent.
            unsigned need = EBits(e) + (sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0);
            if (EKind(e) != kBadK && need <= bitcnt_) break;
            if (in == inEnd) goto pause;
            bitbuf_ |= uint64_t{*in++} << bitcnt_;
            bitcnt_ += 8;
          }
          if (EKind(e) == kBadK) { bad = true; break; }
          unsigned sym = EVal(e);
          bitbuf_ >>= EBits(e);
          bitcnt_ -= EBits(e);
          if (sym < 16) {
            lens_[have_++] = static_cast<uint8_t>(sym);
            continue;
          }
          unsigned rep;
          uint8_t val = 0;
          if (sym == 16) {
            // A repeat of the previous length has nothing to copy at the very start.
            if (have_ == 0) { bad = true; break; }
            val = lens_[have_ - 1];
            rep = 3 + (bitbuf_ & 3);
            bitbuf_ >>= 2;
            bitcnt_ -= 2;
          } else if (sym == 17) {
            rep = 3 + (bitbuf_ & 7);
            bitbuf_ >>= 3;
            bitcnt_ -= 3;
          } else {
            // Repeat counts run from 3 to 6 for symbol 16, 3 to 10 for 17, and 11 to 138 for 18.
            rep = 11 + (bitbuf_ & 0x7F);
            bitbuf_ >>= 7;
            bitcnt_ -= 7;
          }
          // Keeps the memset within the announced number of lengths.
          if (have_ + rep > total) { bad = true; break; }
          std::memset(lens_ + have_, val, rep);
          have_ += rep;
        }
        if (bad) {
          mode_ = kBadMode;
          break;
        }
        // Split: literal/length lengths stay at lens_[0..nlen_), distance lengths follow.
        if (!BuildDynamic()) {
          mode_ = kBadMode;
          break;
        }
        mode_ = kLen;
        break;
      }
      case kLen: {
        if (fastEnd - in >= 24 && outEnd - out >= 274) {
          if (FastLoop(in, fastEnd, out, outEnd, outStart) == kBad) {
            mode_ = kBadMode;
          } else if (in > inEnd) {
            // Codes were read from the padding: the data ends before the stream does.
            mode_ = kCutShort;
          }
          break;
        }
        uint32_t e;
        if (!NextEntry(lencode_, lenbits_, bitbuf_, bitcnt_, in, inEnd, e)) goto pause;
        uint32_t kind = EKind(e);
        if (kind == kLit) {
          // The literal's bits are not consumed yet, so the next call looks the same code up
          // again. An end-of-block code is handled even with a full output, which lets a stream
          // end without spare room.
          if (out == outEnd) goto pause;
          bitbuf_ >>= EBits(e);
          bitcnt_ -= EBits(e);
          *out++ = static_cast<uint8_t>(EVal(e));
          break;
        }
        if (kind == kEob) {
          bitbuf_ >>= EBits(e);
          bitcnt_ -= EBits(e);
          mode_ = last_ ? kDone : kHead;
          break;
        }
        if (kind != kLenK) {
          mode_ = kBadMode;
          break;
        }
        length_ = EVal(e) + static_cast<uint32_t>((bitbuf_ >> EBits(e)) & Mask(EExtra(e)));
        bitbuf_ >>= EBits(e) + EExtra(e);
        bitcnt_ -= EBits(e) + EExtra(e);
        mode_ = kDist;
        [[fallthrough]];
      }
      // A mode of its own, because the length's bits are already gone: a pause here must resume at
      // the distance, with length_ kept.
      case kDist: {
        uint32_t e;
        if (!NextEntry(distcode_, distbits_, bitbuf_, bitcnt_, in, inEnd, e)) goto pause;
        if (EKind(e) != kLenK) {
          mode_ = kBadMode;
          break;
        }
        dist_ = EVal(e) + static_cast<uint32_t>((bitbuf_ >> EBits(e)) & Mask(EExtra(e)));
        bitbuf_ >>= EBits(e) + EExtra(e);
        bitcnt_ -= EBits(e) + EExtra(e);
        uint32_t produced = static_cast<uint32_t>(out - outStart);
        // Distances may reach back through this call's output and the valid part of the window,
        // and no further.
        if (dist_ > produced && dist_ - produced > whave_) {
          mode_ = kBadMode;
          break;
        }
        mode_ = kMatch;
        [[fallthrough]];
      }
      case kMatch: {
        if (out == outEnd) goto pause;
        if (!CopyMatch(out, outEnd, outStart)) {
          mode_ = kBadMode;
          break;
        }
        if (length_ == 0) mode_ = kLen;
        break;
      }
      case kDone:
        res = kEnd;
        goto pause;
      case kBadMode:
        res = kBad;
        goto pause;
      case kCutShort:
        goto pause;  // like input that ran out: nothing more comes of it
    }
  }
// Each way out of the loop passes here, because the next call may bring a different output buffer
// and can then reach this call's bytes only through the window.
pause:
  if (in > inEnd) in = inEnd;  // never report the padding as consumed
  // A finished stream refers back to nothing more (a next one starts from Reset).
  if (res != kEnd) UpdateWindow(outStart, static_cast<size_t>(out - outStart));
  return res;
}

// ---------------------------------------------------------------------------------------------
// Stream inflater

namespace {

enum StreamMode : uint8_t { smHeader, smDictId, smBlocks, smCheck, smDone, smBad };

// State of the framing around the blocks. word gathers header and trailer bytes with the most
// significant first, and have counts them, so either may arrive split across calls; check is the
// running Adler-32 of the output.
struct TInflateState {
  StreamMode mode = smHeader;
  bool raw = false;
  unsigned wbits = 15;
  uint8_t method = 0;
  uint32_t check = 0;
  unsigned have = 0;  // header/trailer bytes gathered
  uint32_t word = 0;
  TInflateBlocks blocks;
};

TInflateState* StateOf(TCodecRecord& r) { return static_cast<TInflateState*>(r.State); }

}  // namespace

// Keeps the allocation, the window size and the raw setting. A raw stream starts directly with its
// blocks, and 1 is the Adler-32 of no data.
int InflateReset(TCodecRecord& Record) {
  TInflateState* s = StateOf(Record);
  if (!s) return Z_INF_STREAM_ERROR;
  Record.TotalIn = Record.TotalOut = 0;
  Record.StreamEnd = 0;
  s->mode = s->raw ? smBlocks : smHeader;
  s->have = 0;
  s->word = 0;
  s->check = 1;
  Record.Checksum = 1;
  s->blocks.Reset();
  return Z_INF_OK;
}

int InflateInit(TCodecRecord& Record, int WindowBits, int RecordSize) {
  // A different size means that the caller was built with another layout of the record.
  if (RecordSize != kCodecRecordSize) return Z_INF_VERSION_ERROR;
  // Both functions are replaced together, so a block from the default allocator is never passed to
  // a caller's own Free.
  if (!Record.Alloc) {
    Record.Alloc = CodecDefaultAlloc;
    Record.Free = CodecDefaultFree;
  }
  if (!Record.Free) Record.Free = CodecDefaultFree;
  bool raw = WindowBits < 0;
  int bits = raw ? -WindowBits : WindowBits;
  const bool d64 = Record.Deflate64;
  // Deflate64 doubles the window: a caller's 15 becomes 16, or 64 KB. The range check below
  // applies to the adjusted value.
  if (d64) bits += 1;
  if (bits < 8 || bits > (d64 ? 16 : 15)) return Z_INF_STREAM_ERROR;
  void* mem = Record.Alloc(Record.Opaque, 1, sizeof(TInflateState));
  if (!mem) return Z_INF_MEM_ERROR;
  // Built in place in memory from Alloc, so the destructor has to be called explicitly before
  // Free, here on failure and in InflateEnd.
  auto* s = new (mem) TInflateState;
  s->raw = raw;
  s->wbits = static_cast<unsigned>(bits);
  if (!s->blocks.Init(d64, s->wbits, true)) {
    s->~TInflateState();
    Record.Free(Record.Opaque, mem);
    return Z_INF_MEM_ERROR;
  }
  Record.State = s;
  Record.Reserved = 0;
  return InflateReset(Record);
}

// Clearing State makes a second call return an error instead of freeing twice.
int InflateEnd(TCodecRecord& Record) {
  TInflateState* s = StateOf(Record);
  if (!s) return Z_INF_STREAM_ERROR;
  s->~TInflateState();
  (Record.Free ? Record.Free : CodecDefaultFree)(Record.Opaque, s);
  Record.State = nullptr;
  return Z_INF_OK;
}

int Inflate(TCodecRecord& Record, int /*Flush*/) {
  TInflateState* s = StateOf(Record);
  // A null NextIn is accepted when AvailIn is 0, so held bits and a pending match can still be
  // turned into output.
  if (!s || !Record.NextOut || (!Record.NextIn && Record.AvailIn != 0)) return Z_INF_STREAM_ERROR;
  const uint8_t* in = Record.NextIn;
  const uint8_t* const inStart = in;
  const uint8_t* inEnd = in + Record.AvailIn;
  uint8_t* out = Record.NextOut;
  uint8_t* const outStart = out;
  uint8_t* outEnd = out + Record.AvailOut;
  int ret = Z_INF_OK;
  bool done = false;
  while (!done) {
    switch (s->mode) {
      case smHeader:
        while (s->have < 2 && in < inEnd) s->word = (s->word << 8) | *in++, ++s->have;
        if (s->have < 2) { done = true; break; }
        // The two bytes, first one high, must be a multiple of 31 and name method 8, and their
        // window must not exceed the one set up. 0x789C is 31 * 996, has method 8, and asks for 7
        // + 8 = 15 bits.
        if ((s->word % 31) != 0 || ((s->word >> 8) & 0x0F) != 8 ||
            ((s->word >> 12) & 0x0F) + 8 > s->wbits) {
          s->mode = smBad;
          break;
        }
        s->method = static_cast<uint8_t>(s->word >> 8);
        s->check = 1;
        Record.Checksum = 1;
        s->have = 0;
        if (s->word & 0x20) {
          s->word = 0;
          s->mode = smDictId;
        } else {
          s->word = 0;
          s->mode = smBlocks;
        }
        break;
      case smDictId:
        while (s->have < 4 && in < inEnd) s->word = (s->word << 8) | *in++, ++s->have;
        if (s->have < 4) { done = true; break; }
        // Tells the caller which dictionary the stream names. The mode and have stay unchanged, so
        // further calls give the same answer without reading input.
        Record.Checksum = s->word;
        // No preset dictionary support: report that one is needed and stay here.
        ret = Z_INF_NEED_DICT;
        done = true;
        break;
      case smBlocks: {
        uint8_t* o = out;
        TInflateBlocks::Result r = s->blocks.Decode(in, inEnd, out, outEnd);
        // Sums what this call produced, before the result is examined, so the value is complete
        // when the trailer is compared. Raw streams have no trailer and skip this.
        if (!s->raw && out > o) {
          s->check = Adler32(s->check, o, static_cast<size_t>(out - o));
          Record.Checksum = s->check;
        }
        if (r == TInflateBlocks::kBad) {
          s->mode = smBad;
          break;
        }
        if (r == TInflateBlocks::kEnd) {
          if (s->raw) {
            s->mode = smDone;
          } else {
            // The trailer starts at a byte boundary. Whole bytes still in the bit buffer are its
            // first ones, so smCheck takes those before reading from in.
            s->blocks.AlignToByte();
            s->have = 0;
            s->word = 0;
            s->mode = smCheck;
          }
          break;
        }
        done = true;
        break;
      }
      case smCheck:
        while (s->have < 4 && s->blocks.HeldBytes() > 0) s->word = (s->word << 8) | s->blocks.TakeHeldByte(), ++s->have;
        while (s->have < 4 && in < inEnd) s->word = (s->word << 8) | *in++, ++s->have;
        if (s->have < 4) { done = true; break; }
        if (s->word != s->check) {
          s->mode = smBad;
          break;
        }
        s->mode = smDone;
        break;
      case smDone:
        ret = Z_INF_STREAM_END;
        done = true;
        break;
      // Stays in this mode, so later calls keep failing until InflateReset.
      case smBad:
        ret = Z_INF_DATA_ERROR;
        done = true;
        break;
    }
  }
  size_t consumed = static_cast<size_t>(in - inStart), produced = static_cast<size_t>(out - outStart);
  Record.NextIn = in;
  Record.AvailIn -= static_cast<uint32_t>(consumed);
  Record.TotalIn += consumed;
  Record.NextOut = out;
  Record.AvailOut -= static_cast<uint32_t>(produced);
  Record.TotalOut += produced;
  // A call that neither read nor wrote anything reports this, so a caller's loop can tell that it
  // needs more input or more room.
  if (ret == Z_INF_OK && consumed == 0 && produced == 0) ret = Z_INF_BUF_ERROR;
  return ret;
}

