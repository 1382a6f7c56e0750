// gzip and bzip2 streams coded on several threads, and zip entries of the slow methods coded
// ahead on workers: round trips through zlib, libbz2 and the peer tools at sizes around the
// block boundaries, the single-threaded output kept byte for byte, and failures or a cancel
// in the middle of a run leaving no partial archive.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <chrono>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/AheadPool.h"
#include "engine/base/BlockPipeline.h"
#include "engine/codecs/ParDeflate.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/gzip/GZip.h"
#include "engine/formats/tar/TarBZ.h"
#include "engine/formats/tar/TarGZ.h"
#include "engine/formats/zip/ZipMethods.h"
#include "engine/write/CodedArchive.h"
#include "tests/bzip2_ppmd/bp_util.h"
#include "tests/tar_gzip/tg_util.h"

namespace {

namespace fs = std::filesystem;
using namespace tg;
using qp::test::ReadBytes;
using qp::test::TempDir;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

// The largest input whose bzip2 data is one block (BZip2SpansBlocks grows with the size).
std::size_t BZip2OneBlockMax(int BlockSize) {
  int64_t lo = 0, hi = 100000 * 9;
  while (lo < hi) {
    const int64_t mid = (lo + hi + 1) / 2;
    if (BZip2SpansBlocks(mid, BlockSize))
      hi = mid - 1;
    else
      lo = mid;
  }
  return static_cast<std::size_t>(lo);
}

// Text with long-range repeats (so that the preset dictionaries matter) mixed with noise.
Bytes Mixed(std::size_t N, unsigned Seed) {
  Bytes text = Text(N, Seed);
  const Bytes noise = qp::test::RandomBytes(N / 8 + 64, Seed);
  for (std::size_t i = 0; i + 64 < N; i += 4096) std::memcpy(text.data() + i, noise.data() + (i / 8), 64);
  return text;
}

// Input of a block coder from memory, its output into a vector; read in odd pieces so that
// the coders cannot rely on whole blocks per read.
struct TMemIO {
  const Bytes& In;
  std::size_t Pos = 0;
  Bytes Out;
  TBlockIO IO;
  explicit TMemIO(const Bytes& Data) : In(Data) {
    IO.Read = [this](uint8_t* Buffer, std::size_t Count) {
      const std::size_t n = std::min({Count, In.size() - Pos, std::size_t{77777}});
      if (n != 0) std::memcpy(Buffer, In.data() + Pos, n);
      Pos += n;
      return n;
    };
    IO.Write = [this](const uint8_t* Chunk, std::size_t Count) {
      Out.insert(Out.end(), Chunk, Chunk + Count);
    };
  }
};

Bytes Inflate(const Bytes& Raw, std::size_t Expect) {
  Bytes out(Expect + 1);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(Raw.data());
  z.avail_in = static_cast<uInt>(Raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  EXPECT_EQ(r, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes behind the final block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes ZlibRaw(const Bytes& In, int Level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(In.size())));
  z.next_in = const_cast<Bytef*>(In.data());
  z.avail_in = static_cast<uInt>(In.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Bunzip(const Bytes& Stream, std::size_t Expect) {
  Bytes out(Expect + 1);
  unsigned n = static_cast<unsigned>(out.size());
  const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                           const_cast<char*>(reinterpret_cast<const char*>(Stream.data())),
                                           static_cast<unsigned>(Stream.size()), 0, 0);
  EXPECT_EQ(r, BZ_OK);
  out.resize(r == BZ_OK ? n : 0);
  return out;
}

uint32_t ZlibCrc(const Bytes& B) { return static_cast<uint32_t>(crc32(0, B.data(), static_cast<uInt>(B.size()))); }

// ---- the pipeline -------------------------------------------------------------------------------

TEST(BlockPipeline, ResultsInOrderAndFailuresReachTheCaller) {
  // Declared before the pool: jobs still queued when the test ends write into it.
  std::vector<int> done(20, -1);
  TBlockPipeline pool(4);
  for (int i = 0; i < 20; ++i)
    pool.Submit([i, &done] {
      if (i == 13) throw std::runtime_error("job 13");
      done[static_cast<std::size_t>(i)] = i;
    });
  for (int i = 0; i < 13; ++i) {
    pool.CollectOldest();
    EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
  }
  EXPECT_THROW(pool.CollectOldest(), std::runtime_error);
  EXPECT_EQ(pool.Pending(), 6u);
  // The rest are dropped or waited for when the pipeline goes; nothing hangs.
}

// ---- parallel deflate ------------------------------------------------------------------------------

struct TSizeCase {
  const char* Name;
  std::size_t Size;
  bool Noise;
};

const std::size_t B = kParDeflateBlock;
const TSizeCase kDeflateSizes[] = {
    {"empty", 0, false},          {"one byte", 1, false},      {"block - 1", B - 1, false},
    {"block", B, false},          {"block + 1", B + 1, false}, {"several blocks", 3 * B + 4097, false},
    {"incompressible", 2 * B + 5, true},
};

TEST(ParallelDeflate, RoundTripsThroughZlibAtBlockBoundaries) {
  for (const TSizeCase& c : kDeflateSizes) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE(std::string(c.Name) + " level " + std::to_string(level));
      const Bytes data = c.Noise ? qp::test::RandomBytes(c.Size, 3) : Mixed(c.Size, 5);
      TMemIO io(data);
      uint64_t progress = 0;
      io.IO.Progress = [&](uint64_t Done) {
        EXPECT_TRUE(Done > progress || data.empty());
        progress = Done;
      };
      uint32_t crc = 1;
      uint64_t size = 1;
      ASSERT_TRUE(ParallelDeflate(io.IO, level, 4, crc, size));
      EXPECT_EQ(size, data.size());
      EXPECT_EQ(crc, ZlibCrc(data));
      EXPECT_EQ(Inflate(io.Out, data.size()), data);
      // One block is the single-threaded stream itself, which is zlib's.
      if (c.Size <= B && !c.Noise) {
        EXPECT_EQ(io.Out, ZlibRaw(data, level));
      }
    }
  }
}

TEST(ParallelDeflate, DictionaryKeepsTheStreamAsSmallAsOneThreadsAndCancelStops) {
  const Bytes data = Mixed(4 * B, 9);
  TMemIO io(data);
  uint32_t crc = 0;
  uint64_t size = 0;
  ASSERT_TRUE(ParallelDeflate(io.IO, 6, 3, crc, size));
  const Bytes single = ZlibRaw(data, 6);
  // Blocks primed with the 32 KB before them lose only their flush markers and block ends.
  EXPECT_LT(io.Out.size(), single.size() + single.size() / 200 + 64);

  TMemIO cancelled(data);
  int blocks = 0;
  cancelled.IO.Progress = [&](uint64_t) { ++blocks; };
  cancelled.IO.Cancelled = [&] { return blocks >= 1; };
  EXPECT_FALSE(ParallelDeflate(cancelled.IO, 6, 3, crc, size));
  EXPECT_EQ(blocks, 1);

  // A write that fails ends the run with its error, workers still busy or not.
  TMemIO failing(data);
  failing.IO.Write = [](const uint8_t*, std::size_t) { throw std::runtime_error("disk full"); };
  EXPECT_THROW(ParallelDeflate(failing.IO, 6, 3, crc, size), std::runtime_error);
  // A coder that cannot be set up in a worker fails the run the same way.
  TMemIO badLevel(data);
  EXPECT_ANY_THROW(ParallelDeflate(badLevel.IO, 42, 3, crc, size));
}

// ---- parallel bzip2 ----------------------------------------------------------------------------------

TEST(ParallelBZip2, RoundTripsThroughLibbz2AtBlockBoundaries) {
  const std::size_t cap1 = BZip2OneBlockMax(1);  // one block of 100 k
  Bytes fours;  // runs of four grow by a quarter in the first run-length step
  for (std::size_t i = 0; fours.size() < 3 * cap1; ++i) fours.insert(fours.end(), 4, static_cast<uint8_t>(i * 7));
  Bytes zeros(2'000'000, 0);  // shrinks fifty-fold: one block holds all of it
  zeros[1'000'000] = 1;
  const struct {
    const char* Name;
    Bytes Data;
    int BlockSize;
  } cases[] = {
      {"empty", {}, 1},
      {"one byte", {'x'}, 1},
      {"block - 1", Mixed(cap1 - 1, 1), 1},
      {"block", Mixed(cap1, 2), 1},
      {"block + 1", Mixed(cap1 + 1, 3), 1},
      {"several blocks", Mixed(5 * cap1 + 333, 4), 1},
      {"incompressible", qp::test::RandomBytes(3 * cap1, 5), 1},
      {"runs of four", fours, 1},
      {"long zero runs", zeros, 1},
      {"900k blocks", Mixed(2'000'000, 6), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemIO io(c.Data);
    uint64_t size = 1;
    ASSERT_TRUE(ParallelBZip2(io.IO, c.BlockSize, 4, size));
    EXPECT_EQ(size, c.Data.size());
    EXPECT_EQ(Bunzip(io.Out, c.Data.size()), c.Data);
    EXPECT_EQ(io.Out[3], '0' + c.BlockSize);
    if (c.Data.empty()) {
      EXPECT_EQ(io.Out.size(), 14u);
    }
  }
}

TEST(ParallelBZip2, WholeStreamPassesBzip2AndFailuresStop) {
  if (!Have(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  TempDir t("qppbz");
  const Bytes data = Mixed(1'500'000, 8);
  TMemIO io(data);
  uint64_t size = 0;
  ASSERT_TRUE(ParallelBZip2(io.IO, 2, 3, size));
  WriteFile(t.Sub("a.bz2"), io.Out);
  EXPECT_EQ(Exec({kBzip2, "-t", t.Sub("a.bz2")}), 0);
  EXPECT_EQ(Capture({kBzip2, "-dc", t.Sub("a.bz2")}, t.Sub("a")), 0);
  EXPECT_EQ(ReadBytes(t.Sub("a")), data);

  TMemIO cancelled(data);
  int blocks = 0;
  cancelled.IO.Progress = [&](uint64_t) { ++blocks; };
  cancelled.IO.Cancelled = [&] { return blocks >= 2; };
  EXPECT_FALSE(ParallelBZip2(cancelled.IO, 1, 3, size));
  EXPECT_EQ(blocks, 2);
  TMemIO failing(data);
  failing.IO.Write = [](const uint8_t*, std::size_t) { throw std::runtime_error("disk full"); };
  EXPECT_THROW(ParallelBZip2(failing.IO, 1, 3, size), std::runtime_error);
}

// A known input length lets the last blocks shrink, so that the workers end together: the
// blocks get smaller towards the end but never below the format's smallest size, and a wrong
// length changes only the block sizes, never the data.
TEST(ParallelBZip2, LastBlocksShrinkWhenTheLengthIsKnown) {
  const Bytes data = Mixed(7'000'000, 11);
  auto pieces = [&](int64_t Hint) {
    TMemIO io(data);
    if (Hint != -2)
      io.IO.Remaining = [&io, Hint]() -> int64_t {
        return Hint < 0 ? Hint : std::max<int64_t>(0, Hint - static_cast<int64_t>(io.Pos));
      };
    std::vector<uint64_t> sizes;
    uint64_t before = 0;
    io.IO.Progress = [&](uint64_t Done) {
      sizes.push_back(Done - before);
      before = Done;
    };
    uint64_t size = 0;
    EXPECT_TRUE(ParallelBZip2(io.IO, 9, 2, size));
    EXPECT_EQ(Bunzip(io.Out, data.size()), data);
    return sizes;
  };
  const auto plain = pieces(-2), unknown = pieces(-1);
  EXPECT_EQ(plain.size(), 8u);
  EXPECT_EQ(unknown, plain);
  const auto exact = pieces(static_cast<int64_t>(data.size()));
  EXPECT_GT(exact.size(), plain.size() + 4);
  EXPECT_EQ(exact.front(), plain.front());  // far from the end: full blocks
  // Block bytes, not input bytes, are cut: a run of four input bytes takes five.
  for (std::size_t i = 0; i + 1 < exact.size(); ++i) EXPECT_GE(exact[i], 99000u);
  EXPECT_LT(exact[exact.size() - 2], 200000u);
  for (const int64_t wrong : {int64_t{0}, int64_t{1} << 40}) EXPECT_FALSE(pieces(wrong).empty());
}

// Runs of every length the first run-length step treats apart (1-3 kept, 4 and more
// shortened, 255 the longest), placed at random so that block ends fall on all of them.
Bytes RandomRuns(std::size_t N, unsigned Seed, std::size_t Kinds = 16) {
  static const std::size_t lengths[] = {1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 254, 255, 256};
  Bytes out;
  out.reserve(N + 5000);
  uint32_t x = Seed * 2654435761u + 1;
  const auto next = [&] { return x = x * 1664525u + 1013904223u; };
  while (out.size() < N) {
    const std::size_t len = lengths[(next() >> 16) % Kinds];
    out.insert(out.end(), len, static_cast<uint8_t>(next() >> 24));
  }
  out.resize(N);
  return out;
}

// Where a stream's blocks end is part of its bytes: these streams are the ones the coder
// made when this test was written (their CRC-32 and length), streamed or from memory.
TEST(ParallelBZip2, BlockEndsStayWhereTheyWere) {
  Bytes fours;
  for (std::size_t i = 0; fours.size() < 400'000; ++i) fours.insert(fours.end(), 4, static_cast<uint8_t>(i * 7));
  Bytes longRuns(3'000'000, 'a');  // runs over many reads of the input
  for (std::size_t i = 77'777; i < longRuns.size(); i += 77'777 + i % 1000) longRuns[i] = 'b';
  const struct {
    const char* Name;
    Bytes Data;
    int BlockSize;
    uint32_t Crc;
    std::size_t Size;
  } cases[] = {
      {"random runs, 100k", RandomRuns(3'000'000, 1), 1, 0xf1010d09, 103879},
      {"random runs, 200k", RandomRuns(3'000'000, 2), 2, 0x6b60f97c, 99941},
      {"short runs", RandomRuns(700'000, 3, 9), 1, 0xa1ea33e0, 510989},
      {"runs of four", fours, 1, 0xc030b7b6, 8978},
      {"long runs", longRuns, 1, 0x2d9b92ca, 162},
      {"text", Mixed(1'000'000, 4), 1, 0x3f7e3209, 110457},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemIO io(c.Data);
    uint64_t size = 0;
    ASSERT_TRUE(ParallelBZip2(io.IO, c.BlockSize, 3, size));
    EXPECT_EQ(ZlibCrc(io.Out), c.Crc);
    EXPECT_EQ(io.Out.size(), c.Size);
    EXPECT_EQ(Bunzip(io.Out, c.Data.size()), c.Data);
    // From memory, the blocks coded in any order: the same stream.
    const std::atomic<bool> stop{false};
    for (const bool backwards : {false, true}) {
      Bytes whole;
      const TBz2RunAll runAll = [](std::vector<std::function<void()>>& Jobs) {
        for (auto j = Jobs.rbegin(); j != Jobs.rend(); ++j) (*j)();
      };
      BZip2OfBytes(c.Data.data(), c.Data.size(), c.BlockSize, backwards ? runAll : TBz2RunAll(), stop,
                   [&](const uint8_t* Chunk, std::size_t Count) { whole.insert(whole.end(), Chunk, Chunk + Count); });
      EXPECT_EQ(whole, io.Out) << backwards;
    }
  }
}

// ---- the pool ahead of the writer ----------------------------------------------------------------------

// One worker records the order in which jobs start; all run before the consumer takes any,
// unless the budget holds them back.
struct StartCase {
  const char* Name;
  bool LargestFirst;
  int64_t Budget;
  std::vector<int> BeforeTaking;  // started before the first Take
  std::vector<int> All;           // started by the end
  std::vector<int64_t> Costs = {1, 5, 3, 9, 5};
};

class AheadPoolStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(AheadPoolStart, Order) {
  const StartCase& c = GetParam();
  const std::vector<int64_t>& costs = c.Costs;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> started;
  std::size_t finished = 0;
  TAheadPool pool(
      costs,
      [&](int Job, const std::atomic<bool>&) {
        std::lock_guard<std::mutex> hold(lock);
        started.push_back(Job);
        ++finished;
        changed.notify_all();
      },
      1, c.Budget, static_cast<int>(costs.size()), c.LargestFirst);
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return finished == c.BeforeTaking.size(); });
    EXPECT_EQ(started, c.BeforeTaking);
  }
  for (int i = 0; i < static_cast<int>(costs.size()); ++i) ASSERT_TRUE(pool.Take(i));
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(started, c.All);
}

// The consumer's own job always starts first; then index order, or the long jobs (a quarter
// of the total per worker) costliest first and the rest in index order (ties in index order);
// a job that does not fit the budget waits, and the consumer's jobs pass it.
INSTANTIATE_TEST_SUITE_P(
    Jobs, AheadPoolStart,
    ::testing::Values(StartCase{"InOrder", false, 100, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
                      StartCase{"LargestFirst", true, 100, {0, 3, 1, 4, 2}, {0, 3, 1, 4, 2}},
                      StartCase{"LargestFirstWithinBudget", true, 10, {0, 3}, {0, 3, 1, 2, 4}},
                      StartCase{"LongOnesFirst", true, 100, {0, 2, 5, 1, 3, 4}, {0, 2, 5, 1, 3, 4}, {1, 2, 40, 3, 2, 30}}),
    [](const auto& i) { return std::string(i.param.Name); });

// A job hands pieces of itself to the workers that are free: each piece runs once, on more
// than one thread, and what a piece raises reaches the job; off the pool they run in turn.
TEST(AheadPoolShared, PiecesRunOnFreeWorkersAndFailuresReachTheJob) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::set<std::thread::id>> threads(3);  // by list
  std::vector<std::vector<int>> runs(3, std::vector<int>(12, 0));  // by list
  std::string raised;
  const auto pieces = [&](int List, bool Fail) {
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < 12; ++i)
      jobs.push_back([&, List, i, Fail] {
        std::unique_lock<std::mutex> hold(lock);
        ++runs[static_cast<std::size_t>(List)][i];
        threads[static_cast<std::size_t>(List)].insert(std::this_thread::get_id());
        changed.notify_all();
        // The first piece waits for a second thread: only a free worker can bring it.
        if (i == 0) {
          EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return threads[static_cast<std::size_t>(List)].size() >= 2; }));
        }
        if (Fail && i == 5) throw std::runtime_error("piece 5");
      });
    return jobs;
  };
  {
    TAheadPool pool(
        {1, 1},
        [&](int Job, const std::atomic<bool>&) {
          auto jobs = pieces(Job, Job == 1);
          try {
            TAheadPool::RunShared(jobs);
          } catch (const std::runtime_error& e) {
            raised = e.what();
          }
        },
        3, 100);
    ASSERT_TRUE(pool.Take(0));
    ASSERT_TRUE(pool.Take(1));
    EXPECT_EQ(runs[0], std::vector<int>(12, 1));
    EXPECT_EQ(runs[1], std::vector<int>(12, 1));
    EXPECT_GE(threads[0].size(), 2u);
    EXPECT_GE(threads[1].size(), 2u);
    EXPECT_EQ(raised, "piece 5");
  }
  EXPECT_EQ(TAheadPool::CurrentStop(), nullptr);
  threads[2].insert(std::thread::id());  // lets the first piece go on alone
  auto alone = pieces(2, false);
  TAheadPool::RunShared(alone);
  EXPECT_EQ(runs[2], std::vector<int>(12, 1));
  EXPECT_EQ(threads[2].size(), 2u);
}

