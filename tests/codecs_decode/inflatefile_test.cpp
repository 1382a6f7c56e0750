// Whole-entry inflater: Deflate64 against 7zz, zlib streams through the hooks, gzip members,
// result codes and progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "codec_test_util.h"
#include "tests/support/TestSupport.h"
#include "engine/component/Base.h"
#include "engine/codecs/Inflate.h"
#include "engine/io/Streams.h"

using namespace codectest;

namespace {

const std::string kDir = qp::test::SamplePath("zip/from-zip2") + "/";

Bytes RunProgram(const std::string& cmd) {
  Bytes out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}

struct Decoded {
  bool ok;
  TDecodeEntry entry;
  Bytes out;
  int progress;
};

Decoded InflateWithHooks(const Bytes& comp, int64_t usize, bool d64, size_t maxRead = SIZE_MAX,
                         bool gzipMembers = false) {
  MemHooks h(comp);
  h.maxRead = maxRead;
  h.remaining = static_cast<int64_t>(comp.size());
  Decoded d;
  d.entry.Method = d64 ? 9 : 8;
  d.entry.CompressedSize = static_cast<int64_t>(comp.size());
  d.entry.UncompressedSize = usize;
  d.entry.RunTotal = static_cast<int64_t>(comp.size());
  d.entry.GzipMembers = gzipMembers;
  d.entry.Deflate64 = d64;
  TStream* out = nullptr;
  d.ok = InflateFile(nullptr, out, h.hooks, d64 ? 32 : 16, d.entry);
  d.out = std::move(h.output);
  d.progress = h.progressCalls;
  return d;
}

}  // namespace

// The Deflate64 entry of deflate64.zip decodes to what 7zz extracts.
TEST(InflateFile, Deflate64EntryMatches7zz) {
  QP_NEED_SAMPLES("zip/from-zip2/deflate64.zip");
  const std::string zipName = kDir + "deflate64.zip";
  Bytes zip = ReadFile(zipName);
  LocalEntry le = FirstLocalEntry(zip);
  ASSERT_EQ(le.method, 9);
  Bytes expected = RunProgram("/usr/bin/7zz e -so -- '" + zipName + "' binary.wmv 2>/dev/null");
  ASSERT_EQ(expected.size(), le.usize);
  Bytes comp(zip.begin() + le.dataOffset, zip.begin() + le.dataOffset + le.csize);
  for (size_t piece : {size_t(1) << 20, size_t(4099)}) {
    Decoded d = InflateWithHooks(comp, le.usize, true, piece);
    EXPECT_TRUE(d.ok) << d.entry.Result;
    EXPECT_TRUE(d.out == expected);
    // One progress report per 64 KB window flush.
    EXPECT_EQ(d.progress, static_cast<int>((le.usize + 65535) / 65536));
  }
  // The stream inflater decodes it too.
  TCodecRecord rec;
  rec.Deflate64 = true;
  ASSERT_EQ(InflateInit(rec, -15, kCodecRecordSize), Z_INF_OK);
  Bytes out(expected.size() + 10);
  rec.NextIn = comp.data();
  rec.AvailIn = static_cast<uint32_t>(comp.size());
  rec.NextOut = out.data();
  rec.AvailOut = static_cast<uint32_t>(out.size());
  EXPECT_EQ(Inflate(rec, 0), Z_INF_STREAM_END);
  out.resize(rec.TotalOut);
  EXPECT_TRUE(out == expected);
  InflateEnd(rec);
}

// zlib's raw streams through the hooks, input in pieces from 1 byte up.
TEST(InflateFile, DecodesZlibStreamsInAnyPieces) {
  Bytes data = MachineMix(600000);
  for (int level : {1, 6, 9}) {
    Bytes comp = ZCompress(data, level, Z_DEFAULT_STRATEGY);
    for (size_t piece : {size_t(1), size_t(100), size_t(1) << 20}) {
      Decoded d = InflateWithHooks(comp, static_cast<int64_t>(data.size()), false, piece);
      ASSERT_TRUE(d.ok) << level << " " << piece;
      EXPECT_TRUE(d.out == data);
      EXPECT_EQ(d.progress, static_cast<int>((data.size() + 32767) / 32768));
    }
  }
}

// Small entries decode whole from their held input (the fast loop runs into zero padding
// after the data): every size and block kind decodes exactly, and every cut of the data
// ends as input that ran out (-3) or bad data (-4), never as success.
TEST(InflateFile, SmallEntriesWholeAndCutAtEveryByte) {
  int cuts = 0;
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
    for (size_t size : {size_t(0), size_t(1), size_t(7), size_t(23), size_t(40), size_t(90), size_t(300),
                        size_t(5000)}) {
      Bytes data = Repetitive(size, 5);
      Bytes comp = ZCompress(data, 6, strategy);
      Decoded d = InflateWithHooks(comp, static_cast<int64_t>(size), false);
      ASSERT_TRUE(d.ok) << strategy << " " << size << " " << d.entry.Result;
      EXPECT_TRUE(d.out == data) << strategy << " " << size;
      for (size_t keep = 0; keep < comp.size(); ++keep) {
        Bytes cut(comp.begin(), comp.begin() + static_cast<std::ptrdiff_t>(keep));
        Decoded c = InflateWithHooks(cut, static_cast<int64_t>(size), false);
        EXPECT_FALSE(c.ok) << strategy << " " << size << " cut at " << keep;
        EXPECT_TRUE(c.entry.Result == -3 || c.entry.Result == -4) << c.entry.Result;
        ++cuts;
      }
    }
  }
  EXPECT_GT(cuts, 1000);
}

