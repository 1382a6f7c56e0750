// AES (FIPS-197): table-driven portable code and AES-NI, plus ECB bulk and the little-endian
// counter mode. The key schedule is computed once, portably, in the byte layout both paths
// read: round keys in order for encryption, reversed with InvMixColumns applied to the inner
// ones for decryption (the "equivalent inverse cipher" the AESDEC instruction implements).
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

#include <bit>

#if QP_PRIM_X86
#include <immintrin.h>
#endif

namespace qp::prim {
namespace detail {
namespace {

// Runs AES over 16-byte blocks by table lookups, AES-NI or 512-bit VAES. The public functions at
// the end hand over to EcbBlocks, CtrBlocks, CbcEncrypt and CbcDecrypt, which choose a path from
// the active CPU features and the key's round count. AesSetEncryptKey or AesSetDecryptKey must
// fill the key first: block encryption, CBC encryption and counter mode need the former, block and
// CBC decryption the latter. With a valid key, the chaining value or counter is written back, so
// successive calls continue one stream. A round count other than 10, 12 or 14 gives zeroed output.
constexpr uint8_t XTime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication in GF(2^8): a is doubled for each bit of b and added in where the
// bit is set. GfMul(0x63, 3) is 0x63 ^ 0xC6 = 0xA5.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// Rotates a 32-bit word by n bits. n must be 1 to 31, since 0 would shift by the full width, which
// is undefined; the callers pass 8, 16 and 24.
constexpr uint32_t Rotl8(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// te and td each hold one table in four byte rotations, so a round computes a column with four
// lookups and XORs, without rotating anything at run time.
struct AesTables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];  // SubBytes + MixColumns contribution of row k, column word little-endian
  uint32_t td[4][256];  // InvSubBytes + InvMixColumns contribution of row k
};

constexpr AesTables MakeAesTables() {
  AesTables t{};
  // Walk the multiplicative group with generator 3 to get logs and inverses.
  uint8_t exp[256] = {}, log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = uint8_t(i);
    // x ^ XTime(x) is 3 * x. The powers of 3 visit all 255 nonzero elements before repeating, so
    // every nonzero value gets a log.
    x = uint8_t(x ^ XTime(x));
  }
  for (int i = 0; i < 256; ++i) {
    // The inverse of 3^n is 3^(255 - n). The % 255 brings log 0 (the element 1) back to exp[0]
    // instead of the unfilled exp[255]. Zero has no inverse and maps to 0.
    uint8_t invb = i == 0 ? 0 : exp[(255 - log[i]) % 255];
    uint8_t s = invb;
    // The affine step XORs the inverse with its four left rotations, then with 0x63. For i = 1
    // that is 1 ^ 2 ^ 4 ^ 8 ^ 0x10 = 0x1F, and 0x1F ^ 0x63 = 0x7C.
    for (int r = 1; r <= 4; ++r) s ^= uint8_t((invb << r) | (invb >> (8 - r)));
    s ^= 0x63;
    t.sbox[i] = s;
    t.inv[s] = uint8_t(i);
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t s = t.sbox[i];
    // The MixColumns factors 2, 1, 1, 3 from low byte to high. For i = 0, s is 0x63 and the entry
    // is 0xA56363C6.
    const uint32_t e = uint32_t(GfMul(s, 2)) | uint32_t(s) << 8 | uint32_t(s) << 16 |
                       uint32_t(GfMul(s, 3)) << 24;
    const uint8_t v = t.inv[i];
    const uint32_t d = uint32_t(GfMul(v, 14)) | uint32_t(GfMul(v, 9)) << 8 |
                       uint32_t(GfMul(v, 13)) << 16 | uint32_t(GfMul(v, 11)) << 24;
    t.te[0][i] = e;
    t.td[0][i] = d;
    for (int k = 1; k < 4; ++k) {
      // The MixColumns matrix is circulant, so the contribution of row k is that of row 0 moved up
      // by k bytes.
      t.te[k][i] = Rotl8(e, 8 * k);
      t.td[k][i] = Rotl8(d, 8 * k);
    }
  }
  return t;
}

// Evaluated at compile time, so the tables are constant data and do not depend on the order of
// static initialisation.
constexpr AesTables kAes = MakeAesTables();

inline uint32_t SubWord(uint32_t w) {
  return uint32_t(kAes.sbox[w & 0xFF]) | uint32_t(kAes.sbox[(w >> 8) & 0xFF]) << 8 |
         uint32_t(kAes.sbox[(w >> 16) & 0xFF]) << 16 | uint32_t(kAes.sbox[w >> 24]) << 24;
}

inline uint32_t InvMixColumn(uint32_t w) {
  // td[k][x] holds InvMixColumns of InvSub(x); feeding Sub(x) cancels the substitution.
  return kAes.td[0][kAes.sbox[w & 0xFF]] ^ kAes.td[1][kAes.sbox[(w >> 8) & 0xFF]] ^
         kAes.td[2][kAes.sbox[(w >> 16) & 0xFF]] ^ kAes.td[3][kAes.sbox[w >> 24]];
}

// i counts 32-bit words, not rounds: the key of round r starts at word 4 * r.
inline uint32_t Rk(const AesKey& k, int i) { return Load32LE(k.rk + 4 * i); }

// The whole input block is in w0..w3 before the first store, so in and out may be the same buffer.
// CbcEncrypt relies on this.
void EncryptPortable(const AesKey& k, const uint8_t* in, uint8_t* out) {
  const auto& te = kAes.te;
  uint32_t w0 = Load32LE(in) ^ Rk(k, 0), w1 = Load32LE(in + 4) ^ Rk(k, 1);
  uint32_t w2 = Load32LE(in + 8) ^ Rk(k, 2), w3 = Load32LE(in + 12) ^ Rk(k, 3);
  for (int r = 1; r < k.rounds; ++r) {
    // ShiftRows is done by the choice of words: output column c takes its row k byte from column
    // (c + k) % 4, so t0 reads w0, w1, w2, w3 and t2 reads w2, w3, w0, w1.
    const uint32_t t0 = te[0][w0 & 0xFF] ^ te[1][(w1 >> 8) & 0xFF] ^ te[2][(w2 >> 16) & 0xFF] ^
                        te[3][w3 >> 24] ^ Rk(k, 4 * r);
    const uint32_t t1 = te[0][w1 & 0xFF] ^ te[1][(w2 >> 8) & 0xFF] ^ te[2][(w3 >> 16) & 0xFF] ^
                        te[3][w0 >> 24] ^ Rk(k, 4 * r + 1);
    const uint32_t t2 = te[0][w2 & 0xFF] ^ te[1][(w3 >> 8) & 0xFF] ^ te[2][(w0 >> 16) & 0xFF] ^
                        te[3][w1 >> 24] ^ Rk(k, 4 * r + 2);
    const uint32_t t3 = te[0][w3 & 0xFF] ^ te[1][(w0 >> 8) & 0xFF] ^ te[2][(w1 >> 16) & 0xFF] ^
                        te[3][w2 >> 24] ^ Rk(k, 4 * r + 3);
    // Each new column reads all four old ones, so the old words may be replaced only after t3 is
    // computed.
    w0 = t0; w1 = t1; w2 = t2; w3 = t3;
  }
  const uint8_t* s = kAes.sbox;
  // The final round has no MixColumns, so it takes bare S-box bytes instead of the te entries.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(s[a & 0xFF]) | uint32_t(s[(b >> 8) & 0xFF]) << 8 |
           uint32_t(s[(c >> 16) & 0xFF]) << 16 | uint32_t(s[d >> 24]) << 24;
  };
  const int n = 4 * k.rounds;
  Store32LE(out, last(w0, w1, w2, w3) ^ Rk(k, n));
  Store32LE(out + 4, last(w1, w2, w3, w0) ^ Rk(k, n + 1));
  Store32LE(out + 8, last(w2, w3, w0, w1) ^ Rk(k, n + 2));
  Store32LE(out + 12, last(w3, w0, w1, w2) ^ Rk(k, n + 3));
}

