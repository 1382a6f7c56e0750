/*
 * Supplies key schedules and block functions for four ciphers to the chaining code of TQCLCipher.
 * InitKey there calls ScheduleKey, and the modes then call EncipherBlocks and DecipherBlocks, at
 * times with Source and Dest the same. Rijndael hands the work to the shared AES core and keeps
 * its expanded keys in members. The others use the base's schedule area: Twofish for subkeys and
 * lookup tables computed up front, TEA and TEAN for the raw key, which they mix in during the
 * rounds.
 */
#include "crypto/qcl/qclCiphers.h"

#include <cstring>

#include "crypto/core/qpprim_bytes.h"

namespace qcl {

QCL_DEFINE_CLASS(TCipher_Rijndael, TQCLCipher)
QCL_DEFINE_CLASS(TCipher_Twofish, TQCLCipher)
QCL_DEFINE_CLASS(TCipher_TEA, TQCLCipher)
QCL_DEFINE_CLASS(TCipher_TEAN, TCipher_TEA)

namespace {

using qp::prim::bytes::Load32LE;
using qp::prim::bytes::Rotl32;
using qp::prim::bytes::Rotr32;
using qp::prim::bytes::Store32LE;

// Zero-extends a key to 16, 24 or 32 bytes by the usual thresholds; returns that length.
int PadKey(const void* Key, ptrdiff_t Size, uint8_t out[32]) {
  // A 20-byte key gives 24 bytes ending in four zeros, an empty one gives 16 zeros, and bytes past
  // 32 are dropped. Keys that differ only in trailing zeros within one length step give the same
  // result.
  std::memset(out, 0, 32);
  if (Size > 32) Size = 32;
  if (Size > 0) std::memcpy(out, Key, static_cast<size_t>(Size));
  return Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
}

// ---- Twofish fixed tables -----------------------------------------------------------------------

struct TwofishTables {
  uint8_t q[2][256];
  TwofishTables() {
    static constexpr uint8_t t[2][4][16] = {
        {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
         {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
         {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
         {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
        {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
         {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
         {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
         {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};
    auto ror4 = [](unsigned x) { return ((x >> 1) | (x << 3)) & 15; };
    for (int n = 0; n < 2; ++n)
      for (unsigned x = 0; x < 256; ++x) {
        // Splits x into 4-bit halves, then mixes and substitutes them twice. For n = 0 and x = 0,
        // a2 = 8 and b2 = 14, then a3 = 6 and b3 = 15, then a4 = 9 and b4 = 10, so q[0][0] is 16 *
        // 10 + 9 = 0xA9.
        unsigned a = x >> 4, b = x & 15;
        unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
        unsigned a2 = t[n][0][a1], b2 = t[n][1][b1];
        unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
        unsigned a4 = t[n][2][a3], b4 = t[n][3][b3];
        q[n][x] = uint8_t(16 * b4 + a4);
      }
  }
};

const TwofishTables& Twofish() {
  static const TwofishTables tables;
  return tables;
}

// Multiplies bytes as polynomials over GF(2). poly includes the x^8 bit, so the XOR brings a back
// below 256: GfMul(0x80, 2, 0x169) shifts to 0x100 and returns 0x69.
unsigned GfMul(unsigned a, unsigned b, unsigned poly) {
  unsigned r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a & 0x100) a ^= poly;
  }
  return r;
}

constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Column j of the MDS matrix times byte y.
uint32_t MdsColumn(int j, unsigned y) {
  // Row i lands in byte i, so XORing the four columns completes the matrix product. Column 0 times
  // 1 is 0xEFEF5B01.
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= uint32_t(GfMul(kMds[i][j], y, 0x169)) << (8 * i);
  return r;
}

// The byte-wise part of h for position j: the q chain with the key words L (k of them).
unsigned SBoxByte(int j, unsigned y, const uint32_t* L, int k) {
  const auto& q = Twofish().q;
  auto b = [](uint32_t w, int pos) { return unsigned(w >> (8 * pos)) & 0xFF; };
  // Which q each stage applies, per byte position (stages for L3, L2, L1, L0, final).
  static constexpr int kQ4[4] = {1, 0, 0, 1};
  static constexpr int kQ3[4] = {1, 1, 0, 0};
  static constexpr int kQ2[4] = {0, 1, 0, 1};
  static constexpr int kQ1[4] = {0, 0, 1, 1};
  static constexpr int kQ0[4] = {1, 0, 1, 0};
  // k must be 2, 3 or 4. Longer keys add stages at the front, and the key words run from L[k - 1]
  // down to L[0], each stage indexing with the result before it.
  if (k == 4) y = q[kQ4[j]][y] ^ b(L[3], j);
  if (k >= 3) y = q[kQ3[j]][y] ^ b(L[2], j);
  y = q[kQ2[j]][y] ^ b(L[1], j);
  y = q[kQ1[j]][y] ^ b(L[0], j);
  return q[kQ0[j]][y];
}

uint32_t H(uint32_t X, const uint32_t* L, int k) {
  uint32_t r = 0;
  // Byte j of X passes through its own q chain and matrix column, and the XOR joins the four
  // results.
  for (int j = 0; j < 4; ++j) r ^= MdsColumn(j, SBoxByte(j, (X >> (8 * j)) & 0xFF, L, k));
  return r;
}

}  // namespace

// ---- Rijndael: whole CBC runs go to the shared AES core, which keeps the encryption chain in
// registers and deciphers many independent blocks at once.

bool TCipher_Rijndael::CodeCBCBlocks(const uint8_t* Source, uint8_t* Dest, ptrdiff_t Size,
                                     uint8_t* Feedback, bool Encode) {
  // Each direction has its own expanded key. After a wipe rounds is 0, and false leaves the run to
  // the base loop.
  const qp::prim::AesKey& key = Encode ? FEncKey : FDecKey;
  if (key.rounds == 0) return false;
  const size_t n = static_cast<size_t>(Size) / 16;
  if (Encode)
    qp::prim::AesCbcEncrypt(key, Feedback, Source, Dest, n);
  else
    qp::prim::AesCbcDecrypt(key, Feedback, Source, Dest, n);
  return true;
}

// ---- Rijndael ------------------------------------------------------------------------------------

TCipher_Rijndael::TCipher_Rijndael() : TQCLCipher(Context()) {}

// The base destructor cannot reach the AES keys, so they are wiped here while the members still
// exist.
TCipher_Rijndael::~TCipher_Rijndael() { TCipher_Rijndael::WipeKey(); }

void TCipher_Rijndael::WipeKey() {
  // The base clears only its own data block and the state. InitKey also arrives here through the
  // virtual call, so a former key is gone before a new one is expanded.
  TQCLCipher::WipeKey();
  qp::prim::SecureZero(&FEncKey, sizeof FEncKey);
  qp::prim::SecureZero(&FDecKey, sizeof FDecKey);
}

void TCipher_Rijndael::ScheduleKey(const void* Key, ptrdiff_t Size) {
  uint8_t key[32];
  const int len = PadKey(Key, Size, key);
  FRounds = len == 16 ? 10 : len == 24 ? 12 : 14;
  qp::prim::AesSetEncryptKey(FEncKey, key, len * 8);
  qp::prim::AesSetDecryptKey(FDecKey, key, len * 8);
  OverwriteBuffer(key, sizeof key);
}

void TCipher_Rijndael::EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  qp::prim::AesEncryptBlocks(FEncKey, static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest),
                             static_cast<size_t>(Size) / 16);
}

void TCipher_Rijndael::DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  qp::prim::AesDecryptBlocks(FDecKey, static_cast<const uint8_t*>(Source), static_cast<uint8_t*>(Dest),
                             static_cast<size_t>(Size) / 16);
}

// ---- Twofish -------------------------------------------------------------------------------------
// Schedule area: 40 subkey words, then four full-keying tables of 256 words.

void TCipher_Twofish::ScheduleKey(const void* Key, ptrdiff_t Size) {
  uint8_t key[32];
  const int len = PadKey(Key, Size, key);
  const int k = len / 8;
  uint32_t Me[4] = {}, Mo[4] = {}, S[4] = {};
  // Each 8 key bytes give an even, an odd and an S-box word. For a 16-byte key k is 2: Me[1] is
  // bytes 8 to 11, Mo[1] is bytes 12 to 15, and the first 8 bytes yield S[1].
  for (int i = 0; i < k; ++i) {
    Me[i] = Load32LE(key + 8 * i);
    Mo[i] = Load32LE(key + 8 * i + 4);
    uint32_t s = 0;
    for (int r = 0; r < 4; ++r) {
      unsigned v = 0;
      for (int c = 0; c < 8; ++c) v ^= GfMul(kRs[r][c], key[8 * i + c], 0x14D);
      s |= uint32_t(v) << (8 * r);
    }
    S[k - 1 - i] = s;  // the S-box key words run in reverse order
  }
  // The code below writes 40 + 4 * 256 = 1064 words, so the schedule area needs at least 4256
  // bytes.
  uint32_t* sub = reinterpret_cast<uint32_t*>(Schedule());
  uint32_t* tab = sub + 40;
  constexpr uint32_t rho = 0x01010101;
  // Multiplying by rho copies the number into all four bytes; the largest is 39, so nothing
  // carries. The subkey sums wrap modulo 2^32.
  for (uint32_t i = 0; i < 20; ++i) {
    const uint32_t A = H(2 * i * rho, Me, k);
    const uint32_t B = Rotl32(H((2 * i + 1) * rho, Mo, k), 8);
    sub[2 * i] = A + B;
    sub[2 * i + 1] = Rotl32(A + 2 * B, 9);
  }
  // Each entry joins the key-dependent S-box with its matrix column, so coding a block needs no
  // GfMul. S lives on only in these tables and can be wiped.
  for (int j = 0; j < 4; ++j)
    for (unsigned x = 0; x < 256; ++x) tab[256 * j + x] = MdsColumn(j, SBoxByte(j, x, S, k));
  OverwriteBuffer(key, sizeof key);
  OverwriteBuffer(Me, sizeof Me);
  OverwriteBuffer(Mo, sizeof Mo);
  OverwriteBuffer(S, sizeof S);
}

// The key-dependent g function through the four combined S-box/MDS tables.
static inline uint32_t TwofishG(const uint32_t* T, uint32_t x) {
  // Byte j of x indexes table j: 0x04030201 reads entries 1, 256 + 2, 512 + 3 and 768 + 4.
  return T[x & 0xFF] ^ T[256 + ((x >> 8) & 0xFF)] ^ T[512 + ((x >> 16) & 0xFF)] ^ T[768 + (x >> 24)];
}

void TCipher_Twofish::EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  const uint32_t* K = reinterpret_cast<const uint32_t*>(Schedule());
  const uint32_t* T = K + 40;
  auto g = [T](uint32_t x) { return TwofishG(T, x); };
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  for (ptrdiff_t off = 0; off + 16 <= Size; off += 16) {
    uint32_t R0 = Load32LE(s + off) ^ K[0], R1 = Load32LE(s + off + 4) ^ K[1];
    uint32_t R2 = Load32LE(s + off + 8) ^ K[2], R3 = Load32LE(s + off + 12) ^ K[3];
    // Two rounds per pass, with the halves trading roles by name instead of being swapped. The
    // rounds use K[8] to K[39], the last index being 2 * 14 + 11; K[0] to K[7] whiten input and
    // output.
    for (int r = 0; r < 16; r += 2) {
      uint32_t t0 = g(R0), t1 = g(Rotl32(R1, 8));
      R2 = Rotr32(R2 ^ (t0 + t1 + K[2 * r + 8]), 1);
      R3 = Rotl32(R3, 1) ^ (t0 + 2 * t1 + K[2 * r + 9]);
      t0 = g(R2);
      t1 = g(Rotl32(R3, 8));
      R0 = Rotr32(R0 ^ (t0 + t1 + K[2 * r + 10]), 1);
      R1 = Rotl32(R1, 1) ^ (t0 + 2 * t1 + K[2 * r + 11]);
    }
    // The halves are stored crosswise, and DecipherBlocks loads them in that same order.
    Store32LE(d + off, R2 ^ K[4]);
    Store32LE(d + off + 4, R3 ^ K[5]);
    Store32LE(d + off + 8, R0 ^ K[6]);
    Store32LE(d + off + 12, R1 ^ K[7]);
  }
}

void TCipher_Twofish::DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  const uint32_t* K = reinterpret_cast<const uint32_t*>(Schedule());
  const uint32_t* T = K + 40;
  auto g = [T](uint32_t x) { return TwofishG(T, x); };
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  for (ptrdiff_t off = 0; off + 16 <= Size; off += 16) {
    uint32_t R2 = Load32LE(s + off) ^ K[4], R3 = Load32LE(s + off + 4) ^ K[5];
    uint32_t R0 = Load32LE(s + off + 8) ^ K[6], R1 = Load32LE(s + off + 12) ^ K[7];
    // Goes from the last round back with the same g but mirrored rotations: where encoding rotated
    // right after the XOR, this rotates left before it.
    for (int r = 14; r >= 0; r -= 2) {
      uint32_t t0 = g(R2), t1 = g(Rotl32(R3, 8));
      R0 = Rotl32(R0, 1) ^ (t0 + t1 + K[2 * r + 10]);
      R1 = Rotr32(R1 ^ (t0 + 2 * t1 + K[2 * r + 11]), 1);
      t0 = g(R0);
      t1 = g(Rotl32(R1, 8));
      R2 = Rotl32(R2, 1) ^ (t0 + t1 + K[2 * r + 8]);
      R3 = Rotr32(R3 ^ (t0 + 2 * t1 + K[2 * r + 9]), 1);
    }
    Store32LE(d + off, R0 ^ K[0]);
    Store32LE(d + off + 4, R1 ^ K[1]);
    Store32LE(d + off + 8, R2 ^ K[2]);
    Store32LE(d + off + 12, R3 ^ K[3]);
  }
}

// ---- TEA and TEAN --------------------------------------------------------------------------------

namespace {
constexpr uint32_t kDelta = 0x9E3779B9;

// Runs code(v0, v1) on the two little-endian words of each whole 8-byte block.
template <class Code>
void CodeTeaBlocks(const void* Source, void* Dest, ptrdiff_t Size, Code code) {
  const uint8_t* s = static_cast<const uint8_t*>(Source);
  uint8_t* d = static_cast<uint8_t*>(Dest);
  for (ptrdiff_t off = 0; off + 8 <= Size; off += 8) {
    uint32_t v0 = Load32LE(s + off), v1 = Load32LE(s + off + 4);
    code(v0, v1);
    Store32LE(d + off, v0);
    Store32LE(d + off + 4, v1);
  }
}
}  // namespace

void TCipher_TEA::SetRounds(int Value) {
  // Complete enciphers the last feedback, so it must run before FRounds changes. The count is held
  // to 16 to 32: 5 becomes 16 and 40 becomes 32.
  if (FState == cpEncoding || FState == cpDecoding || FState == cpPadded) Complete();
  FRounds = Value < 16 ? 16 : Value > 32 ? 32 : Value;
}

void TCipher_TEA::ScheduleKey(const void* Key, ptrdiff_t Size) {
  if (Size > 16) Size = 16;
  // The raw key bytes are the whole schedule; after a short key the area stays as WipeKey left it.
  if (Size > 0) std::memcpy(Schedule(), Key, static_cast<size_t>(Size));
  // InitKey has just set cpNew, so this call only brings FRounds into range and ends no message.
  SetRounds(FRounds);
}

void TCipher_TEA::LoadKey(uint32_t K[4]) const {
  for (int i = 0; i < 4; ++i) K[i] = Load32LE(Schedule() + 4 * i);
}

void TCipher_TEA::EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  uint32_t K[4];
  LoadKey(K);
  CodeTeaBlocks(Source, Dest, Size, [&](uint32_t& v0, uint32_t& v1) {
    uint32_t sum = 0;
    // The grouping matters: sum is added after the first XOR, and v1 is computed from the new v0.
    // DecipherBlocks repeats the same terms to cancel them.
    for (int r = 0; r < FRounds; ++r) {
      sum += kDelta;
      v0 += ((((v1 << 4) + K[0]) ^ v1) + sum) ^ ((v1 >> 5) + K[1]);
      v1 += ((((v0 << 4) + K[2]) ^ v0) + sum) ^ ((v0 >> 5) + K[3]);
    }
  });
  // K is a copy of the key outside the data block that WipeKey clears, so it is wiped here.
  OverwriteBuffer(K, sizeof K);
}

void TCipher_TEA::DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  uint32_t K[4];
  LoadKey(K);
  CodeTeaBlocks(Source, Dest, Size, [&](uint32_t& v0, uint32_t& v1) {
    // Starts from the sum that encoding ended with, wrapped to 32 bits: 16 rounds give 0xE3779B90.
    // v1 is undone first because it was computed from the final v0.
    uint32_t sum = uint32_t(FRounds) * kDelta;
    for (int r = 0; r < FRounds; ++r) {
      v1 -= ((((v0 << 4) + K[2]) ^ v0) + sum) ^ ((v0 >> 5) + K[3]);
      v0 -= ((((v1 << 4) + K[0]) ^ v1) + sum) ^ ((v1 >> 5) + K[1]);
      sum -= kDelta;
    }
  });
  OverwriteBuffer(K, sizeof K);
}

