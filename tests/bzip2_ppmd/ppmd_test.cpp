// PPMd var.I rev.1 for zip method 98, checked against 7zz both ways (decoding its entries and
// producing its exact bytes for equal parameters), plus the entry glue: sizes, damage,
// cancel and the kept model memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bp_util.h"
#include "engine/component/Base.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/formats/zip/ZipMethods.h"
#include "engine/io/Streams.h"

namespace {

using bp::Bytes;
using bp::LoadStream;
using bp::StreamBytes;

const char* k7zz = "/usr/bin/7zz";

struct MemOut {
  Bytes Data;
};

TPPMdByteIO SinkTo(MemOut& Out) {
  TPPMdByteIO io;
  io.Ctx = &Out;
  io.WriteByte = [](void* c, uint8_t b) { static_cast<MemOut*>(c)->Data.push_back(b); };
  return io;
}


// Decodes a raw stream (behind the word) with the model API.
Bytes DecodeRaw(const TPPMdParams& P, const Bytes& Stream, int64_t MaxOut, TPPMdStatus* Status = nullptr) {
  struct Ctx {
    const Bytes* In;
    std::size_t Pos;
    Bytes Out;
  } ctx{&Stream, 0, {}};
  TPPMdByteIO io;
  io.Ctx = &ctx;
  io.ReadByte = [](void* c) -> int {
    auto* x = static_cast<Ctx*>(c);
    return x->Pos < x->In->size() ? (*x->In)[x->Pos++] : -1;
  };
  io.WriteByte = [](void* c, uint8_t b) { static_cast<Ctx*>(c)->Out.push_back(b); };
  uint64_t written = 0;
  const TPPMdStatus st = PPMdDecodeBytes(P, io, MaxOut, written);
  if (Status) *Status = st;
  return ctx.Out;
}

Bytes EncodeRaw(const TPPMdParams& P, const Bytes& Data) {
  MemOut out;
  EXPECT_EQ(PPMdEncodeBytes(P, Data.data(), Data.size(), SinkTo(out)), psOk);
  return out.Data;
}

// Decodes with the block routines, the input handed over in pieces of Piece bytes.
struct BlockRun {
  TPPMdStatus Status = psOk;
  Bytes Out;
  std::size_t MaxWrite = 0;  // largest piece the decoder wrote
};

BlockRun DecodeBlocks(const TPPMdParams& P, const Bytes& Stream, std::size_t Piece, int64_t MaxOut) {
  struct Ctx {
    const Bytes* In;
    std::size_t Pos;
    std::size_t Piece;
    BlockRun* Run;
  };
  BlockRun run;
  Ctx ctx{&Stream, 0, Piece, &run};
  TPPMdByteIO io;
  io.Ctx = &ctx;
  io.NextBlock = [](void* c, std::size_t& Size) -> const uint8_t* {
    auto* x = static_cast<Ctx*>(c);
    Size = std::min(x->Piece, x->In->size() - x->Pos);
    const uint8_t* p = x->In->data() + x->Pos;
    x->Pos += Size;
    return p;
  };
  io.WriteBlock = [](void* c, const uint8_t* Data, std::size_t Size) {
    auto* x = static_cast<Ctx*>(c);
    x->Run->Out.insert(x->Run->Out.end(), Data, Data + Size);
    x->Run->MaxWrite = std::max(x->Run->MaxWrite, Size);
  };
  uint64_t written = 0;
  run.Status = PPMdDecodeBytes(P, io, MaxOut, written);
  EXPECT_EQ(written, run.Out.size());
  return run;
}

// One entry through ExtractPPMdStream with the component's own routines.
struct Extracted {
  int Result = -1;
  TPPMdEntry Entry;
  Bytes Out;
  uint32_t Crc = 0;
};

Extracted Extract(TZipCommon& C, const Bytes& Data, int64_t Size, TPPMdRoutineRecord R = {}) {
  Extracted x;
  TMemoryStream32 in, out;
  LoadStream(in, Data);
  x.Entry.CompressedSize = static_cast<int64_t>(Data.size());
  x.Entry.UncompressedSize = Size;
  C.Crc32Val = 0xFFFFFFFFu;
  x.Result = ExtractPPMdStream(C, in, out, R, x.Entry);
  x.Crc = C.Crc32Val ^ 0xFFFFFFFFu;
  x.Out = StreamBytes(out);
  return x;
}

// Data coded by the entry glue with the component's own routines (the writer's path).
Bytes GlueEncode(TZipCommon& C, const Bytes& Data) {
  TMemoryStream32 src, dst;
  LoadStream(src, Data);
  TPPMdEntry entry;
  entry.UncompressedSize = static_cast<int64_t>(Data.size());
  EXPECT_EQ(CompressPPMdStream(C, src, dst, {}, entry), 1);
  return StreamBytes(dst);
}

// ---- parameter word -----------------------------------------------------------------------------

TEST(PPMdWord, FieldsAndWriterWord) {
  const TPPMdParams w = PPMdParseWord(PPMdWriterWord);
  EXPECT_EQ(w.Order, 16u);
  EXPECT_EQ(w.MemoryMB, 64u);
  EXPECT_EQ(w.Restore, 0u);
  const TPPMdParams p = PPMdParseWord(0x2A35);  // order 6, 164 MB, method 2
  EXPECT_EQ(p.Order, 6u);
  EXPECT_EQ(p.MemoryMB, 0xA3u + 1);
  EXPECT_EQ(p.Restore, 2u);
  EXPECT_EQ(PPMdMakeWord(p), 0x2A35);
  EXPECT_EQ(PPMdMakeWord({16, 256, 1}), 0x1FFF);
  EXPECT_EQ(PPMdMakeWord({1, 1, 0}), 0x0000);
}

// ---- against 7zz ----------------------------------------------------------------------------------

struct SevenCase {
  const char* Name;
  int Order;
  int MemMB;
  bool Binary;
  std::size_t Size;
};

class PPMdVs7zz : public ::testing::TestWithParam<SevenCase> {};

// 7zz writes the entry; we decode it and produce the very same bytes for its parameters.
TEST_P(PPMdVs7zz, DecodeAndSameBytes) {
  if (!bp::HaveTool(k7zz)) GTEST_SKIP() << "7zz not installed";
  const SevenCase& c = GetParam();
  bp::TempFolder dir;
  const Bytes data = c.Binary ? bp::BinarySample(c.Size) : bp::TextSample(c.Size, static_cast<uint32_t>(c.Order));
  bp::WriteFile(dir / "in.dat", data);
  const std::string method = "-mm=PPMd:o=" + std::to_string(c.Order) + ":mem=" + std::to_string(c.MemMB) + "m";
  ASSERT_EQ(bp::Run({k7zz, "a", "-tzip", method, dir / "a.zip", dir / "in.dat"}), 0);
  const auto entries = bp::LocalEntries(bp::ReadFile(dir / "a.zip"));
  ASSERT_EQ(entries.size(), 1u);
  const bp::LocalEntry& e = entries[0];
  ASSERT_EQ(e.Method, 98);
  ASSERT_GE(e.Data.size(), 2u);
  const uint16_t word = bp::Get16(e.Data, 0);
  const TPPMdParams p = PPMdParseWord(word);
  EXPECT_EQ(p.Order, static_cast<unsigned>(c.Order));
  EXPECT_LE(p.MemoryMB, static_cast<unsigned>(c.MemMB));  // 7zz takes less for small inputs
  const Bytes stream(e.Data.begin() + 2, e.Data.end());

  TPPMdStatus st{};
  const Bytes decoded = DecodeRaw(p, stream, static_cast<int64_t>(data.size()), &st);
  EXPECT_EQ(st, psOk);
  ASSERT_EQ(decoded.size(), data.size());
  EXPECT_TRUE(decoded == data);
  // Read on to the end mark: the entry holds exactly the data.
  const Bytes whole = DecodeRaw(p, stream, -1, &st);
  EXPECT_EQ(st, psOk);
  EXPECT_EQ(whole.size(), data.size());

  const Bytes ours = EncodeRaw(p, data);
  EXPECT_EQ(ours.size(), stream.size());
  EXPECT_TRUE(ours == stream) << "our bytes differ from 7zz's";
}

// Small model memories with megabytes of input force many restarts of the model.
INSTANTIATE_TEST_SUITE_P(Orders, PPMdVs7zz,
                         ::testing::Values(SevenCase{"o2", 2, 1, false, 400000}, SevenCase{"o6", 6, 2, false, 300000},
                                           SevenCase{"o8", 8, 16, false, 300000},
                                           SevenCase{"o16", 16, 8, false, 300000},
                                           SevenCase{"o16_restarts", 16, 1, false, 3000000},
                                           SevenCase{"o6_restarts", 6, 1, false, 3000000},
                                           SevenCase{"o4_binary_restarts", 4, 1, true, 1500000},
                                           SevenCase{"o12_binary", 12, 4, true, 300000}),
                         [](const auto& i) { return std::string(i.param.Name); });

// What CompressPPMdStream writes is a zip entry that 7zz tests and extracts.
TEST(PPMdZip, OurEntryPasses7zz) {
  if (!bp::HaveTool(k7zz)) GTEST_SKIP() << "7zz not installed";
  bp::TempFolder dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{1500000}}) {
    SCOPED_TRACE(size);
    const Bytes data = bp::TextSample(size, 3);
    TZipCommon comp;
    comp.SetArcType(atZip);
    comp.Crc32Val = 0xFFFFFFFFu;
    const Bytes packed = GlueEncode(comp, data);
    EXPECT_EQ(comp.Crc32Val, bp::Crc32(data));  // finished by the coder
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(packed[0], 0xFF);
    EXPECT_EQ(packed[1], 0x03);
    const std::string zip = dir / ("e" + std::to_string(size) + ".zip");
    bp::WriteFile(zip, bp::MakeZip("data.txt", 98, bp::Crc32(data), static_cast<uint32_t>(data.size()), packed));
    EXPECT_EQ(bp::Run({k7zz, "t", zip}), 0);
    EXPECT_EQ(bp::Run({k7zz, "x", "-so", zip}, dir / "out"), 0);
    EXPECT_TRUE(bp::ReadFile(dir / "out") == data);
    // And our own extractor side reads it back.
    Extracted x = Extract(comp, packed, static_cast<int64_t>(data.size()));
    EXPECT_EQ(x.Result, 1);
    EXPECT_EQ(x.Entry.Status, psOk);
    EXPECT_EQ(x.Crc, bp::Crc32(data));
    EXPECT_TRUE(x.Out == data);
  }
}