// Needs a key from AesSetDecryptKey. td applies InvMixColumns before the round key is added, which
// gives the right result only if the inner round keys went through InvMixColumn as well.
void DecryptPortable(const AesKey& k, const uint8_t* in, uint8_t* out) {
  const auto& td = kAes.td;
  uint32_t w0 = Load32LE(in) ^ Rk(k, 0), w1 = Load32LE(in + 4) ^ Rk(k, 1);
  uint32_t w2 = Load32LE(in + 8) ^ Rk(k, 2), w3 = Load32LE(in + 12) ^ Rk(k, 3);
  for (int r = 1; r < k.rounds; ++r) {
    // InvShiftRows goes the other way from encryption: column c takes its row k byte from column
    // (c - k) mod 4, so t0 reads w0, w3, w2, w1.
    const uint32_t t0 = td[0][w0 & 0xFF] ^ td[1][(w3 >> 8) & 0xFF] ^ td[2][(w2 >> 16) & 0xFF] ^
                        td[3][w1 >> 24] ^ Rk(k, 4 * r);
    const uint32_t t1 = td[0][w1 & 0xFF] ^ td[1][(w0 >> 8) & 0xFF] ^ td[2][(w3 >> 16) & 0xFF] ^
                        td[3][w2 >> 24] ^ Rk(k, 4 * r + 1);
    const uint32_t t2 = td[0][w2 & 0xFF] ^ td[1][(w1 >> 8) & 0xFF] ^ td[2][(w0 >> 16) & 0xFF] ^
                        td[3][w3 >> 24] ^ Rk(k, 4 * r + 2);
    const uint32_t t3 = td[0][w3 & 0xFF] ^ td[1][(w2 >> 8) & 0xFF] ^ td[2][(w1 >> 16) & 0xFF] ^
                        td[3][w0 >> 24] ^ Rk(k, 4 * r + 3);
    w0 = t0; w1 = t1; w2 = t2; w3 = t3;
  }
  const uint8_t* s = kAes.inv;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t(s[a & 0xFF]) | uint32_t(s[(b >> 8) & 0xFF]) << 8 |
           uint32_t(s[(c >> 16) & 0xFF]) << 16 | uint32_t(s[d >> 24]) << 24;
  };
  const int n = 4 * k.rounds;
  Store32LE(out, last(w0, w3, w2, w1) ^ Rk(k, n));
  Store32LE(out + 4, last(w1, w0, w3, w2) ^ Rk(k, n + 1));
  Store32LE(out + 8, last(w2, w1, w0, w3) ^ Rk(k, n + 2));
  Store32LE(out + 12, last(w3, w2, w1, w0) ^ Rk(k, n + 3));
}

