// SHA-1, SHA-224/256, SHA-384/512 (FIPS 180-4): portable block functions, SHA-NI block
// functions for SHA-1 and SHA-256, and the streaming contexts around them.
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

#if QP_PRIM_X86
#include <immintrin.h>
#endif

namespace qp::prim {
namespace detail {
namespace {

alignas(16) constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

alignas(32) constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

#if QP_PRIM_X86

#define QP_TARGET_SHA __attribute__((target("sha,sse4.1,ssse3")))

// SHA-1 on SHA-NI. The message words sit in reversed order in a vector (first word in the
// top lane), which is the order the instructions expect.
QP_TARGET_SHA
void Sha1CompressShaNi(uint32_t state[5], const uint8_t* p, size_t nblocks) {
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  while (nblocks--) {
    const __m128i abcdSave = abcd, eSave = e0;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), mask);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), mask);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), mask);
    __m128i e1, prev;

    // Rounds 0-3.
    e1 = _mm_add_epi32(e0, m0);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);

    // One group of four rounds: W for the group is m; the next W vectors are scheduled as
    // W[g] = msg2(msg1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]), spread over the rounds to overlap.
#define QP_SHA1_GROUP(m, f)                    \
  e1 = _mm_sha1nexte_epu32(prev, m);           \
  prev = abcd;                                 \
  abcd = _mm_sha1rnds4_epu32(abcd, e1, f);

#define QP_SHA1_NEXT(a, b, c, d) a = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(a, b), c), d);

    QP_SHA1_GROUP(m1, 0)
    QP_SHA1_GROUP(m2, 0)
    QP_SHA1_GROUP(m3, 0)
    QP_SHA1_NEXT(m0, m1, m2, m3) QP_SHA1_GROUP(m0, 0)  // rounds 16-19
    QP_SHA1_NEXT(m1, m2, m3, m0) QP_SHA1_GROUP(m1, 1)
    QP_SHA1_NEXT(m2, m3, m0, m1) QP_SHA1_GROUP(m2, 1)
    QP_SHA1_NEXT(m3, m0, m1, m2) QP_SHA1_GROUP(m3, 1)
    QP_SHA1_NEXT(m0, m1, m2, m3) QP_SHA1_GROUP(m0, 1)
    QP_SHA1_NEXT(m1, m2, m3, m0) QP_SHA1_GROUP(m1, 1)  // rounds 36-39
    QP_SHA1_NEXT(m2, m3, m0, m1) QP_SHA1_GROUP(m2, 2)
    QP_SHA1_NEXT(m3, m0, m1, m2) QP_SHA1_GROUP(m3, 2)
    QP_SHA1_NEXT(m0, m1, m2, m3) QP_SHA1_GROUP(m0, 2)
    QP_SHA1_NEXT(m1, m2, m3, m0) QP_SHA1_GROUP(m1, 2)
    QP_SHA1_NEXT(m2, m3, m0, m1) QP_SHA1_GROUP(m2, 2)  // rounds 56-59
    QP_SHA1_NEXT(m3, m0, m1, m2) QP_SHA1_GROUP(m3, 3)
    QP_SHA1_NEXT(m0, m1, m2, m3) QP_SHA1_GROUP(m0, 3)
    QP_SHA1_NEXT(m1, m2, m3, m0) QP_SHA1_GROUP(m1, 3)
    QP_SHA1_NEXT(m2, m3, m0, m1) QP_SHA1_GROUP(m2, 3)
    QP_SHA1_NEXT(m3, m0, m1, m2) QP_SHA1_GROUP(m3, 3)  // rounds 76-79