// Entries written by other programs (sample archives).
TEST(PPMdZip, SampleArchives) {
  const std::string base = qp::test::SamplePath("zip") + "/";
  int seen = 0;
  for (const char* f : {"test_read_format_zip_ppmd8.zipx", "test_read_format_zip_ppmd8_multi.zipx", "from-zip2/ppmd.zip"}) {
    const Bytes zip = bp::ReadFile(base + f);
    if (zip.empty()) continue;
    for (const auto& e : bp::LocalEntries(zip)) {
      if (e.Method != 98) continue;
      SCOPED_TRACE(std::string(f) + ":" + e.Name);
      TZipCommon comp;
      Extracted x = Extract(comp, e.Data, static_cast<int64_t>(e.Size));
      EXPECT_EQ(x.Result, 1);
      EXPECT_EQ(x.Entry.Status, psOk);
      EXPECT_EQ(x.Out.size(), e.Size);
      EXPECT_EQ(x.Crc, e.Crc);
      ++seen;
    }
  }
  if (seen == 0) GTEST_SKIP() << "sample archives not found";
  EXPECT_EQ(seen, 5);
}

// ---- the entry glue ---------------------------------------------------------------------------------

TEST(PPMdGlue, EmptySourceIsCompleteStream) {
  TZipCommon comp;
  TMemoryStream32 src, dst;
  TPPMdEntry entry;
  entry.UncompressedSize = 0;
  comp.Crc32Val = 0xFFFFFFFFu;
  ASSERT_EQ(CompressPPMdStream(comp, src, dst, {}, entry), 1);
  const Bytes packed = StreamBytes(dst);
  ASSERT_EQ(packed.size(), 2u + 5u);  // word, end mark in one code byte, 4 flushed bytes
  EXPECT_EQ(comp.Crc32Val, 0u);
  TPPMdStatus st{};
  EXPECT_TRUE(DecodeRaw(PPMdParseWord(PPMdWriterWord), Bytes(packed.begin() + 2, packed.end()), -1, &st).empty());
  EXPECT_EQ(st, psOk);
}