// Adds 1 to a 16-byte little-endian counter.
inline void Increment(uint8_t c[16]) {
  // The carry moves on only while a byte wraps to zero: FF 00 becomes 00 01. A counter of sixteen
  // FF bytes wraps to all zeros.
  for (int i = 0; i < 16; ++i)
    if (++c[i] != 0) break;
}

void CtrBlocksPortable(const AesKey& k, uint8_t counter[16], const uint8_t* in, uint8_t* out,
                       size_t nblocks) {
  uint8_t ks[16];
  while (nblocks--) {
    // The counter is encrypted before it is incremented, so on return it holds the first value not
    // yet used.
    EncryptPortable(k, counter, ks);
    Increment(counter);
    for (int i = 0; i < 16; ++i) out[i] = uint8_t(in[i] ^ ks[i]);
    in += 16;
    out += 16;
  }
  SecureZero(ks, sizeof(ks));
}

#if QP_PRIM_X86

// These attributes enable the instructions for single functions, whatever the flags for the rest
// of the build. Such a function may run only after the matching feature bits have been checked.
#define QP_TARGET_AES __attribute__((target("aes,sse4.1")))
#define QP_TARGET_VAES __attribute__((target("vaes,avx512f,avx512bw,avx512vl,aes,sse4.1")))

QP_TARGET_AES inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QP_TARGET_AES inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The round count is a template argument so every loop below unrolls and the eight blocks in
// flight stay in registers; eight independent blocks hide the latency of the AES unit.
template <int NR, bool Dec>
QP_TARGET_AES void EcbNi(const uint8_t* rk, const uint8_t* in, uint8_t* out, size_t n) {
  // The aligned loads below require rk to be on a 16-byte boundary; in and out may have any
  // alignment.
  __m128i k[NR + 1];
#pragma GCC unroll 15
  for (int i = 0; i <= NR; ++i) k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk + 16 * i));
  while (n >= 8) {
    __m128i b[8];
#pragma GCC unroll 8
    // All eight blocks are read before any is stored, so a call with in equal to out works.
    for (int j = 0; j < 8; ++j) b[j] = _mm_xor_si128(Load(in + 16 * j), k[0]);
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) b[j] = Dec ? _mm_aesdec_si128(b[j], k[i]) : _mm_aesenc_si128(b[j], k[i]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      Store(out + 16 * j, Dec ? _mm_aesdeclast_si128(b[j], k[NR]) : _mm_aesenclast_si128(b[j], k[NR]));
    in += 128;
    out += 128;
    n -= 8;
  }
  // The zero to seven blocks left over go through one at a time.
  while (n--) {
    __m128i b = _mm_xor_si128(Load(in), k[0]);
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) b = Dec ? _mm_aesdec_si128(b, k[i]) : _mm_aesenc_si128(b, k[i]);
    Store(out, Dec ? _mm_aesdeclast_si128(b, k[NR]) : _mm_aesenclast_si128(b, k[NR]));
    in += 16;
    out += 16;
  }
}