// ---- the writers ---------------------------------------------------------------------------------------

// A tree with files around the block sizes of both coders.
void MakeTree(const std::string& Root) {
  const std::size_t cap9 = BZip2OneBlockMax(9);
  WriteFileMakingFolders(Root + "/empty.txt", std::string());
  WriteFile(Root + "/one.txt", std::string("1"));
  WriteFile(Root + "/deflate-block.txt", Mixed(B, 11));
  WriteFile(Root + "/deflate-block+1.txt", Mixed(B + 1, 12));
  WriteFile(Root + "/bzip2-block+1.txt", Mixed(cap9 + 1, 13));
  WriteFile(Root + "/noise.bin", qp::test::RandomBytes(B + 4097, 14));
  for (int i = 0; i < 30; ++i) WriteFileMakingFolders(Root + "/small/f" + std::to_string(i) + ".txt", Text(500u * static_cast<unsigned>(i) + 1, static_cast<unsigned>(i)));
}

TEST(ParallelWriters, TarGzAndTarBz2PassThePeersAndExtractToTheSameTree) {
  if (!Have(kTar) || !Have(kGzip) || !Have(kBzip2)) GTEST_SKIP() << "tar, gzip and bzip2 needed";
  TempDir t("qpptar");
  MakeTree(t.Sub("src/tree"));
  // The gzip levels from stored to the best, on one worker and several.
  for (const char* ext : {".tar.gz", ".tar.bz2"}) {
    for (auto [threads, level] : {std::pair{0, dtDeflateN}, {3, dtDeflateN}, {1, dtDeflateS}, {4, dtDeflateX}}) {
      const bool gz = std::string(ext) == ".tar.gz";
      if (!gz && level != dtDeflateN) continue;
      const std::string tag = std::to_string(threads) + "-" + std::to_string(level);
      SCOPED_TRACE(std::string(ext) + " threads-level " + tag);
      const std::string archive = t.Sub("a" + tag + ext);
      TReport r;
      ASSERT_GT(RunWriter(archive, t.Sub("src"), {"tree"}, r, swAdd,
                          [&, threads = threads, level = level](TCompBase& w) {
                            w.WorkerThreads = threads;
                            w.SetDeflateType(level);
                          }),
                0)
          << r.Text();
      EXPECT_EQ(Exec({gz ? kGzip : kBzip2, "-t", archive}), 0);
      const std::string out = t.Sub("out" + tag + ext);
      fs::create_directories(out);
      EXPECT_EQ(Exec({kTar, gz ? "-xzf" : "-xjf", archive, "-C", out}), 0);
      EXPECT_EQ(Snapshot(out + "/tree"), Snapshot(t.Sub("src/tree")));
    }
  }
}

