// TZipKeeper's directory, comment, rename and file deletion, against the zip tools: zip
// makes the archives, unzip -t, unzip -z and zipnote judge what we wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "crypto/core/qpprim.h"
#include "engine/base/Err_Msgs.h"
#include "engine/formats/zip/ZipKeeper.h"
#include "keeper_util.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using qp::test::ReadBytes;
using qp::test::WriteFile;
using qp::test::WriteFileMakingFolders;

namespace {

class Keeper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kt::Have("/usr/bin/zip") || !kt::Have("/usr/bin/unzip") || !kt::Have("/usr/bin/zipnote"))
      GTEST_SKIP() << "zip, unzip and zipnote are needed (scripts/setup.sh installs them)";
    root = tmp.Path();
    // Trash lands here, not in the home folder of whoever runs the tests.
    setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
    for (const char* n : {"docs/a.txt", "docs/data.txt", "olddocs/keep.txt", "a.txt", "data.txt"})
      WriteFileMakingFolders(root + "/src/" + n, std::string("content of ") + n + std::string(300, 'x'));
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  // An archive of the sample tree made by zip.
  std::string Made(const std::string& Name, std::vector<std::string> Extra = {}) {
    const std::string zip = root + "/" + Name;
    std::vector<std::string> a = Extra;
    a.insert(a.end(), {"-r", zip, "."});
    EXPECT_TRUE(kt::Zip(root + "/src", a));
    return zip;
  }

  void Quiet(TZipKeeper& K) {
    K.SetUnattended(true);
    K.OnMessage = [this](TObject*, int Code, const std::string& Text) { messages.emplace_back(Code, Text); };
  }

  // Opens Zip in K quietly; the keeper must list the files zipnote lists, without a word.
  void ListsAsZipnote(TZipKeeper& K, const std::string& Zip) {
    Quiet(K);
    std::vector<std::string> seen;
    K.OnNewName = [&](TObject*, int, const ZipDirEntry& E) { seen.push_back(E.FileName); };
    K.SetZipFileName(Zip);
    EXPECT_EQ(K.ErrCode(), 0);
    EXPECT_TRUE(messages.empty()) << messages.front().second;
    std::vector<std::string> files;
    for (const std::string& n : kt::ZipnoteNames(Zip))
      if (n.back() != '/') files.push_back(n);
    EXPECT_EQ(seen, files);
    K.OnNewName = nullptr;
  }

  qp::test::TempDir tmp{"qp-keeper"};
  std::string root;
  std::vector<std::pair<int, std::string>> messages;
};

}  // namespace

TEST_F(Keeper, ListsTheDirectoryOfAZipAndItsComment) {
  const std::string zip = Made("t.zip");
  const std::string comment(100, 'c');
  ASSERT_EQ(kt::Run({"/bin/sh", "-c", "printf '%s' \"$1\" | /usr/bin/zip -qz \"$2\"", "sh", comment, zip}), 0);
  TZipKeeper k;
  Quiet(k);
  std::vector<std::string> seen;
  k.OnNewName = [&](TObject*, int SeqNo, const ZipDirEntry& E) {
    EXPECT_EQ(SeqNo, static_cast<int>(seen.size()) + 1);
    seen.push_back(E.FileName);
  };
  k.SetZipFileName(zip);
  EXPECT_EQ(k.ErrCode(), 0);
  std::vector<std::string> files;
  for (const std::string& n : kt::ZipnoteNames(zip))
    if (n.back() != '/') files.push_back(n);
  EXPECT_EQ(seen, files);
  EXPECT_EQ(k.DirOnlyCount(), 2);  // docs/ and olddocs/
  EXPECT_EQ(k.GetZipComment(), comment);
  EXPECT_EQ(k.FirstLocalHeaderOffset(), 0);
}

// A zip with Zip64 end records (zip -fz, or zip of a stream it reads) is listed from them and
// takes a comment; only the rename, which rewrites 32-bit offsets, refuses it.
TEST_F(Keeper, AZipWithZip64EndRecordsIsListedAndTakesAComment) {
  const std::string zip = Made("z64.zip", {"-fz"});
  ASSERT_EQ(kt::Run({"/bin/sh", "-c", "printf hi | /usr/bin/zip -q \"$1\" -", "sh", zip}), 0);
  TZipKeeper k;
  ListsAsZipnote(k, zip);
  k.SetZipComment("noted");
  EXPECT_EQ(k.ErrCode(), 0);
  std::string out;
  ASSERT_EQ(kt::Run({"/usr/bin/unzip", "-zq", zip}, &out), 0);
  EXPECT_EQ(out.substr(0, 5), "noted");
  EXPECT_TRUE(kt::UnzipOk(zip));
}