// Counter mode for calls whose low 64 counter bits do not wrap: the counters are then plain
// 64-bit lane additions. (Calls that wrap go through CtrBlocksPortable's byte-wise carry.)
template <int NR>
QP_TARGET_AES void CtrNi(const uint8_t* rk, uint64_t lo, uint64_t hi, const uint8_t* in,
                         uint8_t* out, size_t n) {
  __m128i k[NR + 1];
#pragma GCC unroll 15
  for (int i = 0; i <= NR; ++i) k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk + 16 * i));
  // lo is in the low lane and hi in the high one. Adding one never carries between lanes, which is
  // why the caller must rule out a wrap of lo.
  __m128i ctr = _mm_set_epi64x(int64_t(hi), int64_t(lo));
  const __m128i one = _mm_set_epi64x(0, 1);
  while (n >= 8) {
    __m128i b[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      b[j] = _mm_xor_si128(ctr, k[0]);
      ctr = _mm_add_epi64(ctr, one);
    }
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], k[i]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      Store(out + 16 * j, _mm_xor_si128(_mm_aesenclast_si128(b[j], k[NR]), Load(in + 16 * j)));
    in += 128;
    out += 128;
    n -= 8;
  }
  while (n--) {
    __m128i b = _mm_xor_si128(ctr, k[0]);
    ctr = _mm_add_epi64(ctr, one);
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) b = _mm_aesenc_si128(b, k[i]);
    Store(out, _mm_xor_si128(_mm_aesenclast_si128(b, k[NR]), Load(in)));
    in += 16;
    out += 16;
  }
}

// CBC encryption: each block needs the one before, so one block is in flight; the round keys
// and the chaining value stay in registers for the whole call.
template <int NR>
QP_TARGET_AES void CbcEncNi(const uint8_t* rk, uint8_t* iv, const uint8_t* in, uint8_t* out, size_t n) {
  __m128i k[NR + 1];
#pragma GCC unroll 15
  for (int i = 0; i <= NR; ++i) k[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(rk + 16 * i));
  // The chaining value is read from iv here and stored back after the loop, so a later call
  // carries on the chain. With n = 0, iv keeps its value.
  __m128i f = Load(iv);
  while (n--) {
    f = _mm_xor_si128(_mm_xor_si128(Load(in), f), k[0]);
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) f = _mm_aesenc_si128(f, k[i]);
    f = _mm_aesenclast_si128(f, k[NR]);
    Store(out, f);
    in += 16;
    out += 16;
  }
  Store(iv, f);
#pragma GCC unroll 15
  for (int i = 0; i <= NR; ++i) k[i] = _mm_setzero_si128();
}

// The same on 512-bit vectors: four blocks per instruction, 32 blocks per pass. The round keys
// are widened through memory (one copy per lane), which is why callers use this for long runs.
template <int NR>
QP_TARGET_VAES void WidenKeys(const uint8_t* rk, __m512i* k) {
  // The aligned 512-bit load below needs this 64-byte alignment.
  alignas(64) uint8_t wide[64];
  for (int i = 0; i <= NR; ++i) {
    for (int lane = 0; lane < 4; ++lane) std::memcpy(wide + 16 * lane, rk + 16 * i, 16);
    k[i] = _mm512_load_si512(wide);
  }
}

