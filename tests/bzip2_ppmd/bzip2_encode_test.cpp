// The bzip2 block coder: its rotation sort against a plain sort of all rotations (periodic and
// one-byte blocks are where rotation and suffix order part), and its streams read back by
// libbz2 and by the bzip2 tool, over block boundaries, runs and the whole byte range.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/codecs/Bzip2Encode.h"
#include "tests/tar_gzip/tg_util.h"

namespace {

using tg::Bytes;

Bytes Periodic(const std::string& Unit, std::size_t N) {
  Bytes b(N);
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(Unit[i % Unit.size()]);
  return b;
}

Bytes Random(std::size_t N, unsigned Alphabet, unsigned Seed) {
  std::mt19937 rng(Seed);
  Bytes b(N);
  for (auto& c : b) c = static_cast<uint8_t>('a' + rng() % Alphabet);
  return b;
}

// Last column and the row of rotation 0 by comparing whole rotations.
void NaiveBwt(const Bytes& In, Bytes& Last, std::vector<uint32_t>& Rows) {
  const std::size_t n = In.size();
  Rows.resize(n);
  std::iota(Rows.begin(), Rows.end(), 0u);
  std::stable_sort(Rows.begin(), Rows.end(), [&](uint32_t a, uint32_t b) {
    for (std::size_t k = 0; k < n; ++k) {
      const uint8_t x = In[(a + k) % n], y = In[(b + k) % n];
      if (x != y) return x < y;
    }
    return false;
  });
  Last.resize(n);
  for (std::size_t r = 0; r < n; ++r) Last[r] = In[(Rows[r] + n - 1) % n];
}

bool SameRotation(const Bytes& In, uint32_t A, uint32_t B) {
  const std::size_t n = In.size();
  for (std::size_t k = 0; k < n; ++k)
    if (In[(A + k) % n] != In[(B + k) % n]) return false;
  return true;
}

void ExpectRotationSort(const Bytes& In, const std::string& Label) {
  Bytes want, got(In.size());
  std::vector<uint32_t> rows;
  NaiveBwt(In, want, rows);
  TBwtScratch scratch;
  bool used[256];
  std::fill(used, used + 256, true);  // every flag must be written
  const uint32_t orig = BwtOfRotations(In.data(), In.size(), got.data(), scratch, used);
  EXPECT_EQ(got, want) << Label;
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(used[c], std::find(In.begin(), In.end(), c) != In.end()) << Label << ", byte " << c;
  // The same column as ranks among the byte values in use.
  uint8_t rank[256];
  for (int c = 0, r = 0; c < 256; ++c) rank[c] = static_cast<uint8_t>(used[c] ? r++ : 0);
  Bytes wantRanks(want), gotRanks(In.size());
  for (uint8_t& c : wantRanks) c = rank[c];
  EXPECT_EQ(BwtOfRotations(In.data(), In.size(), gotRanks.data(), scratch, nullptr, true), orig) << Label;
  EXPECT_EQ(gotRanks, wantRanks) << Label;
  ASSERT_LT(orig, In.size()) << Label;
  // Equal rotations may stand in any order: the row must hold rotation 0's content.
  EXPECT_TRUE(SameRotation(In, rows[orig], 0)) << Label;
}

TEST(Bzip2Encode, RotationSortMatchesPlainSortOnAdversarialBlocks) {
  struct TCase {
    const char* Label;
    Bytes In;
  };
  Bytes runs;  // what the run-length step makes of long runs: a repeating 5-byte pattern
  for (int i = 0; i < 300; ++i) runs.insert(runs.end(), {'x', 'x', 'x', 'x', 0xFB});
  Bytes runsTail = runs;
  runsTail.insert(runsTail.end(), {'x', 'x', 'x'});
  Bytes binary = qp::test::RandomBytes(3000, 5);
  Bytes allBytes(512);
  for (std::size_t i = 0; i < allBytes.size(); ++i) allBytes[i] = static_cast<uint8_t>(255 - i % 256);
  // Blocks large enough for their alphabet take the two-stage sort: long equal pieces that
  // only the string of piece names orders, long descending stretches (long pieces), and the
  // whole byte range.
  Bytes repeats;
  {
    const Bytes unit = Random(60, 3, 21);
    for (int i = 0; i < 40; ++i) repeats.insert(repeats.end(), unit.begin(), unit.end());
    repeats[1234] = 'z';
  }
  // A star at every other byte (low, high, low, ...): the first stage fills half the array.
  Bytes zigzag = Random(5000, 3, 17);
  for (std::size_t i = 1; i < zigzag.size(); i += 2) zigzag[i] = static_cast<uint8_t>(zigzag[i] + 20);
  Bytes ramps;
  for (unsigned len = 3; ramps.size() < 6000; len = len * 7 % 53 + 2)
    for (unsigned c = 0; c < len; ++c) ramps.push_back(static_cast<uint8_t>(200 - c));
  const TCase cases[] = {
      {"one byte", Bytes{'q'}},
      {"two equal", Bytes{'a', 'a'}},
      {"banana", Periodic("banana", 6)},
      {"all equal", Bytes(1500, 'z')},
      {"all zero", Bytes(777, 0)},
      {"period 2 whole", Periodic("ab", 1000)},
      {"period 2 cut", Periodic("ab", 1001)},
      {"period 3", Periodic("abc", 999)},
      {"period 4 descending", Periodic("dcba", 1000)},
      {"period 5", Periodic("aabab", 1000)},
      {"period 6", Periodic("abaabb", 1200)},
      {"period 7 cut", Periodic("bbabaab", 1001)},
      {"square of random", [] {
         Bytes h = Random(400, 2, 3);
         Bytes b = h;
         b.insert(b.end(), h.begin(), h.end());
         return b;
       }()},
      {"runs after the first step", runs},
      {"runs with a tail", runsTail},
      {"text", tg::Text(2500, 4)},
      {"binary", binary},
      {"every byte value descending", allBytes},
      {"two letters", Random(2000, 2, 9)},
      {"repeats with one change", repeats},
      {"descending ramps", ramps},
      {"a star at every other byte", zigzag},
      {"binary with every byte value", qp::test::RandomBytes(70000, 6)},
      {"text, large", tg::Text(40000, 12)},
  };
  for (const TCase& c : cases) ExpectRotationSort(c.In, c.Label);
}

TEST(Bzip2Encode, RotationSortMatchesPlainSortOnManySmallBlocks) {
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t n = 1 + rng() % 40;
    const unsigned alphabet = 1 + rng() % 3;
    ExpectRotationSort(Random(n, alphabet, static_cast<unsigned>(rng())), "small block " + std::to_string(i));
  }
}