// A Zip64 end record may carry extensible data behind its fixed part: the locator says where
// it starts, and the directory is read from it all the same.
TEST_F(Keeper, AZip64EndRecordWithExtensibleDataIsFound) {
  const std::string zip = Made("z64.zip", {"-fz"});
  std::vector<uint8_t> b = ReadBytes(zip);
  std::size_t at = b.size();
  for (std::size_t i = 0; i + 4 <= b.size(); ++i)
    if (GetU32(&b[i]) == SigZip64End) at = i;
  ASSERT_LT(at, b.size());
  // Extensible data: a header id, its size and its bytes; the record's size counts them.
  const std::vector<uint8_t> data = {0x99, 0x99, 4, 0, 0xDE, 0xAD, 0xBE, 0xEF};
  PutU64(&b[at + 4], GetU64(&b[at + 4]) + data.size());
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at + Zip64EndOfCentralDir::Size), data.begin(), data.end());
  WriteFile(zip, b);
  ASSERT_TRUE(kt::UnzipOk(zip));
  TZipKeeper k;
  ListsAsZipnote(k, zip);
  EXPECT_EQ(k.FirstLocalHeaderOffset(), 0);
}

// What follows the end record decides the warning: zeros that pad the file to a multiple of
// 512 bytes are no garbage; anything else is.
TEST_F(Keeper, GarbageBehindTheEndRecordIsWarnedAbout) {
  const std::string zip = Made("t.zip");
  const auto bytes = ReadBytes(zip);
  struct Case {
    const char* Name;
    bool Zeros;
    bool Warned;
  };
  for (const Case& c : {Case{"padded with zeros", true, false}, Case{"padded with ones", false, true}}) {
    SCOPED_TRACE(c.Name);
    auto padded = bytes;
    padded.resize((bytes.size() / 512 + 1) * 512, c.Zeros ? 0 : 1);
    const std::string p = root + "/padded.zip";
    WriteFile(p, padded);
    messages.clear();
    TZipKeeper k;
    Quiet(k);
    k.SetZipFileName(p);
    const bool warned = std::any_of(messages.begin(), messages.end(), [](auto& m) {
      return m.second == ZipKeeperMessage(ZK_GARBAGE_WARNING);
    });
    EXPECT_EQ(warned, c.Warned);
    EXPECT_EQ(k.Count(), 5);
  }
}

// A stub in front of the archive: the directory is read where it really lies.
TEST_F(Keeper, AZipBehindAStubIsListedWithAWarning) {
  const std::string zip = Made("t.zip");
  const auto bytes = ReadBytes(zip);
  std::vector<uint8_t> sfx(5000 + bytes.size(), 0x90);
  std::copy(bytes.begin(), bytes.end(), sfx.begin() + 5000);
  WriteFile(root + "/t.run", sfx);
  TZipKeeper k;
  Quiet(k);
  k.SetZipFileName(root + "/t.run");
  EXPECT_EQ(k.Count(), 5);
  EXPECT_EQ(k.ErrCode(), ZK_STRUCTURE_WARNING);
}

TEST_F(Keeper, CommentsWeWriteAreShownByUnzip) {
  const std::string zip = Made("t.zip");
  for (const std::string text : {"A comment", "Grüße aus Köln", ""}) {
    SCOPED_TRACE(text);
    TZipKeeper k;
    Quiet(k);
    k.SetZipFileName(zip);
    k.SetZipComment(text);
    EXPECT_EQ(k.ErrCode(), 0);
    std::string out;
    ASSERT_EQ(kt::Run({"/usr/bin/unzip", "-zq", zip}, &out), 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, text);
    EXPECT_TRUE(kt::UnzipOk(zip));
    TZipKeeper again;
    Quiet(again);
    again.SetZipFileName(zip);
    EXPECT_EQ(again.GetZipComment(), text);
  }
}