TEST(PPMdGlue, NoDataAndShortWord) {
  TZipCommon comp;
  Extracted zero = Extract(comp, {}, 10);
  EXPECT_EQ(zero.Result, 0);
  EXPECT_TRUE(zero.Out.empty());
  Extracted one = Extract(comp, {0xFF}, 10);
  EXPECT_EQ(one.Result, 0);
  EXPECT_EQ(one.Entry.Status, psNoData);
  EXPECT_TRUE(one.Out.empty());
}

// A word asking for order 1 would continue the model of an earlier entry; it is refused.
TEST(PPMdGlue, OrderOneRefused) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(5000);
  Bytes packed = {0x00, 0x00};
  const Bytes body = EncodeRaw({2, 1, 0}, data);
  packed.insert(packed.end(), body.begin(), body.end());
  Extracted x = Extract(comp, packed, static_cast<int64_t>(data.size()));
  EXPECT_EQ(x.Result, 1);
  EXPECT_EQ(x.Entry.Status, psUnsupported);
  EXPECT_TRUE(x.Out.empty());
}

Bytes Packed(const TPPMdParams& P, const Bytes& Data) {
  Bytes packed = {static_cast<uint8_t>(PPMdMakeWord(P) & 0xFF), static_cast<uint8_t>(PPMdMakeWord(P) >> 8)};
  const Bytes body = EncodeRaw(P, Data);
  packed.insert(packed.end(), body.begin(), body.end());
  return packed;
}

