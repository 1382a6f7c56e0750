// Explode, unshrink and unreduce: PKZIP-written entries, raw streams with their expected
// output, and hand-made streams for the corner cases.
#include <gtest/gtest.h>

#include "codec_test_util.h"
#include "tests/support/TestSupport.h"
#include "engine/codecs/Unreduce.h"
#include "engine/codecs/Unshrink.h"
#include "engine/component/Base.h"

using namespace codectest;

namespace {

const std::string kDir = qp::test::SamplePath("zip/from-zip2") + "/";

// The upstream copies of the expected outputs have LF line ends; the streams hold CRLF.
Bytes WithoutCR(const Bytes& b) {
  Bytes r;
  for (uint8_t c : b)
    if (c != '\r') r.push_back(c);
  return r;
}

enum class Codec { Explode, Unshrink, Unreduce };

bool Decode(Codec c, MemHooks& h, TDecodeEntry& e) {
  TStream* out = nullptr;
  switch (c) {
    case Codec::Explode: return ExplodeFile(nullptr, out, h.hooks, 16, e);
    case Codec::Unshrink: return Unshrink(nullptr, nullptr, h.hooks, e);
    case Codec::Unreduce: return Unreduce(nullptr, nullptr, h.hooks, e);
  }
  return false;
}

}  // namespace

// Entries PKZIP wrote with implode, shrink and reduce (factor 4) decode to FIRST.TXT, in
// input pieces of any size.
TEST(Legacy, ZipEntriesDecodeToFirstTxt) {
  const Bytes first = ReadFile(kDir + "folder/first.txt");
  ASSERT_EQ(first.size(), 1092u);
  struct {
    const char* zip;
    Codec codec;
  } cases[] = {{"legacy/implode.zip", Codec::Explode},
               {"legacy/shrink.zip", Codec::Unshrink},
               {"legacy/reduce.zip", Codec::Unreduce}};
  for (auto& c : cases) {
    Bytes zip = ReadFile(kDir + c.zip);
    LocalEntry le = FirstLocalEntry(zip);
    ASSERT_GT(le.csize, 0u) << c.zip;
    for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
      MemHooks h(Bytes(zip.begin() + le.dataOffset, zip.begin() + le.dataOffset + le.csize));
      h.maxRead = piece;
      h.remaining = le.usize;
      uint32_t crcReg = 0;
      TDecodeEntry e;
      e.Flags = le.flags;
      e.Method = le.method;
      e.CompressedSize = le.csize;
      e.UncompressedSize = le.usize;
      e.RunTotal = le.usize;
      e.CrcRegister = &crcReg;
      EXPECT_TRUE(Decode(c.codec, h, e)) << c.zip;
      EXPECT_EQ(crcReg, 0xFFFFFFFFu) << c.zip;  // restarted; the block writer advances it
      EXPECT_TRUE(h.output == first) << c.zip << " piece " << piece;
      EXPECT_EQ(crc32(0, h.output.data(), static_cast<uInt>(h.output.size())), le.crc) << c.zip;
      EXPECT_GE(h.progressCalls, 1);
    }
  }
}

// Raw streams with their expected output (imploded without literal tree and with the 4 KB
// window; reduced with factor 4, one of them padded past its end).
TEST(Legacy, RawStreamsDecodeToTheirOutput) {
  const Bytes out256 = ReadFile(kDir + "legacy/implode_hamlet_256.out");
  const Bytes out2048 = ReadFile(kDir + "legacy/implode_hamlet_2048.out");
  struct {
    const char* bin;
    Codec codec;
    uint16_t method;
    int64_t size;
    const Bytes& expected;
  } cases[] = {{"legacy/implode_hamlet_256.bin", Codec::Explode, 6, 256, out256},
               {"legacy/reduce_hamlet_2048.bin", Codec::Unreduce, 5, 2048, out2048},
               {"legacy/reduce_zero_reduced.bin", Codec::Unreduce, 5, 2048, out2048}};
  for (auto& c : cases) {
    Bytes bin = ReadFile(kDir + c.bin);
    ASSERT_FALSE(bin.empty()) << c.bin;
    MemHooks h(bin);
    TDecodeEntry e;
    e.Method = c.method;
    e.CompressedSize = static_cast<int64_t>(bin.size());
    e.UncompressedSize = c.size;
    EXPECT_TRUE(Decode(c.codec, h, e)) << c.bin;
    // Unreduce stops at the entry's size even though the stream's padding would go on.
    EXPECT_EQ(h.output.size(), static_cast<size_t>(c.size)) << c.bin;
    EXPECT_TRUE(WithoutCR(h.output) == c.expected) << c.bin;
  }
}