// A comment edit that fails leaves the archive as it was, byte for byte.
TEST_F(Keeper, AFailedCommentEditLeavesTheArchiveAlone) {
  const std::string zip = Made("t.zip");
  const auto before = ReadBytes(zip);
  {
    TZipKeeper k;
    Quiet(k);
    k.SetZipFileName(zip);
    k.SetZipComment(std::string(70000, 'x'));  // beyond the 16-bit length
    EXPECT_NE(k.ErrCode(), 0);
    EXPECT_EQ(ReadBytes(zip), before);
  }
  {
    // The file changed since its directory was read: the end record is not where it was.
    TZipKeeper k;
    Quiet(k);
    k.SetZipFileName(zip);
    auto shorter = before;
    shorter.erase(shorter.begin());
    WriteFile(zip, shorter);
    k.SetZipComment("late");
    EXPECT_EQ(k.ErrCode(), ZK_READ_END);
    EXPECT_EQ(ReadBytes(zip), shorter);
    WriteFile(zip, before);
  }
  {
    // A full disk.
    const std::string mnt = root + "/small";
    qp::test::SmallTmpfs disk(mnt, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
    const std::string onSmall = mnt + "/t.zip";
    WriteFile(onSmall, before);
    WriteFile(mnt + "/filler", std::string(64 * 1024 - before.size() - 4096, 'f'));
    TZipKeeper k;
    Quiet(k);
    k.SetZipFileName(onSmall);
    k.SetZipComment(std::string(20000, 'y'));
    EXPECT_NE(k.ErrCode(), 0);
    EXPECT_EQ(ReadBytes(onSmall), before);
  }
}

// Renames of a file and of a folder change those names only (not data.txt that contains
// a.txt, not olddocs/ that contains docs/); the archive passes unzip -t.
TEST_F(Keeper, RenamesChangeOnlyTheNamesMeant) {
  struct Case {
    const char* Old;
    const char* New;
    std::vector<std::pair<std::string, std::string>> Changed;
  };
  const std::vector<Case> cases = {
      {"a.txt", "b.txt", {{"a.txt", "b.txt"}}},
      {"docs/a.txt", "docs/z.txt", {{"docs/a.txt", "docs/z.txt"}}},
      {"docs/", "papers/", {{"docs/", "papers/"}, {"docs/a.txt", "papers/a.txt"}, {"docs/data.txt", "papers/data.txt"}}},
      {"docs", "papers", {{"docs/", "papers/"}, {"docs/a.txt", "papers/a.txt"}, {"docs/data.txt", "papers/data.txt"}}},
      // zipnote spells a name it read as UTF-8 (bit 11) with its code point.
      {"a.txt", "neu/ä.txt", {{"a.txt", "neu/#U00e4.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Old) + " -> " + c.New);
    const std::string zip = Made("r.zip");
    const auto before = kt::ZipnoteNames(zip);
    TZipKeeper k;
    Quiet(k);
    k.SetHowToDelete(htdFinal);
    k.SetZipFileName(zip);
    ASSERT_EQ(k.RenameEntries({{c.Old, c.New, 0}}), 0);
    auto expected = before;
    for (auto& n : expected)
      for (const auto& [from, to] : c.Changed)
        if (n == from) n = to;
    EXPECT_EQ(kt::ZipnoteNames(zip), expected);
    EXPECT_TRUE(kt::UnzipOk(zip));
    fs::remove(zip);
  }
}

TEST_F(Keeper, RenamedNonAsciiNamesCarryTheUtf8Flag) {
  // python's zipfile marks non-ASCII names with bit 11.
  const std::string zip = root + "/u.zip";
  ASSERT_EQ(kt::Run({"/usr/bin/python3", "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "  z.writestr('\u00fcber.txt', 'u' * 100)\n"
                     "  z.writestr('plain.txt', 'p' * 100)\n",
                     zip}),
            0);
  auto flagOf = [&](const std::string& Name) {
    for (const TZipCentralEntry& e : kt::Central(zip))
      if (e.Name == Name) return (e.Header.Flags & 0x0800) != 0;
    ADD_FAILURE() << Name << " not found";
    return false;
  };
  ASSERT_TRUE(flagOf("über.txt"));
  TZipKeeper k;
  Quiet(k);
  k.SetHowToDelete(htdFinal);
  k.SetZipFileName(zip);
  ASSERT_EQ(k.RenameEntries({{"plain.txt", "plain2.txt", 0}}), 0);
  EXPECT_TRUE(flagOf("über.txt"));
  EXPECT_FALSE(flagOf("plain2.txt"));
  ASSERT_EQ(k.RenameEntries({{"über.txt", "öl.txt", 0}, {"plain2.txt", "späť.txt", 0}}), 0);
  EXPECT_TRUE(flagOf("öl.txt"));
  EXPECT_TRUE(flagOf("späť.txt"));
  EXPECT_TRUE(kt::UnzipOk(zip));
}

// A new name whose bytes are not UTF-8 (a Latin-1 name from a Linux folder) is stored as it is
// without bit 11, even when the entry had the flag; an entry of a DOS host takes host 3 with a
// Unix mode, so that readers take the bytes as they are.
TEST_F(Keeper, RenamedNamesThatAreNotUtf8AreStoredWithoutTheFlag) {
  const std::string zip = root + "/raw.zip";
  ASSERT_EQ(kt::Run({"/usr/bin/python3", "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                     "  z.writestr('\u00fcber.txt', 'u' * 100)\n"
                     "  i = zipfile.ZipInfo('dos.txt'); i.create_system = 0; i.external_attr = 0x21\n"
                     "  z.writestr(i, 'd' * 100)\n",
                     zip}),
            0);
  TZipKeeper k;
  Quiet(k);
  k.SetHowToDelete(htdFinal);
  k.SetZipFileName(zip);
  ASSERT_EQ(k.RenameEntries({{"\xC3\xBC" "ber.txt", "caf\xE9.txt", 0}, {"dos.txt", "\xFF" "dos.txt", 0}}), 0);
  struct TWant {
    const char* Name;
    uint16_t Host;
    uint32_t Mode;
  };
  const TWant want[] = {{"caf\xE9.txt", 3, 0}, {"\xFF" "dos.txt", 3, 0100444}};
  const auto entries = kt::Central(zip);
  ASSERT_EQ(entries.size(), 2u);
  for (const TWant& w : want) {
    SCOPED_TRACE(w.Name);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const TZipCentralEntry& e) { return e.StoredName == w.Name; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->Header.Flags & 0x0800, 0);
    EXPECT_EQ(it->Header.VersionMadeBy >> 8, w.Host);
    if (w.Mode) {
      EXPECT_EQ(it->Header.ExternalAttributes >> 16, w.Mode);
    }
    EXPECT_EQ(it->Name, w.Name);  // read back as the same bytes
  }
  EXPECT_TRUE(kt::UnzipOk(zip));
  std::string listed;
  ASSERT_EQ(kt::Run({"/usr/bin/unzip", "-Z1", zip}, &listed), 0);
  EXPECT_NE(listed.find("caf\xE9.txt\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\xFF" "dos.txt\n"), std::string::npos) << listed;
}

// Entries with data descriptors, a directory that does not follow the last entry's data
// directly, and a dated rename.
TEST_F(Keeper, RenameReadsTheDirectoryWhereTheEndRecordPutsIt) {
  // Written to a pipe, zip gives every entry a data descriptor.
  const std::string zip = root + "/d.zip";
  ASSERT_EQ(kt::Run({"/bin/sh", "-c", "cd \"$1\" && /usr/bin/zip -qr - . | cat > \"$2\"", "sh", root + "/src", zip}), 0);
  const auto central = kt::Central(zip);
  ASSERT_TRUE(std::any_of(central.begin(), central.end(), [](auto& e) { return e.Header.Flags & 0x0008; }));
  // 100 bytes between the last entry and the directory.
  TZipDirInfo info;
  kt::Central(zip, &info);
  auto bytes = ReadBytes(zip);
  bytes.insert(bytes.begin() + info.CentralDirPos, 100, 0xEE);
  PutU32(&bytes[static_cast<std::size_t>(info.EndRecordPos) + 100 + 16], static_cast<uint32_t>(info.CentralDirPos + 100));
  WriteFile(zip, bytes);
  ASSERT_TRUE(kt::UnzipOk(zip));
  TZipKeeper k;
  Quiet(k);
  k.SetHowToDelete(htdFinal);
  k.SetZipFileName(zip);
  const uint32_t date = (uint32_t{(2001 - 1980) << 9 | 2 << 5 | 3} << 16) | (4 << 11 | 5 << 5);
  ASSERT_EQ(k.RenameEntries({{"data.txt", "info.txt", static_cast<int32_t>(date)}}), 0) << k.Message();
  EXPECT_TRUE(kt::UnzipOk(zip));
  for (const TZipCentralEntry& e : kt::Central(zip)) {
    EXPECT_NE(e.Name, "data.txt");
    if (e.Name == "info.txt") {
      EXPECT_EQ(e.Header.DosDateTime, date);
    }
  }
}

TEST_F(Keeper, ARefusedRenameLeavesTheArchiveAlone) {
  const std::string zip = Made("t.zip");
  const auto before = ReadBytes(zip);
  TZipKeeper k;
  Quiet(k);
  k.SetZipFileName(zip);
  EXPECT_EQ(k.RenameEntries({{"a.txt", "folder/", 0}}), -10);
  EXPECT_EQ(ReadBytes(zip), before);
  // Nor may a new name lead out of the folder the archive is extracted to.
  for (const char* to : {"../up", "/etc/up", "a/../../up", "..\\up", "/"}) {
    SCOPED_TRACE(to);
    EXPECT_EQ(k.RenameEntries({{"a.txt", to, 0}}), -10);
    EXPECT_EQ(k.RenameEntries({{"docs/", to, 0}}), -10);
    EXPECT_EQ(ReadBytes(zip), before);
  }
  // Zip64 archives keep their 64-bit records: they are refused, also where the plain end
  // record leaves the count to the Zip64 one ($FFFF, as for more than 65,535 entries).
  const std::string big = root + "/z64.zip";
  ASSERT_TRUE(kt::Zip(root + "/src", {"-fz", "-r", big, "."}));
  auto counted64 = ReadBytes(big);
  PutU16(&counted64[counted64.size() - 22 + 8], 0xFFFF);
  PutU16(&counted64[counted64.size() - 22 + 10], 0xFFFF);
  const std::string big2 = root + "/z64count.zip";
  WriteFile(big2, counted64);
  ASSERT_TRUE(kt::UnzipOk(big2));
  for (const std::string& z : {big, big2}) {
    SCOPED_TRACE(z);
    const auto big0 = ReadBytes(z);
    TZipKeeper k64;
    Quiet(k64);
    k64.SetZipFileName(z);
    EXPECT_EQ(k64.ErrCode(), 0);
    EXPECT_EQ(k64.RenameEntries({{"a.txt", "b.txt", 0}}), -7);
    EXPECT_EQ(k64.ErrCode(), ERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(ReadBytes(z), big0);
  }
}

// TempDir on another file system changes nothing: the new archive is made beside the old
// one, and the old one goes to the trash.
TEST_F(Keeper, RenameWithTempDirElsewhereKeepsTheArchiveAndTrashesTheOld) {
  const std::string mnt = root + "/elsewhere";
  qp::test::SmallTmpfs disk(mnt, "1m");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
  const std::string zip = Made("t.zip");
  const auto before = ReadBytes(zip);
  TZipKeeper k;
  Quiet(k);
  k.SetTempDir(mnt);
  k.SetZipFileName(zip);
  ASSERT_EQ(k.RenameEntries({{"a.txt", "b.txt", 0}}), 0);
  EXPECT_TRUE(kt::UnzipOk(zip));
  EXPECT_EQ(k.Count(), 5);
  EXPECT_EQ(ReadBytes(root + "/share/Trash/files/t.zip"), before);
  EXPECT_TRUE(fs::is_empty(mnt));
  // Nothing but the archive and the sources beside it.
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_TRUE(e.path().filename() == "t.zip" || e.is_directory()) << e.path();
}

TEST_F(Keeper, DeletingDiskFiles) {
  TZipKeeper k;
  WriteFile(root + "/gone.txt", "g");
  WriteFile(root + "/kept.txt", "k");
  EXPECT_EQ(k.DeleteDiskFile(root + "/missing.txt", htdFinal), -1);
  EXPECT_EQ(k.DeleteDiskFile(root + "/gone.txt", htdFinal), 0);
  EXPECT_FALSE(fs::exists(root + "/gone.txt"));
  EXPECT_EQ(k.DeleteDiskFile(root + "/kept.txt", htdAllowUndo), 0);
  EXPECT_FALSE(fs::exists(root + "/kept.txt"));
  EXPECT_EQ(qp::test::ReadFile(root + "/share/Trash/files/kept.txt"), "k");
  EXPECT_TRUE(fs::exists(root + "/share/Trash/info/kept.txt.trashinfo"));
}

TEST(KeeperProperties, SettersWithRules) {
  TZipKeeper k;
  k.SetPasswordReqCount(40);
  EXPECT_EQ(k.PasswordReqCount(), 15u);
  k.SetExtAddStoreSuffixes("gif,.PNG;tar");
  EXPECT_EQ(k.ExtAddStoreSuffixes(), ".gif:.png:.tar:");
  EXPECT_TRUE(k.AddStoreSuffixes().Contains(assEXT));
  k.SetExtAddStoreSuffixes("");
  EXPECT_FALSE(k.AddStoreSuffixes().Contains(assEXT));
  EXPECT_EQ(k.VersionInfo(), "1.72");
  TMZipDataList list(2);
  list.Items(1).FileName = "Docs/A.txt";
  EXPECT_EQ(list.IndexOf("docs/a.TXT"), 1u);
  EXPECT_THROW(list.Items(2), std::out_of_range);
  EXPECT_THROW(list.IndexOf("none"), EZipKeeper);
  EXPECT_EQ(ZipKeeperMessage(11048), "Span not supported");
  EXPECT_EQ(std::string(EZipKeeper(ZK_NTH_DISK, 3).what()),
            "This is the 3th disk in a backup set,\nplease insert the last disk of this set");
}

// Zip64 blocks in the local headers alone, as python's zipfile writes them with force_zip64:
// sizes $FFFFFFFF there (the central header has them), or sizes left to a descriptor whose
// sizes are then 8 bytes each. The rename copies both whole.
TEST_F(Keeper, RenameKeepsLocalZip64Blocks) {
  std::vector<uint8_t> zip;
  std::vector<uint8_t> dir;
  const auto put = [](std::vector<uint8_t>& B, uint64_t V, int Width) {
    for (int i = 0; i < Width; ++i) B.push_back(static_cast<uint8_t>(V >> (8 * i)));
  };
  const std::vector<std::pair<std::string, bool>> files = {{"a.txt", false}, {"docs/b.txt", true}};
  for (const auto& [name, streamed] : files) {
    const std::string data = "stored text of " + name + "\n";
    const uint32_t crc = qp::prim::Crc32Update(0, data.data(), data.size());
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    put(zip, SigLocal, 4);
    put(zip, 45, 2);
    put(zip, streamed ? 8 : 0, 2);
    put(zip, 0, 2);                               // stored
    put(zip, 0x21000000, 4);
    put(zip, streamed ? 0 : crc, 4);
    put(zip, streamed ? 0 : 0xFFFFFFFF, 4);
    put(zip, streamed ? 0 : 0xFFFFFFFF, 4);
    put(zip, name.size(), 2);
    put(zip, 20, 2);
    zip.insert(zip.end(), name.begin(), name.end());
    put(zip, Zip64ExtraId, 2);
    put(zip, 16, 2);
    put(zip, streamed ? 0 : data.size(), 8);
    put(zip, streamed ? 0 : data.size(), 8);
    zip.insert(zip.end(), data.begin(), data.end());
    if (streamed) {
      put(zip, SigSpanMarker, 4);
      put(zip, crc, 4);
      put(zip, data.size(), 8);
      put(zip, data.size(), 8);
    }
    put(dir, SigCentral, 4);
    put(dir, 0x032D, 2);
    put(dir, 45, 2);
    put(dir, streamed ? 8 : 0, 2);
    put(dir, 0, 2);
    put(dir, 0x21000000, 4);
    put(dir, crc, 4);
    put(dir, data.size(), 4);
    put(dir, data.size(), 4);
    put(dir, name.size(), 2);
    put(dir, 0, 2);
    put(dir, 0, 2);
    put(dir, 0, 2);
    put(dir, 0, 2);
    put(dir, 0100644u << 16, 4);
    put(dir, offset, 4);
    dir.insert(dir.end(), name.begin(), name.end());
  }
  const uint32_t dirAt = static_cast<uint32_t>(zip.size());
  zip.insert(zip.end(), dir.begin(), dir.end());
  put(zip, SigEnd, 4);
  put(zip, 0, 4);
  put(zip, files.size(), 2);
  put(zip, files.size(), 2);
  put(zip, dir.size(), 4);
  put(zip, dirAt, 4);
  put(zip, 0, 2);
  const std::string path = root + "/local64.zip";
  WriteFile(path, zip);
  ASSERT_TRUE(kt::UnzipOk(path));
  TZipKeeper k;
  Quiet(k);
  k.SetHowToDelete(htdFinal);
  k.SetZipFileName(path);
  ASSERT_EQ(k.RenameEntries({{"a.txt", "renamed.txt", 0}, {"docs/", "papers/", 0}}), 0) << k.Message();
  EXPECT_TRUE(kt::UnzipOk(path));
  EXPECT_EQ(kt::ZipnoteNames(path), (std::vector<std::string>{"renamed.txt", "papers/b.txt"}));
  EXPECT_EQ(ReadBytes(path).size(), zip.size() + 16);  // every byte kept; both names longer, twice each
}