Bytes Encode(const Bytes& In, int BlockSize, std::size_t Piece = 65536) {
  TBz2Writer w(BlockSize);
  Bytes out;
  for (std::size_t at = 0; at < In.size(); at += Piece) {
    w.Write(In.data() + at, std::min(Piece, In.size() - at));
    auto& bytes = w.Out().Bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
    bytes.clear();
  }
  w.Finish();
  const auto& bytes = w.Out().Bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// libbz2 reads the stream back; false when it refuses it.
bool Bunzip(const Bytes& Stream, std::size_t Expect, Bytes& Out) {
  Out.assign(Expect + 1, 0);
  unsigned n = static_cast<unsigned>(Out.size());
  const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(Out.data()), &n,
                                           const_cast<char*>(reinterpret_cast<const char*>(Stream.data())),
                                           static_cast<unsigned>(Stream.size()), 0, 0);
  Out.resize(n);
  return r == BZ_OK;
}

Bytes LibBz2(const Bytes& In, int BlockSize) {
  Bytes out(In.size() + In.size() / 100 + 600);
  unsigned n = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                     const_cast<char*>(reinterpret_cast<const char*>(In.data())),
                                     static_cast<unsigned>(In.size()), BlockSize, 0, 30),
            BZ_OK);
  out.resize(n);
  return out;
}

