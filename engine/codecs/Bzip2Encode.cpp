#include "engine/codecs/Bzip2Encode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QP_BZ2_AVX2 1
#endif

#include "crypto/core/qpprim.h"

namespace {

// The size a buffer grows to for N elements: at least twice what it had, so that blocks of
// varying sizes do not allocate and fault in their buffers again and again, and at once the
// largest block's Cap (when known) beyond an eighth of it; pages never written are not
// faulted in.
std::size_t GrownSize(std::size_t Had, std::size_t N, std::size_t Cap) {
  const std::size_t want = std::max(N, 2 * Had);
  return Cap >= N && (want > Cap || N > Cap / 8) ? Cap : want;
}

// Makes room for N elements without keeping the contents.
template <class V>
typename V::value_type* Room(V& Buffer, std::size_t N, std::size_t Cap = 0) {
  if (Buffer.size() < N) {
    const std::size_t want = GrownSize(Buffer.size(), N, Cap);
    V().swap(Buffer);
    Buffer.resize(want);
  }
  return Buffer.data();
}

}  // namespace

// ---- suffix sorting by induced sorting ------------------------------------------------------------
// The text ends in a virtual sentinel smaller than every symbol, so a suffix that is a prefix
// of another sorts first.

namespace {

// The symbols carry their suffix's type in the lowest bit: 2 c + 1 for type S (smaller than
// the suffix after it), 2 c for type L, so that each induced step reads one array instead of
// the symbols and a separate one of types.

// Whether the suffix at I (I >= 1) is of type S and the one before it of type L.
inline bool IsLms(const int32_t* S, int32_t I) { return (S[I] & 1) & ~S[I - 1]; }

// Type L from the left, then type S from the right, from the suffixes in SA. Start holds
// where each symbol's bucket starts (K + 1 of them); B is room for K bounds. MarkLms: the
// pass from the right, which reads the symbol before each suffix anyway, leaves each LMS
// suffix p as ~p, so that they can be gathered in order without reading the text again.
template <bool MarkLms>
void Induce(const int32_t* S, int32_t N, int32_t* SA, const int32_t* Start, int32_t K, int32_t* B) {
  std::copy(Start, Start + K, B);
  SA[B[S[N - 1] >> 1]++] = N - 1;  // the suffix before the sentinel is of type L
  for (int32_t i = 0; i < N; ++i) {
    const int32_t j = SA[i] - 1;
    if (j < 0) continue;
    const int32_t x = S[j];
    if ((x & 1) == 0) SA[B[x >> 1]++] = j;
  }
  std::copy(Start + 1, Start + K + 1, B);
  for (int32_t i = N - 1; i >= 0; --i) {
    const int32_t j = SA[i] - 1;
    if (j < 0) continue;
    const int32_t x = S[j];
    if (x & 1)
      SA[--B[x >> 1]] = j;
    else if (MarkLms && (S[j + 1] & 1))
      SA[i] = ~(j + 1);
  }
}

// Typed symbols that agree agree on the types, so the ends of the pieces agree too.
bool SameLmsSubstring(const int32_t* S, int32_t N, int32_t A, int32_t B) {
  if (S[A] != S[B]) return false;
  for (int32_t d = 1;; ++d) {
    if (A + d == N || B + d == N) return false;  // the sentinel is unique
    const int32_t x = S[A + d];
    if (x != S[B + d]) return false;
    if (IsLms(S, A + d)) return true;
  }
}

// The suffix array of S[0..N) (N >= 1, symbols below K) with a virtual sentinel, by induced
// sorting. S is rewritten with the types; it lies outside SA[0..N).
void Sais(int32_t* S, int32_t N, int32_t K, int32_t* SA, TBwtScratch& Scratch, std::size_t Level) {
  if (N == 1) {
    SA[0] = 0;
    return;
  }
  if (Scratch.Buckets.size() <= Level) Scratch.Buckets.resize(Level + 1);
  int32_t* start = Room(Scratch.Buckets[Level], 2 * static_cast<std::size_t>(K) + 1);
  int32_t* b = start + K + 1;
  std::fill(start, start + K + 1, 0);
  // Types from the right, counted per symbol: a is of type S when 2 a is below the typed
  // symbol after it.
  ++start[S[N - 1] + 1];
  S[N - 1] *= 2;
  for (int32_t i = N - 2; i >= 0; --i) {
    const int32_t a = S[i];
    ++start[a + 1];
    S[i] = 2 * a + (2 * a < S[i + 1]);
  }
  for (int32_t c = 0; c < K; ++c) start[c + 1] += start[c];

  // Sort the LMS substrings.
  std::fill(SA, SA + N, -1);
  std::copy(start + 1, start + K + 1, b);
  for (int32_t i = 1; i < N; ++i)
    if (IsLms(S, i)) SA[--b[S[i] >> 1]] = i;
  Induce<true>(S, N, SA, start, K, b);

  // Name them in sorted order, equal substrings alike.
  int32_t m = 0;
  for (int32_t i = 0; i < N; ++i)
    if (SA[i] < 0) SA[m++] = ~SA[i];
  std::fill(SA + m, SA + N, -1);
  int32_t names = 0, prev = -1;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t pos = SA[i];
    if (prev < 0 || !SameLmsSubstring(S, N, prev, pos)) ++names;
    prev = pos;
    SA[m + pos / 2] = names - 1;
  }
  for (int32_t i = N - 1, j = N - 1; i >= m; --i)
    if (SA[i] >= 0) SA[j--] = SA[i];

  // Order the LMS suffixes: by the names alone when they differ, else by recursion.
  int32_t* reduced = SA + N - m;
  if (names < m) {
    Sais(reduced, m, names, SA, Scratch, Level + 1);
  } else {
    for (int32_t i = 0; i < m; ++i) SA[reduced[i]] = i;
  }
  for (int32_t i = 1, j = 0; i < N; ++i)
    if (IsLms(S, i)) reduced[j++] = i;
  for (int32_t i = 0; i < m; ++i) SA[i] = reduced[SA[i]];
  std::fill(SA + m, SA + N, -1);
  std::copy(start + 1, start + K + 1, b);
  for (int32_t i = m - 1; i >= 0; --i) {
    const int32_t j = SA[i];
    SA[i] = -1;
    SA[--b[S[j] >> 1]] = j;
  }
  Induce<false>(S, N, SA, start, K, b);
}

