// Deflate encoder. The heuristics (configuration table, hash chains, lazy
// evaluation, block splitting and the Huffman tree construction with its
// tie-breaking) are followed to the letter: writers and tests rely on the
// output being the very bytes the reference encoder gives at the same level.
#include "engine/codecs/Deflate.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crypto/core/qpprim.h"

// Entry 2 is -1, which DeflateInit2 turns into level 6; the other entries are used as they stand.
const int8_t DeflateLevels[4] = {0, 1, -1, 9};

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
// 258 + 3 + 1 = 262 bytes: with this much lookahead the longest match, and the three bytes that
// hash the string after it, can be read without a refill.
constexpr int kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr int kTooFar = 4096;
// Window position 0 doubles as the end-of-chain mark, so a string that starts there is never
// offered as a match candidate.
constexpr unsigned kNil = 0;

constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes;  // 286
constexpr int kDCodes = 30;
constexpr int kBLCodes = 19;
// A tree over 286 leaves has 571 nodes; the array is 573 long because heap slot 0 stays unused.
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kMaxBits = 15;
constexpr int kMaxBLBits = 7;
constexpr int kEndBlock = 256;
constexpr int kRep3_6 = 16;
constexpr int kRepz3_10 = 17;
constexpr int kRepz11_138 = 18;

// The state runs from 42 (header still to write) to 113 (blocks being coded) to 666 (last block
// coded). Raw streams start at 113.
constexpr int kInitState = 42;
constexpr int kBusyState = 113;
constexpr int kFinishState = 666;

