// Tests of the shared primitives against zlib and OpenSSL (used as black-box oracles), the
// published test vectors, and each other (portable path against the accelerated path).
#include "crypto/core/qpprim.h"
#include "crypto/core/qpprim_internal.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace prim = qp::prim;

namespace {

using Bytes = std::vector<uint8_t>;

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// platform and a failure can be repeated. Each byte is the low 8 bits of one draw.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

// Turns two digits into one byte, so "0c60" gives 0x0c, 0x60. A lone last digit is dropped, and
// stoi throws on a pair that does not start with a hex digit.
Bytes Hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return b;
}

// Runs a test body on the portable path, with the 128-bit instructions only, and with all the
// CPU offers (the last two coincide on CPUs without 512-bit forms, all three without any).
class BothPaths : public ::testing::TestWithParam<prim::Acceleration> {
 protected:
  void SetUp() override { prim::SetAcceleration(GetParam()); }
  // The setting outlives the test object, so it goes back to full acceleration; otherwise tests
  // outside this fixture would run on whatever path came last.
  void TearDown() override { prim::SetAcceleration(prim::Acceleration::kAll); }
};

// Supplies the last part of each test's name. GoogleTest wants these unique and made of letters,
// digits or underscores, so the level is spelled out.
std::string PathName(const ::testing::TestParamInfo<prim::Acceleration>& info) {
  switch (info.param) {
    case prim::Acceleration::kNone: return "Portable";
    case prim::Acceleration::k128: return "Accel128";
    case prim::Acceleration::kAll: return "AccelAll";
  }
  return "Unknown";
}

// Piece sizes around the block boundaries of the hashes.
const size_t kPieces[] = {1, 55, 56, 63, 64, 65, 127, 128};

// ---------------------------------------------------------------------------------------------
// CRC-32

TEST_P(BothPaths, Crc32CheckValueAndTable) {
  // Crc32Update takes and returns finished CRC values, so a new message starts from 0 and a result
  // can be passed straight back in to continue.
  EXPECT_EQ(prim::Crc32Update(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(prim::Crc32Update(0, nullptr, 0), 0u);
  // Crc32Raw works on the bare register, without the inversion at either end. The caller starts it
  // at all ones, and the result is the complement of the usual CRC.
  EXPECT_EQ(prim::Crc32Raw(0xFFFFFFFFu, "123456789", 9), ~0xCBF43926u);
  const uint32_t* t = prim::Crc32Table();
  EXPECT_EQ(t[0], 0u);
  EXPECT_EQ(t[1], 0x77073096u);
  EXPECT_EQ(t[255], 0x2D02EF8Du);
  // Byte-at-a-time users get the same register as the bulk call.
  uint32_t reg = 0xFFFFFFFFu;
  // One step per byte: the low register byte XOR the input picks the table entry, and the rest of
  // the register moves down by 8 bits.
  for (char c : std::string("123456789")) reg = t[(reg ^ uint8_t(c)) & 0xFF] ^ (reg >> 8);
  EXPECT_EQ(~reg, 0xCBF43926u);
}

TEST(Crc32Combine, JoinsPiecesAtEverySplit) {
  const Bytes data = RandomBytes(70000, 7);
  const uint32_t whole = prim::Crc32Update(0, data.data(), data.size());
  // The cuts at 0 and 70000 leave one side empty. An empty piece has CRC 0, and joining it must
  // give back the CRC of the other side.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{4096}, size_t{32768}, size_t{69999}, size_t{70000}}) {
    const uint32_t a = prim::Crc32Update(0, data.data(), cut);
    const uint32_t b = prim::Crc32Update(0, data.data() + cut, data.size() - cut);
    // Combine needs the length of the second piece only, since that is how far the first CRC has
    // to be moved on.
    EXPECT_EQ(prim::Crc32Combine(a, b, data.size() - cut), whole) << "cut at " << cut;
  }
  // Lengths beyond 32 bits: joining A, B, C in either grouping gives the same CRC, so the
  // shifts for lengths above 4 GiB compose as the small ones do.
  const uint64_t big = (uint64_t{1} << 32) + 5;
  // Here cb is an arbitrary number taken as the CRC of a piece of big bytes. Combine sees just
  // CRCs and lengths, so no buffer of over 4 GiB is needed. One side joins A and B first, the
  // other B and C, whose joint length is big + 4.
  const uint32_t ca = prim::Crc32Update(0, "abc", 3), cb = 0x12345678u, cc = prim::Crc32Update(0, "defg", 4);
  EXPECT_EQ(prim::Crc32Combine(prim::Crc32Combine(ca, cb, big), cc, 4),
            prim::Crc32Combine(ca, prim::Crc32Combine(cb, cc, 4), big + 4));
}

TEST_P(BothPaths, Crc32MatchesZlibAtManyLengthsAndAlignments) {
  const Bytes data = RandomBytes(70000, 1);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {383, 384, 385, 511, 512, 513, 1023, 1024, 1025, 1279, 1280, 1281, 2047, 4096,
                   4111, 65536, 65536 + 15, 69000})
    lengths.push_back(n);
  for (size_t len : lengths) {
    // Sixteen offsets cover every position relative to a 16-byte boundary, so unaligned starts are
    // checked along with short heads and tails.
    for (size_t off = 0; off < 16; ++off) {
      // The longest case ends at 69000 + 15 = 69015, inside the 70000 bytes; the guard matters
      // once longer lengths are added to the list.
      if (off + len > data.size()) continue;
      const uint8_t* p = data.data() + off;
      // Starts from a CRC that changes with the length, so continuing from a nonzero value is
      // tested too: length 0 gives seed 0, length 1 gives 2654435761.
      const uint32_t seed = uint32_t(len * 2654435761u);
      ASSERT_EQ(prim::Crc32Update(seed, p, len), uint32_t(crc32(seed, p, uInt(len))))
          << "len " << len << " offset " << off;
      // The same comparison on the bare register: both the seed going in and the result coming out
      // are complements of zlib's values.
      ASSERT_EQ(prim::Crc32Raw(~seed, p, len), ~uint32_t(crc32(seed, p, uInt(len))));
    }
  }
}

