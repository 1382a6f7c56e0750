// The appended data blocks: layout, reading back, replacing, and damaged trailers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/io/Streams.h"
#include "sfx/ExtraResManager.h"
#include "sfx/HashOld.h"
#include "tests/support/TestSupport.h"

using namespace qp::sfx;
using qp::test::ReadFile;
using qp::test::WriteFile;

namespace {

// EXPECT is used since gtest's ASSERT macros need a void function, so a failed read still returns
// whatever blocks it has. Callers check the size, or use at(), before they index.
std::vector<TExtraResBlock> BlocksOf(const std::string& path) {
  TFileStream32 f(path, fmOpenRead);
  std::vector<TExtraResBlock> blocks;
  EXPECT_TRUE(ReadExtraResBlocks(f, blocks)) << path;
  return blocks;
}

// The stream is gone when this returns, while AppendToFile runs later, so the manager has to hold
// the data itself by then. Empty data leaves the stream at length zero, which still makes a block.
void Add(TExtraResManager& m, const std::string& data, int32_t id, const std::string& name) {
  TMemoryStream32 s;
  if (!data.empty()) s.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  m.AddResource(&s, id, name);
}

TEST(TrailerTest, LayoutAndReadBack) {
  qp::test::TempDir dir("qpsfx-trailer");
  const std::string file = dir.Sub("prog.run");
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  const std::string body = "\x7f" "ELF and some program bytes";

  // No blocks: 46 bytes whose digest covers the two count bytes.
  WriteFile(file, body);
  TExtraResManager empty;
  empty.AppendToFile(file);
  std::string all = ReadFile(file);
  ASSERT_EQ(all.size(), body.size() + 46);
  // With no blocks the digest input is just the 16-bit count, two zero bytes. The same 20 raw
  // bytes stand at both ends of the trailer.
  const std::string d = THash::DigestText(THash_SHA1::Class(), std::string(2, '\0'), nullptr, fmtCOPY);
  EXPECT_EQ(all.substr(body.size(), 20), d);
  EXPECT_EQ(all.substr(all.size() - 24, 20), d);
  // The last four bytes hold the length of the whole trailer, low byte first: 20 + 2 + 20 + 4 = 46
  // = 0x2e.
  EXPECT_EQ(all.substr(all.size() - 4), std::string("\x2e\0\0\0", 4));

  // The builder's block: 50 bytes of settings give a 111-byte trailer.
  WriteFile(file, body);
  TExtraResManager m;
  m.TempOptions().SetUseTempFiles(false);
  Add(m, std::string(50, 's'), 0, "STREAM");
  m.AppendToFile(file);
  all = ReadFile(file);
  // 46 bytes of frame, 9 of block header (size 4, ID 4, name length 1), 6 of name and 50 of data
  // make 111.
  ASSERT_EQ(all.size(), body.size() + 111);
  EXPECT_EQ(all.substr(0, body.size()), body);
  // Behind the first digest come count 1, size 50 (0x32), ID 0, name length 6 and the name. The
  // explicit length 17 is needed because the text holds zero bytes.
  EXPECT_EQ(all.substr(body.size() + 20, 2 + 9 + 6), std::string("\1\0" "\x32\0\0\0" "\0\0\0\0" "\6" "STREAM", 17));
  TExtraResInfo info;
  ASSERT_TRUE(ReadExtraResFile(file, &info));
  EXPECT_EQ(info.Total, 111u);
  EXPECT_EQ(info.Count, 1);

  // Several blocks keep their order; a 255-byte name, an empty name, a negative ID.
  WriteFile(file, body);
  TExtraResManager many;
  // 255 is the longest name that the single length byte can express.
  Add(many, "first", -2, std::string(255, 'n'));
  Add(many, "", 7, "");
  Add(many, std::string(5000, 'x'), 8, "big");
  many.AppendToFile(file);
  const auto blocks = BlocksOf(file);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].ID, -2);
  EXPECT_EQ(blocks[0].Name, std::string(255, 'n'));
  EXPECT_EQ(blocks[0].Data, "first");
  EXPECT_EQ(blocks[1].Name, "");
  EXPECT_EQ(blocks[1].Data, "");
  EXPECT_EQ(blocks[2].Data, std::string(5000, 'x'));
  all = ReadFile(file);
  // The first block's ID sits behind digest (20), count (2) and data size (4); -2 is stored as a
  // signed 32-bit value, low byte first.
  EXPECT_EQ(all.substr(body.size() + 22 + 4, 4), std::string("\xfe\xff\xff\xff", 4));
}

// A program of Body bytes with one settings block appended.
std::string ProgramWithBlock(const qp::test::TempDir& Dir, const std::string& Body, const std::string& Settings) {
  const std::string file = Dir.Sub("prog.run");
  WriteFile(file, Body);
  TExtraResManager m;
  Add(m, Settings, 0, "STREAM");
  m.AppendToFile(file);
  return file;
}

TEST(TrailerTest, AppendingAgainReplaces) {
  qp::test::TempDir dir("qpsfx-trailer");
  const std::string body(3000, 'p');
  const std::string file = ProgramWithBlock(dir, body, "old settings");
  TExtraResManager m;
  Add(m, "new", 0, "STREAM");
  // The first call replaces the trailer with "old settings", the second the one just written, so
  // neither may stack: 46 + 9 + 6 + 3 = 64 bytes remain, as after a single append.
  m.AppendToFile(file);
  m.AppendToFile(file);
  const std::string all = ReadFile(file);
  EXPECT_EQ(all.size(), body.size() + 61 + 3);
  EXPECT_EQ(all.substr(0, body.size()), body);
  const auto blocks = BlocksOf(file);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Data, "new");
  // Stripping leaves the program as it was; a file without a trailer is left alone.
  EXPECT_TRUE(StripExtraResTrailer(file));
  EXPECT_EQ(ReadFile(file), body);
  // The body now ends in "pppp", which read as a total is 0x70707070, far beyond the 3000 bytes of
  // the file.
  EXPECT_FALSE(StripExtraResTrailer(file));
  EXPECT_EQ(ReadFile(file), body);
}

