// The static-Huffman LZ77 coder (encoder and decoder of every variant) and the -lh1-
// decoder: round trips, hand-made streams that no valid writer makes, and the -lh1- streams
// of LHA writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/codecs/LzhDecode.h"
#include "engine/codecs/LzhEncode.h"
#include "engine/codecs/LzhLh1.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr TLzhParams kBhFuse{14, 15, 5};

struct TSink {
  Bytes Data;
  int64_t Limit = -1;
};

TLzhIO MemoryIO(const Bytes& In, std::size_t& Pos, TSink& Out, std::size_t Piece = 1 << 20) {
  TLzhIO io;
  io.Read = [&In, &Pos, Piece](uint8_t* B, int32_t N) {
    const std::size_t k = std::min({static_cast<std::size_t>(N), In.size() - Pos, Piece});
    std::memcpy(B, In.data() + Pos, k);
    Pos += k;
    return static_cast<int32_t>(k);
  };
  io.Write = [&Out](const uint8_t* B, int32_t N) {
    Out.Data.insert(Out.Data.end(), B, B + N);
    return Out.Limit < 0 || static_cast<int64_t>(Out.Data.size()) <= Out.Limit;
  };
  return io;
}

TLzhResult Encode(const TLzhParams& P, const Bytes& Src, Bytes& Packed, std::size_t Piece = 1 << 20) {
  std::size_t pos = 0;
  TSink out;
  const TLzhResult r = LzhEncodeStream(P, MemoryIO(Src, pos, out, Piece));
  Packed = std::move(out.Data);
  return r;
}

TLzhResult Decode(const TLzhParams& P, const Bytes& Packed, int64_t Size, Bytes& Out, std::size_t Piece = 1 << 20) {
  std::size_t pos = 0;
  TSink sink;
  const TLzhResult r = LzhDecodeEntry(P, MemoryIO(Packed, pos, sink, Piece), static_cast<int64_t>(Packed.size()), Size);
  Out = std::move(sink.Data);
  return r;
}

