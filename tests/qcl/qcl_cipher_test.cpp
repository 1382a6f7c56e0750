// Block ciphers and modes: AES against FIPS-197 and OpenSSL, Twofish against its published
// tables (and libgcrypt), TEA/TEAN against a model here; every mode against OpenSSL where it has
// the mode and against a plain model otherwise; the state machine, streams and key wiping.
#include <openssl/evp.h>

#include <functional>
#include <sstream>
#include <vector>

#ifdef QCL_HAVE_GCRYPT
#include <gcrypt.h>
#endif

#include "crypto/core/qpprim.h"
#include "tests/qcl/qcl_test_util.h"

using namespace qcl;
using qcltest::Hex;
using qcltest::QclError;
using qcltest::Unhex;

namespace {

using Bytes = std::vector<uint8_t>;
using BlockFn = std::function<Bytes(const Bytes&)>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ---- reference model of the nine modes over a block function, one message in one call ----
Bytes ModelCode(TCipherMode mode, const BlockFn& E, const BlockFn& D, Bytes F, const Bytes& in, bool enc) {
  // F arrives holding the start value and then serves as the feedback register. It is a copy, so
  // the caller's value stays intact, and its length sets the block size.
  const size_t n = F.size();
  Bytes out(in.size());
  Bytes K(n);
  size_t j = 0;
  // Byte-wise feedback: the whole register is enciphered for each byte, the first result byte is
  // the key stream, and the register moves up by one byte. It works on the shared F, so after
  // whole blocks it goes on from their last feedback.
  auto cfb8 = [&](size_t from, bool cfs) {
    for (size_t i = from; i < in.size(); ++i) {
      K = E(F);
      // The cipher byte is the result when encoding and the input when decoding. Feeding it back
      // in both directions keeps the two registers equal, which is why D is not needed here.
      const uint8_t c = enc ? uint8_t(in[i] ^ K[0]) : in[i];
      out[i] = uint8_t(in[i] ^ K[0]);
      // Read before the shift, because cmCFS8 and the cmCTSx tail mix the old last byte into the
      // new one.
      const uint8_t last = F[n - 1];
      F.erase(F.begin());
      F.push_back(cfs ? uint8_t(last ^ c) : c);
    }
  };
  // Bytes that fill whole blocks: of 37 bytes with a block of 16, 32 are chained and 5 are left
  // for the tail.
  size_t whole = in.size() / n * n;
  switch (mode) {
    case cmCTSx:
    case cmCBCx:
      for (size_t i = 0; i < whole; i += n) {
        Bytes blk(in.begin() + i, in.begin() + i + n), res(n);
        if (enc) {
          for (size_t k = 0; k < n; ++k) blk[k] ^= F[k];
          res = E(blk);
          // cmCBCx passes on the cipher block alone, while cmCTSx passes on the cipher block XORed
          // with the previous feedback.
          for (size_t k = 0; k < n; ++k) F[k] = mode == cmCBCx ? res[k] : uint8_t(res[k] ^ F[k]);
        } else {
          res = D(blk);
          // The plain block must be formed before the next line replaces the feedback it depends
          // on.
          for (size_t k = 0; k < n; ++k) res[k] ^= F[k];
          for (size_t k = 0; k < n; ++k) F[k] = mode == cmCBCx ? blk[k] : uint8_t(blk[k] ^ F[k]);
        }
        std::copy(res.begin(), res.end(), out.begin() + i);
      }
      cfb8(whole, mode == cmCTSx);
      break;
    case cmCFB8: cfb8(0, false); break;
    case cmCFS8: cfb8(0, true); break;
    case cmOFB8:
      for (size_t i = 0; i < in.size(); ++i) {
        K = E(F);
        F.erase(F.begin());
        // The key stream byte itself is fed back, so the data never reaches the register and both
        // directions run the same code.
        F.push_back(K[0]);
        out[i] = in[i] ^ K[0];
      }
      break;
    case cmCFBx:
    case cmCFSx:
      for (size_t i = 0; i < in.size(); ++i) {
        // A new key block is made once per n bytes. K keeps the enciphered old register, so F can
        // be overwritten byte by byte below without disturbing the block in use.
        if (j == 0) K = E(F);
        const uint8_t c = enc ? uint8_t(in[i] ^ K[j]) : in[i];
        out[i] = in[i] ^ K[j];
        F[j] = mode == cmCFBx ? c : uint8_t(F[j] ^ c);
        j = (j + 1) % n;
      }
      break;
    case cmOFBx:
      for (size_t i = 0; i < in.size(); ++i) {
        // The register is itself the key stream and is enciphered again after each n bytes; the
        // data has no part in it.
        if (j == 0) F = E(F);
        out[i] = in[i] ^ F[j];
        j = (j + 1) % n;
      }
      break;
    case cmECBx:
      // Blocks are independent here. Bytes beyond the last whole block would stay zero in the
      // output, so callers pass whole blocks.
      for (size_t i = 0; i < whole; i += n) {
        Bytes r = enc ? E(Bytes(in.begin() + i, in.begin() + i + n)) : D(Bytes(in.begin() + i, in.begin() + i + n));
        std::copy(r.begin(), r.end(), out.begin() + i);
      }
      break;
  }
  return out;
}

// ---- OpenSSL as oracle ----
std::string OpenSsl(const EVP_CIPHER* c, const std::string& key, const std::string& iv, const std::string& in, bool enc) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                    iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()), enc ? 1 : 0);
  // With padding off the output is as long as the input, but ECB and CBC then need whole blocks.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(in.size() + 32, '\0');
  int len = 0, len2 = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                   reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len2);
  EVP_CIPHER_CTX_free(ctx);
  // The buffer was made 32 bytes longer than the input; what was really written replaces that
  // length.
  out.resize(size_t(len + len2));
  return out;
}