TEST(ParallelWriters, OneThreadKeepsTheReferenceEncodersBytes) {
  TempDir t("qppgz");
  const Bytes data = Mixed(2 * B + 99, 21);
  WriteFile(t.Sub("data.txt"), data);
  TGZip g;
  g.SetArchiveFile(t.Sub("data.txt.gz"));
  g.SetFileSpec({t.Sub("data.txt")});
  g.SetRecurseDirs(false);
  g.SetStoredDirNames(sdNone);
  g.WorkerThreads = 1;
  ASSERT_EQ(g.Compress(), 1);
  const Bytes gz = ReadBytes(t.Sub("data.txt.gz"));
  const std::size_t header = 10 + std::string("data.txt").size() + 1;
  ASSERT_GT(gz.size(), header + 8);
  EXPECT_EQ(Bytes(gz.begin() + static_cast<long>(header), gz.end() - 8), ZlibRaw(data, 6));
  EXPECT_EQ(gz[gz.size() - 8] | gz[gz.size() - 7] << 8 | gz[gz.size() - 6] << 16 | static_cast<uint32_t>(gz[gz.size() - 5]) << 24,
            ZlibCrc(data));
}

// A zip of Src's "tree" with Method at Level on Threads workers; the writer's count of files.
int ZipTree(const std::string& Archive, const std::string& Src, TCompressMethod Method, TDeflateType Level, int Threads,
            TReport& R) {
  return RunWriter(Archive, Src, {"tree"}, R, swAdd, [&](TCompBase& w) {
    w.WorkerThreads = Threads;
    w.SetCompressMethod(Method);
    w.SetDeflateType(Level);
  });
}

