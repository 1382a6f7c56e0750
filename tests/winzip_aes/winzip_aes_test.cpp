// WinZip AES entries: key derivation, interchange with 7zz in both
// directions, verifier and authentication-code failures, restart and pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/crypt/AES.h"
#include "engine/io/Streams.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

using qp::test::ReadBytes;
using qp::test::WriteFile;

// Runs a command line and returns its standard output.
Bytes Capture(const std::string& cmd) {
  // The result is raw bytes, NULs included. The exit status of the command is dropped, so a
  // command that fails shows up here only as missing or short output.
  Bytes out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(f);
  return out;
}

// The order of the members matters: path is initialised from dir, so dir has to be declared first.
struct TempDir {
  qp::test::TempDir dir{"qp_aes"};
  fs::path path = dir.Path();
};

// Little-endian, as zip fields are: the bytes 50 4b give 0x4b50. There is no bounds check, so the
// caller must know that o + 1 lies inside the buffer.
uint16_t Get16(const Bytes& b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }
// The upper half is widened to 32 bits unsigned before the shift; as a promoted int, a value from
// 0x8000 up would overflow.
uint32_t Get32(const Bytes& b, size_t o) { return Get16(b, o) | (static_cast<uint32_t>(Get16(b, o + 2)) << 16); }

// One entry as the central directory describes it, with its AES extra field.
struct ZipEntry {
  std::string name;
  uint32_t crc = 0;
  // csize counts everything stored for the entry: salt, verifier, enciphered data and
  // authentication code. usize is the size of the plain file.
  uint64_t csize = 0, usize = 0;
  uint64_t dataPos = 0;  // first byte behind the local header: the salt
  // 99 marks an AES entry; the method that says how to unpack the data is then in aesMethod.
  int method = 0;
  int aesVersion = 0;  // 1 = AE-1, 2 = AE-2
  int strength = 0;
  int aesMethod = 0;  // the actual compression method
};

// Finds the end record from the back, then walks the central directory it points to. Broken input
// gives a short or empty list instead of an error, so the tests check counts or use at(0).
std::vector<ZipEntry> ListZip(const Bytes& z) {
  std::vector<ZipEntry> v;
  // An end record takes at least 22 bytes, and without this check the unsigned subtraction below
  // would wrap.
  if (z.size() < 22) return v;
  size_t e = z.size() - 22;
  while (e > 0 && Get32(z, e) != 0x06054b50) e--;
  size_t count = Get16(z, e + 10);
  size_t p = Get32(z, e + 16);
  // Stops at the first of three things: the announced count is reached, the fixed 46 bytes of a
  // header no longer fit, or the signature is missing.
  for (size_t i = 0; i < count && p + 46 <= z.size() && Get32(z, p) == 0x02014b50; i++) {
    ZipEntry en;
    en.method = Get16(z, p + 10);
    en.crc = Get32(z, p + 16);
    en.csize = Get32(z, p + 20);
    en.usize = Get32(z, p + 24);
    size_t nlen = Get16(z, p + 28), xlen = Get16(z, p + 30), clen = Get16(z, p + 32);
    size_t lho = Get32(z, p + 42);
    en.name.assign(reinterpret_cast<const char*>(&z[p + 46]), nlen);
    // The extra area is a chain of records, each a 2-byte id, a 2-byte length and that many bytes.
    // Other ids are stepped over by 4 + len.
    for (size_t x = p + 46 + nlen; x + 4 <= p + 46 + nlen + xlen;) {
      uint16_t id = Get16(z, x), len = Get16(z, x + 2);
      // The 7 bytes are version (2), vendor letters (2), strength (1) and method (2). Behind the
      // 4-byte record head that puts them at x + 4, x + 6, x + 8 and x + 9; the vendor letters are
      // not read.
      if (id == 0x9901 && len >= 7) {
        en.aesVersion = Get16(z, x + 4);
        en.strength = z[x + 8];
        en.aesMethod = Get16(z, x + 9);
      }
      x += 4 + len;
    }
    // The name and extra lengths are taken from the local header itself, because its extra field
    // may differ in length from the central one. The fixed part is 30 bytes.
    en.dataPos = lho + 30 + Get16(z, lho + 26) + Get16(z, lho + 28);
    v.push_back(en);
    p += 46 + nlen + xlen + clen;
  }
  return v;
}