// ---- two-stage sorting of the root's suffixes ---------------------------------------------------
// Only the "stars" (suffixes of type S whose right neighbour is of type L, at most half of a
// text) are sorted directly: their pieces of text up to the next star and one byte more by
// multikey quicksort, and where pieces tie, by the order of the string of piece names (induced
// sorting again, on a third of the length or less). The other suffixes of type S follow from
// the stars in one pass from the right over the S parts of the buckets, those of type L in one
// pass from the left. Both passes know the byte at the scanned suffix from the bucket, so they
// read only the byte before it.
// The first stage lives in the suffix array itself (the pieces' starts in its first half,
// their lengths in the second, then their names, then the string of names at its end), so a
// worker touches little more than the array and the text; a bit per position marks the
// stars for the passes that need them in text order.

// Calls Star(i, next) for each star i of the bit set Bits (one bit per position), from the
// last to the first, with the star after it (End after the last), while Star returns true.
template <class F>
void ForEachStarFromRight(const uint64_t* Bits, int32_t N, int32_t End, F&& Star) {
  int32_t next = End;
  for (int32_t w = (N - 1) >> 6; w >= 0; --w)
    for (uint64_t b = Bits[w]; b != 0;) {
      const int top = 63 - std::countl_zero(b);
      b &= ~(uint64_t{1} << top);
      const int32_t i = w * 64 + top;
      if (!Star(i, next)) return;
      next = i;
    }
}

// A piece runs from its star to two bytes past the next star (the last one takes in the
// virtual sentinel). Its key at depth D: the sentinel 0, past the piece's end 1, bytes
// 2..257. Where one piece ends inside another the shorter one is smaller: its next suffix is
// of type L, the other's of type S, after the same byte.
inline int PieceKey(const uint8_t* S, int32_t N, int32_t Pos, int32_t Len, int32_t D) {
  if (D >= Len) return 1;
  const int32_t i = Pos + D;
  return i >= N ? 0 : S[i] + 2;
}

bool PieceLess(const uint8_t* S, int32_t N, int32_t PosA, int32_t LenA, int32_t PosB, int32_t LenB, int32_t D) {
  for (;; ++D) {
    const int a = PieceKey(S, N, PosA, LenA, D), b = PieceKey(S, N, PosB, LenB, D);
    if (a != b) return a < b;
    if (a <= 1) return false;
  }
}

// Whether A and B agree on their first Count bytes. Pieces are a few bytes long, where a call
// to memcmp costs more than the comparison.
inline bool SameBytes(const uint8_t* A, const uint8_t* B, int32_t Count) {
  for (; Count >= 8; A += 8, B += 8, Count -= 8) {
    uint64_t x, y;
    std::memcpy(&x, A, 8);
    std::memcpy(&y, B, 8);
    if (x != y) return false;
  }
  for (; Count > 0; --Count)
    if (*A++ != *B++) return false;
  return true;
}

struct TPieceTask {
  int32_t Begin, Count, Depth;
};

// Multikey quicksort of pieces (starts Pos, lengths Len, moved together) that agree on their
// first D keys. Each key group is left for the next depth, so the work is bounded by the
// pieces' lengths whatever the input.
void SortPieces(const uint8_t* S, int32_t N, int32_t* Pos, int32_t* Len, int32_t Count, int32_t D,
                std::vector<TPieceTask>& Stack) {
  Stack.clear();
  Stack.push_back({0, Count, D});
  while (!Stack.empty()) {
    const TPieceTask t = Stack.back();
    Stack.pop_back();
    int32_t* a = Pos + t.Begin;
    int32_t* l = Len + t.Begin;
    const int32_t n = t.Count, d = t.Depth;
    if (n < 12) {
      for (int32_t i = 1; i < n; ++i) {
        const int32_t x = a[i], xl = l[i];
        int32_t j = i;
        for (; j > 0 && PieceLess(S, N, x, xl, a[j - 1], l[j - 1], d); --j) {
          a[j] = a[j - 1];
          l[j] = l[j - 1];
        }
        a[j] = x;
        l[j] = xl;
      }
      continue;
    }
    int k0 = PieceKey(S, N, a[0], l[0], d), k1 = PieceKey(S, N, a[n / 2], l[n / 2], d),
        k2 = PieceKey(S, N, a[n - 1], l[n - 1], d);
    if (k0 > k1) std::swap(k0, k1);
    if (k1 > k2) k1 = std::max(k0, k2);
    const int v = k1;
    int32_t lt = 0, i = 0, gt = n;
    while (i < gt) {
      const int k = PieceKey(S, N, a[i], l[i], d);
      if (k < v) {
        std::swap(a[lt], a[i]);
        std::swap(l[lt++], l[i++]);
      } else if (k > v) {
        --gt;
        std::swap(a[i], a[gt]);
        std::swap(l[i], l[gt]);
      } else {
        ++i;
      }
    }
    if (lt > 1) Stack.push_back({t.Begin, lt, d});
    if (n - gt > 1) Stack.push_back({t.Begin + gt, n - gt, d});
    if (gt - lt > 1 && v > 1) Stack.push_back({t.Begin + lt, gt - lt, d + 1});
  }
}