// n counts 16-byte blocks. A pass takes eight vectors of four blocks, 512 bytes, and the up to 31
// blocks left over go to EcbNi.
template <int NR, bool Dec>
QP_TARGET_VAES void EcbVaes(const uint8_t* rk, const uint8_t* in, uint8_t* out, size_t n) {
  __m512i k[NR + 1];
  WidenKeys<NR>(rk, k);
  while (n >= 32) {
    __m512i b[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) b[j] = _mm512_xor_si512(_mm512_loadu_si512(in + 64 * j), k[0]);
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j)
        b[j] = Dec ? _mm512_aesdec_epi128(b[j], k[i]) : _mm512_aesenc_epi128(b[j], k[i]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      _mm512_storeu_si512(out + 64 * j, Dec ? _mm512_aesdeclast_epi128(b[j], k[NR])
                                           : _mm512_aesenclast_epi128(b[j], k[NR]));
    in += 512;
    out += 512;
    n -= 32;
  }
  if (n) EcbNi<NR, Dec>(rk, in, out, n);
}

template <int NR>
QP_TARGET_VAES void CtrVaes(const uint8_t* rk, uint64_t lo, uint64_t hi, const uint8_t* in,
                            uint8_t* out, size_t n) {
  __m512i k[NR + 1];
  WidenKeys<NR>(rk, k);
  const auto l = int64_t(lo), h = int64_t(hi);
  // The arguments run from the highest lane to the lowest, so the four counters start at lo, lo +
  // 1, lo + 2 and lo + 3 in memory order. Each vector then advances every low half by 4 and leaves
  // hi alone.
  __m512i ctr = _mm512_add_epi64(_mm512_set_epi64(h, l, h, l, h, l, h, l), _mm512_set_epi64(0, 3, 0, 2, 0, 1, 0, 0));
  const __m512i four = _mm512_set_epi64(0, 4, 0, 4, 0, 4, 0, 4);
  size_t done = 0;
  while (n - done >= 32) {
    __m512i b[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      b[j] = _mm512_xor_si512(ctr, k[0]);
      ctr = _mm512_add_epi64(ctr, four);
    }
#pragma GCC unroll 13
    for (int i = 1; i < NR; ++i) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) b[j] = _mm512_aesenc_epi128(b[j], k[i]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
      _mm512_storeu_si512(out + 64 * j, _mm512_xor_si512(_mm512_aesenclast_epi128(b[j], k[NR]),
                                                         _mm512_loadu_si512(in + 64 * j)));
    in += 512;
    out += 512;
    done += 32;
  }
  // CtrNi must resume at the first unused counter. With n = 100, three passes cover 96 blocks and
  // the last 4 start at lo + 96.
  if (n > done) CtrNi<NR>(rk, lo + done, hi, in, out, n - done);
}

#endif  // QP_PRIM_X86

void EcbBlocks(const AesKey& k, const uint8_t* in, uint8_t* out, size_t n, bool dec) {
#if QP_PRIM_X86
  const unsigned f = ActiveFeatures();
  if (f & kAesNi) {
    // Below 32 blocks the wide loop would not run once, and widening the keys would be wasted
    // work.
    const bool wide = (f & kVaes) && n >= 32;
// The round count is a template argument, so each key size needs its own call written out; the
// macro keeps the four variants of that call together.
#define QP_AES_ECB(NR)                                                            \
  if (dec)                                                                        \
    wide ? EcbVaes<NR, true>(k.rk, in, out, n) : EcbNi<NR, true>(k.rk, in, out, n); \
  else                                                                            \
    wide ? EcbVaes<NR, false>(k.rk, in, out, n) : EcbNi<NR, false>(k.rk, in, out, n);
    switch (k.rounds) {
      case 10: QP_AES_ECB(10) return;
      case 12: QP_AES_ECB(12) return;
      case 14: QP_AES_ECB(14) return;
      default: break;
    }
#undef QP_AES_ECB
  }
#endif
  if (k.rounds != 10 && k.rounds != 12 && k.rounds != 14) {
    std::memset(out, 0, 16 * n);  // unset or damaged key: no output worth having, no stray reads
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (dec)
      DecryptPortable(k, in + 16 * i, out + 16 * i);
    else
      EncryptPortable(k, in + 16 * i, out + 16 * i);
  }
}