#undef QP_SHA1_GROUP
#undef QP_SHA1_NEXT

    e0 = _mm_sha1nexte_epu32(prev, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
    p += 64;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

// SHA-256 on SHA-NI. The state travels as ABEF/CDGH, as the round instruction wants it.
QP_TARGET_SHA
void Sha256CompressShaNi(uint32_t state[8], const uint8_t* p, size_t nblocks) {
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);  // ABEF
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);        // CDGH
  const __m128i* k = reinterpret_cast<const __m128i*>(kK256);
  while (nblocks--) {
    const __m128i s0Save = s0, s1Save = s1;
    __m128i m[4];
    __m128i t;
#define QP_SHA256_ROUNDS(g)                        \
  t = _mm_add_epi32(m[(g) & 3], _mm_load_si128(k + (g))); \
  s1 = _mm_sha256rnds2_epu32(s1, s0, t);           \
  t = _mm_shuffle_epi32(t, 0x0E);                  \
  s0 = _mm_sha256rnds2_epu32(s0, s1, t);
    // W[g] = msg2(msg1(W[g-4], W[g-3]) + (W[g-2] words 1..3, W[g-1] word 0), W[g-1]).
#define QP_SHA256_SCHEDULE(g)                                                        \
  m[(g) & 3] = _mm_sha256msg2_epu32(                                                 \
      _mm_add_epi32(_mm_sha256msg1_epu32(m[(g) & 3], m[((g) + 1) & 3]),              \
                    _mm_alignr_epi8(m[((g) + 3) & 3], m[((g) + 2) & 3], 4)),         \
      m[((g) + 3) & 3]);
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), mask);
    QP_SHA256_ROUNDS(0) QP_SHA256_ROUNDS(1) QP_SHA256_ROUNDS(2) QP_SHA256_ROUNDS(3)
    QP_SHA256_SCHEDULE(4) QP_SHA256_ROUNDS(4) QP_SHA256_SCHEDULE(5) QP_SHA256_ROUNDS(5)
    QP_SHA256_SCHEDULE(6) QP_SHA256_ROUNDS(6) QP_SHA256_SCHEDULE(7) QP_SHA256_ROUNDS(7)
    QP_SHA256_SCHEDULE(8) QP_SHA256_ROUNDS(8) QP_SHA256_SCHEDULE(9) QP_SHA256_ROUNDS(9)
    QP_SHA256_SCHEDULE(10) QP_SHA256_ROUNDS(10) QP_SHA256_SCHEDULE(11) QP_SHA256_ROUNDS(11)
    QP_SHA256_SCHEDULE(12) QP_SHA256_ROUNDS(12) QP_SHA256_SCHEDULE(13) QP_SHA256_ROUNDS(13)
    QP_SHA256_SCHEDULE(14) QP_SHA256_ROUNDS(14) QP_SHA256_SCHEDULE(15) QP_SHA256_ROUNDS(15)
#undef QP_SHA256_ROUNDS
#undef QP_SHA256_SCHEDULE
    s0 = _mm_add_epi32(s0, s0Save);
    s1 = _mm_add_epi32(s1, s1Save);
    p += 64;
  }
  tmp = _mm_shuffle_epi32(s0, 0x1B);           // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);            // DCHG
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);         // DCBA
  s1 = _mm_alignr_epi8(s1, tmp, 8);            // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

#endif  // QP_PRIM_X86

// Eight rounds per step with the variables renamed instead of shifted, and the schedule kept
// in a 16-word ring, so everything stays in registers.
__attribute__((always_inline)) inline void Sha512Body(uint64_t state[8], const uint8_t* p,
                                                     size_t nblocks) {
  while (nblocks--) {
    uint64_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = Load64BE(p + 8 * i);
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
#define QP_S512_W(i)                                                                          \
  (w[(i) & 15] += (Rotr64(w[((i) - 15) & 15], 1) ^ Rotr64(w[((i) - 15) & 15], 8) ^            \
                   (w[((i) - 15) & 15] >> 7)) +                                               \
                  w[((i) - 7) & 15] +                                                         \
                  (Rotr64(w[((i) - 2) & 15], 19) ^ Rotr64(w[((i) - 2) & 15], 61) ^            \
                   (w[((i) - 2) & 15] >> 6)))
#define QP_S512_R(a, b, c, d, e, f, g, h, i, W)                                               \
  {                                                                                           \
    const uint64_t t1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) +                 \
                        (g ^ (e & (f ^ g))) + kK512[i] + (W);                                 \
    d += t1;                                                                                  \
    h = t1 + (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) | (c & (a | b)));     \
  }
#define QP_S512_STEP(i, WF)                             \
  QP_S512_R(a, b, c, d, e, f, g, h, (i) + 0, WF((i) + 0)) \
  QP_S512_R(h, a, b, c, d, e, f, g, (i) + 1, WF((i) + 1)) \
  QP_S512_R(g, h, a, b, c, d, e, f, (i) + 2, WF((i) + 2)) \
  QP_S512_R(f, g, h, a, b, c, d, e, (i) + 3, WF((i) + 3)) \
  QP_S512_R(e, f, g, h, a, b, c, d, (i) + 4, WF((i) + 4)) \
  QP_S512_R(d, e, f, g, h, a, b, c, (i) + 5, WF((i) + 5)) \
  QP_S512_R(c, d, e, f, g, h, a, b, (i) + 6, WF((i) + 6)) \
  QP_S512_R(b, c, d, e, f, g, h, a, (i) + 7, WF((i) + 7))