const EVP_CIPHER* AesEcb(size_t keyLen) {
  // A length other than 16 or 24 selects AES-256, so the key must already be padded to a full
  // size.
  return keyLen == 16 ? EVP_aes_128_ecb() : keyLen == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

// ---- TEA and TEAN as the library defines them ----
void ModelTea(bool tean, bool enc, const uint32_t k[4], uint32_t& v0, uint32_t& v1, int rounds) {
  const uint32_t delta = 0x9E3779B9;
  if (enc) {
    uint32_t sum = 0;
    for (int i = 0; i < rounds; ++i) {
      if (tean) {
        // In TEAN the running sum picks the key word, before its step for v0 and after it for v1.
        // The first round therefore uses k[0] and then k[3], since bits 11 and 12 of 0x9E3779B9
        // are both set.
        v0 += ((v1 << 4) ^ (v1 >> 5)) + (v1 ^ sum) + k[sum & 3];
        sum += delta;
        v1 += ((v0 << 4) ^ (v0 >> 5)) + (v0 ^ sum) + k[(sum >> 11) & 3];
      } else {
        // In TEA the sum moves on before both halves, and all four key words enter each round.
        sum += delta;
        v0 += ((((v1 << 4) + k[0]) ^ v1) + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((((v0 << 4) + k[2]) ^ v0) + sum) ^ ((v0 >> 5) + k[3]);
      }
    }
  } else {
    // Decoding starts from the sum where encoding ended, modulo 2^32: for 16 rounds that is
    // 0xE3779B90.
    uint32_t sum = delta * uint32_t(rounds);
    for (int i = 0; i < rounds; ++i) {
      if (tean) {
        // The steps are undone in reverse: v1 first with the later sum, then the sum goes back,
        // then v0.
        v1 -= ((v0 << 4) ^ (v0 >> 5)) + (v0 ^ sum) + k[(sum >> 11) & 3];
        sum -= delta;
        v0 -= ((v1 << 4) ^ (v1 >> 5)) + (v1 ^ sum) + k[sum & 3];
      } else {
        v1 -= ((((v0 << 4) + k[2]) ^ v0) + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((((v1 << 4) + k[0]) ^ v1) + sum) ^ ((v1 >> 5) + k[1]);
        sum -= delta;
      }
    }
  }
}

BlockFn TeaBlock(bool tean, bool enc, const std::string& key) {
  std::string k16 = key;
  // Shorter keys are filled with zero bytes, the same rule the tests expect of the library.
  k16.resize(16, '\0');
  uint32_t k[4];
  for (int i = 0; i < 4; ++i)
    k[i] = uint8_t(k16[4 * i]) | uint32_t(uint8_t(k16[4 * i + 1])) << 8 |
           uint32_t(uint8_t(k16[4 * i + 2])) << 16 | uint32_t(uint8_t(k16[4 * i + 3])) << 24;
  // The lambda copies the key words and both flags, so the returned function stays valid after
  // this call.
  return [=](const Bytes& in) {
    uint32_t v0 = in[0] | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    uint32_t v1 = in[4] | uint32_t(in[5]) << 8 | uint32_t(in[6]) << 16 | uint32_t(in[7]) << 24;
    // The model uses 16 rounds, the count a new TEA or TEAN instance is expected to report.
    ModelTea(tean, enc, k, v0, v1, 16);
    Bytes out(8);
    for (int i = 0; i < 4; ++i) {
      // Words are stored low byte first: 0x04030201 becomes 01 02 03 04, matching how they were
      // read.
      out[i] = uint8_t(v0 >> (8 * i));
      out[4 + i] = uint8_t(v1 >> (8 * i));
    }
    return out;
  };
}

BlockFn AesBlock(bool enc, const std::string& key) {
  // The key is copied into the function and each call opens a fresh OpenSSL context, so nothing
  // carries over between blocks.
  return [=](const Bytes& in) { return B(OpenSsl(AesEcb(key.size()), key, "", S(in), enc)); };
}

// One block through a keyed instance in ECB (for ciphers without an outside oracle in modes).
BlockFn OwnBlock(TQCLClass cls, bool enc, const std::string& key) {
  // std::function needs a callable that can be copied, which a captured unique_ptr would prevent;
  // copies of this function share one cipher instance.
  auto c = std::shared_ptr<TQCLCipher>(TQCLCipher::New(cls).release());
  c->Init(key, std::string(size_t(c->BufferSize()), '\0'), 0);
  c->SetMode(cmECBx);
  return [=](const Bytes& in) {
    Bytes out(in.size());
    if (enc) c->EncryptData(in.data(), out.data(), ptrdiff_t(in.size()));
    else c->DecryptData(in.data(), out.data(), ptrdiff_t(in.size()));
    // Ending the message after each block lets the next call start a new one on the same key.
    c->Complete();
    return out;
  };
}

std::string Code(TQCLCipher& c, const std::string& in, bool enc) {
  // The message is left open on purpose of the callers: they can look at the state, feed more data
  // or call Complete themselves, and must call it before changing direction.
  std::string out(in.size(), '\0');
  if (enc) c.EncryptData(in.data(), out.data(), ptrdiff_t(in.size()));
  else c.DecryptData(in.data(), out.data(), ptrdiff_t(in.size()));
  return out;
}

std::unique_ptr<TQCLCipher> Keyed(TQCLClass cls, const std::string& key, const std::string& iv, TCipherMode m) {
  auto c = TQCLCipher::New(cls);
  // The filler 0xFF matters when the start value is shorter than a block. An empty one becomes a
  // block of 0xFF bytes that is then enciphered.
  c->Init(key, iv, 0xFF);
  c->SetMode(m);
  return c;
}

const TCipherMode kModes[] = {cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx, cmECBx};

}  // namespace

TEST(QclRijndael, Fips197VectorsAndShortKeys) {
  const struct { const char* key; const char* pt; const char* ct; int rounds; } vectors[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69C4E0D86A7B0430D8CDB78070B4C55A", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "DDA97CA4864CDFE06EAF70A0EC0D7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8EA2B7CA516745BFEAFC49904B496089", 14},
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841D02DC09FBDC118597196A0B32", 10},
  };
  for (const auto& v : vectors) {
    auto c = Keyed(TCipher_Rijndael::Class(), Unhex(v.key), std::string(16, '\0'), cmECBx);
    EXPECT_EQ(Hex(Code(*c, Unhex(v.pt), true)), v.ct);
    // The round count shows which key size was chosen: 10, 12 or 14 for 16, 24 or 32 bytes.
    EXPECT_EQ(static_cast<TCipher_Rijndael&>(*c).Rounds(), v.rounds);
    // An encoding message must be ended before the same instance may decode; the key stays in
    // place.
    c->Complete();
    // Passing the expected text through Unhex and Hex gives it the upper-case digits that Hex
    // produces, as the table holds it in lower case.
    EXPECT_EQ(Hex(Code(*c, Unhex(v.ct), false)), Hex(Unhex(v.pt)));
  }
  // A 17-byte key is AES-192 with seven zero bytes; a 5-byte key AES-128 with zeros.
  const std::string k17 = qcltest::RandomBytes(17, 3), pt = qcltest::RandomBytes(64, 4);
  auto c = Keyed(TCipher_Rijndael::Class(), k17, std::string(16, '\0'), cmECBx);
  EXPECT_EQ(static_cast<TCipher_Rijndael&>(*c).Rounds(), 12);
  EXPECT_EQ(Code(*c, pt, true), OpenSsl(EVP_aes_192_ecb(), k17 + std::string(7, '\0'), "", pt, true));
  auto c5 = Keyed(TCipher_Rijndael::Class(), "abcde", std::string(16, '\0'), cmECBx);
  EXPECT_EQ(Code(*c5, pt, true), OpenSsl(EVP_aes_128_ecb(), std::string("abcde") + std::string(11, '\0'), "", pt, true));
}

TEST(QclTwofish, PublishedTables) {
  // The iterated known-answer tables: the next plain text is the last cipher text, and the next
  // key is the last plain text followed by the start of the last key.
  const struct { size_t keyLen; const char* ct1; const char* ct2; const char* ct3; const char* ct49; } tables[] = {
      {16, "9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419",
       "019F9809DE1711858FAAC3A3BA20FBC3", "5D9D4EEFFA9151575524F115815A12E0"},
      {24, "EFA71F788965BD4453F860178FC19101", "88B2B2706B105E36B446BB6D731A1E88",
       "39DA69D6BA4997D585B6DC073CA341B2", "E75449212BEEF9F4A390BD860A640941"},
      {32, "57FF739D4DC92C1BD7FC01700CC8216F", "D43BB7556EA32E46F2A282B7D45B4E0D",
       "90AFE91BB288544F2C32DC239B2635E6", "37FE26FF1CF66175F5DDF4C33B97A205"},
  };
  for (const auto& t : tables) {
    std::string key(t.keyLen, '\0'), pt(16, '\0'), prevPt;
    for (int i = 1; i <= 49; ++i) {
      auto c = Keyed(TCipher_Twofish::Class(), key, std::string(16, '\0'), cmECBx);
      const std::string ct = Code(*c, pt, true);
      c->Complete();
      // Each step is also decoded, so all 49 key and text pairs of a key size are checked in both
      // directions, though the table holds four of them.
      EXPECT_EQ(Code(*c, ct, false), pt);
      if (i == 1) {
        EXPECT_EQ(Hex(ct), t.ct1) << t.keyLen;
      }
      if (i == 2) {
        EXPECT_EQ(Hex(ct), t.ct2) << t.keyLen;
      }
      if (i == 3) {
        EXPECT_EQ(Hex(ct), t.ct3) << t.keyLen;
      }
      if (i == 49) {
        EXPECT_EQ(Hex(ct), t.ct49) << t.keyLen;
      }
      // The key must be renewed while pt still holds this step's plain text. A 24-byte key becomes
      // those 16 bytes followed by the first 8 of the old key; a 16-byte key is replaced entirely.
      key = (pt + key).substr(0, t.keyLen);
      pt = ct;
    }
  }
}

#ifdef QCL_HAVE_GCRYPT
TEST(QclTwofish, AgreesWithLibgcrypt) {
  // libgcrypt expects this call before its other functions, as it also initialises the library.
  ASSERT_TRUE(gcry_check_version(nullptr));
  // libgcrypt has Twofish for 128-bit and 256-bit keys, so the 24-byte size is covered by the
  // published tables alone.
  for (size_t keyLen : {16u, 32u}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      const std::string key = qcltest::RandomBytes(keyLen, seed), pt = qcltest::RandomBytes(48, seed + 100);
      gcry_cipher_hd_t h;
      ASSERT_EQ(gcry_cipher_open(&h, keyLen == 16 ? GCRY_CIPHER_TWOFISH128 : GCRY_CIPHER_TWOFISH,
                                 GCRY_CIPHER_MODE_ECB, 0), 0u);
      ASSERT_EQ(gcry_cipher_setkey(h, key.data(), keyLen), 0u);
      std::string expect(48, '\0');
      gcry_cipher_encrypt(h, expect.data(), 48, pt.data(), 48);
      gcry_cipher_close(h);
      auto c = Keyed(TCipher_Twofish::Class(), key, std::string(16, '\0'), cmECBx);
      EXPECT_EQ(Hex(Code(*c, pt, true)), Hex(expect)) << keyLen << " " << seed;
    }
  }
}
#endif

TEST(QclTea, ModelRoundsAndShortKeys) {
  for (bool tean : {false, true}) {
    const TQCLClass cls = tean ? TCipher_TEAN::Class() : TCipher_TEA::Class();
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      const std::string key = qcltest::RandomBytes(16, seed), pt = qcltest::RandomBytes(64, seed + 9);
      auto c = Keyed(cls, key, std::string(8, '\0'), cmECBx);
      EXPECT_EQ(static_cast<TCipher_TEA&>(*c).Rounds(), 16);
      const std::string ct = Code(*c, pt, true);
      const BlockFn E = TeaBlock(tean, true, key);
      std::string expect;
      // The model takes a single block, so the 64 bytes are coded as eight separate blocks and
      // joined, which is what ECB does.
      for (size_t i = 0; i < 64; i += 8) expect += S(E(B(pt.substr(i, 8))));
      EXPECT_EQ(Hex(ct), Hex(expect)) << cls->Name;
      c->Complete();
      EXPECT_EQ(Code(*c, ct, false), pt);
    }
    // All zero: decrypting the output gives the block back.
    auto z = Keyed(cls, std::string(16, '\0'), std::string(8, '\0'), cmECBx);
    const std::string zct = Code(*z, std::string(8, '\0'), true);
    z->Complete();
    EXPECT_EQ(Code(*z, zct, false), std::string(8, '\0'));
    // A 10-byte key is that key with six zero bytes.
    const std::string k10 = qcltest::RandomBytes(10, 77), pt = qcltest::RandomBytes(16, 78);
    auto a = Keyed(cls, k10, std::string(8, '\0'), cmECBx);
    auto b = Keyed(cls, k10 + std::string(6, '\0'), std::string(8, '\0'), cmECBx);
    EXPECT_EQ(Code(*a, pt, true), Code(*b, pt, true));
  }
  auto tea = TQCLCipher::New(TCipher_TEA::Class());
  auto& t = static_cast<TCipher_TEA&>(*tea);
  t.SetRounds(8);
  // Round counts are held within 16 to 32: 8 is raised to 16, 40 is lowered to 32, and 20 is kept.
  EXPECT_EQ(t.Rounds(), 16);
  t.SetRounds(40);
  EXPECT_EQ(t.Rounds(), 32);
  t.SetRounds(20);
  EXPECT_EQ(t.Rounds(), 20);
  // Changing the rounds in mid-message ends the message first.
  tea->Init(std::string(16, 'k'), "", 0xFF);
  tea->SetMode(cmCFBx);
  // cmCFBx needs no whole blocks, so three bytes leave the message open, and the change of rounds
  // has something to end.
  Code(*tea, "abc", true);
  t.SetRounds(24);
  EXPECT_EQ(tea->State(), cpDone);
}