// The suffix array of S[0..N) (N >= 1, symbols below K) with a virtual sentinel, as Sais
// makes it. The tables per pair of symbols take 3 K^2 words.
void SortSuffixesTwoStage(const uint8_t* S, int32_t N, int32_t K, int32_t* SA, TBwtScratch& Scratch) {
  if (N == 1) {
    SA[0] = 0;
    return;
  }
  const int32_t kPairs = K * K;
  int32_t* sTail = Room(Scratch.Pairs, 3 * static_cast<std::size_t>(kPairs));  // S-type suffixes per
  int32_t* starAt = sTail + kPairs;         // pair, then the ends of their parts; stars per pair,
  int32_t* starFront = sTail + 2 * kPairs;  // then where their pieces go; their places in SA
  for (int32_t c = 0; c < K; ++c) {         // only pairs c0 <= c1 are used
    std::fill(sTail + c * K + c, sTail + c * K + K, 0);
    std::fill(starAt + c * K + c, starAt + c * K + K, 0);
  }
  int32_t count[256] = {};

  // Types from the right, counted per pair; the stars as bits.
  uint64_t* starBits = Room(Scratch.StarBits, static_cast<std::size_t>(N + 63) / 64);
  std::fill(starBits, starBits + (N + 63) / 64, 0);
  int32_t m = 0;
  ++count[S[N - 1]];
  bool nextS = false;  // the suffix before the sentinel is of type L
  for (int32_t i = N - 2; i >= 0; --i) {
    const uint8_t c0 = S[i], c1 = S[i + 1];
    ++count[c0];
    const bool isS = c0 < c1 || (c0 == c1 && nextS);
    if (isS) {
      const int32_t pair = c0 * K + c1;
      ++sTail[pair];
      if (!nextS) {
        ++starAt[pair];
        ++m;
        starBits[i >> 6] |= uint64_t{1} << (i & 63);
      }
    }
    nextS = isS;
  }

  // Buckets: type L first, then type S by second byte; a pair's stars lead its S part.
  int32_t head[256], sStart[256], bEnd[256];
  for (int32_t c = 0, sum = 0, pieceAt = 0; c < K; ++c) {
    head[c] = sum;
    sum += count[c];
    bEnd[c] = sum;
    int32_t sCount = 0;
    for (int32_t c1 = c; c1 < K; ++c1) sCount += sTail[c * K + c1];
    sStart[c] = sum - sCount;
    for (int32_t c1 = c, at = sStart[c]; c1 < K; ++c1) {
      const int32_t pair = c * K + c1;
      starFront[pair] = at;
      at += sTail[pair];
      sTail[pair] = at;
      const int32_t stared = starAt[pair];
      starAt[pair] = pieceAt;
      pieceAt += stared;
    }
  }

  // The pieces by pair (m <= N / 2: stars are never neighbours), sorted within each pair.
  int32_t* pos = SA;
  int32_t* len = SA + m;
  ForEachStarFromRight(starBits, N, N - 1, [&](int32_t i, int32_t next) {
    const int32_t at = starAt[S[i] * K + S[i + 1]]++;
    pos[at] = i;
    len[at] = next + 2 - i;
    return true;
  });
  std::vector<TPieceTask> stack;
  for (int32_t c = 0, begin = 0; c < K; ++c)
    for (int32_t c1 = c + 1; c1 < K; ++c1) {
      const int32_t end = starAt[c * K + c1];
      if (end - begin > 1) SortPieces(S, N, pos + begin, len + begin, end - begin, 2, stack);
      begin = end;
    }
  // A piece unlike the one before it is marked by the top bit; a name is counted per mark.
  constexpr int32_t kNewName = INT32_MIN;
  int32_t names = m > 0 ? 1 : 0;
  for (int32_t r = 1; r < m; ++r) {
    const int32_t a = pos[r - 1] & ~kNewName, b = pos[r], n = len[r];
    if (n != len[r - 1] || a + n > N || b + n > N || !SameBytes(S + a, S + b, n)) {
      pos[r] |= kNewName;
      ++names;
    }
  }

  // The stars' order: by their pieces when all differ, else by the string of names, which is
  // gathered in text order at the array's end (by position / 2 first, as stars are never
  // neighbours). Its order is made in SA[0..m), then the stars are found again from the text.
  if (names < m) {
    const int32_t top = m + (N - 1) / 2;  // the last slot a star can take
    std::fill(SA + m, SA + top + 1, -1);
    for (int32_t r = 0, name = -1; r < m; ++r) {
      const int32_t p = pos[r];
      if (r == 0 || (p & kNewName)) ++name;
      SA[m + (p & ~kNewName) / 2] = name;
    }
    int32_t j = N - 1;
    for (int32_t i = top; i >= m; --i)
      if (SA[i] >= 0) SA[j--] = SA[i];
    int32_t* star = SA + N - m;
    Sais(star, m, names, SA, Scratch, 1);
    int32_t left = m;
    ForEachStarFromRight(starBits, N, N - 1, [&](int32_t i, int32_t) {
      star[--left] = i;
      return left > 0;
    });
    for (int32_t r = 0; r < m; ++r) SA[r] = star[SA[r]];
  } else {
    for (int32_t r = 0; r < m; ++r) SA[r] &= ~kNewName;
  }
  // Each star to its pair's part, from the last: a star's place is never before its rank, so
  // no star is overwritten before it is moved.
  for (int32_t c = 0, prevEnd = 0; c < K; ++c)
    for (int32_t c1 = c + 1; c1 < K; ++c1) {
      const int32_t pair = c * K + c1;
      const int32_t end = starAt[pair];
      starAt[pair] = starFront[pair] + (end - prevEnd);
      prevEnd = end;
    }
  for (int32_t r = m - 1; r >= 0; --r) {
    const int32_t p = SA[r];
    SA[--starAt[S[p] * K + S[p + 1]]] = p;
  }

  // Type S from the right: the suffix before an S suffix of bucket c is of type S when its
  // byte is at most c.
  for (int32_t c = K - 1; c >= 0; --c)
    for (int32_t k = bEnd[c] - 1; k >= sStart[c]; --k) {
      const int32_t j = SA[k];
      if (j <= 0) continue;
      const uint8_t a = S[j - 1];
      if (a <= c) SA[--sTail[a * K + c]] = j - 1;
    }
  // Type L from the left: before an L suffix of bucket c when its byte is at least c, before
  // an S suffix when it is above c.
  SA[head[S[N - 1]]++] = N - 1;
  for (int32_t c = 0; c < K; ++c) {
    int32_t k = bEnd[c] - count[c];
    for (; k < sStart[c]; ++k) {
      const int32_t j = SA[k];
      if (j <= 0) continue;
      const uint8_t a = S[j - 1];
      if (a >= c) SA[head[a]++] = j - 1;
    }
    for (; k < bEnd[c]; ++k) {
      const int32_t j = SA[k];
      if (j <= 0) continue;
      const uint8_t a = S[j - 1];
      if (a > c) SA[head[a]++] = j - 1;
    }
  }
}