// A memory stream holding an archive, positioned at an entry's salt.
struct ArchiveStream {
  TMemoryStream32 s;
  explicit ArchiveStream(const Bytes& z) {
    s.Write(z.data(), static_cast<int32_t>(z.size()));
    s.SetPosition(0);
  }
};

Bytes InflateRaw(const Bytes& in, size_t expect) {
  z_stream z{};
  // Negative window bits select raw deflate without zlib header and checksum, which is how zip
  // stores it.
  inflateInit2(&z, -15);
  // The 16 spare bytes let data that inflates to more than expected show up as a longer result,
  // and give an empty entry a real output buffer.
  Bytes out(expect + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  // The return code of inflate is not looked at; damaged data shows as a wrong length or wrong
  // bytes when the caller compares.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

struct Decoded {
  bool verifierOk = false;
  // Stays false when the verifier fails, since decoding then stops before the code is reached.
  bool codeOk = false;
  // Bytes of the entry that are not file data. With a good verifier this includes the 10-byte code
  // at the end, although that has not been read yet.
  int64_t overhead = 0;
  Bytes data;  // the compressed data, deciphered
};

// Deciphers one entry through TvovAES, handing the data over in pieces.
Decoded DecryptEntry(TStream& archive, const ZipEntry& e, const std::string& password, size_t piece = 65536) {
  Decoded d;
  TvovAES aes(&archive, nullptr);
  // BeginDecrypt takes salt and verifier from the current position, so the seek comes first. It
  // also lets one stream serve many entries in turn.
  archive.SetPosition(static_cast<int64_t>(e.dataPos));
  d.verifierOk = aes.BeginDecrypt(password.c_str(), static_cast<int>(password.size()), static_cast<int64_t>(e.csize),
                                  d.overhead, e.strength);
  if (!d.verifierOk) return d;
  // Leaves exactly the enciphered data: a stored file of 3000 bytes with AES-128 has csize 8 + 2 +
  // 3000 + 10 = 3020 and overhead 20, so 3000 remain.
  int64_t left = static_cast<int64_t>(e.csize) - d.overhead;
  Bytes buf(piece);
  while (left > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(piece)));
    // The loop reads from the same stream that aes holds. It must stop right at the authentication
    // code, because EndDecrypt picks the code up from there.
    EXPECT_EQ(archive.Read(buf.data(), n), n);
    aes.DecryptBlock(buf.data(), n);
    d.data.insert(d.data.end(), buf.begin(), buf.begin() + n);
    left -= n;
  }
  d.codeOk = aes.EndDecrypt();
  return d;
}

Bytes Plain(const Decoded& d, const ZipEntry& e) {
  // Only deflate is unpacked. Data of any other method comes back as it is, which is right for
  // stored entries alone, so callers must filter the rest.
  if (e.aesMethod == 8) return InflateRaw(d.data, e.usize);
  return d.data;
}

// ---- key derivation ----

TEST(WinZipAes, Pbkdf2MatchesRfc6070) {
  // Password and salt are std::string so that the last vector can carry NUL bytes; the lengths are
  // passed on explicitly.
  struct V {
    std::string pw, salt;
    unsigned iter, len;
    const char* hex;
  } vectors[] = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  // SHA-1 yields 20 bytes per block, so the 25-byte vector needs a second block in part and the
  // 16-byte one cuts the first short.
  for (const auto& v : vectors) {
    Bytes key(v.len);
    AesDeriveKey(reinterpret_cast<const uint8_t*>(v.pw.data()), static_cast<unsigned>(v.pw.size()),
                 reinterpret_cast<const uint8_t*>(v.salt.data()), static_cast<unsigned>(v.salt.size()), v.iter,
                 key.data(), v.len);
    char hex[80] = {};
    // Each call writes two digits and a terminator, which the next call overwrites. The longest
    // key needs 2 * 25 + 1 = 51 characters.
    for (unsigned i = 0; i < v.len; i++) std::snprintf(hex + 2 * i, 3, "%02x", key[i]);
    EXPECT_STREQ(hex, v.hex) << v.pw << " " << v.iter;
  }
}