TEST(QclModes, AesModesAgreeWithOpenSsl) {
  const std::string key = qcltest::RandomBytes(32, 21), iv = qcltest::RandomBytes(16, 22);
  // The CPU's AES instructions and the portable code give the same bytes.
  for (bool accelerated : {true, false})
  for (size_t size : {16u, 32u, 160u, 8192u}) {
    // The switch belongs to no cipher object and stays as set, so it is turned on again after the
    // loops; otherwise later tests would run on the portable code.
    qp::prim::SetAccelerationEnabled(accelerated);
    const std::string pt = qcltest::RandomBytes(size, uint32_t(size));
    const struct { TCipherMode mode; const EVP_CIPHER* evp; } pairs[] = {
        {cmECBx, EVP_aes_256_ecb()}, {cmCBCx, EVP_aes_256_cbc()}, {cmCFB8, EVP_aes_256_cfb8()},
        {cmCFBx, EVP_aes_256_cfb128()}, {cmOFBx, EVP_aes_256_ofb()},
    };
    for (const auto& p : pairs) {
      auto c = Keyed(TCipher_Rijndael::Class(), key, iv, p.mode);
      const std::string ct = Code(*c, pt, true);
      // ECB has no start value, so the oracle gets an empty one; the instance is keyed with iv all
      // the same and must ignore it.
      EXPECT_EQ(Hex(ct), Hex(OpenSsl(p.evp, key, p.evp == EVP_aes_256_ecb() ? "" : iv, pt, true)))
          << CipherModeName(p.mode) << " " << size;
      c->Complete();
      EXPECT_EQ(Code(*c, ct, false), pt) << CipherModeName(p.mode);
    }
  }
  qp::prim::SetAccelerationEnabled(true);
  // The encrypted-file form: empty IV with filler 0xFF, and a tail that is not a whole block:
  // CBC over the blocks, then CFB-8 from the last cipher block.
  const std::string pt = qcltest::RandomBytes(37, 23);
  auto c = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  const std::string derivedIv = OpenSsl(EVP_aes_256_ecb(), key, "", std::string(16, '\xFF'), true);
  // IV() returns the value after enciphering, not the filler bytes themselves.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->IV()), 16), derivedIv);
  const std::string ct = Code(*c, pt, true);
  const std::string head = OpenSsl(EVP_aes_256_cbc(), key, derivedIv, pt.substr(0, 32), true);
  // The 37 bytes split into 32 and 5. The second 16 bytes of head are the last cipher block, which
  // becomes the start value for the tail.
  const std::string tail = OpenSsl(EVP_aes_256_cfb8(), key, head.substr(16), pt.substr(32), true);
  EXPECT_EQ(Hex(ct), Hex(head + tail));
  EXPECT_EQ(c->State(), cpPadded);
  c->Complete();
  std::string inPlace = ct;
  // Ending the message made the chain start again from the start value, so no new Init is needed.
  // Source and destination are the same buffer.
  c->DecryptData(inPlace.data(), inPlace.data(), 37);
  EXPECT_EQ(inPlace, pt);
}