// Unreduce corner cases, factor 4: escape 144 then 0 is a literal 144; a length part of 15
// takes an extra length byte.
TEST(Legacy, UnreduceEscapesAndLongLengths) {
  BitWriter w;
  for (int i = 0; i < 256; ++i) w.Put(0, 6);  // no follower sets: every character is 8 bits
  for (int c : std::initializer_list<int>{'a', 144, 0, 144, 0x0F, 5, 0, 'z'}) w.Put(static_cast<uint32_t>(c), 8);
  MemHooks h(w.Finish());
  TDecodeEntry e;
  e.Method = 5;
  e.CompressedSize = static_cast<int64_t>(h.input.size());
  e.UncompressedSize = 2 + 23 + 1;
  EXPECT_TRUE(Unreduce(nullptr, nullptr, h.hooks, e));
  Bytes expected = {'a', 144};
  expected.insert(expected.end(), 23, 144);  // 15 + 5 + 3 bytes from distance 1
  expected.push_back('z');
  EXPECT_EQ(h.output, expected);
}

// Unshrink: the code that is about to be defined (KwKwK), width growth to 13 bits and a
// partial clear that hands out the lowest freed code next.
TEST(Legacy, UnshrinkKwKwKWidthAndPartialClear) {
  {
    BitWriter w;
    for (int c : {97, 257, 257}) w.Put(c, 9);
    MemHooks h(w.Finish());
    TDecodeEntry e;
    e.CompressedSize = static_cast<int64_t>(h.input.size());
    e.UncompressedSize = 100;
    EXPECT_TRUE(Unshrink(nullptr, nullptr, h.hooks, e));
    EXPECT_EQ(std::string(h.output.begin(), h.output.end()), "aaaaa");
  }
  BitWriter w;
  w.Put('a', 9);
  unsigned width = 9;
  for (int i = 0; i < 4; ++i) {
    w.Put(256, width);
    w.Put(1, width);
    ++width;
  }
  ASSERT_EQ(width, 13u);
  w.Put('b', 13);  // 257 = "ab"
  w.Put(256, 13);
  w.Put(2, 13);    // partial clear frees 257
  w.Put('c', 13);  // 257 = "bc"
  w.Put(257, 13);
  MemHooks h(w.Finish());
  TDecodeEntry e;
  e.CompressedSize = static_cast<int64_t>(h.input.size());
  e.UncompressedSize = 100;
  EXPECT_TRUE(Unshrink(nullptr, nullptr, h.hooks, e));
  EXPECT_EQ(std::string(h.output.begin(), h.output.end()), "abcbc");
}