// How many bytes the rotations of In[0..N) at A and B (both below N) have in common, up to N.
int32_t SharedRun(const uint8_t* In, int32_t N, int32_t A, int32_t B) {
  int32_t done = 0;
  while (done < N) {
    const int32_t a = A + done < N ? A + done : A + done - N;
    const int32_t b = B + done < N ? B + done : B + done - N;
    const int32_t part = std::min({N - done, N - a, N - b});
    int32_t t = 0;
    for (; t + 8 <= part; t += 8) {
      uint64_t x, y;
      std::memcpy(&x, In + a + t, 8);
      std::memcpy(&y, In + b + t, 8);
      if (x != y) {
        const uint64_t d = x ^ y;
        const int first = std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
        return done + t + first / 8;
      }
    }
    for (; t < part; ++t)
      if (In[a + t] != In[b + t]) return done + t;
    done += part;
  }
  return done;
}

// To[k] = Table[From[k]] for k below N, eight at a time.
void MapBytes(const uint8_t* From, int32_t N, const uint8_t* Table, uint8_t* To) {
  int32_t k = 0;
  for (; k + 8 <= N; k += 8)
#pragma GCC unroll 8
    for (int32_t d = 0; d < 8; ++d) To[k + d] = Table[From[k + d]];
  for (; k < N; ++k) To[k] = Table[From[k]];
}

}  // namespace

uint32_t BwtOfRotations(const uint8_t* In, std::size_t Size, uint8_t* Last, TBwtScratch& Scratch, bool* Used,
                        bool Ranks) {
  if (Size == 0) {
    if (Used) std::fill(Used, Used + 256, false);
    return 0;
  }
  const int32_t n = static_cast<int32_t>(Size);
  int32_t* sa = Room(Scratch.Order, Size, Scratch.Capacity);

  // The least rotation (two candidates, the worse one skipped past where they part). The
  // candidates agree all round only when In is a power u^k of a shorter root u; then the
  // root is found by its prefix function and its least rotation lies at the same offset.
  // Only a position of the lowest byte can start it.
  bool used[256] = {};
  {
    int32_t x = 0;
    for (; x + 8 <= n; x += 8)
#pragma GCC unroll 8
      for (int32_t k = 0; k < 8; ++k) used[In[x + k]] = true;
    for (; x < n; ++x) used[In[x]] = true;
  }
  if (Used) std::copy(used, used + 256, Used);
  const uint8_t low = static_cast<uint8_t>(std::find(used, used + 256, true) - used);
  auto nextLow = [&](int32_t From) {
    if (From >= n) return From;
    const void* at = std::memchr(In + From, low, static_cast<std::size_t>(n - From));
    return at ? static_cast<int32_t>(static_cast<const uint8_t*>(at) - In) : n;
  };
  int32_t i = nextLow(0), j = nextLow(i + 1);
  bool periodic = false;
  while (i < n && j < n) {
    const int32_t k = SharedRun(In, n, i, j);
    if (k == n) {
      periodic = true;
      break;
    }
    const int32_t ai = i + k < n ? i + k : i + k - n;
    const int32_t aj = j + k < n ? j + k : j + k - n;
    if (In[ai] > In[aj])
      i = nextLow(i + k + 1);
    else
      j = nextLow(j + k + 1);
    if (i == j) j = nextLow(j + 1);
  }
  int32_t m = n;
  if (periodic) {
    sa[0] = 0;
    for (int32_t x = 1; x < n; ++x) {
      int32_t k = sa[x - 1];
      while (k > 0 && In[x] != In[k]) k = sa[k - 1];
      if (In[x] == In[k]) ++k;
      sa[x] = k;
    }
    const int32_t period = n - sa[n - 1];
    if (n % period == 0) m = period;
  }
  const int32_t copies = n / m;
  const int32_t r = std::min(i, j) % m;
  // The least rotation of the root is a Lyndon word; the order of its rotations is the order
  // of its suffixes.
  // The root in ranks of the bytes in use: the order is the same, the tables per pair of
  // symbols are smaller.
  uint8_t rank[256], byteOf[256];
  int32_t symbols = 0;
  for (int c = 0; c < 256; ++c)
    if (used[c]) {
      rank[c] = static_cast<uint8_t>(symbols);
      byteOf[symbols] = static_cast<uint8_t>(Ranks ? symbols : c);
      ++symbols;
    }
  // One byte before the root repeats its last, for the last column of the row at 0.
  uint8_t* u = Room(Scratch.Root, static_cast<std::size_t>(m) + 1, Scratch.Capacity ? Scratch.Capacity + 1 : 0) + 1;
  MapBytes(In + r, m - r, rank, u);
  MapBytes(In, r, rank, u + m - r);
  u[-1] = u[m - 1];
  // Small blocks with many symbols would spend more on the pair tables than on the sort.
  if (int64_t{symbols} * symbols <= m)
    SortSuffixesTwoStage(u, m, symbols, sa, Scratch);
  else {
    int32_t* wide = Room(Scratch.Wide, static_cast<std::size_t>(m));
    std::copy(u, u + m, wide);
    Sais(wide, m, symbols, sa, Scratch, 0);
  }

  const int32_t first = r == 0 ? 0 : m - r;  // the root's rotation 0 within u
  uint32_t orig = 0;
  uint8_t* o = Last;
  if (copies == 1 && Ranks) {
    for (int32_t row = 0; row < m; ++row) {
      const int32_t s = sa[row];
      if (s == first) orig = static_cast<uint32_t>(row);
      o[row] = u[s - 1];
    }
  } else if (copies == 1) {
    for (int32_t row = 0; row < m; ++row) {
      const int32_t s = sa[row];
      if (s == first) orig = static_cast<uint32_t>(row);
      o[row] = byteOf[u[s - 1]];
    }
  } else {
    for (int32_t row = 0; row < m; ++row) {
      const int32_t s = sa[row];
      if (s == first) orig = static_cast<uint32_t>(row) * static_cast<uint32_t>(copies);
      o = std::fill_n(o, copies, byteOf[u[s - 1]]);
    }
  }
  return orig;
}

// ---- CRC --------------------------------------------------------------------------------------------

namespace {

// CRC-32 of bzip2: polynomial 0x04C11DB7, most significant bit first, eight bytes a step.
struct TBz2CrcTable {
  uint32_t T[8][256];
  TBz2CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      T[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) T[k][i] = (T[k - 1][i] << 8) ^ T[0][T[k - 1][i] >> 24];
  }
};

const TBz2CrcTable kCrc;