void TCipher_TEAN::EncipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  uint32_t K[4];
  LoadKey(K);
  CodeTeaBlocks(Source, Dest, Size, [&](uint32_t& v0, uint32_t& v1) {
    uint32_t sum = 0;
    for (int r = 0; r < FRounds; ++r) {
      // sum changes between the halves and selects the key words. In the first round v0 uses K[0],
      // as sum is 0; v1 then uses K[3], since bits 11 and 12 of 0x9E3779B9 are both set.
      v0 += (((v1 << 4) ^ (v1 >> 5)) + (v1 ^ sum) + K[sum & 3]);
      sum += kDelta;
      v1 += (((v0 << 4) ^ (v0 >> 5)) + (v0 ^ sum) + K[(sum >> 11) & 3]);
    }
  });
  OverwriteBuffer(K, sizeof K);
}

void TCipher_TEAN::DecipherBlocks(const void* Source, void* Dest, ptrdiff_t Size) {
  uint32_t K[4];
  LoadKey(K);
  CodeTeaBlocks(Source, Dest, Size, [&](uint32_t& v0, uint32_t& v1) {
    uint32_t sum = uint32_t(FRounds) * kDelta;
    for (int r = 0; r < FRounds; ++r) {
      // sum must drop between the two steps, so that v0 picks the key word it had when encoding.
      // After the last round sum is back at 0.
      v1 -= (((v0 << 4) ^ (v0 >> 5)) + (v0 ^ sum) + K[(sum >> 11) & 3]);
      sum -= kDelta;
      v0 -= (((v1 << 4) ^ (v1 >> 5)) + (v1 ^ sum) + K[sum & 3]);
    }
  });
  OverwriteBuffer(K, sizeof K);
}

}  // namespace qcl
