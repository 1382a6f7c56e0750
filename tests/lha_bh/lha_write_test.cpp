// LHA archives written by TLha: accepted by lhasa and 7zz, extracted by lhasa to the source
// tree; updates that keep, rename and delete entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "engine/formats/Formats.h"
#include "engine/formats/lha/Lha.h"
#include "engine/formats/lha/UnLha.h"
#include "tests/lha_bh/lha_bh_util.h"

namespace {

using namespace lhatest;

constexpr const char* k7zz = "/usr/bin/7zz";
constexpr int kInvalidFileName = 25245;
const std::string kCafe = "sub/caf\xC3\xA9.txt";
const std::string kJapanese =
    "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt";
const std::string kLongName = std::string(240, 'L') + ".txt";

std::string Text(std::size_t N, const std::string& Word = "an archive of words ") {
  std::string s;
  for (std::size_t i = 0; s.size() < N; ++i)
    s += Word + std::to_string(i % 97) + (i % 13 ? " " : "\n");
  s.resize(N);
  return s;
}

class LhaWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.Sub("src");
    archive = dir.Sub("out/a.lzh");
    fs::create_directories(dir.Sub("out"));
  }

  void MakeTree() {
    Put("text.txt", Text(200000));
    const Bytes r = qp::test::RandomBytes(70000);
    Put("random.bin", std::string(r.begin(), r.end()));
    Put("tiny.txt", "abc");
    Put("empty.txt", "");
    Put("sub/deeper/deepest/n.txt", Text(5000, "nested "));
    Put(kCafe, Text(1000, "caf\xC3\xA9 "));
    Put(kJapanese, Text(3000, "utf8 "));
    Put(kLongName, Text(300, "long "));
    Put("packed.zip", Text(4000, "stored by its type "));
    fs::create_directories(src + "/empty_folder");
  }
  // Files with even times, which DOS dates keep exactly.
  void Put(const std::string& Rel, const std::string& Data) {
    qp::test::WriteFileMakingFolders(src + "/" + Rel, Data);
    qp::test::SetFileTime(src + "/" + Rel, 1600000000);
  }

  void Configure(TLha& Z, const std::string& Spec = {}) {
    Z.SetTempDir(dir.Sub("out"));
    Z.SetArchiveFile(archive);
    Z.SetFileSpec({Spec.empty() ? src + "/*" : Spec});
    Z.SetStoreEmptySubDirs(true);
    Z.SetRecurseDirs(true);
    reports.Attach(Z);
  }

  std::map<std::string, TListed> Listing() {
    std::map<std::string, TListed> m;
    for (const TListed& l : List(archive)) m[l.Name] = l;
    return m;
  }

  qp::test::TempDir dir;
  std::string src, archive;
  TReports reports;
};

bool ToolAccepts(const std::vector<std::string>& Argv) {
  if (!HaveProgram(Argv[0])) return true;
  std::string out;
  const int rc = qp::test::RunProgram(Argv, &out);
  EXPECT_EQ(rc, 0) << out;
  return rc == 0;
}