uint32_t Bz2Crc(uint32_t Crc, const uint8_t* P, std::size_t N) {
  const auto& t = kCrc.T;
  for (; N >= 8; N -= 8, P += 8) {
    const uint32_t x = Crc ^ (uint32_t{P[0]} << 24 | uint32_t{P[1]} << 16 | uint32_t{P[2]} << 8 | P[3]);
    Crc = t[7][x >> 24] ^ t[6][(x >> 16) & 255] ^ t[5][(x >> 8) & 255] ^ t[4][x & 255] ^ t[3][P[4]] ^ t[2][P[5]] ^
          t[1][P[6]] ^ t[0][P[7]];
  }
  for (; N > 0; --N, ++P) Crc = (Crc << 8) ^ t[0][(Crc >> 24) ^ *P];
  return Crc;
}

}  // namespace

// ---- the block coder ---------------------------------------------------------------------------------

namespace {

constexpr int kMaxGroups = 6;
constexpr int kGroupSize = 50;
constexpr int kMaxCodeLength = 17;
constexpr int kIterations = 4;
constexpr int kMaxAlpha = 258;
// Move-to-front: how many bytes a stretch has, and from which mean place per 16 symbols in
// use a stretch after it keeps the symbols' places instead of the list.
constexpr std::size_t kMtfStretch = 4096;
constexpr uint64_t kMtfPlacesFrom = 2;

// Moves U to the front of Order (a list of distinct bytes with 32 bytes of room behind it, U
// in it but not first) and returns where it stood. Sixteen places are searched and shifted at
// a time: the shift of the first sixteen is a blend of the list and the list one place on.
int MoveToFront(uint8_t* Order, uint8_t U) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi8(static_cast<char>(U));
  int j = 0;
  for (;; j += 16) {
    const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Order + j)), want));
    if (hit) {
      j += std::countr_zero(static_cast<unsigned>(hit));
      break;
    }
  }
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Order));
  if (j < 16) {
    // Places 1..j take the list's 0..j-1; those after j keep their bytes.
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Order + 1));
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i shift = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(j)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Order + 1),
                     _mm_or_si128(_mm_and_si128(shift, head), _mm_andnot_si128(shift, next)));
  } else {
    // From the back, so that each read is of bytes not yet moved; the first sixteen last.
    for (int p = j - 16; p > 0; p -= 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Order + p + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(Order + p)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Order + 1), head);
  }
  Order[0] = U;
  return j;
#else
  const int j = static_cast<int>(static_cast<const uint8_t*>(std::memchr(Order, U, 256)) - Order);
  std::memmove(Order + 1, Order, static_cast<std::size_t>(j));
  Order[0] = U;
  return j;
#endif
}

// The other way of move-to-front: Place holds each symbol's place in the list (Vectors x 16
// of them, 16-aligned); every place below J moves one back. J is 1..255.
void MoveBackBefore(uint8_t* Place, int Vectors, int J) {
#if defined(__SSE2__)
  const __m128i last = _mm_set1_epi8(static_cast<char>(J - 1));
#pragma GCC unroll 4
  for (int k = 0; k < Vectors; ++k) {
    __m128i* at = reinterpret_cast<__m128i*>(Place + 16 * k);
    const __m128i p = _mm_load_si128(at);
    const __m128i before = _mm_cmpeq_epi8(_mm_min_epu8(p, last), p);  // p <= J - 1, as -1
    _mm_store_si128(at, _mm_sub_epi8(p, before));
  }
#else
  for (int v = 0; v < Vectors * 16; ++v) Place[v] = static_cast<uint8_t>(Place[v] + (Place[v] < J));
#endif
}

#if defined(QP_BZ2_AVX2)
// The same over all 256 places, 32 at a time, in straight code (the places of bytes not in use
// are 255 and stay so); Place is 32-aligned.
__attribute__((target("avx2"))) void MoveBackBeforeAvx2(uint8_t* Place, int J) {
  const __m256i last = _mm256_set1_epi8(static_cast<char>(J - 1));
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    __m256i* at = reinterpret_cast<__m256i*>(Place + 32 * k);
    const __m256i p = _mm256_load_si256(at);
    const __m256i before = _mm256_cmpeq_epi8(_mm256_min_epu8(p, last), p);
    _mm256_store_si256(at, _mm256_sub_epi8(p, before));
  }
}
#endif

// Whether this CPU's 256-bit vectors serve the coder (not when the test hook of the fast
// primitives asks for the portable paths).
bool UseAvx2() {
#if defined(QP_BZ2_AVX2)
  static const bool cpu = __builtin_cpu_supports("avx2");
  return cpu && qp::prim::GetAcceleration() != qp::prim::Acceleration::kNone;
#else
  return false;
#endif
}

// Huffman code lengths for Alpha symbols of the given frequencies, none longer than MaxLength;
// every symbol gets a code.
void HuffmanLengths(const uint32_t* Freq, int Alpha, int MaxLength, uint8_t* Length) {
  std::array<uint32_t, kMaxAlpha> weight{};
  for (int v = 0; v < Alpha; ++v) weight[v] = Freq[v] == 0 ? 1 : Freq[v];
  std::array<int, kMaxAlpha> order{};
  std::array<uint64_t, 2 * kMaxAlpha> w{};
  std::array<int, 2 * kMaxAlpha> parent{};
  std::array<int, 2 * kMaxAlpha> depth{};
  for (;;) {
    for (int v = 0; v < Alpha; ++v) order[v] = v;
    std::sort(order.begin(), order.begin() + Alpha, [&](int a, int b) {
      return weight[a] != weight[b] ? weight[a] < weight[b] : a < b;
    });
    for (int v = 0; v < Alpha; ++v) w[v] = weight[order[v]];  // node v: the v-th lightest leaf
    // Two queues: leaves in weight order, and the joined nodes, which come out in weight order.
    int leaf = 0, inner = Alpha, next = Alpha;
    auto take = [&]() {
      if (leaf < Alpha && (inner >= next || w[leaf] <= w[inner])) return leaf++;
      return inner++;
    };
    while (next < 2 * Alpha - 1) {
      const int a = take();
      const int b = take();
      w[next] = w[a] + w[b];
      parent[a] = parent[b] = next;
      ++next;
    }
    const int root = 2 * Alpha - 2;
    depth[root] = 0;
    int longest = 0;
    for (int x = root - 1; x >= 0; --x) {
      depth[x] = depth[parent[x]] + 1;
      if (x < Alpha) longest = std::max(longest, depth[x]);
    }
    if (longest <= MaxLength) {
      for (int v = 0; v < Alpha; ++v) Length[order[v]] = static_cast<uint8_t>(depth[v]);
      return;
    }
    for (int v = 0; v < Alpha; ++v) weight[v] = 1 + weight[v] / 2;
  }
}

}  // namespace

