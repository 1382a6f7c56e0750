// Stream inflater against zlib's output, hand-made Deflate64 streams and damaged input.
#include <gtest/gtest.h>

#include "engine/codecs/Inflate.h"
#include "codec_test_util.h"

using namespace codectest;

namespace {

struct InflateResult {
  int code = 0;  // last result of Inflate
  Bytes out;
};

// Feeds the stream in pieces of inChunk bytes into output windows of outChunk bytes.
InflateResult RunInflate(const Bytes& comp, int windowBits, size_t inChunk, size_t outChunk,
                         bool deflate64 = false, size_t outLimit = 64u << 20) {
  InflateResult r;
  TCodecRecord rec;
  rec.Deflate64 = deflate64;
  int rc = InflateInit(rec, windowBits, kCodecRecordSize);
  if (rc != Z_INF_OK) {
    r.code = rc;
    return r;
  }
  size_t pos = 0;
  Bytes buf(outChunk);
  for (;;) {
    if (rec.AvailIn == 0 && pos < comp.size()) {
      size_t n = std::min(inChunk, comp.size() - pos);
      rec.NextIn = comp.data() + pos;
      rec.AvailIn = static_cast<uint32_t>(n);
      pos += n;
    }
    rec.NextOut = buf.data();
    rec.AvailOut = static_cast<uint32_t>(buf.size());
    rc = Inflate(rec, 0);
    r.out.insert(r.out.end(), buf.data(), rec.NextOut);
    if (rc != Z_INF_OK) break;
    if (r.out.size() > outLimit) break;
  }
  r.code = rc;
  EXPECT_EQ(rec.TotalOut, r.out.size());
  InflateEnd(rec);
  return r;
}

struct Sample {
  const char* name;
  Bytes data;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> s = {
      {"random", RandomBytes(300000, 1)},
      {"machine", MachineMix(1500000)},
      {"repetitive", Repetitive(400000, 2)},
      {"empty", {}},
      {"one", {'x'}},
  };
  return s;
}

}  // namespace

// Every level and strategy of zlib, raw deflate, in pieces of all sizes.
TEST(Inflate, DecodesEveryZlibLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const size_t chunks[][2] = {{1u << 20, 1u << 20}, {4096, 65536}, {7, 300}, {65536, 1}};
  for (const Sample& s : Samples()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        Bytes comp = ZCompress(s.data, level, strategy);
        for (auto& c : chunks) {
          if (c[1] == 1 && s.data.size() > 500000 && level % 3 != 0) continue;  // keep it quick
          InflateResult r = RunInflate(comp, -15, c[0], c[1]);
          ASSERT_EQ(r.code, Z_INF_STREAM_END) << s.name << " level " << level << " strategy " << strategy
                                              << " chunks " << c[0] << "/" << c[1];
          ASSERT_TRUE(r.out == s.data) << s.name << " level " << level << " strategy " << strategy;
        }
      }
    }
  }
}

// One-byte input pieces through the whole machine sample at the default level.
TEST(Inflate, OneBytePiecesAndSmallWindows) {
  const Bytes& data = Samples()[1].data;
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY);
  InflateResult r = RunInflate(comp, -15, 1, 1u << 20);
  ASSERT_EQ(r.code, Z_INF_STREAM_END);
  EXPECT_TRUE(r.out == data);
  // Smaller windows written by zlib decode with the same window bits.
  for (int wb = 9; wb <= 14; ++wb) {
    Bytes c = ZCompress(data, 9, Z_DEFAULT_STRATEGY, -wb, 9);
    InflateResult rr = RunInflate(c, -wb, 1000, 777);
    ASSERT_EQ(rr.code, Z_INF_STREAM_END) << wb;
    EXPECT_TRUE(rr.out == data) << wb;
  }
}