TEST_P(BothPaths, Crc32SplitFeedsEqualOneCall) {
  const Bytes data = RandomBytes(50000, 2);
  const uint32_t whole = uint32_t(crc32(0, data.data(), uInt(data.size())));
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    uint32_t crc = 0;
    size_t pos = 0;
    while (pos < data.size()) {
      // The first 25 rounds use pieces below 200 bytes, the others below 5000. A draw of 0 is
      // allowed: the empty feed must leave the CRC as it is, and the loop goes on with the next
      // draw.
      size_t n = std::min<size_t>(data.size() - pos, rng() % (round < 25 ? 200 : 5000));
      crc = prim::Crc32Update(crc, data.data() + pos, n);
      pos += n;
    }
    ASSERT_EQ(crc, whole) << "round " << round;
  }
}

// ---------------------------------------------------------------------------------------------
// SHA family

struct ShaCase {
  const char* name;
  const EVP_MD* (*md)();
  std::function<void(const std::vector<std::pair<const uint8_t*, size_t>>&, uint8_t*)> ours;
  size_t size;
};

template <typename Ctx>
auto Streamed(void (Ctx::*init)()) {
  // The returned function makes a new context per message, so no state passes between cases. The
  // init member picks the variant, as with Init and Init224 on the same context type. An empty
  // list of pieces goes straight from init to Final.
  return [init](const std::vector<std::pair<const uint8_t*, size_t>>& pieces, uint8_t* out) {
    Ctx c;
    (c.*init)();
    for (auto& [p, n] : pieces) c.Update(p, n);
    c.Final(out);
  };
}

std::vector<ShaCase> ShaCases() {
  return {
      {"SHA-1", EVP_sha1, Streamed<prim::Sha1Ctx>(&prim::Sha1Ctx::Init), 20},
      {"SHA-224", EVP_sha224, Streamed<prim::Sha256Ctx>(&prim::Sha256Ctx::Init224), 28},
      {"SHA-256", EVP_sha256, Streamed<prim::Sha256Ctx>(&prim::Sha256Ctx::Init), 32},
      {"SHA-384", EVP_sha384, Streamed<prim::Sha512Ctx>(&prim::Sha512Ctx::Init384), 48},
      {"SHA-512", EVP_sha512, Streamed<prim::Sha512Ctx>(&prim::Sha512Ctx::Init), 64},
  };
}

Bytes OpenSslDigest(const EVP_MD* md, const uint8_t* p, size_t n) {
  // The buffer has room for the largest digest OpenSSL can return and is then cut to the reported
  // length, so comparing vectors compares sizes as well.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  // EXPECT is used because the fatal ASSERT forms return without a value and so do not compile in
  // a function that returns one.
  EXPECT_EQ(EVP_Digest(p, n, out.data(), &len, md, nullptr), 1);
  out.resize(len);
  return out;
}

TEST_P(BothPaths, ShaMatchesOpenSslFedInPieces) {
  const Bytes data = RandomBytes(9000, 4);
  for (const ShaCase& sc : ShaCases()) {
    // Every message length up to a few blocks, then longer ones; each fed in pieces of one of
    // the boundary sizes, and once whole.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1000, 4095, 4096, 8999}) lengths.push_back(n);
    for (size_t len : lengths) {
      const Bytes want = OpenSslDigest(sc.md(), data.data(), len);
      for (size_t piece : kPieces) {
        std::vector<std::pair<const uint8_t*, size_t>> pieces;
        // The last piece takes what is left: 130 bytes in pieces of 64 become 64, 64 and 2. Length
        // 0 gives no pieces at all, so Final runs without any Update.
        for (size_t pos = 0; pos < len; pos += piece) pieces.push_back({data.data() + pos, std::min(piece, len - pos)});
        Bytes got(sc.size);
        sc.ours(pieces, got.data());
        ASSERT_EQ(got, want) << sc.name << " len " << len << " piece " << piece;
      }
      Bytes got(sc.size);
      // The whole message in one Update. For length 0 this does make a call, with zero bytes,
      // unlike the loop above.
      sc.ours({{data.data(), len}}, got.data());
      ASSERT_EQ(got, want) << sc.name << " len " << len << " whole";
    }
  }
}