struct TBz2Work {
  TScratchVector<uint8_t> Block;  // the coder's block after the run-length step
  TScratchVector<uint8_t> Last;
  TBwtScratch Sort;
  TScratchVector<uint16_t> Symbols;
};

namespace {

// Buffers left by coders that ended while a TBz2KeepBuffers scope was open.
struct TBz2WorkStore {
  std::mutex Lock;
  int Keepers = 0;
  std::vector<std::unique_ptr<TBz2Work>> Spare;
};

TBz2WorkStore& WorkStore() {
  static TBz2WorkStore store;
  return store;
}

// More than the workers of any run: what a run leaves beyond this is freed.
constexpr std::size_t kMaxSpareWork = 64;

void LeaveInStore(std::unique_ptr<TBz2Work> Work) {
  TBz2WorkStore& store = WorkStore();
  std::lock_guard<std::mutex> hold(store.Lock);
  if (store.Keepers > 0 && store.Spare.size() < kMaxSpareWork) store.Spare.push_back(std::move(Work));
}

// Each thread keeps the buffers of its last coder for its next one while it lives, so a
// worker that codes entry after entry faults its buffers in once. At the thread's end they go
// to the store (or are freed). The state is plain so that coders ending during the thread's
// end (thread-local coders of the workers) can tell that the slot is gone.
struct TThreadWork {
  std::unique_ptr<TBz2Work> Work;
  ~TThreadWork();
};
thread_local TThreadWork tThreadWork;
thread_local int tThreadWorkState = 0;  // 0 not used yet, 1 in use, 2 ended

TThreadWork::~TThreadWork() {
  tThreadWorkState = 2;
  if (Work) LeaveInStore(std::move(Work));
}

std::unique_ptr<TBz2Work> TakeWork() {
  if (tThreadWorkState != 2) {
    tThreadWorkState = 1;
    if (tThreadWork.Work) return std::move(tThreadWork.Work);
  }
  {
    TBz2WorkStore& store = WorkStore();
    std::lock_guard<std::mutex> hold(store.Lock);
    if (!store.Spare.empty()) {
      std::unique_ptr<TBz2Work> w = std::move(store.Spare.back());
      store.Spare.pop_back();
      return w;
    }
  }
  return std::make_unique<TBz2Work>();
}

void LeaveWork(std::unique_ptr<TBz2Work> Work) {
  if (tThreadWorkState == 1 && !tThreadWork.Work) {
    tThreadWork.Work = std::move(Work);
    return;
  }
  LeaveInStore(std::move(Work));
}

}  // namespace

TBz2KeepBuffers::TBz2KeepBuffers() {
  TBz2WorkStore& store = WorkStore();
  std::lock_guard<std::mutex> hold(store.Lock);
  ++store.Keepers;
}

TBz2KeepBuffers::~TBz2KeepBuffers() {
  std::vector<std::unique_ptr<TBz2Work>> drop;  // freed outside the lock
  TBz2WorkStore& store = WorkStore();
  std::lock_guard<std::mutex> hold(store.Lock);
  if (--store.Keepers == 0) drop.swap(store.Spare);
}

TBz2BlockCoder::TBz2BlockCoder(int BlockSize)
    : FCapacity(Bz2BlockCapacity(std::clamp(BlockSize, 1, 9))) {}

TBz2BlockCoder::~TBz2BlockCoder() {
  if (FWork) LeaveWork(std::move(FWork));
}

void TBz2BlockCoder::Grow(std::size_t Want) {
  // Room for Want more bytes, at most the capacity: small inputs stay small.
  if (!FWork) {
    FWork = TakeWork();
    FWork->Sort.Capacity = FCapacity;
  }
  const std::size_t need = std::min(FCapacity, FUsed + Want + 1);
  TScratchVector<uint8_t>& block = FWork->Block;
  if (block.size() < need) block.resize(GrownSize(block.size(), need, FCapacity));
}

// The first four bytes of a run are written as they come; a run of four or more ends with
// its count byte, which is kept in reserve until the run ends.
void TBz2BlockCoder::FlushRun() {
  if (FRunLength >= 4) FWork->Block[FUsed++] = static_cast<uint8_t>(FRunLength - 4);
  FRunLength = 0;
}

namespace {

// One input byte of the run-length step; false (with Checked) when it does not fit in Cap.
template <bool Checked>
inline bool RunLengthStep(uint8_t C, uint8_t* Block, std::size_t& Used, int& RunByte, int& RunLength, std::size_t Cap) {
  if (C == RunByte) {
    if (RunLength < 4) {
      if (Checked && Used + (RunLength == 3 ? 2 : 1) > Cap) return false;
      Block[Used++] = C;
      ++RunLength;
      return true;
    }
    if (RunLength < 255) {
      ++RunLength;
      return true;
    }
  }
  if (RunLength >= 4) Block[Used++] = static_cast<uint8_t>(RunLength - 4);
  RunLength = 0;
  if (Checked && Used + 1 > Cap) return false;
  Block[Used++] = C;
  RunByte = C;
  RunLength = 1;
  return true;
}

}  // namespace

