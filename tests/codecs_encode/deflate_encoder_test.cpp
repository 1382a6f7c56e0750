// The encoder's output is compared byte for byte with zlib's raw deflate at
// the same level (memory level 8, 15 window bits, default strategy).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/crypt/AES.h"
#include "engine/base/Consts.h"
#include "engine/codecs/Deflate.h"
#include "engine/codecs/StreamsFilter.h"
#include "engine/io/Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the input in pieces of at most chunk bytes and collects everything deflate writes;
// SIZE_MAX hands it over in one call. Ours runs the same loop, so a difference between the two
// results comes from the encoder and not from the way it was fed.
Bytes ZlibRaw(const Bytes& in, int level, size_t chunk) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out;
  uint8_t buf[1 << 16];
  size_t pos = 0;
  int rc;
  // The body runs once even for empty input: n is then 0, pos already equals the size, and the
  // single call carries Z_FINISH. A plain while loop would never finish that stream.
  do {
    size_t n = std::min(chunk, in.size() - pos);
    z.next_in = const_cast<Bytef*>(in.data() + pos);
    z.avail_in = static_cast<uInt>(n);
    pos += n;
    // Z_FINISH goes with the last data, not in an extra empty call. For example, 10000 bytes with
    // chunk 4093 go in as 4093, 4093 and 1814, the third with Z_FINISH.
    int flush = pos == in.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer may mean that more is waiting, so the same input is continued until a
    // call leaves room. While finishing, Z_OK also means the end of the stream is not written yet.
    do {
      z.next_out = buf;
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc == Z_OK));
  } while (pos < in.size());
  EXPECT_EQ(rc, Z_STREAM_END);
  deflateEnd(&z);
  return out;
}

// Ours, fed the same way; outChunk limits each call's output space.
Bytes Ours(const Bytes& in, int level, size_t chunk, size_t outChunk = 1 << 16) {
  TCodecRecord z;
  EXPECT_EQ(DeflateInit2(z, level, 8, -15, 8, 0), Z_DEF_OK);
  Bytes out;
  // Sized at run time so that a test can make the output space very small and force Deflate to
  // stop and resume in the middle of its output.
  Bytes buf(outChunk);
  size_t pos = 0;
  int rc;
  do {
    size_t n = std::min(chunk, in.size() - pos);
    z.NextIn = in.data() + pos;
    z.AvailIn = static_cast<uint32_t>(n);
    pos += n;
    int flush = pos == in.size() ? Z_DEF_FINISH : Z_DEF_NO_FLUSH;
    do {
      z.NextOut = buf.data();
      z.AvailOut = static_cast<uint32_t>(buf.size());
      rc = Deflate(z, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.AvailOut));
    } while (z.AvailOut == 0 || (flush == Z_DEF_FINISH && rc == Z_DEF_OK));
  } while (pos < in.size());
  EXPECT_EQ(rc, Z_DEF_STREAM_END);
  // The counters must agree with what was really passed through, added up over all calls and not
  // just the last one.
  EXPECT_EQ(z.TotalIn, in.size());
  EXPECT_EQ(z.TotalOut, out.size());
  // Z_DEF_OK is expected because the stream has reached its end; ending one halfway gives
  // Z_DEF_DATA_ERROR, as CancelFlagFailsTheNextCall shows.
  EXPECT_EQ(DeflateEnd(z), Z_DEF_OK);
  return out;
}

Bytes Inflate(const Bytes& in, size_t expect) {
  z_stream z{};
  inflateInit2(&z, -15);
  // The spare byte keeps the buffer non-empty when nothing is expected, and lets a stream that
  // yields one byte too many come back longer than the original, so the caller's comparison fails.
  Bytes out(expect + 1);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on each
  // run and a failure can be repeated.
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(g());
  return b;
}