TEST_P(BothPaths, ShaOneShotAndKnownVector) {
  uint8_t d1[20], d256[32], d512[64];
  prim::Sha1("abc", 3, d1);
  prim::Sha256("abc", 3, d256);
  prim::Sha512("abc", 3, d512);
  EXPECT_EQ(Bytes(d1, d1 + 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_EQ(Bytes(d256, d256 + 32), Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // Just the first 8 of the 64 bytes are compared here; full SHA-512 digests are checked against
  // OpenSSL in the piecewise test.
  EXPECT_EQ(Bytes(d512, d512 + 8), Hex("ddaf35a193617aba"));
}

TEST_P(BothPaths, ShaCompressAbsorbsWholeBlocks) {
  // Wrappers with their own buffering call Compress directly; after it, Final via the context
  // must equal the plain hash of the same bytes.
  const Bytes data = RandomBytes(64 * 5 + 7, 5);
  prim::Sha1Ctx c;
  c.Init();
  // Compress is static and changes nothing but the five blocks' effect on the state, so the
  // context does not know that 320 bytes went in.
  prim::Sha1Ctx::Compress(c.state, data.data(), 5);
  // The padding holds the message length, so the count must be set by hand. After the 7 more bytes
  // it stands at 327, the size of the data; left at 0, Final would close a message of 7 bytes.
  c.total = 64 * 5;
  c.Update(data.data() + 320, 7);
  uint8_t out[20];
  c.Final(out);
  EXPECT_EQ(Bytes(out, out + 20), OpenSslDigest(EVP_sha1(), data.data(), data.size()));
}

// Every SHA-512 block function the CPU can run, not only the one the dispatch picks. The vector
// ones take blocks in pairs or groups of four and make the next group's schedule during this
// group's rounds, so the counts cover a lone block, whole groups, and whole groups followed by
// a short one or by none;
// each call gets exactly its blocks in a buffer of their size, so a read past them shows under
// the address sanitizer. The state from one call must carry into the next.
TEST(Sha512BlockFunctions, EachMatchesOpenSslAtEveryPairing) {
  namespace d = prim::detail;
  struct Path {
    const char* name;
    void (*compress)(uint64_t*, const uint8_t*, size_t);
    // Feature bits the CPU must have before this function may be called; 0 means it runs anywhere.
    unsigned needs;
  };
  std::vector<Path> paths = {{"portable", d::Sha512CompressPortable, 0}};
#if QP_PRIM_X86
  paths.push_back({"bmi2", d::Sha512CompressBmi2, d::kBmi2});
  paths.push_back({"avx2", d::Sha512CompressAvx2, d::kAvx2});
  paths.push_back({"avx512", d::Sha512CompressAvx512, d::kAvx512Vl});
  paths.push_back({"avx512x4", d::Sha512CompressAvx512x4, d::kAvx512Vl});
#endif
  // Large enough for the longest case, 16 blocks in one call, followed by the 77 extra bytes.
  const Bytes data = RandomBytes(128 * 16 + 77, 21);
  // {blocks in the first call, blocks in the second call}
  const std::pair<size_t, size_t> calls[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0},
                                             {7, 0}, {8, 0}, {11, 0}, {16, 0}, {1, 1}, {2, 3},
                                             {3, 4}, {5, 2}, {4, 4}, {9, 6}};
  for (const Path& path : paths) {
    // Every needed bit must be present, since running an instruction the CPU lacks would kill the
    // test program. The portable entry needs none and is never skipped.
    if ((d::CpuFeatures() & path.needs) != path.needs) continue;
    for (auto [first, second] : calls) {
      for (size_t extra : {size_t(0), size_t(77)}) {  // the message ends on the last block, or after it
        // No Init is called: a new context already holds the SHA-512 starting state, which the
        // block function then works on directly.
        prim::Sha512Ctx c;
        size_t pos = 0;
        for (size_t n : {first, second}) {
          // A second count of 0 means the case is a single call.
          if (n == 0) continue;
          const Bytes blocks(data.begin() + long(pos), data.begin() + long(pos + 128 * n));
          path.compress(c.state, blocks.data(), n);
          pos += 128 * n;
        }
        // The count is set by hand as the block functions see only the state. For {2, 3} with 77
        // extra bytes pos is 640, and Update brings the total to 717 before Final pads.
        c.total = pos;
        c.Update(data.data() + pos, extra);
        uint8_t got[64];
        c.Final(got);
        ASSERT_EQ(Bytes(got, got + 64), OpenSslDigest(EVP_sha512(), data.data(), pos + extra))
            << path.name << ": " << first << " + " << second << " blocks, " << extra << " more bytes";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// HMAC-SHA1 and PBKDF2

TEST_P(BothPaths, HmacSha1MatchesOpenSsl) {
  const Bytes data = RandomBytes(3000, 6);
  const Bytes keyBytes = RandomBytes(200, 7);
  // The HMAC block is 64 bytes: a key up to that size is filled up with zeros, a longer one is
  // hashed first. Lengths 63, 64 and 65 test both sides of that limit, and 0 the empty key.
  for (size_t keylen : {0, 1, 20, 63, 64, 65, 100, 200}) {
    prim::HmacSha1 mac(keyBytes.data(), keylen);
    for (size_t len : {0, 1, 55, 56, 64, 119, 120, 1000, 3000}) {
      uint8_t want[20];
      unsigned wlen = 0;
      // OpenSSL gets the message in one call; our object must give the same result for each way of
      // cutting it up.
      HMAC(EVP_sha1(), keyBytes.data(), int(keylen), data.data(), len, want, &wlen);
      for (size_t piece : kPieces) {
        // The same object serves message after message: Final resets for the next one.
        for (size_t pos = 0; pos < len; pos += piece) mac.Update(data.data() + pos, std::min(piece, len - pos));
        uint8_t got[20];
        mac.Final(got);
        ASSERT_EQ(Bytes(got, got + 20), Bytes(want, want + 20)) << "key " << keylen << " len " << len;
      }
    }
    // Reset discards a half-fed message.
    mac.Update("junk", 4);
    // Reset drops the four bytes but keeps the key, so the next ten bytes must give the MAC of a
    // message of just those ten.
    mac.Reset();
    mac.Update(data.data(), 10);
    uint8_t got[20], want[20];
    unsigned wlen = 0;
    mac.Final(got);
    HMAC(EVP_sha1(), keyBytes.data(), int(keylen), data.data(), 10, want, &wlen);
    EXPECT_EQ(Bytes(got, got + 20), Bytes(want, want + 20));
  }
}

TEST_P(BothPaths, Pbkdf2HmacSha1Rfc6070) {
  struct V {
    // Kept as std::string so that the last vector can hold zero bytes; it passes explicit lengths,
    // as a plain literal would end at the first zero.
    std::string pw, salt;
    uint32_t iterations;
    const char* hex;
  };
  const V vectors[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const V& v : vectors) {
    // The expected text also sets the output length: 50 digits ask for 25 bytes, which takes one
    // full 20-byte HMAC block and 5 bytes of a second.
    const Bytes want = Hex(v.hex);
    Bytes got(want.size());
    prim::Pbkdf2HmacSha1(v.pw.data(), v.pw.size(), v.salt.data(), v.salt.size(), v.iterations,
                         got.data(), got.size());
    EXPECT_EQ(got, want) << v.pw << " / " << v.iterations;
  }
}

TEST_P(BothPaths, Pbkdf2HmacSha1MatchesOpenSsl) {
  const Bytes pw = RandomBytes(100, 8), salt = RandomBytes(40, 9);
  // Output sizes of the zip AES key material (2 * key + 2) and odd ones across block edges.
  for (size_t pwlen : {0, 7, 64, 65, 100}) {
    // For 16, 24 and 32 byte keys the zip sizes are 34, 50 and 66. Sizes 19, 20 and 21 lie around
    // the first 20-byte block, and 100 is exactly five blocks.
    for (size_t outlen : {1, 19, 20, 21, 34, 50, 66, 100}) {
      // With one iteration the result is the first HMAC alone, so the repeat loop must not run at
      // all.
      for (uint32_t iterations : {1u, 3u, 1000u}) {
        Bytes want(outlen), got(outlen);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(pw.data()), int(pwlen),
                                         salt.data(), int(salt.size()), int(iterations), int(outlen),
                                         want.data()),
                  1);
        prim::Pbkdf2HmacSha1(pw.data(), pwlen, salt.data(), salt.size(), iterations, got.data(), outlen);
        ASSERT_EQ(got, want) << pwlen << " " << outlen << " " << iterations;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// AES

TEST_P(BothPaths, AesFips197Vectors) {
  const Bytes plain = Hex("00112233445566778899aabbccddeeff");
  // One 32-byte array serves all three sizes: a 128-bit key is its first 16 bytes, a 192-bit key
  // its first 24.
  const Bytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  struct V {
    int bits;
    const char* cipher;
  };
  for (const V& v : {V{128, "69c4e0d86a7b0430d8cdb78070b4c55a"}, V{192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                     V{256, "8ea2b7ca516745bfeafc49904b496089"}}) {
    // The two directions take separate schedules: ek goes to the encrypting calls and dk to the
    // decrypting ones.
    prim::AesKey ek, dk;
    ASSERT_TRUE(prim::AesSetEncryptKey(ek, key.data(), v.bits));
    ASSERT_TRUE(prim::AesSetDecryptKey(dk, key.data(), v.bits));
    // The rule gives 10, 12 and 14 rounds for 128, 192 and 256 bits.
    EXPECT_EQ(ek.rounds, v.bits / 32 + 6);
    uint8_t out[16], back[16];
    prim::AesEncryptBlock(ek, plain.data(), out);
    EXPECT_EQ(Bytes(out, out + 16), Hex(v.cipher)) << v.bits;
    prim::AesDecryptBlock(dk, out, back);
    EXPECT_EQ(Bytes(back, back + 16), plain) << v.bits;
  }
  // FIPS-197 Appendix A.1 key, expanded: the last round key of AES-128.
  prim::AesKey k;
  ASSERT_TRUE(prim::AesSetEncryptKey(k, Hex("2b3f4c92420bce57e3989dce43c2c7c5").data(), 128));
  // Round keys lie one after another, 16 bytes each, so number 10 starts at byte 160.
  EXPECT_EQ(Bytes(k.rk + 160, k.rk + 176), Hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST_P(BothPaths, AesRejectsBadKeySizes) {
  const Bytes key(32, 1);
  prim::AesKey k;
  // Multiples of 32 such as 64 and 160 must be refused too. For 512 bits the refusal has to come
  // before the key is read, because the array holds just 32 bytes.
  for (int bits : {0, 64, 127, 160, 255, 512}) {
    EXPECT_FALSE(prim::AesSetEncryptKey(k, key.data(), bits));
    // A round count of 0 marks the key as unusable; the block calls then write zeros, as the
    // robustness test below checks.
    EXPECT_EQ(k.rounds, 0);
    EXPECT_FALSE(prim::AesSetDecryptKey(k, key.data(), bits));
    EXPECT_EQ(k.rounds, 0);
  }
  prim::AesCtrLe ctr;
  EXPECT_FALSE(ctr.Init(key.data(), 100));
}

// OpenSSL without padding; iv may be null.
Bytes OpenSslRun(const EVP_CIPHER* c, const uint8_t* key, const uint8_t* iv, const Bytes& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(ctx, c, nullptr, key, iv, encrypt ? 1 : 0), 1);
  // Without padding the output is as long as the input, and the input must be a multiple of 16
  // bytes or the final call fails.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // One block of slack, as OpenSSL may ask for more room than the input takes; the vector is cut
  // to the two reported counts at the end.
  Bytes out(in.size() + 16);
  int n = 0, m = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + m));
  return out;
}

Bytes OpenSslEcb(int bits, const uint8_t* key, const Bytes& in, bool encrypt) {
  // A size other than 128 or 192 is treated as 256 bits.
  const EVP_CIPHER* c = bits == 128 ? EVP_aes_128_ecb() : bits == 192 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  return OpenSslRun(c, key, nullptr, in, encrypt);
}

TEST_P(BothPaths, AesEcbMatchesOpenSsl) {
  for (int bits : {128, 192, 256}) {
    // The counts lie at and next to 8, 16 and 32, with 64 and 71 for longer runs, so that code
    // working on several blocks at once also has to deal with what remains.
    for (size_t nblocks : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 71}) {
      const Bytes key = RandomBytes(32, uint32_t(bits + nblocks));
      const Bytes plain = RandomBytes(16 * nblocks, uint32_t(nblocks));
      prim::AesKey ek, dk;
      ASSERT_TRUE(prim::AesSetEncryptKey(ek, key.data(), bits));
      ASSERT_TRUE(prim::AesSetDecryptKey(dk, key.data(), bits));
      Bytes cipher(plain.size());
      prim::AesEncryptBlocks(ek, plain.data(), cipher.data(), nblocks);
      ASSERT_EQ(cipher, OpenSslEcb(bits, key.data(), plain, true)) << bits << " " << nblocks;
      // In place, and back.
      Bytes buf = cipher;
      // Source and destination are the same buffer, so the call must not write a block before it
      // has read it.
      prim::AesDecryptBlocks(dk, buf.data(), buf.data(), nblocks);
      ASSERT_EQ(buf, plain) << bits << " " << nblocks;
      ASSERT_EQ(OpenSslEcb(bits, key.data(), cipher, false), plain);
    }
  }
}

Bytes OpenSslCbc(int bits, const uint8_t* key, const uint8_t* iv, const Bytes& in, bool encrypt) {
  const EVP_CIPHER* c = bits == 128 ? EVP_aes_128_cbc() : bits == 192 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
  return OpenSslRun(c, key, iv, in, encrypt);
}

// Whole messages and calls split anywhere between blocks (short runs, runs across the
// decryption batch, in place and not) continue one chain and end with the last cipher block.
TEST_P(BothPaths, AesCbcMatchesOpenSslInAnySplit) {
  std::mt19937 rng(20);
  for (int bits : {128, 192, 256}) {
    for (size_t nblocks : {1, 2, 8, 9, 33, 128, 129, 300}) {
      const Bytes key = RandomBytes(32, uint32_t(bits + nblocks));
      const Bytes iv = RandomBytes(16, uint32_t(bits * nblocks));
      const Bytes plain = RandomBytes(16 * nblocks, uint32_t(nblocks));
      const Bytes want = OpenSslCbc(bits, key.data(), iv.data(), plain, true);
      // Checks the reference itself by decrypting its own output before our code is compared with
      // it.
      ASSERT_EQ(OpenSslCbc(bits, key.data(), iv.data(), want, false), plain);
      prim::AesKey ek, dk;
      ASSERT_TRUE(prim::AesSetEncryptKey(ek, key.data(), bits));
      ASSERT_TRUE(prim::AesSetDecryptKey(dk, key.data(), bits));
      // Round 0 is a single call in place, round 1 random splits into a separate buffer, round 2
      // random splits in place.
      for (int round = 0; round < 3; ++round) {
        const bool inPlace = round != 1;
        auto run = [&](const prim::AesKey& k, const Bytes& in, bool encrypt) {
          // The chain starts as a copy of iv and is updated by every call, which is what lets the
          // next call go on. A separate output is filled with 0xEE so that bytes left unwritten
          // show.
          Bytes chain = iv, out = inPlace ? in : Bytes(in.size(), 0xEE);
          // For the in-place rounds the source is the copy in out, so the caller's vector keeps
          // its contents for the check on the chain.
          const uint8_t* src = inPlace ? out.data() : in.data();
          for (size_t done = 0; done < nblocks;) {
            // Split calls take 1 to 140 blocks, never 0, so the loop always moves on and some runs
            // pass 128 blocks.
            const size_t n = round == 0 ? nblocks - done : std::min<size_t>(nblocks - done, 1 + rng() % 140);
            if (encrypt) prim::AesCbcEncrypt(k, chain.data(), src + 16 * done, out.data() + 16 * done, n);
            else prim::AesCbcDecrypt(k, chain.data(), src + 16 * done, out.data() + 16 * done, n);
            done += n;
          }
          // The last cipher block is at the end of the output when encrypting and of the input
          // when decrypting. Decrypting in place overwrites that block, so the function has to
          // save it first.
          EXPECT_EQ(chain, Bytes((encrypt ? out : in).end() - 16, (encrypt ? out : in).end()));
          return out;
        };
        ASSERT_EQ(run(ek, plain, true), want) << bits << " " << nblocks << " round " << round;
        ASSERT_EQ(run(dk, want, false), plain) << bits << " " << nblocks << " round " << round;
      }
    }
  }
}

// Reference counter mode: byte-wise little-endian increment, one OpenSSL ECB block at a time.
Bytes ReferenceCtrLe(int bits, const uint8_t* key, Bytes counter, const Bytes& in) {
  Bytes out(in.size());
  for (size_t pos = 0; pos < in.size(); pos += 16) {
    const Bytes ks = OpenSslEcb(bits, key, counter, true);
    // The second condition stops inside the last block when the input is not a multiple of 16
    // bytes.
    for (size_t i = 0; i < 16 && pos + i < in.size(); ++i) out[pos + i] = in[pos + i] ^ ks[i];
    // Byte 0 is the lowest. The carry goes on only while a byte wraps to 0: ff 00 becomes 00 01,
    // and then the loop stops. The counter is passed by value, so the caller's start stays
    // unchanged.
    for (int i = 0; i < 16; ++i)
      if (++counter[i] != 0) break;
  }
  return out;
}

TEST_P(BothPaths, AesCtrLeMatchesReferenceInAnySplit) {
  // 3000 bytes are 187 blocks and 8 bytes, so the message ends in the middle of a block.
  const Bytes data = RandomBytes(3000, 10);
  std::mt19937 rng(11);
  for (int bits : {128, 192, 256}) {
    const Bytes key = RandomBytes(32, uint32_t(bits));
    Bytes one(16, 0);
    // The counter starts at 1 with its low byte first; this is the value Init has to set for the
    // outputs to match.
    one[0] = 1;
    const Bytes want = ReferenceCtrLe(bits, key.data(), one, data);
    for (int round = 0; round < 20; ++round) {
      prim::AesCtrLe ctr;
      ASSERT_TRUE(ctr.Init(key.data(), bits));
      Bytes got(data.size());
      size_t pos = 0;
      while (pos < data.size()) {
        // Round 0 byte by byte, round 1 in one call, then random pieces short and long.
        const size_t piece = round == 0   ? 1
                             : round == 1 ? data.size()
                                          : rng() % (round < 10 ? 40 : 1200);
        // A random piece may be 0 and must then change nothing. Pieces that end inside a block
        // oblige Crypt to keep the unused keystream bytes for the next call.
        const size_t n = std::min<size_t>(data.size() - pos, piece);
        ctr.Crypt(data.data() + pos, got.data() + pos, n);
        pos += n;
      }
      ASSERT_EQ(got, want) << bits << " round " << round;
      // Decryption is the same operation, in place.
      ASSERT_TRUE(ctr.Init(key.data(), bits));
      // Init has put the counter back to its start and dropped any keystream left over, so the
      // same bytes are XORed a second time and the text returns.
      ctr.Crypt(got.data(), got.data(), got.size());
      ASSERT_EQ(got, data);
    }
  }
}

TEST_P(BothPaths, AesCtrLeCarriesAcrossCounterBytes) {
  const Bytes key = RandomBytes(32, 12);
  // 70 full blocks and a tail of 5 bytes, so 71 counter values are used from each start.
  const Bytes data = RandomBytes(16 * 70 + 5, 13);
  // Counters that wrap the low 8 bytes, and the whole 16 bytes, inside one bulk call; one that
  // ends exactly below the wrap; one that carries within the low bytes only.
  const Bytes starts[] = {Hex("faffffffffffffff0000000000000000"), Hex("fcffffffffffffffffffffffffffffff"),
                          Hex("b9ffffffffffffff0100000000000000"), Hex("ff000000000000000000000000000000")};
  // From low byte fa the seventh block carries into byte 8, and from fc the fifth block uses a
  // counter of zero. In the third start b9 is 185, and 185 + 70 = 255, so the tail uses the last
  // value before the wrap. The fourth goes from ff 00 to 00 01 after one block.
  for (const Bytes& start : starts) {
    prim::AesCtrLe ctr;
    ASSERT_TRUE(ctr.Init(key.data(), 256));
    // This has to come after Init, which sets the counter itself, and before the first Crypt,
    // which makes keystream from it.
    std::memcpy(ctr.counter, start.data(), 16);
    Bytes got(data.size());
    ctr.Crypt(data.data(), got.data(), data.size());
    EXPECT_EQ(got, ReferenceCtrLe(256, key.data(), start, data));
  }
}

INSTANTIATE_TEST_SUITE_P(Prim, BothPaths,
                         ::testing::Values(prim::Acceleration::kNone, prim::Acceleration::k128,
                                           prim::Acceleration::kAll),
                         PathName);

// ---------------------------------------------------------------------------------------------
// The two paths against each other, including state handed from one path to the other.

class PathSwitch : public ::testing::Test {
 protected:
  // Runs even when a test stops early, so a test that turned acceleration off cannot affect the
  // ones that follow.
  void TearDown() override { prim::SetAccelerationEnabled(true); }
};

TEST_F(PathSwitch, PortableAndAcceleratedGiveTheSameBytes) {
  // Without any of the three instruction sets every level would run the same portable code, and
  // the comparison would show nothing.
  if (!prim::HasPclmul() && !prim::HasAesNi() && !prim::HasShaNi())
    GTEST_SKIP() << "this CPU offers no accelerated path";
  const Bytes data = RandomBytes(100003, 14);
  const Bytes key = RandomBytes(32, 15);
  // Runs each primitive at one level and strings the outputs together, so a single comparison
  // covers them all.
  auto run = [&](prim::Acceleration level) {
    prim::SetAcceleration(level);
    EXPECT_EQ(prim::GetAcceleration(), level);
    EXPECT_EQ(prim::AccelerationEnabled(), level != prim::Acceleration::kNone);
    Bytes r;
    auto add = [&](const uint8_t* p, size_t n) { r.insert(r.end(), p, p + n); };
    // Starting at the second byte makes the input unaligned for the wide CRC code.
    uint32_t crc = prim::Crc32Update(0, data.data() + 1, data.size() - 1);
    // The number is added in the machine's own byte order, which is enough because both results
    // are made on the same machine.
    add(reinterpret_cast<uint8_t*>(&crc), 4);
    uint8_t d[64];
    prim::Sha1(data.data(), data.size(), d);
    add(d, 20);
    prim::Sha256(data.data(), data.size(), d);
    add(d, 32);
    prim::Sha512(data.data(), data.size(), d);
    add(d, 64);
    Bytes out(data.size());
    prim::AesCtrLe ctr;
    ctr.Init(key.data(), 256);
    // 100003 bytes are 6250 blocks and 3 bytes, so the counter mode ends in a partial block; the
    // block calls below take the 6250 full ones.
    ctr.Crypt(data.data(), out.data(), out.size());
    add(out.data(), out.size());
    prim::AesKey dk;
    prim::AesSetDecryptKey(dk, key.data(), 192);
    // Any 16 bytes are a valid input for block decryption, so random data does as well as real
    // ciphertext. The key sizes differ between the three AES uses, so each is covered once.
    prim::AesDecryptBlocks(dk, data.data(), out.data(), data.size() / 16);
    add(out.data(), data.size() / 16 * 16);
    prim::AesKey ek;
    prim::AesSetEncryptKey(ek, key.data(), 128);
    // The call changes iv as it chains, so each run needs its own.
    uint8_t iv[16] = {};
    prim::AesCbcEncrypt(ek, iv, data.data(), out.data(), data.size() / 16);
    add(out.data(), data.size() / 16 * 16);
    return r;
  };
  const Bytes portable = run(prim::Acceleration::kNone);
  EXPECT_EQ(run(prim::Acceleration::k128), portable);
  EXPECT_EQ(run(prim::Acceleration::kAll), portable);
}

TEST_F(PathSwitch, StateContinuesAcrossPaths) {
  const Bytes data = RandomBytes(5000, 16);
  uint8_t want1[20], want256[32];
  prim::Sha1(data.data(), data.size(), want1);
  prim::Sha256(data.data(), data.size(), want256);
  prim::Sha1Ctx c1;
  prim::Sha256Ctx c256;
  c1.Init();
  c256.Init();
  prim::SetAccelerationEnabled(true);
  // 2500 is 39 hash blocks of 64 and 4 bytes, so both contexts are handed over with a partly
  // filled buffer.
  c1.Update(data.data(), 2500);
  c256.Update(data.data(), 2500);
  prim::AesCtrLe ctr;
  ctr.Init(data.data(), 128);
  Bytes a(data.size());
  // 2500 is also 156 cipher blocks and 4 bytes: the other path has to use up 12 keystream bytes
  // made by this one before it makes its own.
  ctr.Crypt(data.data(), a.data(), 2500);
  uint32_t crc = prim::Crc32Update(0, data.data(), 2500);
  // From here the portable code goes on with states, a key schedule and a CRC produced with
  // acceleration on, so both paths must store them in the same form.
  prim::SetAccelerationEnabled(false);
  c1.Update(data.data() + 2500, 2500);
  c256.Update(data.data() + 2500, 2500);
  ctr.Crypt(data.data() + 2500, a.data() + 2500, 2500);
  crc = prim::Crc32Update(crc, data.data() + 2500, 2500);
  uint8_t got1[20], got256[32];
  c1.Final(got1);
  c256.Final(got256);
  EXPECT_EQ(Bytes(got1, got1 + 20), Bytes(want1, want1 + 20));
  EXPECT_EQ(Bytes(got256, got256 + 32), Bytes(want256, want256 + 32));
  EXPECT_EQ(crc, uint32_t(crc32(0, data.data(), uInt(data.size()))));
  Bytes one(16, 0);
  one[0] = 1;
  EXPECT_EQ(a, ReferenceCtrLe(128, data.data(), one, data));
}

TEST(SecureZero, ClearsEveryByte) {
  Bytes b(100, 0xAB);
  // Clears bytes 3 to 92. The 3 bytes before and the 7 after must keep 0xAB, which shows that
  // nothing outside the range is touched.
  prim::SecureZero(b.data() + 3, 90);
  for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], (i >= 3 && i < 93) ? 0 : 0xAB) << i;
}

TEST(Robustness, UnsetOrFailedKeysNeverPassDataThrough) {
  const Bytes data = RandomBytes(16 * 40 + 3, 17);
  const Bytes zeros(data.size(), 0);
  for (auto level : {prim::Acceleration::kNone, prim::Acceleration::kAll}) {
    prim::SetAcceleration(level);
    // Zero-initialized, so its round count is 0, the same mark a refused key carries.
    prim::AesKey unset{};
    // The fill differs from the expected zeros, so the check proves that the call wrote the whole
    // output and did not just return.
    Bytes out(data.size() / 16 * 16, 0xEE);
    prim::AesEncryptBlocks(unset, data.data(), out.data(), data.size() / 16);
    EXPECT_EQ(out, Bytes(out.size(), 0));
    // Left uninitialized on purpose of the next call: the refused size must itself set the round
    // count to 0, or the decryption would use whatever was in memory.
    prim::AesKey failed;
    EXPECT_FALSE(prim::AesSetDecryptKey(failed, data.data(), 100));
    prim::AesDecryptBlocks(failed, data.data(), out.data(), data.size() / 16);
    EXPECT_EQ(out, Bytes(out.size(), 0));
    uint8_t iv[16] = {1};
    // Without a new fill the zeros of the previous step would still be there and the next check
    // would pass even if nothing were written.
    std::fill(out.begin(), out.end(), 0xEE);
    prim::AesCbcEncrypt(unset, iv, data.data(), out.data(), data.size() / 16);
    EXPECT_EQ(out, Bytes(out.size(), 0));
    std::fill(out.begin(), out.end(), 0xEE);
    prim::AesCbcDecrypt(failed, iv, data.data(), out.data(), data.size() / 16);
    EXPECT_EQ(out, Bytes(out.size(), 0));

    prim::AesCtrLe ctr;
    Bytes got(data.size(), 0xEE);
    EXPECT_FALSE(ctr.Init(data.data(), 100));
    // Five bytes first, then the rest, so the zeros must hold for a partial block, for what
    // remains of it and for the bulk part.
    ctr.Crypt(data.data(), got.data(), 5);
    ctr.Crypt(data.data() + 5, got.data() + 5, data.size() - 5);
    EXPECT_EQ(got, zeros);
    // Wiped mid-block: neither the old keystream nor the input comes back.
    ASSERT_TRUE(ctr.Init(data.data(), 256));
    // Leaves 11 bytes of real keystream unused, which Wipe has to get rid of.
    ctr.Crypt(data.data(), got.data(), 5);
    ctr.Wipe();
    EXPECT_EQ(ctr.key.rounds, 0);
    // A value of 16 says that the whole keystream block is used up, so the next Crypt cannot take
    // bytes from the old one.
    EXPECT_EQ(ctr.used, 16u);
    std::fill(got.begin(), got.end(), 0xEE);
    ctr.Crypt(data.data(), got.data(), data.size());
    EXPECT_EQ(got, zeros);
  }
  prim::SetAcceleration(prim::Acceleration::kAll);
}

TEST(Robustness, HashContextsStartReadyAndAreReusableAfterFinal) {
  const Bytes data = RandomBytes(300, 18);
  prim::Sha1Ctx c1;  // no Init
  prim::Sha256Ctx c224;
  c224.Init224();
  prim::Sha512Ctx c384;
  c384.Init384();
  // Final has to return each context to its own variant: in the second round c224 must start as
  // SHA-224 again and not as SHA-256.
  for (size_t len : {size_t(300), size_t(17)}) {  // second round reuses the contexts after Final
    uint8_t d[64];
    c1.Update(data.data(), len);
    c1.Final(d);
    EXPECT_EQ(Bytes(d, d + 20), OpenSslDigest(EVP_sha1(), data.data(), len));
    c224.Update(data.data(), len);
    EXPECT_EQ(c224.DigestSize(), 28u);
    c224.Final(d);
    EXPECT_EQ(Bytes(d, d + 28), OpenSslDigest(EVP_sha224(), data.data(), len));
    c384.Update(data.data(), len);
    c384.Final(d);
    EXPECT_EQ(Bytes(d, d + 48), OpenSslDigest(EVP_sha384(), data.data(), len));
  }
  prim::Sha256Ctx c256;
  prim::Sha512Ctx c512;
  uint8_t d[64];
  // Final on a new context with no Update gives the digest of the empty message.
  c256.Final(d);
  EXPECT_EQ(Bytes(d, d + 32), OpenSslDigest(EVP_sha256(), nullptr, 0));
  c512.Final(d);
  EXPECT_EQ(Bytes(d, d + 64), OpenSslDigest(EVP_sha512(), nullptr, 0));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 6-bit group coding

TEST(Radix64, Base64MatchesOpenSslAtEveryLengthAndTail) {
  const Bytes data = RandomBytes(200, 11);
  const prim::Radix64& r = prim::Radix64::Base64();
  for (size_t n = 0; n <= data.size(); ++n) {
    // Every started group of 3 bytes takes 4 characters, so 4 bytes need (4 + 2) / 3 * 4 = 8. The
    // '?' filler makes a character that was never written show up in the comparison.
    std::string ours((n + 2) / 3 * 4, '?');
    const size_t groups = n / 3;
    r.EncodeGroups(data.data(), groups, ours.data());
    if (n % 3) {
      r.EncodeTail(data.data() + groups * 3, n % 3, ours.data() + groups * 4);
      // Padding is the caller's work. A tail of two bytes ends in one '=', a tail of one byte in
      // two, so 4 bytes end in "==".
      ours[ours.size() - 1] = '=';
      if (n % 3 == 1) ours[ours.size() - 2] = '=';
    }
    // EVP_EncodeBlock also writes a terminating zero, hence the extra character; its return value
    // does not count it, and the resize removes it.
    std::string ref(ours.size() + 1, '\0');
    ref.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ref.data()), data.data(), int(n))));
    ASSERT_EQ(ours, ref) << n;
    Bytes back(groups * 3);
    // Only full groups are decoded here, so the result holds groups * 3 bytes and the tail is left
    // out of the comparison.
    ASSERT_EQ(r.DecodeGroups(ours.data(), groups, back.data()), groups);
    ASSERT_TRUE(std::equal(back.begin(), back.end(), data.begin())) << n;
  }
}

TEST(Radix64, DecodingStopsBeforeTheGroupWithAForeignCharacter) {
  const prim::Radix64& r = prim::Radix64::Base64();
  const std::string clean = "TWFuTWFuTWFuTWFuTWFu";  // five groups of "Man"
  for (size_t bad = 0; bad < clean.size(); ++bad) {
    // '=' counts as foreign because the group decoder knows no padding. '\xff' is negative where
    // char is signed, so it must not be used as a table index as it stands.
    for (char c : {'=', '\r', '\n', ' ', '\0', '\xff'}) {
      std::string t = clean;
      t[bad] = c;
      uint8_t out[15];
      // A bad character at position 9 lies in the third group, so the result is 2 and the 6 bytes
      // before it are still delivered.
      EXPECT_EQ(r.DecodeGroups(t.data(), 5, out), bad / 4) << bad << " " << int(c);
      for (size_t g = 0; g < bad / 4; ++g) EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 3 * g, 3), "Man");
    }
  }
}