std::size_t TBz2BlockCoder::Feed(const uint8_t* Data, std::size_t Size) {
  // Invariant: used, plus the reserved count byte of a pending run of four or more, stays
  // within the capacity. A run of 4 codes as 5 bytes, so the input can grow by a quarter.
  Grow(Size + Size / 4);
  uint8_t* block = FWork->Block.data();
  std::size_t used = FUsed;
  int runByte = FRunByte, runLength = FRunLength;
  const std::size_t cap = FCapacity;
  std::size_t i = 0;
  // Stretches that cannot reach the capacity go without its tests: n input bytes make at
  // most n + n / 4 + 1 bytes, a count byte held in reserve included.
  const std::size_t limit = std::min(cap, FWork->Block.size());
  for (;;) {
    const std::size_t held = used + (runLength >= 4 ? 1 : 0);
    if (limit < held + 32) break;
    const std::size_t n = std::min((limit - held - 2) / 5 * 4, Size - i);
    if (n < 16) break;
    for (const std::size_t end = i + n; i < end; ++i) RunLengthStep<false>(Data[i], block, used, runByte, runLength, cap);
  }
  for (; i < Size; ++i)
    if (!RunLengthStep<true>(Data[i], block, used, runByte, runLength, cap)) break;
  FUsed = used;
  FRunByte = runByte;
  FRunLength = runLength;
  FCrc = Bz2Crc(FCrc, Data, i);
  return i;
}

uint32_t TBz2BlockCoder::Code(TBz2Bits& Out) {
  FlushRun();
  const std::size_t n = FUsed;
  const uint32_t blockCrc = ~FCrc;
  Grow(0);  // the buffers, for a block that was never fed
  TScratchVector<uint8_t>& last = FWork->Last;
  Room(last, n, FCapacity);
  bool inUse[256];
  const uint32_t origPtr = BwtOfRotations(FWork->Block.data(), n, last.data(), FWork->Sort, inUse, true);

  // Move-to-front over the bytes in use, runs of the front symbol as RUNA/RUNB digits.
  // The last column holds the bytes' ranks among those in use, the symbols of the list.
  int nInUse = 0;
  for (int c = 0; c < 256; ++c) nInUse += inUse[c];
  const int alpha = nInUse + 2;
  const uint16_t eob = static_cast<uint16_t>(nInUse + 1);
  TScratchVector<uint16_t>& symbols = FWork->Symbols;
  uint16_t* sym = Room(symbols, n + 1, FCapacity + 1);
  std::size_t nSym = 0;
  uint32_t freq[kMaxAlpha] = {};
  // The list, and room behind it for whole 16-byte reads and writes; the slots beyond the
  // symbols in use never match one.
  alignas(16) uint8_t order[256 + 32];
  std::memset(order, 0xFF, sizeof order);
  for (int v = 0; v < nInUse; ++v) order[v] = static_cast<uint8_t>(v);
  std::size_t zeros = 0;
  auto flushZeros = [&] {
    while (zeros > 0) {
      if (zeros & 1) {
        sym[nSym++] = 0;
        ++freq[0];
        zeros = (zeros - 1) >> 1;
      } else {
        sym[nSym++] = 1;
        ++freq[1];
        zeros = (zeros - 2) >> 1;
      }
    }
  };
  // Where symbols stand far back on average (data that hardly compresses), each symbol's
  // place is kept instead of the list: the place is read at once, and the places before it
  // move back in one pass over all of them, which costs less than searching and shifting
  // half the list with branches that do not predict. The way is chosen per stretch by the
  // places seen in the stretch before; both give the same places.
  alignas(32) uint8_t placeOf[256];
  const int placeVectors = (nInUse + 15) / 16;
  const bool avx2 = UseAvx2();
  bool byPlace = false;
  for (std::size_t i = 0; i < n;) {
    const std::size_t end = std::min(n, i + kMtfStretch);
    uint64_t placeSum = 0, moves = 0;
    if (!byPlace) {
      for (; i < end; ++i) {
        const uint8_t u = last[i];
        if (order[0] == u) {
          ++zeros;
          continue;
        }
        flushZeros();
        const int j = MoveToFront(order, u);
        sym[nSym++] = static_cast<uint16_t>(j + 1);
        ++freq[j + 1];
        placeSum += static_cast<uint64_t>(j);
        ++moves;
      }
    } else {
      for (; i < end; ++i) {
        const uint8_t u = last[i];
        const int j = placeOf[u];
        if (j == 0) {
          ++zeros;
          continue;
        }
        flushZeros();
#if defined(QP_BZ2_AVX2)
        if (avx2)
          MoveBackBeforeAvx2(placeOf, j);
        else
#endif
          MoveBackBefore(placeOf, placeVectors, j);
        placeOf[u] = 0;
        sym[nSym++] = static_cast<uint16_t>(j + 1);
        ++freq[j + 1];
        placeSum += static_cast<uint64_t>(j);
        ++moves;
      }
    }
    const bool wantPlaces = placeSum > moves * kMtfPlacesFrom * static_cast<uint64_t>(placeVectors);
    if (wantPlaces != byPlace) {
      if (wantPlaces) {
        std::memset(placeOf, 0xFF, sizeof placeOf);  // never before a place in use
        for (int p = 0; p < nInUse; ++p) placeOf[order[p]] = static_cast<uint8_t>(p);
      } else {
        for (int v = 0; v < nInUse; ++v) order[placeOf[v]] = static_cast<uint8_t>(v);
      }
      byPlace = wantPlaces;
    }
  }
  flushZeros();
  sym[nSym++] = eob;
  ++freq[eob];

  // Tables: start from ranges of about equal frequency, then refine by assigning each group
  // of 50 symbols to its cheapest table.
  const int nGroups = nSym < 200 ? 2 : nSym < 600 ? 3 : nSym < 1200 ? 4 : nSym < 2400 ? 5 : 6;
  const std::size_t nSelectors = (nSym + kGroupSize - 1) / kGroupSize;
  static_assert(kMaxGroups * 10 <= 64, "packed costs");
  uint8_t len[kMaxGroups][kMaxAlpha];
  {
    std::size_t remaining = nSym;
    int start = 0;
    for (int part = nGroups; part > 0; --part) {
      const std::size_t target = remaining / static_cast<std::size_t>(part);
      int end = start - 1;
      std::size_t got = 0;
      while (got < target && end < alpha - 1) got += freq[++end];
      for (int v = 0; v < alpha; ++v) len[part - 1][v] = v >= start && v <= end ? 0 : 15;
      start = end + 1;
      remaining -= got;
    }
  }
  std::vector<uint8_t> selectors(nSelectors);
  // Each table's frequencies are kept from pass to pass: only the groups that change tables
  // are moved, and after the first pass few do.
  uint32_t groupFreq[kMaxGroups][kMaxAlpha];
  std::memset(groupFreq, 0, sizeof groupFreq);
  for (int iter = 0; iter < kIterations; ++iter) {
    // All tables' lengths of a symbol in one word, 10 bits each: a group costs at most 50 x 17.
    uint64_t packed[kMaxAlpha];
    for (int v = 0; v < alpha; ++v) {
      uint64_t p = 0;
      for (int g = 0; g < nGroups; ++g) p |= uint64_t{len[g][v]} << (10 * g);
      packed[v] = p;
    }
    for (std::size_t s = 0, from = 0; s < nSelectors; ++s, from += kGroupSize) {
      const std::size_t to = std::min(from + kGroupSize, nSym);
      uint64_t cost = 0;
      if (to - from == kGroupSize) {  // a whole group: a fixed count, two sums
        const uint16_t* group = sym + from;
        uint64_t odd = 0;
        for (int k = 0; k < kGroupSize; k += 2) {
          cost += packed[group[k]];
          odd += packed[group[k + 1]];
        }
        cost += odd;
      } else {
        for (std::size_t i = from; i < to; ++i) cost += packed[sym[i]];
      }
      int best = 0;
      uint32_t bestCost = static_cast<uint32_t>(cost & 1023);
      for (int g = 1; g < nGroups; ++g) {
        const uint32_t c = static_cast<uint32_t>((cost >> (10 * g)) & 1023);
        if (c < bestCost) {
          bestCost = c;
          best = g;
        }
      }
      uint32_t* f = groupFreq[best];
      if (iter == 0) {
        for (std::size_t i = from; i < to; ++i) ++f[sym[i]];
      } else if (best != selectors[s]) {
        uint32_t* was = groupFreq[selectors[s]];
        for (std::size_t i = from; i < to; ++i) {
          --was[sym[i]];
          ++f[sym[i]];
        }
      }
      selectors[s] = static_cast<uint8_t>(best);
    }
    for (int g = 0; g < nGroups; ++g) HuffmanLengths(groupFreq[g], alpha, kMaxCodeLength, len[g]);
  }

  // Canonical codes: by length, then by symbol.
  uint32_t code[kMaxGroups][kMaxAlpha];  // each code with its length, as PutCodes takes them
  for (int g = 0; g < nGroups; ++g) {
    uint32_t c = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
      for (int v = 0; v < alpha; ++v)
        if (len[g][v] == l) code[g][v] = c++ << 5 | static_cast<uint32_t>(l);
      c <<= 1;
    }
  }

  Out.Put(0x314159, 24);
  Out.Put(0x265359, 24);
  Out.Put(blockCrc, 32);
  Out.Put(0, 1);  // not randomised
  Out.Put(origPtr, 24);
  uint32_t ranges = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      if (inUse[r * 16 + c]) ranges |= 0x8000u >> r;
  Out.Put(ranges, 16);
  for (int r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    uint32_t bits = 0;
    for (int c = 0; c < 16; ++c)
      if (inUse[r * 16 + c]) bits |= 0x8000u >> c;
    Out.Put(bits, 16);
  }
  Out.Put(static_cast<uint32_t>(nGroups), 3);
  Out.Put(static_cast<uint32_t>(nSelectors), 15);
  uint8_t selOrder[kMaxGroups];
  for (int g = 0; g < nGroups; ++g) selOrder[g] = static_cast<uint8_t>(g);
  for (std::size_t s = 0; s < nSelectors; ++s) {
    const uint8_t want = selectors[s];
    int j = 0;
    while (selOrder[j] != want) ++j;
    std::memmove(selOrder + 1, selOrder, static_cast<std::size_t>(j));
    selOrder[0] = want;
    Out.Put(((1u << j) - 1) << 1, j + 1);  // j ones, then a zero
  }
  for (int g = 0; g < nGroups; ++g) {
    int cur = len[g][0];
    Out.Put(static_cast<uint32_t>(cur), 5);
    for (int v = 0; v < alpha; ++v) {
      for (; cur < len[g][v]; ++cur) Out.Put(2, 2);
      for (; cur > len[g][v]; --cur) Out.Put(3, 2);
      Out.Put(0, 1);
    }
  }
  for (std::size_t s = 0, from = 0; s < nSelectors; ++s, from += kGroupSize) {
    const std::size_t to = std::min(from + kGroupSize, nSym);
    Out.PutCodes(sym + from, to - from, code[selectors[s]]);
  }

  FUsed = 0;
  FRunLength = 0;
  FRunByte = -1;
  FCrc = 0xFFFFFFFFu;
  return blockCrc;
}

