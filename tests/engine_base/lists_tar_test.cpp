/*
 * Checks the header list templates, with their lookups outside the range and their growth, and
 * then the reading of tar headers. TarLister walks an archive from header to header: each
 * ReadTarEntryHeader call gives the position of the next one, and a flag carries a long name over
 * to its entry. One tar test lists an archive made by the installed GNU tar; the other builds a
 * header by hand to bend its checksum and size.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/component/Base.h"
#include "engine/base/DateTime.h"
#include "engine/io/Streams.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
struct Rec24 {
  uint8_t Bytes[24];
};

// Runs a program with an argument vector in a folder; true when it exits with 0.
bool RunProgram(const std::string& dir, const std::vector<std::string>& args) {
  qp::test::RunOptions how;
  how.Cwd = dir;
  return qp::test::RunProgram(args, nullptr, how) == 0;
}

// Returns the entry names in archive order. A rejected header adds a marker and ends the walk, so
// the failure shows up in the comparison of names.
struct TarLister : TZipCommon {
  std::vector<std::string> List(TStream& s) {
    SetArchiveSize(s.Size());
    std::vector<std::string> names;
    // Kept across rounds because a long name takes more than one header. While it is true, the
    // header just read only carried the name, so nothing is listed until the entry itself follows.
    bool pending = false;
    int64_t next = 0;
    uint8_t header[512];
    // A whole header must fit before the end. This also stops the walk when an announced size puts
    // next beyond the archive, so no seek goes there.
    while (next + 512 <= ArchiveSize()) {
      s.SetPosition(next);
      if (s.Read(header, 512) != 512) break;
      if (header[0] == 0) break;  // end blocks
      if (!ReadTarEntryHeader(s, header, pending, next)) {
        names.push_back("<bad header>");
        break;
      }
      if (!pending) names.push_back(CurrentFileName());
    }
    return names;
  }
};
}  // namespace

TEST(HeaderLists, ExtractorRecords) {
  TUnBaseHeaderObj<Rec24> list;
  Rec24 r{};
  r.Bytes[0] = 7;
  const uint8_t extra[3] = {1, 2, 3};
  EXPECT_TRUE(list.AddItem(r));
  // The list holds copies: changing r here must leave record 0 at 7.
  r.Bytes[0] = 8;
  EXPECT_TRUE(list.AddItem(r, extra, 3));
  EXPECT_TRUE(list.AddItem(r, nullptr, 5));  // no block given: no extra
  EXPECT_EQ(list.Count(), 3);
  ASSERT_NE(list.GetItem(1), nullptr);
  EXPECT_EQ(list.GetItem(0)->Bytes[0], 7);
  EXPECT_EQ(list.GetItem(1)->Bytes[0], 8);
  EXPECT_EQ(list.GetItem(3), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  // Three records but one block: Extras has an entry only where data was given, so its indexes do
  // not match record indexes.
  ASSERT_EQ(list.Extras().size(), 1u);
  EXPECT_EQ(list.Extras()[0], (std::vector<uint8_t>{1, 2, 3}));
  list.ClearItems();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetItem(0), nullptr);
  EXPECT_TRUE(list.Extras().empty());
}

TEST(HeaderLists, WriterRecordsWithNamesAndValues) {
  TCompressHeaderObj<std::vector<uint8_t>> list;  // a record that owns a buffer
  EXPECT_TRUE(list.AddItem(std::vector<uint8_t>(64, 1), 12, nullptr, 0, "a.txt"));
  EXPECT_TRUE(list.AddItem(std::vector<uint8_t>(64, 2), 34, "xy", 2, "dir/b.txt"));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Name(1), "dir/b.txt");
  EXPECT_EQ(list.Value(0), 12);
  // An index out of range gives 0, which could also be a stored value, so a caller that must tell
  // them apart has to check Count.
  EXPECT_EQ(list.Value(9), 0);
  EXPECT_EQ(list.Name(-1), "");
  EXPECT_EQ((*list.GetItem(1))[0], 2);
  list.Done();
  EXPECT_EQ(list.Count(), 0);
}

// A run over many entries adds records one at a time: the lists must not move their records
// on every addition (that made extracting 16,000 entries take most of a minute).
TEST(HeaderLists, GrowGeometrically) {
  constexpr int kItems = 20000;
  TUnBaseHeaderObj<Rec24> extractor;
  TCompressHeaderObj<Rec24> writer;
  int extractorMoves = 0, writerMoves = 0;
  const void* extractorAt = nullptr;
  const void* writerAt = nullptr;
  for (int i = 0; i < kItems; ++i) {
    ASSERT_TRUE(extractor.AddItem(Rec24{}));
    ASSERT_TRUE(writer.AddItem(Rec24{}, 0, nullptr, 0, "n"));
    // Record 0 changes its address only when the storage is moved, so counting changes counts
    // moves. The old pointer is compared but never dereferenced.
    if (extractor.GetItem(0) != extractorAt) ++extractorMoves, extractorAt = extractor.GetItem(0);
    if (writer.GetItem(0) != writerAt) ++writerMoves, writerAt = writer.GetItem(0);
  }
  // Doubling from 1 passes 20000 after 15 steps (2^15 = 32768), so 64 leaves room for smaller
  // growth factors, while moving on every addition would give thousands.
  EXPECT_LT(extractorMoves, 64);
  EXPECT_LT(writerMoves, 64);
}

TEST(TarListing, WalksHeadersWrittenByGnuTar) {
  if (access("/usr/bin/tar", X_OK) != 0) GTEST_SKIP() << "GNU tar not installed";
  const fs::path dir = fs::path(::testing::TempDir()) / ("qp_tar_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const std::string longName = "sub/" + std::string(150, 'n') + ".txt";
  std::string longer = "sub";  // over 512 characters: the long name spans two blocks
  for (char c : std::string("mnopq")) longer += "/" + std::string(120, c);
  fs::create_directories(dir / fs::path(longer).parent_path());
  std::ofstream(dir / "small.txt") << "hello";
  // 1000 bytes fill two 512-byte blocks, so the next header is found only if the size is rounded
  // up to 1024.
  std::ofstream(dir / longName) << std::string(1000, 'x');
  std::ofstream(dir / longer) << "";
  std::ofstream(dir / "after.txt") << "end";
  // The format is fixed so that names over 100 characters are stored as GNU long-name entries, not
  // in pax headers.
  ASSERT_TRUE(RunProgram(dir.string(), {"/usr/bin/tar", "--format=gnu", "-cf", "t.tar", "small.txt", longName, longer,
                                 "after.txt"}));
  TFileStream32 s((dir / "t.tar").string(), fmOpenRead);
  TarLister lister;
  EXPECT_EQ(lister.List(s), (std::vector<std::string>{"small.txt", longName, longer, "after.txt"}));
  fs::remove_all(dir);
}

TEST(TarListing, BadChecksumAndHugeSizeStopSafely) {
  TMemoryStream32 s;
  uint8_t h[512] = {};
  std::memcpy(h, "x.txt", 5);
  std::memcpy(h + 124, "77777777777", 11);  // 8 GiB of data announced
  IntToOctalField(TarHeaderChecksum(h), 7, true, '0', reinterpret_cast<char*>(h) + 148);
  s.WriteBuffer(h, 512);
  TarLister z;
  z.SetArchiveSize(512);
  bool pending = false;
  int64_t next = 0;
  EXPECT_TRUE(z.ReadTarEntryHeader(s, h, pending, next));
  // Eleven octal sevens are 8^11 - 1 = 8589934591 bytes, rounded up to a multiple of 512:
  // 8589934592, plus the header's own 512.
  EXPECT_EQ(next, 512 + 8589934592);  // the caller's bound check ends the listing
  // Changes the byte sum by one while the stored checksum stays, so the header must be rejected.
  h[0] = 'y';
  EXPECT_FALSE(z.ReadTarEntryHeader(s, h, pending, next));
  std::memcpy(h + 124, "0", 1);
  std::memset(h + 125, 0, 11);
  h[0] = 0;
  IntToOctalField(TarHeaderChecksum(h), 7, true, '0', reinterpret_cast<char*>(h) + 148);
  EXPECT_TRUE(z.ReadTarEntryHeader(s, h, pending, next));  // no name, no size: listing ends
  EXPECT_EQ(next, 512);
}