// The verifier is the two bytes behind the AES and HMAC keys (OpenSSL as oracle).
TEST(WinZipAes, VerifierFollowsTheKeys) {
  for (int strength = 1; strength <= 3; strength++) {
    const int kl = AesKeyLength(strength);
    // Long enough for the strongest setting; weaker ones use only the first
    // AesSaltLength(strength) bytes.
    uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const char* pw = "correct horse";
    // Room for the largest case: two 32-byte keys and the 2-byte verifier.
    uint8_t ref[66];
    // One derivation yields all three parts in a row: AES key at 0, HMAC key at kl, verifier at 2
    // * kl. For AES-128 the verifier is therefore at bytes 32 and 33.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(pw, 13, salt, AesSaltLength(strength), 1000, 2 * kl + 2, ref), 1);
    TFcryptCtx cx;
    uint8_t ver[2];
    ASSERT_EQ(FcryptInit(strength, reinterpret_cast<const uint8_t*>(pw), 13, salt, ver, cx), AesGoodReturn);
    EXPECT_EQ(ver[0], ref[2 * kl]);
    EXPECT_EQ(ver[1], ref[2 * kl + 1]);
    // First keystream block: AES of the counter value 1.
    uint8_t block[16] = {}, ks[16] = {1}, enc[32];
    int outl = 0;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* ciph = kl == 16 ? EVP_aes_128_ecb() : kl == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_EncryptInit_ex(c, ciph, nullptr, ref, nullptr);
    // Without this OpenSSL would expect padding to follow; the single full block is to give
    // exactly 16 bytes.
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, enc, &outl, ks, 16);
    EVP_CIPHER_CTX_free(c);
    // The block is all zeros, so enciphering it in counter mode leaves the bare keystream, which
    // can be compared with the ECB result.
    FcryptEncrypt(block, 16, cx);
    EXPECT_EQ(0, std::memcmp(block, enc, 16)) << strength;
    uint8_t mac[10];
    FcryptEnd(mac, 10, cx);
  }
}

TEST(WinZipAes, PiecesGiveTheSameBytesAndCode) {
  Bytes data(200000);
  std::mt19937 g(5);
  for (auto& c : data) c = static_cast<uint8_t>(g());
  const uint8_t salt[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  // ASSERT macros need a function returning void, so the results leave through the reference and
  // the array.
  auto run = [&](size_t piece, Bytes& out, uint8_t mac[10]) {
    TFcryptCtx cx;
    uint8_t ver[2];
    ASSERT_EQ(FcryptInit(3, reinterpret_cast<const uint8_t*>("pw"), 2, salt, ver, cx), AesGoodReturn);
    // A fresh copy for each run, since FcryptEncrypt works in place.
    out = data;
    for (size_t p = 0; p < out.size(); p += piece) FcryptEncrypt(out.data() + p, std::min(piece, out.size() - p), cx);
    FcryptEnd(mac, 10, cx);
  };
  Bytes whole, part;
  uint8_t macWhole[10], macPart[10];
  run(data.size(), whole, macWhole);
  // Without this, a cipher that changed nothing would pass the comparisons below.
  EXPECT_NE(whole, data);
  // The sizes lie around the 16-byte AES block, so the position inside a keystream block has to
  // survive from one call to the next.
  for (size_t piece : {1, 15, 16, 17, 65536}) {
    run(piece, part, macPart);
    EXPECT_EQ(part, whole) << piece;
    EXPECT_EQ(0, std::memcmp(macPart, macWhole, 10)) << piece;
  }
}

// ---- entries written by 7zz ----

class SevenZipEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (access("/usr/bin/7zz", X_OK) != 0) GTEST_SKIP() << "7zz not installed";
  }
};

