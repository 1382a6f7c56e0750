// Hash classes against OpenSSL and the published vectors, the framework's rules, and the key
// derivation against a model over OpenSSL's SHA-512.
#include <openssl/evp.h>

#include "crypto/core/qpprim.h"
#include "tests/qcl/qcl_test_util.h"

using namespace qcl;
using qcltest::Hex;
using qcltest::QclError;

namespace {

// The buffer has room for the largest digest OpenSSL knows; len then says how many bytes this one
// filled.
std::string OpenSslDigest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

// A null format returns the raw digest bytes, not text.
std::string Digest(TQCLClass h, const std::string& s) {
  return TQCLHash::DigestString(h, s, nullptr);
}

}  // namespace

TEST(QclHash, ShaFamilyEqualsOpenSslForEverySplitSize) {
  const struct { TQCLClass cls; const EVP_MD* md; } hashes[] = {
      {THash_SHA1::Class(), EVP_sha1()},
      {THash_SHA256::Class(), EVP_sha256()},
      {THash_SHA384::Class(), EVP_sha384()},
      {THash_SHA512::Class(), EVP_sha512()},
  };
  const std::string data = qcltest::RandomBytes(5000, 11);
  // Both code paths must match OpenSSL. The switch outlasts the loop, so it is turned back on
  // afterwards for the tests that follow.
  for (bool accelerated : {true, false}) {
    qp::prim::SetAccelerationEnabled(accelerated);
    for (const auto& h : hashes) {
      // SHA-1 and SHA-256 pad 64-byte blocks with one byte and an 8-byte length: 55 bytes just fit
      // in one block, 56 need a second. 127 and 128 lie at the block edge of SHA-384 and SHA-512.
      for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u}) {
        // Totals around the block edges as well as a long message.
        for (size_t total : {split, split + 1, 2 * split + 3, size_t(5000)}) {
          auto obj = TQCLHash::New(h.cls);
          obj->Init();
          // Feeds split bytes at a time with a shorter last piece: split 55 and total 113 give
          // feeds of 55, 55 and 3.
          for (size_t off = 0; off < total; off += split)
            obj->Feed(data.data() + off, static_cast<ptrdiff_t>(std::min(split, total - off)));
          obj->Complete();
          const std::string ours(reinterpret_cast<const char*>(obj->Digest()), size_t(obj->DigestLength()));
          EXPECT_EQ(Hex(ours), Hex(OpenSslDigest(h.md, data.substr(0, total))))
              << h.cls->Name << " split " << split << " total " << total << " accel " << accelerated;
        }
      }
    }
  }
  qp::prim::SetAccelerationEnabled(true);
  EXPECT_EQ(TQCLHash::DigestString(THash_SHA512::Class(), "secret", TFormat_HEX::Class()),
            Hex(OpenSslDigest(EVP_sha512(), "secret")));
  EXPECT_EQ(Hex(Digest(THash_SHA256::Class(), "")), Hex(OpenSslDigest(EVP_sha256(), "")));
}