// Text-like data: words from a small vocabulary, so matches of every length
// and distance occur.
Bytes Words(size_t n, uint32_t seed, int vocab) {
  std::mt19937 g(seed);
  std::vector<std::string> words;
  for (int i = 0; i < vocab; i++) {
    std::string w;
    // Word lengths run from 2 to 10 letters.
    int len = 2 + static_cast<int>(g() % 9);
    for (int k = 0; k < len; k++) w += static_cast<char>('a' + g() % 26);
    words.push_back(w);
  }
  Bytes b;
  while (b.size() < n) {
    // Taking the smaller of two draws favours the front of the list, so some words are much more
    // common than others. With 20 words, the first comes up in about 39 of 400 picks and the last
    // in 1 of 400. The order in which the two draws are evaluated doesn't matter, since the
    // minimum is the same.
    const auto& w = words[std::min<size_t>(g() % vocab, g() % vocab)];
    b.insert(b.end(), w.begin(), w.end());
    b.push_back(g() % 13 == 0 ? '\n' : ' ');
  }
  // The loop stops at or past n, so the last word may be cut to give exactly n bytes.
  b.resize(n);
  return b;
}

// Long runs and repeats at all distances, with sparse noise.
Bytes Repetitive(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b;
  Bytes unit = RandomBytes(1 + g() % 700, seed + 1);
  while (b.size() < n) {
    switch (g() % 4) {
      case 0: b.insert(b.end(), unit.begin(), unit.end()); break;
      case 1: b.insert(b.end(), 1 + g() % 600, static_cast<uint8_t>(g())); break;
      case 2: {
        // Keeps b.size() - 1 above zero, as it is used as a divisor on the next line.
        if (b.size() > 10) {
          // Distances go up to 40000, beyond deflate's 32768-byte window, so some of the repeats
          // are too far back to be matched.
          size_t d = 1 + g() % std::min<size_t>(b.size() - 1, 40000);
          size_t len = 3 + g() % 300;
          // Copied one byte at a time because b grows as it goes and the source may overlap the
          // copy. With d = 2, len = 5 and a tail of "ab", the bytes added are "ababa".
          for (size_t i = 0; i < len; i++) b.push_back(b[b.size() - d]);
        }
        break;
      }
      default: b.push_back(static_cast<uint8_t>(g()));
    }
  }
  b.resize(n);
  return b;
}

Bytes ReadFile(const std::filesystem::path& p, size_t limit) {
  std::ifstream f(p, std::ios::binary);
  Bytes b;
  char buf[65536];
  // A file that can't be opened skips the loop and gives an empty result. The short read at the
  // end of a file sets the fail state, which ends the loop after gcount has supplied the remaining
  // bytes.
  while (f && b.size() < limit) {
    f.read(buf, sizeof buf);
    b.insert(b.end(), buf, buf + f.gcount());
  }
  if (b.size() > limit) b.resize(limit);
  return b;
}

