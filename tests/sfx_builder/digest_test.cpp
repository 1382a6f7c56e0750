// Digests, checksums and text formats against published vectors, and the builder's own
// radix-64 text and settings block.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "engine/io/Streams.h"
#include "sfx/HashOld.h"
#include "sfx/MainSfx.h"
#include "tests/support/TestSupport.h"

using namespace qp::sfx;

namespace {

// Checks digest, checksum, text-format and settings-block code by comparing its output with fixed
// strings, with the output of a php process, or with a second route through the same code. Digests
// come either from THash::DigestText in one call, or from an object driven through Reset, Update,
// Finish and DigestBytes where a pass count or a split input is needed. Raw digest bytes usually
// pass through Hex before the comparison, so a fault in the fmtHEXL format would show up as
// failures in many digest tests at once. The php comparisons skip themselves when the program is
// not installed. The digest registry outlives a single test, so the test that alters it also
// restores it.
std::string Hex(const std::string& b) { return BytesToText(b, fmtHEXL); }

struct DigestCase {
  THashClass Class;
  // A plain C string, so a message in this table ends at its first zero byte; inputs with zero
  // bytes need a std::string, as the later tests use.
  const char* Message;
  const char* Digest;  // lower-case hexadecimal of the digest bytes
};

TEST(DigestTest, PublishedVectors) {
  const std::string million(1000000, 'a');
  // The longer rows are there for the block handling: the 80 digits overflow one 64-byte MD4
  // block, and the 56 letters for SHA-1 leave no room for the padding byte and the 8-byte length,
  // so a second block is needed. For the checksum byte order, take CRC-32: its value for
  // "123456789" is CBF43926, which the row holds as 2639f4cb.
  const DigestCase cases[] = {
      {THash_MD4::Class(), "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {THash_MD4::Class(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {THash_MD4::Class(), "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {THash_MD5::Class(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {THash_SHA::Class(), "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      {THash_SHA1::Class(), "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {THash_SHA1::Class(), "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {THash_SHA1::Class(), "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {THash_RipeMD128::Class(), "", "cdf26213a150dc3ecb610f18f6b38b46"},
      {THash_RipeMD128::Class(), "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {THash_RipeMD160::Class(), "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {THash_RipeMD256::Class(), "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {THash_RipeMD256::Class(), "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {THash_RipeMD320::Class(), "", "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
      {THash_RipeMD320::Class(), "abc",
       "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
      // Checksums give their value least significant byte first.
      {THash_CRC32::Class(), "123456789", "2639f4cb"},
      {Thash_CRC16_Standard::Class(), "123456789", "3dbb"},
      {THash_CRC16_CCITT::Class(), "123456789", "9da6"},
      // Rotate-and-XOR by hand: 61 -> 61, then rotl5(0061) ^ 62 = 0C42.
      {THash_XOR16::Class(), "ab", "420c"},
      // Odd length: the first two bytes as one word (6261), then rotl5(6261) ^ 6362 = C2F42.
      {THash_XOR32::Class(), "abc", "422f0c00"},
  };
  // fmtCOPY hands back the digest bytes unconverted, and Hex turns them into the lower-case form
  // of the table. The nullptr means that no MAC takes part.
  for (const DigestCase& c : cases)
    EXPECT_EQ(Hex(THash::DigestText(c.Class, c.Message, nullptr, fmtCOPY)), c.Digest)
        << c.Class->ClassName << " of \"" << c.Message << "\"";
  // Checked outside the table, because the failure text of the loop would print the whole
  // million-letter message. It covers thousands of consecutive blocks in one call.
  EXPECT_EQ(Hex(THash::DigestText(THash_SHA1::Class(), million, nullptr, fmtCOPY)),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// HAVAL and Tiger with their pass counts (0: the default of the class). The values are those
// of php's hash() ("havalN,P", "tiger192,P"); the lengths sit around the last block's room for
// the padding (118 of 128 bytes for HAVAL, 56 of 64 for Tiger).
struct PassCase {
  THashClass Class;
  // Zero means that the setter is not called at all, which differs from calling it with 0; the
  // range test below does the latter.
  int Passes;
  std::string Message;
  const char* Digest;
};

// Each cast gives null for an object of another kind, so a digest without passes is left as it is.
// The shorter HAVAL classes have no branch of their own and rely on being reachable as
// THash_Haval256.
void SetPassCount(const std::shared_ptr<THash>& h, int Passes) {
  if (auto* haval = dynamic_cast<THash_Haval256*>(h.get())) haval->SetPasses(Passes);
  if (auto* tiger = dynamic_cast<THash_Tiger*>(h.get())) tiger->SetPasses(Passes);
}

// DigestText takes a class and not an object, which leaves no place for a pass count. The steps
// are therefore done by hand: the count is set before Reset, so that it holds for the whole
// calculation, and DigestBytes is read only after Finish has worked in the padding.
std::string DigestWithPasses(THashClass Class, int PassCount, const std::string& Message) {
  const std::shared_ptr<THash> h = Class->Create();
  if (PassCount) SetPassCount(h, PassCount);
  h->Reset();
  h->Update(Message.data(), Message.size());
  h->Finish();
  return Hex(h->DigestBytes());
}

TEST(DigestTest, HavalAndTigerVectors) {
  // Source of the messages cut to length below. For Tiger, 55 bytes plus one padding byte plus the
  // 8-byte length fill a 64-byte block exactly, while 56 bytes force a second block; 64 is a full
  // block with the padding wholly in the next.
  const std::string a(1000000, 'a');
  const PassCase cases[] = {
      {THash_Haval128::Class(), 0, "", "c68f39913f901f3ddf44c707357a7d70"},
      {THash_Haval128::Class(), 5, "abc", "d054232fe874d9c6c6dc8e6a853519ea"},
      {THash_Haval160::Class(), 0, "abc", "b21e876c4d391e2a897661149d83576b5530a089"},
      {THash_Haval160::Class(), 4, "", "1d33aae1be4146dbaaca0b6e70d7a11f10801525"},
      {THash_Haval192::Class(), 0, "abc", "7e29881ed05c915903dd5e24a8e81cde5d910142ae66207c"},
      {THash_Haval192::Class(), 3, "abc", "a7b14c9ef3092319b0e75e3b20b957d180bf20745629e8de"},
      {THash_Haval224::Class(), 0, "", "3e56243275b3b81561750550e36fcd676ad2f5dd9e15f2e89e6ed78e"},
      {THash_Haval224::Class(), 5, "abc", "8081027a500147c512e5f1055986674d746d92af4841abeb89da64ad"},
      {THash_Haval256::Class(), 0, "abc", "976cd6254c337969e5913b158392a2921af16fca51f5601d486e0a9de01156e7"},
      {THash_Haval256::Class(), 3, "abc", "8699f1e3384d05b2a84b032693e2b6f46df85a13a50d93808d6874bb8fb9e86c"},
      {THash_Haval256::Class(), 0, a.substr(0, 118), "34e1b82fdea5bf0d5eec513d8bc463d2eeab36a2af5f5183cc98b564e51431b0"},
      {THash_Haval256::Class(), 0, a.substr(0, 119), "e317fa1b993386e8e4c38f6a9a3bb4ae1f903d00df13d16a86f13fbb68a11a28"},
      {THash_Haval256::Class(), 0, a.substr(0, 128), "93390552a2d23df530a5918c95d095e3914cf476cd1d95bede099c7674b31efe"},
      {THash_Haval256::Class(), 0, a, "3f2be6dd53dc7944290e8939192bcccc8077c99b622e0c20355942dd6a4ec009"},
      {THash_Tiger::Class(), 0, "", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3"},
      {THash_Tiger::Class(), 0, "abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93"},
      {THash_Tiger::Class(), 0, a.substr(0, 55), "ec03564f7ff39bfba848b5ab3ecdf21a1ea371549a7a62e3"},
      {THash_Tiger::Class(), 0, a.substr(0, 56), "45fdd791e96900f7ec26c2923a86f8109a67fb45e50c16c9"},
      {THash_Tiger::Class(), 0, a.substr(0, 64), "7503f313bbea92eddca90c5d3fcc4368237457df366fb76e"},
      {THash_Tiger::Class(), 0, a, "6db0e2729cbead93d715c6a7d36302e9b3cee0d2bc314b41"},
      {THash_Tiger::Class(), 4, "abc", "538883c8fc5f28250299018e66bdf4fdb5ef7b65f2e91753"},
  };
  // The failure text gives the length and not the message, since some messages are a million
  // letters long.
  for (const PassCase& c : cases)
    EXPECT_EQ(DigestWithPasses(c.Class, c.Passes, c.Message), c.Digest)
        << c.Class->ClassName << " passes " << c.Passes << " of " << c.Message.size() << " bytes";
}

// A count outside the range is replaced by the default of the class, not moved to the nearest
// limit: HAVAL-256 given 2 or 6 works with 5, and Tiger given 33 works with 3.
TEST(DigestTest, PassCountsOutsideTheRangeSelectTheDefault) {
  struct Case {
    THashClass Class;
    int Default, Lowest, Highest;
  } cases[] = {
      {THash_Haval128::Class(), 3, 3, 5}, {THash_Haval160::Class(), 3, 3, 5}, {THash_Haval192::Class(), 4, 3, 5},
      {THash_Haval224::Class(), 4, 3, 5}, {THash_Haval256::Class(), 5, 3, 5}, {THash_Tiger::Class(), 3, 3, 32},
  };
  // Whatever is not HAVAL is taken for Tiger without a check, so a row for a third kind of digest
  // would dereference a null pointer here; add a branch first.
  auto passesOf = [](const std::shared_ptr<THash>& h) {
    if (auto* haval = dynamic_cast<THash_Haval256*>(h.get())) return haval->Passes();
    return dynamic_cast<THash_Tiger*>(h.get())->Passes();
  };
  for (const Case& c : cases) {
    // The digest with the setter left alone is the yardstick for the rejected counts further down.
    const std::string usual = DigestWithPasses(c.Class, 0, "abc");
    // Values on both sides of each limit: for HAVAL 3 and 5 are accepted while 2 and 6 are not,
    // for Tiger 3 and 32 are accepted while 2 and 33 are not. When a limit changes, only the table
    // needs editing.
    for (int p : {-1, 0, 1, 2, c.Lowest, c.Highest, c.Highest + 1, 1000}) {
      const std::shared_ptr<THash> h = c.Class->Create();
      SetPassCount(h, p);
      const bool inRange = p >= c.Lowest && p <= c.Highest;
      EXPECT_EQ(passesOf(h), inRange ? p : c.Default) << c.Class->ClassName << " " << p;
      if (!inRange) {
        // Besides the reported count, the calculation itself must use the default. For p = 0
        // DigestWithPasses skips the setter, so that value is really tested by the Passes() check
        // above.
        EXPECT_EQ(DigestWithPasses(c.Class, p, "abc"), usual) << c.Class->ClassName << " " << p;
      }
    }
    // Shows that the count matters at all; if it were ignored, the equalities above would hold for
    // the wrong reason. Both 3 and 4 lie in the range of each row, so the one that is not the
    // default is a valid, different count.
    EXPECT_NE(DigestWithPasses(c.Class, c.Default == 3 ? 4 : 3, "abc"), usual) << c.Class->ClassName;
  }
}

// Sapphire II: the values of a second, separate transcription of the cipher's definition (a
// short script, not kept); the shorter digests are the first bytes of the longer ones.
TEST(DigestTest, SapphireHash) {
  // Only the longest digests are stored. Two hexadecimal digits stand for one byte, so a class
  // with a DigestSize of 16 is compared with the first 32 digits.
  const std::string sapphire320[] = {
      "c1e0df6ce706a32fb7b25b7ac55f436ad29c9fe54b096f54a2a128bb08c9651f34606520fa7a5ad7",
      "4acf17d911781571f053ce82e2f70cce5470f410b717b9a699063814b6df1f327c766773fc59830b"};
  const char* messages[] = {"", "abc"};
  for (int m = 0; m < 2; ++m) {
    for (THashClass c : {THash_Sapphire128::Class(), THash_Sapphire160::Class(), THash_Sapphire192::Class(),
                         THash_Sapphire224::Class(), THash_Sapphire256::Class(), THash_Sapphire288::Class(),
                         THash_Sapphire320::Class()})
      EXPECT_EQ(Hex(THash::DigestText(c, messages[m], nullptr, fmtCOPY)), sapphire320[m].substr(0, 2 * c->DigestSize))
          << c->ClassName << " of \"" << messages[m] << "\"";
  }
  std::string counting;
  // The cast keeps the low eight bits, so the values 0 to 255 come twice. This brings in zero
  // bytes and bytes above 127, which the text messages lack.
  for (int i = 0; i < 512; ++i) counting += static_cast<char>(i);
  EXPECT_EQ(Hex(THash::DigestText(THash_Sapphire160::Class(), counting, nullptr, fmtCOPY)),
            "d7cb306db2e5a4ea77e71ede2f3761afcd35cca4");
  EXPECT_EQ(Hex(THash::DigestText(THash_Sapphire128::Class(), std::string(1000000, 'a'), nullptr, fmtCOPY)),
            "f50ef11389335b5d0e6584a27114aacb");
}

// The Square cipher against its designers' published vector (key and block 00 01 ... 0F); the
// digests are those of a second, separate transcription (a short script, not kept) of the
// iterated hash: chaining value as key, the block added back, 80 hex and the bit count.
TEST(DigestTest, SquareCipherAndHash) {
  uint8_t counting[16], out[16];
  for (int i = 0; i < 16; ++i) counting[i] = static_cast<uint8_t>(i);
  // Key and block are the same buffer, so this vector holds whichever of the first two arguments
  // is the key; it cannot reveal that they were swapped.
  SquareEncrypt(counting, counting, out);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 16)), "7c3491d94994e70f0ec2e7a5ccb5a14f");
  const uint8_t zero[16] = {};
  SquareEncrypt(zero, zero, out);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 16)), "3c00428f8abbc0b84f057cc19c26f8cf");

  // 100 bytes are six full 16-byte blocks and 4 bytes over, which share the seventh block with the
  // padding. It tests the chaining over several different blocks, where the repeated letters below
  // would hide a mix-up of equal blocks.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i);
  // 7 bytes leave room for the count in one block, 8 do not.
  const std::pair<std::string, const char*> cases[] = {
      {"", "4322dbc535c7ccec45bec9480f4b32fc"},         {"abc", "069b63aa6787311b7fcd5983be9cc9df"},
      {std::string(7, 'a'), "246664241ee7a94fc805485d1e4308aa"}, {std::string(8, 'a'), "25ac15006220bc342bfc85cdb6e495da"},
      {std::string(16, 'a'), "70c2e091dd6180c97cfddff457edbc57"}, {hundred, "04ff3b281a08832b96bb492e135d894a"},
  };
  // The block limit shows in the rows of 7 and 8 bytes: 7 + 1 padding byte + 8 bytes of count make
  // 16, one byte more does not fit.
  for (const auto& [message, digest] : cases)
    EXPECT_EQ(Hex(THash::DigestText(THash_Square::Class(), message, nullptr, fmtCOPY)), digest)
        << message.size() << " bytes";
}

// php's hash() live, over every length up to two and a half HAVAL blocks.
TEST(DigestTest, AgreesWithPhp) {
  const std::string php = "/usr/bin/php";
  if (!qp::test::Exists(php)) GTEST_SKIP() << "php (php-cli) is not installed";
  const std::vector<uint8_t> bytes = qp::test::RandomBytes(300, 11);
  const std::string data(bytes.begin(), bytes.end());
  std::string out;
  // The data goes through standard input because random bytes may contain zeros, which a program
  // argument cannot carry. The script prints one line per length for the first algorithm, then for
  // the second, and so on. A failed run ends the test here, as there would be nothing to compare.
  ASSERT_EQ(qp::test::RunProgram({php, "-r",
                                  "$d = stream_get_contents(STDIN); foreach (array_slice($argv, 1) as $a)"
                                  " for ($n = 0; $n <= strlen($d); ++$n) echo hash($a, substr($d, 0, $n)), \"\\n\";",
                                  "--", "haval128,3", "haval160,4", "haval192,5", "haval224,3", "haval256,4",
                                  "tiger192,3", "tiger192,4"},
                                 &out, {.Cwd = {}, .Stdin = data, .CaptureStderr = false}),
            0);
  // Must keep the order and the pass counts of the algorithm names given to php: the lines carry
  // no label and are matched by position alone. Each pair uses up 301 lines, for the lengths 0 to
  // 300.
  const std::pair<THashClass, int> ours[] = {{THash_Haval128::Class(), 3}, {THash_Haval160::Class(), 4},
                                             {THash_Haval192::Class(), 5}, {THash_Haval224::Class(), 3},
                                             {THash_Haval256::Class(), 4}, {THash_Tiger::Class(), 3},
                                             {THash_Tiger::Class(), 4}};
  std::istringstream lines(out);
  std::string line;
  for (const auto& [c, p] : ours)
    for (size_t n = 0; n <= data.size(); ++n) {
      // Stops at the first missing line; going on would report a mismatch for each remaining
      // length and bury the cause.
      ASSERT_TRUE(std::getline(lines, line)) << "php gave too few lines";
      EXPECT_EQ(DigestWithPasses(c, p, data.substr(0, n)), line) << c->ClassName << " passes " << p << " length " << n;
    }
}

// Snefru-256 around its 32-byte blocks and the extra length block; values from php's hash().
TEST(DigestTest, SnefruVectors) {
  // The messages are std::string so that repeated letters can be built in place. 32 letters fill
  // one block exactly, so no partly filled data block is left when the length is added.
  const struct {
    std::string Message;
    const char* Digest;
  } cases[] = {
      {"", "8617f366566a011837f4fb4ba5bedea2b892f3ed8b894023d16ae344b2be5881"},
      {"abc", "7d033205647a2af3dc8339f6cb25643c33ebc622d32979c4b612b02c4903031b"},
      {std::string(32, 'a'), "dbc6238cc321aecba8f057213c3a605d74f21ec352e2183bc3b3853064ffa732"},
      {std::string(1000000, 'a'), "4a02811f28c121f2162abb251a01a2a58e6cfc27534aab10ea6af0a8df17ffbf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(THash::DigestText(THash_Snefru::Class(), c.Message, nullptr, fmtCOPY)), c.Digest)
        << c.Message.size() << " bytes";
}

// Every length up to 200 bytes and one megabyte of random bytes against php's hash() live.
TEST(DigestTest, SnefruAgreesWithPhp) {
  const std::string php = "/usr/bin/php";
  if (!qp::test::Exists(php)) GTEST_SKIP() << "php (php-cli) is not installed";
  const std::vector<uint8_t> bytes = qp::test::RandomBytes(1 << 20, 23);
  const std::string data(bytes.begin(), bytes.end());
  std::string out;
  // One php run serves both parts: 201 lines for the prefixes of 0 to 200 bytes, then a single
  // line for the whole megabyte. The reading below depends on that order.
  ASSERT_EQ(qp::test::RunProgram({php, "-r",
                                  "$d = stream_get_contents(STDIN); for ($n = 0; $n <= 200; ++$n)"
                                  " echo hash('snefru256', substr($d, 0, $n)), \"\\n\"; echo hash('snefru256', $d), \"\\n\";"},
                                 &out, {.Cwd = {}, .Stdin = data, .CaptureStderr = false}),
            0);
  std::istringstream lines(out);
  std::string line;
  for (size_t n = 0; n <= 200; ++n) {
    ASSERT_TRUE(std::getline(lines, line)) << "php gave too few lines";
    EXPECT_EQ(Hex(THash::DigestText(THash_Snefru::Class(), data.substr(0, n), nullptr, fmtCOPY)), line) << n;
  }
  // The 202nd line, the digest of the whole megabyte; it may be read only after the loop has
  // consumed the lines of the prefixes.
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(Hex(THash::DigestText(THash_Snefru::Class(), data, nullptr, fmtCOPY)), line);
}

TEST(DigestTest, PiecesAndStreams) {
  // Any split of the input gives the digest of the whole.
  std::string data(10000, '\0');
  // i * 7 alone would repeat after 256 bytes and make blocks look alike. The added i / 251 shifts
  // it slowly: byte 0 is 0, byte 256 is 1792 + 1, which is 1 in eight bits. Swapped or repeated
  // blocks therefore change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  // XOR-16, XOR-32 and CRC-16 CCITT are not in this list, so the test makes no statement about
  // their behaviour on split input.
  for (THashClass c : {THash_MD4::Class(), THash_MD5::Class(), THash_SHA::Class(), THash_SHA1::Class(),
                       THash_RipeMD128::Class(), THash_RipeMD160::Class(), THash_RipeMD256::Class(),
                       THash_RipeMD320::Class(), THash_Haval128::Class(), THash_Haval160::Class(),
                       THash_Haval192::Class(), THash_Haval224::Class(), THash_Haval256::Class(),
                       THash_Tiger::Class(), THash_Sapphire320::Class(), THash_Snefru::Class(), THash_Square::Class(), THash_CRC32::Class(),
                       Thash_CRC16_Standard::Class()}) {
    const std::string whole = THash::DigestText(c, data, nullptr, fmtCOPY);
    const std::shared_ptr<THash> h = c->Create();
    h->Reset();
    // The pieces have 1, 4, 13, 40, 121, 364, 1093 and 3280 bytes, 4916 together; the next step
    // would be 9841, so std::min cuts it to the 5084 that remain. Small pieces fill a block bit by
    // bit, large ones span many blocks and start in the middle of one.
    for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1)
      h->Update(data.data() + pos, std::min(step, data.size() - pos));
    h->Finish();
    EXPECT_EQ(h->DigestBytes(), whole) << c->ClassName;
    // The size announced by the class has to match the bytes delivered, since callers such as the
    // Sapphire test cut their expected text by it.
    EXPECT_EQ(h->DigestBytes().size(), c->DigestSize);
  }

  TMemoryStream32 s;
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // Size 0: the empty message. Negative: the whole stream, wherever it stands.
  s.SetPosition(100);
  // The position of 100 has data after it, so this result shows that size 0 really reads nothing
  // and is not taken for "up to the end".
  EXPECT_EQ(Hex(THash::DigestStream(THash_SHA1::Class(), s, 0, nullptr, fmtCOPY)),
            "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  s.SetPosition(5000);
  EXPECT_EQ(THash::DigestStream(THash_SHA1::Class(), s, -1, nullptr, fmtCOPY),
            THash::DigestText(THash_SHA1::Class(), data, nullptr, fmtCOPY));
  // A size from the current position, and a size beyond the end stops at the end.
  s.SetPosition(1000);
  // Compared as upper-case text this time, so the format argument of DigestStream is covered as
  // well as that of DigestText.
  EXPECT_EQ(THash::DigestStream(THash_SHA1::Class(), s, 5000, nullptr, fmtHEX),
            THash::DigestText(THash_SHA1::Class(), data.substr(1000, 5000), nullptr, fmtHEX));
  s.SetPosition(9000);
  // Of the 99999 bytes asked for, 1000 are left after position 9000, and the digest is that of
  // these 1000.
  EXPECT_EQ(THash::DigestStream(THash_MD5::Class(), s, 99999, nullptr, fmtCOPY),
            THash::DigestText(THash_MD5::Class(), data.substr(9000), nullptr, fmtCOPY));
}

TEST(DigestTest, ProcessingActionsAndLinks) {
  // Encoding with a digest's key stream is undone by decoding.
  std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  // ProcessData works in the buffer it is given, so a copy is needed for the comparisons.
  const std::string original = text;
  auto h = std::make_shared<THash_SHA1>();
  h->ProcessData(text.data(), text.size(), paEncode);
  // Without this check an encoding that does nothing would pass, since decoding would then
  // "restore" the text as well.
  EXPECT_NE(text, original);
  // The same object does both directions, so each call has to begin its key stream afresh; a
  // stream carried on from the encoding would not give the text back.
  h->ProcessData(text.data(), text.size(), paDecode);
  EXPECT_EQ(text, original);
  // Calculation leaves the data and gives the digest.
  h->ProcessData(text.data(), text.size(), paCalc);
  // The object has already encoded and decoded, and still has to agree with a digest calculated
  // separately: nothing of the earlier runs may remain in its state.
  EXPECT_EQ(h->DigestBytes(), THash::DigestText(THash_SHA1::Class(), original, nullptr, fmtCOPY));
  // A MAC's password changes the digest; an empty one does not.
  const std::string plain = THash::DigestText(THash_MD5::Class(), "data", nullptr, fmtCOPY);
  EXPECT_NE(THash::DigestText(THash_MD5::Class(), "data", std::make_shared<TMAC>("key"), fmtCOPY), plain);
  EXPECT_EQ(THash::DigestText(THash_MD5::Class(), "data", std::make_shared<TMAC>(""), fmtCOPY), plain);
  // A chain of links that leads back is refused.
  auto a = std::make_shared<THash_MD5>();
  auto b = std::make_shared<THash_SHA1>();
  // One direction is allowed; only the link back from a to b closes the circle. This call stands
  // outside the try block, so an exception from it is not mistaken for the expected refusal.
  b->SetLinkedProtection(a);
  try {
    a->SetLinkedProtection(b);
    FAIL() << "a circular link was accepted";
  } catch (const EProtection& e) {
    EXPECT_STREQ(e.what(), "Circular Protection detected, Protection Object is invalid.");
  }
}

TEST(DigestTest, FilesInPlaceAndApart) {
  qp::test::TempDir dir("qpsfx-digest");
  std::string data(9000, '\0');
  // The period of 251 is odd and so does not line up with blocks or buffers whose size is a power
  // of two; a piece written to the wrong place changes the content.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  const std::string plain = dir.Sub("plain"), coded = dir.Sub("coded");
  qp::test::WriteFile(plain, data);
  auto h = std::make_shared<THash_MD5>();
  // Apart: the destination is made anew; a blank destination with calculation only reads.
  h->ProcessFile(plain, coded, paEncode);
  // The source must be untouched when the destination is another file, and the coded file has the
  // same length, as the encoding adds neither header nor padding.
  EXPECT_EQ(qp::test::ReadFile(plain), data);
  EXPECT_NE(qp::test::ReadFile(coded), data);
  EXPECT_EQ(qp::test::ReadFile(coded).size(), data.size());
  // In place: decoding restores it.
  h->ProcessFile(coded, coded, paDecode);
  EXPECT_EQ(qp::test::ReadFile(coded), data);
  h->ProcessFile(plain, " ", paCalc);
  EXPECT_EQ(h->DigestBytes(), THash::DigestText(THash_MD5::Class(), data, nullptr, fmtCOPY));
  EXPECT_FALSE(std::filesystem::exists(dir.Sub(" ")));
  // A longer old destination is cut to the new length.
  qp::test::WriteFile(coded, std::string(20000, 'z'));
  // Only the length is checked: writing 9000 bytes over the old 20000 without cutting would leave
  // 11000 letters at the end.
  h->ProcessFile(plain, coded, paScramble);
  EXPECT_EQ(std::filesystem::file_size(coded), data.size());
}

TEST(DigestTest, Registry) {
  // The list must begin with these entries in this order, as the loop compares by index. Further
  // classes may follow, so a new one registered at the end does not break the test.
  const auto list = DigestClasses();
  const char* texts[] = {"Message Digest 4=Hash", "Message Digest 5=Hash", "Secure Hash Algorithm=Hash",
                         "Secure Hash Algorithm 1=Hash", "Ripe Message Digest 128=Hash",
                         "Ripe Message Digest 160=Hash", "Ripe Message Digest 256=Hash",
                         "Ripe Message Digest 320=Hash", "Haval-128=Hash", "Haval-160=Hash", "Haval-192=Hash",
                         "Haval-224=Hash", "Haval-256=Hash", "Sapphire II-128=Hash", "Sapphire II-160=Hash",
                         "Sapphire II-192=Hash", "Sapphire II-224=Hash", "Sapphire II-256=Hash",
                         "Sapphire II-288=Hash", "Sapphire II-320=Hash", "Snefru-256=Hash", "Square=Hash", "Tiger=Hash", "XOR-16=Checksum",
                         "XOR-32=Checksum", "CRC-16 CCITT=Checksum", "CRC-16 Standard=Checksum",
                         "CRC-32=Checksum"};
  // Ends the test when the list is too short, because the loop would otherwise read past its end.
  ASSERT_GE(list.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(list[i].second, texts[i]);
    EXPECT_EQ(list[i].first->Create()->DigestSize(), list[i].first->DigestSize) << texts[i];
  }
  RegisterDigestClass(THash_SHA1::Class(), "", "Hash");
  EXPECT_EQ(DigestClasses().size(), list.size());  // registered again: the text changes only
  for (const auto& [c, text] : DigestClasses()) {
    if (c != THash_SHA1::Class()) continue;
    EXPECT_EQ(text, "SHA1=Hash");
  }
  // Puts the usual text back, since the registry belongs to the process: running the tests
  // repeatedly in one process would otherwise fail at the text of this class.
  RegisterDigestClass(THash_SHA1::Class(), "Secure Hash Algorithm 1", "Hash");
}

TEST(TextFormatTest, EncodeAndDecode) {
  struct Case {
    int Format;
    std::string Bytes, Text;
  } cases[] = {
      {fmtCOPY, "abc", "abc"},   {fmtHEX, "abc", "616263"},  {fmtHEXL, "\xAB\xCD", "abcd"},
      {fmtHEX, "\xAB\xCD", "ABCD"}, {fmtMIME64, "abc", "YWJj"}, {fmtMIME64, "ab", "YWI="},
      {fmtDEFAULT, "a", "YQ=="}, {fmtUU, "abc", "#86)C"},    {fmtXX, "abc", "1MK7X"},
  };
  // Each row is checked in both directions. The UU and XX texts begin with a character for the
  // number of bytes: '#' is 32 + 3 in UU, and '1' has the index 3 in the XX alphabet, so both
  // announce three bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(BytesToText(c.Bytes, c.Format), c.Text) << c.Format;
    EXPECT_EQ(TextToBytes(c.Text, c.Format), c.Bytes) << c.Format;
  }
  // Hexadecimal: blanks skipped, the first restart mark drops what came before, a last lone
  // digit is dropped.
  for (const char* t : {"61 62", "0x6162", "$6162", "ff x6162", "6162a"}) EXPECT_EQ(TextToBytes(t, fmtHEX), "ab") << t;
  // Base64 without its padding, with line breaks.
  EXPECT_EQ(TextToBytes("YW\r\nI", fmtMIME64), "ab");
  // Several UU and XX runs follow each other without line breaks.
  std::string data(100, '\0');
  for (int i = 0; i < 100; ++i) data[i] = static_cast<char>(i * 37);
  for (int f : {fmtUU, fmtXX}) {
    // A full run is one count character and 60 characters for 45 bytes. The 100 bytes thus make
    // runs of 45, 45 and 10, and the first ends after 61 characters, which is where the line end
    // is inserted below.
    const std::string t = BytesToText(data, f);
    EXPECT_EQ(t.find('\n'), std::string::npos);
    EXPECT_TRUE(FindTextFormat(f)->IsValid(t, true));
    // With the last character gone, the final run is shorter than its count announces, and the
    // check has to notice that.
    EXPECT_FALSE(FindTextFormat(f)->IsValid(t.substr(0, t.size() - 1), true));
    EXPECT_EQ(TextToBytes(t, f), data);
    // Line ends between the runs, as files carry them.
    EXPECT_EQ(TextToBytes(t.substr(0, 61) + "\r\n" + t.substr(61) + "\n", f), data);
  }
}

TEST(TextFormatTest, Errors) {
  // fmtNONE gives an empty result in both directions and throws nothing, unlike an unknown format
  // number such as 77 below.
  EXPECT_EQ(BytesToText("abc", fmtNONE), "");
  EXPECT_EQ(TextToBytes("616263", fmtNONE), "");
  EXPECT_EQ(BytesToText("", fmtHEX), "");
  struct Case {
    int Format;
    const char* Text;
    const char* Message;
  } cases[] = {
      {77, "61", "String Format \"77\" not exists."},
      {fmtHEX, "61g2", "Input is not an valid Hexadecimal Format."},
      {fmtMIME64, "YW!j", "Input is not an valid MIME Base 64 Format."},
      {fmtUU, "#86)Cz", "Input is not an valid UU Coding Format."},
  };
  for (const Case& c : cases) {
    // The wording is compared as well as the type, so the messages must stay exactly as they are,
    // grammar included. ADD_FAILURE lets the remaining rows run, and an exception of another type
    // is not caught here and fails the test.
    try {
      TextToBytes(c.Text, c.Format);
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const EStringFormat& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(SfxSettingsTest, Radix64AndBlock) {
  const std::pair<std::string, std::string> radix[] = {
      {"abc", "OM9Z"}, {"ab", "OM8"}, {"a", "OG"}, {"\xC3\xA9", "mwa"}, {"", ""}};
  // The alphabet is 0-9, A-Z, a-z, and no padding is written. "abc" splits into the six-bit values
  // 24, 22, 9 and 35, which are O, M, 9 and Z; "ab" gives 24, 22 and 8, so OM8.
  for (const auto& [in, out] : radix) EXPECT_EQ(EncodeRadix64(in), out) << in;

  // Builds the expected bytes low half first, whatever the byte order of the machine, and without
  // a byte order mark.
  auto utf16 = [](const std::u16string& s) {
    std::string b;
    for (char16_t c : s) {
      b += static_cast<char>(c & 0xFF);
      b += static_cast<char>(c >> 8);
    }
    return b;
  };
  // The same object is changed step by step, so each check below depends on the assignments before
  // it. The block is eight lines: an empty target folder becomes %temp%, and the two switches at
  // the end, Autorun and Overwrite, are written as -1 for on and 0 for off.
  TSfxSettings s;  // all empty, overwrite checked
  EXPECT_EQ(SfxSettingsBlock(s), utf16(u"%temp%\r\n\r\n\r\n\r\n\r\n\r\n0\r\n-1\r\n"));
  // 25 UTF-16 units of two bytes each: 6 for %temp%, 12 for six line ends, 3 for the line with 0
  // and 4 for the line with -1. Nothing comes before or after them.
  EXPECT_EQ(SfxSettingsBlock(s).size(), 50u);
  // A message caption without a message is not written; a message without a caption is.
  s.MessageCaption = QStringLiteral("Hi");
  s.ExtractTo = QStringLiteral("/opt/x/");
  s.Autorun = true;
  s.Overwrite = false;
  EXPECT_EQ(SfxSettingsBlock(s), utf16(u"/opt/x/\r\n\r\n\r\n\r\n\r\n\r\n-1\r\n0\r\n"));
  s.MessageCaption.clear();
  s.Message = QStringLiteral("é");
  s.Buttons = 2;
  s.Caption = QStringLiteral("Setup ä");
  s.Command = QStringLiteral("run.sh");
  // The message is stored in radix-64 of its UTF-8 form, "mwa" for é, while the caption stands as
  // plain UTF-16. Encoding keeps line breaks in a message from adding lines to the block.
  EXPECT_EQ(SfxSettingsBlock(s), utf16(u"/opt/x/\r\nSetup ä\r\n\r\nmwa\r\n2\r\nrun.sh\r\n-1\r\n0\r\n"));
  // A message of one line break is not empty.
  s.Message = QStringLiteral("\n");
  // 3Ge decodes to the bytes 0D 0A, so the single \n is widened to a carriage return and line feed
  // before it is encoded; \n alone would give 2W.
  EXPECT_NE(SfxSettingsBlock(s).find(utf16(u"ä\r\n\r\n3Ge\r\n2\r\n")), std::string::npos);
}

TEST(SfxSettingsTest, RandomTempName) {
  const std::string name = RandomTempName("QP_", 6);
  // Three characters of prefix and six random ones. The test ends here on a wrong length, before
  // the parts are looked at.
  ASSERT_EQ(name.size(), 9u);
  EXPECT_EQ(name.substr(0, 3), "QP_");
  // Accepted are the codes 48 to 57 and 66 to 91, 36 in all: '[' follows 'Z' in ASCII and belongs
  // to the set, 'A' does not. As the name is random, narrowing this range would make the test fail
  // only now and then.
  for (char c : name.substr(3)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'B' && c <= '[')) << c;
}

}  // namespace