// ---- the stream -------------------------------------------------------------------------------------

// Put for a group of symbols, with the writer's state in registers: the stage's bytes may
// alias anything, so the members would be read again after each write.
void TBz2Bits::PutCodes(const uint16_t* Sym, std::size_t Count, const uint32_t* Table) {
  uint64_t acc = FAcc;
  int count = FCount;
  std::size_t staged = FStaged;
  for (std::size_t k = 0; k < Count; ++k) {
    const uint32_t e = Table[Sym[k]];
    const int n = static_cast<int>(e & 31);
    acc = (acc << n) | (e >> 5);
    count += n;
    if (count >= 32) {
      count -= 32;
      StageWord(static_cast<uint32_t>(acc >> count), staged);
    }
  }
  FAcc = acc;
  FCount = count;
  FStaged = staged;
}

TBz2Writer::TBz2Writer(int BlockSize) : FCoder(BlockSize) {
  FBits.Put(0x425A68u, 24);  // "BZh"
  FBits.Put(static_cast<uint32_t>('0' + std::clamp(BlockSize, 1, 9)), 8);
}

void TBz2Writer::CodeBlock() {
  FCombined = Bz2CombineCrc(FCombined, FCoder.Code(FBits));
  FBits.Settle();
}

void TBz2Writer::Write(const uint8_t* Data, std::size_t Size) {
  while (Size > 0) {
    const std::size_t took = FCoder.Feed(Data, Size);
    Data += took;
    Size -= took;
    if (Size > 0) CodeBlock();
  }
}

void TBz2Writer::Finish() {
  if (!FCoder.Empty()) CodeBlock();
  FBits.Put(static_cast<uint32_t>(kBz2EndMagic >> 24), 24);
  FBits.Put(static_cast<uint32_t>(kBz2EndMagic & 0xFFFFFF), 24);
  FBits.Put(FCombined, 32);
  FBits.Pad();
}