// Zip entries of bzip2 and PPMd: small ones coded ahead on workers give the archive one
// thread makes, byte for byte; a large bzip2 entry is cut into blocks that the workers share.
TEST(ParallelWriters, ZipBzip2AndPPMdEntries) {
  const bool peers = Have(kUnzip) && Have(k7zz);
  TempDir t("qppzip");
  MakeTree(t.Sub("src/tree"));
  for (TCompressMethod method : {cmBz2, cmPPMDi}) {
    SCOPED_TRACE(method == cmBz2 ? "bzip2" : "PPMd");
    std::vector<Bytes> made;
    for (int threads : {1, 4}) {
      const std::string archive = t.Sub("a" + std::to_string(threads) + (method == cmBz2 ? "b" : "p") + ".zip");
      TReport r;
      ASSERT_GT(ZipTree(archive, t.Sub("src"), method, dtDeflateX, threads, r), 0) << r.Text();
      if (peers) {
        if (method == cmBz2) {
          EXPECT_EQ(Exec({kUnzip, "-tq", archive}), 0);
        }
        EXPECT_EQ(Exec({k7zz, "t", archive}), 0);
        const std::string out = t.Sub("out" + std::to_string(threads) + (method == cmBz2 ? "b" : "p"));
        EXPECT_EQ(Exec({k7zz, "x", "-o" + out, archive}), 0);
        EXPECT_EQ(Snapshot(out + "/tree", false), Snapshot(t.Sub("src/tree"), false));
      }
      made.push_back(ReadBytes(archive));
    }
    // PPMd entries cannot be split: the workers' archive is the single thread's one.
    if (method == cmPPMDi) {
      EXPECT_EQ(made[0], made[1]);
    } else {
      // The large entry, its blocks coded ahead on the workers, is the stream the writer's
      // own parallel coder makes of it.
      const Bytes big = ReadBytes(t.Sub("src/tree/bzip2-block+1.txt"));
      TMemIO io(big);
      uint64_t size = 0;
      ASSERT_TRUE(ParallelBZip2(io.IO, 9, 3, size));
      bool seen = false;
      for (const auto& e : bp::LocalEntries(made[1]))
        if (fs::path(e.Name).filename() == "bzip2-block+1.txt") {
          seen = true;
          EXPECT_EQ(e.Data, io.Out);
        }
      EXPECT_TRUE(seen);
    }
  }
}

