// HMAC-SHA1 (RFC 2104) and PBKDF2-HMAC-SHA1 (RFC 8018).
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

namespace qp::prim {
namespace {

// The SHA-1 states after absorbing key ^ ipad and key ^ opad.
void KeyStates(const void* key, size_t keylen, uint32_t inner[5], uint32_t outer[5]) {
  uint8_t block[64] = {};
  // A key over 64 bytes is replaced by its 20-byte digest. Shorter keys keep the zeros after them,
  // and an empty key skips the copy, leaving a block of zeros.
  if (keylen > 64) {
    Sha1(key, keylen, block);
  } else if (keylen) {
    std::memcpy(block, key, keylen);
  }
  uint8_t pad[64];
  Sha1Ctx c;
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
  c.Init();
  // Compressing directly leaves the context's total and buflen untouched. Only the five state
  // words are handed back, so whoever resumes from them must set total to 64.
  Sha1Ctx::Compress(c.state, pad, 1);
  std::memcpy(inner, c.state, 20);
  for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
  c.Init();
  Sha1Ctx::Compress(c.state, pad, 1);
  std::memcpy(outer, c.state, 20);
  SecureZero(block, sizeof(block));
  SecureZero(pad, sizeof(pad));
  SecureZero(&c, sizeof(c));
}

}  // namespace

HmacSha1::~HmacSha1() {
  SecureZero(inner_, sizeof(inner_));
  SecureZero(outer_, sizeof(outer_));
  SecureZero(&ctx_, sizeof(ctx_));
}

void HmacSha1::Init(const void* key, size_t keylen) {
  KeyStates(key, keylen, inner_, outer_);
  Reset();
}

void HmacSha1::Reset() {
  std::memcpy(ctx_.state, inner_, sizeof(inner_));
  // The key block is already in the state, so it must count towards the length in the padding: a
  // 20-byte message is padded as 84 bytes.
  ctx_.total = 64;
  ctx_.buflen = 0;
}

void HmacSha1::Update(const void* data, size_t len) { ctx_.Update(data, len); }

void HmacSha1::Final(uint8_t out[20]) {
  uint8_t innerDigest[20];
  ctx_.Final(innerDigest);
  // Finishing the inner hash wiped and reinitialised ctx_, so the state, total and buflen all have
  // to be set again for the outer hash. The closing Reset() lets the next message start under the
  // same key without Init().
  std::memcpy(ctx_.state, outer_, sizeof(outer_));
  ctx_.total = 64;
  ctx_.buflen = 0;
  ctx_.Update(innerDigest, sizeof(innerDigest));
  ctx_.Final(out);
  SecureZero(innerDigest, sizeof(innerDigest));
  Reset();
}

void Pbkdf2HmacSha1(const void* pw, size_t pwlen, const void* salt, size_t saltlen,
                    uint32_t iterations, uint8_t* out, size_t outlen) {
  if (iterations < 1) iterations = 1;
  uint32_t inner[5], outer[5], st[5];
  KeyStates(pw, pwlen, inner, outer);
  // Every iteration after the first hashes exactly 20 bytes, so the inner and the outer step
  // are each one pre-padded block: 20 bytes, 0x80, zeros, bit length (64 + 20) * 8 = 0x2A0.
  uint8_t block[64] = {};
  block[20] = 0x80;
  block[62] = 0x02;
  block[63] = 0xA0;
  uint8_t t[20];
  // Counts from 1, one pass per 20 output bytes: outlen 50 takes three passes giving 20, 20 and 10
  // bytes, and outlen 0 takes none.
  for (uint32_t blockIndex = 1; outlen; ++blockIndex) {
    // U1 = PRF(P, S || INT(i)), through the streaming path since the salt has any length.
    Sha1Ctx c;
    std::memcpy(c.state, inner, 20);
    c.total = 64;
    c.buflen = 0;
    c.Update(salt, saltlen);
    uint8_t idx[4];
    detail::Store32BE(idx, blockIndex);
    c.Update(idx, 4);
    // The digest overwrites just the first 20 bytes of block, so the padding set up above survives
    // and block can be compressed as it is.
    c.Final(block);
    std::memcpy(st, outer, 20);
    Sha1Ctx::Compress(st, block, 1);
    for (int i = 0; i < 5; ++i) detail::Store32BE(block + 4 * i, st[i]);
    std::memcpy(t, block, 20);
    for (uint32_t it = 1; it < iterations; ++it) {
      // Compress updates st in place, so each step starts from a fresh copy of the saved key
      // state.
      std::memcpy(st, inner, 20);
      Sha1Ctx::Compress(st, block, 1);
      for (int i = 0; i < 5; ++i) detail::Store32BE(block + 4 * i, st[i]);
      std::memcpy(st, outer, 20);
      Sha1Ctx::Compress(st, block, 1);
      for (int i = 0; i < 5; ++i) detail::Store32BE(block + 4 * i, st[i]);
      for (int i = 0; i < 20; ++i) t[i] ^= block[i];
    }
    const size_t n = outlen < 20 ? outlen : 20;
    std::memcpy(out, t, n);
    out += n;
    outlen -= n;
  }
  SecureZero(inner, sizeof(inner));
  SecureZero(outer, sizeof(outer));
  SecureZero(st, sizeof(st));
  SecureZero(block, sizeof(block));
  SecureZero(t, sizeof(t));
}

}  // namespace qp::prim
