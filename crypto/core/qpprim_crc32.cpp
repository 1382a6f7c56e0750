// CRC-16 (reflected 0xA001) by a byte table; CRC-32 (reflected 0xEDB88320): slicing-by-16 tables,
// and carry-less multiply folding on CPUs with PCLMULQDQ (128-bit lanes) or VPCLMULQDQ (512-bit
// lanes).
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

#include <array>

#if QP_PRIM_X86
#include <immintrin.h>
#endif

namespace qp::prim {
namespace detail {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 16>;

// tables[k][b]: the register after feeding byte b followed by k zero bytes into a zero register.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int i = 0; i < 8; ++i) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    t[0][b] = c;
  }
  for (int k = 1; k < 16; ++k)
    for (int b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

#if QP_PRIM_X86

// x^n mod P (P = 0x104C11DB7, ordinary bit order), returned bit-reflected in the upper half of
// a 64-bit lane: that is how a 32-bit remainder sits in a reflected 64-bit operand.
constexpr uint64_t FoldConstant(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (1ull << 32)) r ^= 0x104C11DB7ull;
  }
  uint32_t rev = 0;
  for (int i = 0; i < 32; ++i)
    if (r & (1ull << i)) rev |= 1u << (31 - i);
  return uint64_t(rev) << 32;
}

// Folding a 128-bit lane forward by d bits: the low half (the earlier, higher-degree bits) is
// multiplied by x^(d+63) and the high half by x^(d-1); the extra -1 accounts for the one-bit
// shift a reflected carry-less product carries.
struct FoldPair {
  uint64_t lo, hi;
};
constexpr FoldPair FoldBy(int bits) { return {FoldConstant(bits + 63), FoldConstant(bits - 1)}; }

constexpr FoldPair kFold128 = FoldBy(128);
constexpr FoldPair kFold512 = FoldBy(512);
constexpr FoldPair kFold1024 = FoldBy(1024);
constexpr FoldPair kFold2048 = FoldBy(2048);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i K(FoldPair f) {
  return _mm_set_epi64x(int64_t(f.hi), int64_t(f.lo));
}

// Folds 16-byte blocks into x until fewer than 16 bytes remain, then finishes with the tables.
__attribute__((target("pclmul,sse4.1")))
uint32_t FinishPclmul(__m128i x, const uint8_t* p, size_t len) {
  const __m128i k128 = K(kFold128);
  while (len >= 16) {
    x = _mm_xor_si128(Fold(x, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    len -= 16;
  }
  alignas(16) uint8_t v[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(v), x);
  uint32_t reg = Crc32RawPortable(0, v, 16);
  return Crc32RawPortable(reg, p, len);
}

// Needs len >= 16: one lane folded forward (short inputs, such as small archive entries).
__attribute__((target("pclmul,sse4.1")))
uint32_t Crc32RawPclmulShort(uint32_t reg, const uint8_t* p, size_t len) {
  const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(int(reg)));
  return FinishPclmul(x, p + 16, len - 16);
}

// Needs len >= 128.
__attribute__((target("pclmul,sse4.1")))
uint32_t Crc32RawPclmul(uint32_t reg, const uint8_t* p, size_t len) {
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  __m128i x4 = load(p + 64), x5 = load(p + 80), x6 = load(p + 96), x7 = load(p + 112);
  p += 128;
  len -= 128;
  const __m128i k1024 = K(kFold1024);
  while (len >= 128) {
    x0 = _mm_xor_si128(Fold(x0, k1024), load(p));
    x1 = _mm_xor_si128(Fold(x1, k1024), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k1024), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k1024), load(p + 48));
    x4 = _mm_xor_si128(Fold(x4, k1024), load(p + 64));
    x5 = _mm_xor_si128(Fold(x5, k1024), load(p + 80));
    x6 = _mm_xor_si128(Fold(x6, k1024), load(p + 96));
    x7 = _mm_xor_si128(Fold(x7, k1024), load(p + 112));
    p += 128;
    len -= 128;
  }
  const __m128i k128 = K(kFold128);
  x1 = _mm_xor_si128(x1, Fold(x0, k128));
  x2 = _mm_xor_si128(x2, Fold(x1, k128));
  x3 = _mm_xor_si128(x3, Fold(x2, k128));
  x4 = _mm_xor_si128(x4, Fold(x3, k128));
  x5 = _mm_xor_si128(x5, Fold(x4, k128));
  x6 = _mm_xor_si128(x6, Fold(x5, k128));
  x7 = _mm_xor_si128(x7, Fold(x6, k128));
  return FinishPclmul(x7, p, len);
}

#define QP_TARGET_VPCLMUL \
  __attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")))

QP_TARGET_VPCLMUL inline __m512i Load512(const uint8_t* q) { return _mm512_loadu_si512(q); }

