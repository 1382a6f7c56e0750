// bzip2 streams over libbz2, checked against the bzip2 program and 7zz/unzip: .bz2 files of
// every block size, concatenated and empty streams, truncated and damaged data, zip method 12
// entries both ways, cancel, and the .bz2 writer's naming and safe replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "bp_util.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/component/Base.h"
#include "engine/codecs/Inflate64.h"
#include "engine/codecs/PPMDi1.h"
#include "engine/formats/zip/ZipMethods.h"
#include "engine/io/Streams.h"
#include "engine/formats/bzip2/UnBZip.h"

namespace {

using bp::Bytes;
using bp::LoadStream;
using bp::StreamBytes;

const char* kBzip2 = "/usr/bin/bzip2";
const char* k7zz = "/usr/bin/7zz";
const char* kUnzip = "/usr/bin/unzip";

struct Decoded {
  uint32_t Result = 0;
  TBzExtractStatus Status;
  Bytes Out;
};

Decoded Decode(TZipCommon& C, const Bytes& Data, bool Multi = true, TBzProgress Progress = {}) {
  Decoded d;
  TMemoryStream32 in, out;
  LoadStream(in, Data);
  C.Crc32Val = 0xFFFFFFFFu;
  d.Result = ExtractBZip2Stream(&C, nullptr, in, std::move(Progress), 0, 0, static_cast<int64_t>(Data.size()), out, {},
                                &d.Status, Multi);
  d.Out = StreamBytes(out);
  return d;
}

Bytes Compress(TZipCommon& C, const Bytes& Data, int BlockSize, uint32_t* Crc = nullptr) {
  TMemoryStream32 in, out;
  LoadStream(in, Data);
  uint32_t crc = 0xFFFFFFFFu;
  EXPECT_TRUE(CompressBZip2Stream(&C, nullptr, in, {}, crc, BlockSize, static_cast<int64_t>(Data.size()), out));
  if (Crc) *Crc = crc;
  return StreamBytes(out);
}

Bytes BzipTool(bp::TempFolder& Dir, const Bytes& Data, int Level) {
  bp::WriteFile(Dir / "plain", Data);
  EXPECT_EQ(bp::Run({kBzip2, "-c", "-" + std::to_string(Level)}, Dir / "packed.bz2", Dir / "plain"), 0);
  return bp::ReadFile(Dir / "packed.bz2");
}

Bytes BzipToolDecode(bp::TempFolder& Dir, const Bytes& Packed, int* Status = nullptr) {
  bp::WriteFile(Dir / "in.bz2", Packed);
  const int st = bp::Run({kBzip2, "-d", "-c"}, Dir / "out", Dir / "in.bz2");
  if (Status) *Status = st;
  return bp::ReadFile(Dir / "out");
}

// .bz2 files of every block size decompress to what bzip2 -d gives.
TEST(BZip2Files, EveryLevelMatchesBzip2) {
  if (!bp::HaveTool(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  bp::TempFolder dir;
  const Bytes data = bp::TextSample(450000, 2);
  const Bytes bin = bp::BinarySample(120000);
  for (int level = 1; level <= 9; ++level) {
    for (const Bytes* d : {&data, &bin}) {
      SCOPED_TRACE(level);
      const Bytes packed = BzipTool(dir, *d, level);
      ASSERT_EQ(packed[3], '0' + level);
      TZipCommon comp;
      Decoded x = Decode(comp, packed);
      EXPECT_TRUE(x.Status.Completed);
      EXPECT_EQ(x.Status.Streams, 1);
      EXPECT_TRUE(x.Out == BzipToolDecode(dir, packed));
      EXPECT_EQ(x.Result ^ 0xFFFFFFFFu, bp::Crc32(*d));
    }
  }
}

// Concatenated streams (an empty one among them) are all decoded and checked; an empty file
// is valid and yields nothing.
TEST(BZip2Files, ConcatenatedAndEmpty) {
  if (!bp::HaveTool(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  bp::TempFolder dir;
  const Bytes a = BzipTool(dir, bp::TextSample(70000, 1), 9);
  const Bytes empty = BzipTool(dir, {}, 9);
  ASSERT_EQ(empty.size(), 14u);
  const Bytes b = BzipTool(dir, bp::BinarySample(50000), 3);
  Bytes all = a;
  all.insert(all.end(), empty.begin(), empty.end());
  all.insert(all.end(), b.begin(), b.end());
  TZipCommon comp;
  Decoded x = Decode(comp, all);
  EXPECT_TRUE(x.Status.Completed);
  EXPECT_EQ(x.Status.Streams, 3);
  EXPECT_TRUE(x.Out == BzipToolDecode(dir, all));

  Decoded e = Decode(comp, empty);
  EXPECT_TRUE(e.Status.Completed);  // success is judged by the end marker, not the register
  EXPECT_TRUE(e.Out.empty());
  EXPECT_EQ(e.Result, 0xFFFFFFFFu);

  // One stream at a time when asked (zip entries hold one).
  Decoded first = Decode(comp, all, false);
  EXPECT_EQ(first.Status.Streams, 1);
  EXPECT_EQ(first.Out.size(), 70000u);

  // Data behind the last stream that is not a stream is left alone, as bzip2 -d does.
  Bytes trailing = a;
  for (int i = 0; i < 100; ++i) trailing.push_back(static_cast<uint8_t>(i));
  Decoded t = Decode(comp, trailing);
  EXPECT_TRUE(t.Status.Completed);
  EXPECT_EQ(t.Out.size(), 70000u);
}

// Truncated or damaged data ends with an error, never hangs and never passes as complete.
TEST(BZip2Files, TruncatedAndDamaged) {
  if (!bp::HaveTool(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  bp::TempFolder dir;
  const Bytes data = bp::TextSample(300000, 5);
  const Bytes packed = BzipTool(dir, data, 1);
  TZipCommon comp;
  for (std::size_t cut : {std::size_t{3}, std::size_t{4}, std::size_t{10}, packed.size() / 3, packed.size() / 2,
                          packed.size() - 10, packed.size() - 1}) {
    SCOPED_TRACE(cut);
    Decoded x = Decode(comp, Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(x.Status.Completed);
    EXPECT_EQ(x.Result, 0xFFFFFFFFu);
    // What comes out is the data of the whole blocks before the cut, exactly (all of it when
    // only the end marker is cut).
    ASSERT_LE(x.Out.size(), data.size());
    EXPECT_TRUE(std::equal(x.Out.begin(), x.Out.end(), data.begin()));
  }
  uint32_t seed = 17;
  for (int i = 0; i < 30; ++i) {
    Bytes d = packed;
    seed = seed * 1103515245u + 12345u;
    const std::size_t at = 4 + (seed >> 8) % (d.size() - 4);
    d[at] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
    Decoded x = Decode(comp, d);
    // Blocks are checked at their end, so some output may come before the damage shows.
    EXPECT_FALSE(x.Status.Completed && x.Out == data) << "flip at " << at;
  }
  Decoded noise = Decode(comp, bp::BinarySample(4000, 9));
  EXPECT_FALSE(noise.Status.Completed);
  EXPECT_TRUE(noise.Status.DataError);
}

// What we write is a real bzip2 file for every block size, the empty input included.
TEST(BZip2Files, OursPassBzip2) {
  if (!bp::HaveTool(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  bp::TempFolder dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{250000}}) {
    const Bytes data = bp::TextSample(size, 6);
    for (int level : {1, 2, 5, 9}) {
      SCOPED_TRACE(size * 10 + static_cast<std::size_t>(level));
      TZipCommon comp;
      uint32_t crc = 0;
      const Bytes packed = Compress(comp, data, level, &crc);
      ASSERT_GE(packed.size(), 14u);
      EXPECT_EQ(packed[3], '0' + level);
      EXPECT_EQ(crc, bp::Crc32(data));
      bp::WriteFile(dir / "ours.bz2", packed);
      EXPECT_EQ(bp::Run({kBzip2, "-t", dir / "ours.bz2"}), 0);
      int st = -1;
      EXPECT_TRUE(BzipToolDecode(dir, packed, &st) == data);
      EXPECT_EQ(st, 0);
    }
  }
}

TEST(BZip2Streams, ForbiddenOperationsAndSeek) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(100000, 7);
  const Bytes packed = Compress(comp, data, 9);
  TMemoryStream32 in;
  LoadStream(in, packed);
  TBzDecompressStream d(&comp, {}, 0, 0, static_cast<int64_t>(packed.size()), nullptr, &in);
  EXPECT_THROW(d.Write("x", 1), Ebz2libError);
  EXPECT_EQ(d.Seek(0, soFromCurrent), 0);
  EXPECT_EQ(d.Seek(1000, soFromCurrent), 1000);
  EXPECT_EQ(d.Seek(5000, soFromBeginning), 5000);
  EXPECT_THROW(d.Seek(10, soFromBeginning), Ebz2libError);
  EXPECT_THROW(d.Seek(0, soFromEnd), Ebz2libError);
  uint8_t b[16];
  ASSERT_EQ(d.Read(b, 16), 16);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 5000, 16));
  TMemoryStream32 out;
  TBZCompressStream c(&comp, {}, 0, &out, 9, nullptr);
  EXPECT_THROW(c.Read(b, 1), Ebz2libError);
  try {
    c.Read(b, 1);
  } catch (const Ebz2libError& e) {
    EXPECT_STREQ(e.what(), "Invalid stream operation");
  }
}

// Cancel through the component's flag stops both directions from the progress routine.
TEST(BZip2Streams, Cancel) {
  const Bytes data = bp::TextSample(3000000, 8);
  TZipCommon comp;
  const Bytes packed = Compress(comp, data, 9);
  {
    TZipCommon c2;
    int calls = 0;
    Decoded x = Decode(c2, packed, true, [&](uint8_t, uint8_t) {
      if (++calls == 3) c2.SetCancel(true);
    });
    EXPECT_TRUE(x.Status.Cancelled);
    EXPECT_FALSE(x.Status.Completed);
    EXPECT_LT(x.Out.size(), data.size());
  }
  {
    TZipCommon c3;
    TMemoryStream32 in, out;
    LoadStream(in, data);
    uint32_t crc = 0xFFFFFFFFu;
    int calls = 0;
    CompressBZip2Stream(&c3, nullptr, in, [&](uint8_t, uint8_t) {
      if (++calls == 2) c3.SetCancel(true);
    }, crc, 9, static_cast<int64_t>(data.size()), out);
    EXPECT_LT(in.Position(), static_cast<int64_t>(data.size()));
  }
}

// ---- zip method 12 ------------------------------------------------------------------------------------

TEST(BZip2Zip, EntriesFrom7zzAndSamples) {
  bp::TempFolder dir;
  std::vector<std::pair<std::string, bp::LocalEntry>> entries;
  if (bp::HaveTool(k7zz)) {
    bp::WriteFile(dir / "a.txt", bp::TextSample(500000, 12));
    EXPECT_EQ(bp::Run({k7zz, "a", "-tzip", "-mm=BZip2", dir / "a.zip", dir / "a.txt"}), 0);
    for (auto& e : bp::LocalEntries(bp::ReadFile(dir / "a.zip"))) entries.emplace_back("7zz", e);
  }
  const std::string base = qp::test::SamplePath("zip") + "/";
  for (const char* f : {"test_read_format_zip_bzip2.zipx", "test_read_format_zip_bzip2_multi.zipx"})
    for (auto& e : bp::LocalEntries(bp::ReadFile(base + f))) entries.emplace_back(f, e);
  if (entries.empty()) GTEST_SKIP() << "no samples";
  int seen = 0;
  for (auto& [from, e] : entries) {
    if (e.Method != 12) continue;
    SCOPED_TRACE(from + ":" + e.Name);
    TZipCommon comp;
    Decoded x = Decode(comp, e.Data, false);
    EXPECT_TRUE(x.Status.Completed);
    EXPECT_EQ(x.Out.size(), e.Size);
    EXPECT_EQ(x.Result ^ 0xFFFFFFFFu, e.Crc);
    ++seen;
  }
  EXPECT_GE(seen, 3);
  // A header that only looks like a bzip2 entry ends quietly.
  const Bytes hang = bp::ReadFile(base + "test_read_format_zip_bz2_hang.zip");
  if (!hang.empty()) {
    TZipCommon comp;
    Decoded x = Decode(comp, hang);
    EXPECT_FALSE(x.Status.Completed);
  }
}

TEST(BZip2Zip, OurEntryPasses7zzAndUnzip) {
  bp::TempFolder dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{200000}}) {
    const Bytes data = bp::TextSample(size, 13);
    TZipCommon comp;
    const Bytes packed = Compress(comp, data, BZip2BlockSizeFor(dtDeflateF));
    EXPECT_EQ(packed[3], '2');
    const std::string zip = dir / ("b" + std::to_string(size) + ".zip");
    bp::WriteFile(zip, bp::MakeZip("data.txt", 12, bp::Crc32(data), static_cast<uint32_t>(data.size()), packed));
    if (bp::HaveTool(k7zz)) {
      EXPECT_EQ(bp::Run({k7zz, "t", zip}), 0);
    }
    if (bp::HaveTool(kUnzip)) {
      EXPECT_EQ(bp::Run({kUnzip, "-t", zip}), 0);
    }
  }
  EXPECT_EQ(BZip2BlockSizeFor(dtDeflateN), 6);
  EXPECT_EQ(BZip2BlockSizeFor(dtDeflateX), 9);
  EXPECT_EQ(BZip2BlockSizeFor(dtDeflateS), 9);
}

// The decoders the zip extractor calls for methods 12 and 98: bounded by the entry and its
// size, failures by result code.
TEST(BZip2Zip, ExtractorDecoders) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(120000, 21);
  auto run = [&](bool (*Decoder)(TZipCommon*, TStream*, TStream*, const TDecodeHooks&, TDecodeEntry&), const Bytes& Packed,
                 int64_t Size, Bytes& Out) {
    TMemoryStream32 in;
    LoadStream(in, Packed);
    TDecodeHooks h;
    h.BlockReader = [](TStream* In, uint8_t* B, uint32_t N) { return static_cast<uint32_t>(In->Read(B, static_cast<int32_t>(N))); };
    h.BlockWriter = [&](TStream*, const uint8_t* B, uint32_t N) {
      Out.insert(Out.end(), B, B + N);
      return N;
    };
    h.CancelFlag = comp.CancelPtr();
    TDecodeEntry e;
    e.CompressedSize = static_cast<int64_t>(Packed.size());
    e.UncompressedSize = Size;
    Out.clear();
    const bool ok = Decoder(&comp, &in, nullptr, h, e);
    return std::make_pair(ok, e.Result);
  };
  Bytes out;
  const Bytes bz = Compress(comp, data, 5);
  auto r = run(DecodeZipBZip2, bz, static_cast<int64_t>(data.size()), out);
  EXPECT_TRUE(r.first);
  EXPECT_TRUE(out == data);
  r = run(DecodeZipBZip2, Bytes(bz.begin(), bz.begin() + static_cast<long>(bz.size() / 2)), static_cast<int64_t>(data.size()), out);
  EXPECT_FALSE(r.first);
  r = run(DecodeZipBZip2, bz, 1000, out);  // more data than the entry says: stopped at its size
  EXPECT_FALSE(r.first);
  EXPECT_EQ(out.size(), 1000u);

  TMemoryStream32 src, dst;
  LoadStream(src, data);
  TPPMdEntry pe;
  pe.UncompressedSize = static_cast<int64_t>(data.size());
  ASSERT_EQ(CompressPPMdStream(comp, src, dst, {}, pe), 1);
  const Bytes pp = StreamBytes(dst);
  r = run(DecodeZipPPMd, pp, static_cast<int64_t>(data.size()), out);
  EXPECT_TRUE(r.first);
  EXPECT_TRUE(out == data);
  r = run(DecodeZipPPMd, Bytes(pp.begin(), pp.begin() + static_cast<long>(pp.size() / 2)), static_cast<int64_t>(data.size()), out);
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.second, -3);
}

// ---- the .bz2 writer's per-file steps ----------------------------------------------------------------

TEST(BZip2Writer, Names) {
  struct {
    const char* Source;
    bool Keep;
    const char* Target;
  } cases[] = {
      {"/d/report.doc", true, "/out/report.doc.bz2"}, {"/d/report.doc", false, "/out/report.bz2"},
      {"/d/data.tar", false, "/out/data.tar.bz2"},     {"/d/data.TAR", false, "/out/data.TAR.bz2"},
      {"/d/notes.txt", false, "/out/notes.txt.bz2"},   {"/d/notes.txt", true, "/out/notes.txt.bz2"},
      {"/d/noext", false, "/out/noext.bz2"},
  };
  for (const auto& c : cases) EXPECT_EQ(BZipTargetName(c.Source, "/out", ".bz2", c.Keep), c.Target) << c.Source;
  struct {
    const char* Archive;
    const char* Out;
  } names[] = {{"/a/x.tbz", "x.tar"},     {"/a/x.tbz2", "x.tar"}, {"/a/x.bz", "x"},     {"/a/x.bz2", "x"},
               {"/a/x.bzip", "x"},        {"/a/x.BZIP2", "x"},    {"/a/x.dat", "x.dat"}, {"/a/ y.tar.bz2 ", "y.tar"}};
  for (const auto& n : names) EXPECT_EQ(UnBZipOutputName(n.Archive), n.Out) << n.Archive;
}

// The old target stays until the new file is complete; an empty source gives a real (empty)
// bzip2 file.
TEST(BZip2Writer, CompressFileKeepsOldTarget) {
  bp::TempFolder dir;
  const std::string target = dir / "t.bz2";
  bp::WriteFile(target, {'o', 'l', 'd'});
  TZipCommon comp;
  EXPECT_FALSE(BZipCompressFile(nullptr, dir / "missing", {}, &comp, 9, target));
  EXPECT_TRUE(bp::ReadFile(target) == Bytes({'o', 'l', 'd'}));

  // Cancelled half-way: the old target is still there and no temporary is left behind.
  const Bytes big = bp::TextSample(2000000, 4);
  bp::WriteFile(dir / "big.txt", big);
  int calls = 0;
  EXPECT_FALSE(BZipCompressFile(nullptr, dir / "big.txt", [&](uint8_t, uint8_t) {
    if (++calls == 2) comp.SetCancel(true);
  }, &comp, 9, target));
  EXPECT_TRUE(bp::ReadFile(target) == Bytes({'o', 'l', 'd'}));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // big.txt and t.bz2

  TZipCommon comp2;
  ASSERT_TRUE(BZipCompressFile(nullptr, dir / "big.txt", {}, &comp2, 9, target));
  bp::WriteFile(dir / "empty", {});
  ASSERT_TRUE(BZipCompressFile(nullptr, dir / "empty", {}, &comp2, 9, dir / "empty.bz2"));
  EXPECT_EQ(bp::ReadFile(dir / "empty.bz2").size(), 14u);
  if (bp::HaveTool(kBzip2)) {
    EXPECT_EQ(bp::Run({kBzip2, "-t", target}), 0);
    EXPECT_EQ(bp::Run({kBzip2, "-t", dir / "empty.bz2"}), 0);
    EXPECT_TRUE(BzipToolDecode(dir, bp::ReadFile(target)) == big);
  }
}

}  // namespace