// Text-like data with repeats near and far.
Bytes Wordy(std::size_t N, unsigned Seed) {
  static const char* const words[] = {"archive ", "header ", "level ", "window ", "the ", "of ", "and ", "\n",
                                      "compression ", "Huffman ", "table ", "block ", "position ", "a ", "is "};
  std::mt19937 g(Seed);
  Bytes b;
  while (b.size() < N) {
    const char* w = words[g() % 15];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(N);
  return b;
}

// A block of random bytes repeated: each further copy is one run of matches at the distance
// of the block size.
Bytes RepeatedBlock(std::size_t Block, int Copies, unsigned Seed) {
  const Bytes one = qp::test::RandomBytes(Block, Seed);
  Bytes b;
  for (int i = 0; i < Copies; ++i) b.insert(b.end(), one.begin(), one.end());
  return b;
}

// MSB-first bit writer for hand-made streams.
struct TBits {
  Bytes Out;
  int Used = 0;
  void Put(int N, uint32_t V) {
    for (int i = N - 1; i >= 0; --i) {
      if (Used == 0) Out.push_back(0);
      if ((V >> i) & 1) Out.back() |= static_cast<uint8_t>(0x80 >> Used);
      Used = (Used + 1) & 7;
    }
  }
  // A block whose three tables each have a single symbol: every symbol costs no bits.
  void SingleBlock(uint32_t Count, int LiteralSymbol, int Position, int PositionBits = 4) {
    Put(16, Count);
    Put(5, 0);
    Put(5, 0);
    Put(9, 0);
    Put(9, static_cast<uint32_t>(LiteralSymbol));
    Put(PositionBits, 0);
    Put(PositionBits, static_cast<uint32_t>(Position));
  }
};

// ---- round trips ------------------------------------------------------------------------------

struct TRoundTrip {
  const char* Name;
  Bytes Data;
};

TEST(LzhCoder, RoundTripsEveryKindOfDataInEveryWriterVariant) {
  const std::vector<TRoundTrip> cases = {
      {"one byte", Bytes{0x41}},
      {"two bytes", Bytes{0x41, 0x41}},
      {"one repeated byte", Bytes(100000, 'z')},
      {"text", Wordy(200000, 1)},
      {"text repeated far back", [] {
         Bytes w = Wordy(30000, 2), b;
         for (int i = 0; i < 3; ++i) b.insert(b.end(), w.begin(), w.end());
         return b;
       }()},
      {"program", [] {
         Bytes b = qp::test::ReadBytes("/usr/bin/cmake");
         b.resize(std::min<std::size_t>(b.size(), 300000));
         return b;
       }()},
  };
  const std::vector<std::pair<const char*, TLzhParams>> variants = {
      {"lh5", LzhParamsLh5}, {"lh6", LzhParamsLh6}, {"lh7", LzhParamsLh7}, {"bh fuse", kBhFuse}, {"lh4", LzhParamsLh4}};
  for (const auto& c : cases) {
    for (const auto& [vname, p] : variants) {
      SCOPED_TRACE(std::string(c.Name) + " / " + vname);
      Bytes packed, back;
      // Fewer than three bytes are coded as literals, which does not pay: the caller stores them.
      ASSERT_EQ(Encode(p, c.Data, packed, 7777), c.Data.size() < 3 ? TLzhResult::Unpackable : TLzhResult::Ok);
      if (c.Data.size() >= 3) {
        EXPECT_LT(packed.size(), c.Data.size());
      }
      ASSERT_EQ(Decode(p, packed, static_cast<int64_t>(c.Data.size()), back, 1000), TLzhResult::Ok);
      EXPECT_TRUE(back == c.Data);
    }
  }
}

TEST(LzhCoder, DataThatDoesNotShrinkIsUnpackable) {
  for (const std::size_t n : {200u, 70000u, 400000u}) {
    Bytes packed;
    EXPECT_EQ(Encode(LzhParamsLh5, qp::test::RandomBytes(n, static_cast<unsigned>(n)), packed), TLzhResult::Unpackable)
        << n;
  }
}

TEST(LzhCoder, RepeatedByteCompressesToAFewBytes) {
  Bytes packed;
  ASSERT_EQ(Encode(LzhParamsLh5, Bytes(100000, 7), packed), TLzhResult::Ok);
  EXPECT_LT(packed.size(), 64u);
}

TEST(LzhCoder, WholeWindowsOfTheLargeVariantsAreUsed) {
  // Matches at 31 KB need the 32 KB window of -lh6-, at 63 KB the 64 KB window of -lh7-.
  for (const auto& [p, block] : {std::pair{LzhParamsLh6, 31000u}, std::pair{LzhParamsLh7, 63000u}}) {
    const Bytes src = RepeatedBlock(block, 2, block);
    Bytes packed, back;
    ASSERT_EQ(Encode(p, src, packed), TLzhResult::Ok);
    EXPECT_LT(packed.size(), block + block / 20) << "the second copy must be one long run of matches";
    ASSERT_EQ(Decode(p, packed, static_cast<int64_t>(src.size()), back), TLzhResult::Ok);
    EXPECT_TRUE(back == src);
    // A narrower window refuses the stream instead of reading outside it.
    EXPECT_EQ(Decode(LzhParamsLh5, packed, static_cast<int64_t>(src.size()), back), TLzhResult::BadData);
  }
}

TEST(LzhCoder, CancelAndWriteFailureStopTheDecoder) {
  const Bytes src = Wordy(300000, 9);
  Bytes packed;
  ASSERT_EQ(Encode(LzhParamsLh5, src, packed), TLzhResult::Ok);
  std::size_t pos = 0;
  TSink sink;
  sink.Limit = 1000;
  EXPECT_EQ(LzhDecodeEntry(LzhParamsLh5, MemoryIO(packed, pos, sink), static_cast<int64_t>(packed.size()),
                           static_cast<int64_t>(src.size())),
            TLzhResult::WriteFailed);
  bool cancel = true;
  pos = 0;
  TSink all;
  TLzhIO io = MemoryIO(packed, pos, all);
  io.Cancel = &cancel;
  EXPECT_EQ(LzhDecodeEntry(LzhParamsLh5, io, static_cast<int64_t>(packed.size()), static_cast<int64_t>(src.size())),
            TLzhResult::Cancelled);
  pos = 0;
  EXPECT_EQ(LzhEncodeStream(LzhParamsLh5, io), TLzhResult::Cancelled);
}

TEST(LzhCoder, ShortPackedDataDecodesFromZeroBitsAndStopsAtTheSize) {
  const Bytes src = Wordy(100000, 4);
  Bytes packed, back;
  ASSERT_EQ(Encode(LzhParamsLh5, src, packed), TLzhResult::Ok);
  packed.resize(packed.size() / 2);
  const TLzhResult r = Decode(LzhParamsLh5, packed, static_cast<int64_t>(src.size()), back);
  EXPECT_TRUE(r == TLzhResult::Ok || r == TLzhResult::BadData);
  EXPECT_LE(back.size(), src.size());
  EXPECT_FALSE(back == src);
}

// ---- hand-made streams ----------------------------------------------------------------------------

TEST(LzhDecoder, SingleSymbolTablesDecodeABlockOfThatSymbol) {
  TBits b;
  b.SingleBlock(5, 'x', 0);
  b.SingleBlock(2, 256 + 7, 0);  // two matches of 10 at distance 1
  Bytes out;
  ASSERT_EQ(Decode(LzhParamsLh5, b.Out, 25, out), TLzhResult::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string(25, 'x'));
}

struct THostile {
  const char* Name;
  TBits Stream;
};

TEST(LzhDecoder, RefusesTablesAndDistancesNoWriterMakes) {
  std::vector<THostile> cases;
  const auto add = [&](const char* name, auto&& build) {
    THostile h{name, {}};
    build(h.Stream);
    cases.push_back(std::move(h));
  };
  add("block size 0", [](TBits& b) { b.Put(16, 0); });
  add("code-length count above 19", [](TBits& b) {
    b.Put(16, 1);
    b.Put(5, 20);
  });
  add("literal count above 510", [](TBits& b) {
    b.Put(16, 1);
    b.Put(5, 0);
    b.Put(5, 4);  // every code-length symbol means length 2
    b.Put(9, 511);
  });
  add("position count above the alphabet", [](TBits& b) {
    b.Put(16, 1);
    b.Put(5, 0);
    b.Put(5, 0);
    b.Put(9, 0);
    b.Put(9, 'a');
    b.Put(4, 15);
  });
  add("single position symbol outside the alphabet", [](TBits& b) { b.SingleBlock(1, 'a', 14); });
  add("single literal symbol outside the alphabet", [](TBits& b) { b.SingleBlock(1, 510, 0); });
  add("zero run past the literal table", [](TBits& b) {
    b.Put(16, 1);
    b.Put(5, 0);
    b.Put(5, 2);  // every code-length symbol is a long zero run
    b.Put(9, 510);
    b.Put(9, 511);  // 531 zeros
  });
  add("code length above 16", [](TBits& b) {
    b.Put(16, 1);
    b.Put(5, 1);
    b.Put(3, 7);
    b.Put(13, 0x1FFF);
  });
  add("incomplete code", [](TBits& b) {
    b.Put(16, 1);
    b.Put(5, 2);
    b.Put(3, 1);
    b.Put(3, 2);
  });
  add("distance before the start", [](TBits& b) { b.SingleBlock(1, 256, 0); });
  add("distance beyond the decoded data", [](TBits& b) {
    b.SingleBlock(1, 'a', 0);
    b.SingleBlock(1, 256, 2);
  });
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(LzhParamsLh5, c.Stream.Out, 100, out), TLzhResult::BadData) << c.Name;
    EXPECT_LE(out.size(), 1u) << c.Name;
  }
}