// Bad unshrink codes raise 25116 through the component, after the output decoded so far is
// written; without a component the decoder returns false.
TEST(Legacy, UnshrinkBadControlCodeRaisesBadBlock) {
  BitWriter w;
  for (int c : std::initializer_list<int>{'x', 'y', 256, 3}) w.Put(c, 9);
  Bytes stream = w.Finish();
  {
    MemHooks h(stream);
    TDecodeEntry e;
    e.CompressedSize = static_cast<int64_t>(stream.size());
    e.UncompressedSize = 100;
    EXPECT_FALSE(Unshrink(nullptr, nullptr, h.hooks, e));
    EXPECT_EQ(std::string(h.output.begin(), h.output.end()), "xy");
  }
  TZipCommon comp;
  int reported = 0;
  comp.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int code) {
    reported = code;
  };
  MemHooks h(stream);
  TDecodeEntry e;
  e.CompressedSize = static_cast<int64_t>(stream.size());
  e.UncompressedSize = 100;
  h.hooks.Error = ComponentDecodeHooks(comp, false, nullptr, nullptr).Error;
  EXPECT_THROW(Unshrink(nullptr, nullptr, h.hooks, e), E_RAISE);
  EXPECT_EQ(reported, 25116);
  EXPECT_EQ(std::string(h.output.begin(), h.output.end()), "xy");
}

// Explode: a match reaching before the start of the output gives zero bytes; a damaged tree
// fails with -4.
TEST(Legacy, ExplodeZeroFillAndBadTrees) {
  BitWriter w;
  for (int t = 0; t < 2; ++t) {  // length and distance trees: 64 codes of 6 bits
    w.Put(3, 8);
    for (int i = 0; i < 4; ++i) w.Put(0xF5, 8);
  }
  auto sf = [&](unsigned sym) { w.PutCode(~sym & 63u, 6); };  // stored inverted
  w.Put(1, 1);
  w.Put('x', 8);
  w.Put(0, 1);
  w.Put(4, 6);  // distance low bits: distance 5
  sf(0);        // distance high part
  sf(4);        // length 4 + 2
  Bytes s = w.Finish();
  MemHooks h(s);
  TDecodeEntry e;
  e.CompressedSize = static_cast<int64_t>(s.size());
  e.UncompressedSize = 7;
  TStream* out = nullptr;
  EXPECT_TRUE(ExplodeFile(nullptr, out, h.hooks, 16, e));
  EXPECT_EQ(h.output, (Bytes{'x', 0, 0, 0, 0, 'x', 0}));

  Bytes bad = s;
  bad[1] = 0xF4;  // sixteen 5-bit codes: over-subscribed
  MemHooks hb(bad);
  EXPECT_FALSE(ExplodeFile(nullptr, out, hb.hooks, 16, e));
  EXPECT_EQ(e.Result, -4);
  Bytes shortTree = {0x05, 0xF5};  // six bytes announced, one there
  MemHooks hs(shortTree);
  e.CompressedSize = 2;
  EXPECT_FALSE(ExplodeFile(nullptr, out, hs.hooks, 16, e));
  EXPECT_EQ(e.Result, -3);
}

// Damaged legacy streams end without crashing and within the entry's size.
TEST(Legacy, DamagedStreamsStayInBounds) {
  QP_NEED_SAMPLES("zip/from-zip2/legacy/implode.zip", "zip/from-zip2/legacy/shrink.zip",
                  "zip/from-zip2/legacy/reduce.zip");
  std::mt19937 rng(5);
  const char* zips[] = {"legacy/implode.zip", "legacy/shrink.zip", "legacy/reduce.zip"};
  const Codec codecs[] = {Codec::Explode, Codec::Unshrink, Codec::Unreduce};
  for (int z = 0; z < 3; ++z) {
    Bytes zip = ReadFile(kDir + zips[z]);
    LocalEntry le = FirstLocalEntry(zip);
    Bytes data(zip.begin() + le.dataOffset, zip.begin() + le.dataOffset + le.csize);
    for (int round = 0; round < 200; ++round) {
      Bytes d = data;
      for (int i = 0; i < 3; ++i) d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      if (round % 4 == 0) d.resize(rng() % d.size());
      MemHooks h(d);
      TDecodeEntry e;
      e.Flags = le.flags;
      e.Method = le.method;
      e.CompressedSize = static_cast<int64_t>(d.size());
      e.UncompressedSize = le.usize;
      try {
        Decode(codecs[z], h, e);
      } catch (const std::exception&) {
      }
      EXPECT_LE(h.output.size(), le.usize);
    }
  }
}