TEST_F(SevenZipEntries, EveryStrengthStoredAndDeflatedDecrypts) {
  TempDir tmp;
  Bytes text;
  for (int i = 0; i < 4000; i++) {
    std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes tiny = {'a', 'b', 'c'};
  WriteFile(tmp.path / "text.txt", text);
  WriteFile(tmp.path / "tiny.txt", tiny);
  WriteFile(tmp.path / "empty.txt", Bytes{});
  int entries = 0;
  for (const char* mem : {"AES128", "AES192", "AES256"}) {
    for (const char* mx : {"-mx0", "-mx5"}) {
      fs::path zip = tmp.path / (std::string(mem) + mx + ".zip");
      // Running inside the folder makes 7zz store bare file names, which the comparison with
      // e.name relies on.
      std::string cmd = "cd '" + tmp.path.string() + "' && /usr/bin/7zz a -bd -bso0 -tzip -mem=" + mem + " " + mx +
                        " -pSecret123 '" + zip.string() + "' text.txt tiny.txt empty.txt";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      Bytes z = ReadBytes(zip);
      ArchiveStream as(z);
      for (const ZipEntry& e : ListZip(z)) {
        SCOPED_TRACE(zip.filename().string() + " " + e.name);
        ASSERT_EQ(e.method, 99);
        // Reads the strength off the option text: "AES128" has '1' and '2' at 3 and 4, giving 1;
        // "AES192" has '1' and '9', giving 2; "AES256" gives 3.
        ASSERT_EQ(e.strength, mem[3] == '1' && mem[4] == '2' ? 1 : mem[3] == '1' ? 2 : 3);
        // 1000 is 62 blocks and 8 bytes, so pieces end in the middle of an AES block.
        Decoded d = DecryptEntry(as.s, e, "Secret123", 1000);
        ASSERT_TRUE(d.verifierOk);
        // 12 is the 2-byte verifier and the 10-byte code; AES-256 with its 16-byte salt comes to
        // 28.
        EXPECT_EQ(d.overhead, AesSaltLength(e.strength) + 12);
        EXPECT_TRUE(d.codeOk);
        Bytes plain = Plain(d, e);
        const Bytes& expect = e.name == "text.txt" ? text : e.name == "tiny.txt" ? tiny : Bytes{};
        EXPECT_EQ(plain, expect);
        if (e.aesVersion == 1) {
          EXPECT_EQ(crc32(0, plain.data(), static_cast<uInt>(plain.size())), e.crc);
        }
        if (e.aesVersion == 2) {
          EXPECT_EQ(e.crc, 0u);
        }
        entries++;
      }
    }
  }
  // 3 strengths, 2 levels and 3 files. A listing that came back empty would otherwise let the
  // loops pass unnoticed.
  EXPECT_EQ(entries, 18);
}

TEST_F(SevenZipEntries, WrongPasswordFailsTheVerifierAndRewinds) {
  TempDir tmp;
  WriteFile(tmp.path / "a.txt", Bytes(5000, 'q'));
  fs::path zip = tmp.path / "w.zip";
  std::string cmd = "cd '" + tmp.path.string() + "' && /usr/bin/7zz a -bd -bso0 -tzip -mem=AES256 -pright '" +
                    zip.string() + "' a.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Bytes z = ReadBytes(zip);
  ZipEntry e = ListZip(z).at(0);
  ArchiveStream as(z);
  TvovAES aes(&as.s, nullptr);
  as.s.SetPosition(static_cast<int64_t>(e.dataPos));
  // Preset to a value no call should leave, so the 0 expected below proves that it was written.
  int64_t overhead = -1;
  EXPECT_FALSE(aes.BeginDecrypt(nullptr, 0, 0, overhead, 3));  // absent password
  EXPECT_EQ(overhead, 0);
  EXPECT_EQ(as.s.Position(), static_cast<int64_t>(e.dataPos));
  EXPECT_FALSE(aes.BeginDecrypt("wrong", 5, 0, overhead, 3));
  // Salt and verifier are reported as read even though the stream is put back to the salt.
  EXPECT_EQ(overhead, 16 + 2);
  EXPECT_EQ(as.s.Position(), static_cast<int64_t>(e.dataPos));
  EXPECT_FALSE(aes.BeginDecrypt("right", 5, 0, overhead, 7));  // unusable strength byte
  EXPECT_EQ(as.s.Position(), static_cast<int64_t>(e.dataPos));
  // The same object succeeds after three refusals without a new seek, so a caller can try another
  // password directly.
  ASSERT_TRUE(aes.BeginDecrypt("right", 5, 0, overhead, 3));
  EXPECT_EQ(overhead, 16 + 12);
}

TEST_F(SevenZipEntries, DamagedDataOrShortCodeFailsTheCode) {
  TempDir tmp;
  WriteFile(tmp.path / "a.txt", Bytes(3000, 'z'));
  fs::path zip = tmp.path / "d.zip";
  std::string cmd = "cd '" + tmp.path.string() + "' && /usr/bin/7zz a -bd -bso0 -tzip -mx0 -mem=AES128 -ppw '" +
                    zip.string() + "' a.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Bytes z = ReadBytes(zip);
  ZipEntry e = ListZip(z).at(0);
  {
    Bytes bad = z;
    // 10 skips the 8-byte salt and the verifier; the verifier depends only on password and salt
    // and so still matches.
    bad[e.dataPos + 10 + 100] ^= 0x01;  // one bit of the enciphered data
    ArchiveStream as(bad);
    Decoded d = DecryptEntry(as.s, e, "pw");
    EXPECT_TRUE(d.verifierOk);
    EXPECT_FALSE(d.codeOk);
  }
  for (size_t keep : {0, 5, 9}) {  // only part of the code left in the stream
    // dataPos + csize - 10 is where the code starts. The data before it stays whole, so the reads
    // in DecryptEntry succeed and only the code is short; e was listed from the uncut archive.
    Bytes cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(e.dataPos + e.csize - 10 + keep));
    ArchiveStream as(cut);
    Decoded d = DecryptEntry(as.s, e, "pw");
    EXPECT_TRUE(d.verifierOk);
    EXPECT_FALSE(d.codeOk) << keep;
  }
}