#define QP_S512_LOADED(i) w[(i) & 15]
    QP_S512_STEP(0, QP_S512_LOADED)
    QP_S512_STEP(8, QP_S512_LOADED)
    for (int i = 16; i < 80; i += 16) {
      QP_S512_STEP(i, QP_S512_W)
      QP_S512_STEP(i + 8, QP_S512_W)
    }
#undef QP_S512_LOADED
#undef QP_S512_STEP
#undef QP_S512_R
#undef QP_S512_W
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    p += 128;
  }
}

}  // namespace

void Sha512CompressPortable(uint64_t state[8], const uint8_t* p, size_t nblocks) {
  Sha512Body(state, p, nblocks);
}

namespace {

#if QP_PRIM_X86
// Message schedule of two blocks at once in 256-bit vectors (unit u: words 2u and 2u + 1 of
// the first block in the low half, of the second in the high half), stored with the round
// constants added, so the scalar rounds (RORX, ANDN) read one sum per round. A unit goes to the
// schedule in one 256-bit store, at sched + 4u, the two blocks' words side by side. The next
// pair's schedule is made between the rounds of this one, on the otherwise idle vector units,
// from eight units held in registers.
#define QP_TARGET_SHA512V __attribute__((target("avx2,bmi2,bmi")))

// The round constants laid out as the schedule adds them: K[2u], K[2u+1], K[2u], K[2u+1].
// Units 40-47 hold zeros: see the block functions below.
constexpr int kSha512Units = 48;
struct Sha512KPairs {
  alignas(32) uint64_t k[4 * kSha512Units];
};
constexpr Sha512KPairs MakeSha512KPairs() {
  Sha512KPairs t{};
  for (int u = 0; u < 40; ++u) {
    t.k[4 * u] = t.k[4 * u + 2] = kK512[2 * u];
    t.k[4 * u + 1] = t.k[4 * u + 3] = kK512[2 * u + 1];
  }
  return t;
}
constexpr Sha512KPairs kK512Pairs = MakeSha512KPairs();

template <int N>
QP_TARGET_SHA512V inline __m256i Ror64x4(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

QP_TARGET_SHA512V inline void Sha512StoreUnit(int u, __m256i w, uint64_t* sched) {
  const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(kK512Pairs.k + 4 * u));
  _mm256_store_si256(reinterpret_cast<__m256i*>(sched + 4 * u), _mm256_add_epi64(w, k));
}

QP_TARGET_SHA512V inline __m256i Sha512LoadUnit(int u, const uint8_t* pa, const uint8_t* pb) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16 * u));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * u));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1),
                             _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
}

// Words t, t+1 from the units holding t-16, t-14, t-8, t-6 and t-2.
QP_TARGET_SHA512V inline __m256i Sha512Step2(__m256i p16, __m256i p14, __m256i p8, __m256i p6, __m256i p2) {
  const __m256i w15 = _mm256_alignr_epi8(p14, p16, 8);  // t-15, t-14
  const __m256i w7 = _mm256_alignr_epi8(p6, p8, 8);     // t-7, t-6
  const __m256i s0 = _mm256_xor_si256(_mm256_xor_si256(Ror64x4<1>(w15), Ror64x4<8>(w15)), _mm256_srli_epi64(w15, 7));
  const __m256i s1 = _mm256_xor_si256(_mm256_xor_si256(Ror64x4<19>(p2), Ror64x4<61>(p2)), _mm256_srli_epi64(p2, 6));
  return _mm256_add_epi64(_mm256_add_epi64(p16, s0), _mm256_add_epi64(w7, s1));
}

// Unit u of the pair at pa (second block at pa + 128), into x[u & 7] and sched.
QP_TARGET_SHA512V __attribute__((always_inline)) inline void Sha512Unit(int u, __m256i (&x)[8], const uint8_t* pa,
                                                                        uint64_t* sched) {
  if (u < 8)
    x[u] = Sha512LoadUnit(u, pa, pa + 128);
  else
    x[u & 7] = Sha512Step2(x[u & 7], x[(u - 7) & 7], x[(u - 4) & 7], x[(u - 3) & 7], x[(u - 1) & 7]);
  Sha512StoreUnit(u, x[u & 7], sched);
}

// The whole schedule of blocks pa and pb, once per call: not inlined, to keep the hot loop short.
QP_TARGET_SHA512V __attribute__((noinline)) void Sha512Schedule2(const uint8_t* pa, const uint8_t* pb,
                                                                 uint64_t* sched) {
  __m256i x[8];
  for (int u = 0; u < 8; ++u) {
    x[u] = Sha512LoadUnit(u, pa, pb);
    Sha512StoreUnit(u, x[u], sched);
  }
#pragma GCC unroll 32
  for (int u = 8; u < 40; ++u) Sha512Unit(u, x, pa, sched);
}