// Files of a stored type (".gz", already compressed) are stored with every method, as the
// other writers do; the rest is coded, on the workers as by the writer alone, byte for byte.
TEST(ParallelWriters, StoredTypesStayStoredWithTheSlowMethods) {
  TempDir t("qppstored");
  const std::string root = t.Sub("src/tree");
  WriteFileMakingFolders(root + "/a.txt", Text(40000, 1));
  const Bytes packed = qp::test::RandomBytes(30000, 2);
  WriteFile(root + "/b.gz", packed);
  WriteFile(root + "/c.txt", Text(20000, 3));
  WriteFile(root + "/d.GZ", Mixed(25000, 4));
  for (TCompressMethod method : {cmBz2, cmPPMDi}) {
    SCOPED_TRACE(method == cmBz2 ? "bzip2" : "PPMd");
    const auto zip = [&](int Threads) {
      const std::string archive = t.Sub("s" + std::to_string(Threads) + (method == cmBz2 ? "b" : "p") + ".zip");
      TReport r;
      EXPECT_EQ(ZipTree(archive, t.Sub("src"), method, dtDeflateN, Threads, r), 4) << r.Text();
      return ReadBytes(archive);
    };
    const Bytes alone = zip(1);
    EXPECT_EQ(zip(4), alone);
    std::map<std::string, bp::LocalEntry> byName;
    for (auto& e : bp::LocalEntries(alone)) byName[fs::path(e.Name).filename().string()] = e;
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["a.txt"].Method, method == cmBz2 ? 12 : 98);
    EXPECT_EQ(byName["c.txt"].Method, method == cmBz2 ? 12 : 98);
    EXPECT_EQ(byName["b.gz"].Method, 0);
    EXPECT_EQ(byName["d.GZ"].Method, 0);
    EXPECT_EQ(byName["b.gz"].Data, packed);
    if (method == cmBz2) {
      ASSERT_GE(byName["a.txt"].Data.size(), 4u);
      EXPECT_EQ(byName["a.txt"].Data[3], '6');
    }
  }
}