TEST_F(LhaWrite, TreesPassLhasaAnd7zzAndExtractToTheSource) {
  MakeTree();
  for (const TCompressMethod m : {cmFrozen5, cmFrozen6, cmStore}) {
    SCOPED_TRACE(EnumName(m));
    fs::remove(archive);
    TLha z;
    Configure(z);
    z.SetCompressMethod(m);
    EXPECT_EQ(z.Compress(), 10);  // nine files and the empty folder
    EXPECT_TRUE(reports.Errors.empty());
    EXPECT_TRUE(ToolAccepts({kLhasa, "t", archive}));
    EXPECT_TRUE(ToolAccepts({k7zz, "t", archive}));
    const char packedMethod = m == cmFrozen5 ? '5' : m == cmFrozen6 ? '6' : '0';
    auto l = Listing();
    EXPECT_EQ(l["text.txt"].Method, packedMethod);
    EXPECT_EQ(l["random.bin"].Method, '0');  // does not shrink
    EXPECT_EQ(l["tiny.txt"].Method, '0');
    EXPECT_EQ(l["packed.zip"].Method, '0');  // an extension of StoreFilesOfType
    EXPECT_EQ(l["empty.txt"].Method, '0');
    EXPECT_EQ(l["empty.txt"].Packed, 0);
    EXPECT_EQ(l["empty_folder/"].Method, 'd');
    EXPECT_EQ(l[kJapanese].Size, 3000);
    // Our extraction and lhasa's give the source tree, times included.
    const auto source = Tree(src);
    const std::string ours = dir.Sub(std::string("ours_") + packedMethod);
    TUnLha x;
    x.SetArchiveFile(archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(ours);
    x.SetCreateStoredDirs(true);
    EXPECT_EQ(x.Extract(), 9);
    const std::string theirs = dir.Sub(std::string("lhasa_") + packedMethod);
    if (HaveProgram(kLhasa)) {
      ASSERT_EQ(LhasaExtract(archive, theirs), 0);
    }
    for (const std::string& out : {ours, theirs}) {
      if (!fs::exists(out)) continue;
      const auto got = Tree(out);
      ASSERT_EQ(got.size(), source.size()) << out;
      for (const auto& [path, f] : source) {
        ASSERT_TRUE(got.count(path)) << path;
        EXPECT_TRUE(got.at(path).Data == f.Data) << path;
        EXPECT_EQ(got.at(path).MTime, f.MTime) << path;
      }
      EXPECT_TRUE(fs::is_directory(out + "/empty_folder"));
    }
  }
}

TEST_F(LhaWrite, NamesPickTheHeaderLevel) {
  // Plain ASCII names of up to 233 bytes go into level-0 headers ("\" separated); others
  // into level-2 headers with UTF-8 name and folder headers.
  EXPECT_EQ(LhaLevel0Name("a/b.txt"), "a\\b.txt");
  EXPECT_EQ(LhaLevel0Name(std::string(233, 'x')), std::string(233, 'x'));
  EXPECT_EQ(LhaLevel0Name(std::string(234, 'x')), "");
  EXPECT_EQ(LhaLevel0Name(kCafe), "");
  const std::vector<uint8_t> h0 =
      MakeLhaHeader("a/b.txt", '5', 10, 20, 0x12345678, 0, 0x20, 0xBEEF);
  EXPECT_EQ(h0.size(), 24u + 7u);
  EXPECT_EQ(h0[0], 22 + 7);
  EXPECT_EQ(h0[20], 0);
  uint8_t sum = 0;
  for (std::size_t i = 2; i < h0.size(); ++i) sum = static_cast<uint8_t>(sum + h0[i]);
  EXPECT_EQ(h0[1], sum);
  const std::vector<uint8_t> h2 =
      MakeLhaHeader(kJapanese, '6', 10, 20, 0, 1600000000, 0x20, 0xBEEF);
  EXPECT_EQ(h2[20], 2);
  EXPECT_EQ(h2[0] | h2[1] << 8, static_cast<int>(h2.size()));
  EXPECT_NE(h2[0], 0) << "a size whose low byte is 0 would end the archive for level-0 readers";
  // Whatever the name, a header whose size would have a low byte 0 is padded.
  for (std::size_t n = 1; n < 600; ++n) {
    const std::vector<uint8_t> h =
        MakeLhaHeader(std::string(n, '\xC3') + "x", '0', 0, 0, 0, 0, 0x20, 0);
    ASSERT_NE(h[0], 0) << n;
  }
}

// A level-2 header's time has 32 bits: a file of late 2106 keeps the last time the field
// holds instead of wrapping round to 1970 (which lhasa and 7zz then showed).
TEST_F(LhaWrite, ATimePastTheHeaderFieldKeepsItsLastTime) {
  const int64_t late2106 = 4323232800;  // 2106-12-31 10:00 UTC
  for (const auto& [unixTime, stored] : std::vector<std::pair<int64_t, uint32_t>>{
           {1600000000, 1600000000u}, {0xFFFFFFFF, 0xFFFFFFFFu}, {late2106, 0xFFFFFFFFu}}) {
    const std::vector<uint8_t> h = MakeLhaHeader(kJapanese, '5', 1, 1, 0, unixTime, 0x20, 0);
    ASSERT_EQ(h[20], 2);
    const uint32_t got = h[15] | h[16] << 8 | h[17] << 16 | static_cast<uint32_t>(h[18]) << 24;
    EXPECT_EQ(got, stored) << unixTime;
  }
}

// A 0xFF byte in a Unix file name is part of the name, not a folder separator: the entry
// stays one file in its folder when listed and extracted.
TEST_F(LhaWrite, AnFFByteInANameIsNoFolder) {
  const std::string odd = "bad\xFF\xFEname.txt";
  Put("sub/" + odd, "odd");
  TLha z;
  Configure(z);
  ASSERT_EQ(z.Compress(), 1);
  ASSERT_TRUE(ToolAccepts({kLhasa, "t", archive}));
  const auto l = Listing();
  ASSERT_EQ(l.size(), 1u);
  const std::string listed = l.begin()->first;
  EXPECT_EQ(listed.rfind('/'), 3u) << listed;
  TUnLha x;
  x.SetArchiveFile(archive);
  x.SetFileSpec({"*"});
  x.SetExtractDir(dir.Sub("x"));
  EXPECT_EQ(x.Extract(), 1);
  const auto got = Tree(dir.Sub("x"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first.rfind('/'), 3u) << got.begin()->first;
  EXPECT_EQ(got.begin()->second.Data, "odd");
}

// A Linux name need not be UTF-8: the writer stores its bytes under the Unix system byte,
// and they come back as they are from our reader and lhasa, and for updates and deletes.
TEST_F(LhaWrite, NamesThatAreNotUtf8ComeBackAsTheirBytes) {
  const std::vector<std::string> names = {"caf\xE9.txt",
                                          "d\xE9j\xE0/in.txt",
                                          "\xFF",
                                          "caf\xC3\xA9.txt",
                                          "\x83\x65\x83\x58\x83\x67/\xFC"
                                          "ber.txt",
                                          "plain.txt"};
  for (const std::string& n : names) Put(n, Text(700, n));
  {
    TLha z;
    Configure(z);
    ASSERT_EQ(z.Compress(), static_cast<int>(names.size()));
    EXPECT_TRUE(reports.Errors.empty());
  }
  auto l = Listing();
  ASSERT_EQ(l.size(), names.size());
  for (const std::string& n : names) EXPECT_TRUE(l.count(n)) << n;
  const auto source = Tree(src);
  {
    TUnLha x;
    x.SetArchiveFile(archive);
    x.SetFileSpec({"*"});
    x.SetExtractDir(dir.Sub("ours"));
    x.SetCreateStoredDirs(true);
    EXPECT_EQ(x.Extract(), static_cast<int>(names.size()));
  }
  const auto ours = Tree(dir.Sub("ours"));
  EXPECT_EQ(ours.size(), source.size());
  for (const auto& [path, f] : source) {
    ASSERT_TRUE(ours.count(path)) << path;
    EXPECT_TRUE(ours.at(path).Data == f.Data) << path;
  }
  if (HaveProgram(kLhasa)) {
    ASSERT_EQ(LhasaExtract(archive, dir.Sub("lhasa")), 0);
    const auto theirs = Tree(dir.Sub("lhasa"));
    EXPECT_EQ(theirs.size(), source.size());
    for (const auto& [path, f] : source)
      EXPECT_TRUE(theirs.count(path) && theirs.at(path).Data == f.Data) << path;
  }

  // An update finds the entry by its bytes: replaced, not added a second time; deleted by them.
  Put("caf\xE9.txt", "changed");
  qp::test::SetFileTime(src + "/caf\xE9.txt", 1600000100);
  {
    TLha z;
    Configure(z, src + "/caf\xE9.txt");
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime,
                         int64_t, int64_t, int, int, bool& Replace) { Replace = true; };
    EXPECT_EQ(z.Compress(), 1);
  }
  l = Listing();
  EXPECT_EQ(l.size(), names.size());
  EXPECT_EQ(l["caf\xE9.txt"].Size, 7);
  {
    TLha z;
    Configure(z, "\xFF");
    z.SetSwitch(swDelete);
    EXPECT_EQ(z.Compress(), 1);
  }
  l = Listing();
  EXPECT_EQ(l.size(), names.size() - 1);
  EXPECT_FALSE(l.count("\xFF"));
  EXPECT_TRUE(reports.Errors.empty());
}

// In a folder name it cannot be stored: the folder header separates with 0xFF, so "a\xFF/x.txt"
// came back as "a/x.txt". Such a file or empty folder is refused, the others are added.
TEST_F(LhaWrite, AnFFByteInAFolderNameIsRefused) {
  Put("ok.txt", "ok");
  Put("a\xFF/x.txt", "x");
  fs::create_directories(src +
                         "/b\xFF"
                         "c");
  TLha z;
  Configure(z);
  EXPECT_EQ(z.Compress(), 1);
  EXPECT_TRUE(reports.Has(kInvalidFileName));
  const auto l = Listing();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(l.count("ok.txt"));
  EXPECT_TRUE(MakeLhaHeader("a\xFF/x.txt", '0', 1, 1, 0, 0, 0x20, 0).empty());
  EXPECT_FALSE(MakeLhaHeader("a/x\xFF.txt", '0', 1, 1, 0, 0, 0x20, 0).empty());
}

// In a folder entry "|" starts a link's target: a folder (or link) of such a name would read
// back as a link, so it is refused, when added and when renamed; a file's name may hold one.
TEST_F(LhaWrite, ABarInAFolderEntrysNameIsRefused) {
  Put("ok.txt", "ok");
  Put("c|d/x.txt", "x");
  fs::create_directories(src + "/a|b");
  fs::create_directories(src + "/dir");
  {
    TLha z;
    Configure(z);
    EXPECT_EQ(z.Compress(), 3);
    EXPECT_TRUE(reports.Has(kInvalidFileName));
  }
  std::vector<std::string> names;
  for (const TListed& l : List(archive)) names.push_back(l.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c|d/x.txt", "dir/", "ok.txt"}));
  EXPECT_TRUE(ToolAccepts({kLhasa, "t", archive}));
  fs::copy_file(kFixtures + "unix_h1_symlink3.lzh", dir.Sub("out/link.lzh"));
  fs::permissions(dir.Sub("out/link.lzh"), fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    std::string Archive, From, To;
  } cases[] = {
      {archive, "dir", "x|y"},
      {archive, "ok.txt", "o|k.txt"},
      {dir.Sub("out/link.lzh"), "subdir/symlink", "subdir/l|m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.To);
    const bool file = c.From == "ok.txt";
    const std::string before = qp::test::ReadFile(c.Archive);
    TReports r;
    TLha z;
    r.Attach(z);
    z.SetTempDir(dir.Sub("out"));
    z.SetArchiveFile(c.Archive);
    EXPECT_EQ(z.RenameEntries({{c.From, c.To}}), file ? 1 : 0);
    EXPECT_EQ(r.Has(kInvalidFileName), !file);
    if (file) {
      bool found = false;
      for (const TListed& l : List(c.Archive)) found = found || l.Name == c.To;
      EXPECT_TRUE(found);
    } else {
      EXPECT_EQ(qp::test::ReadFile(c.Archive), before);
    }
  }
}

TEST_F(LhaWrite, UpdatesKeepOtherWritersEntriesAndDelete) {
  // An archive of another writer with a level-2 entry, then our files added to it.
  fs::copy_file(kFixtures + "unix_h2_lh6.lzh", archive);
  Put("one.txt", Text(20000, "one "));
  Put("two.txt", Text(20000, "two "));
  {
    TLha z;
    Configure(z);
    ASSERT_EQ(z.Compress(), 2);
  }
  EXPECT_TRUE(ToolAccepts({kLhasa, "t", archive}));
  auto l = Listing();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l["gpl-2"].Crc, 0xa33au);
  // The old entry is copied byte for byte.
  const std::string before = qp::test::ReadFile(kFixtures + "unix_h2_lh6.lzh");
  EXPECT_EQ(qp::test::ReadFile(archive).compare(0, before.size() - 1, before, 0, before.size() - 1),
            0);

  // Adding an unchanged file again does nothing.
  {
    TLha z;
    Configure(z, src + "/one.txt");
    EXPECT_EQ(z.Compress(), 0);
  }
  // Deleting by mask.
  {
    TLha z;
    Configure(z, "t*.txt");
    z.SetSwitch(swDelete);
    EXPECT_EQ(z.Compress(), 1);
  }
  l = Listing();
  EXPECT_EQ(l.size(), 2u);
  EXPECT_FALSE(l.count("two.txt"));
  EXPECT_TRUE(ToolAccepts({kLhasa, "t", archive}));
  EXPECT_TRUE(ToolAccepts({k7zz, "t", archive}));
}

TEST_F(LhaWrite, ARenamedEntryGetsAValidHeader) {
  Put("doc.txt", Text(30000, "first "));
  {
    TLha z;
    Configure(z);
    z.SetCompressMethod(cmFrozen5);
    ASSERT_EQ(z.Compress(), 1);
  }
  // A changed file of the same name: the old entry is kept under a new name.
  Put("doc.txt", Text(31000, "second "));
  qp::test::SetFileTime(src + "/doc.txt", 1600000100);
  {
    TLha z;
    Configure(z);
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime,
                         int64_t, int64_t, int, int, bool& Replace) { Replace = false; };
    z.OnRenameDupeFile = [](TObject*, const std::string&, std::string& NewName, bool& Rename) {
      NewName = "old/doc-before.txt";
      Rename = true;
    };
    ASSERT_EQ(z.Compress(), 1);
  }
  auto l = Listing();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l["old/doc-before.txt"].Size, 30000);
  EXPECT_EQ(l["doc.txt"].Size, 31000);
  EXPECT_TRUE(ToolAccepts({kLhasa, "t", archive}));
  // The header checksum of the renamed level-0 entry is right.
  TFileStream32 s(archive, fmOpenRead);
  TLhaHeader h;
  ASSERT_EQ(ReadLhaHeader(s, 0, s.Size(), h), TLhaHeaderResult::Ok);
  EXPECT_EQ(h.Name, "old/doc-before.txt");
  EXPECT_TRUE(LhaHeaderChecksumOk(s, h));
}