// One round over a schedule that already holds the round constants (word i of the block at
// wk + QP_S512V_STRIDE * (i / 2) + i % 2: 4 for pairs of blocks, 8 for groups of four). The
// new e is d + h + W + K + Ch with Sigma1 added last, so e's own path is rotate, xor, xor,
// add. The new a is that e plus Maj - d, with Sigma0 added last, so a's path is as short. Ch
// and Maj are each summed as two disjoint halves: (e & f) + (~e & g) and (a & (b ^ c)) +
// (b & c), b ^ c being the previous round's a ^ b. The empty asm statements pin the order of
// the sums against reassociation.
#define QP_S512V_R(a, b, c, d, e, f, g, h, i)                                          \
  {                                                                                    \
    uint64_t ne = d + h + wk[(i) / 2 * QP_S512V_STRIDE + (i) % 2];                     \
    __asm__("" : "+r"(ne));                                                            \
    uint64_t m = (b & c) - d;                                                          \
    ne += ~e & g;                                                                      \
    __asm__("" : "+r"(ne));                                                            \
    ne += e & f;                                                                       \
    __asm__("" : "+r"(ne));                                                            \
    ne += Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41);                               \
    __asm__("" : "+r"(ne));                                                            \
    m += a & bc;                                                                       \
    __asm__("" : "+r"(m));                                                             \
    bc = a ^ b;                                                                        \
    uint64_t na = ne + m;                                                              \
    __asm__("" : "+r"(na));                                                            \
    h = na + (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39));                          \
    d = ne;                                                                            \
  }
#define QP_S512V_STRIDE 4
// Blocks two at a time: the rounds of one pair run while the next pair's schedule is made.
// The hot loop is eight rounds and two schedule units (unrolled twice), short enough to stay
// in the decoded-instruction cache even when another thread shares the core (a fully
// unrolled pair of blocks did not, and then ran at the decoders' pace). The next pair's first
// eight units are its message words, loaded before the rounds; the loop makes units 8-47,
// each from the eight before it, which travel in registers. Units 40-47 are not used: making
// them keeps the loop the same for both blocks.
#define QP_SHA512V_COMPRESS(Name)                                                           \
  QP_TARGET_SHA512V __attribute__((aligned(64))) void Name(uint64_t state[8], const uint8_t* p, \
                                                           size_t nblocks) {                \
    alignas(32) uint64_t sched[2][4 * kSha512Units];                                        \
    alignas(16) uint8_t tail[256];                                                          \
    /* A lone last block is scheduled twice; the second copy is not used. */                \
    Sha512Schedule2(p, nblocks > 1 ? p + 128 : p, sched[0]);                                \
    int cur = 0;                                                                            \
    while (nblocks > 0) {                                                                   \
      const uint8_t* q = p + 256;                                                           \
      if (nblocks < 4) { /* the next pair is short or absent: schedule a copy */            \
        std::memset(tail, 0, sizeof(tail));                                                 \
        if (nblocks == 3) std::memcpy(tail, p + 256, 128);                                  \
        q = tail;                                                                           \
      }                                                                                     \
      uint64_t* nx = sched[cur ^ 1];                                                        \
      __m256i x0 = Sha512LoadUnit(0, q, q + 128), x1 = Sha512LoadUnit(1, q, q + 128);       \
      __m256i x2 = Sha512LoadUnit(2, q, q + 128), x3 = Sha512LoadUnit(3, q, q + 128);       \
      __m256i x4 = Sha512LoadUnit(4, q, q + 128), x5 = Sha512LoadUnit(5, q, q + 128);       \
      __m256i x6 = Sha512LoadUnit(6, q, q + 128), x7 = Sha512LoadUnit(7, q, q + 128);       \
      Sha512StoreUnit(0, x0, nx); Sha512StoreUnit(1, x1, nx);                               \
      Sha512StoreUnit(2, x2, nx); Sha512StoreUnit(3, x3, nx);                               \
      Sha512StoreUnit(4, x4, nx); Sha512StoreUnit(5, x5, nx);                               \
      Sha512StoreUnit(6, x6, nx); Sha512StoreUnit(7, x7, nx);                               \
      uint64_t* ux = nx + 32;                                                               \
      const uint64_t* kx = kK512Pairs.k + 32;                                               \
      const size_t inPair = nblocks > 1 ? 2 : 1;                                            \
      for (size_t blk = 0; blk < inPair; ++blk) {                                           \
        const uint64_t* wk = sched[cur] + 2 * blk;                                          \
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];                    \
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];                    \
        uint64_t bc = b ^ c;                                                                \
        _Pragma("GCC unroll 2") for (int it = 0; it < 10; ++it) {                           \
          QP_S512V_R(a, b, c, d, e, f, g, h, 0)                                             \
          QP_S512V_R(h, a, b, c, d, e, f, g, 1)                                             \
          QP_S512V_R(g, h, a, b, c, d, e, f, 2)                                             \
          QP_S512V_R(f, g, h, a, b, c, d, e, 3)                                             \
          QP_S512V_NEXT_UNIT                                                                \
          QP_S512V_R(e, f, g, h, a, b, c, d, 4)                                             \
          QP_S512V_R(d, e, f, g, h, a, b, c, 5)                                             \
          QP_S512V_R(c, d, e, f, g, h, a, b, 6)                                             \
          QP_S512V_R(b, c, d, e, f, g, h, a, 7)                                             \
          QP_S512V_NEXT_UNIT                                                                \
          wk += 16;                                                                         \
        }                                                                                   \
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;                         \
        state[4] += e; state[5] += f; state[6] += g; state[7] += h;                         \
      }                                                                                     \
      if (nblocks == 1) break;                                                              \
      cur ^= 1;                                                                             \
      p += 256;                                                                             \
      nblocks -= 2;                                                                         \
    }                                                                                       \
    SecureZero(sched, sizeof(sched));                                                       \
    SecureZero(tail, sizeof(tail));                                                         \
  }