// A mixed sample of the machine's own files (headers, documents, programs),
// in a fixed order; the benchmark corpus is used when it has been built.
Bytes MachineCorpus(size_t limit) {
  Bytes all;
  std::filesystem::path built = std::filesystem::path(QP_SOURCE_DIR) / "bench" / "corpus";
  std::vector<std::filesystem::path> roots;
  if (std::filesystem::is_directory(built)) roots.push_back(built);
  roots.push_back("/usr/include/c++");
  roots.push_back("/usr/share/doc");
  roots.push_back("/usr/bin");
  for (const auto& root : roots) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With an error code passed in, a root that is missing or unreadable gives the end iterator
    // instead of throwing, and so adds nothing to the corpus.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // is_regular_file follows links, so the second test is what keeps out linked files.
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting makes the choice below repeatable on the
    // same machine.
    std::sort(files.begin(), files.end());
    // Each root gets an equal share counted from what is already there: 8 MiB each for 24 MiB and
    // three roots. The limit is tested only before a file is added, so a root can overrun it by
    // part of one file of up to 3 MiB; the final resize enforces the total.
    size_t rootLimit = all.size() + limit / roots.size();
    for (size_t i = 0; i < files.size() && all.size() < rootLimit; i += 7) {
      Bytes f = ReadFile(files[i], 3 << 20);
      all.insert(all.end(), f.begin(), f.end());
    }
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

struct Input {
  std::string name;
  Bytes data;
};

std::vector<Input> Inputs() {
  std::vector<Input> v;
  v.push_back({"empty", {}});
  v.push_back({"one", {'x'}});
  for (size_t n : {256u, 257u}) {
    v.push_back({"random" + std::to_string(n), RandomBytes(n, 7 + n)});
    v.push_back({"words" + std::to_string(n), Words(n, 9 + n, 20)});
    v.push_back({"zeros" + std::to_string(n), Bytes(n, 0)});
  }
  v.push_back({"random1.5M", RandomBytes(1536 * 1024 + 3, 1)});
  v.push_back({"words3M", Words(3 << 20, 2, 3000)});
  v.push_back({"words_small_vocab1M", Words(1 << 20, 3, 40)});
  v.push_back({"repetitive2M", Repetitive(2 << 20, 4)});
  v.push_back({"zeros1.2M", Bytes(1200 * 1024, 0)});
  return v;
}

// An entry of -1 stands for the default level, which zlib takes as 6. The tests need the resolved
// number to name the level in messages and to pass it to both encoders.
int LevelOf(TDeflateType t) { return DeflateLevels[t] == -1 ? 6 : DeflateLevels[t]; }

TEST(DeflateEncoder, TypesMapToLevels) {
  EXPECT_EQ(LevelOf(dtDeflateS), 0);
  EXPECT_EQ(LevelOf(dtDeflateF), 1);
  EXPECT_EQ(LevelOf(dtDeflateN), 6);
  EXPECT_EQ(LevelOf(dtDeflateX), 9);
}

// The three compressing types on every synthetic input, whole and in pieces.
TEST(DeflateEncoder, SameBytesAsZlibOnSyntheticInputs) {
  for (const auto& in : Inputs()) {
    for (TDeflateType t : {dtDeflateF, dtDeflateN, dtDeflateX}) {
      int level = LevelOf(t);
      Bytes ref = ZlibRaw(in.data, level, SIZE_MAX);
      Bytes got = Ours(in.data, level, SIZE_MAX);
      ASSERT_EQ(got, ref) << in.name << " level " << level << " sizes " << got.size() << " vs " << ref.size();
    }
  }
}

// Every level of the configuration table, with input handed over in pieces
// and output space given in small portions.
TEST(DeflateEncoder, EveryLevelInPiecesMatchesZlib) {
  Bytes text = Words(700 * 1024, 11, 500);
  Bytes rep = Repetitive(600 * 1024, 12);
  for (int level = 1; level <= 9; level++) {
    // 1 MiB is larger than either input, so it means a single call; 4093 divides neither 65536 nor
    // the input sizes, so the pieces end at shifting offsets.
    for (size_t chunk : {size_t(1) << 20, size_t(65536), size_t(4093)}) {
      // Only 1000 bytes of output space per call, so Deflate must repeatedly keep unwritten output
      // and carry on from it.
      ASSERT_EQ(Ours(text, level, chunk, 1000), ZlibRaw(text, level, chunk)) << level << " " << chunk;
      ASSERT_EQ(Ours(rep, level, chunk, 65536), ZlibRaw(rep, level, chunk)) << level << " " << chunk;
    }
  }
  Bytes small = Words(5000, 13, 30);
  // One input byte per call, 5000 calls or more for each level, with the finish flag on the last
  // byte.
  for (int level : {1, 6, 9}) EXPECT_EQ(Ours(small, level, 1), ZlibRaw(small, level, 1)) << level;
}

TEST(DeflateEncoder, SameBytesAsZlibOnMachineCorpus) {
  Bytes corpus = MachineCorpus(24 << 20);
  // Without this, a machine lacking these folders would pass the test on next to no data.
  ASSERT_GT(corpus.size(), size_t(1) << 20);
  for (int level : {1, 6, 9}) {
    Bytes ref = ZlibRaw(corpus, level, SIZE_MAX);
    // zlib gets the corpus whole and ours in 64 KiB pieces, so equality here also requires that
    // the piece size doesn't change the output.
    Bytes got = Ours(corpus, level, 65536);
    if (got != ref) {
      // If one output is the beginning of the other, i stops at the length of the shorter one.
      size_t i = 0;
      while (i < got.size() && i < ref.size() && got[i] == ref[i]) i++;
      FAIL() << "level " << level << " first difference at output byte " << i << " of " << ref.size();
    }
  }
}

// Other window and memory sizes than the engine's own take the general path.
TEST(DeflateEncoder, OtherWindowAndMemorySizesMatchZlib) {
  Bytes text = Words(300000, 71, 2000);
  for (int wbits : {9, 12, 14})
    for (int mem : {1, 5, 9})
      for (int level : {1, 6, 9}) {
        z_stream zs{};
        deflateInit2(&zs, level, Z_DEFLATED, -wbits, mem, Z_DEFAULT_STRATEGY);
        // deflateBound covers the worst case for these settings, so a single Z_FINISH call must
        // reach the end of the stream.
        Bytes ref(deflateBound(&zs, text.size()));
        zs.next_in = text.data();
        zs.avail_in = static_cast<uInt>(text.size());
        zs.next_out = ref.data();
        zs.avail_out = static_cast<uInt>(ref.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        ref.resize(zs.total_out);
        deflateEnd(&zs);
        TCodecRecord z;
        ASSERT_EQ(DeflateInit2(z, level, 8, -wbits, mem, 0), Z_DEF_OK);
        // The slack lets an output somewhat longer than zlib's still finish, so that it shows up
        // as a difference in the comparison.
        Bytes got(ref.size() + 1000);
        z.NextIn = text.data();
        z.AvailIn = static_cast<uint32_t>(text.size());
        z.NextOut = got.data();
        z.AvailOut = static_cast<uint32_t>(got.size());
        ASSERT_EQ(Deflate(z, Z_DEF_FINISH), Z_DEF_STREAM_END);
        got.resize(z.TotalOut);
        DeflateEnd(z);
        EXPECT_EQ(got, ref) << "window bits " << wbits << " memory level " << mem << " level " << level;
      }
}

// Partial, sync and full flushes between pieces, as a streaming writer uses them.
TEST(DeflateEncoder, FlushesMatchZlib) {
  Bytes text = Words(200000, 61, 400);
  // The pieces are 1000, 49000, 1, 69999 and 80000 bytes; the single byte makes two flushes follow
  // each other with almost nothing between them.
  const size_t cuts[] = {0, 1000, 50000, 50001, 120000, text.size()};
  for (int flush : {Z_DEF_PARTIAL_FLUSH, Z_DEF_SYNC_FLUSH, Z_DEF_FULL_FLUSH}) {
    for (int level : {1, 6, 9}) {
      z_stream zs{};
      deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      TCodecRecord z;
      ASSERT_EQ(DeflateInit2(z, level, 8, -15, 8, 0), Z_DEF_OK);
      // Twice the size of the text, and set only once: both encoders keep writing where they left
      // off, while the input pointers are set anew for each piece.
      Bytes ref(400000), got(400000);
      zs.next_out = ref.data();
      zs.avail_out = static_cast<uInt>(ref.size());
      z.NextOut = got.data();
      z.AvailOut = static_cast<uint32_t>(got.size());
      for (size_t i = 0; i + 1 < std::size(cuts); i++) {
        bool last = i + 2 == std::size(cuts);
        zs.next_in = text.data() + cuts[i];
        zs.avail_in = static_cast<uInt>(cuts[i + 1] - cuts[i]);
        z.NextIn = text.data() + cuts[i];
        z.AvailIn = static_cast<uint32_t>(cuts[i + 1] - cuts[i]);
        // The Z_DEF_ value goes to zlib unchanged, so this relies on both sets of flush constants
        // having the same numbers.
        int rf = deflate(&zs, last ? Z_FINISH : flush);
        int of = Deflate(z, last ? Z_DEF_FINISH : flush);
        EXPECT_EQ(of, rf);
      }
      ref.resize(zs.total_out);
      got.resize(z.TotalOut);
      EXPECT_EQ(got, ref) << "flush " << flush << " level " << level;
      deflateEnd(&zs);
      DeflateEnd(z);
    }
  }
}

// Level 0 gives stored blocks only: 5 bytes of framing per block.
TEST(DeflateEncoder, StoredLevelRoundTrips) {
  // A stored block holds at most 65535 bytes, so 200000 bytes need at least four blocks, while 0
  // bytes still need one, 5 bytes long.
  for (size_t n : {size_t(0), size_t(1), size_t(257), size_t(200000)}) {
    Bytes in = RandomBytes(n, 21);
    Bytes out = Ours(in, 0, 10000);
    EXPECT_EQ(Inflate(out, n), in) << n;
    // Walk the blocks: each is 3 header bits padded to a byte, LEN and NLEN.
    size_t pos = 0, blocks = 0, data = 0;
    bool last = false;
    // The bound keeps the header reads inside the output. A stream cut short leaves the loop with
    // last still false and fails below.
    while (!last && pos + 5 <= out.size()) {
      // Bit 0 marks the final block and bits 1 and 2 hold the type, which is 0 for stored.
      last = out[pos] & 1;
      ASSERT_EQ(out[pos] & 6, 0) << "not a stored block";
      unsigned len = out[pos + 1] | (out[pos + 2] << 8);
      // NLEN is the complement of LEN, both stored low byte first.
      EXPECT_EQ(len ^ 0xFFFFu, unsigned(out[pos + 3] | (out[pos + 4] << 8)));
      pos += 5 + len;
      data += len;
      blocks++;
    }
    EXPECT_TRUE(last);
    EXPECT_EQ(pos, out.size());
    EXPECT_EQ(data, n);
    EXPECT_EQ(out.size(), n + 5 * blocks) << n;
  }
}

TEST(DeflateEncoder, EmptyInputGivesTheMinimalFinalBlock) {
  Bytes out = Ours({}, 6, 1);
  // Ten bits in all: 1 for the final block, 01 for the fixed codes and seven zero bits for the end
  // of the block. Packed from the low bit up, they give 03 00.
  EXPECT_EQ(out, (Bytes{0x03, 0x00}));
}

TEST(DeflateEncoder, CancelFlagFailsTheNextCall) {
  TCodecRecord z;
  bool cancel = false;
  ASSERT_EQ(DeflateInit2(z, 6, 8, -15, 8, 0), Z_DEF_OK);
  z.CancelFlag = &cancel;
  Bytes in = Words(100000, 5, 50), out(1 << 20);
  z.NextIn = in.data();
  z.AvailIn = 50000;
  z.NextOut = out.data();
  z.AvailOut = static_cast<uint32_t>(out.size());
  EXPECT_EQ(Deflate(z, Z_DEF_NO_FLUSH), Z_DEF_OK);
  cancel = true;
  // The second half follows the first in memory, so only the count is raised and NextIn stays
  // where the first call left it.
  z.AvailIn += 50000;
  EXPECT_EQ(Deflate(z, Z_DEF_NO_FLUSH), Z_DEF_STREAM_ERROR);
  EXPECT_EQ(Deflate(z, Z_DEF_FINISH), Z_DEF_STREAM_ERROR);
  // Shows both that the first call had taken all of its 50000 bytes and that the two refused calls
  // took none.
  EXPECT_EQ(z.AvailIn, 50000u);
  EXPECT_EQ(DeflateEnd(z), Z_DEF_DATA_ERROR);  // ended in the middle of the stream
}

TEST(DeflateEncoder, RejectsBadParameters) {
  TCodecRecord z;
  EXPECT_EQ(DeflateInit2(z, 6, 8, -15, 8, 0, 73), Z_DEF_VERSION_ERROR);
  // From here on, each call changes one argument of the valid set 6, 8, -15, 8, 0, so a refusal
  // can be traced to that argument.
  EXPECT_EQ(DeflateInit2(z, 10, 8, -15, 8, 0), Z_DEF_STREAM_ERROR);
  EXPECT_EQ(DeflateInit2(z, 6, 9, -15, 8, 0), Z_DEF_STREAM_ERROR);
  EXPECT_EQ(DeflateInit2(z, 6, 8, -16, 8, 0), Z_DEF_STREAM_ERROR);
  EXPECT_EQ(DeflateInit2(z, 6, 8, -15, 0, 0), Z_DEF_STREAM_ERROR);
  // zlib itself accepts strategy 3 (Z_RLE); this encoder refuses it.
  EXPECT_EQ(DeflateInit2(z, 6, 8, -15, 8, 3), Z_DEF_STREAM_ERROR);
  // No initialisation above succeeded, so the record must still be refused here.
  EXPECT_EQ(Deflate(z, Z_DEF_FINISH), Z_DEF_STREAM_ERROR);
}

// With the zlib wrapper the header and Adler-32 trailer match zlib too.
TEST(DeflateEncoder, ZlibWrapperMatches) {
  Bytes in = Words(300000, 17, 300);
  for (int level : {1, 6, 9}) {
    // Goes in as the room available and comes back from compress2 as the size written.
    uLongf n = compressBound(in.size());
    Bytes ref(n);
    ASSERT_EQ(compress2(ref.data(), &n, in.data(), in.size(), level), Z_OK);
    ref.resize(n);
    TCodecRecord z;
    // Positive window bits ask for the zlib wrapper; the raw tests pass them negated.
    ASSERT_EQ(DeflateInit2(z, level, 8, 15, 8, 0), Z_DEF_OK);
    Bytes out(ref.size() + 100);
    z.NextIn = in.data();
    z.AvailIn = static_cast<uint32_t>(in.size());
    z.NextOut = out.data();
    z.AvailOut = static_cast<uint32_t>(out.size());
    ASSERT_EQ(Deflate(z, Z_DEF_FINISH), Z_DEF_STREAM_END);
    out.resize(z.TotalOut);
    EXPECT_EQ(out, ref) << level;
    DeflateEnd(z);
  }
}

// ---- the writers' driver ----

struct MemSource {
  TMemoryStream32 s;
  explicit MemSource(const Bytes& b) {
    if (!b.empty()) s.Write(b.data(), static_cast<int32_t>(b.size()));
    s.SetPosition(b.size() / 2);  // the driver starts from the beginning whatever the position
  }
};

// Copies from the start of the memory up to Size, whatever the stream's position.
Bytes Contents(TMemoryStream32& m) {
  auto* p = static_cast<uint8_t*>(m.Memory());
  return Bytes(p, p + m.Size());
}

TEST(DeflateStreamDriver, OutputAndCrcMatchZlib) {
  Bytes text = Words(400000, 31, 700);
  for (TDeflateType t : {dtDeflateF, dtDeflateN, dtDeflateX}) {
    MemSource src(text);
    TMemoryStream32 dest;
    TCodecRecord rec;
    bool cancel = false;
    int64_t counter = 1 << 30;
    rec.Crc = 0xFFFFFFFFu;
    rec.CancelFlag = &cancel;
    rec.BytesLeft = &counter;
    int calls = 0;
    TObject owner;
    TObject* seen = nullptr;
    // A value that can't pass for the result, so the check below proves that the driver stored
    // one.
    uint32_t crc = 12345;
    ASSERT_TRUE(DeflateStream(&src.s, &dest, rec, [&](TObject* o) { calls++, seen = o; }, &owner, t, crc));
    EXPECT_EQ(Contents(dest), ZlibRaw(text, LevelOf(t), SIZE_MAX)) << t;
    EXPECT_EQ(crc, crc32(0, text.data(), static_cast<uInt>(text.size())));
    // BytesLeft is counted down by the source bytes read, not by the compressed bytes written.
    EXPECT_EQ(counter, (1 << 30) - static_cast<int64_t>(text.size()));
    EXPECT_GT(calls, 3);
    EXPECT_EQ(seen, &owner);
  }
}

TEST(DeflateStreamDriver, EmptySourceGivesMinimalBlockAndCrcZero) {
  MemSource src({});
  TMemoryStream32 dest;
  TCodecRecord rec;
  rec.Crc = 0xFFFFFFFFu;
  uint32_t crc = 77;
  ASSERT_TRUE(DeflateStream(&src.s, &dest, rec, nullptr, nullptr, dtDeflateN, crc));
  // The CRC-32 of no data: the starting value 0xFFFFFFFF with its bits inverted.
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(Contents(dest), (Bytes{0x03, 0x00}));
}

TEST(DeflateStreamDriver, CancelStopsAndReportsFalse) {
  // Random bytes don't compress, so the size of the output shows how much input was used; staying
  // under half of it proves an early stop.
  Bytes big = RandomBytes(3 << 20, 41);
  MemSource src(big);
  TMemoryStream32 dest;
  TCodecRecord rec;
  bool cancel = false;
  rec.CancelFlag = &cancel;
  int calls = 0;
  uint32_t crc = 0;
  // Cancelled from the progress routine, as a host's button would.
  EXPECT_FALSE(DeflateStream(&src.s, &dest, rec, [&](TObject*) { if (++calls == 2) cancel = true; }, nullptr,
                             dtDeflateF, crc));
  EXPECT_LT(dest.Size(), static_cast<int64_t>(big.size()) / 2);
}

// With an AES kind the output buffers are enciphered on their way to Dest,
// and deciphering gives zlib's bytes.
TEST(DeflateStreamDriver, AesKindEnciphersTheOutput) {
  Bytes text = Words(300000, 51, 900);
  MemSource src(text);
  TMemoryStream32 dest;
  TvovAES aes(&src.s, &dest);
  ASSERT_TRUE(aes.BeginEncrypt("pw", 2, 3));
  TCodecRecord rec;
  uint32_t crc = 99;
  ASSERT_TRUE(DeflateStream(&src.s, &dest, rec, nullptr, nullptr, dtDeflateN, crc, CipherFilterFor(emAes2_256, true)));
  aes.EndEncrypt();
  EXPECT_EQ(crc, 99u);  // the writer keeps the CRC of enciphered entries itself
  Bytes ref = ZlibRaw(text, 6, SIZE_MAX);
  // Enciphering leaves the length of the deflate data unchanged and adds 28 bytes around it. The
  // check comes after EndEncrypt so that whatever it writes is counted.
  ASSERT_EQ(dest.Size(), static_cast<int64_t>(16 + 2 + ref.size() + 10));

  TvovAES reader(&dest, nullptr);
  // Writing left the position at the end, and the reader has to start from the beginning.
  dest.SetPosition(0);
  int64_t overhead = 0;
  ASSERT_TRUE(reader.BeginDecrypt("pw", 2, dest.Size(), overhead, 3));
  Bytes body(ref.size());
  // Reads exactly the enciphered deflate data, leaving what follows it for EndDecrypt, which is
  // called only once the whole body has been deciphered.
  ASSERT_EQ(dest.Read(body.data(), static_cast<int32_t>(body.size())), static_cast<int32_t>(body.size()));
  reader.DecryptBlock(body.data(), static_cast<int32_t>(body.size()));
  EXPECT_TRUE(reader.EndDecrypt());
  EXPECT_EQ(body, ref);
}

}  // namespace