constexpr int kExtraLBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kExtraDBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kExtraBLBits[kBLCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// Lengths that seldom occur stand at the end, so BuildBLTree can cut trailing zeros and
// SendAllTrees sends fewer 3-bit entries.
constexpr uint8_t kBLOrder[kBLCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Frequency/code and parent/length share storage, as the tree builder
// relies on the overlap (codes replace counts once the block is coded).
struct CtData {
  uint16_t fc;  // Freq, later Code
  // BuildTree stores the parent's node number here; GenBitLen then overwrites it with the code
  // length, working from the root down.
  uint16_t dl;  // Dad, later Len
};

// Fixed codes and lookup tables. The first half of distCode is indexed by distance - 1 when that
// is below 256, the second half by (distance - 1) >> 7; lengthCode is indexed by length - 3.
struct StaticTables {
  // Two entries more than a block can use: 286 and 287 never occur as symbols, but the fixed code
  // is only complete when they take part in GenCodes.
  CtData ltree[kLCodes + 2];
  CtData dtree[kDCodes];
  uint8_t distCode[512];
  uint8_t lengthCode[kMaxMatch - kMinMatch + 1];
  int baseLength[kLengthCodes];
  int baseDist[kDCodes];
};

// Huffman codes go out from their top bit, while the bit buffer fills from the bottom, so codes
// are stored reversed. Code 110 of length 3 comes back as 011. The length must be at least 1, as
// the loop body runs before the test.
constexpr unsigned BiReverse(unsigned code, int len) {
  unsigned res = 0;
  do {
    res |= code & 1;
    code >>= 1, res <<= 1;
  } while (--len > 0);
  return res >> 1;
}

// Assigns canonical codes: shorter codes first, equal lengths in symbol order. Lengths 1, 2, 2
// give blCount[1] = 1 and blCount[2] = 2, so nextCode is 0 and 2 and the codes are 0, 10, 11
// before reversal. blCount[0] must be 0. The codes replace the frequencies in fc, so this has to
// be the last step that follows counting.
constexpr void GenCodes(CtData* tree, int maxCode, const uint16_t* blCount) {
  uint16_t nextCode[kMaxBits + 1] = {};
  unsigned code = 0;
  for (int bits = 1; bits <= kMaxBits; bits++) {
    code = (code + blCount[bits - 1]) << 1;
    nextCode[bits] = static_cast<uint16_t>(code);
  }
  for (int n = 0; n <= maxCode; n++) {
    int len = tree[n].dl;
    if (len == 0) continue;
    tree[n].fc = static_cast<uint16_t>(BiReverse(nextCode[len]++, len));
  }
}

constexpr StaticTables MakeStaticTables() {
  StaticTables t{};
  int length = 0;
  int code;
  for (code = 0; code < kLengthCodes - 1; code++) {
    t.baseLength[code] = length;
    for (int n = 0; n < (1 << kExtraLBits[code]); n++) t.lengthCode[length++] = static_cast<uint8_t>(code);
  }
  // Length 258 has its own code rather than 284 with all extra bits set.
  t.lengthCode[length - 1] = static_cast<uint8_t>(code);
  t.baseLength[kLengthCodes - 1] = kMaxMatch - kMinMatch;  // no extra bits: the rest is 0
  int dist = 0;
  for (code = 0; code < 16; code++) {
    t.baseDist[code] = dist;
    for (int n = 0; n < (1 << kExtraDBits[code]); n++) t.distCode[dist++] = static_cast<uint8_t>(code);
  }
  // Distance codes from 16 on have at least 7 extra bits, so they cover whole units of 128. The
  // first 16 codes covered 256 distances, hence dist becomes 2 here and code 16 gets the base 2 <<
  // 7 = 256.
  dist >>= 7;
  for (; code < kDCodes; code++) {
    t.baseDist[code] = dist << 7;
    for (int n = 0; n < (1 << (kExtraDBits[code] - 7)); n++) t.distCode[256 + dist++] = static_cast<uint8_t>(code);
  }
  uint16_t blCount[kMaxBits + 1] = {};
  int n = 0;
  while (n <= 143) t.ltree[n++].dl = 8, blCount[8]++;
  while (n <= 255) t.ltree[n++].dl = 9, blCount[9]++;
  while (n <= 279) t.ltree[n++].dl = 7, blCount[7]++;
  while (n <= 287) t.ltree[n++].dl = 8, blCount[8]++;
  GenCodes(t.ltree, kLCodes + 1, blCount);
  for (n = 0; n < kDCodes; n++) {
    t.dtree[n].dl = 5;
    // With all lengths equal to 5 the canonical code of n is n itself, so no GenCodes pass is
    // needed.
    t.dtree[n].fc = static_cast<uint16_t>(BiReverse(static_cast<unsigned>(n), 5));
  }
  return t;
}

// Built at compile time, so no start-up order matters.
constexpr StaticTables kStaticTables = MakeStaticTables();
inline const StaticTables& Static() { return kStaticTables; }

struct StaticTreeDesc {
  const CtData* staticTree;
  const int* extraBits;
  // The first symbol that has an entry in extraBits: 257 for the literal and length tree, 0 for
  // the other two.
  int extraBase;
  int elems;
  int maxLength;
};

// One tree of the current block with its fixed description. BuildTree sets maxCode to the highest
// symbol in use, which then bounds how many lengths are sent.
struct TreeDesc {
  CtData* dynTree;
  int maxCode;
  const StaticTreeDesc* stat;
};

// What a strategy reports to Deflate: kNeedMore when input or output space ran out, kBlockDone
// when all input is coded for a flush, kFinishStarted when the last block is coded but the output
// filled up, kFinishDone when there was room left.
enum BlockState { kNeedMore, kBlockDone, kFinishStarted, kFinishDone };

enum class Strategy : uint8_t { Stored, Fast, Slow };

// Search limits per level. A previous match of goodLength cuts the chain walk to a quarter,
// niceLength ends the walk, and maxChain bounds the candidates. maxLazy differs by strategy: Slow
// does not search again after a match that long, Fast hashes all strings of a match only up to
// that length.
struct Config {
  uint16_t goodLength;
  uint16_t maxLazy;
  uint16_t niceLength;
  uint16_t maxChain;
  Strategy func;
};

const Config kConfigTable[10] = {
    {0, 0, 0, 0, Strategy::Stored},        {4, 4, 8, 4, Strategy::Fast},
    {4, 5, 16, 8, Strategy::Fast},         {4, 6, 32, 32, Strategy::Fast},
    {4, 4, 16, 16, Strategy::Slow},        {8, 16, 32, 32, Strategy::Slow},
    {8, 16, 128, 128, Strategy::Slow},     {8, 32, 128, 256, Strategy::Slow},
    {32, 128, 258, 1024, Strategy::Slow},  {32, 258, 258, 4096, Strategy::Slow},
};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

// A match holds its distance and its length less 3, so 10 bytes from 5 back are {5, 7}. A literal
// holds distance 0 and the byte.
struct Sym {
  uint16_t dist;
  uint16_t lc;
};

// Owns all buffers of one stream. The window is twice wSize long: strstart is the position being
// coded, lookahead the count of bytes read in after it, and the bytes before it are match history.
// Head and link tables hold window positions, so whenever the window slides, every stored position
// has to move with it.
struct TDeflateState {
  TCodecRecord* strm = nullptr;
  int status = kInitState;
  int wrap = 0;  // 0 raw, 1 RFC 1950 header and trailer (negative: trailer written)
  int lastFlush = 0;
  bool started = false;
  int level = 6;
  int strategy = 0;
  bool deep = true;  // lazy levels: all four chain links are kept

  unsigned wBits = 15, wSize = 0, wMask = 0;
  uint8_t* window = nullptr;
  uint32_t windowSize = 0;
  uint32_t highWater = 0;
  // Chain links: links[i] holds the next four positions of i's hash chain
  // (the previous string with the same hash, the one before that, ...), so
  // that the matcher's walk waits for one memory load per four candidates.
  uint16_t (*links)[4] = nullptr;
  uint16_t* prev = nullptr;  // the fast levels' chains: one link per string
  uint16_t* head = nullptr;
  unsigned insH = 0, hashSize = 0, hashBits = 0, hashMask = 0, hashShift = 0;

  // Window position of the current block's first byte. Slides can take it below 0; the block's
  // bytes are then no longer all in the window and it cannot go out as a stored block.
  long blockStart = 0;
  unsigned matchLength = 0, prevMatch = 0;
  int matchAvailable = 0;
  // prevLength and prevMatch hold the match found one byte earlier, for lazy evaluation. The fast
  // levels leave prevLength at 2, which makes it the length that LongestMatch has to beat.
  unsigned strstart = 0, matchStart = 0, lookahead = 0, prevLength = 0;
  unsigned maxChainLength = 0, maxLazyMatch = 0, goodMatch = 0;
  int niceMatch = 0;
  // Count of strings just before strstart that are not in the hash table yet, since their three
  // bytes were not all there. FillWindow adds them when more input comes.
  unsigned insert = 0;

  // Huffman trees of the current block
  CtData dynLtree[kHeapSize];
  CtData dynDtree[2 * kDCodes + 1];
  CtData blTree[2 * kBLCodes + 1];
  TreeDesc lDesc, dDesc, blDesc;
  uint16_t blCount[kMaxBits + 1];
  // Shared by two structures during BuildTree: the priority queue grows from slot 1 up to heapLen,
  // and the finished nodes stack down from the top to heapMax.
  int heap[2 * kLCodes + 1];
  int heapLen = 0, heapMax = 0;
  uint8_t depth[2 * kLCodes + 1];

  // symbol buffer: distance (0 for a literal) and length or literal; a
  // type of its own so that its stores do not alias the fields above
  Sym* symBuf = nullptr;
  unsigned litBufsize = 0;
  unsigned symNext = 0, symEnd = 0;
  // Size of the current block in bits with its own trees and with the fixed ones, summed up by
  // GenBitLen and compared in TrFlushBlock.
  unsigned long optLen = 0, staticLen = 0;

  // pending output
  uint8_t* pend = nullptr;
  size_t pendCap = 0;
  // Bytes from pendStart up to pendEnd wait for output space; FlushPending moves the first, the
  // writers move the second.
  size_t pendStart = 0, pendEnd = 0;
  uint64_t biBuf = 0;
  int biValid = 0;

  uint32_t adler = 1;

  // Everything comes from malloc or calloc, and free takes null, so a state whose allocation
  // stopped halfway can be deleted too.
  ~TDeflateState() {
    std::free(window);
    std::free(links);
    std::free(prev);
    std::free(head);
    std::free(symBuf);
    std::free(pend);
  }
};

namespace {

using S = TDeflateState;

const StaticTreeDesc kStaticBLDesc = {nullptr, kExtraBLBits, 0, kBLCodes, kMaxBLBits};

// 5552 is the longest run of bytes for which b cannot overflow 32 bits before the remainder is
// taken, so the costly modulo runs once per chunk. With n = 0 the value comes back unchanged.
uint32_t DefAdler32(uint32_t adler, const uint8_t* p, size_t n) {
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (n) {
    size_t k = n < 5552 ? n : 5552;
    n -= k;
    while (k--) {
      a += *p++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

// ---- pending output and bit writer ----

void EnsurePending(S* s, size_t need) {
  // Makes room for need bytes plus 16 of slack, which the bit buffer's leftover bytes and the
  // 8-byte stores of CompressBlock use up. It tries the cheap ways first: rewinding an empty
  // buffer, then moving the waiting bytes to the front, then growing. Pointers into pend are void
  // afterwards.
  if (s->pendStart == s->pendEnd) s->pendStart = s->pendEnd = 0;
  if (s->pendCap - s->pendEnd >= need + 16) return;
  if (s->pendStart > 0) {
    std::memmove(s->pend, s->pend + s->pendStart, s->pendEnd - s->pendStart);
    s->pendEnd -= s->pendStart;
    s->pendStart = 0;
    if (s->pendCap - s->pendEnd >= need + 16) return;
  }
  size_t cap = s->pendCap * 2;
  while (cap - s->pendEnd < need + 16) cap *= 2;
  // The old pointer is kept until realloc succeeds: on failure the old block is still valid and
  // still owned by the state. The exception ends up in Deflate, which returns Z_DEF_MEM_ERROR.
  auto* p = static_cast<uint8_t*>(std::realloc(s->pend, cap));
  if (!p) throw std::bad_alloc();
  s->pend = p;
  s->pendCap = cap;
}

inline void PutByte(S* s, uint8_t c) { s->pend[s->pendEnd++] = c; }

// Needs value to have no bits above length, and room made beforehand by EnsurePending, as nothing
// is checked here. Fewer than 32 bits wait on entry, so the 64-bit buffer cannot overflow; four
// bytes go out at once when 32 are reached.
inline void SendBits(S* s, unsigned value, int length) {
  s->biBuf |= static_cast<uint64_t>(value) << s->biValid;
  s->biValid += length;
  if (s->biValid >= 32) {
    uint32_t w = static_cast<uint32_t>(s->biBuf);
    std::memcpy(s->pend + s->pendEnd, &w, 4);
    s->pendEnd += 4;
    s->biBuf >>= 32;
    s->biValid -= 32;
  }
}

inline void SendCode(S* s, int c, const CtData* tree) { SendBits(s, tree[c].fc, tree[c].dl); }

// Moves the complete bytes of the bit buffer into the pending output.
void BiFlush(S* s) {
  while (s->biValid >= 8) {
    PutByte(s, static_cast<uint8_t>(s->biBuf));
    s->biBuf >>= 8;
    s->biValid -= 8;
  }
}

// Pads to a byte boundary with zero bits. With 3 bits waiting, one byte goes out and biValid drops
// to -5, which is why both fields are reset after the loop.
void BiWindup(S* s) {
  while (s->biValid > 0) {
    PutByte(s, static_cast<uint8_t>(s->biBuf));
    s->biBuf >>= 8;
    s->biValid -= 8;
  }
  s->biBuf = 0;
  s->biValid = 0;
}

// Hands over as many bytes as the caller's buffer takes; the rest waits for the next call of
// Deflate. Up to 7 bits stay in the bit buffer, since the next block continues in the same byte.
void FlushPending(TCodecRecord& strm) {
  S* s = static_cast<S*>(strm.State);
  BiFlush(s);
  size_t len = s->pendEnd - s->pendStart;
  if (len > strm.AvailOut) len = strm.AvailOut;
  if (len == 0) return;
  std::memcpy(strm.NextOut, s->pend + s->pendStart, len);
  strm.NextOut += len;
  s->pendStart += len;
  strm.TotalOut += len;
  strm.AvailOut -= static_cast<uint32_t>(len);
  if (s->pendStart == s->pendEnd) s->pendStart = s->pendEnd = 0;
}

inline size_t Pending(const S* s) { return s->pendEnd - s->pendStart; }

// ---- trees ----

void InitBlock(S* s) {
  // Only the counts are cleared. Code lengths of unused symbols are set to 0 by BuildTree, so
  // stale ones do no harm.
  for (int n = 0; n < kLCodes; n++) s->dynLtree[n].fc = 0;
  for (int n = 0; n < kDCodes; n++) s->dynDtree[n].fc = 0;
  for (int n = 0; n < kBLCodes; n++) s->blTree[n].fc = 0;
  // Each block ends with this symbol once. It also keeps the highest literal code at 256 or above,
  // which SendAllTrees needs for its count less 257.
  s->dynLtree[kEndBlock].fc = 1;
  s->optLen = s->staticLen = 0;
  s->symNext = 0;
}

void TrInit(S* s) {
  static constexpr StaticTreeDesc lDesc = {kStaticTables.ltree, kExtraLBits, kLiterals + 1, kLCodes, kMaxBits};
  static constexpr StaticTreeDesc dDesc = {kStaticTables.dtree, kExtraDBits, 0, kDCodes, kMaxBits};
  s->lDesc = {s->dynLtree, 0, &lDesc};
  s->dDesc = {s->dynDtree, 0, &dDesc};
  s->blDesc = {s->blTree, 0, &kStaticBLDesc};
  s->biBuf = 0;
  s->biValid = 0;
  InitBlock(s);
}

// On equal frequency the shallower subtree wins, and equal depth counts as smaller too. This
// tie-breaking decides code lengths and with them the output bytes, so even the <= must stay.
inline bool Smaller(const CtData* tree, int n, int m, const uint8_t* depth) {
  return tree[n].fc < tree[m].fc || (tree[n].fc == tree[m].fc && depth[n] <= depth[m]);
}

// Restores the heap below slot k, the children of k being 2k and 2k + 1. The value is held aside
// and smaller children move up until its place is found, which saves swaps.
void PqDownHeap(S* s, const CtData* tree, int k) {
  int v = s->heap[k];
  int j = k << 1;
  while (j <= s->heapLen) {
    if (j < s->heapLen && Smaller(tree, s->heap[j + 1], s->heap[j], s->depth)) j++;
    if (Smaller(tree, v, s->heap[j], s->depth)) break;
    s->heap[k] = s->heap[j];
    k = j;
    j <<= 1;
  }
  s->heap[k] = v;
}

// Turns parent links into code lengths. Nodes are visited from the root down, so when a node is
// reached its parent's dl already holds a length instead of a link. Lengths above the limit are
// clamped and counted in overflow, then repaired below. The bit totals of the block are gathered
// on the way.
void GenBitLen(S* s, TreeDesc* desc) {
  CtData* tree = desc->dynTree;
  int maxCode = desc->maxCode;
  const CtData* stree = desc->stat->staticTree;
  const int* extra = desc->stat->extraBits;
  int base = desc->stat->extraBase;
  int maxLength = desc->stat->maxLength;
  int h, n, m, bits, xbits;
  int overflow = 0;

  for (bits = 0; bits <= kMaxBits; bits++) s->blCount[bits] = 0;
  tree[s->heap[s->heapMax]].dl = 0;  // root

  for (h = s->heapMax + 1; h < kHeapSize; h++) {
    n = s->heap[h];
    bits = tree[tree[n].dl].dl + 1;
    if (bits > maxLength) bits = maxLength, overflow++;
    tree[n].dl = static_cast<uint16_t>(bits);
    if (n > maxCode) continue;  // not a leaf
    s->blCount[bits]++;
    xbits = 0;
    if (n >= base) xbits = extra[n - base];
    unsigned f = tree[n].fc;
    s->optLen += static_cast<unsigned long>(f) * static_cast<unsigned>(bits + xbits);
    // The code length tree has no fixed counterpart, so its description has a null tree and adds
    // nothing here.
    if (stree) s->staticLen += static_cast<unsigned long>(f) * static_cast<unsigned>(stree[n].dl + xbits);
  }
  if (overflow == 0) return;

  // Find the first bit length that could increase and move leaves down.
  do {
    // Takes a leaf from the deepest level above the limit that has one, and puts it one level down
    // with an overflowing leaf as its sibling. The counts change by -1, +2 and -1, so the number
    // of leaves stays the same. Each round settles two overflowed nodes.
    bits = maxLength - 1;
    while (s->blCount[bits] == 0) bits--;
    s->blCount[bits]--;
    s->blCount[bits + 1] += 2;
    s->blCount[maxLength]--;
    overflow -= 2;
  } while (overflow > 0);

  // Reassign lengths, longest first, to the leaves in frequency order.
  for (bits = maxLength; bits != 0; bits--) {
    // h still stands at the end of the heap array, where the least frequent nodes are, so walking
    // back gives the longest codes to the rarest symbols. Internal nodes are passed over without
    // using up a count.
    n = s->blCount[bits];
    while (n != 0) {
      m = s->heap[--h];
      if (m > maxCode) continue;
      if (tree[m].dl != static_cast<unsigned>(bits)) {
        // When the new length is shorter the unsigned difference wraps around, but the sum wraps
        // back and optLen comes out right.
        s->optLen += (static_cast<unsigned long>(bits) - tree[m].dl) * tree[m].fc;
        tree[m].dl = static_cast<uint16_t>(bits);
      }
      n--;
    }
  }
}

// Builds the Huffman tree for the counts in desc: queue the used symbols, join the two rarest
// nodes until one is left, then derive lengths and codes. Afterwards fc holds codes, so the counts
// are gone.
void BuildTree(S* s, TreeDesc* desc) {
  CtData* tree = desc->dynTree;
  const CtData* stree = desc->stat->staticTree;
  int elems = desc->stat->elems;
  int n, m;
  int maxCode = -1;
  int node;

  s->heapLen = 0;
  s->heapMax = kHeapSize;
  for (n = 0; n < elems; n++) {
    if (tree[n].fc != 0) {
      s->heap[++(s->heapLen)] = maxCode = n;
      s->depth[n] = 0;
    } else {
      tree[n].dl = 0;
    }
  }
  // At least two codes of non-zero frequency, so that a code exists.
  while (s->heapLen < 2) {
    // A block without matches has no distance symbols, so codes 0 and 1 are both forced in here.
    // Such a symbol is never sent, therefore its cost is taken off in advance: GenBitLen will add
    // one bit for it, and its fixed length to staticLen.
    node = s->heap[++(s->heapLen)] = (maxCode < 2 ? ++maxCode : 0);
    tree[node].fc = 1;
    s->depth[node] = 0;
    s->optLen--;
    if (stree) s->staticLen -= stree[node].dl;
  }
  desc->maxCode = maxCode;

  // Slots above heapLen / 2 have no children, so ordering the slots from the middle down to 1 is
  // enough to make the whole array a heap.
  for (n = s->heapLen / 2; n >= 1; n--) PqDownHeap(s, tree, n);

  // Internal nodes are numbered from elems up, past every symbol, so GenBitLen can tell them from
  // leaves by comparing with maxCode.
  node = elems;
  do {
    n = s->heap[1];
    s->heap[1] = s->heap[s->heapLen--];
    PqDownHeap(s, tree, 1);
    m = s->heap[1];
    s->heap[--(s->heapMax)] = n;
    s->heap[--(s->heapMax)] = m;
    // The sum fits 16 bits: at memory level 9 a block has at most 32767 symbols and the end
    // symbol, 32768 together.
    tree[node].fc = static_cast<uint16_t>(tree[n].fc + tree[m].fc);
    s->depth[node] = static_cast<uint8_t>((s->depth[n] >= s->depth[m] ? s->depth[n] : s->depth[m]) + 1);
    tree[n].dl = tree[m].dl = static_cast<uint16_t>(node);
    s->heap[1] = node++;
    PqDownHeap(s, tree, 1);
  } while (s->heapLen >= 2);
  s->heap[--(s->heapMax)] = s->heap[1];

  // The order matters: GenBitLen reads frequencies from fc, and GenCodes overwrites them with
  // codes.
  GenBitLen(s, desc);
  GenCodes(tree, maxCode, s->blCount);
}

// Counts the run-length symbols that describe a tree's lengths. Nine lengths of 8 in a row split
// into a run of 7 (one 8 and a repeat of 6) and a run of 2, too short for a repeat, so two more
// 8s. SendTree must split runs in exactly the same way, or it would send symbols that got no code.
void ScanTree(S* s, CtData* tree, int maxCode) {
  int prevlen = -1;
  int curlen;
  int nextlen = tree[0].dl;
  int count = 0;
  int maxCount = 7;
  int minCount = 4;
  // A run of zeros may be 138 long and needs no leading length. Another length is sent once before
  // its repeat of up to 6, hence 7 and at least 4.
  if (nextlen == 0) maxCount = 138, minCount = 3;
  // No length equals 0xffff, so the last run always ends at maxCode. SendTree reads the same entry
  // later and depends on it still being there.
  tree[maxCode + 1].dl = 0xffff;  // guard
  for (int n = 0; n <= maxCode; n++) {
    curlen = nextlen;
    nextlen = tree[n + 1].dl;
    if (++count < maxCount && curlen == nextlen) {
      continue;
    } else if (count < minCount) {
      s->blTree[curlen].fc = static_cast<uint16_t>(s->blTree[curlen].fc + count);
    } else if (curlen != 0) {
      if (curlen != prevlen) s->blTree[curlen].fc++;
      s->blTree[kRep3_6].fc++;
    } else if (count <= 10) {
      s->blTree[kRepz3_10].fc++;
    } else {
      s->blTree[kRepz11_138].fc++;
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      maxCount = 138, minCount = 3;
    } else if (curlen == nextlen) {
      // The same length goes on after a full run, so it need not be sent again: 3 to 6 more fit in
      // one repeat symbol.
      maxCount = 6, minCount = 3;
    } else {
      maxCount = 7, minCount = 4;
    }
  }
}

// Sends what ScanTree counted, with the codes BuildBLTree made from those counts. Repeat counts go
// out less their minimum: a repeat of 6 is 6 - 3 = 3 in two bits, 138 zeros are 127 in seven.
void SendTree(S* s, const CtData* tree, int maxCode) {
  int prevlen = -1;
  int curlen;
  int nextlen = tree[0].dl;
  int count = 0;
  int maxCount = 7;
  int minCount = 4;
  if (nextlen == 0) maxCount = 138, minCount = 3;
  for (int n = 0; n <= maxCode; n++) {
    curlen = nextlen;
    nextlen = tree[n + 1].dl;
    if (++count < maxCount && curlen == nextlen) {
      continue;
    } else if (count < minCount) {
      do {
        SendCode(s, curlen, s->blTree);
      } while (--count != 0);
    } else if (curlen != 0) {
      if (curlen != prevlen) {
        SendCode(s, curlen, s->blTree);
        count--;
      }
      SendCode(s, kRep3_6, s->blTree);
      SendBits(s, static_cast<unsigned>(count - 3), 2);
    } else if (count <= 10) {
      SendCode(s, kRepz3_10, s->blTree);
      SendBits(s, static_cast<unsigned>(count - 3), 3);
    } else {
      SendCode(s, kRepz11_138, s->blTree);
      SendBits(s, static_cast<unsigned>(count - 11), 7);
    }
    count = 0;
    prevlen = curlen;
    if (nextlen == 0) {
      maxCount = 138, minCount = 3;
    } else if (curlen == nextlen) {
      maxCount = 6, minCount = 3;
    } else {
      maxCount = 7, minCount = 4;
    }
  }
}

int BuildBLTree(S* s) {
  ScanTree(s, s->dynLtree, s->lDesc.maxCode);
  ScanTree(s, s->dynDtree, s->dDesc.maxCode);
  BuildTree(s, &s->blDesc);
  int maxBlindex;
  // At least four lengths are sent, as the format stores their number less 4; index 3 is therefore
  // the lowest result.
  for (maxBlindex = kBLCodes - 1; maxBlindex >= 3; maxBlindex--) {
    if (s->blTree[kBLOrder[maxBlindex]].dl != 0) break;
  }
  // Three bits per length sent, plus the 5, 5 and 4 bits of the three counts. All 19 lengths add
  // 57 + 14 = 71 bits.
  s->optLen += 3 * (static_cast<unsigned long>(maxBlindex) + 1) + 5 + 5 + 4;
  return maxBlindex;
}

void SendAllTrees(S* s, int lcodes, int dcodes, int blcodes) {
  SendBits(s, static_cast<unsigned>(lcodes - 257), 5);
  SendBits(s, static_cast<unsigned>(dcodes - 1), 5);
  SendBits(s, static_cast<unsigned>(blcodes - 4), 4);
  for (int rank = 0; rank < blcodes; rank++) SendBits(s, s->blTree[kBLOrder[rank]].dl, 3);
  SendTree(s, s->dynLtree, lcodes - 1);
  SendTree(s, s->dynDtree, dcodes - 1);
}

// Takes the distance less 1. Distance 1000 gives 999, and 999 >> 7 = 7 finds code 19, whose base
// is 768; the remaining 231 goes into its 8 extra bits.
inline unsigned DCode(unsigned dist) {
  const auto& t = Static();
  return dist < 256 ? t.distCode[dist] : t.distCode[256 + (dist >> 7)];
}

void CompressBlock(S* s, const CtData* ltree, const CtData* dtree) {
  const auto& t = Static();
  // The bit buffer stays in registers; after each symbol (at most 48 bits)
  // its whole bytes go out with one 8-byte store. The pending buffer has
  // room for that overreach (EnsurePending's slack).
  uint64_t bb = s->biBuf;
  unsigned bv = static_cast<unsigned>(s->biValid);
  uint8_t* out = s->pend + s->pendEnd;
  auto add = [&](unsigned v, unsigned n) {
    bb |= static_cast<uint64_t>(v) << bv;
    bv += n;
  };
  auto flush = [&]() {
    // Stores all 8 bytes but advances only over the whole ones; the next store overwrites the
    // rest. At most 7 + 48 = 55 bits are held, so no bit is lost at the top and the shift below
    // stays under 64.
    std::memcpy(out, &bb, 8);
    out += bv >> 3;
    bb >>= (bv & ~7u);
    bv &= 7;
  };
  flush();  // from here on fewer than 8 bits wait before each symbol
  const Sym* sym = s->symBuf;
  const Sym* end = sym + s->symNext;
  for (; sym < end; sym++) {
    unsigned dist = sym->dist;
    unsigned lc = sym->lc;
    if (dist == 0) {
      add(ltree[lc].fc, ltree[lc].dl);
    } else {
      unsigned code = t.lengthCode[lc];
      add(ltree[code + kLiterals + 1].fc, ltree[code + kLiterals + 1].dl);
      add(lc - static_cast<unsigned>(t.baseLength[code]), static_cast<unsigned>(kExtraLBits[code]));
      // The distance tables count from 0, the symbol buffer from 1, because 0 marks a literal
      // there.
      dist--;
      code = DCode(dist);
      add(dtree[code].fc, dtree[code].dl);
      add(dist - static_cast<unsigned>(t.baseDist[code]), static_cast<unsigned>(kExtraDBits[code]));
    }
    flush();
  }
  add(ltree[kEndBlock].fc, ltree[kEndBlock].dl);
  flush();
  // The local copies go back into the state; until this point SendBits and PutByte must not be
  // called.
  s->pendEnd = static_cast<size_t>(out - s->pend);
  s->biBuf = bb;
  s->biValid = static_cast<int>(bv);
}

// Writes the type bits, pads to a byte, then stores the length and its complement, low byte first,
// followed by the raw bytes. The length field has 16 bits. With length 0 the buffer may be null
// and the four bytes are 00 00 FF FF, which Deflate uses to align a flush.
void TrStoredBlock(S* s, const uint8_t* buf, unsigned long storedLen, int last) {
  EnsurePending(s, storedLen + 16);
  SendBits(s, (0u << 1) + static_cast<unsigned>(last), 3);
  BiWindup(s);
  PutByte(s, static_cast<uint8_t>(storedLen));
  PutByte(s, static_cast<uint8_t>(storedLen >> 8));
  PutByte(s, static_cast<uint8_t>(~storedLen));
  PutByte(s, static_cast<uint8_t>(~storedLen >> 8));
  if (storedLen) std::memcpy(s->pend + s->pendEnd, buf, storedLen);
  s->pendEnd += storedLen;
}

// Ends the current block in the smallest of three forms: stored, fixed codes or its own trees. A
// null buf rules out the stored form. All counts and the symbol buffer start afresh afterwards,
// whichever form was taken.
void TrFlushBlock(S* s, const uint8_t* buf, unsigned long storedLen, int last) {
  unsigned long optLenb, staticLenb;
  int maxBlindex = 0;
  if (s->level > 0) {
    BuildTree(s, &s->lDesc);
    BuildTree(s, &s->dDesc);
    maxBlindex = BuildBLTree(s);
    // Adds the 3 bits of the block header and rounds up to bytes: 100 bits become 110 >> 3 = 13
    // bytes.
    optLenb = (s->optLen + 3 + 7) >> 3;
    staticLenb = (s->staticLen + 3 + 7) >> 3;
    if (staticLenb <= optLenb) optLenb = staticLenb;
  } else {
    // Level 0 gathers no symbols, so both sizes are set just high enough for the stored form to
    // win the test below.
    optLenb = staticLenb = storedLen + 5;
  }

  if (storedLen + 4 <= optLenb && buf != nullptr) {
    TrStoredBlock(s, buf, storedLen, last);
  } else {
    // Room for the trees and the worst case of every symbol.
    EnsurePending(s, static_cast<size_t>(s->symNext) * 6 + 1024);
    // After the minimum was taken above, equality means that the fixed codes are no larger, and
    // they then win the tie.
    if (staticLenb == optLenb) {
      SendBits(s, (1u << 1) + static_cast<unsigned>(last), 3);
      CompressBlock(s, Static().ltree, Static().dtree);
    } else {
      SendBits(s, (2u << 1) + static_cast<unsigned>(last), 3);
      SendAllTrees(s, s->lDesc.maxCode + 1, s->dDesc.maxCode + 1, maxBlindex + 1);
      CompressBlock(s, s->dynLtree, s->dynDtree);
    }
  }
  InitBlock(s);
  if (last) BiWindup(s);
}

// Returns true when the symbol buffer has reached its limit. The caller has to flush the block
// then, as the next call would write on without a check.
inline bool TallyLit(S* s, uint8_t c) {
  s->symBuf[s->symNext++] = Sym{0, c};
  s->dynLtree[c].fc++;
  return s->symNext == s->symEnd;
}

// len is the match length less 3, while dist is the true distance, at least 1.
inline bool TallyDist(S* s, unsigned dist, unsigned len) {
  s->symBuf[s->symNext++] = Sym{static_cast<uint16_t>(dist), static_cast<uint16_t>(len)};
  dist--;
  s->dynLtree[Static().lengthCode[len] + kLiterals + 1].fc++;
  s->dynDtree[DCode(dist)].fc++;
  return s->symNext == s->symEnd;
}

// ---- matching ----

// Std: the sizes the engine always uses (15 window bits, memory level 8),
// known at compile time in the hot loops.
template <bool Std>
inline unsigned MaxDist(const S* s) {
  // 32768 - 262 = 32506 at the standard size. Matches never reach farther back than this, though
  // the window itself is larger.
  return Std ? (1u << 15) - kMinLookahead : s->wSize - kMinLookahead;
}

template <bool Std>
inline unsigned WMask(const S* s) {
  return Std ? 0x7FFFu : s->wMask;
}

template <bool Std>
inline void UpdateHash(const S* s, unsigned& h, uint8_t c) {
  // Three shifts of 5 bits push a byte out of the 15-bit value, so the hash depends on the last
  // three bytes alone. The other sizes get the same effect from a hashShift of at least a third of
  // hashBits.
  if (Std)
    h = ((h << 5) ^ c) & 0x7FFFu;
  else
    h = ((h << s->hashShift) ^ c) & s->hashMask;
}

// Chains str (slot i) in front of the string at head (slot h). The fast
// levels walk at most a few links one by one and keep only the first.
template <bool Deep = true>
inline void Link(S* s, unsigned i, unsigned h, unsigned head) {
  if (!Deep) {
    s->prev[i] = static_cast<uint16_t>(head);
    return;
  }
  // The new slot gets head and the first three links of head's own slot. If 900 holds {700, 500,
  // 300, ...}, then inserting 1000 gives {900, 700, 500, 300}. The old links are read before any
  // store because i and h can be the same slot, when the two strings lie exactly one window size
  // apart.
  const uint16_t* from = s->links[h];
  uint16_t l1 = from[0], l2 = from[1], l3 = from[2];
  uint16_t* to = s->links[i];
  to[0] = static_cast<uint16_t>(head);
  to[1] = l1;
  to[2] = l2;
  to[3] = l3;
}

template <bool Std, bool Deep>
inline unsigned InsertString(S* s, unsigned str) {
  // insH must already cover the first two bytes of str, so strings go in one after the other; a
  // jump has to restart the hash. At least three bytes from str on must be real data.
  UpdateHash<Std>(s, s->insH, s->window[str + (kMinMatch - 1)]);
  unsigned matchHead = s->head[s->insH];
  Link<Deep>(s, str & WMask<Std>(s), matchHead & WMask<Std>(s), matchHead);
  s->head[s->insH] = static_cast<uint16_t>(str);

  return matchHead;
}

// Positions drop by wsize; those that fall out of the window become NIL.
void SlideTable(uint16_t* p, size_t n, unsigned wsize) {
  size_t i = 0;
#if defined(__SSE2__)
  // The saturating subtraction gives what the scalar loop below gives: with wsize 32768, position
  // 40000 becomes 7232 and position 100 becomes 0, which is kNil.
  const __m128i w = _mm_set1_epi16(static_cast<short>(wsize));
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_subs_epu16(v, w));
  }
#endif
  for (; i < n; i++) p[i] = static_cast<uint16_t>(p[i] >= wsize ? p[i] - wsize : kNil);
}

void SlideHash(S* s) {
  SlideTable(s->head, s->hashSize, s->wSize);
  if (s->deep)
    SlideTable(&s->links[0][0], static_cast<size_t>(s->wSize) * 4, s->wSize);
  else
    SlideTable(s->prev, s->wSize, s->wSize);
}

// The only place where input enters the encoder, so the CRC and the Adler sum see each byte once.
// The Adler sum is kept only while a trailer is still to come.
unsigned ReadBuf(TCodecRecord& strm, uint8_t* buf, unsigned size) {
  unsigned len = strm.AvailIn;
  if (len > size) len = size;
  if (len == 0) return 0;
  strm.AvailIn -= len;
  std::memcpy(buf, strm.NextIn, len);
  strm.Crc = qp::prim::Crc32Raw(strm.Crc, buf, len);  // the register of the data passed
  S* s = static_cast<S*>(strm.State);
  if (s->wrap == 1) s->adler = DefAdler32(s->adler, buf, len);
  strm.NextIn += len;
  strm.TotalIn += len;
  return len;
}

// Reads input until the lookahead reaches kMinLookahead or the input is used up, and slides the
// window when its upper end is near. Callers must take strstart, matchStart and blockStart afresh
// afterwards.
void FillWindow(S* s) {
  unsigned n;
  unsigned more;
  unsigned wsize = s->wSize;
  TCodecRecord& strm = *s->strm;
  do {
    more = s->windowSize - s->lookahead - s->strstart;
    // Slide the upper half down when the lookahead runs short at the top.
    if (s->strstart >= wsize + MaxDist<false>(s)) {
      // The last more bytes of the upper half hold no data yet and are not copied. The two halves
      // do not overlap, so memcpy will do.
      std::memcpy(s->window, s->window + wsize, wsize - more);
      s->matchStart -= wsize;
      s->strstart -= wsize;
      s->blockStart -= static_cast<long>(wsize);
      if (s->insert > s->strstart) s->insert = s->strstart;
      // The tables must follow at once: the hashing below and every later search read them as
      // positions in the window as it is now.
      SlideHash(s);
      more += wsize;
    }
    if (strm.AvailIn == 0) break;
    n = ReadBuf(strm, s->window + s->strstart + s->lookahead, more);
    s->lookahead += n;

    // Hash the bytes left over from before now that there is input after them.
    if (s->lookahead + s->insert >= kMinMatch) {
      // Strings left over at the end of earlier input get their third byte now. The hash is
      // rebuilt from the first of them, because insH may not match that position. The loop stops
      // when fewer than three bytes remain from str on; the rest stays counted in insert.
      unsigned str = s->strstart - s->insert;
      s->insH = s->window[str];
      UpdateHash<false>(s, s->insH, s->window[str + 1]);
      while (s->insert) {
        UpdateHash<false>(s, s->insH, s->window[str + kMinMatch - 1]);
        if (s->deep)
          Link<true>(s, str & s->wMask, s->head[s->insH] & s->wMask, s->head[s->insH]);
        else
          Link<false>(s, str & s->wMask, s->head[s->insH] & s->wMask, s->head[s->insH]);
        s->head[s->insH] = static_cast<uint16_t>(str);
        str++;
        s->insert--;
        if (s->lookahead + s->insert < kMinMatch) break;
      }
    }
  } while (s->lookahead < static_cast<unsigned>(kMinLookahead) && strm.AvailIn != 0);
  // The window is allocated cleared, so bytes past the data read as zero
  // until they are first written, as the matcher expects.
}

// Length of the common run of scan and match, comparing from index 3 on
// (the caller has settled the first bytes), capped at kMaxMatch.
inline int MatchRun(const uint8_t* scan, const uint8_t* match) {
  int i = 3;
  while (i < kMaxMatch) {
    uint64_t x = Load64(scan + i) ^ Load64(match + i);
    if (x) {
      // The lowest set bit of the difference lies in the first differing byte: bit 18 is in byte
      // 2, so two more bytes agree. This relies on the little-endian order of the load.
      i += __builtin_ctzll(x) >> 3;
      return i < kMaxMatch ? i : kMaxMatch;
    }
    i += 8;
  }
  return kMaxMatch;
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Walks the hash chain from curMatch for a match longer than prevLength. On success matchStart is
// set; otherwise it stays as it was and the old length comes back. curMatch must be a candidate
// the caller has found to be non-zero and within MaxDist.
template <bool Std, bool Deep>
unsigned LongestMatch(S* s, unsigned curMatch) {
  unsigned chainLength = s->maxChainLength;
  const uint8_t* window = s->window;
  const uint8_t* scan = window + s->strstart;
  int bestLen = static_cast<int>(s->prevLength);
  int niceMatch = s->niceMatch;
  // Candidates at or below limit are out of reach. At strstart 40000 it is 40000 - 32506 = 7494.
  // Near the start it is 0, so the same test also stops at the end of a chain.
  unsigned limit = s->strstart > MaxDist<Std>(s) ? s->strstart - MaxDist<Std>(s) : kNil;
  const uint16_t (*links)[4] = s->links;
  unsigned wmask = WMask<Std>(s);
  uint16_t scanEnd = Load16(scan + bestLen - 1);
  const uint16_t scanStart = Load16(scan);

  // With a good match already in hand a longer one is worth less effort, so only a quarter of the
  // chain is tried.
  if (s->prevLength >= s->goodMatch) chainLength >>= 2;
  if (static_cast<unsigned>(niceMatch) > s->lookahead) niceMatch = static_cast<int>(s->lookahead);

  // Candidates in chain order, four links per step; the walk ends as soon as
  // one is out of reach or the chain limit is used up.
  auto consider = [&](unsigned cand) {
    const uint8_t* match = window + cand;
    // Only a candidate that agrees at the current best length can beat it.
    if (Load16(match + bestLen - 1) != scanEnd || Load16(match) != scanStart) return false;
    // Byte 2 is not compared: equal hashes make it agree, and checking it
    // would change which candidate wins in the rare case they do not.
    int len = MatchRun(scan, match);
    // Only a strictly longer match replaces the best one, so among equal lengths the nearest wins,
    // being met first on the chain.
    if (len > bestLen) {
      s->matchStart = cand;
      bestLen = len;
      if (len >= niceMatch) return true;
      scanEnd = Load16(scan + bestLen - 1);
    }
    return false;
  };
  if (!Deep) {
    do {
      if (consider(curMatch)) break;
    } while ((curMatch = s->prev[curMatch & wmask]) > limit && --chainLength != 0);
  } else {
    for (;;) {
      const uint16_t* l = links[curMatch & wmask];
      const unsigned c1 = l[0], c2 = l[1], c3 = l[2], c4 = l[3];
      if (consider(curMatch)) break;
      // Reach is tested before the count is lowered, just as in the one-link loop above; another
      // order would try a different number of candidates and change the output.
      if (c1 <= limit || --chainLength == 0) break;
      if (consider(c1)) break;
      if (c2 <= limit || --chainLength == 0) break;
      if (consider(c2)) break;
      if (c3 <= limit || --chainLength == 0) break;
      if (consider(c3)) break;
      if (c4 <= limit || --chainLength == 0) break;
      curMatch = c4;
    }
  }

  // The comparison can run past the end of the data into older or zero bytes that happen to agree,
  // so the length is cut to what has really been read.
  if (static_cast<unsigned>(bestLen) <= s->lookahead) return static_cast<unsigned>(bestLen);
  return s->lookahead;
}

// ---- strategies ----

#define FLUSH_BLOCK_ONLY(s, last)                                                                         \
  {                                                                                                     \
    TrFlushBlock(s, (s)->blockStart >= 0L ? &(s)->window[static_cast<unsigned>((s)->blockStart)] : nullptr, \
                 static_cast<unsigned long>(static_cast<long>((s)->strstart) - (s)->blockStart), (last));  \
    (s)->blockStart = (s)->strstart;                                                                    \
    FlushPending(*(s)->strm);                                                                           \
  }

// Returns from the strategy that uses it when the output is full. All state must therefore be
// consistent before it is used, as the strategy starts from its top on the next call.
#define FLUSH_BLOCK(s, last)                                            \
  {                                                                   \
    FLUSH_BLOCK_ONLY(s, last);                                        \
    if ((s)->strm->AvailOut == 0) return (last) ? kFinishStarted : kNeedMore; \
  }

// Level 0: input is only gathered in the window and cut into stored blocks. No string is hashed
// and no symbol is tallied.
BlockState DeflateStored(S* s, int flush) {
  unsigned long maxBlockSize = 0xffff;
  for (;;) {
    if (s->lookahead <= 1) {
      FillWindow(s);
      if (s->lookahead == 0 && flush == Z_DEF_NO_FLUSH) return kNeedMore;
      if (s->lookahead == 0) break;
    }
    s->strstart += s->lookahead;
    s->lookahead = 0;
    unsigned long maxStart = static_cast<unsigned long>(s->blockStart) + maxBlockSize;
    if (s->strstart == 0 || s->strstart >= maxStart) {
      // The block is cut at 65535 bytes and the excess goes back to the lookahead: with blockStart
      // 0 and strstart 65536, one byte is left over.
      s->lookahead = static_cast<unsigned>(s->strstart - maxStart);
      s->strstart = static_cast<unsigned>(maxStart);
      FLUSH_BLOCK(s, 0);
    }
    // Flushes before FillWindow can slide the start of the block out of the window, since a stored
    // block needs all its bytes there.
    if (s->strstart - static_cast<unsigned>(s->blockStart) >= MaxDist<false>(s)) FLUSH_BLOCK(s, 0);
  }
  s->insert = 0;
  if (flush == Z_DEF_FINISH) {
    FLUSH_BLOCK(s, 1);
    return kFinishDone;
  }
  if (static_cast<long>(s->strstart) > s->blockStart) FLUSH_BLOCK(s, 0);
  return kBlockDone;
}

// Greedy matching: the first match found at a position is taken at once. Each round codes one
// literal or one match and advances strstart past it.
template <bool Std>
BlockState DeflateFast(S* s, int flush) {
  unsigned hashHead;
  bool bflush;
  for (;;) {
    if (s->lookahead < static_cast<unsigned>(kMinLookahead)) {
      FillWindow(s);
      // Without a flush request it waits for more input, since a match could still grow; with one,
      // the short rest is coded as it is.
      if (s->lookahead < static_cast<unsigned>(kMinLookahead) && flush == Z_DEF_NO_FLUSH) return kNeedMore;
      if (s->lookahead == 0) break;
    }
    hashHead = kNil;
    if (s->lookahead >= kMinMatch) hashHead = InsertString<Std, false>(s, s->strstart);
    // Without a search matchLength keeps its old value, which is below 3 here: it starts at 2, and
    // the match branch leaves it at 0.
    if (hashHead != kNil && s->strstart - hashHead <= MaxDist<Std>(s)) s->matchLength = LongestMatch<Std, false>(s, hashHead);
    if (s->matchLength >= kMinMatch) {
      bflush = TallyDist(s, s->strstart - s->matchStart, s->matchLength - kMinMatch);
      s->lookahead -= s->matchLength;
      // Short matches get all their strings hashed; long ones only restart the hash.
      if (s->matchLength <= s->maxLazyMatch && s->lookahead >= kMinMatch) {
        // The string at strstart is in the table already, so only the other matchLength - 1
        // positions are inserted.
        s->matchLength--;
        do {
          s->strstart++;
          InsertString<Std, false>(s, s->strstart);
        } while (--s->matchLength != 0);
        s->strstart++;
      } else {
        s->strstart += s->matchLength;
        s->matchLength = 0;
        s->insH = s->window[s->strstart];
        UpdateHash<Std>(s, s->insH, s->window[s->strstart + 1]);
      }
    } else {
      bflush = TallyLit(s, s->window[s->strstart]);
      s->lookahead--;
      s->strstart++;
    }
    if (bflush) FLUSH_BLOCK(s, 0);
  }
  // The last two positions have no third byte yet. They are left to FillWindow; at the very start
  // of the window there may be fewer.
  s->insert = s->strstart < kMinMatch - 1 ? s->strstart : kMinMatch - 1;
  if (flush == Z_DEF_FINISH) {
    FLUSH_BLOCK(s, 1);
    return kFinishDone;
  }
  if (s->symNext) FLUSH_BLOCK(s, 0);
  return kBlockDone;
}

// Lazy matching: a match found at one position is held back until the next position has been
// searched, and is coded only if no longer one turns up there. matchAvailable says that the byte
// before strstart is still undecided.
template <bool Std>
BlockState DeflateSlow(S* s, int flush) {
  unsigned hashHead;
  bool bflush;
  for (;;) {
    if (s->lookahead < static_cast<unsigned>(kMinLookahead)) {
      FillWindow(s);
      if (s->lookahead < static_cast<unsigned>(kMinLookahead) && flush == Z_DEF_NO_FLUSH) return kNeedMore;
      if (s->lookahead == 0) break;
    }
    hashHead = kNil;
    if (s->lookahead >= kMinMatch) hashHead = InsertString<Std, true>(s, s->strstart);

    // The result of the last round becomes the match to beat. The length 2 set here stands for no
    // match.
    s->prevLength = s->matchLength;
    s->prevMatch = s->matchStart;
    s->matchLength = kMinMatch - 1;

    if (hashHead != kNil && s->prevLength < s->maxLazyMatch && s->strstart - hashHead <= MaxDist<Std>(s)) {
      s->matchLength = LongestMatch<Std, true>(s, hashHead);
      // A 3-byte match far back costs more than its literals.
      if (s->matchLength <= 5 &&
          (s->strategy == 1 || (s->matchLength == kMinMatch && s->strstart - s->matchStart > kTooFar)))
        s->matchLength = kMinMatch - 1;
    }
    if (s->prevLength >= kMinMatch && s->matchLength <= s->prevLength) {
      // The last position with three bytes of data from it on. Strings beyond it are not hashed
      // here.
      unsigned maxInsert = s->strstart + s->lookahead - kMinMatch;
      bflush = TallyDist(s, s->strstart - 1 - s->prevMatch, s->prevLength - kMinMatch);
      // The held match began one byte back, so one of its bytes is already counted. For length 5
      // held at 99 with strstart at 100, the lookahead drops by 4, positions 101 to 103 are
      // inserted, and strstart ends at 104 = 99 + 5.
      s->lookahead -= s->prevLength - 1;
      s->prevLength -= 2;
      do {
        if (++s->strstart <= maxInsert) InsertString<Std, true>(s, s->strstart);
      } while (--s->prevLength != 0);
      s->matchAvailable = 0;
      s->matchLength = kMinMatch - 1;
      s->strstart++;
      if (bflush) FLUSH_BLOCK(s, 0);
    } else if (s->matchAvailable) {
      // The current position has a longer match, or neither has one, so the byte before goes out
      // as a literal and the current one becomes the held one.
      bflush = TallyLit(s, s->window[s->strstart - 1]);
      // The form without a return is needed here: strstart and lookahead must move on first, or
      // the next call would handle this position again.
      if (bflush) FLUSH_BLOCK_ONLY(s, 0);
      s->strstart++;
      s->lookahead--;
      if (s->strm->AvailOut == 0) return kNeedMore;
    } else {
      s->matchAvailable = 1;
      s->strstart++;
      s->lookahead--;
    }
  }
  // The input ended with one byte still held back; it has no successor left to be compared with.
  if (s->matchAvailable) {
    TallyLit(s, s->window[s->strstart - 1]);
    s->matchAvailable = 0;
  }
  s->insert = s->strstart < kMinMatch - 1 ? s->strstart : kMinMatch - 1;
  if (flush == Z_DEF_FINISH) {
    FLUSH_BLOCK(s, 1);
    return kFinishDone;
  }
  if (s->symNext) FLUSH_BLOCK(s, 0);
  return kBlockDone;
}

// Clearing the heads is enough to forget all old strings, because chains are entered only through
// them. The lengths start at 2, which stands for no match.
void LmInit(S* s) {
  std::memset(s->head, 0, s->hashSize * sizeof(uint16_t));
  const Config& c = kConfigTable[s->level];
  s->maxLazyMatch = c.maxLazy;
  s->goodMatch = c.goodLength;
  s->niceMatch = c.niceLength;
  s->maxChainLength = c.maxChain;
  s->strstart = 0;
  s->blockStart = 0;
  s->lookahead = 0;
  s->insert = 0;
  s->matchLength = s->prevLength = kMinMatch - 1;
  s->matchAvailable = 0;
  s->insH = 0;
}

// Orders flush requests by strength: 0, 1, 2, 3, 4 give 0, 2, 4, 6, 8, while 5 gives 1. The marks
// -1 and -2 in lastFlush rank below every valid request.
inline int Rank(int f) { return f * 2 - (f > 4 ? 9 : 0); }

// The state of this thread's last finished stream, kept for its next one of the same sizes:
// a writer deflating many small files then neither allocates nor clears the large tables for
// each. Taken again, it gives the bytes a fresh state gives.
struct TSpareState {
  S* State = nullptr;
  ~TSpareState() { delete State; }
};
// Being per thread, the spare needs no lock. The holder owns the state and deletes it when the
// thread ends.
thread_local TSpareState tSpare;

// Hands over the spare if its buffers have just the sizes and chain layout asked for; otherwise it
// returns null and the spare stays. Ownership passes to the caller, who must still run
// DeflateReset. Level and strategy may differ, as they do not affect the buffers.
S* TakeSpare(unsigned wBits, unsigned hashBits, unsigned litBufsize, bool deep) {
  S* s = tSpare.State;
  if (!s || s->wBits != wBits || s->hashBits != hashBits || s->litBufsize != litBufsize || s->deep != deep)
    return nullptr;
  tSpare.State = nullptr;
  // What a fresh state reads before it writes: the window beyond the data (the matcher's
  // compares run past it) and the links of slot 0, which an empty chain head points to.
  std::memset(s->window, 0, s->windowSize + 16);
  if (s->deep) std::memset(s->links[0], 0, sizeof s->links[0]);
  return s;
}

}  // namespace

// Sets up strm.State from the thread's spare or from new buffers. A negative windowBits asks for a
// raw stream, so -15 is raw with a 32 KB window. The state keeps the address of strm, so the
// record must not move while the stream is in use.
int DeflateInit2(TCodecRecord& strm, int level, int method, int windowBits, int memLevel, int strategy,
                 int recordSize) {
  if (recordSize != kCodecRecordSize) return Z_DEF_VERSION_ERROR;
  strm.State = nullptr;
  if (level == -1) level = 6;
  int wrap = 1;
  if (windowBits < 0) {
    wrap = 0;
    if (windowBits < -15) return Z_DEF_STREAM_ERROR;
    windowBits = -windowBits;
  }
  if (memLevel < 1 || memLevel > 9 || method != 8 || windowBits < 8 || windowBits > 15 || level < 0 ||
      level > 9 || strategy < 0 || strategy > 2 || (windowBits == 8 && wrap != 1))
    return Z_DEF_STREAM_ERROR;
  if (windowBits == 8) windowBits = 9;  // a 256-byte window is not supported by the matcher

  const bool deep = kConfigTable[level].func == Strategy::Slow;
  if (S* spare = TakeSpare(static_cast<unsigned>(windowBits), static_cast<unsigned>(memLevel) + 7,
                           1u << (memLevel + 6), deep)) {
    spare->strm = &strm;
    spare->wrap = wrap;
    spare->level = level;
    spare->strategy = strategy;
    strm.State = spare;
    return DeflateReset(strm);
  }
  auto* s = new (std::nothrow) TDeflateState;
  if (!s) return Z_DEF_MEM_ERROR;
  s->strm = &strm;
  s->wrap = wrap;
  s->wBits = static_cast<unsigned>(windowBits);
  s->wSize = 1u << s->wBits;
  s->wMask = s->wSize - 1;
  s->hashBits = static_cast<unsigned>(memLevel) + 7;
  s->hashSize = 1u << s->hashBits;
  s->hashMask = s->hashSize - 1;
  // Rounds hashBits / 3 up. Memory level 8 gives 15 hash bits and a shift of (15 + 2) / 3 = 5, the
  // sizes the Std code paths have built in.
  s->hashShift = (s->hashBits + kMinMatch - 1) / kMinMatch;
  s->windowSize = 2 * s->wSize;
  // Slack behind the window for the 8-byte compares of the matcher.
  s->window = static_cast<uint8_t*>(std::calloc(s->windowSize + 16, 1));
  s->level = level;
  s->deep = kConfigTable[level].func == Strategy::Slow;
  if (s->deep)
    s->links = static_cast<uint16_t(*)[4]>(std::calloc(s->wSize, sizeof(uint16_t[4])));
  else
    s->prev = static_cast<uint16_t*>(std::calloc(s->wSize, sizeof(uint16_t)));
  s->head = static_cast<uint16_t*>(std::calloc(s->hashSize, sizeof(uint16_t)));
  s->litBufsize = 1u << (memLevel + 6);
  s->symBuf = static_cast<Sym*>(std::malloc(static_cast<size_t>(s->litBufsize) * sizeof(Sym)));
  // Only a starting size: 65536 bytes at memory level 8. EnsurePending doubles it on demand.
  s->pendCap = static_cast<size_t>(s->litBufsize) * 4;
  s->pend = static_cast<uint8_t*>(std::malloc(s->pendCap));
  if (!s->window || (!s->links && !s->prev) || !s->head || !s->symBuf || !s->pend) {
    delete s;
    return Z_DEF_MEM_ERROR;
  }
  s->symEnd = s->litBufsize - 1;  // a block holds at most this many symbols
  s->strategy = strategy;
  strm.State = s;
  return DeflateReset(strm);
}

// Starts a new stream on the same buffers. The caller's strm.Crc is not touched, so it runs on
// unless the caller sets it.
int DeflateReset(TCodecRecord& strm) {
  S* s = static_cast<S*>(strm.State);
  if (!s) return Z_DEF_STREAM_ERROR;
  strm.TotalIn = strm.TotalOut = 0;
    strm.DataType = 2;
  s->pendStart = s->pendEnd = 0;
  // The sign was turned when the trailer went out; turning it back makes the next stream write a
  // header and trailer again.
  if (s->wrap < 0) s->wrap = -s->wrap;
  s->status = s->wrap ? kInitState : kBusyState;
  s->adler = 1;
  strm.Checksum = 1;
  // Ranks below every request, so a first call without input is not refused as a repeat.
  s->lastFlush = -2;
  s->started = false;
  s->highWater = 0;
  TrInit(s);
  LmInit(s);
  return Z_DEF_OK;
}

// Puts known bytes into the window as match history. It works only for raw streams and before the
// first call of Deflate; anything else is refused.
int DeflateSetDictionary(TCodecRecord& strm, const uint8_t* dictionary, uint32_t length) {
  S* s = static_cast<S*>(strm.State);
  if (!s || s->wrap != 0 || s->started || s->lookahead != 0 || (length != 0 && !dictionary)) return Z_DEF_STREAM_ERROR;
  if (length > s->wSize) {
    // Only the last wSize bytes are kept, being the nearest to the data.
    dictionary += length - s->wSize;
    length = s->wSize;
  }
  constexpr unsigned kMin = kMinMatch;
  if (length != 0) std::memcpy(s->window, dictionary, length);
  // Every string that starts inside the dictionary with all its bytes there goes into the
  // chains; the last two wait for input, as bytes left over at the end of input do.
  if (length >= kMin) {
    s->insH = s->window[0];
    UpdateHash<false>(s, s->insH, s->window[1]);
    for (unsigned str = 0; str + kMin <= length; ++str) {
      UpdateHash<false>(s, s->insH, s->window[str + kMin - 1]);
      const unsigned head = s->head[s->insH];
      if (s->deep)
        Link<true>(s, str & s->wMask, head & s->wMask, head);
      else
        Link<false>(s, str & s->wMask, head & s->wMask, head);
      s->head[s->insH] = static_cast<uint16_t>(str);
    }
  }
  s->strstart = length;
  // The block starts after the dictionary, so its bytes can be matched but are never sent
  // themselves.
  s->blockStart = static_cast<long>(length);
  s->insert = length < kMin - 1 ? length : kMin - 1;
  s->lookahead = 0;
  s->matchLength = s->prevLength = kMinMatch - 1;
  s->matchAvailable = 0;
  return Z_DEF_OK;
}

// One step of the stream: drain what is waiting, write the header, run the level's strategy, then
// close the flush or the stream. Z_DEF_OK with a full output buffer means that the caller should
// call again with the same flush and more space. Z_DEF_STREAM_END comes only once every byte has
// been handed over.
int Deflate(TCodecRecord& strm, int flush) {
  S* s = static_cast<S*>(strm.State);
  if (!s || flush < 0 || flush > Z_DEF_FINISH) return Z_DEF_STREAM_ERROR;
  if (strm.CancelFlag && *strm.CancelFlag) return Z_DEF_STREAM_ERROR;
  if (strm.NextOut == nullptr || (strm.AvailIn != 0 && strm.NextIn == nullptr) ||
      (s->status == kFinishState && flush != Z_DEF_FINISH))
    return Z_DEF_STREAM_ERROR;
  if (strm.AvailOut == 0) return Z_DEF_BUF_ERROR;
  s->started = true;
  int oldFlush = s->lastFlush;
  s->lastFlush = flush;

  try {
    if (Pending(s) != 0) {
      FlushPending(strm);
      if (strm.AvailOut == 0) {
        // The mark lets the caller repeat the same flush without input; otherwise the check for
        // repeated requests would refuse it.
        s->lastFlush = -1;
        return Z_DEF_OK;
      }
    } else if (strm.AvailIn == 0 && Rank(flush) <= Rank(oldFlush) && flush != Z_DEF_FINISH) {
      // No input, nothing waiting and no stronger request than last time: the call could make no
      // progress. Without this, repeated flushes would each add another empty block.
      return Z_DEF_BUF_ERROR;
    }
    if (s->status == kFinishState && strm.AvailIn != 0) return Z_DEF_BUF_ERROR;

    if (s->status == kInitState) {
      // RFC 1950 header
      EnsurePending(s, 2);
      // The header must be a multiple of 31. With 15 window bits it starts as 0x7800, level 6 sets
      // 0x80, and 0x7880 leaves remainder 3, so 28 is added and the bytes are 78 9C.
      unsigned header = (8 + ((s->wBits - 8) << 4)) << 8;
      unsigned levelFlags;
      if (s->level < 2)
        levelFlags = 0;
      else if (s->level < 6)
        levelFlags = 1;
      else if (s->level == 6)
        levelFlags = 2;
      else
        levelFlags = 3;
      header |= levelFlags << 6;
      header += 31 - (header % 31);
      PutByte(s, static_cast<uint8_t>(header >> 8));
      PutByte(s, static_cast<uint8_t>(header));
      s->status = kBusyState;
      FlushPending(strm);
      if (Pending(s) != 0) {
        s->lastFlush = -1;
        return Z_DEF_OK;
      }
    }

    if (strm.AvailIn != 0 || s->lookahead != 0 || (flush != Z_DEF_NO_FLUSH && s->status != kFinishState)) {
      BlockState bstate;
      // Picks the versions with built-in sizes only when window and hash both have 15 bits, as
      // those ignore the fields of the state.
      const bool std = s->wBits == 15 && s->hashBits == 15;
      switch (kConfigTable[s->level].func) {
        case Strategy::Stored: bstate = DeflateStored(s, flush); break;
        case Strategy::Fast: bstate = std ? DeflateFast<true>(s, flush) : DeflateFast<false>(s, flush); break;
        default: bstate = std ? DeflateSlow<true>(s, flush) : DeflateSlow<false>(s, flush); break;
      }
      // Set even while output is still waiting: the last block must be coded once only, and later
      // calls just drain it.
      if (bstate == kFinishStarted || bstate == kFinishDone) s->status = kFinishState;
      if (bstate == kNeedMore || bstate == kFinishStarted) {
        if (strm.AvailOut == 0) s->lastFlush = -1;
        return Z_DEF_OK;
      }
      if (bstate == kBlockDone) {
        if (flush == Z_DEF_PARTIAL_FLUSH) {
          // an empty static block keeps the decoder going
          EnsurePending(s, 8);
          SendBits(s, 1u << 1, 3);
          SendCode(s, kEndBlock, Static().ltree);
        } else {
          TrStoredBlock(s, nullptr, 0, 0);
          if (flush == Z_DEF_FULL_FLUSH) {
            // Drops every chain, so nothing after this point refers to data before it and a
            // decoder can start here.
            std::memset(s->head, 0, s->hashSize * sizeof(uint16_t));
            if (s->lookahead == 0) {
              s->strstart = 0;
              s->blockStart = 0;
              s->insert = 0;
            }
          }
        }
        FlushPending(strm);
        if (strm.AvailOut == 0) {
          s->lastFlush = -1;
          return Z_DEF_OK;
        }
      }
    }
    if (flush != Z_DEF_FINISH) return Z_DEF_OK;
    // 0 is a raw stream; a negative value means that the trailer was already produced by an
    // earlier call and only had to be drained.
    if (s->wrap <= 0) return Pending(s) != 0 ? Z_DEF_OK : Z_DEF_STREAM_END;
    EnsurePending(s, 8);
    BiWindup(s);
    // The Adler sum goes out high byte first, unlike the lengths of a stored block.
    PutByte(s, static_cast<uint8_t>(s->adler >> 24));
    PutByte(s, static_cast<uint8_t>(s->adler >> 16));
    PutByte(s, static_cast<uint8_t>(s->adler >> 8));
    PutByte(s, static_cast<uint8_t>(s->adler));
    strm.Checksum = s->adler;
    FlushPending(strm);
    s->wrap = -s->wrap;
    return Pending(s) != 0 ? Z_DEF_OK : Z_DEF_STREAM_END;
  } catch (const std::bad_alloc&) {
        return Z_DEF_MEM_ERROR;
  }
}

// Detaches the state from the record and keeps it as the thread's spare, replacing the one before.
// The buffers thus stay allocated. A second call finds no state and returns an error.
int DeflateEnd(TCodecRecord& strm) {
  S* s = static_cast<S*>(strm.State);
  if (!s) return Z_DEF_STREAM_ERROR;
  // Read before the state is given away. A stream that was begun but whose last block was never
  // coded is reported as a data error, though its buffers are still kept.
  bool midStream = s->started && s->status != kFinishState;
  delete tSpare.State;
  tSpare.State = s;
  strm.State = nullptr;
  return midStream ? Z_DEF_DATA_ERROR : Z_DEF_OK;
}