TEST(Radix64, AlphabetsFirstOccurrenceAndAliases) {
  struct Case {
    const prim::Radix64& R;
    const char* Text;   // encoding of "\0\0\0" then "Cat"
  };
  // "Cat" splits into the 6-bit values 16, 54, 5 and 52. UU adds 32 to each, giving "0V%T", and
  // writes 0 as '`'; the XX alphabet puts "Eq3o" at those places and '+' at 0.
  const Case cases[] = {{prim::Radix64::UU(), "````0V%T"}, {prim::Radix64::XX(), "++++Eq3o"}};
  for (const Case& c : cases) {
    uint8_t out[6];
    ASSERT_EQ(c.R.DecodeGroups(c.Text, 2, out), 2u);
    // The length 6 is given on both sides because the text begins with zero bytes, which would end
    // a plain C string at once.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), std::string("\0\0\0Cat", 6));
    char enc[8];
    c.R.EncodeGroups(out, 2, enc);
    EXPECT_EQ(std::string(enc, 8), c.Text);
  }
  // Space is not a UU character until a decoder says so; a later duplicate keeps the first value.
  EXPECT_EQ(prim::Radix64::UU().Value(' '), -1);
  // A copy, so the aliases added here do not reach the table that UU() hands to other users.
  prim::Radix64 uu = prim::Radix64::UU();
  uu.Alias(' ', 0);
  uu.Alias('`', 5);  // already a character: unchanged
  EXPECT_EQ(uu.Value(' '), 0);
  EXPECT_EQ(uu.Value('`'), 0);
  // The usual alphabet with 'A' in place of '/' at position 63, so 'A' stands for two values.
  std::string twice = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+A";
  prim::Radix64 dup(twice.c_str());
  // The duplicate makes the two directions differ: 63 is written as 'A', but 'A' is read as 0. The
  // '/' it replaced is no longer known.
  EXPECT_EQ(dup.Value('A'), 0);
  EXPECT_EQ(dup.Char(63), 'A');
  EXPECT_EQ(dup.Value('/'), -1);
}