TEST(QclModes, EveryModeAndCipherAgreesWithTheModel) {
  struct Case { TQCLClass cls; size_t keyLen; };
  const Case cases[] = {{TCipher_Rijndael::Class(), 32}, {TCipher_Rijndael::Class(), 16},
                        {TCipher_Twofish::Class(), 32},  {TCipher_TEA::Class(), 16},
                        {TCipher_TEAN::Class(), 16}};
  for (const Case& cs : cases) {
    const std::string key = qcltest::RandomBytes(cs.keyLen, 31);
    // The block size comes from the class traits; it is 8 bytes for the TEA classes and 16 for the
    // other two, and it also sets the length of the start value.
    const size_t n = size_t(TQCLCipher::TraitsOf(cs.cls).BufferBytes);
    BlockFn E, D;
    if (cs.cls == TCipher_Rijndael::Class()) {
      E = AesBlock(true, key);
      D = AesBlock(false, key);
    } else if (cs.cls == TCipher_Twofish::Class()) {
      // Twofish blocks come from the library itself, so this case checks the modes around the
      // block function; the function is compared with published values in its own test.
      E = OwnBlock(cs.cls, true, key);
      D = OwnBlock(cs.cls, false, key);
    } else {
      const bool tean = cs.cls == TCipher_TEAN::Class();
      E = TeaBlock(tean, true, key);
      D = TeaBlock(tean, false, key);
    }
    const std::string iv = qcltest::RandomBytes(n, 32);
    for (TCipherMode m : kModes) {
      // For a 16-byte block the lengths are 0, 1, 15, 16, 21, 48 and 83: nothing, a tail alone,
      // whole blocks alone, and blocks followed by a tail.
      for (size_t size : {size_t(0), size_t(1), n - 1, n, n + 5, 3 * n, 5 * n + 3}) {
        // ECB raises an error for a length that is not a whole number of blocks.
        if (m == cmECBx && size % n) continue;
        const std::string pt = qcltest::RandomBytes(size, uint32_t(size + 40));
        auto c = Keyed(cs.cls, key, iv, m);
        const std::string ct = Code(*c, pt, true);
        EXPECT_EQ(Hex(ct), Hex(S(ModelCode(m, E, D, B(iv), B(pt), true))))
            << cs.cls->Name << " " << CipherModeName(m) << " " << size;
        c->Complete();
        EXPECT_EQ(Code(*c, ct, false), pt) << cs.cls->Name << " " << CipherModeName(m) << " " << size;
        c->Complete();
        std::string inPlace = ct;
        // In place, the output overwrites the cipher text that the next block or byte still needs
        // as feedback, so the decoder must save it first.
        c->DecryptData(inPlace.data(), inPlace.data(), ptrdiff_t(size));
        EXPECT_EQ(inPlace, pt) << "in place " << cs.cls->Name << " " << CipherModeName(m);
      }
    }
  }
}

