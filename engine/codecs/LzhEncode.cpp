/*
 * Packs a byte stream into blocks of Huffman-coded literals and matches, in the layout that
 * LzhDecode.cpp reads back. Run slides a window over the input, searches hash chains for earlier
 * copies of the bytes ahead, and holds each choice back by one byte to see whether a longer match
 * follows. Chosen items collect in queues along with their frequencies; when a block is full,
 * SendBlock derives the code lengths and writes the tables, then the items, through Put. A failure
 * in the output path is kept in FStop, which Run picks up. LzhEncodeStream checks the parameters
 * and runs one encoder per call.
 */
#include "engine/codecs/LzhEncode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace qp::lzh {
namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kHashBits = 15;
constexpr int kReadChunk = 65536;
constexpr int kOutputCapacity = 65536;
// A block is sent once its items would fill this many bytes in the classic item buffer
// (one byte per literal, three per match, a flag byte per eight items).
constexpr int kBlockBytes = 32768 - 24;
// Match search: candidates looked at per position, fewer once a long match is in hand, and
// none once a match is long enough that a longer one would hardly pay.
constexpr int kMaxChain = 192;
constexpr int kGoodLength = 32;
constexpr int kNiceLength = 128;

// Code lengths of at most 16 bits for the symbols of non-zero frequency, the least frequent
// getting the longest. Returns the number of symbols used; with fewer than two every length
// is 0 and Single names the symbol (0 when none is used).
int MakeLengths(const uint32_t* Freq, int N, uint8_t* Len, int& Single) {
  std::fill(Len, Len + N, 0);
  Single = 0;
  std::vector<int> order;
  for (int s = 0; s < N; ++s)
    if (Freq[s]) order.push_back(s);
  const int m = static_cast<int>(order.size());
  if (m == 1) Single = order[0];
  if (m < 2) return m;
  // A stable sort keeps symbols of equal frequency in symbol order, so the same input gives the
  // same lengths.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Freq[a] < Freq[b]; });
  // Two-queue Huffman: leaves in frequency order, inner nodes in the order they are made.
  const int nodes = 2 * m - 1;
  std::vector<uint64_t> w(static_cast<std::size_t>(nodes));
  std::vector<int> parent(static_cast<std::size_t>(nodes), 0);
  for (int i = 0; i < m; ++i) w[static_cast<std::size_t>(i)] = Freq[order[static_cast<std::size_t>(i)]];
  int leaf = 0, inner = m;
  const auto pick = [&](int next) {
    // Inner nodes from next on do not exist yet. On equal weights the leaf goes first, which keeps
    // the tree shallow. Frequencies 1, 1, 2, 4 end with lengths 3, 3, 2, 1.
    if (leaf < m && (inner >= next || w[static_cast<std::size_t>(leaf)] <= w[static_cast<std::size_t>(inner)]))
      return leaf++;
    return inner++;
  };
  for (int next = m; next < nodes; ++next) {
    const int a = pick(next);
    const int b = pick(next);
    w[static_cast<std::size_t>(next)] = w[static_cast<std::size_t>(a)] + w[static_cast<std::size_t>(b)];
    parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(b)] = next;
  }
  std::vector<int> depth(static_cast<std::size_t>(nodes), 0);
  int count[kMaxCodeLength + 2] = {};
  // A parent has a higher index than its children, so walking down from the root's neighbour finds
  // each parent's depth already set. The root, the last node, keeps depth 0.
  for (int i = nodes - 2; i >= 0; --i) {
    depth[static_cast<std::size_t>(i)] = depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])] + 1;
    if (i < m) ++count[std::min(depth[static_cast<std::size_t>(i)], kMaxCodeLength)];
  }
  // Leaves deeper than 16 were counted at 16: take codes of 16 bits away and split shorter
  // ones until the code is complete again.
  uint32_t kraft = 0;
  for (int l = 1; l <= kMaxCodeLength; ++l) kraft += static_cast<uint32_t>(count[l]) << (kMaxCodeLength - l);
  // One round drops a 16-bit code and turns a code of length l into two of length l + 1. The
  // number of codes stays the same and the sum falls by exactly 1, which is why kraft is just
  // decremented.
  while (kraft > (1u << kMaxCodeLength)) {
    --count[kMaxCodeLength];
    for (int l = kMaxCodeLength - 1; l > 0; --l) {
      if (count[l]) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // order runs from rare to frequent, so dealing out the longest lengths first gives them to the
  // rarest symbols.
  int k = 0;
  for (int l = kMaxCodeLength; l > 0; --l)
    for (int c = count[l]; c > 0; --c) Len[order[static_cast<std::size_t>(k++)]] = static_cast<uint8_t>(l);
  return m;
}

// Canonical codes: shorter codes first, one length in symbol order.
void MakeCodes(const uint8_t* Len, int N, uint16_t* Code) {
  // Lengths 3, 3, 2, 1 give the codes 110, 111, 10 and 0. The decoder's Build numbers codes by the
  // same rule, so the lengths alone describe the code.
  int count[kMaxCodeLength + 1] = {};
  for (int s = 0; s < N; ++s) ++count[Len[s]];
  uint32_t next[kMaxCodeLength + 2] = {};
  for (int l = 1; l <= kMaxCodeLength; ++l) next[l + 1] = (next[l] + static_cast<uint32_t>(count[l])) << 1;
  for (int s = 0; s < N; ++s) Code[s] = Len[s] ? static_cast<uint16_t>(next[Len[s]]++) : 0;
}

// Also the position code of a stored distance: 0 gives 0, 1 gives 1, 2-3 give 2, 4-7 give 3. Zero
// is tested apart because __builtin_clz is undefined for it.
inline int BitLength(uint32_t V) { return V ? 32 - __builtin_clz(V) : 0; }

class TEncoder {
 public:
  // A SearchDepth above 0 replaces the chain limit and switches both shortcuts off: no match
  // reaches the good length of 257, and the nice length becomes the longest match there is.
  TEncoder(const TLzhParams& P, const TLzhIO& IO, int SearchDepth)
      : FP(P), FIO(IO), FMaxChain(SearchDepth > 0 ? SearchDepth : kMaxChain),
        FGoodLength(SearchDepth > 0 ? LzhMaxMatch + 1 : kGoodLength),
        FNiceLength(SearchDepth > 0 ? LzhMaxMatch : kNiceLength) {
    FWindow = std::size_t{1} << P.DictionaryBits;
    // After a slide at most FWindow bytes lie behind FPos and at most LzhMaxMatch ahead of it, so
    // more than kReadChunk bytes are free for the next read.
    FBufCap = FWindow + kReadChunk + LzhMaxMatch + 1;
    FBuf.reset(new uint8_t[FBufCap + 16]);
    // As a position this marker lies a + 1 bytes back from position a, further than the buffer
    // reaches, so FindMatch stops at it.
    FHead.assign(std::size_t{1} << kHashBits, 0xFFFFFFFFu);
    FPrev.assign(FWindow, 0xFFFFFFFFu);
    // Put flushes at the capacity, which is a multiple of its four-byte step, so the last bytes
    // from FinishBits still fit.
    FOut.reset(new uint8_t[kOutputCapacity + 8]);
    // An item counts for at least one byte of the block limit, so a block has fewer than
    // kBlockBytes items and its count fits the 16-bit field.
    FSym.reserve(kBlockBytes);
    FDist.reserve(kBlockBytes / 3 + 1);
    FPosFreq.assign(static_cast<std::size_t>(P.PositionCodes), 0);
  }

  TLzhResult Run();
  TLzhEncodeStats Stats() const { return {FBytesIn, FBytesOut}; }

 private:
  // ---- output bits ---------------------------------------------------------------------
  void Put(int N, uint32_t V) {
    // Symbols of a one-symbol table have length 0 and cost no bits. Without this return an empty
    // accumulator would also be shifted by 64, which is undefined.
    if (N == 0) return;
    // New bits go in right below the pending ones, which start at the top of FAcc. At most 31 are
    // pending and N is at most 16, so they fit. The mask lets callers pass a value with higher
    // bits set.
    FAcc |= static_cast<uint64_t>(V & ((1u << N) - 1)) << (64 - FAccBits - N);
    FAccBits += N;
    if (FAccBits >= 32) {
      const auto top = static_cast<uint32_t>(FAcc >> 32);
      uint8_t* o = FOut.get() + FOutFill;
      o[0] = static_cast<uint8_t>(top >> 24);
      o[1] = static_cast<uint8_t>(top >> 16);
      o[2] = static_cast<uint8_t>(top >> 8);
      o[3] = static_cast<uint8_t>(top);
      FOutFill += 4;
      FAcc <<= 32;
      FAccBits -= 32;
      if (FOutFill >= kOutputCapacity) FlushOutput();
    }
  }
  void FlushOutput() {
    // After a stop, further output is dropped, so SendBlock can finish its block without checking
    // for errors.
    if (FOutFill == 0 || FStop != TLzhResult::Ok) {
      FOutFill = 0;
      return;
    }
    // Counted before the tests, so a piece that is refused or fails to be written is still in the
    // total. Once the input has ended, the size comparison is left to the end of Run.
    FBytesOut += FOutFill;
    // Not smaller than what was read: the caller stores the source instead.
    if (FBytesOut >= FBytesIn && !FInputEnded) FStop = TLzhResult::Unpackable;
    else if (FIO.Write && !FIO.Write(FOut.get(), static_cast<int32_t>(FOutFill))) FStop = TLzhResult::WriteFailed;
    FOutFill = 0;
  }
  // The pending bits padded with zeros to a whole byte.
  void FinishBits() {
    // At most 31 bits are pending, so this adds up to four bytes; 11 bits become two bytes with
    // five zero bits at the end.
    while (FAccBits > 0) {
      FOut[FOutFill++] = static_cast<uint8_t>(FAcc >> 56);
      FAcc <<= 8;
      FAccBits = FAccBits > 8 ? FAccBits - 8 : 0;
    }
    FlushOutput();
  }

  // ---- tables ----------------------------------------------------------------------------
  // A code-length or position table: count, then each length in 3 bits (7 and up as a run
  // of ones ended by a zero), with a 2-bit count of zeros after entry Special.
  void WriteSmallTable(const uint8_t* Len, int N, int CountBits, int Special) {
    while (N > 0 && Len[N - 1] == 0) --N;
    Put(CountBits, static_cast<uint32_t>(N));
    int i = 0;
    while (i < N) {
      // Length 9 goes out as the six bits 111110: three ones stand for 7, two more make 9, and the
      // zero ends the run.
      const int k = Len[i++];
      if (k <= 6)
        Put(3, static_cast<uint32_t>(k));
      else
        Put(k - 3, (1u << (k - 3)) - 2);
      // With Special 3, the zeros among entries 3 to 5 are folded into the 2-bit count. The run
      // may pass N, which the decoder accepts as long as it stays inside the table.
      if (i == Special) {
        while (i < 6 && Len[i] == 0) ++i;
        Put(2, static_cast<uint32_t>((i - 3) & 3));
      }
    }
  }

  // Must split zero runs exactly as WriteLiteralTable does; otherwise that method could need a
  // symbol that got no code here. Symbols 0 to 2 stand for zero runs, so length k is symbol k + 2.
  void CountCodeLengthFreq(const uint8_t* Len, uint32_t* Freq) {
    int n = LzhLiteralLengthSymbols;
    while (n > 0 && Len[n - 1] == 0) --n;
    for (int i = 0; i < n;) {
      const int k = Len[i++];
      if (k) {
        ++Freq[k + 2];
        continue;
      }
      int run = 1;
      while (i < n && Len[i] == 0) {
        ++i;
        ++run;
      }
      if (run <= 2) {
        Freq[0] += static_cast<uint32_t>(run);
      } else if (run <= 18) {
        ++Freq[1];
      } else if (run == 19) {
        // Symbol 1 covers runs of 3 to 18 and symbol 2 starts at 20, so a run of 19 is sent as a
        // single zero and a run of 18.
        ++Freq[0];
        ++Freq[1];
      } else {
        ++Freq[2];
      }
    }
  }

  void WriteLiteralTable(const uint8_t* Len, const uint8_t* TLen, const uint16_t* TCode) {
    int n = LzhLiteralLengthSymbols;
    while (n > 0 && Len[n - 1] == 0) --n;
    Put(9, static_cast<uint32_t>(n));
    for (int i = 0; i < n;) {
      const int k = Len[i++];
      if (k) {
        Put(TLen[k + 2], TCode[k + 2]);
        continue;
      }
      int run = 1;
      while (i < n && Len[i] == 0) {
        ++i;
        ++run;
      }
      if (run <= 2) {
        for (int r = 0; r < run; ++r) Put(TLen[0], TCode[0]);
      } else if (run <= 18) {
        Put(TLen[1], TCode[1]);
        Put(4, static_cast<uint32_t>(run - 3));
      } else if (run == 19) {
        Put(TLen[0], TCode[0]);
        Put(TLen[1], TCode[1]);
        Put(4, 15);
      } else {
        // Nine bits cover runs from 20 to 531, more than the whole alphabet of 510.
        Put(TLen[2], TCode[2]);
        Put(9, static_cast<uint32_t>(run - 20));
      }
    }
  }

  void SendBlock() {
    const std::size_t n = FSym.size();
    // The decoder refuses a block whose item count is 0.
    if (n == 0) return;
    uint8_t len[LzhLiteralLengthSymbols];
    uint16_t code[LzhLiteralLengthSymbols];
    int single = 0;
    const int used = MakeLengths(FLitFreq, LzhLiteralLengthSymbols, len, single);
    MakeCodes(len, LzhLiteralLengthSymbols, code);
    Put(16, static_cast<uint32_t>(n));
    // With one symbol in use, both tables take their short form: a count of 0, then the symbol.
    // The literal items then need no bits at all.
    if (used < 2) {
      Put(5, 0);
      Put(5, 0);
      Put(9, 0);
      Put(9, static_cast<uint32_t>(single));
    } else {
      uint32_t tFreq[LzhCodeLengthSymbols] = {};
      CountCodeLengthFreq(len, tFreq);
      uint8_t tLen[LzhCodeLengthSymbols];
      uint16_t tCode[LzhCodeLengthSymbols];
      int tSingle = 0;
      // Happens when the lengths are all alike without gaps: symbols 0 and 1, each of length 1,
      // use just code-length symbol 3. tLen is then all zeros, and WriteLiteralTable puts out
      // little more than its count.
      if (MakeLengths(tFreq, LzhCodeLengthSymbols, tLen, tSingle) < 2) {
        Put(5, 0);
        Put(5, static_cast<uint32_t>(tSingle));
      } else {
        WriteSmallTable(tLen, LzhCodeLengthSymbols, 5, 3);
      }
      MakeCodes(tLen, LzhCodeLengthSymbols, tCode);
      WriteLiteralTable(len, tLen, tCode);
    }
    const int np = FP.PositionCodes;
    uint8_t pLen[32];
    uint16_t pCode[32];
    int pSingle = 0;
    // A block without matches also comes here and names position symbol 0.
    if (MakeLengths(FPosFreq.data(), np, pLen, pSingle) < 2) {
      Put(FP.PositionBits, 0);
      Put(FP.PositionBits, static_cast<uint32_t>(pSingle));
    } else {
      WriteSmallTable(pLen, np, FP.PositionBits, -1);
    }
    MakeCodes(pLen, np, pCode);
    std::size_t d = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int s = FSym[i];
      Put(len[s], code[s]);
      if (s < 256) continue;
      // FDist has one entry per match, in item order, so d moves on for matches alone.
      const uint32_t dist = FDist[d++];
      const int c = BitLength(dist);
      Put(pLen[c], pCode[c]);
      // The code already implies the leading one bit, so the bits below it are enough. Distance 5
      // has code 3 and sends 01; the decoder computes 4 + 1.
      if (c > 1) Put(c - 1, dist);
    }
    FSym.clear();
    FDist.clear();
    FBlockBytes = 0;
    std::memset(FLitFreq, 0, sizeof FLitFreq);
    std::fill(FPosFreq.begin(), FPosFreq.end(), 0u);
  }

  void Queue(int Sym, int Bytes) {
    FSym.push_back(static_cast<uint16_t>(Sym));
    ++FLitFreq[Sym];
    // The flag byte is charged to the first item of each eight: items 1, 9, 17 and so on.
    FBlockBytes += Bytes + ((FSym.size() & 7) == 1 ? 1 : 0);
  }
  void QueueLiteral(uint8_t B) {
    Queue(B, 1);
    if (FBlockBytes >= kBlockBytes) SendBlock();
  }
  void QueueMatch(int Length, uint32_t Dist) {
    // Maps lengths 3 to 256 onto symbols 256 to 509.
    Queue(Length + 253, 3);
    // The distance has to be queued and counted before the block may be sent, because that block
    // includes this match. Dist is one less than the real distance, so even a 64 KB window fits 16
    // bits.
    FDist.push_back(static_cast<uint16_t>(Dist));
    ++FPosFreq[static_cast<std::size_t>(BitLength(Dist))];
    if (FBlockBytes >= kBlockBytes) SendBlock();
  }

  // ---- input and matches ---------------------------------------------------------------------
  // At least LzhMaxMatch + 1 bytes from FPos on, unless the source has ended.
  void EnsureLookahead() {
    if (FInputEnded || FFill - FPos > static_cast<std::size_t>(LzhMaxMatch)) return;
    // A full window stays behind FPos, so matches can still reach back to its limit.
    const std::size_t keep = std::min(FPos, FWindow);
    const std::size_t cut = FPos - keep;
    if (cut) {
      std::memmove(FBuf.get(), FBuf.get() + cut, FFill - cut);
      FPos -= cut;
      FFill -= cut;
      // The hash tables hold stream positions, not buffer indexes. Raising FBase by the bytes cut
      // keeps their entries valid without a rewrite.
      FBase += static_cast<uint32_t>(cut);
    }
    while (FFill < FBufCap && !FInputEnded) {
      const int32_t want = static_cast<int32_t>(FBufCap - FFill);
      const int32_t got = FIO.Read ? FIO.Read(FBuf.get() + FFill, want) : 0;
      // A count of 0 or less ends the input for good; Read is not called again.
      if (got <= 0) {
        FInputEnded = true;
        break;
      }
      FFill += static_cast<std::size_t>(std::min(got, want));
      FBytesIn += std::min(got, want);
      if (FFill - FPos > static_cast<std::size_t>(LzhMaxMatch)) break;
    }
    std::memset(FBuf.get() + FFill, 0, 16);
  }

  static uint32_t Hash(const uint8_t* P) {
    const uint32_t v = static_cast<uint32_t>(P[0]) << 16 | static_cast<uint32_t>(P[1]) << 8 | P[2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  void Insert(std::size_t Pos) {
    if (FFill - Pos < 3) return;
    const uint32_t a = FBase + static_cast<uint32_t>(Pos);
    uint32_t& head = FHead[Hash(FBuf.get() + Pos)];
    // The slot is reused after FWindow positions, so a link can be overwritten by a newer
    // position. FindMatch checks for that.
    FPrev[a & (FWindow - 1)] = head;
    head = a;
  }

  // The longest match at Pos longer than Beat (the nearest of equal ones); 0 when none.
  int FindMatch(std::size_t Pos, int Beat, uint32_t& Dist) {
    const int maxLen = static_cast<int>(std::min<std::size_t>(LzhMaxMatch, FFill - Pos));
    if (maxLen < LzhMinMatch || Beat >= maxLen) return 0;
    // Starting at 2 or more means that a candidate has to reach the minimum length of 3 to count.
    int best = std::max(Beat, LzhMinMatch - 1);
    const uint8_t* const p = FBuf.get() + Pos;
    const uint32_t a = FBase + static_cast<uint32_t>(Pos);
    // With a match of 32 or more already in hand, the default limit falls from 192 candidates to
    // 48.
    int chain = Beat >= FGoodLength ? FMaxChain / 4 : FMaxChain;
    uint32_t cand = FHead[Hash(p)];
    int found = 0;
    while (chain-- > 0) {
      const uint32_t d = a - cand;
      // The test against Pos keeps q inside the buffer, and the one against FWindow keeps the
      // distance within what the decoder allows.
      if (d == 0 || d > FWindow || d > Pos) break;
      const uint8_t* q = p - d;
      // A candidate longer than best must agree at index best, so checking that byte first rejects
      // most losers cheaply. best stays below maxLen, so the read is within the data.
      if (q[best] == p[best] && q[0] == p[0] && q[1] == p[1]) {
        int len = 0;
        while (len + 8 <= maxLen) {
          uint64_t x, y;
          std::memcpy(&x, p + len, 8);
          std::memcpy(&y, q + len, 8);
          if (x != y) {
            // The lowest differing bit gives the first differing byte on a little-endian machine:
            // bit 16 means two more equal bytes.
            len += __builtin_ctzll(x ^ y) >> 3;
            goto compared;
          }
          len += 8;
        }
        while (len < maxLen && p[len] == q[len]) ++len;
      compared:
        if (len > maxLen) len = maxLen;
        if (len > best) {
          best = len;
          found = len;
          Dist = d - 1;
          if (len >= maxLen || len >= FNiceLength) break;
        }
      }
      const uint32_t older = FPrev[cand & (FWindow - 1)];
      if (a - older <= d) break;  // not older: a stale link
      cand = older;
    }
    return found;
  }

  TLzhParams FP;
  // Held by reference, so the caller's routines must outlive the encoder.
  const TLzhIO& FIO;
  int FMaxChain;
  int FGoodLength;
  int FNiceLength;
  std::size_t FWindow = 0;
  std::unique_ptr<uint8_t[]> FBuf;
  std::size_t FBufCap = 0;
  std::size_t FFill = 0;
  std::size_t FPos = 0;
  uint32_t FBase = 0;  // stream position of FBuf[0] (modulo 2^32)
  bool FInputEnded = false;
  // FHead has the newest position for each hash, FPrev the one before it with the same hash,
  // indexed by position modulo the window.
  std::vector<uint32_t> FHead, FPrev;
  std::vector<uint16_t> FSym, FDist;
  int FBlockBytes = 0;
  uint32_t FLitFreq[LzhLiteralLengthSymbols] = {};
  std::vector<uint32_t> FPosFreq;
  std::unique_ptr<uint8_t[]> FOut;
  std::size_t FOutFill = 0;
  uint64_t FAcc = 0;
  int FAccBits = 0;
  int64_t FBytesIn = 0;
  int64_t FBytesOut = 0;
  // The first failure stays here, since FlushOutput does nothing more once it is set.
  TLzhResult FStop = TLzhResult::Ok;
};

TLzhResult TEncoder::Run() {
  int prevLen = 0;
  uint32_t prevDist = 0;
  bool pending = false;  // the byte before FPos is not yet queued
  unsigned tick = 0;
  for (;;) {
    EnsureLookahead();
    if (FPos >= FFill) break;
    // The cancel flag is looked at once in 4096 turns.
    if ((++tick & 0xFFF) == 0 && FIO.Cancel && *FIO.Cancel) return TLzhResult::Cancelled;
    if (FStop != TLzhResult::Ok) return FStop;
    uint32_t dist = 0;
    // The result is 0 or longer than prevLen. The search must come before Insert, or the chain
    // would start with this very position and end at once.
    const int len = prevLen < LzhMaxMatch ? FindMatch(FPos, prevLen, dist) : 0;
    Insert(FPos);
    if (prevLen >= LzhMinMatch && len <= prevLen) {
      // The match found one byte back is at least as long: take it.
      QueueMatch(prevLen, prevDist);
      // The match began at FPos - 1, and both that byte and FPos are already in the chains; this
      // enters the rest. A match of 4 from byte 10 enters 12 and 13, and the next search is at 14.
      for (int k = 0; k < prevLen - 2; ++k) {
        ++FPos;
        EnsureLookahead();
        Insert(FPos);
      }
      ++FPos;
      prevLen = 0;
      pending = false;
      continue;
    }
    // The match here is longer, or there was none before, so the previous byte goes out as a
    // literal. A slide keeps it in the buffer.
    if (pending) QueueLiteral(FBuf[FPos - 1]);
    pending = true;
    prevLen = len;
    prevDist = dist;
    ++FPos;
  }
  // The last byte is too short for a match, so what is pending at the end is a literal.
  if (pending) QueueLiteral(FBuf[FPos - 1]);
  if (FStop != TLzhResult::Ok) return FStop;
  SendBlock();
  FinishBits();
  // Equal size counts as too large, while an empty source is Ok with no output. Packed bytes may
  // already have gone to Write when Unpackable comes back.
  if (FStop == TLzhResult::Ok && FBytesOut >= FBytesIn && FBytesIn > 0) FStop = TLzhResult::Unpackable;
  return FStop;
}

}  // namespace
}  // namespace qp::lzh

TLzhResult LzhEncodeStream(const TLzhParams& Params, const TLzhIO& IO, TLzhEncodeStats* Stats, int SearchDepth) {
  // Distances of up to DictionaryBits bits need that many position codes plus one for 0, as in 13
  // and 14 for Lh5. The count field must be able to hold PositionCodes itself, and 16 bits is the
  // most FDist can store.
  if (Params.DictionaryBits < 8 || Params.DictionaryBits > 16 || Params.PositionCodes != Params.DictionaryBits + 1 ||
      Params.PositionBits < 1 || Params.PositionBits > 8 || (1 << Params.PositionBits) <= Params.PositionCodes)
    return TLzhResult::BadData;
  auto e = std::make_unique<qp::lzh::TEncoder>(Params, IO, SearchDepth);
  const TLzhResult r = e->Run();
  // Filled in after a stop or a cancel as well, but left alone when the parameters are refused.
  if (Stats) *Stats = e->Stats();
  return r;
}