// The block routines give the same bytes as the byte routines whatever the input pieces (a
// refill inside the coder's first four bytes, at every byte, odd sizes, all at once), write in
// pieces of at most kPPMdOutBlock, and a cut input still ends as truncated.
TEST(PPMdCodec, BlockRoutinesAnyPieces) {
  const TPPMdParams p{8, 2, 0};
  const Bytes data = bp::TextSample(3 * kPPMdOutBlock + 1000, 5);
  const Bytes stream = EncodeRaw(p, data);
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, std::size_t{4097},
                            stream.size()}) {
    SCOPED_TRACE(piece);
    const BlockRun full = DecodeBlocks(p, stream, piece, static_cast<int64_t>(data.size()));
    EXPECT_EQ(full.Status, psOk);
    EXPECT_TRUE(full.Out == data);
    EXPECT_EQ(full.MaxWrite, kPPMdOutBlock);
    const BlockRun cut = DecodeBlocks(p, Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)),
                                      piece, static_cast<int64_t>(data.size()));
    EXPECT_EQ(cut.Status, psTruncated);
    EXPECT_LT(cut.Out.size(), data.size());
    EXPECT_TRUE(std::equal(cut.Out.begin(), cut.Out.end(), data.begin()));
  }
  EXPECT_EQ(DecodeBlocks(p, Bytes(stream.begin(), stream.begin() + 3), 1, -1).Status, psTruncated);
}

// The decoder never writes more than the entry's size, whatever the data says.
TEST(PPMdGlue, StopsAtEntrySize) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(100000);
  const Bytes packed = Packed({8, 2, 0}, data);
  Extracted x = Extract(comp, packed, 1234);
  EXPECT_EQ(x.Result, 1);
  EXPECT_EQ(x.Out.size(), 1234u);
  EXPECT_TRUE(std::equal(x.Out.begin(), x.Out.end(), data.begin()));
  // A size beyond the data ends at the end mark, short (the CRC check then reports it).
  Extracted y = Extract(comp, packed, 200000);
  EXPECT_EQ(y.Entry.Status, psEndMark);
  EXPECT_EQ(y.Out.size(), data.size());
}