TEST(QclModes, SplittingIntoCalls) {
  const std::string key = qcltest::RandomBytes(32, 41), pt = qcltest::RandomBytes(100, 42);
  // These six modes can stop at an arbitrary byte and go on in the next call. The cuts at 7 and 57
  // fall inside 16-byte blocks, so the position within the key block must survive between calls.
  for (TCipherMode m : {cmCFBx, cmOFBx, cmCFSx, cmCFB8, cmOFB8, cmCFS8}) {
    auto whole = Keyed(TCipher_Rijndael::Class(), key, "", m);
    const std::string one = Code(*whole, pt, true);
    auto split = Keyed(TCipher_Rijndael::Class(), key, "", m);
    std::string parts = Code(*split, pt.substr(0, 7), true);
    parts += Code(*split, pt.substr(7, 50), true);
    parts += Code(*split, pt.substr(57), true);
    EXPECT_EQ(parts, one) << CipherModeName(m);
  }
  // CBCx: a call that ends on a partial block pads and ends the message.
  auto cbc = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  // Twenty bytes are one block and four left over, and those four close the message to further
  // data.
  Code(*cbc, pt.substr(0, 20), true);
  EXPECT_EQ(QclError([&] { Code(*cbc, pt.substr(20), true); }),
            "Cipher has already been padded, cannot process message");
}