// The sample archives from other programs: every entry authenticates, and
// deflated and stored ones give the bytes 7zz extracts.
TEST_F(SevenZipEntries, SampleArchivesDecrypt) {
  const fs::path dir = qp::test::SamplePath("zip");
  struct S {
    fs::path file;
    std::string pw;
  };
  std::vector<S> samples = {{dir / "from-zip2" / "aes_archive.zip", "helloworld"}};
  for (const auto& f : fs::directory_iterator(dir))
    if (f.path().filename().string().rfind("test_read_format_zip_winzip_aes", 0) == 0) samples.push_back({f.path(), "password"});
  // Makes sure the directory scan found at least two archives besides the fixed one.
  ASSERT_GE(samples.size(), 3u);
  int checked = 0;
  for (const auto& s : samples) {
    Bytes z = ReadBytes(s.file);
    ArchiveStream as(z);
    for (const ZipEntry& e : ListZip(z)) {
      SCOPED_TRACE(s.file.filename().string() + " " + e.name);
      ASSERT_EQ(e.method, 99);
      Decoded d = DecryptEntry(as.s, e, s.pw);
      ASSERT_TRUE(d.verifierOk);
      EXPECT_TRUE(d.codeOk);
      // Entries packed by other methods are only authenticated, as Plain cannot unpack them.
      if (e.aesMethod == 0 || e.aesMethod == 8) {
        Bytes plain = Plain(d, e);
        EXPECT_EQ(plain.size(), e.usize);
        if (e.aesVersion == 1) {
          EXPECT_EQ(crc32(0, plain.data(), static_cast<uInt>(plain.size())), e.crc);
        }
        Bytes ref = Capture("/usr/bin/7zz e -so -p" + s.pw + " '" + s.file.string() + "' '" + e.name + "' 2>/dev/null");
        EXPECT_EQ(plain, ref);
        checked++;
      }
    }
  }
  EXPECT_GE(checked, 8);
}

// ---- entries we write ----

// A one-entry archive around data enciphered by TvovAES (stored; AE-1
// entries carry the CRC of the plain data, AE-2 entries 0).
Bytes MakeZip(const std::string& name, const Bytes& entryData, uint64_t usize, int strength, int aeVersion = 2,
              uint32_t crc = 0) {
  Bytes z;
  auto p16 = [&](unsigned v) { z.push_back(v & 0xFF), z.push_back((v >> 8) & 0xFF); };
  auto p32 = [&](uint32_t v) { p16(v & 0xFFFF), p16(v >> 16); };
  // Id 0x9901 in little-endian order, length 7, version, "AE", strength, and method 0 for stored.
  // ListZip reads the same layout.
  Bytes extra = {0x01, 0x99, 7, 0, static_cast<uint8_t>(aeVersion), 0, 'A', 'E', static_cast<uint8_t>(strength), 0, 0};
  // Writes either header from one field list, since the central one is the local one with extra
  // fields before and behind the common part.
  auto header = [&](bool central) {
    p32(central ? 0x02014b50 : 0x04034b50);
    if (central) p16(51);
    // Version needed 5.1, flag bit 0 for encrypted, method 99, time 0, and date 0x21, which is day
    // 1 of month 1 in 1980.
    p16(51), p16(1), p16(99), p16(0), p16(0x21), p32(aeVersion == 1 ? crc : 0);
    p32(static_cast<uint32_t>(entryData.size())), p32(static_cast<uint32_t>(usize));
    p16(static_cast<unsigned>(name.size())), p16(static_cast<unsigned>(extra.size()));
    // The last zero is the offset of the local header, valid because the only entry starts the
    // archive.
    if (central) p16(0), p16(0), p16(0), p32(0), p32(0);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), extra.begin(), extra.end());
  };
  header(false);
  z.insert(z.end(), entryData.begin(), entryData.end());
  // Taken before the central header is written, and the size after it; the end record needs both.
  uint32_t cd = static_cast<uint32_t>(z.size());
  header(true);
  uint32_t cdSize = static_cast<uint32_t>(z.size()) - cd;
  // These fields add up to 22 bytes with an empty comment, so ListZip finds the record at its
  // first try.
  p32(0x06054b50), p16(0), p16(0), p16(1), p16(1), p32(cdSize), p32(cd), p16(0);
  return z;
}