void CtrBlocks(const AesKey& k, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t n) {
#if QP_PRIM_X86
  const unsigned f = ActiveFeatures();
  uint64_t lo, hi;
  std::memcpy(&lo, counter, 8);
  std::memcpy(&hi, counter + 8, 8);
  // The bound also covers the counter written back. With lo = 2^64 - 8 and n = 8 no block uses a
  // wrapped value, but the next counter would carry into hi, so the call takes the portable path.
  if (std::endian::native == std::endian::little && (f & kAesNi) && lo <= UINT64_MAX - n) {
    const bool wide = (f & kVaes) && n >= 32;
    bool done = true;
    switch (k.rounds) {
      case 10: wide ? CtrVaes<10>(k.rk, lo, hi, in, out, n) : CtrNi<10>(k.rk, lo, hi, in, out, n); break;
      case 12: wide ? CtrVaes<12>(k.rk, lo, hi, in, out, n) : CtrNi<12>(k.rk, lo, hi, in, out, n); break;
      case 14: wide ? CtrVaes<14>(k.rk, lo, hi, in, out, n) : CtrNi<14>(k.rk, lo, hi, in, out, n); break;
      // An invalid round count falls through to the zero fill below, with the counter left as it
      // was.
      default: done = false;
    }
    if (done) {
      // Cannot overflow after the check above, so the upper eight counter bytes stay valid as they
      // are.
      lo += n;
      std::memcpy(counter, &lo, 8);
      return;
    }
  }
#endif
  if (k.rounds != 10 && k.rounds != 12 && k.rounds != 14) {
    std::memset(out, 0, 16 * n);
    return;
  }
  CtrBlocksPortable(k, counter, in, out, n);
}

void CbcEncrypt(const AesKey& k, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
#if QP_PRIM_X86
  if (Use(kAesNi)) {
    switch (k.rounds) {
      case 10: CbcEncNi<10>(k.rk, iv, in, out, n); return;
      case 12: CbcEncNi<12>(k.rk, iv, in, out, n); return;
      case 14: CbcEncNi<14>(k.rk, iv, in, out, n); return;
      default: break;
    }
  }
#endif
  if (k.rounds != 10 && k.rounds != 12 && k.rounds != 14) {
    std::memset(out, 0, 16 * n);
    // The chaining value follows the zeroed output, whose last block is zero; an empty call leaves
    // it alone.
    if (n) std::memset(iv, 0, 16);
    return;
  }
  uint8_t f[16];
  std::memcpy(f, iv, 16);
  for (size_t b = 0; b < n; ++b, in += 16, out += 16) {
    for (int i = 0; i < 16; ++i) f[i] ^= in[i];
    // f holds plain text XOR chain on entry and the cipher block on return, which is also the next
    // chaining value.
    EncryptPortable(k, f, f);
    std::memcpy(out, f, 16);
  }
  std::memcpy(iv, f, 16);
  SecureZero(f, sizeof(f));
}

// Blocks deciphered per ECB call; the cipher text of a batch is kept aside so that in-place
// calls work.
constexpr size_t kCbcBatch = 128;

void CbcDecrypt(const AesKey& k, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t n) {
  if (k.rounds != 10 && k.rounds != 12 && k.rounds != 14) {
    // Must come before the memset: for an in-place call, clearing out would destroy the last
    // cipher block that becomes the new iv.
    if (n) std::memcpy(iv, in + 16 * (n - 1), 16);
    std::memset(out, 0, 16 * n);  // not the cipher text XOR the chain either
    return;
  }
  alignas(16) uint8_t saved[16 * kCbcBatch];
  while (n > 0) {
    // Long inputs go in batches to bound the stack buffer: n = 300 runs as 128, 128 and 44 blocks.
    const size_t m = n < kCbcBatch ? n : kCbcBatch;
    std::memcpy(saved, in, 16 * m);
    EcbBlocks(k, saved, out, m, true);
    // The first block of a batch is XORed with the carried iv, each later one with the cipher
    // block before it, taken from saved because out may have overwritten in.
    for (int i = 0; i < 16; ++i) out[i] ^= iv[i];
    for (size_t i = 16; i < 16 * m; ++i) out[i] ^= saved[i - 16];
    std::memcpy(iv, saved + 16 * (m - 1), 16);
    in += 16 * m;
    out += 16 * m;
    n -= m;
  }
}

}  // namespace
}  // namespace detail