TEST(TrailerTest, DamagedTrailersAreNotTaken) {
  qp::test::TempDir dir("qpsfx-trailer");
  const std::string body(200, 'b');
  const std::string file = ProgramWithBlock(dir, body, "settings");
  const std::string good = ReadFile(file);
  const size_t t = body.size();
  struct Damage {
    const char* What;
    size_t Offset;  // from the trailer's start; npos: the last byte
  } damages[] = {{"first digest", 3}, {"count", 20}, {"block data", 22 + 9 + 6 + 2},
                 {"second digest", good.size() - t - 20}, {"total", std::string::npos}};
  for (const Damage& dmg : damages) {
    std::string bad = good;
    const size_t at = dmg.Offset == std::string::npos ? bad.size() - 1 : t + dmg.Offset;
    // Flipping one bit guarantees a changed byte. In the last byte, the high one of the total, it
    // turns 69 into 0x40000045, more than the file holds.
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    WriteFile(file, bad);
    EXPECT_FALSE(ReadExtraResFile(file)) << dmg.What;
    EXPECT_FALSE(StripExtraResTrailer(file)) << dmg.What;
    // A refused strip must not have cut or rewritten anything.
    EXPECT_EQ(ReadFile(file), bad) << dmg.What;
  }
  // Totals that cannot be: below an empty trailer, beyond the file, zero.
  for (const uint32_t total : {0u, 45u, 0x7fffffffu, static_cast<uint32_t>(good.size() + 1)}) {
    std::string bad = good;
    // Only the total is replaced, low byte first; both digests stay valid, so the refusal has to
    // come from the length.
    for (int i = 0; i < 4; ++i) bad[bad.size() - 4 + i] = static_cast<char>(total >> (8 * i));
    WriteFile(file, bad);
    EXPECT_FALSE(ReadExtraResFile(file)) << total;
  }
  // A bogus ending is kept and the new trailer goes behind it.
  std::string bogus = body + std::string(20, 'z') + std::string("\x30\0\0\0", 4);
  // The claimed total, 0x30 = 48, is possible for a 224-byte file, so the range check alone cannot
  // reject this ending; the digests have to.
  WriteFile(file, bogus);
  TExtraResManager m;
  Add(m, "settings", 0, "STREAM");
  m.AppendToFile(file);
  const std::string after = ReadFile(file);
  EXPECT_EQ(after.substr(0, bogus.size()), bogus);
  EXPECT_TRUE(ReadExtraResFile(file));
}

TEST(TrailerTest, FullDiskLeavesTheProgram) {
  qp::test::TempDir dir("qpsfx-trailer");
  qp::test::SmallTmpfs disk(dir.Sub("disk"), "64k");
  if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  const std::string file = dir.Sub("disk/prog.run");
  const std::string body(40000, 'p');
  WriteFile(file, body);
  TExtraResManager m;
  // The 40000-byte body fits on the 64k disk but the 60000-byte block does not, so the append
  // fails for lack of room and the file must come back to its old length.
  Add(m, std::string(60000, 's'), 0, "STREAM");
  EXPECT_THROW(m.AppendToFile(file), std::exception);
  EXPECT_EQ(ReadFile(file), body);
}

TEST(TrailerTest, ErrorsAndTemporaryFiles) {
  qp::test::TempDir dir("qpsfx-trailer");
  TExtraResManager m;
  Add(m, "a", 1, "one");
  // The ID is checked before the name.
  struct Case {
    int32_t ID;
    const char* Name;
    const char* Message;
  } cases[] = {{1, "two", "Ungültige Resource-ID 1"}, {1, "one", "Ungültige Resource-ID 1"},
               {2, "one", "Ungültiger Resource-Name one"}};
  for (const Case& c : cases) {
    try {
      // The second case repeats both ID and name, and the ID message it expects shows which check
      // runs first.
      Add(m, "b", c.ID, c.Name);
      ADD_FAILURE() << c.Name;
    } catch (const EExtraResError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  // The refused additions left no half-made entry behind.
  EXPECT_EQ(m.Resources().Count(), 1u);

  // A missing target: an error with the system's text, and no file is made.
  const std::string missing = dir.Sub("missing.run");
  try {
    m.AppendToFile(missing);
    ADD_FAILURE() << "appended to a missing file";
  } catch (const EExtraResError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Temporary-file mode moves the data to "$ER" files in the chosen folder and back.
  m.TempOptions().SetTempFolder(dir.Path());
  // The folder is chosen before the mode is switched on, so the block already held is moved there.
  m.TempOptions().SetUseTempFiles(true);
  // The name is copied here because the resource's own becomes empty once the mode is switched
  // off, and the file's removal is checked after that.
  const std::string temp = m.Resources().Item(0).TempFileName();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(dir.Path()));
  EXPECT_EQ(std::filesystem::path(temp).filename().string().substr(0, 3), "$ER");
  const std::string file = dir.Sub("prog.run");
  WriteFile(file, "body");
  // The data lies in the temporary file at this point, so the append has to fetch it from there.
  m.AppendToFile(file);
  EXPECT_EQ(BlocksOf(file).at(0).Data, "a");
  m.TempOptions().SetUseTempFiles(false);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(m.Resources().Item(0).TempFileName().empty());
}

}  // namespace