// Truncated and damaged entries end (no hang, never beyond the size) and never pass as good.
TEST(PPMdGlue, TruncatedAndDamaged) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(60000, 9);
  const Bytes packed = Packed({6, 1, 0}, data);
  const uint32_t crc = bp::Crc32(data);
  for (std::size_t cut : {std::size_t{3}, std::size_t{7}, packed.size() / 2, packed.size() - 3}) {
    SCOPED_TRACE(cut);
    Extracted x = Extract(comp, Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)), static_cast<int64_t>(data.size()));
    EXPECT_NE(x.Entry.Status, psOk);
    EXPECT_LE(x.Out.size(), data.size());
    EXPECT_NE(x.Crc, crc);
  }
  uint32_t seed = 99;
  int bad = 0;
  for (int i = 0; i < 40; ++i) {
    Bytes d = packed;
    seed = seed * 1103515245u + 12345u;
    // Within the part the decoder reads before the entry's size is reached.
    const std::size_t at = 2 + (seed >> 8) % (d.size() / 2);
    d[at] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
    Extracted x = Extract(comp, d, static_cast<int64_t>(data.size()));
    EXPECT_LE(x.Out.size(), data.size());
    if (x.Entry.Status != psOk || x.Crc != crc) ++bad;
  }
  EXPECT_EQ(bad, 40);
  // Pure noise as entry data.
  Bytes noise = bp::BinarySample(5000, 3);
  noise[0] = 0x05;
  noise[1] = 0x00;
  Extracted n = Extract(comp, noise, 1 << 20);
  EXPECT_LE(n.Out.size(), 1u << 20);
  Extracted u = Extract(comp, noise, -1);  // unknown size: ends with the input at the latest
  EXPECT_NE(u.Entry.Status, psOk);
}

// The cancel flag stops both directions; progress is reported on the way.
TEST(PPMdGlue, CancelFromProgress) {
  const Bytes data = bp::TextSample(400000, 4);
  {
    TZipCommon comp;
    int calls = 0;
    comp.OnProgress = [&](TObject*, uint8_t, uint8_t) {
      if (++calls == 1) comp.SetCancel(true);
    };
    TMemoryStream32 src, dst;
    LoadStream(src, data);
    TPPMdEntry entry;
    entry.UncompressedSize = static_cast<int64_t>(data.size());
    EXPECT_EQ(CompressPPMdStream(comp, src, dst, {}, entry), 0);
    EXPECT_EQ(entry.Status, psCancelled);
    EXPECT_GE(calls, 1);
    EXPECT_LT(entry.BytesOut, data.size());
  }
  {
    TZipCommon comp;
    const Bytes packed = Packed({16, 4, 0}, data);
    int calls = 0;
    comp.OnProgress = [&](TObject*, uint8_t byFile, uint8_t) {
      EXPECT_LE(byFile, 100);
      if (++calls == 3) comp.SetCancel(true);
    };
    Extracted x = Extract(comp, packed, static_cast<int64_t>(data.size()));
    EXPECT_EQ(x.Entry.Status, psCancelled);
    EXPECT_LT(x.Out.size(), data.size());
    EXPECT_GT(x.Out.size(), 0u);
  }
}

// A source shorter than the size asked for ends the stream there; it is never padded.
TEST(PPMdGlue, ShortSourceNotPadded) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(5000);
  TMemoryStream32 src, dst;
  LoadStream(src, data);
  TPPMdEntry entry;
  entry.UncompressedSize = 9000;
  EXPECT_EQ(CompressPPMdStream(comp, src, dst, {}, entry), 0);
  EXPECT_EQ(entry.Status, psTruncated);
  EXPECT_EQ(entry.BytesOut, data.size());
  const Bytes packed = StreamBytes(dst);
  TPPMdStatus st{};
  EXPECT_TRUE(DecodeRaw(PPMdParseWord(PPMdWriterWord), Bytes(packed.begin() + 2, packed.end()), -1, &st) == data);
}

// Spanned sets: a short read asks for the next volume and goes on as if contiguous; when no
// volume comes, the run is cancelled.
TEST(PPMdGlue, NextVolume) {
  const Bytes data = bp::TextSample(200000, 8);
  const Bytes packed = Packed({8, 2, 0}, data);
  const std::size_t split = packed.size() / 3;
  TMemoryStream32 vol1, vol2, out;
  LoadStream(vol1, Bytes(packed.begin(), packed.begin() + static_cast<long>(split)));
  LoadStream(vol2, Bytes(packed.begin() + static_cast<long>(split), packed.end()));
  TStream* current = &vol1;
  TZipCommon comp;
  TPPMdRoutineRecord r;
  r.ReadRoutine = [&](TStream&, void* Buffer, int32_t Count, bool, int) { return current->Read(Buffer, Count); };
  int changes = 0;
  r.NextVolume = [&]() {
    ++changes;
    if (current == &vol2) return false;
    current = &vol2;
    return true;
  };
  TPPMdEntry entry;
  entry.CompressedSize = static_cast<int64_t>(packed.size());
  entry.UncompressedSize = static_cast<int64_t>(data.size());
  comp.Crc32Val = 0xFFFFFFFFu;
  EXPECT_EQ(ExtractPPMdStream(comp, vol1, out, r, entry), 1);
  EXPECT_EQ(entry.Status, psOk);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(StreamBytes(out) == data);

  // The second volume is missing.
  current = &vol1;
  vol1.SetPosition(0);
  r.NextVolume = [&]() { return false; };
  TMemoryStream32 out2;
  TPPMdEntry e2 = entry;
  ExtractPPMdStream(comp, vol1, out2, r, e2);
  EXPECT_TRUE(comp.GetCancel());
  EXPECT_NE(e2.Status, psOk);
}