namespace {

// Split and spanned zip sets: input that ends early continues on the next volume; without
// one the run is cancelled and the stream fails.
TEST(BZip2Streams, NextVolume) {
  TZipCommon comp;
  const Bytes data = bp::TextSample(200000, 31);
  const Bytes packed = Compress(comp, data, 9);
  const std::size_t cut = packed.size() / 3;
  TMemoryStream32 v1, v2;
  LoadStream(v1, Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)));
  LoadStream(v2, Bytes(packed.begin() + static_cast<long>(cut), packed.end()));
  for (bool second : {true, false}) {
    SCOPED_TRACE(second);
    TZipCommon c;
    c.SetArcType(atZipMV);
    v1.SetPosition(0);
    v2.SetPosition(0);
    TStream* current = &v1;
    TBzDecompressStream s(&c, {}, 0, 0, static_cast<int64_t>(packed.size()), nullptr, &v1);
    s.Reader = [&](void* B, int32_t N) { return current->Read(B, N); };
    s.NextVolume = [&]() {
      if (!second || current == &v2) return false;
      current = &v2;
      return true;
    };
    Bytes out;
    std::vector<uint8_t> buf(5000);
    bool failed = false;
    try {
      for (int32_t n; (n = s.Read(buf.data(), 5000)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + n);
    } catch (const Ebz2libError& e) {
      failed = true;
      EXPECT_STREQ(e.what(), "The bz2 engine reports a fatal error during decompression process.");
    }
    if (second) {
      EXPECT_FALSE(failed);
      EXPECT_TRUE(s.StreamEnded());
      EXPECT_TRUE(out == data);
    } else {
      EXPECT_TRUE(failed);
      EXPECT_TRUE(c.GetCancel());
    }
  }
}

}  // namespace