// The unit after x0-x7 (the eight before it, oldest first), stored with its constants.
#define QP_S512V_NEXT_UNIT                                                                  \
  {                                                                                         \
    const __m256i nu = Sha512Step2(x0, x1, x4, x5, x7);                                     \
    _mm256_store_si256(reinterpret_cast<__m256i*>(ux),                                      \
                       _mm256_add_epi64(nu, _mm256_load_si256(reinterpret_cast<const __m256i*>(kx)))); \
    ux += 4;                                                                                \
    kx += 4;                                                                                \
    x0 = x1; x1 = x2; x2 = x3; x3 = x4; x4 = x5; x5 = x6; x6 = x7; x7 = nu;                 \
  }

}  // namespace

QP_SHA512V_COMPRESS(Sha512CompressAvx2)
#undef QP_TARGET_SHA512V
#define QP_TARGET_SHA512V __attribute__((target("avx2,bmi2,bmi,avx512f,avx512vl")))
// The same with the 512-bit instruction set's 256-bit rotates and three-way logic.
QP_SHA512V_COMPRESS(Sha512CompressAvx512)
#undef QP_SHA512V_COMPRESS
#undef QP_S512V_NEXT_UNIT
#undef QP_TARGET_SHA512V
#undef QP_S512V_STRIDE

namespace {

// Groups of four blocks on 512-bit vectors: unit u holds words 2u and 2u + 1 of each of the
// four blocks (block j in the 128-bit lane j), so one unit's instructions serve four blocks
// and the schedule costs each round half as many instructions as with pairs. The rounds
// are the same, one unit of the next group after each eight; a block's eighty rounds are one
// straight run (faster here than a shorter loop, and at about 2,600 instructions still well
// inside the decoded-instruction cache).
#define QP_TARGET_SHA512Z __attribute__((target("avx2,bmi2,bmi,avx512f,avx512vl,avx512bw")))
// The compiler's 512-bit intrinsics start some results from a deliberately undefined value,
// which its own uninitialized-use check then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QP_S512V_STRIDE 8

struct Sha512KQuads {
  alignas(64) uint64_t k[8 * kSha512Units];
};
constexpr Sha512KQuads MakeSha512KQuads() {
  Sha512KQuads t{};
  for (int u = 0; u < 40; ++u) {
    for (int j = 0; j < 4; ++j) {
      t.k[8 * u + 2 * j] = kK512[2 * u];
      t.k[8 * u + 2 * j + 1] = kK512[2 * u + 1];
    }
  }
  return t;
}
constexpr Sha512KQuads kK512Quads = MakeSha512KQuads();

QP_TARGET_SHA512Z inline __m512i Sha512LoadUnit4(int u, const uint8_t* q) {
  auto lane = [&](int j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 128 * j + 16 * u)); };
  const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(lane(0)), lane(1), 1);
  const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(lane(2)), lane(3), 1);
  const __m512i swap = _mm512_broadcast_i32x4(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
  return _mm512_shuffle_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1), swap);
}

QP_TARGET_SHA512Z inline void Sha512StoreUnit4(int u, __m512i w, uint64_t* sched) {
  _mm512_store_si512(sched + 8 * u, _mm512_add_epi64(w, _mm512_load_si512(kK512Quads.k + 8 * u)));
}