TEST(LzhDecoder, ParametersOutOfRangeAreRefused) {
  Bytes out;
  for (const TLzhParams& p : {TLzhParams{7, 8, 4}, TLzhParams{20, 21, 5}, TLzhParams{13, 25, 5}, TLzhParams{13, 14, 0}})
    EXPECT_EQ(Decode(p, Bytes(10, 0), 10, out), TLzhResult::BadData);
  EXPECT_EQ(Decode(LzhParamsLh5, Bytes{}, 0, out), TLzhResult::Ok);
}

// ---- -lh1- ---------------------------------------------------------------------------------------

// The packed data of the first entry of a level-0 or level-1 archive (its header skipped).
Bytes FirstEntryData(const std::string& Archive, int64_t& Unpacked) {
  const Bytes a = qp::test::ReadBytes(Archive);
  if (a.size() < 22) return {};
  const std::size_t start = 2u + a[0];
  uint32_t packed = a[7] | a[8] << 8 | a[9] << 16 | static_cast<uint32_t>(a[10]) << 24;
  Unpacked = a[11] | a[12] << 8 | a[13] << 16 | static_cast<int64_t>(a[14]) << 24;
  if (a[20] == 1) packed -= static_cast<uint32_t>(a[start - 2] | a[start - 1] << 8);  // first extended header
  if (start + packed > a.size()) return {};
  return Bytes(a.begin() + static_cast<long>(start), a.begin() + static_cast<long>(start + packed));
}