// A run that fails or is cancelled while the workers code leaves the old archive as it was
// and no partial file beside it.
TEST(ParallelWriters, CancelAndFullDiskLeaveNoPartialArchive) {
  TempDir t("qppfail");
  MakeTree(t.Sub("src/tree"));
  WriteFile(t.Sub("src/tree/big.txt"), Mixed(8 * B, 31));
  for (const char* ext : {".tar.gz", ".tar.bz2", ".zip"}) {
    SCOPED_TRACE(ext);
    const std::string dir = t.Sub(std::string("c") + (ext + 1));
    fs::create_directories(dir);
    const std::string archive = dir + "/a" + ext;
    WriteFile(archive, std::string("the old archive"));
    TReport r;
    const bool zip = std::string(ext) == ".zip";
    const int n = RunWriter(archive, t.Sub("src"), {"tree"}, r, swAdd, [&](TCompBase& w) {
      w.WorkerThreads = 4;
      if (zip) w.SetCompressMethod(cmBz2);
      // Cancel once the workers code: the large zip entry, or the tar's blocks of it.
      w.OnProgress = [&w](TObject*, uint8_t, uint8_t) {
        if (w.CurrentFileName().find("big.txt") != std::string::npos) w.SetCancel(true);
      };
    });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(qp::test::ReadFile(archive), "the old archive");
    EXPECT_EQ(TopNames(dir), std::vector<std::string>{std::string("a") + ext});
  }

  qp::test::SmallTmpfs small(t.Sub("small"), "2m");
  if (!small.Mounted()) GTEST_SKIP() << "no tmpfs (needs root)";
  for (const char* ext : {".tar.gz", ".tar.bz2"}) {
    SCOPED_TRACE(std::string("full disk ") + ext);
    const std::string archive = t.Sub("small/a") + ext;
    TReport r;
    EXPECT_EQ(RunWriter(archive, t.Sub("src"), {"tree"}, r, swAdd, [](TCompBase& w) { w.WorkerThreads = 4; }), 0);
    EXPECT_TRUE(fs::is_empty(t.Sub("small"))) << TopNames(t.Sub("small")).size();
  }
}