TEST(Bzip2Encode, StreamsReadBackThroughLibbz2AndTheTool) {
  struct TCase {
    const char* Label;
    Bytes In;
    int BlockSize;
  };
  Bytes runs;
  for (int len : {1, 2, 3, 4, 5, 254, 255, 256, 259, 510, 4000})
    runs.insert(runs.end(), static_cast<std::size_t>(len), static_cast<uint8_t>('a' + len % 7));
  Bytes allBytes;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 256; ++c) allBytes.insert(allBytes.end(), static_cast<std::size_t>(1 + r * 3), static_cast<uint8_t>(c));
  // Runs of 4 grow by a fifth in the first step: the block fills before 100,000 input bytes.
  Bytes fours;
  for (int i = 0; fours.size() < 250000; ++i) fours.insert(fours.end(), 4, static_cast<uint8_t>(i & 1 ? 'p' : 'q'));
  const TCase cases[] = {
      {"empty", {}, 9},
      {"one byte", Bytes{0}, 9},
      {"runs of every kind", runs, 9},
      {"every byte value", allBytes, 9},
      {"zeros over several blocks", Bytes(12000000, 0), 1},
      {"period 5 over blocks", Periodic("abcab", 250000), 1},
      {"runs of four over blocks", fours, 1},
      {"text over blocks", tg::Text(2500000, 2), 1},
      {"binary over blocks", qp::test::RandomBytes(300000, 3), 1},
      {"text, block size 9", tg::Text(1000000, 6), 9},
      {"one symbol in use", Bytes(300, 'k'), 9},
  };
  qp::test::TempDir dir("bz2enc");
  for (const TCase& c : cases) {
    const Bytes z = Encode(c.In, c.BlockSize, 77777);
    Bytes back;
    ASSERT_TRUE(Bunzip(z, c.In.size(), back)) << c.Label;
    EXPECT_TRUE(back == c.In) << c.Label;
    if (!tg::Have(tg::kBzip2)) continue;
    const std::string file = dir.Sub("t.bz2");
    qp::test::WriteFile(file, z);
    std::string out;
    EXPECT_EQ(tg::Exec({tg::kBzip2, "-t", file}, &out), 0) << c.Label << ": " << out;
  }
  if (!tg::Have(tg::kBzip2)) GTEST_SKIP() << "bzip2 is not installed: libbz2 only";
}

// Coders leave their buffers to the next coder of their thread, and to other threads through
// a keeper scope; the buffers are not cleared. The bytes must not depend on what they held:
// each stream coded on a fresh thread is the reference for the same stream coded after
// larger, smaller and other block sizes on worker threads that hand buffers on.
TEST(Bzip2Encode, KeptBuffersGiveTheSameBytesWhateverCameBefore) {
  struct TCase {
    Bytes In;
    int BlockSize;
  };
  const std::vector<TCase> cases = {
      {tg::Text(400000, 3), 9},  {Random(700, 2, 5), 9},          {qp::test::RandomBytes(150000, 4), 1},
      {Periodic("abcab", 90000), 2}, {tg::Text(5000, 7), 9},      {Bytes(200000, 0), 1},
      {Random(120000, 26, 8), 3},    {qp::test::RandomBytes(3, 2), 9},
  };
  std::vector<Bytes> want(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    std::thread([&, i] { want[i] = Encode(cases[i].In, cases[i].BlockSize, 50000); }).join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Bytes back;
    ASSERT_TRUE(Bunzip(want[i], cases[i].In.size(), back)) << i;
    ASSERT_TRUE(back == cases[i].In) << i;
  }
  // Each worker codes every case in its own order, twice over; the second round's workers
  // take what the first round's left behind.
  constexpr int kWorkers = 4;
  TBz2KeepBuffers keep;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<Bytes>> got(kWorkers, std::vector<Bytes>(cases.size()));
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        for (std::size_t k = 0; k < cases.size(); ++k) {
          const std::size_t i = (k * (2 * static_cast<std::size_t>(w) + 1) + static_cast<std::size_t>(w + round)) % cases.size();
          got[static_cast<std::size_t>(w)][i] = Encode(cases[i].In, cases[i].BlockSize, 50000);
        }
      });
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < kWorkers; ++w)
      for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(got[static_cast<std::size_t>(w)][i] == want[i]) << "round " << round << ", worker " << w << ", case " << i;
  }
}