// RFC 1950 framing: the header is checked and the trailing checksum compared.
TEST(Inflate, FramedStreamsCheckHeaderAndChecksum) {
  const Bytes& data = Samples()[2].data;
  Bytes comp = ZCompress(data, 6, Z_DEFAULT_STRATEGY, 15);
  InflateResult r = RunInflate(comp, 15, 3, 5000);
  ASSERT_EQ(r.code, Z_INF_STREAM_END);
  EXPECT_TRUE(r.out == data);
  EXPECT_EQ(Adler32(1, data.data(), data.size()), adler32(1, data.data(), static_cast<uInt>(data.size())));

  Bytes bad = comp;
  bad[bad.size() - 1] ^= 1;  // checksum
  EXPECT_EQ(RunInflate(bad, 15, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
  bad = comp;
  bad[1] ^= 1;  // header no longer divisible by 31
  EXPECT_EQ(RunInflate(bad, 15, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
  // A window larger than initialised is refused.
  Bytes wide = ZCompress(data, 6, Z_DEFAULT_STRATEGY, 15);
  EXPECT_EQ(RunInflate(wide, 10, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
  // Preset dictionary: reported, not supported.
  Bytes dict = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
  EXPECT_EQ(RunInflate(dict, 15, 1 << 20, 1 << 20).code, Z_INF_NEED_DICT);
}

TEST(Inflate, InitChecksRecordSizeAndWindowBits) {
  TCodecRecord rec;
  EXPECT_EQ(InflateInit(rec, -15, 73), Z_INF_VERSION_ERROR);
  EXPECT_EQ(InflateInit(rec, -7, kCodecRecordSize), Z_INF_STREAM_ERROR);
  EXPECT_EQ(InflateInit(rec, 16, kCodecRecordSize), Z_INF_STREAM_ERROR);
  rec.Deflate64 = true;
  EXPECT_EQ(InflateInit(rec, -15, kCodecRecordSize), Z_INF_OK);  // 16 bits in deflate64 mode
  EXPECT_EQ(InflateReset(rec), Z_INF_OK);
  EXPECT_EQ(InflateEnd(rec), Z_INF_OK);
  EXPECT_EQ(Inflate(rec, 0), Z_INF_STREAM_ERROR);  // ended
}

// A stored block of n bytes, then a fixed block with one match (length code sym with the given
// extra value, distance code with its extra value).
static Bytes StoredThenMatch(size_t n, unsigned lenSym, unsigned lenExtraBits, unsigned lenExtra,
                             unsigned distCode, unsigned distExtraBits, unsigned distExtra) {
  BitWriter w;
  Bytes lit = RandomBytes(n, 7);
  // Stored blocks of at most 65,535 bytes.
  size_t pos = 0;
  while (pos < n) {
    size_t k = std::min<size_t>(65535, n - pos);
    w.Stored(Bytes(lit.begin() + pos, lit.begin() + pos + k), false);
    pos += k;
  }
  w.Put(1, 1);
  w.Put(1, 2);
  w.FixedLit(lenSym);
  w.Put(lenExtra, lenExtraBits);
  w.FixedDist(distCode);
  w.Put(distExtra, distExtraBits);
  w.FixedLit(256);
  return w.Finish();
}

TEST(Inflate, Deflate64LengthAndDistanceCodes) {
  // Length code 285 with extra 65,532 copies 65,535 bytes in deflate64 mode.
  Bytes s = StoredThenMatch(100, 285, 16, 65532, 0, 0, 0);  // distance 1
  InflateResult r = RunInflate(s, -15, 1 << 20, 1 << 20, true);
  ASSERT_EQ(r.code, Z_INF_STREAM_END);
  ASSERT_EQ(r.out.size(), 100u + 65535u);
  for (size_t i = 100; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], r.out[99]);
  // The same stream in deflate mode: code 285 is length 258 without extra bits, so the
  // 16 bits are read as codes and the stream does not decode to that.
  InflateResult d = RunInflate(s, -15, 1 << 20, 1 << 20, false);
  EXPECT_TRUE(d.code != Z_INF_STREAM_END || d.out.size() != r.out.size());

  // Distance 40,000 (code 30: base 32,769, 14 extra bits) decodes only in deflate64 mode.
  Bytes far = StoredThenMatch(50000, 257, 0, 0, 30, 14, 40000 - 32769);
  InflateResult f64 = RunInflate(far, -15, 1000, 333, true);
  ASSERT_EQ(f64.code, Z_INF_STREAM_END);
  ASSERT_EQ(f64.out.size(), 50003u);
  EXPECT_TRUE(std::equal(f64.out.begin() + 50000, f64.out.end(), f64.out.begin() + 10000));
  EXPECT_EQ(RunInflate(far, -15, 1000, 333, false).code, Z_INF_DATA_ERROR);

  // Raw window bits -15 accept a distance of exactly 32,768 (code 29, extra 8191).
  Bytes edge = StoredThenMatch(40000, 258, 0, 0, 29, 13, 32768 - 24577);
  for (size_t outChunk : {size_t(1) << 20, size_t(1)}) {
    InflateResult e = RunInflate(edge, -15, 1 << 20, outChunk, false);
    ASSERT_EQ(e.code, Z_INF_STREAM_END);
    ASSERT_EQ(e.out.size(), 40004u);
    EXPECT_TRUE(std::equal(e.out.begin() + 40000, e.out.end(), e.out.begin() + 40000 - 32768));
  }
  // A distance beyond what was produced fails.
  Bytes early = StoredThenMatch(10, 257, 0, 0, 4, 1, 1);  // distance 6? code 4 = 5 + 1 extra
  EXPECT_EQ(RunInflate(early, -15, 1 << 20, 1 << 20).code, Z_INF_STREAM_END);
  Bytes tooEarly = StoredThenMatch(10, 257, 0, 0, 6, 2, 3);  // distance 12 > 10
  EXPECT_EQ(RunInflate(tooEarly, -15, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
}

TEST(Inflate, BadBlocksFail) {
  // Stored block whose NLEN is not LEN's complement.
  Bytes st = {0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(RunInflate(st, -15, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
  st[4] = 0xFF;
  InflateResult ok = RunInflate(st, -15, 1 << 20, 1 << 20);
  EXPECT_EQ(ok.code, Z_INF_STREAM_END);
  EXPECT_EQ(ok.out, (Bytes{'a', 'b', 'c', 'd', 'e'}));
  // Block type 3.
  EXPECT_EQ(RunInflate(Bytes{0x07, 0x00}, -15, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
  // Dynamic block declaring 287 literal/length codes (HLIT 30) is refused in deflate mode.
  BitWriter w;
  w.Put(1, 1);
  w.Put(2, 2);
  w.Put(30, 5);
  w.Put(0, 5);
  w.Put(0, 4);
  Bytes dyn = w.Finish();
  dyn.resize(dyn.size() + 20, 0);
  EXPECT_EQ(RunInflate(dyn, -15, 1 << 20, 1 << 20).code, Z_INF_DATA_ERROR);
  // Truncated input reports that no progress is possible.
  Bytes comp = ZCompress(Samples()[1].data, 6, Z_DEFAULT_STRATEGY);
  comp.resize(comp.size() / 2);
  EXPECT_EQ(RunInflate(comp, -15, 4096, 65536).code, Z_INF_BUF_ERROR);
}

// Damaged streams end with an error code or decode to something; never a crash or an
// out-of-bounds access (the sanitizer build checks the latter).
TEST(Inflate, DamagedInputEndsCleanly) {
  std::mt19937 rng(99);
  const Bytes& data = Samples()[1].data;
  Bytes base = ZCompress(Bytes(data.begin(), data.begin() + 200000), 6, Z_DEFAULT_STRATEGY);
  int errors = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes d = base;
    int flips = 1 + rng() % 8;
    for (int i = 0; i < flips; ++i) d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    if (round % 3 == 0) d.resize(rng() % d.size());
    bool d64 = round % 2;
    InflateResult r = RunInflate(d, -15, 1 + rng() % 70000, 1 + rng() % 70000, d64, 1u << 20);
    if (r.code < 0) ++errors;
    EXPECT_TRUE(r.code == Z_INF_STREAM_END || r.code == Z_INF_DATA_ERROR || r.code == Z_INF_BUF_ERROR ||
                r.code == Z_INF_OK);
  }
  EXPECT_GT(errors, 100);
}

// Small blocks whose longest code runs from 1 to 15 bits: their tables are narrower than the
// decoder's full width, also when a stream switches between narrow and wide tables.
TEST(Inflate, ShortCodeSetsAndChangingTableWidths) {
  std::mt19937 rng(28);
  // Symbol counts with weights doubling: the longest code grows with the alphabet.
  std::vector<Bytes> parts;
  for (unsigned alphabet = 2; alphabet <= 17; ++alphabet) {
    Bytes d;
    for (unsigned s = 0; s < alphabet; ++s) d.insert(d.end(), size_t{1} << std::min(s, 12u), static_cast<uint8_t>('a' + s));
    std::shuffle(d.begin(), d.end(), rng);
    d.resize(std::min<size_t>(d.size(), 3000));
    parts.push_back(d);
  }
  parts.push_back(Bytes(40, 'z'));             // one literal and one match
  parts.push_back(RandomBytes(90, 5));          // short but nearly flat
  parts.push_back(Bytes{'q'});                  // a single literal
  for (const Bytes& p : parts)
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY}) {
      const Bytes comp = ZCompress(p, 9, strategy);
      for (size_t inChunk : {size_t{1}, size_t{3}, size_t{1} << 20}) {
        InflateResult r = RunInflate(comp, -15, inChunk, 1u << 20);
        ASSERT_EQ(r.code, Z_INF_STREAM_END) << p.size() << " strategy " << strategy << " chunk " << inChunk;
        ASSERT_TRUE(r.out == p) << p.size() << " strategy " << strategy;
      }
    }
  // One stream, one block per part (full flushes): narrow, wide and fixed tables in turn.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes all, comp(1u << 20);
  z.next_out = comp.data();
  z.avail_out = static_cast<uInt>(comp.size());
  parts.push_back(MachineMix(200000));
  for (size_t i = 0; i < parts.size(); ++i) {
    Bytes& p = parts[(i * 7) % parts.size()];
    all.insert(all.end(), p.begin(), p.end());
    z.next_in = p.data();
    z.avail_in = static_cast<uInt>(p.size());
    ASSERT_EQ(deflate(&z, i + 1 == parts.size() ? Z_FINISH : Z_FULL_FLUSH), i + 1 == parts.size() ? Z_STREAM_END : Z_OK);
  }
  comp.resize(comp.size() - z.avail_out);
  deflateEnd(&z);
  for (size_t inChunk : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
    InflateResult r = RunInflate(comp, -15, inChunk, 65536);
    ASSERT_EQ(r.code, Z_INF_STREAM_END) << inChunk;
    ASSERT_TRUE(r.out == all) << inChunk;
  }
}