// Entries without data (an empty file, a folder, a link) keep their place when renamed: the
// rest of the old archive is not copied in behind them.
TEST_F(LhaWrite, EntriesWithoutDataAreRenamedAlone) {
  Put("empty.txt", "");
  Put("text.txt", Text(5000));
  fs::create_directories(src + "/folder");
  {
    TLha z;
    Configure(z);
    ASSERT_EQ(z.Compress(), 3);
  }
  const struct {
    std::string Archive, From, To;
    std::vector<std::string> Names;
  } cases[] = {
      {archive, "empty.txt", "none.txt", {"folder/", "none.txt", "text.txt"}},
      {archive, "folder", "dir", {"dir/", "none.txt", "text.txt"}},
      {dir.Sub("out/link.lzh"), "subdir/symlink", "subdir/link", {"subdir/link"}},
  };
  fs::copy_file(kFixtures + "unix_h1_symlink3.lzh", dir.Sub("out/link.lzh"));
  fs::permissions(dir.Sub("out/link.lzh"), fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From);
    const auto size = fs::file_size(c.Archive);
    TLha z;
    z.SetTempDir(dir.Sub("out"));
    z.SetArchiveFile(c.Archive);
    EXPECT_EQ(z.RenameEntries({{c.From, c.To}}), 1);
    std::vector<std::string> names;
    for (const TListed& l : List(c.Archive)) names.push_back(l.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Names);
    EXPECT_LT(fs::file_size(c.Archive), size + 16);
    EXPECT_TRUE(ToolAccepts({kLhasa, "t", c.Archive}));
  }
  // Other tools still see the renamed link as a link, with its whole target.
  std::string listing;
  EXPECT_EQ(qp::test::RunProgram({kLhasa, "v", dir.Sub("out/link.lzh")}, &listing), 0);
  EXPECT_NE(listing.find("lrwxrwxrwx"), std::string::npos) << listing;
  EXPECT_NE(listing.find("subdir/link -> /absolute/path"), std::string::npos) << listing;
}