// Words t, t+1 of each block from the units holding t-16, t-14, t-8, t-6 and t-2.
QP_TARGET_SHA512Z inline __m512i Sha512Step4(__m512i p16, __m512i p14, __m512i p8, __m512i p6, __m512i p2) {
  const __m512i w15 = _mm512_alignr_epi8(p14, p16, 8);
  const __m512i w7 = _mm512_alignr_epi8(p6, p8, 8);
  const __m512i s0 = _mm512_ternarylogic_epi64(_mm512_ror_epi64(w15, 1), _mm512_ror_epi64(w15, 8),
                                               _mm512_srli_epi64(w15, 7), 0x96);
  const __m512i s1 = _mm512_ternarylogic_epi64(_mm512_ror_epi64(p2, 19), _mm512_ror_epi64(p2, 61),
                                               _mm512_srli_epi64(p2, 6), 0x96);
  return _mm512_add_epi64(_mm512_add_epi64(p16, s0), _mm512_add_epi64(w7, s1));
}

// The whole schedule of the group at q, once per call.
QP_TARGET_SHA512Z __attribute__((noinline)) void Sha512Schedule4(const uint8_t* q, uint64_t* sched) {
  __m512i x[8];
  for (int u = 0; u < 8; ++u) {
    x[u] = Sha512LoadUnit4(u, q);
    Sha512StoreUnit4(u, x[u], sched);
  }
#pragma GCC unroll 32
  for (int u = 8; u < 40; ++u) {
    x[u & 7] = Sha512Step4(x[u & 7], x[(u - 7) & 7], x[(u - 4) & 7], x[(u - 3) & 7], x[(u - 1) & 7]);
    Sha512StoreUnit4(u, x[u & 7], sched);
  }
}

// The group of blocks starting at p: itself when it has all four, else a copy padded with
// zero blocks in tail (the padding is scheduled, never hashed).
inline const uint8_t* Sha512Group(const uint8_t* p, size_t avail, uint8_t (&tail)[512]) {
  if (avail >= 4) return p;
  std::memset(tail, 0, sizeof(tail));
  if (avail > 0) std::memcpy(tail, p, 128 * avail);
  return tail;
}

}  // namespace

QP_TARGET_SHA512Z __attribute__((aligned(64))) void Sha512CompressAvx512x4(uint64_t state[8], const uint8_t* p,
                                                                         size_t nblocks) {
  alignas(64) uint64_t sched[2][8 * kSha512Units];
  alignas(64) uint8_t tail[512];
  Sha512Schedule4(Sha512Group(p, nblocks, tail), sched[0]);
  int cur = 0;
  while (nblocks > 0) {
    const size_t inGroup = nblocks < 4 ? nblocks : 4;
    const uint8_t* q = Sha512Group(inGroup == 4 ? p + 512 : p, nblocks - inGroup, tail);
    uint64_t* nx = sched[cur ^ 1];
    __m512i x0 = Sha512LoadUnit4(0, q), x1 = Sha512LoadUnit4(1, q), x2 = Sha512LoadUnit4(2, q);
    __m512i x3 = Sha512LoadUnit4(3, q), x4 = Sha512LoadUnit4(4, q), x5 = Sha512LoadUnit4(5, q);
    __m512i x6 = Sha512LoadUnit4(6, q), x7 = Sha512LoadUnit4(7, q);
    Sha512StoreUnit4(0, x0, nx); Sha512StoreUnit4(1, x1, nx); Sha512StoreUnit4(2, x2, nx);
    Sha512StoreUnit4(3, x3, nx); Sha512StoreUnit4(4, x4, nx); Sha512StoreUnit4(5, x5, nx);
    Sha512StoreUnit4(6, x6, nx); Sha512StoreUnit4(7, x7, nx);
    uint64_t* ux = nx + 64;
    const uint64_t* kx = kK512Quads.k + 64;
    for (size_t blk = 0; blk < inGroup; ++blk) {
      const uint64_t* wk = sched[cur] + 2 * blk;
      uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
      uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
      uint64_t bc = b ^ c;
#pragma GCC unroll 10
      for (int it = 0; it < 10; ++it) {
        QP_S512V_R(a, b, c, d, e, f, g, h, 0)
        QP_S512V_R(h, a, b, c, d, e, f, g, 1)
        QP_S512V_R(g, h, a, b, c, d, e, f, 2)
        QP_S512V_R(f, g, h, a, b, c, d, e, 3)
        QP_S512V_R(e, f, g, h, a, b, c, d, 4)
        QP_S512V_R(d, e, f, g, h, a, b, c, 5)
        QP_S512V_R(c, d, e, f, g, h, a, b, 6)
        QP_S512V_R(b, c, d, e, f, g, h, a, 7)
        {  // one unit of the next group (units 40-47 are made but not used)
          const __m512i nu = Sha512Step4(x0, x1, x4, x5, x7);
          _mm512_store_si512(ux, _mm512_add_epi64(nu, _mm512_load_si512(kx)));
          ux += 8;
          kx += 8;
          x0 = x1; x1 = x2; x2 = x3; x3 = x4; x4 = x5; x5 = x6; x6 = x7; x7 = nu;
        }
        wk += 32;
      }
      state[0] += a; state[1] += b; state[2] += c; state[3] += d;
      state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    }
    nblocks -= inGroup;
    p += 128 * inGroup;
    cur ^= 1;
  }
  SecureZero(sched, sizeof(sched));
  SecureZero(tail, sizeof(tail));
}
#pragma GCC diagnostic pop
#undef QP_S512V_STRIDE
#undef QP_TARGET_SHA512Z
#undef QP_S512V_R