TEST_F(SevenZipEntries, OurEntriesDecryptWith7zzAndOurselves) {
  TempDir tmp;
  Bytes data(150000);
  std::mt19937 g(3);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(g() % 3 ? 'a' + g() % 26 : g());
  for (int strength = 1; strength <= 3; strength++) {
    for (size_t n : {size_t(0), size_t(1), data.size()}) {
      const int ae = n == 1 ? 1 : 2;  // one AE-1 entry per strength, its CRC checked by 7zz
      SCOPED_TRACE("strength " + std::to_string(strength) + " size " + std::to_string(n));
      TMemoryStream32 out, src;
      TvovAES aes(&src, &out);
      ASSERT_TRUE(aes.BeginEncrypt("Pass word", 9, strength));
      Bytes buf(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      for (size_t p = 0; p < n; p += 65536) {
        int32_t k = static_cast<int32_t>(std::min<size_t>(65536, n - p));
        // Enciphers in place and writes nothing to out; passing the data on is the caller's job.
        aes.EncryptBlock(buf.data() + p, k);
      }
      // The data has to be written between BeginEncrypt, which puts out salt and verifier, and
      // EndEncrypt, which appends the code.
      if (n) out.Write(buf.data(), static_cast<int32_t>(n));
      aes.EndEncrypt();
      // For strength 1 and one byte of data: 8 + 2 + 1 + 10 = 21.
      ASSERT_EQ(out.Size(), static_cast<int64_t>(AesSaltLength(strength) + 2 + n + 10));
      Bytes entry(static_cast<uint8_t*>(out.Memory()), static_cast<uint8_t*>(out.Memory()) + out.Size());
      Bytes z = MakeZip("ours.bin", entry, n, strength, ae, crc32(0, data.data(), static_cast<uInt>(n)));
      fs::path zip = tmp.path / "ours.zip";
      WriteFile(zip, z);
      Bytes got = Capture("/usr/bin/7zz e -so '-pPass word' '" + zip.string() + "' ours.bin 2>/dev/null");
      EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
      // Needed beside the extraction, because Capture drops the exit status and an empty entry
      // would look the same as a failure.
      std::string test = "/usr/bin/7zz t -bso0 -bse0 '-pPass word' '" + zip.string() + "'";
      EXPECT_EQ(std::system(test.c_str()), 0) << "7zz t";
      ArchiveStream as(z);
      Decoded d = DecryptEntry(as.s, ListZip(z).at(0), "Pass word", 4097);
      ASSERT_TRUE(d.verifierOk);
      EXPECT_TRUE(d.codeOk);
      EXPECT_EQ(d.data, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)));
    }
  }
}

TEST(WinZipAes, SaltsAreFreshAndPasswordLengthIsBounded) {
  TMemoryStream32 a, b;
  std::string pw128(128, 'p');
  {
    TvovAES aes(nullptr, &a);
    ASSERT_TRUE(aes.BeginEncrypt(pw128.c_str(), 128, 3));  // exactly 128 bytes is accepted
    aes.EndEncrypt();
  }
  {
    TvovAES aes(nullptr, &b);
    ASSERT_TRUE(aes.BeginEncrypt(pw128.c_str(), 128, 3));
    aes.EndEncrypt();
  }
  // An entry without data: 16 bytes of salt, 2 of verifier, 10 of code.
  ASSERT_EQ(a.Size(), 28);
  EXPECT_NE(0, std::memcmp(a.Memory(), b.Memory(), 16)) << "two entries got the same salt";
  // Over-long passwords and unknown strengths are refused and write nothing.
  TMemoryStream32 c;
  TvovAES aes(nullptr, &c);
  std::string pw129(129, 'p');
  EXPECT_FALSE(aes.BeginEncrypt(pw129.c_str(), 129, 3));
  EXPECT_FALSE(aes.BeginEncrypt("pw", 2, 0));
  EXPECT_FALSE(aes.BeginEncrypt("pw", 2, 4));
  EXPECT_EQ(c.Size(), 0);
  uint8_t buf[4] = {1, 2, 3, 4};
  aes.EncryptBlock(buf, 4);  // no keys: nothing plain gets through
  EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
}