TEST(QclModes, StateMachineAndErrors) {
  const std::string key(32, 'k');
  auto c = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  // Size 0 codes nothing but opens the message.
  Code(*c, "", true);
  EXPECT_EQ(c->State(), cpEncoding);
  // An open message keeps its direction, and even an empty first call has fixed it.
  EXPECT_EQ(QclError([&] { Code(*c, "abc", false); }), "Cipher is not in valid state for this action");
  c->Complete();
  EXPECT_EQ(c->State(), cpDone);
  // Five bytes: no block is chained, all five go through CFB-8 from the IV.
  const std::string five = Code(*c, "hello", true);
  EXPECT_EQ(c->State(), cpPadded);
  EXPECT_EQ(QclError([&] { Code(*c, "x", true); }), "Cipher has already been padded, cannot process message");
  const std::string iv(reinterpret_cast<const char*>(c->IV()), 16);
  // With no whole block before it, the tail starts from the start value itself, so the result
  // equals plain CFB-8 over all five bytes.
  EXPECT_EQ(five, OpenSsl(EVP_aes_256_cfb8(), key, iv, "hello", true));
  c->Complete();
  EXPECT_EQ(Code(*c, five, false), "hello");
  // One zero block under the 0xFF-filled, enciphered IV gives E(E(FF..FF)).
  auto z = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  const std::string e1 = OpenSsl(EVP_aes_256_ecb(), key, "", std::string(16, '\xFF'), true);
  EXPECT_EQ(Code(*z, std::string(16, '\0'), true), OpenSsl(EVP_aes_256_ecb(), key, "", e1, true));
  // Changing the mode in mid-message ends it.
  z->SetMode(cmCFB8);
  EXPECT_EQ(z->State(), cpDone);

  auto fresh = TQCLCipher::New(TCipher_Rijndael::Class());
  EXPECT_EQ(fresh->Mode(), cmCTSx);
  EXPECT_EQ(QclError([&] { Code(*fresh, "abc", true); }), "Cipher is not in valid state for this action");
  // Ending a message that never had a key does not open the way to coding without one.
  fresh->Complete();
  EXPECT_EQ(fresh->State(), cpNew);
  EXPECT_EQ(QclError([&] { Code(*fresh, "abc", true); }), "Cipher is not in valid state for this action");
  // Wiping takes the instance back to the state without a key, and the Complete that follows must
  // not make it usable.
  z->WipeKey();
  z->Complete();
  EXPECT_EQ(QclError([&] { Code(*z, "abc", false); }), "Cipher is not in valid state for this action");
  // The largest Rijndael key is 32 bytes. One byte more is refused, and the instance remains
  // without a usable key.
  EXPECT_EQ(QclError([&] { fresh->Init(std::string(33, 'k'), "", 0); }),
            "Keymaterial is too large for use (Security Issue)");
  EXPECT_EQ(fresh->State(), cpNew);
  // The key is acceptable this time, but a start value longer than the 16-byte block makes the
  // whole Init fail.
  EXPECT_EQ(QclError([&] { fresh->Init(key, std::string(17, 'i'), 0); }),
            "Initvector is too large for use (Security Issue)");
  EXPECT_EQ(fresh->State(), cpNew);
  auto ecb = Keyed(TCipher_Rijndael::Class(), key, "", cmECBx);
  EXPECT_EQ(QclError([&] { Code(*ecb, std::string(20, 'x'), true); }),
            "Message length for cmECBx must be a multiple of 16 bytes");
  // The refused length still counts as the end of the data, so Complete has to be called before
  // this instance codes again.
  EXPECT_EQ(ecb->State(), cpPadded);
  auto tea = Keyed(TCipher_TEAN::Class(), std::string(16, 'k'), "", cmECBx);
  // The message names the cipher's own block size: 12 bytes are one and a half TEAN blocks.
  EXPECT_EQ(QclError([&] { Code(*tea, std::string(12, 'x'), true); }),
            "Message length for cmECBx must be a multiple of 8 bytes");
  // A short IV keeps filler bytes at its end.
  auto shortIv = Keyed(TCipher_Rijndael::Class(), key, "abc", cmCBCx);
  // A start value that is not empty is used without being enciphered, so the three given bytes and
  // the filler are visible as they are.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(shortIv->IV()), 16), "abc" + std::string(13, '\xFF'));

  // The default cipher is a global slot. It is put back at the end because other tests ask for the
  // default class.
  const TQCLClass saved = DefaultCipherSlot;
  MakeDefaultCipherClass(nullptr);
  EXPECT_EQ(QclError([] { CipherClassOrDefault(nullptr); }), "No default cipher has been registered");
  MakeDefaultCipherClass(saved);
}