// The same code where the compiler may use RORX and ANDN: a quarter faster, same bytes.
__attribute__((target("bmi2,bmi"))) void Sha512CompressBmi2(uint64_t state[8], const uint8_t* p,
                                                             size_t nblocks) {
  Sha512Body(state, p, nblocks);
}

namespace {
#endif

// Shared buffering for the 64-byte-block hashes.
template <typename Ctx, typename Compress>
void Absorb(Ctx& c, const void* data, size_t len, size_t block, Compress compress) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  c.total += len;
  if (c.buflen >= block) c.buflen = 0;  // never trust a damaged context with memory
  if (c.buflen) {
    size_t take = block - c.buflen;
    if (take > len) take = len;
    std::memcpy(c.buf + c.buflen, p, take);
    c.buflen += take;
    p += take;
    len -= take;
    if (c.buflen < block) return;
    compress(c.state, c.buf, 1);
    c.buflen = 0;
  }
  if (len >= block) {
    compress(c.state, p, len / block);
    p += len / block * block;
    len %= block;
  }
  if (len) {
    std::memcpy(c.buf, p, len);
    c.buflen = len;
  }
}

// Appends 0x80, zeros and the big-endian bit length in the last lenBytes of the final block.
template <typename Ctx, typename Compress>
void Pad(Ctx& c, size_t block, size_t lenBytes, Compress compress) {
  const uint64_t bits = c.total << 3;
  const uint64_t bitsHigh = c.total >> 61;
  c.buf[c.buflen++] = 0x80;
  if (c.buflen > block - lenBytes) {
    std::memset(c.buf + c.buflen, 0, block - c.buflen);
    compress(c.state, c.buf, 1);
    c.buflen = 0;
  }
  std::memset(c.buf + c.buflen, 0, block - c.buflen);
  Store64BE(c.buf + block - 8, bits);
  if (lenBytes == 16) Store64BE(c.buf + block - 16, bitsHigh);
  compress(c.state, c.buf, 1);
}

}  // namespace

void Sha1CompressPortable(uint32_t state[5], const uint8_t* p, size_t nblocks) {
  uint32_t w[16];
  while (nblocks--) {
    for (int i = 0; i < 16; ++i) w[i] = Load32BE(p + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t wi;
      if (i < 16) {
        wi = w[i];
      } else {
        wi = Rotl32(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
        w[i & 15] = wi;
      }
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d); k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d; k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d; k = 0xCA62C1D6;
      }
      const uint32_t t = Rotl32(a, 5) + f + e + k + wi;
      e = d; d = c; c = Rotl32(b, 30); b = a; a = t;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d; state[4] += e;
    p += 64;
  }
}

void Sha256CompressPortable(uint32_t state[8], const uint8_t* p, size_t nblocks) {
  uint32_t w[64];
  while (nblocks--) {
    for (int i = 0; i < 16; ++i) w[i] = Load32BE(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) +
                          kK256[i] + w[i];
      const uint32_t t2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g; g = f; f = e; e = d + t1;
      d = c; c = b; b = a; a = t1 + t2;
    }
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    state[4] += e; state[5] += f; state[6] += g; state[7] += h;
    p += 64;
  }
}

}  // namespace detail

// ---- SHA-1

void Sha1Ctx::Compress(uint32_t st[5], const uint8_t* blocks, size_t nblocks) {
#if QP_PRIM_X86
  if (detail::Use(detail::kShaNi)) return detail::Sha1CompressShaNi(st, blocks, nblocks);
#endif
  detail::Sha1CompressPortable(st, blocks, nblocks);
}