// The salt pool refills itself from its source every 260 bytes; a source
// that fails makes the draw fail rather than hand out predictable bytes.
int gCalls = 0;
// Never set back, so every call delivers a new value and no two fills are alike.
uint64_t gCounter = 0;
int CountingSource(uint8_t* buf, unsigned len) {
  gCalls++;
  // Hands out at most 8 bytes a call, so the pool has to keep asking until it is full.
  unsigned n = len < 8 ? len : 8;
  uint64_t v = ++gCounter;
  std::memcpy(buf, &v, n);
  return static_cast<int>(n);
}
int FailingSource(uint8_t*, unsigned) { return -1; }

TEST(WinZipAes, SaltPoolRefillsAndReportsAFailingSource) {
  gCalls = 0;
  TAesPrng prng(&CountingSource);
  // 260 / 8 is 32.5, so a fill takes 33 calls, the last one for the remaining 4 bytes.
  EXPECT_EQ(gCalls, 2 * 33);  // two fills of 260 bytes, 8 bytes a call
  std::vector<uint8_t> a(1000);
  ASSERT_TRUE(prng.Draw(a.data(), 1000));
  // 1000 bytes need four pools (1040 bytes); one is ready after construction, so three are filled
  // now.
  EXPECT_EQ(gCalls, 5 * 33);  // three more fills for 1000 bytes
  // Neighbouring stretches of one pool length would be equal if the pool were handed out again
  // without a refill.
  EXPECT_NE(0, std::memcmp(a.data(), a.data() + 260, 260));
  EXPECT_NE(0, std::memcmp(a.data() + 260, a.data() + 520, 260));
  TAesPrng broken(&FailingSource);
  uint8_t salt[16];
  EXPECT_FALSE(broken.Draw(salt, 16));
}

// Restart writes a new salt and verifier at the start; the code then covers
// only what was enciphered after it.
TEST(WinZipAes, RestartEncryptStartsAfresh) {
  TMemoryStream32 out;
  // Bytes ahead of the entry show that a restart goes back to where the entry began, not to the
  // start of the stream.
  uint8_t lead[7] = {'h', 'e', 'a', 'd', 'e', 'r', '!'};
  out.Write(lead, 7);
  TvovAES aes(nullptr, &out);
  ASSERT_TRUE(aes.BeginEncrypt("pw", 2, 1));
  Bytes first(5000, 'x');
  aes.EncryptBlock(first.data(), 5000);
  out.Write(first.data(), 5000);
  ASSERT_TRUE(aes.RestartEncrypt());
  EXPECT_EQ(out.Position(), 7 + 8 + 2);
  Bytes second(300, 'y');
  // Enciphering overwrites its buffer, so second stays as the plain reference.
  Bytes enc = second;
  aes.EncryptBlock(enc.data(), 300);
  out.Write(enc.data(), 300);
  aes.EndEncrypt();
  // The first attempt reached byte 5017 and the second ends at 7 + 8 + 2 + 300 + 10 = 327, so the
  // old tail has to be cut off.
  out.SetSize(out.Position());
  ASSERT_EQ(out.Size(), 7 + 8 + 2 + 300 + 10);

  // Filled in by hand, as there is no zip directory around these bytes; DecryptEntry needs only
  // position, size and strength.
  ZipEntry e;
  e.dataPos = 7;
  e.csize = 8 + 2 + 300 + 10;
  e.strength = 1;
  TvovAES reader(&out, nullptr);
  Decoded d = DecryptEntry(out, e, "pw");
  ASSERT_TRUE(d.verifierOk);
  EXPECT_TRUE(d.codeOk);
  EXPECT_EQ(d.data, second);
}

}  // namespace