TEST(InflateFile, ResultCodes) {
  Bytes data = Repetitive(100000, 3);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  // Input ended early: -3.
  Bytes cut(comp.begin(), comp.begin() + comp.size() / 2);
  Decoded d = InflateWithHooks(cut, 100000, false);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.entry.Result, -3);
  // A stored block whose NLEN is not LEN's complement: -4.
  Bytes st = {0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'};
  d = InflateWithHooks(st, 5, false);
  EXPECT_EQ(d.entry.Result, -4);
  // Short write: -2.
  {
    MemHooks h(comp);
    h.failWriteAfter = 1;
    TDecodeEntry e;
    e.CompressedSize = static_cast<int64_t>(comp.size());
    TStream* out = nullptr;
    EXPECT_FALSE(InflateFile(nullptr, out, h.hooks, 16, e));
    EXPECT_EQ(e.Result, -2);
  }
  // Cancelled from the progress routine: -5 at the next round.
  {
    MemHooks h(comp);
    h.hooks.Progress = [&](uint8_t, uint8_t) { h.cancel = true; };
    TDecodeEntry e;
    e.CompressedSize = static_cast<int64_t>(comp.size());
    TStream* out = nullptr;
    EXPECT_FALSE(InflateFile(nullptr, out, h.hooks, 16, e));
    EXPECT_EQ(e.Result, -5);
    EXPECT_LT(h.output.size(), data.size());
  }
  // The remaining counter drops by the compressed bytes taken; nothing past the entry's
  // compressed size is read.
  {
    Bytes withNext = comp;
    withNext.resize(comp.size() + 3000, 0xAB);
    MemHooks h(withNext);
    h.remaining = 1000000;
    TDecodeEntry e;
    e.CompressedSize = static_cast<int64_t>(comp.size());
    TStream* out = nullptr;
    EXPECT_TRUE(InflateFile(nullptr, out, h.hooks, 16, e));
    EXPECT_EQ(h.remaining, 1000000 - static_cast<int64_t>(comp.size()));
    EXPECT_EQ(h.pos, comp.size());
    EXPECT_TRUE(h.output == data);
  }
}

// gzip: members after the first decode as one output; every member's CRC and size are
// checked when it ends, and the last trailer's CRC is kept.
TEST(InflateFile, GzipMembers) {
  Bytes a = MachineMix(70000), b = Repetitive(50000, 8);
  Bytes ga = ZCompress(a, 6, Z_DEFAULT_STRATEGY, 31), gb = ZCompress(b, 9, Z_DEFAULT_STRATEGY, 31);
  // A file name in the second member's header.
  Bytes gbNamed(gb.begin(), gb.begin() + 10);
  gbNamed[3] |= 0x08;
  for (char c : std::string("second.txt")) gbNamed.push_back(static_cast<uint8_t>(c));
  gbNamed.push_back(0);
  gbNamed.insert(gbNamed.end(), gb.begin() + 10, gb.end());
  Bytes file = ga;
  file.insert(file.end(), gbNamed.begin(), gbNamed.end());
  Bytes body(file.begin() + 10, file.end());  // the extractor has read the first header

  Decoded d = InflateWithHooks(body, static_cast<int64_t>(a.size() + b.size()), false, 333, true);
  EXPECT_TRUE(d.ok) << d.entry.Result;
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_TRUE(d.out == both);
  EXPECT_EQ(d.entry.ExpectedCrc, crc32(0, b.data(), static_cast<uInt>(b.size())));

  // A damaged CRC in the first member's trailer is caught when that member ends.
  Bytes bad = body;
  bad[ga.size() - 10 - 8] ^= 0x01;
  d = InflateWithHooks(bad, static_cast<int64_t>(both.size()), false, SIZE_MAX, true);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.entry.Result, -4);
  // So is a wrong size.
  bad = body;
  bad[ga.size() - 10 - 4] ^= 0x01;
  d = InflateWithHooks(bad, static_cast<int64_t>(both.size()), false, SIZE_MAX, true);
  EXPECT_EQ(d.entry.Result, -4);
  // Without gzip members the first member's end ends the entry.
  d = InflateWithHooks(body, static_cast<int64_t>(a.size()), false);
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.out == a);
}

// Bound to a component: input through its block reader from an archive stream, progress
// through OnProgress, cancel through its flag.
TEST(InflateFile, ThroughAComponentsHooks) {
  Bytes data = MachineMix(200000);
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  TMemoryStream32 archive;
  archive.Write(comp.data(), static_cast<int32_t>(comp.size()));
  archive.SetPosition(0);
  TZipCommon zc;
  int reports = 0;
  uint8_t lastFile = 0;
  zc.OnProgress = [&](TObject*, uint8_t byFile, uint8_t) {
    ++reports;
    lastFile = byFile;
  };
  Bytes out;
  int64_t remaining = static_cast<int64_t>(comp.size());
  TDecodeHooks h = ComponentDecodeHooks(zc, false, &remaining, [&](TStream*, const uint8_t* b, uint32_t n) {
    out.insert(out.end(), b, b + n);
    return n;
  });
  TDecodeEntry e;
  e.CompressedSize = static_cast<int64_t>(comp.size());
  e.UncompressedSize = static_cast<int64_t>(data.size());
  e.RunTotal = static_cast<int64_t>(comp.size());
  TStream* o = nullptr;
  EXPECT_TRUE(InflateFile(&archive, o, h, 16, e));
  EXPECT_TRUE(out == data);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(reports, static_cast<int>((data.size() + 32767) / 32768));
  EXPECT_EQ(lastFile, 100);

  archive.SetPosition(0);
  out.clear();
  zc.OnProgress = [&](TObject*, uint8_t, uint8_t) { *zc.CancelPtr() = true; };
  EXPECT_FALSE(InflateFile(&archive, o, h, 16, e));
  EXPECT_EQ(e.Result, -5);
}