void Sha1Ctx::Init() {
  state[0] = 0x67452301; state[1] = 0xEFCDAB89; state[2] = 0x98BADCFE;
  state[3] = 0x10325476; state[4] = 0xC3D2E1F0;
  total = 0;
  buflen = 0;
}

void Sha1Ctx::Update(const void* data, size_t len) {
  detail::Absorb(*this, data, len, 64, &Sha1Ctx::Compress);
}

void Sha1Ctx::Final(uint8_t out[20]) {
  detail::Pad(*this, 64, 8, &Sha1Ctx::Compress);
  for (int i = 0; i < 5; ++i) detail::Store32BE(out + 4 * i, state[i]);
  SecureZero(this, sizeof(*this));
  Init();
}

// ---- SHA-256 / SHA-224

void Sha256Ctx::Compress(uint32_t st[8], const uint8_t* blocks, size_t nblocks) {
#if QP_PRIM_X86
  if (detail::Use(detail::kShaNi)) return detail::Sha256CompressShaNi(st, blocks, nblocks);
#endif
  detail::Sha256CompressPortable(st, blocks, nblocks);
}

void Sha256Ctx::Init() {
  static constexpr uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(state, iv, sizeof(iv));
  total = 0;
  buflen = 0;
  digestSize = 32;
}

void Sha256Ctx::Init224() {
  static constexpr uint32_t iv[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  std::memcpy(state, iv, sizeof(iv));
  total = 0;
  buflen = 0;
  digestSize = 28;
}

void Sha256Ctx::Update(const void* data, size_t len) {
  detail::Absorb(*this, data, len, 64, &Sha256Ctx::Compress);
}

void Sha256Ctx::Final(uint8_t* out) {
  const bool is224 = digestSize == 28;
  detail::Pad(*this, 64, 8, &Sha256Ctx::Compress);
  uint8_t full[32];
  for (int i = 0; i < 8; ++i) detail::Store32BE(full + 4 * i, state[i]);
  std::memcpy(out, full, is224 ? 28 : 32);
  SecureZero(full, sizeof(full));
  SecureZero(this, sizeof(*this));
  is224 ? Init224() : Init();
}

// ---- SHA-512 / SHA-384

void Sha512Ctx::Compress(uint64_t st[8], const uint8_t* blocks, size_t nblocks) {
#if QP_PRIM_X86
  // Groups of four pay for a whole group's schedule up front and clear a larger schedule at
  // the end: measured level with pairs at 32 blocks a call and ahead from 64.
  if (detail::Use(detail::kAvx512Vl))
    return nblocks >= 32 ? detail::Sha512CompressAvx512x4(st, blocks, nblocks)
                        : detail::Sha512CompressAvx512(st, blocks, nblocks);
  if (detail::Use(detail::kAvx2)) return detail::Sha512CompressAvx2(st, blocks, nblocks);
  if (detail::Use(detail::kBmi2)) return detail::Sha512CompressBmi2(st, blocks, nblocks);
#endif
  detail::Sha512CompressPortable(st, blocks, nblocks);
}

void Sha512Ctx::Init() {
  static constexpr uint64_t iv[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(state, iv, sizeof(iv));
  total = 0;
  buflen = 0;
  digestSize = 64;
}

void Sha512Ctx::Init384() {
  static constexpr uint64_t iv[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                     0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                     0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
  std::memcpy(state, iv, sizeof(iv));
  total = 0;
  buflen = 0;
  digestSize = 48;
}

void Sha512Ctx::Update(const void* data, size_t len) {
  detail::Absorb(*this, data, len, 128, &Sha512Ctx::Compress);
}

void Sha512Ctx::Final(uint8_t* out) {
  const bool is384 = digestSize == 48;
  detail::Pad(*this, 128, 16, &Sha512Ctx::Compress);
  uint8_t full[64];
  for (int i = 0; i < 8; ++i) detail::Store64BE(full + 8 * i, state[i]);
  std::memcpy(out, full, is384 ? 48 : 64);
  SecureZero(full, sizeof(full));
  SecureZero(this, sizeof(*this));
  is384 ? Init384() : Init();
}

// ---- one-shot

void Sha1(const void* data, size_t len, uint8_t out[20]) {
  Sha1Ctx c;
  c.Init();
  c.Update(data, len);
  c.Final(out);
}

void Sha256(const void* data, size_t len, uint8_t out[32]) {
  Sha256Ctx c;
  c.Init();
  c.Update(data, len);
  c.Final(out);
}

void Sha512(const void* data, size_t len, uint8_t out[64]) {
  Sha512Ctx c;
  c.Init();
  c.Update(data, len);
  c.Final(out);
}

}  // namespace qp::prim