bool AesSetEncryptKey(AesKey& key, const uint8_t* userKey, int bits) {
  using namespace detail;
  // Cleared first, so a rejected key size leaves a key that the block functions refuse.
  key.rounds = 0;
  if (bits != 128 && bits != 192 && bits != 256) return false;
  // 128, 192 and 256 bits give 4, 6 and 8 key words and 10, 12 and 14 rounds. The largest
  // schedule, 4 * 15 words, just fills w.
  const int nk = bits / 32;
  const int nr = nk + 6;
  uint32_t w[60];
  for (int i = 0; i < nk; ++i) w[i] = Load32LE(userKey + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < 4 * (nr + 1); ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      // Words are little-endian, so rotating right by 8 is RotWord and the round constant lands in
      // the first byte.
      t = SubWord(Rotr32(t, 8)) ^ rcon;
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of eight words.
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  for (int i = 0; i < 4 * (nr + 1); ++i) Store32LE(key.rk + 4 * i, w[i]);
  SecureZero(w, sizeof(w));
  key.rounds = nr;
  return true;
}

bool AesSetDecryptKey(AesKey& key, const uint8_t* userKey, int bits) {
  using namespace detail;
  AesKey enc;
  if (!AesSetEncryptKey(enc, userKey, bits)) {
    key.rounds = 0;
    return false;
  }
  const int nr = enc.rounds;
  for (int r = 0; r <= nr; ++r) {
    for (int c = 0; c < 4; ++c) {
      uint32_t w = Load32LE(enc.rk + 16 * (nr - r) + 4 * c);
      // The first and last round keys are used outside the InvMixColumns rounds and are only
      // moved, not transformed.
      if (r != 0 && r != nr) w = InvMixColumn(w);
      Store32LE(key.rk + 16 * r + 4 * c, w);
    }
  }
  key.rounds = nr;
  // The temporary encryption schedule is key material and is wiped before the stack is given up.
  SecureZero(&enc, sizeof(enc));
  return true;
}

void AesEncryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) {
  AesEncryptBlocks(key, in, out, 1);
}

void AesDecryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) {
  AesDecryptBlocks(key, in, out, 1);
}

void AesEncryptBlocks(const AesKey& key, const uint8_t* in, uint8_t* out, size_t nblocks) {
  detail::EcbBlocks(key, in, out, nblocks, false);
}

void AesDecryptBlocks(const AesKey& key, const uint8_t* in, uint8_t* out, size_t nblocks) {
  detail::EcbBlocks(key, in, out, nblocks, true);
}

void AesCbcEncrypt(const AesKey& key, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t nblocks) {
  detail::CbcEncrypt(key, iv, in, out, nblocks);
}

void AesCbcDecrypt(const AesKey& key, uint8_t iv[16], const uint8_t* in, uint8_t* out, size_t nblocks) {
  detail::CbcDecrypt(key, iv, in, out, nblocks);
}

bool AesCtrLe::Init(const uint8_t* userKey, int bits) {
  std::memset(counter, 0, sizeof(counter));
  counter[0] = 1;
  std::memset(stream, 0, sizeof(stream));
  // used is the number of bytes of stream already consumed; 16 means none are left, so the first
  // Crypt starts on a fresh block.
  used = 16;
  return AesSetEncryptKey(key, userKey, bits);
}

void AesCtrLe::Crypt(const uint8_t* in, uint8_t* out, size_t len) {
  if (key.rounds != 10 && key.rounds != 12 && key.rounds != 14) {
    if (len) std::memset(out, 0, len);  // unset key: never hand back the input as "cipher text"
    return;
  }
  // Finishes the key stream block left by the previous call, so the result does not depend on how
  // the data is split between calls.
  while (used < 16 && len) {
    *out++ = uint8_t(*in++ ^ stream[used++]);
    --len;
  }
  if (len >= 16) {
    const size_t n = len / 16;
    detail::CtrBlocks(key, counter, in, out, n);
    in += 16 * n;
    out += 16 * n;
    len -= 16 * n;
  }
  if (len) {
    // A short tail gets a whole key stream block, and the rest is kept. After Init, 20 bytes use
    // counter 1 for 16 bytes and counter 2 for 4; used is then 4 and the counter 3.
    AesEncryptBlock(key, counter, stream);
    detail::Increment(counter);
    for (size_t i = 0; i < len; ++i) out[i] = uint8_t(in[i] ^ stream[i]);
    used = len;
  }
}

void AesCtrLe::Wipe() {
  SecureZero(this, sizeof(*this));
  // Restores the starting counter and empty stream of Init. The zeroed round count makes Crypt
  // output zeros until Init is called again.
  counter[0] = 1;
  used = 16;
}

}  // namespace qp::prim
