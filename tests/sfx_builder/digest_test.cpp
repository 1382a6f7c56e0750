// Digests, checksums and text formats against published vectors, and the builder's own
// radix-64 text and settings block.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/io/Streams.h"
#include "sfx/HashOld.h"
#include "sfx/MainSfx.h"
#include "tests/support/TestSupport.h"

using namespace qp::sfx;

namespace {

std::string Hex(const std::string& b) { return BytesToText(b, fmtHEXL); }

struct DigestCase {
  THashClass Class;
  const char* Message;
  const char* Digest;  // lower-case hexadecimal of the digest bytes
};

TEST(DigestTest, PublishedVectors) {
  const std::string million(1000000, 'a');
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
  for (const DigestCase& c : cases)
    EXPECT_EQ(Hex(THash::DigestText(c.Class, c.Message, nullptr, fmtCOPY)), c.Digest)
        << c.Class->ClassName << " of \"" << c.Message << "\"";
  EXPECT_EQ(Hex(THash::DigestText(THash_SHA1::Class(), million, nullptr, fmtCOPY)),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(DigestTest, PiecesAndStreams) {
  // Any split of the input gives the digest of the whole.
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  for (THashClass c : {THash_MD4::Class(), THash_MD5::Class(), THash_SHA::Class(), THash_SHA1::Class(),
                       THash_RipeMD128::Class(), THash_RipeMD160::Class(), THash_RipeMD256::Class(),
                       THash_RipeMD320::Class(), THash_CRC32::Class(), Thash_CRC16_Standard::Class()}) {
    const std::string whole = THash::DigestText(c, data, nullptr, fmtCOPY);
    const std::shared_ptr<THash> h = c->Create();
    h->Reset();
    for (size_t pos = 0, step = 1; pos < data.size(); pos += step, step = step * 3 + 1)
      h->Update(data.data() + pos, std::min(step, data.size() - pos));
    h->Finish();
    EXPECT_EQ(h->DigestBytes(), whole) << c->ClassName;
    EXPECT_EQ(h->DigestBytes().size(), c->DigestSize);
  }

  TMemoryStream32 s;
  s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // Size 0: the empty message. Negative: the whole stream, wherever it stands.
  s.SetPosition(100);
  EXPECT_EQ(Hex(THash::DigestStream(THash_SHA1::Class(), s, 0, nullptr, fmtCOPY)),
            "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  s.SetPosition(5000);
  EXPECT_EQ(THash::DigestStream(THash_SHA1::Class(), s, -1, nullptr, fmtCOPY),
            THash::DigestText(THash_SHA1::Class(), data, nullptr, fmtCOPY));
  // A size from the current position, and a size beyond the end stops at the end.
  s.SetPosition(1000);
  EXPECT_EQ(THash::DigestStream(THash_SHA1::Class(), s, 5000, nullptr, fmtHEX),
            THash::DigestText(THash_SHA1::Class(), data.substr(1000, 5000), nullptr, fmtHEX));
  s.SetPosition(9000);
  EXPECT_EQ(THash::DigestStream(THash_MD5::Class(), s, 99999, nullptr, fmtCOPY),
            THash::DigestText(THash_MD5::Class(), data.substr(9000), nullptr, fmtCOPY));
}

TEST(DigestTest, ProcessingActionsAndLinks) {
  // Encoding with a digest's key stream is undone by decoding.
  std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  const std::string original = text;
  auto h = std::make_shared<THash_SHA1>();
  h->ProcessData(text.data(), text.size(), paEncode);
  EXPECT_NE(text, original);
  h->ProcessData(text.data(), text.size(), paDecode);
  EXPECT_EQ(text, original);
  // Calculation leaves the data and gives the digest.
  h->ProcessData(text.data(), text.size(), paCalc);
  EXPECT_EQ(h->DigestBytes(), THash::DigestText(THash_SHA1::Class(), original, nullptr, fmtCOPY));
  // A MAC's password changes the digest; an empty one does not.
  const std::string plain = THash::DigestText(THash_MD5::Class(), "data", nullptr, fmtCOPY);
  EXPECT_NE(THash::DigestText(THash_MD5::Class(), "data", std::make_shared<TMAC>("key"), fmtCOPY), plain);
  EXPECT_EQ(THash::DigestText(THash_MD5::Class(), "data", std::make_shared<TMAC>(""), fmtCOPY), plain);
  // A chain of links that leads back is refused.
  auto a = std::make_shared<THash_MD5>();
  auto b = std::make_shared<THash_SHA1>();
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
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  const std::string plain = dir.Sub("plain"), coded = dir.Sub("coded");
  qp::test::WriteFile(plain, data);
  auto h = std::make_shared<THash_MD5>();
  // Apart: the destination is made anew; a blank destination with calculation only reads.
  h->ProcessFile(plain, coded, paEncode);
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
  h->ProcessFile(plain, coded, paScramble);
  EXPECT_EQ(std::filesystem::file_size(coded), data.size());
}

TEST(DigestTest, Registry) {
  const auto list = DigestClasses();
  ASSERT_GE(list.size(), 13u);
  EXPECT_EQ(list.front().second, "Message Digest 4=Hash");
  EXPECT_EQ(list.back().second, "CRC-32=Checksum");
  RegisterDigestClass(THash_SHA1::Class(), "", "Hash");
  EXPECT_EQ(DigestClasses().size(), list.size());  // registered again: the text changes only
  for (const auto& [c, text] : DigestClasses()) {
    if (c != THash_SHA1::Class()) continue;
    EXPECT_EQ(text, "SHA1=Hash");
  }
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
    const std::string t = BytesToText(data, f);
    EXPECT_EQ(t.find('\n'), std::string::npos);
    EXPECT_TRUE(FindTextFormat(f)->IsValid(t, true));
    EXPECT_FALSE(FindTextFormat(f)->IsValid(t.substr(0, t.size() - 1), true));
    EXPECT_EQ(TextToBytes(t, f), data);
    // Line ends between the runs, as files carry them.
    EXPECT_EQ(TextToBytes(t.substr(0, 61) + "\r\n" + t.substr(61) + "\n", f), data);
  }
}

TEST(TextFormatTest, Errors) {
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
  for (const auto& [in, out] : radix) EXPECT_EQ(EncodeRadix64(in), out) << in;

  auto utf16 = [](const std::u16string& s) {
    std::string b;
    for (char16_t c : s) {
      b += static_cast<char>(c & 0xFF);
      b += static_cast<char>(c >> 8);
    }
    return b;
  };
  TSfxSettings s;  // all empty, overwrite checked
  EXPECT_EQ(SfxSettingsBlock(s), utf16(u"%temp%\r\n\r\n\r\n\r\n\r\n\r\n0\r\n-1\r\n"));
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
  EXPECT_EQ(SfxSettingsBlock(s), utf16(u"/opt/x/\r\nSetup ä\r\n\r\nmwa\r\n2\r\nrun.sh\r\n-1\r\n0\r\n"));
  // A message of one line break is not empty.
  s.Message = QStringLiteral("\n");
  EXPECT_NE(SfxSettingsBlock(s).find(utf16(u"ä\r\n\r\n3Ge\r\n2\r\n")), std::string::npos);
}

TEST(SfxSettingsTest, RandomTempName) {
  const std::string name = RandomTempName("QP_", 6);
  ASSERT_EQ(name.size(), 9u);
  EXPECT_EQ(name.substr(0, 3), "QP_");
  for (char c : name.substr(3)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'B' && c <= '[')) << c;
}

}  // namespace