// While a tar.gz or tar.bz2 is written no tar file is stored anywhere: the only new file is
// the compressed temporary beside the archive.
TEST(ParallelWriters, CompressedTarStoresNoTarWhileItIsWritten) {
  TempDir t("qppstream");
  MakeTree(t.Sub("src/tree"));
  WriteFile(t.Sub("src/tree/big.txt"), Mixed(4 * B, 41));
  fs::create_directories(t.Sub("tmp"));
  for (const char* ext : {".tar.gz", ".tar.bz2"}) {
    SCOPED_TRACE(ext);
    const std::string dir = t.Sub(std::string("s") + (ext + 1));
    fs::create_directories(dir);
    std::vector<std::string> inTemp, beside;
    bool seen = false;
    TReport r;
    ASSERT_GT(RunWriter(dir + "/a" + ext, t.Sub("src"), {"tree"}, r, swAdd,
                        [&](TCompBase& w) {
                          w.WorkerThreads = 4;
                          w.SetTempDir(t.Sub("tmp"));
                          w.OnProgress = [&](TObject*, uint8_t, uint8_t) {
                            if (seen || w.CurrentFileName().find("big.txt") == std::string::npos) return;
                            seen = true;
                            inTemp = TopNames(t.Sub("tmp"));
                            beside = TopNames(dir);
                          };
                        }),
              0)
        << r.Text();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(inTemp.empty()) << inTemp.front();
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_NE(beside[0], std::string("a") + ext);  // not yet in place
    EXPECT_EQ(TopNames(dir), std::vector<std::string>{std::string("a") + ext});
  }
}