// The rows of the sort are unique, so any change to the sorter or the coder's passes must
// leave the streams as they are: sizes and CRC-32s of streams made before such changes, over
// inputs that take each path of the sort (the two-stage sort with deep and shallow recursion
// on the string of piece names, all names distinct, the plain induced sort of small blocks
// with many byte values, periodic blocks) and of the coder (runs, one and many tables,
// move-to-front by the list and by the symbols' places, switching both ways).
TEST(Bzip2Encode, StreamsStayTheSameBytes) {
  struct TCase {
    const char* Label;
    Bytes In;
    int BlockSize;
    std::size_t Size;
    uint32_t Crc;
  };
  Bytes repeats;
  {
    const Bytes unit = Random(700, 4, 31);
    for (int i = 0; i < 300; ++i) repeats.insert(repeats.end(), unit.begin(), unit.end());
    for (std::size_t i = 0; i < repeats.size(); i += 9973) repeats[i] = 'z';
  }
  Bytes mixed = tg::Text(300000, 5);
  {
    const Bytes bin = qp::test::RandomBytes(100000, 12);
    const Bytes few = Random(200000, 5, 13);
    mixed.insert(mixed.end(), bin.begin(), bin.end());
    mixed.insert(mixed.end(), few.begin(), few.end());
  }
  Bytes textAllBytes = tg::Text(20000, 27);
  for (int c = 0; c < 256; ++c) textAllBytes[static_cast<std::size_t>(c) * 70] = static_cast<uint8_t>(c);
  const TCase cases[] = {
      {"text, two blocks of 900 kB", tg::Text(1500000, 21), 9, 121228, 0xA0A49DB1u},
      {"text, small blocks", tg::Text(250000, 22), 1, 23023, 0xD17FBB08u},
      {"repeats with sparse changes", repeats, 9, 1185, 0x5A78A109u},
      {"text, binary and few letters", mixed, 9, 189970, 0xE94B506Au},
      {"binary", qp::test::RandomBytes(120000, 23), 9, 120935, 0x78CDDADEu},
      {"small block, every byte value", qp::test::RandomBytes(3000, 24), 9, 3430, 0x7834F147u},
      {"small block of text with every byte value", textAllBytes, 9, 3283, 0x1B5B2BE0u},
      {"small text block", tg::Text(900, 25), 9, 214, 0x72BCE6EBu},
      {"two letters", Random(300000, 2, 26), 9, 48149, 0x3A071A57u},
      {"period 7", Periodic("bbabaab", 50001), 9, 47, 0xD1829051u},
      {"zeros", Bytes(100000, 0), 9, 47, 0x7851E574u},
  };
  // Also with the portable vector paths that other processors take.
  for (const qp::prim::Acceleration level : {qp::prim::Acceleration::kAll, qp::prim::Acceleration::kNone}) {
    qp::prim::SetAcceleration(level);
    for (const TCase& c : cases) {
      const Bytes z = Encode(c.In, c.BlockSize);
      const uint32_t crc = static_cast<uint32_t>(crc32(0, z.data(), static_cast<uInt>(z.size())));
      EXPECT_EQ(z.size(), c.Size) << c.Label;
      EXPECT_EQ(crc, c.Crc) << c.Label;
    }
  }
  qp::prim::SetAcceleration(qp::prim::Acceleration::kAll);
}

TEST(Bzip2Encode, SizeStaysCloseToLibbz2) {
  struct TCase {
    const char* Label;
    Bytes In;
  };
  const TCase cases[] = {
      {"text", tg::Text(900000, 8)},
      {"two letters", Random(400000, 2, 4)},
      {"binary", qp::test::RandomBytes(200000, 9)},
  };
  for (const TCase& c : cases) {
    const Bytes ours = Encode(c.In, 9);
    const Bytes peer = LibBz2(c.In, 9);
    EXPECT_LE(ours.size(), peer.size() + peer.size() / 50) << c.Label << ": " << ours.size() << " vs " << peer.size();
  }
}

}  // namespace