TEST(Lh1Decoder, DecodesStreamsOfLhaWriters) {
  // Zero bytes: 64 KB come in several output blocks; 2 MB take more than 32,768 symbols, so
  // the tree is rebuilt on the way.
  for (const auto& [file, want] : {std::pair{"lh1-64k.lzh", 65536}, std::pair{"lh1-2m.lzh", 2 << 20}}) {
    SCOPED_TRACE(file);
    int64_t size = 0;
    const Bytes packed = FirstEntryData(std::string(QP_SOURCE_DIR "/tests/fixtures/lha/") + file, size);
    ASSERT_FALSE(packed.empty());
    ASSERT_EQ(size, want);
    std::size_t pos = 0;
    TSink out;
    ASSERT_EQ(Lh1DecodeEntry(MemoryIO(packed, pos, out, 100), static_cast<int64_t>(packed.size()), size),
              TLzhResult::Ok);
    EXPECT_TRUE(out.Data == Bytes(static_cast<std::size_t>(want), 0));
  }
}

// The code of a symbol in the tree -lh1- starts with: the 314 leaves in symbol order,
// paired into inner nodes 314, 315, ... up to the root 626.
std::vector<int> InitialLh1Code(int Symbol) {
  std::vector<int> parent(627);
  for (int i = 0, j = 314; j <= 626; i += 2, ++j) parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(i + 1)] = j;
  std::vector<int> bits;
  for (int n = Symbol; n != 626; n = parent[static_cast<std::size_t>(n)]) bits.insert(bits.begin(), n & 1);
  return bits;
}

TEST(Lh1Decoder, MatchesIntoTheBlankRingGiveSpaces) {
  TBits b;
  for (int bit : InitialLh1Code(256 + 5)) b.Put(1, static_cast<uint32_t>(bit));  // a match of 8
  b.Put(3, 0);  // upper position bits 0 (code 000), then the 6 lower bits
  b.Put(6, 0);
  std::size_t pos = 0;
  TSink out;
  ASSERT_EQ(Lh1DecodeEntry(MemoryIO(b.Out, pos, out), static_cast<int64_t>(b.Out.size()), 8), TLzhResult::Ok);
  EXPECT_EQ(std::string(out.Data.begin(), out.Data.end()), std::string(8, ' '));
}

TEST(Lh1Decoder, DataEndingLongBeforeTheSizeStops) {
  // Zero bits decode forever as a valid -lh1- stream; past a few of them the entry is damaged.
  const Bytes two(2, 0);
  std::size_t pos = 0;
  TSink out;
  EXPECT_EQ(Lh1DecodeEntry(MemoryIO(two, pos, out), 2, 1 << 20), TLzhResult::BadData);
  EXPECT_LT(out.Data.size(), 4096u);
}

}  // namespace