// A renamed entry of another writer keeps its header but for the name: system, owner,
// permissions, times and header level, as our reader and lhasa see them.
TEST_F(LhaWrite, ARenamedEntryKeepsWhatItsWriterRecorded) {
  const struct {
    std::string Fixture, Old, Shown;
  } cases[] = {
      {"unix_h0_lh7.lzh", "gpl-2", "gpl-2"},
      {"unix_h1_lh5.lzh", "gpl-2", "gpl-2"},
      {"unix_h2_lh6.lzh", "gpl-2", "gpl-2"},
      {"osk_h2_lh0.lzh", "gpl-2.gz", "gpl-2.gz"},
      {"jlha_lh6_level1.lzh", "far32k.txt", "far32k.txt"},
      {"lhmelt_h1_subdir.lzh", "subdir/subdir2/hello.txt", "/subdir/subdir2/hello.txt"},
      {"morphos_h0_metadata.lzh", "metadata.txt", "metadata.txt"},
      {"os2_h3_lh5.lzh", "GPL-2", "gpl-2"},
  };
  const std::string to = "renamed/new-name.txt";
  auto lhasaLine = [](const std::string& Archive, const std::string& Name) {
    std::string out;
    if (qp::test::RunProgram({kLhasa, "v", Archive}, &out) != 0) return std::string("lhasa failed");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.size() > Name.size() && line.compare(line.size() - Name.size(), Name.size(), Name) == 0)
        return line.substr(0, line.size() - Name.size());
    return std::string("no line for ") + Name;
  };
  auto first = [](const std::string& Archive) {
    TFileStream32 s(Archive, fmOpenRead);
    TLhaHeader h;
    EXPECT_EQ(ReadLhaHeader(s, LhaFirstHeader(s, 0, s.Size(), false), s.Size(), h), TLhaHeaderResult::Ok);
    EXPECT_TRUE(LhaHeaderChecksumOk(s, h));
    return h;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const std::string a = dir.Sub("out/" + c.Fixture);
    fs::copy_file(kFixtures + c.Fixture, a, fs::copy_options::overwrite_existing);
    fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write);
    const TLhaHeader before = first(a);
    ASSERT_EQ(before.Name, c.Old);
    const std::string shown = HaveProgram(kLhasa) ? lhasaLine(a, c.Shown) : std::string();
    TLha z;
    z.SetTempDir(dir.Sub("out"));
    z.SetArchiveFile(a);
    ASSERT_EQ(z.RenameEntries({{c.Old, to}}), 1);
    const TLhaHeader after = first(a);
    EXPECT_EQ(after.Name, to);
    EXPECT_EQ(after.Level, before.Level);
    EXPECT_EQ(after.OsId, before.OsId);
    EXPECT_EQ(after.UnixMode, before.UnixMode);
    EXPECT_EQ(after.HasUnixTime, before.HasUnixTime);
    EXPECT_EQ(after.UnixTime, before.UnixTime);
    EXPECT_EQ(after.DosDate, before.DosDate);
    EXPECT_EQ(after.Attributes, before.Attributes);
    EXPECT_EQ(after.PackedSize, before.PackedSize);
    EXPECT_EQ(after.Crc, before.Crc);
    if (!HaveProgram(kLhasa)) continue;
    EXPECT_EQ(lhasaLine(a, to), shown);
    EXPECT_TRUE(ToolAccepts({kLhasa, "t", a}));
  }
}