// The model memory is kept while the size stays and replaced when another size is asked for.
TEST(PPMdGlue, ModelMemoryKept) {
  const Bytes data = bp::TextSample(3000);
  EncodeRaw({6, 3, 0}, data);
  EXPECT_EQ(PPMdModelSize(), 3u << 20);
  EncodeRaw({8, 3, 0}, data);
  EXPECT_EQ(PPMdModelSize(), 3u << 20);
  EncodeRaw({8, 2, 0}, data);
  EXPECT_EQ(PPMdModelSize(), 2u << 20);
  PPMdFreeModel();
  EXPECT_EQ(PPMdModelSize(), 0u);
}

// A long entry on a thread with no model yet has the model's pages made ready beside the coder;
// freeing the model at once waits for that, and the entry decodes to its data.
TEST(PPMdGlue, FreshModelOnLongEntry) {
  const Bytes part = bp::TextSample(1u << 16, 21);
  Bytes data;
  while (data.size() < (4u << 20)) data.insert(data.end(), part.begin(), part.end());
  const TPPMdParams writer = PPMdParseWord(PPMdWriterWord);
  Bytes fresh;
  std::thread([&] {
    fresh = EncodeRaw(writer, data);
    PPMdFreeModel();
  }).join();
  TPPMdStatus st{};
  EXPECT_TRUE(DecodeRaw(writer, fresh, -1, &st) == data);
  EXPECT_EQ(st, psOk);
}

// The other restoration methods round-trip through the model (no peer writes them).
TEST(PPMdGlue, CutOffAndFreezeRoundTrip) {
  const Bytes data = bp::TextSample(2500000, 11);
  for (unsigned restore : {1u, 2u}) {
    for (unsigned order : {4u, 16u}) {
      SCOPED_TRACE(restore * 100 + order);
      const TPPMdParams p{order, 1, restore};
      TPPMdStatus st{};
      EXPECT_TRUE(DecodeRaw(p, EncodeRaw(p, data), static_cast<int64_t>(data.size()), &st) == data);
      EXPECT_EQ(st, psOk);
    }
  }
}

}  // namespace

namespace {

// A source of zeros of any size, and a sink that only counts.
class ZeroSource : public TStream {
 public:
  explicit ZeroSource(int64_t Size) : FSize(Size) {}
  int64_t GetSize() override { return FSize; }
  int32_t Read(void* Buffer, int32_t Count) override {
    const int64_t n = std::min<int64_t>(Count, FSize - FPos);
    if (n <= 0) return 0;
    std::memset(Buffer, 0, static_cast<std::size_t>(n));
    FPos += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, int Origin) override {
    FPos = Origin == soFromBeginning ? Offset : Origin == soFromCurrent ? FPos + Offset : FSize + Offset;
    return FPos;
  }

 private:
  int64_t FSize;
  int64_t FPos = 0;
};

class CountingSink : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t Count) override {
    Written += Count;
    return Count;
  }
  int64_t Seek(int64_t, int) override { return Written; }
  int64_t Written = 0;
};

// Sources of 4 GiB and more are coded whole (about a minute; set QP_LONG_TESTS=1).
TEST(PPMdGlue, FourGigabyteSource) {
  if (!std::getenv("QP_LONG_TESTS")) GTEST_SKIP() << "long test: set QP_LONG_TESTS=1";
  const int64_t size = (int64_t{1} << 32) + 12345;
  TZipCommon comp;
  ZeroSource src(size);
  TMemoryStream32 packed;
  TPPMdEntry entry;
  entry.UncompressedSize = size;
  ASSERT_EQ(CompressPPMdStream(comp, src, packed, {}, entry), 1);
  EXPECT_EQ(entry.BytesOut, static_cast<uint64_t>(size));
  packed.SetPosition(0);
  CountingSink sink;
  TPPMdEntry back;
  back.CompressedSize = packed.Size();
  back.UncompressedSize = size;
  EXPECT_EQ(ExtractPPMdStream(comp, packed, sink, {}, back), 1);
  EXPECT_EQ(back.Status, psOk);
  EXPECT_EQ(sink.Written, size);
}

}  // namespace