QP_TARGET_VPCLMUL inline __m512i Broadcast(FoldPair f) {
  const auto lo = int64_t(f.lo), hi = int64_t(f.hi);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

QP_TARGET_VPCLMUL inline __m512i Fold512(__m512i x, __m512i k, __m512i add) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), add, 0x96);
}

// Needs len >= 256.
QP_TARGET_VPCLMUL
uint32_t Crc32RawVpclmul(uint32_t reg, const uint8_t* p, size_t len) {
  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_castsi128_si512(_mm_cvtsi32_si128(int(reg))));
  __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
  p += 256;
  len -= 256;
  const __m512i k2048 = Broadcast(kFold2048);
  while (len >= 256) {
    z0 = Fold512(z0, k2048, Load512(p));
    z1 = Fold512(z1, k2048, Load512(p + 64));
    z2 = Fold512(z2, k2048, Load512(p + 128));
    z3 = Fold512(z3, k2048, Load512(p + 192));
    p += 256;
    len -= 256;
  }
  const __m512i k512 = Broadcast(kFold512);
  z1 = Fold512(z0, k512, z1);
  z2 = Fold512(z1, k512, z2);
  z3 = Fold512(z2, k512, z3);
  // Four 128-bit lanes left, earliest first.
  const __m128i k128 = K(kFold128);
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, z3);
  auto lane = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
  __m128i x = lane(0);
  x = _mm_xor_si128(Fold(x, k128), lane(1));
  x = _mm_xor_si128(Fold(x, k128), lane(2));
  x = _mm_xor_si128(Fold(x, k128), lane(3));
  return FinishPclmul(x, p, len);
}

#endif  // QP_PRIM_X86

}  // namespace

uint32_t Crc32RawPortable(uint32_t reg, const uint8_t* p, size_t len) {
  const auto& t = kTables;
  while (len >= 16) {
    uint32_t a = Load32LE(p) ^ reg;
    uint32_t b = Load32LE(p + 4);
    uint32_t c = Load32LE(p + 8);
    uint32_t d = Load32LE(p + 12);
    reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    len -= 16;
  }
  // The rest by eight and four bytes: short inputs end here.
  if (len >= 8) {
    uint32_t a = Load32LE(p) ^ reg;
    uint32_t b = Load32LE(p + 4);
    reg = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
          t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    p += 8;
    len -= 8;
  }
  if (len >= 4) {
    uint32_t a = Load32LE(p) ^ reg;
    reg = t[3][a & 0xFF] ^ t[2][(a >> 8) & 0xFF] ^ t[1][(a >> 16) & 0xFF] ^ t[0][a >> 24];
    p += 4;
    len -= 4;
  }
  while (len--) reg = t[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

}  // namespace detail

uint32_t Crc32Raw(uint32_t reg, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if QP_PRIM_X86
  if (len >= 32) {
    unsigned f = detail::ActiveFeatures();
    if (len >= 1024 && (f & detail::kVpclmul)) return detail::Crc32RawVpclmul(reg, p, len);
    if (f & detail::kPclmul)
      return len >= 128 ? detail::Crc32RawPclmul(reg, p, len) : detail::Crc32RawPclmulShort(reg, p, len);
  }
#endif
  return detail::Crc32RawPortable(reg, p, len);
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t len) {
  return ~Crc32Raw(~crc, data, len);
}

const uint32_t* Crc32Table() { return detail::kTables[0].data(); }

namespace {

// Polynomials modulo the CRC polynomial in the reflected order of the register: bit 31 is x^0.
uint32_t MulModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(2^k) for k = 0..66: enough for 8 times any 64-bit length.
struct TPow2Table {
  uint32_t v[67];
  TPow2Table() {
    v[0] = 1u << 30;  // x^1
    for (int k = 1; k < 67; ++k) v[k] = MulModP(v[k - 1], v[k - 1]);
  }
};

}  // namespace

uint16_t Crc16Update(uint16_t reg, const void* data, size_t len) {
  static constexpr std::array<uint16_t, 256> kTable16 = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
      t[i] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < len; ++i)
    reg = static_cast<uint16_t>((reg >> 8) ^ kTable16[(reg ^ p[i]) & 0xFF]);
  return reg;
}

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t lenB) {
  static const TPow2Table pow2;
  // x^(8 lenB): multiply by x^(2^k) for each set bit k of 8 lenB.
  uint32_t shift = 1u << 31;  // x^0
  int k = 3;
  for (uint64_t n = lenB; n != 0; n >>= 1, ++k)
    if (n & 1) shift = MulModP(pow2.v[k], shift);
  return MulModP(shift, crcA) ^ crcB;
}

}  // namespace qp::prim