// An existing archive is put to OnFileExists before anything is written, and is replaced only
// by the complete new one; declined or unasked, it stays as it was.
TEST(ParallelWriters, CompressedTarOverAnExistingArchive) {
  if (!Have(kGzip) || !Have(kBzip2)) GTEST_SKIP() << "gzip and bzip2 needed";
  TempDir t("qppover");
  WriteFileMakingFolders(t.Sub("src/a.txt"), Text(5000));
  enum TReply { kNoHandler, kSkip, kOverwrite, kNotAsked };
  const struct {
    TReply Reply;
    int Count;
    int Code;  // reported, 0: none
  } cases[] = {{kNoHandler, 0, 25277}, {kSkip, 0, 0}, {kOverwrite, 1, 0}, {kNotAsked, 1, 0}};
  for (const char* ext : {".tgz", ".tar.bz2"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ext) + " reply " + std::to_string(c.Reply));
      const std::string dir = t.Sub("o" + std::to_string(c.Reply) + (ext + 1));
      fs::create_directories(dir);
      const std::string archive = dir + "/a" + ext;
      WriteFile(archive, std::string("the old archive"));
      int asked = 0;
      TReport r;
      const int n = RunWriter(archive, t.Sub("src"), {"a.txt"}, r, swAdd, [&](TCompBase& w) {
        w.SetConfirmOverwrites(c.Reply != kNotAsked);
        TOnFileExists handler;
        if (c.Reply == kSkip || c.Reply == kOverwrite)
          handler = [&](TObject*, const std::string& Name, TDateTime, TOverwriteMode& Mode) {
            ++asked;
            EXPECT_EQ(Name, archive);
            Mode = c.Reply == kOverwrite ? omOverwrite : omSkip;
          };
        if (auto* g = dynamic_cast<TTarGZ*>(&w)) g->OnFileExists = handler;
        if (auto* b = dynamic_cast<TTarBZ*>(&w)) b->OnFileExists = handler;
      });
      EXPECT_EQ(n, c.Count) << r.Text();
      EXPECT_EQ(asked, c.Reply == kSkip || c.Reply == kOverwrite ? 1 : 0);
      EXPECT_EQ(r.Has(25277), c.Code == 25277) << r.Text();
      EXPECT_EQ(TopNames(dir), std::vector<std::string>{std::string("a") + ext});
      if (c.Count == 0) {
        EXPECT_EQ(qp::test::ReadFile(archive), "the old archive");
      } else {
        EXPECT_EQ(Exec({std::string(ext) == ".tgz" ? kGzip : kBzip2, "-t", archive}), 0);
      }
    }
  }
}

// The coded stream by itself: written bytes (plain writes across its chunks, and reads from a
// file) reach the coder in order; a coder that fails or is cancelled, or a stream dropped
// without a commit, leave the target as it was and nothing beside it.
TEST(CodedArchive, InputReachesTheCoderAndFailuresLeaveTheTarget) {
  TempDir t("qpcoded");
  const Bytes data = Mixed(3 * B + 12345, 51);
  WriteFile(t.Sub("input.bin"), data);
  enum TEnd { kCommit, kCoderThrows, kCoderCancels, kDropped };
  for (TEnd end : {kCommit, kCoderThrows, kCoderCancels, kDropped}) {
    SCOPED_TRACE(end);
    const std::string dir = t.Sub("c" + std::to_string(end));
    fs::create_directories(dir);
    const std::string target = dir + "/out.bin";
    WriteFile(target, std::string("old"));
    std::atomic<std::size_t> taken{0};
    {
      auto file = std::make_unique<TTempFileStream>(nullptr, fmCreate, target, dir);
      ASSERT_GE(file->Handle, 0);
      file->Gather = true;
      TCodedArchiveStream s(
          std::move(file),
          [&](const TBlockIO& IO) {
            uint8_t buf[70001];
            for (std::size_t n; (n = IO.Read(buf, sizeof buf)) != 0;) {
              taken += n;
              if (end == kCoderThrows && taken > B) throw std::runtime_error("disk failed");
              if (end == kCoderCancels && taken > B) return false;
              IO.Write(buf, n);
            }
            return true;
          },
          {});
      // Writes of odd sizes, then the rest read from a file.
      std::size_t at = 0;
      bool stopped = false;
      for (std::size_t piece : {std::size_t{1}, std::size_t{511}, B - 1, B + 7}) {
        if (s.Write(data.data() + at, static_cast<int32_t>(piece)) != static_cast<int32_t>(piece)) stopped = true;
        at += piece;
      }
      const int fd = ::open(t.Sub("input.bin").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::lseek(fd, static_cast<off_t>(at), SEEK_SET), static_cast<off_t>(at));
      for (int32_t n; !stopped && (n = s.ReadFromFd(fd, 300000)) != 0;) {
        if (n < 0) stopped = true;
      }
      ::close(fd);
      // A coder that stopped early may or may not have stopped the writes yet.
      EXPECT_TRUE(!stopped || end == kCoderThrows || end == kCoderCancels);
      if (!stopped) {
        EXPECT_EQ(s.Size(), static_cast<int64_t>(data.size()));
      }
      EXPECT_THROW(s.SetPosition(5), EStreamError);
      if (end == kCommit) {
        EXPECT_TRUE(s.Commit());
      } else if (end == kCoderThrows) {
        EXPECT_THROW(s.Commit(), std::runtime_error);
      } else if (end == kCoderCancels) {
        EXPECT_FALSE(s.Commit());
      }
    }
    EXPECT_EQ(TopNames(dir), std::vector<std::string>{"out.bin"});
    if (end == kCommit) {
      EXPECT_EQ(ReadBytes(target), data);
    } else {
      EXPECT_EQ(qp::test::ReadFile(target), "old");
    }
  }
}

}  // namespace