TEST(QclModes, KeyMaterialIsWiped) {
  for (TQCLClass cls : {TCipher_Rijndael::Class(), TCipher_Twofish::Class(), TCipher_TEAN::Class()}) {
    auto c = Keyed(cls, std::string(16, 'k'), "", cmCBCx);
    // The address is taken once and read again after the wipe and after the refused Init, so the
    // same memory is checked each time.
    const uint8_t* data = c->DataBlock();
    bool anySet = false;
    for (int i = 0; i < c->DataSize(); ++i) anySet |= data[i] != 0;
    // Without this check, the search for leftover bytes would also pass on a block that had never
    // been filled.
    EXPECT_TRUE(anySet);
    c->WipeKey();
    EXPECT_EQ(c->State(), cpNew);
    for (int i = 0; i < c->DataSize(); ++i) ASSERT_EQ(data[i], 0) << cls->Name << " byte " << i;
    // A refused key leaves nothing of the earlier key either.
    c->Init(std::string(16, 'k'), "", 0xFF);
    // Forty bytes are too many for all three ciphers. The refusal must still clear the key that
    // was set just before.
    EXPECT_NE(QclError([&] { c->Init(std::string(40, 'k'), "", 0); }), "");
    for (int i = 0; i < c->DataSize(); ++i) ASSERT_EQ(data[i], 0) << cls->Name << " byte " << i;
  }
  // The AES round keys, kept in the shared core's layout beside the data block, go as well:
  // a wiped schedule enciphers nothing but zeros.
  struct OpenRijndael : TCipher_Rijndael {
    using TCipher_Rijndael::EncipherBlocks;
  } r;
  r.Init(std::string(32, 'k'), "", 0xFF);
  const std::string pt(16, 'p');
  std::string out(16, '\0');
  r.EncipherBlocks(pt.data(), out.data(), 16);
  EXPECT_NE(out, std::string(16, '\0'));
  r.WipeKey();
  // The block function is called directly because EncryptData would raise after the wipe; this way
  // the cleared round keys can be seen at work.
  r.EncipherBlocks(pt.data(), out.data(), 16);
  EXPECT_EQ(out, std::string(16, '\0'));
}

namespace {
// Stores the reported positions and can cancel on demand. throwAt counts reports from 1, and a
// negative value means no cancelling. The position is stored before the throw, so the cancelled
// report is in the list too.
struct Recorder : ICipherProgress {
  std::vector<int64_t> positions;
  int64_t min = -1, max = -1;
  int throwAt = -1;
  void Progress(int64_t Min, int64_t Max, int64_t Pos) override {
    min = Min;
    max = Max;
    positions.push_back(Pos);
    if (throwAt >= 0 && int(positions.size()) == throwAt) throw std::runtime_error("cancelled");
  }
};
}  // namespace