TEST(QclHash, Sha0AndWhirlpool0PublishedVectors) {
  EXPECT_EQ(Hex(Digest(THash_SHA::Class(), "abc")), "0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880");
  EXPECT_EQ(Hex(Digest(THash_SHA::Class(), "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "D2516EE1ACFA5BAF33DFC1C471E438449EF134C8");
  // A million bytes in one call runs through many blocks and needs more than 16 bits of the length
  // count.
  EXPECT_EQ(Hex(Digest(THash_SHA::Class(), std::string(1000000, 'a'))),
            "3232AFFA48628A26653B5AAA44541FD90D690603");
  // SHA-0 and SHA-1 differ on the same input.
  EXPECT_EQ(Hex(Digest(THash_SHA1::Class(), "abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");

  EXPECT_EQ(Hex(Digest(THash_Whirlpool::Class(), "")),
            "B3E1AB6EAF640A34F784593F2074416ACCD3B8E62C620175FCA0997B1BA23473"
            "39AA0D79E754C308209EA36811DFA40C1C32F1A2B9004725D987D3635165D3C8");
  EXPECT_EQ(Hex(Digest(THash_Whirlpool::Class(), "The quick brown fox jumps over the lazy dog")),
            "4F8F5CB531E3D49A61CF417CD133792CCFA501FD8DA53EE368FED20E5FE0248C"
            "3A0B64F98A6533CEE1DA614C3A8DDEC791FF05FEE6D971D57C1348320F4EB42D");
  // Feeds split across the 32-byte length field give the one-feed digest.
  const std::string data = qcltest::RandomBytes(300, 5);
  auto h = TQCLHash::New(THash_Whirlpool::Class());
  h->Init();
  // 31 does not divide the buffer sizes, so pieces straddle their edges: 300 bytes go in as nine
  // feeds of 31 and one of 21.
  for (size_t off = 0; off < data.size(); off += 31) h->Feed(data.data() + off, std::min<ptrdiff_t>(31, ptrdiff_t(data.size() - off)));
  h->Complete();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->Digest()), 64), Digest(THash_Whirlpool::Class(), data));
}

TEST(QclHash, FrameworkRules) {
  auto h = TQCLHash::New(THash_SHA1::Class());
  h->Feed("x", 0);  // nothing fed, nothing checked
  // One real byte is enough to trigger the check that the empty feed above passes by.
  EXPECT_EQ(QclError([&] { h->Feed("x", 1); }), "Hash must be initialized");
  h->Init();
  h->Feed("abc", 3);
  h->Complete();
  // Complete closes the object to further feeds until the next Init, but the digest stays
  // readable, in whichever format is asked for.
  EXPECT_EQ(QclError([&] { h->Feed("x", 1); }), "Hash must be initialized");
  EXPECT_EQ(h->DigestAsText(TFormat_HEXL::Class()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The object serves again after Init.
  h->Init();
  h->Feed("abc", 3);
  h->Complete();
  EXPECT_EQ(h->DigestAsText(TFormat_HEX::Class()), "A9993E364706816ABA3E25717850C26C9CD0D89D");

  // Another padding byte changes the digest; left at 0 it becomes 0x80.
  auto p = TQCLHash::New(THash_SHA256::Class());
  // Set before Init, which must keep it: if Init put the default back, the digest would equal the
  // ordinary one and the check below would fail.
  p->SetPaddingByte(0x01);
  p->Init();
  p->Feed("abc", 3);
  p->Complete();
  EXPECT_NE(p->DigestAsText(nullptr), Digest(THash_SHA256::Class(), "abc"));
  auto q = TQCLHash::New(THash_SHA256::Class());
  q->Init();
  q->Complete();
  EXPECT_EQ(q->PaddingByte(), 0x80);

  EXPECT_EQ(TQCLHash::DigestLengthOf(THash_SHA384::Class()), 48);
  EXPECT_EQ(TQCLHash::BlockLengthOf(THash_SHA384::Class()), 128);
  EXPECT_EQ(TQCLHash::DigestLengthOf(THash_Whirlpool::Class()), 64);
  EXPECT_EQ(TQCLHash::DigestLengthOf(THash_SHA::Class()), 20);

  // The default hash class is shared state, so it is saved here and put back at the end; otherwise
  // later tests would run without a default.
  const TQCLClass saved = DefaultHashSlot;
  MakeDefaultHashClass(nullptr);
  EXPECT_EQ(QclError([] { HashClassOrDefault(nullptr); }), "No default hash are registered");
  MakeDefaultHashClass(saved);
}

namespace {

// Reaches the bit counter, to show what happens near its limits without feeding 2^64 bits.
struct CountedSha1 : THash_SHA1 {
  // The count is kept in 32-bit words, lowest first, so word i weighs 2^(32*i).
  void SetCountWord(int i, uint32_t v) { FBitCount[i] = v; }
};
struct CountedSha512 : THash_SHA512 {
  void SetCountWord(int i, uint32_t v) { FBitCount[i] = v; }
};

}  // namespace

TEST(QclHash, BitCounterLimits) {
  CountedSha1 sha1;
  sha1.Init();
  sha1.SetCountWord(2, 1);  // 2^64 bits: too many for a 64-bit length field
  EXPECT_EQ(QclError([&] { sha1.Complete(); }), "Hash function have to many bits processed");
  CountedSha512 sha512;
  sha512.Init();
  // With all eight words full the count is 2^256 - 1, so the 8 bits of one more byte overflow it.
  // That is noticed in Feed, while the SHA-1 limit above is noticed only in Complete.
  for (int i = 0; i < 8; ++i) sha512.SetCountWord(i, 0xFFFFFFFF);
  EXPECT_EQ(QclError([&] { sha512.Feed("x", 1); }), "Hash function have to many bits processed");
  // SHA-512 takes a count above 2^64 into its 128-bit length field.
  CountedSha512 big;
  big.Init();
  big.SetCountWord(2, 1);
  // Passing means that nothing is thrown; the digest itself is not compared.
  big.Complete();
}

namespace {

// The derivation as described, over OpenSSL's SHA-512.
std::string ModelDerive(const std::string& data, const std::string& seed, size_t mask, uint32_t index) {
  // Numbers enter the hash as four bytes, high byte first: 1 becomes 00 00 00 01.
  auto be = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string out;
  // mask is the number of bytes to derive. Each round makes one byte and hashes all the bytes made
  // before it, so the rounds cannot be reordered.
  for (size_t i = 0; i < mask; ++i) {
    // Each length goes in ahead of its string, so moving a byte from the end of data to seed
    // changes the message even where the joined text would look alike.
    const std::string msg = be(uint32_t(i)) + out + be(index) + be(uint32_t(seed.size())) + seed +
                            be(uint32_t(data.size())) + data;
    const std::string d = OpenSslDigest(EVP_sha512(), msg);
    // The 64 digest bytes are folded into one by XOR.
    char x = 0;
    for (char c : d) x ^= c;
    out += x;
  }
  return out;
}

}  // namespace

TEST(QclHash, KeyDerivation) {
  const TQCLClass H = THash_SHA512::Class();
  const std::string pw = "pässword", salt = qcltest::RandomBytes(16, 12);
  const std::string k32 = TQCLHash::DeriveKey(H, pw, salt, 32, nullptr, 1);
  EXPECT_EQ(Hex(k32), Hex(ModelDerive(pw, salt, 32, 1)));
  // The requested length is not part of the hashed message and each byte depends only on earlier
  // ones, so a shorter key is a prefix of a longer one.
  EXPECT_EQ(TQCLHash::DeriveKey(H, pw, salt, 16, nullptr, 1), k32.substr(0, 16));
  // The index goes into every round, so one password and salt can give several different keys.
  EXPECT_NE(TQCLHash::DeriveKey(H, pw, salt, 32, nullptr, 2), k32);
  // Data and seed take different places in the message, so swapping them gives another key.
  EXPECT_NE(TQCLHash::DeriveKey(H, salt, pw, 32, nullptr, 1), k32);
  // The format is applied to the finished key; the length still counts raw bytes, so 32 gives 64
  // hex digits.
  EXPECT_EQ(TQCLHash::DeriveKey(H, pw, salt, 32, TFormat_HEX::Class(), 1), Hex(k32));
  // A length of zero or below yields an empty string rather than an error, with or without a
  // format.
  EXPECT_EQ(TQCLHash::DeriveKey(H, pw, salt, 0, nullptr, 1), "");
  EXPECT_EQ(TQCLHash::DeriveKey(H, pw, salt, -4, TFormat_HEX::Class(), 1), "");
}