namespace {

// The writer's workers code from memory with block output, the writer itself byte by byte
// through the entry glue: both give the same entry, and it decodes to the input. With the
// writer's 64 MB model and with 1 MB, which the larger inputs run out of (the model restarts).
struct RoundCase {
  const char* Name;
  Bytes Data;
};

class PPMdRoundTrip : public ::testing::TestWithParam<RoundCase> {};

TEST_P(PPMdRoundTrip, WorkerAndWriterAgreeAndDecode) {
  const Bytes& data = GetParam().Data;
  TMemoryStream32 worker;
  ASSERT_TRUE(EncodePPMdBytes(data.data(), data.size(), worker));
  const Bytes fromWorker = StreamBytes(worker);

  TZipCommon comp;
  comp.SetArcType(atZip);
  EXPECT_TRUE(GlueEncode(comp, data) == fromWorker) << "worker and writer entries differ";

  Extracted x = Extract(comp, fromWorker, static_cast<int64_t>(data.size()));
  EXPECT_EQ(x.Entry.Status, psOk);
  EXPECT_EQ(x.Crc, bp::Crc32(data));
  EXPECT_TRUE(x.Out == data);

  const TPPMdParams small{16, 1, prRestart};
  MemOut bytes;
  ASSERT_EQ(PPMdEncodeBytes(small, data.data(), data.size(), SinkTo(bytes)), psOk);
  MemOut blocks;
  TPPMdByteIO io;
  io.Ctx = &blocks;
  io.WriteBlock = [](void* c, const uint8_t* Block, std::size_t Size) {
    ASSERT_LE(Size, kPPMdOutBlock);
    auto& out = static_cast<MemOut*>(c)->Data;
    out.insert(out.end(), Block, Block + Size);
  };
  ASSERT_EQ(PPMdEncodeBytes(small, data.data(), data.size(), io), psOk);
  EXPECT_TRUE(blocks.Data == bytes.Data);
  TPPMdStatus st{};
  EXPECT_TRUE(DecodeRaw(small, blocks.Data, static_cast<int64_t>(data.size()), &st) == data);
  EXPECT_EQ(st, psOk);
}

Bytes Run(std::size_t Size, uint8_t Byte) { return Bytes(Size, Byte); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, PPMdRoundTrip,
    ::testing::Values(RoundCase{"Empty", {}}, RoundCase{"OneByte", {0x41}}, RoundCase{"Text", bp::TextSample(200000, 5)},
                      RoundCase{"Binary", bp::BinarySample(200000, 6)}, RoundCase{"Random", bp::Noise(150000, 9)},
                      RoundCase{"LongRun", Run(300000, 0)},
                      RoundCase{"TextPastTheSmallModel", bp::TextSample(2500000, 8)},
                      RoundCase{"BinaryPastTheSmallModel", bp::BinarySample(1200000, 10)}),
    [](const auto& i) { return std::string(i.param.Name); });

// Skewed binary data with a small model runs the model out of memory again and again: every
// restoration method (3: a model taken as already frozen) rebuilds the same model on both
// sides; noise as a stream ends at once.
TEST(PPMdGlue, EveryRestorationOnBinaryData) {
  const Bytes data = bp::BinarySample(1200000, 77);
  for (unsigned restore : {0u, 1u, 2u, 3u}) {
    for (unsigned order : {2u, 16u}) {
      SCOPED_TRACE(restore * 100 + order);
      const TPPMdParams p{order, 1, restore};
      TPPMdStatus st{};
      EXPECT_TRUE(DecodeRaw(p, EncodeRaw(p, data), static_cast<int64_t>(data.size()), &st) == data);
      EXPECT_EQ(st, psOk);
      const Bytes out = DecodeRaw(p, bp::BinarySample(300000, 78), 8 << 20, &st);
      EXPECT_LE(out.size(), 8u << 20);
    }
  }
}

}  // namespace