// A file the writer cannot read whole is left as it is: an archive with a header past its
// end, and a program under the archive's name (a self-extractor, say) whose first bytes parse
// as a level-0 header with a wrong checksum and no method, which was cut to those bytes and
// the new file.
TEST_F(LhaWrite, AFileItCannotReadWholeIsLeftAsItIs) {
  Bytes damaged = qp::test::ReadBytes(kFixtures + "unix_h1_lh5.lzh");
  damaged.insert(damaged.end() - 1,
                 {0x30, 0x00, '-', 'l', 'h', '5', '-', 0xFF, 0xFF, 0xFF, 0x7F});  // past the end
  Bytes program = {'M',  'Z',  0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF,
                   0xFF, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
  program.resize(1104, 0);  // the "entry" ends at 1103, where a zero byte would end the archive
  const Bytes rest = qp::test::RandomBytes(5000);
  program.insert(program.end(), rest.begin(), rest.end());
  for (const auto& [label, a] : {std::pair{"damaged archive", damaged}, {"program", program}}) {
    SCOPED_TRACE(label);
    reports = {};
    qp::test::WriteFile(archive, a);
    Put("new.txt", "new");
    TLha z;
    Configure(z);
    EXPECT_EQ(z.Compress(), 0);
    EXPECT_TRUE(reports.Has(25114));
    EXPECT_TRUE(qp::test::ReadBytes(archive) == a);
  }
}

TEST_F(LhaWrite, TheWriterStaysAnLhaWriter) {
  TLha z;
  EXPECT_EQ(z.CompressMethod(), cmFrozen6);
  z.SetCompressMethod(cmDeflate);
  EXPECT_EQ(z.CompressMethod(), cmFrozen6);
  z.SetCompressMethod(cmFrozen5);
  EXPECT_EQ(z.CompressMethod(), cmFrozen5);
  z.SetArchiveFile(dir.Sub("noext"));
  EXPECT_EQ(z.ArchiveFile(), dir.Sub("noext.LHA"));
  z.SetArcType(atZip);
  EXPECT_EQ(z.ArcType(), atLha);
  // Through the table of formats.
  for (const char* name : {"x.lzh", "X.LHA"}) {
    auto w = CreateWriterFor(name);
    ASSERT_TRUE(w) << name;
    EXPECT_EQ(w->ArcType(), atLha);
  }
  ASSERT_TRUE(FormatOf(atLzhExe));
  EXPECT_TRUE(FormatOf(atLzhExe)->CreateExtractor);
}

}  // namespace