TEST(QclStreams, ChunksProgressAndIndependenceOfChunkSize) {
  const std::string key = qcltest::RandomBytes(32, 51), pt = qcltest::RandomBytes(20000, 52);
  auto whole = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  const std::string one = Code(*whole, pt, true);

  auto c = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  std::istringstream in(pt);
  std::ostringstream out;
  Recorder rec;
  // A count of -1 codes the stream to its end.
  c->EncipherStream(in, out, -1, &rec);
  EXPECT_EQ(out.str(), one);
  // The start is reported first and then the position after each chunk of 8192; the last chunk has
  // 3616 bytes.
  EXPECT_EQ(rec.positions, (std::vector<int64_t>{0, 8192, 16384, 20000}));
  EXPECT_EQ(rec.min, 0);
  EXPECT_EQ(rec.max, 20000);

  // Decoding with other chunk sizes that are multiples of the block gives the plain text back;
  // 100 is rounded up to 112.
  for (int32_t chunk : {16, 100, 4096, 65536, 0}) {
    // The chunk size is a global. The value 0 has to come last in the list, since it sets the size
    // back to 8192, which the failure test below counts on. Without rounding up, a chunk of 100
    // would be six blocks and 4 bytes, which would pad the message and make the next chunk fail.
    CipherStreamChunkSize = chunk;
    auto d = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
    std::istringstream cin(one);
    std::ostringstream pout;
    d->DecipherStream(cin, pout, -1, nullptr);
    EXPECT_EQ(pout.str(), pt) << chunk;
    auto e = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
    std::istringstream pin(pt);
    std::ostringstream cout2;
    e->EncipherStream(pin, cout2, -1, nullptr);
    EXPECT_EQ(cout2.str(), one) << chunk;
  }
  EXPECT_EQ(CipherStreamChunkSize, 8192);  // 0 was taken as 8192 and stored back

  // From a position inside the stream, a given count.
  auto p = Keyed(TCipher_TEAN::Class(), std::string(16, 'k'), "", cmCBCx);
  std::istringstream pin("HEADER" + pt);
  // Coding starts at the current read position, and the reported limits are positions in the
  // stream: 6 to 1006 for 1000 bytes.
  pin.seekg(6);
  std::ostringstream pout;
  Recorder rec2;
  p->EncipherStream(pin, pout, 1000, &rec2);
  EXPECT_EQ(rec2.min, 6);
  EXPECT_EQ(rec2.max, 1006);
  // A thousand bytes fit into one chunk, so there is a report at the start and one at the end.
  EXPECT_EQ(rec2.positions, (std::vector<int64_t>{6, 1006}));
  auto q = Keyed(TCipher_TEAN::Class(), std::string(16, 'k'), "", cmCBCx);
  EXPECT_EQ(pout.str(), Code(*q, pt.substr(0, 1000), true));

  // Nothing to code: nothing reported.
  std::istringstream empty("");
  std::ostringstream eout;
  Recorder none;
  Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx)->EncipherStream(empty, eout, -1, &none);
  EXPECT_TRUE(none.positions.empty());
}

TEST(QclStreams, FailuresStillReportTheEnd) {
  const std::string key(32, 'k'), pt = qcltest::RandomBytes(20000, 61);
  Recorder cancel;
  // The second report comes after the first chunk has been written, so the run is cancelled with
  // 8192 bytes in the output.
  cancel.throwAt = 2;
  auto c = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  std::istringstream in(pt);
  std::ostringstream out;
  EXPECT_THROW(c->EncipherStream(in, out, -1, &cancel), std::runtime_error);
  // The end position is reported even after the cancelling exception. The recorder throws at
  // exactly its second report, so this third one passes and the first exception reaches the
  // caller.
  EXPECT_EQ(cancel.positions, (std::vector<int64_t>{0, 8192, 20000}));
  EXPECT_EQ(out.str().size(), 8192u);  // what was written stays written

  // A short source raises the read error after the last report.
  Recorder rec;
  auto d = Keyed(TCipher_Rijndael::Class(), key, "", cmCBCx);
  std::istringstream shortIn(pt.substr(0, 100));
  std::ostringstream sout;
  // The source holds 100 bytes while 500 are asked for, and the final report still names the
  // requested end.
  EXPECT_THROW(d->EncipherStream(shortIn, sout, 500, &rec), std::runtime_error);
  EXPECT_EQ(rec.positions.back(), 500);
}

TEST(QclModes, NothingOfAKeyOrDigestOutlivesItsObject) {
  const std::string key = "0123456789abcdefFEDCBA9876543210";  // the first round keys are the key itself
  // The buffer has room and alignment for either object, and outlives both, so the memory can be
  // inspected after each destructor.
  alignas(std::max_align_t) unsigned char mem[sizeof(TCipher_Rijndael) + sizeof(THash_SHA1)];
  auto* c = ::new (mem) TCipher_Rijndael;
  c->Init(key, "", 0xFF);
  const std::string raw(reinterpret_cast<char*>(mem), sizeof(TCipher_Rijndael));
  // Finding the key while the object is alive proves that the search works; otherwise its absence
  // later would show nothing.
  ASSERT_NE(raw.find(key.substr(0, 16)), std::string::npos);  // the round keys live in the object
  c->~TCipher_Rijndael();
  const std::string after(reinterpret_cast<char*>(mem), sizeof(TCipher_Rijndael));
  EXPECT_EQ(after.find(key.substr(0, 16)), std::string::npos);

  // The same storage is used again, which is allowed because the cipher has already been
  // destroyed.
  auto* h = ::new (mem) THash_SHA1;
  h->Init();
  h->Feed("abc", 3);
  h->Complete();
  // The digest is copied before the destructor runs, as the object must not be asked for it
  // afterwards.
  const std::string digest(reinterpret_cast<const char*>(h->Digest()), 20);
  h->~THash_SHA1();
  const std::string hashMem(reinterpret_cast<char*>(mem), sizeof(THash_SHA1));
  // The first 8 of the 20 digest bytes are enough to recognise a leftover copy.
  EXPECT_EQ(hashMem.find(digest.substr(0, 8)), std::string::npos);
}
