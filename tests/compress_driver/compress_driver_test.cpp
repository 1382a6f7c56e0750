// Runs of the compression driver through a fake format writer: adding, refreshing, moving,
// deleting and listing over a temporary archive, stored names, renames, and the promise that
// a failed or cancelled run leaves the target byte for byte as it was and deletes no source.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine/crypt/Crypt.h"
#include "engine/crypt/AES.h"
#include "engine/io/DiskManager.h"
#include "engine/write/SourceFile.h"
#include "fake_writer.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using fake::Entry;
using fake::TFakeWriter;

namespace {

using qp::test::RandomBytes;
using qp::test::SetFileTime;
using qp::test::WriteFileMakingFolders;

// Repeats a 45-byte sentence and cuts it to exactly n bytes: Text(100) takes three copies, 135
// bytes, and keeps 100. The result compresses well, and a shorter text is a prefix of a longer
// one, so versions of a file in these tests differ by their length.
std::vector<uint8_t> Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "the quick brown fox jumps over the lazy dog, ";
  return std::vector<uint8_t>(s.begin(), s.begin() + static_cast<long>(n));
}

// Each test gets its own root with src for the sources and out for the archive. Tests that need
// another target assign archive before they call Configure, which copies the path into the writer.
class CompressDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qp_cd_XXXXXX";
    root = mkdtemp(tmpl);
    src = root / "src";
    fs::create_directories(src);
    archive = (root / "out" / "test.qpf").string();
    fs::create_directories(root / "out");
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // end the test program from within the teardown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A writer set up for a run over src/*.
  void Configure(TFakeWriter& w, TSwitch sw = swAdd) {
    // Temporaries go into the same folder as the archive, which lets FilesInOut notice one that
    // was left behind.
    w.SetTempDir((root / "out").string());
    w.SetArchiveFile(archive);
    w.SetFileSpec({(src / "*").string()});
    w.SetSwitch(sw);
    w.SetDeleteOptions(doFinal);
    // Codes and file names pile up in the fixture over several writers. A test that runs more than
    // one must clear errors in between, or Has may find a code from an earlier run. The handler
    // holds this, so the writer must not outlive the fixture.
    w.OnError = [this](TObject*, const std::string& f, const std::string&, const std::string&, int code) {
      errors.push_back(code);
      errorFiles.push_back(f);
    };
  }

  std::vector<Entry> Entries() {
    std::vector<Entry> e;
    // EXPECT does not stop the caller: with a missing or damaged archive the failure is recorded
    // and whatever was parsed is returned, so callers check sizes with ASSERT before they index.
    EXPECT_TRUE(fake::Parse(fake::ReadFile(archive), e));
    return e;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (auto& e : Entries()) n.push_back(e.Name);
    std::sort(n.begin(), n.end());
    return n;
  }
  // The pointer leads into the vector passed in. A temporary, as in Find(Entries(), "a.txt"), is
  // good only to the end of that full expression; keep the vector in a variable to use the entry
  // longer. Null means that no entry has exactly this name.
  const Entry* Find(const std::vector<Entry>& es, const std::string& name) {
    for (auto& e : es)
      if (e.Name == name) return &e;
    return nullptr;
  }
  bool Has(int code) const { return std::find(errors.begin(), errors.end(), code) != errors.end(); }
  // Nothing but the archive is left in its folder (no temporary survives).
  size_t FilesInOut() const {
    // Counts folders as well as files, but does not descend. After a good run the count is 1;
    // after a cancelled first run, with no archive before, it is 0.
    size_t n = 0;
    for (auto& p : fs::directory_iterator(root / "out")) {
      (void)p;
      ++n;
    }
    return n;
  }

  // An archive of three files made by a first run.
  void MakeBase() {
    WriteFileMakingFolders(src / "a.txt", Text(5000));
    WriteFileMakingFolders(src / "b.bin", RandomBytes(3000));
    WriteFileMakingFolders(src / "sub" / "c.txt", Text(100));
    TFakeWriter w;
    Configure(w);
    // ASSERT inside a helper returns from the helper only; the calling test goes on after a
    // failure here.
    ASSERT_EQ(w.Compress(), 3);
    errors.clear();
  }

  fs::path root, src;
  std::string archive;
  std::vector<int> errors;
  std::vector<std::string> errorFiles;
};

// ---- names and properties ---------------------------------------------------------------------

TEST(StoredNames, ModesTable) {
  // Each row gives the mode, the path on disk, the base folder with its trailing slash, and the
  // name expected in the archive. For example, sdRelative takes "/a/b/" off "/a/b/c/f.txt" and
  // leaves "c/f.txt", while sdRelativeStoreStart keeps the base's last folder and gives
  // "b/c/f.txt".
  struct Case {
    TStoredDirNames mode;
    std::string name, base, stored;
  };
  const Case cases[] = {
      {sdNone, "/a/b/c/f.txt", "/a/b/", "f.txt"},
      {sdAbsolute, "/a/b/c/f.txt", "/a/b/", "a/b/c/f.txt"},  // never from the root
      {sdAbsoluteNoDrv, "/a/b/c/f.txt", "/a/b/", "a/b/c/f.txt"},
      {sdAbsoluteNoRoot, "/dir/f.txt", "", "dir/f.txt"},
      {sdRelative, "/a/b/c/f.txt", "/a/b/", "c/f.txt"},
      {sdRelative, "/a/B/c/f.txt", "/a/b/", "c/f.txt"},       // without regard to case
      {sdRelative, "/x/c/f.txt", "/a/b/", "x/c/f.txt"},      // outside the base
      {sdRelativeStoreStart, "/a/b/c/f.txt", "/a/b/", "b/c/f.txt"},
      {sdExplorer_Auto, "/a/b/c/f.txt", "/a/b/", "c/f.txt"},
      // No "." or ".." component and no empty one is ever stored.
      {sdRelative, "./a.txt", "", "a.txt"},
      {sdRelative, "/w/./a.txt", "/w/", "a.txt"},
      {sdRelative, "/w/x/./y//a.txt", "/w/", "x/y/a.txt"},
      {sdRelative, "/w/../up/a.txt", "/w/", "up/a.txt"},
      {sdRelative, "/w/x/../a.txt", "/w/", "x/a.txt"},
      {sdAbsolute, "/a/../../etc/f", "", "a/etc/f"},
      {sdRelative, "/w/sub/", "/w/", "sub/"},  // a folder keeps its "/"
      {sdRelative, "/w/./", "/w/", ""},         // the base itself: nothing to store
  };
  for (const auto& c : cases) {
    TFakeWriter w;
    w.SetStoredDirNames(c.mode);
    std::string s;
    w.MakeStoredName(c.name, c.base, s);
    EXPECT_EQ(s, c.stored) << EnumName(c.mode) << " " << c.name;
  }
}

TEST(StoredNames, AddIntoFolderGlobals) {
  TFakeWriter w;
  std::string s;
  w.SetStoredDirNames(sdExplorer_Auto);
  // A global that outlives this writer, so it is cleared after use; otherwise later tests would
  // store their names below "into/here". It is given without a final slash, and the separator is
  // added when the names are joined.
  StoredNameBaseFolder = "into/here";
  w.MakeStoredName("/a/b/c/f.txt", "/a/b/", s);
  EXPECT_EQ(s, "into/here/c/f.txt");
  StoredNameBaseFolder.clear();

  w.SetStoredDirNames(sdExplorer_UserDefineDefaultDir);
  w.DefaultDir = "/home/u/";
  w.Explorer() = "/other/";
  // Unlike StoredNameBaseFolder, this prefix carries its own final slash. "/home/u/docs/f.txt"
  // loses DefaultDir and becomes "docs/f.txt", then "pre/docs/f.txt".
  AddIntoFolderPrefix = "pre/";
  w.MakeStoredName("/home/u/docs/f.txt", "", s);
  EXPECT_EQ(s, "pre/docs/f.txt");
  w.MakeStoredName("/other/x/f.txt", "", s);  // not under DefaultDir: the explorer base goes
  EXPECT_EQ(s, "pre/x/f.txt");
  w.MakeStoredName("/home/u/f.txt", "/home/u/", s);  // base equals DefaultDir
  EXPECT_EQ(s, "pre/f.txt");
  // A prefix of just "/" must add nothing, since a stored name never starts at the root.
  AddIntoFolderPrefix = "/";
  w.MakeStoredName("/home/u/f.txt", "", s);
  EXPECT_EQ(s, "f.txt");
  AddIntoFolderPrefix.clear();
}

TEST(StoredNames, DefaultExtAndArchiveFile) {
  TFakeWriter w;
  // The folder does not exist and need not: this test handles names only and never runs the
  // writer.
  w.SetArchiveFile("/tmp/qp_nowhere/a/b");
  EXPECT_EQ(w.ArchiveFile(), "/tmp/qp_nowhere/a/b.qpf");
  // The extension is put into lower case, given a dot and cut to three letters, so "ZIPX" turns
  // into ".zip".
  w.SetDefaultExt("ZIPX");
  EXPECT_EQ(w.DefaultExt(), ".zip");
  EXPECT_EQ(w.ArchiveFile(), "/tmp/qp_nowhere/a/b.zip");  // the old default extension follows
  w.SetDefaultExt("tar");
  EXPECT_EQ(w.DefaultExt(), ".tar");
  EXPECT_EQ(w.ArchiveFile(), "/tmp/qp_nowhere/a/b.tar");
  w.SetArchiveFile("/tmp/qp_nowhere/x.dat");
  // A dot with nothing behind it counts as no extension, which brings the writer's own ".qpf"
  // back.
  w.SetDefaultExt(".");
  EXPECT_EQ(w.DefaultExt(), ".qpf");
  EXPECT_EQ(w.ArchiveFile(), "/tmp/qp_nowhere/x.dat");  // another extension stays

  std::vector<std::string> ext;
  FillArchiveExtensions(ext);
  ASSERT_EQ(ext.size(), 33u);
  EXPECT_EQ(ext.front(), ".ace");
  EXPECT_EQ(ext.back(), ".vov");
  // A new writer starts with this same list, so files with these extensions are stored without
  // compression unless the list is changed.
  EXPECT_EQ(w.StoreFilesOfType(), ext);

  w.SetCompressMethod(cmLzx);  // not allowed: kept
  EXPECT_EQ(w.CompressMethod(), cmDeflate);
  w.SetCompressMethod(cmStore);
  EXPECT_EQ(w.CompressMethod(), cmStore);
}

// ---- adding ---------------------------------------------------------------------------------

TEST_F(CompressDriver, AddNewArchiveMethodsAndData) {
  // The contents steer the choice of method: long text shrinks under deflate, random bytes do not,
  // and three bytes are too few to gain anything.
  const auto text = Text(20000), noise = RandomBytes(4000), tiny = Text(3);
  WriteFileMakingFolders(src / "a.txt", text);
  WriteFileMakingFolders(src / "noise.bin", noise);
  WriteFileMakingFolders(src / "tiny.txt", tiny);
  WriteFileMakingFolders(src / "empty.txt", "");
  WriteFileMakingFolders(src / "inner.zip", Text(3000));
  WriteFileMakingFolders(src / "sub" / "deep" / "c.txt", text);
  fs::create_directories(src / "emptydir");
  TFakeWriter w;
  Configure(w);
  w.SetStoreEmptySubDirs(true);
  w.SetAttributes(w.Attributes() + TvovFileAttributes{fsDirectory});
  std::vector<std::string> begun, ended;
  w.OnBegin = [&](TObject*, const std::string& n, int, bool&) { begun.push_back(n); };
  // Six files and one empty folder. The folder src/sub gets no entry of its own, because it is not
  // empty.
  ASSERT_EQ(w.Compress(), 7);
  EXPECT_TRUE(errors.empty());
  const auto es = Entries();
  ASSERT_EQ(es.size(), 7u);
  std::vector<uint8_t> d;
  // Looks up one entry and compares its method, 8 for deflated or 0 for stored, and its unpacked
  // bytes. A failing ASSERT leaves only this lambda, so the checks after it still run.
  auto check = [&](const std::string& name, uint16_t method, const std::vector<uint8_t>& want) {
    const Entry* e = Find(es, name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->Method, method) << name;
    ASSERT_TRUE(fake::Data(*e, d)) << name;
    EXPECT_EQ(d, want) << name;
  };
  check("a.txt", 8, text);
  check("noise.bin", 0, noise);   // deflate grew it: stored
  check("tiny.txt", 0, tiny);     // small file deflated in memory, then stored
  check("empty.txt", 0, {});
  check("inner.zip", 0, Text(3000));  // an archive extension is stored
  check("sub/deep/c.txt", 8, text);
  // A folder's entry is told from a file's by the slash at the end of its name.
  const Entry* dir = Find(es, "emptydir/");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->Size, 0u);
  // The CRC-32 of no bytes at all is 0.
  EXPECT_EQ(Find(es, "empty.txt")->Crc, 0u);
  EXPECT_EQ(FilesInOut(), 1u);
}

TEST_F(CompressDriver, StoredLevelStoresEverything) {
  WriteFileMakingFolders(src / "a.txt", Text(20000));
  TFakeWriter w;
  Configure(w);
  // The same 20000 bytes of text are deflated in the test before this one, so method 0 here can
  // come only from the level.
  w.SetDeflateType(dtDeflateS);
  ASSERT_EQ(w.Compress(), 1);
  EXPECT_EQ(Entries()[0].Method, 0);
  EXPECT_EQ(w.CompressMethod(), cmDeflate);  // the method of the run comes back
}

TEST_F(CompressDriver, SameStoredNameTwiceIsTakenOnce) {
  WriteFileMakingFolders(src / "a.txt", Text(100));
  TFakeWriter w;
  Configure(w);
  // Both patterns reach a.txt. A second entry with the same stored name would make the archive
  // ambiguous, so the file is counted and written once.
  w.SetFileSpec({(src / "*.txt").string(), (src / "a.txt").string()});
  EXPECT_EQ(w.Compress(), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(CompressDriver, AddToExistingKeepsOldEntriesByteForByte) {
  MakeBase();
  const auto before = Entries();
  WriteFileMakingFolders(src / "new.txt", Text(700));
  TFakeWriter w;
  Configure(w);
  EXPECT_EQ(w.Compress(), 1);  // unchanged files are not added again
  const auto after = Entries();
  ASSERT_EQ(after.size(), 4u);
  for (const auto& b : before) {
    const Entry* a = Find(after, b.Name);
    ASSERT_NE(a, nullptr);
    // Comparing the packed bytes, not the unpacked ones, shows that old entries are copied as they
    // are and not compressed again.
    EXPECT_EQ(a->Raw, b.Raw);
    EXPECT_EQ(a->Crc, b.Crc);
  }
  std::vector<uint8_t> d;
  ASSERT_TRUE(fake::Data(*Find(after, "new.txt"), d));
  EXPECT_EQ(d, Text(700));
}

TEST_F(CompressDriver, ReplaceRenameOrKeepAChangedFile) {
  MakeBase();
  // The three blocks below share one archive and build on each other: the entry holds 5000 bytes
  // after the first, 6000 after the second and 7000 after the third.
  WriteFileMakingFolders(src / "a.txt", Text(6000));  // changed size
  {
    // No handler: reported, the old entry stays.
    TFakeWriter w;
    Configure(w);
    EXPECT_EQ(w.Compress(), 0);
    EXPECT_TRUE(Has(ERR_REQUIRED_EVENT));
    std::vector<uint8_t> d;
    ASSERT_TRUE(fake::Data(*Find(Entries(), "a.txt"), d));
    EXPECT_EQ(d, Text(5000));
  }
  {
    // Refused, then renamed through the rename event: both versions kept.
    TFakeWriter w;
    Configure(w);
    w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t old,
                         int64_t nw, int, int, bool& replace) {
      // The sizes arrive with the archived one first and the one on disk second.
      EXPECT_EQ(old, 5000);
      EXPECT_EQ(nw, 6000);
      replace = false;
    };
    int rounds = 0;
    w.OnRenameDupeFile = [&](TObject*, const std::string& name, std::string& newName, bool& rename) {
      EXPECT_EQ(name, "a.txt");
      ++rounds;
      // "sub/c.txt" is already an entry from MakeBase, so the writer has to ask a second time;
      // "a-old.txt" is free and ends the questions. Here it is the old entry that takes the new
      // name, while the changed file is stored as "a.txt".
      newName = rounds == 1 ? "sub/c.txt" : "a-old.txt";  // the first proposal is taken
      rename = true;
    };
    // The count covers files that were compressed; the entry that merely got another name is not
    // part of it.
    EXPECT_EQ(w.Compress(), 1);
    EXPECT_EQ(rounds, 2);
    const auto es = Entries();
    std::vector<uint8_t> d;
    ASSERT_TRUE(fake::Data(*Find(es, "a-old.txt"), d));
    EXPECT_EQ(d, Text(5000));
    ASSERT_TRUE(fake::Data(*Find(es, "a.txt"), d));
    EXPECT_EQ(d, Text(6000));
    EXPECT_EQ(es.size(), 4u);
  }
  WriteFileMakingFolders(src / "a.txt", Text(7000));
  {
    TFakeWriter w;
    Configure(w);
    w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                         int, int, bool& replace) { replace = true; };
    EXPECT_EQ(w.Compress(), 1);
    std::vector<uint8_t> d;
    ASSERT_TRUE(fake::Data(*Find(Entries(), "a.txt"), d));
    EXPECT_EQ(d, Text(7000));
    // Replacing swaps one entry for another, so the four entries left by the block before remain
    // four.
    EXPECT_EQ(Entries().size(), 4u);
  }
}

TEST_F(CompressDriver, ReplacingFileThatCannotBeReadKeepsTheOldEntry) {
  MakeBase();
  WriteFileMakingFolders(src / "a.txt", Text(6000));
  TFakeWriter w;
  Configure(w);
  w.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                       int, int, bool& replace) { replace = true; };
  // The file vanishes between the scan and its compression.
  w.OnBegin = [&](TObject*, const std::string& n, int, bool&) {
    // OnBegin comes after the scan has accepted the file and before it is opened, so removing it
    // here makes the opening fail at a point where the old entry was already due to be replaced.
    if (n == "a.txt") fs::remove(src / "a.txt");
  };
  // A second file that can be added, so the run has something to commit in spite of the failure:
  // three old entries and z.txt make the four expected below.
  WriteFileMakingFolders(src / "z.txt", Text(10));
  w.Compress();
  EXPECT_TRUE(Has(ERR_OPENING_FILE));
  const auto es = Entries();
  std::vector<uint8_t> d;
  ASSERT_NE(Find(es, "a.txt"), nullptr);
  ASSERT_TRUE(fake::Data(*Find(es, "a.txt"), d));
  EXPECT_EQ(d, Text(5000));
  EXPECT_EQ(es.size(), 4u);
}

TEST_F(CompressDriver, SourceGrowingWhileCompressedIsNotWritten) {
  // One MiB is enough for progress to be reported while the file is still being read, which is the
  // moment the test needs.
  WriteFileMakingFolders(src / "big.txt", Text(1 << 20));
  WriteFileMakingFolders(src / "small.txt", Text(100));
  TFakeWriter w;
  Configure(w);
  bool grown = false;
  w.OnProgress = [&](TObject* s, uint8_t, uint8_t) {
    // The sender is the writer itself. The flag limits the change to one, and the name check keeps
    // small.txt from setting it off.
    if (grown || static_cast<TFakeWriter*>(s)->CurrentFileName() != "big.txt") return;
    grown = true;
    std::ofstream(src / "big.txt", std::ios::binary | std::ios::app) << "more";
  };
  // big.txt was partly read by then, yet it must leave no entry; small.txt is still added, so one
  // changing file does not stop the run.
  EXPECT_EQ(w.Compress(), 1);
  EXPECT_TRUE(grown);
  EXPECT_TRUE(Has(25236));
  EXPECT_EQ(Names(), std::vector<std::string>{"small.txt"});
}

// The writers' source stream: the bytes of files around its buffer's size, read in one pass
// and again after a seek back, and the size it reports once a file grew or shrank after it was
// opened (what tells the writer that the entry would not match its file).
TEST_F(CompressDriver, SourceStreamReadsRereadsAndSeesTheFileChange) {
  // The sizes lie just below, at and just above the buffer's size, and at three buffers and a rest
  // of 7 bytes, where a fault in refilling would show.
  constexpr int64_t B = TSourceFileStream::BufferSize;
  enum TChange { kNone, kGrow, kShrink };
  struct TCase {
    int64_t Size;
    TChange Change;
  };
  const TCase cases[] = {{0, kNone},      {1, kNone},      {1000, kNone},  {B - 1, kNone}, {B, kNone},
                         {B + 1, kNone},  {3 * B + 7, kNone}, {1000, kGrow}, {B, kGrow},  {3 * B + 7, kGrow},
                         {1000, kShrink}, {3 * B + 7, kShrink}};
  // One buffer lent to the stream of each case in turn, so bytes left by the case before must not
  // show up in the next.
  std::vector<uint8_t> shared;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + " change " + std::to_string(c.Change));
    const fs::path f = src / "s.bin";
    const std::vector<uint8_t> data = RandomBytes(static_cast<size_t>(c.Size), static_cast<unsigned>(c.Size));
    WriteFileMakingFolders(f, data);
    TSourceFileStream s(&shared);
    ASSERT_TRUE(s.Open(f.string()));
    EXPECT_EQ(s.Size(), c.Size);
    // The unnamed stream is closed at the end of this statement, so the four bytes are in the file
    // before the copying starts.
    if (c.Change == kGrow) std::ofstream(f, std::ios::binary | std::ios::app) << "more";
    if (c.Change == kShrink) fs::resize_file(f, static_cast<uintmax_t>(c.Size / 2));
    TMemoryStream32 out;
    int64_t copied = -1;
    try {
      // A count of 0 copies the whole source. If the file has become shorter, the copy throws, and
      // Done tells how many bytes had arrived by then.
      copied = out.CopyFrom(s, 0);
    } catch (const EReadError& e) {
      copied = e.Done;
    }
    // For 1000 bytes: growing gives 1004 now but still 1000 copied, because the copy keeps to the
    // size seen at opening; shrinking gives 500 for both.
    const int64_t now = c.Change == kGrow ? c.Size + 4 : c.Change == kShrink ? c.Size / 2 : c.Size;
    EXPECT_EQ(copied, std::min(c.Size, now));
    EXPECT_EQ(s.Size(), now);  // a writer compares this with the size it began with
    if (copied > 0) {
      EXPECT_EQ(std::memcmp(out.Memory(), data.data(), static_cast<size_t>(copied)), 0);
    }
    if (c.Change != kNone) continue;
    s.SetPosition(c.Size / 3);
    // One byte more than is left, so the read runs into the end and must return the shorter count.
    // For 1000 bytes it starts at 333, asks for 668 and gets 667.
    std::vector<uint8_t> rest(static_cast<size_t>(c.Size - c.Size / 3) + 1);
    EXPECT_EQ(s.Read(rest.data(), static_cast<int32_t>(rest.size())), c.Size - c.Size / 3);
    EXPECT_TRUE(std::equal(data.begin() + c.Size / 3, data.end(), rest.begin()));
    EXPECT_EQ(s.Position(), c.Size);
  }
  TSourceFileStream folder;
  EXPECT_FALSE(folder.Open(src.string()));
  TSourceFileStream missing;
  EXPECT_FALSE(missing.Open((src / "none").string()));
}

// ---- refreshing -----------------------------------------------------------------------------

TEST_F(CompressDriver, RefreshOnlyNewerFilesInPlace) {
  WriteFileMakingFolders(src / "a.txt", Text(5000));
  WriteFileMakingFolders(src / "b.txt", Text(50));
  WriteFileMakingFolders(src / "c.txt", Text(70));
  const time_t t0 = 1600000000;
  // One fixed time for the three sources, so that "newer" and "older" below depend on the times
  // set here and not on how fast the test runs.
  for (auto n : {"a.txt", "b.txt", "c.txt"}) SetFileTime(src / n, t0);
  {
    TFakeWriter w;
    Configure(w);
    ASSERT_EQ(w.Compress(), 3);
  }
  const auto base = Entries();
  const auto bytes = fake::ReadFile(archive);
  {
    // Nothing newer: nothing to do, the archive stays as it was.
    TFakeWriter w;
    Configure(w, swRefresh);
    EXPECT_EQ(w.Compress(), 0);
    // Having nothing to refresh is also reported through OnError, with its own code, and not just
    // by the count of 0.
    EXPECT_TRUE(Has(25272));
    EXPECT_EQ(fake::ReadFile(archive), bytes);
  }
  WriteFileMakingFolders(src / "b.txt", Text(90));
  // Writing a file sets its time to now, so the wanted time has to be set after the write.
  SetFileTime(src / "b.txt", t0 + 100);
  WriteFileMakingFolders(src / "c.txt", Text(95));
  SetFileTime(src / "c.txt", t0 - 100);  // older: left alone
  WriteFileMakingFolders(src / "new.txt", Text(10));  // refresh never adds
  TFakeWriter w;
  Configure(w, swRefresh);
  EXPECT_EQ(w.Compress(), 1);
  const auto es = Entries();
  ASSERT_EQ(es.size(), 3u);
  // Compared by index and not through Find, since the point is the order: a refreshed entry must
  // not move to the end.
  EXPECT_EQ(es[0].Name, base[0].Name);  // same place in the archive
  EXPECT_EQ(es[1].Name, base[1].Name);
  EXPECT_EQ(es[2].Name, base[2].Name);
  std::vector<uint8_t> d;
  ASSERT_TRUE(fake::Data(*Find(es, "b.txt"), d));
  EXPECT_EQ(d, Text(90));
  ASSERT_TRUE(fake::Data(*Find(es, "c.txt"), d));
  EXPECT_EQ(d, Text(70));
}

TEST_F(CompressDriver, RefreshingFileThatCannotBeReadKeepsTheOldEntry) {
  WriteFileMakingFolders(src / "a.txt", Text(5000));
  WriteFileMakingFolders(src / "b.txt", Text(50));
  SetFileTime(src / "a.txt", 1600000000);
  SetFileTime(src / "b.txt", 1600000000);
  {
    TFakeWriter w;
    Configure(w);
    ASSERT_EQ(w.Compress(), 2);
  }
  const auto before = Entries();
  WriteFileMakingFolders(src / "a.txt", Text(5100));
  WriteFileMakingFolders(src / "b.txt", Text(60));
  SetFileTime(src / "a.txt", 1600000500);
  SetFileTime(src / "b.txt", 1600000500);
  TFakeWriter w;
  Configure(w, swRefresh);
  w.OnBegin = [&](TObject*, const std::string& n, int, bool&) {
    // a.txt was chosen for refreshing because it is newer, and then disappears before it is
    // opened. The run must fall back to the old entry while b.txt is still refreshed.
    if (n == "a.txt") fs::remove(src / "a.txt");
  };
  EXPECT_EQ(w.Compress(), 1);
  const auto es = Entries();
  ASSERT_EQ(es.size(), 2u);
  std::vector<uint8_t> d;
  ASSERT_TRUE(fake::Data(*Find(es, "a.txt"), d));
  EXPECT_EQ(d, Text(5000));
  // The old entry is carried over packed, byte for byte.
  EXPECT_EQ(Find(es, "a.txt")->Raw, Find(before, "a.txt")->Raw);
  ASSERT_TRUE(fake::Data(*Find(es, "b.txt"), d));
  EXPECT_EQ(d, Text(60));
}

TEST_F(CompressDriver, RefreshOrDeleteNeedAnExistingArchive) {
  for (TSwitch sw : {swRefresh, swDelete}) {
    errors.clear();
    TFakeWriter w;
    Configure(w, sw);
    EXPECT_EQ(w.Compress(), 0);
    EXPECT_TRUE(Has(26859));
    // These two switches work on entries that exist already, so the run must not leave an empty
    // archive behind either.
    EXPECT_FALSE(fs::exists(archive));
  }
}

// ---- moving ---------------------------------------------------------------------------------

TEST_F(CompressDriver, MoveDeletesSourcesAfterTheCommitOnly) {
  WriteFileMakingFolders(src / "a.txt", Text(100));
  WriteFileMakingFolders(src / "b.txt", Text(200));
  WriteFileMakingFolders(src / "keep.txt", Text(300));
  TFakeWriter w;
  Configure(w, swMove);
  std::vector<std::pair<int, int>> counts;
  bool archiveThere = false;
  w.OnDeleteFile = [&](TObject*, const std::string&, int count, int max) {
    counts.emplace_back(count, max);
    // An archive without entries is just a 12-byte end record, so a larger size means that the new
    // entries are in the target by the time a source is deleted.
    archiveThere = fake::ReadFile(archive).size() > 12;  // the new archive is in place first
  };
  // Setting extract to false leaves the file out of the run; it is then neither stored nor
  // deleted.
  w.OnBegin = [](TObject*, const std::string& n, int, bool& extract) { extract = n != "keep.txt"; };
  EXPECT_EQ(w.Compress(), 2);
  // The count starts at 1, and the maximum is the number of files to be deleted, 2, not the 3 that
  // were scanned.
  EXPECT_EQ(counts, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_TRUE(archiveThere);
  EXPECT_FALSE(fs::exists(src / "a.txt"));
  EXPECT_FALSE(fs::exists(src / "b.txt"));
  EXPECT_TRUE(fs::exists(src / "keep.txt"));  // vetoed: stays on disk
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(CompressDriver, MoveChecksAgainstTheCommittedArchive) {
  WriteFileMakingFolders(src / "a.txt", Text(100));
  WriteFileMakingFolders(src / "b.txt", Text(100));
  TFakeWriter w;
  Configure(w, swMove);
  // A writer that leaves b.txt out of its directory: b.txt must not be deleted.
  struct Dropper : TFakeWriter {
    // Drops the header just before the directory is written, when the data of b.txt has already
    // been compressed. The run therefore still counts 2 files, but the finished archive does not
    // list b.txt, and the deletion has to go by that archive and not by the count.
    bool FinishArchive(TStream32* o, TStream32* n, TCompressHeaderList& l) override {
      for (int i = 0; i < l.Count(); ++i)
        if (l.Name(i) == "b.txt") l.GetItem(i)->Action = caDrop;
      return TFakeWriter::FinishArchive(o, n, l);
    }
  } d;
  Configure(d, swMove);
  EXPECT_EQ(d.Compress(), 2);
  EXPECT_FALSE(fs::exists(src / "a.txt"));
  EXPECT_TRUE(fs::exists(src / "b.txt"));
}

// ---- deleting and listing --------------------------------------------------------------------

TEST_F(CompressDriver, DeleteEntriesAndDeleteAll) {
  MakeBase();
  const auto before = Entries();
  {
    TFakeWriter w;
    Configure(w, swDelete);
    // When deleting, the patterns are matched against stored names and not against files on disk.
    // "*.txt" also reaches "sub/c.txt", so two entries go.
    w.SetFileSpec({"*.txt"});
    std::vector<std::string> gone;
    w.OnDeleteFile = [&](TObject*, const std::string& n, int count, int max) {
      gone.push_back(n);
      EXPECT_EQ(max, 2);
      EXPECT_EQ(count, static_cast<int>(gone.size()));
    };
    EXPECT_EQ(w.Compress(), 2);
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"a.txt", "sub/c.txt"}));
    const auto es = Entries();
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].Name, "b.bin");
    // The surviving entry is copied packed, without being compressed again.
    EXPECT_EQ(es[0].Raw, Find(before, "b.bin")->Raw);
  }
  {
    TFakeWriter w;
    Configure(w, swDelete);
    w.SetFileSpec({"*"});
    EXPECT_EQ(w.Compress(), 1);
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(fake::ReadFile(archive).size(), 12u);  // only an empty end record
  }
}

TEST_F(CompressDriver, ListThroughOnRead) {
  MakeBase();
  const auto bytes = fake::ReadFile(archive);
  TFakeWriter w;
  Configure(w, swRead);
  std::vector<int> nums;
  w.OnRead = [&](TObject*, int64_t, int n) { nums.push_back(n); };
  // Listing returns 0 although three entries are read, because no file is processed; the entries
  // arrive through OnRead, numbered from 1.
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_EQ(nums, (std::vector<int>{1, 2, 3}));
  TFakeWriter w2;
  Configure(w2, swRead);
  // Without an OnRead handler there is nowhere to send the entries, so the run reports the missing
  // event.
  w2.Compress();
  EXPECT_TRUE(Has(ERR_REQUIRED_EVENT));
  EXPECT_EQ(fake::ReadFile(archive), bytes);
}

// ---- failures and cancel leave the target as it was ---------------------------------------------

TEST_F(CompressDriver, FailedDirectoryWriteLeavesTargetAndSources) {
  MakeBase();
  const auto bytes = fake::ReadFile(archive);
  WriteFileMakingFolders(src / "new.txt", Text(1000));
  // The two ways a format writer can fail at the end, a write error and a plain false. Only the
  // first must report ERR_WRITING_FILE; both must leave the target and the sources alone.
  for (int mode = 0; mode < 2; ++mode) {
    errors.clear();
    TFakeWriter w;
    Configure(w, swMove);
    w.FailFinish = mode == 0;
    w.FinishReturnsFalse = mode == 1;
    int deleted = 0;
    w.OnDeleteFile = [&](TObject*, const std::string&, int, int) { ++deleted; };
    EXPECT_EQ(w.Compress(), 0);
    if (mode == 0) {
      EXPECT_TRUE(Has(ERR_WRITING_FILE));
    }
    EXPECT_EQ(fake::ReadFile(archive), bytes);
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(fs::exists(src / "new.txt"));
    // a.txt is already in the archive from MakeBase, yet a move that was not committed must not
    // delete it either.
    EXPECT_TRUE(fs::exists(src / "a.txt"));
    EXPECT_EQ(FilesInOut(), 1u);  // the temporary is gone
  }
}

TEST_F(CompressDriver, CancelWhileCompressingLeavesTargetAndSources) {
  MakeBase();
  const auto bytes = fake::ReadFile(archive);
  WriteFileMakingFolders(src / "big.txt", Text(3 << 20));
  WriteFileMakingFolders(src / "big2.txt", Text(1 << 20));
  TFakeWriter w;
  Configure(w, swMove);
  int begun = 0;
  w.OnBegin = [&](TObject*, const std::string&, int, bool&) { ++begun; };
  // Cancels from inside the first progress call, so the run is stopped in the middle of a file and
  // not between two.
  w.OnProgress = [&](TObject* s, uint8_t, uint8_t) { static_cast<TFakeWriter*>(s)->SetCancel(true); };
  int deleted = 0;
  w.OnDeleteFile = [&](TObject*, const std::string&, int, int) { ++deleted; };
  EXPECT_EQ(w.Compress(), 0);
  // Shows that the cancel hit a run that had really started; without this the remaining checks
  // would also pass for a run that did nothing.
  EXPECT_GE(begun, 1);
  EXPECT_TRUE(Has(ERR_USER_CANCELED));
  EXPECT_EQ(fake::ReadFile(archive), bytes);
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(fs::exists(src / "big.txt"));
  EXPECT_TRUE(fs::exists(src / "big2.txt"));
  EXPECT_EQ(FilesInOut(), 1u);
}

TEST_F(CompressDriver, CancelledNewArchiveIsNeverCreated) {
  WriteFileMakingFolders(src / "a.txt", Text(1 << 20));
  TFakeWriter w;
  Configure(w);
  w.OnProgress = [&](TObject* s, uint8_t, uint8_t) { static_cast<TFakeWriter*>(s)->SetCancel(true); };
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_FALSE(fs::exists(archive));
  // There was no archive before, so the folder must be empty: neither a target nor a temporary.
  EXPECT_EQ(FilesInOut(), 0u);
}

TEST_F(CompressDriver, TemporaryMoveCanBeCancelled) {
  MakeBase();
  const auto bytes = fake::ReadFile(archive);
  WriteFileMakingFolders(src / "new.txt", Text(100));
  TFakeWriter w;
  Configure(w, swMove);
  bool began = false;
  // The last point at which a run can be stopped: the new archive is complete in the temporary t,
  // and the target a still has its old content. Setting cancel throws the temporary away.
  w.OnTmpFileMoveBegin = [&](TObject*, const std::string& a, const std::string& t, bool& cancel) {
    began = true;
    EXPECT_EQ(a, archive);
    EXPECT_TRUE(fs::exists(t));
    cancel = true;
  };
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_TRUE(began);
  EXPECT_EQ(fake::ReadFile(archive), bytes);
  EXPECT_TRUE(fs::exists(src / "new.txt"));
  EXPECT_EQ(FilesInOut(), 1u);
}

// The target drive reports too little free space; the archive is built in memory, so the
// commit would need that space.
TEST_F(CompressDriver, DiskSpaceCheckStopsTheCommit) {
  MakeBase();
  const auto bytes = fake::ReadFile(archive);
  WriteFileMakingFolders(src / "new.bin", RandomBytes(200000));
  struct SmallDisk : TDiskDevices {
    bool GetSpace(const std::string&, int64_t& f, int64_t& t) override {
      // 1000 bytes free of 1 MiB. The 200000 random bytes cannot be packed small enough to fit, so
      // the check has to refuse.
      f = 1000;
      t = 1 << 20;
      return true;
    }
  } small;
  // The replacement holds for the whole process and points to a local object. It must be undone
  // before this test ends, which is why the check on Compress is an EXPECT: an ASSERT would return
  // before the line that restores the old one.
  TDiskDevices* old = SetDiskDevices(&small);
  TFakeWriter w;
  Configure(w, swMove);
  w.SetStreamType(stMemory);
  EXPECT_EQ(w.Compress(), 0);
  SetDiskDevices(old);
  EXPECT_TRUE(Has(25156));
  EXPECT_EQ(fake::ReadFile(archive), bytes);
  EXPECT_TRUE(fs::exists(src / "new.bin"));
  // With room the same memory run replaces the target.
  errors.clear();
  TFakeWriter w2;
  Configure(w2);
  w2.SetStreamType(stMemory);
  EXPECT_EQ(w2.Compress(), 1);
  EXPECT_EQ(Entries().size(), 4u);
}

// A full small file system (tmpfs) under the target.
TEST_F(CompressDriver, FullFileSystemLeavesTargetAndSources) {
  const fs::path mnt = root / "small";
  fs::create_directories(mnt);
  // A real file system of 256 KiB that can really run full. Mounting needs rights that an ordinary
  // user lacks, so the test is skipped there and does not fail.
  if (mount("qp_small", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  // Unmounts when the test returns by any path, a failed ASSERT included, and so before TearDown
  // removes the tree. MNT_DETACH works even while a file on the mount is still open.
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  archive = (mnt / "test.qpf").string();
  WriteFileMakingFolders(src / "a.txt", Text(1000));
  {
    TFakeWriter w;
    Configure(w);
    // Overrides the folder chosen by Configure, so that the temporary too is written on the small
    // file system.
    w.SetTempDir(mnt.string());
    ASSERT_EQ(w.Compress(), 1);
  }
  const auto bytes = fake::ReadFile(archive);
  // 400000 random bytes against 262144 bytes of space: the temporary cannot be finished, so the
  // old archive is never replaced.
  WriteFileMakingFolders(src / "noise.bin", RandomBytes(400000));
  errors.clear();
  TFakeWriter w;
  Configure(w, swMove);
  w.SetTempDir(mnt.string());
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(fake::ReadFile(archive), bytes);
  EXPECT_TRUE(fs::exists(src / "noise.bin"));
  EXPECT_TRUE(fs::exists(src / "a.txt"));
  // Counted by hand, because FilesInOut looks at out and this archive lies on the mount.
  size_t n = 0;
  for (auto& p : fs::directory_iterator(mnt)) {
    (void)p;
    ++n;
  }
  EXPECT_EQ(n, 1u);
}

TEST_F(CompressDriver, ProtectedArchiveAsksBeforeWriting) {
  MakeBase();
  chmod(archive.c_str(), 0444);
  const auto bytes = fake::ReadFile(archive);
  WriteFileMakingFolders(src / "new.txt", Text(100));
  {
    // Without a handler for the question the answer is no: the missing event is reported and the
    // archive keeps its bytes.
    TFakeWriter w;
    Configure(w);
    EXPECT_EQ(w.Compress(), 0);
    EXPECT_TRUE(Has(ERR_REQUIRED_EVENT));
    EXPECT_EQ(fake::ReadFile(archive), bytes);
  }
  {
    TFakeWriter w;
    Configure(w);
    bool asked = false;
    w.OnNonWriteableArchive = [&](TObject*, const std::string& a, bool& write) {
      asked = true;
      EXPECT_EQ(a, archive);
      write = true;
    };
    EXPECT_EQ(w.Compress(), 1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(Entries().size(), 4u);
  }
}

TEST_F(CompressDriver, MissingFolderIsCreatedAfterAsking) {
  WriteFileMakingFolders(src / "a.txt", Text(10));
  // Two levels are missing, x and y. The handler sees the full path of the deepest folder.
  archive = (root / "out" / "x" / "y" / "t.qpf").string();
  TFakeWriter w;
  Configure(w);
  std::string asked;
  // create comes by value, so this handler can watch the step but cannot refuse it by changing the
  // argument.
  w.OnCreateDirectory = [&](TObject*, const std::string& d, bool create) {
    asked = d;
    EXPECT_TRUE(create);
  };
  EXPECT_EQ(w.Compress(), 1);
  EXPECT_EQ(asked, (root / "out" / "x" / "y").string());
  EXPECT_TRUE(fs::exists(archive));
}

// A run that writes no archive (every item named is missing) leaves none of the folders it
// made for it; folders that were there before stay, even empty ones. A run that writes one
// keeps its folder.
TEST_F(CompressDriver, FailedRunRemovesTheFoldersItMadeForTheArchive) {
  WriteFileMakingFolders(src / "a.txt", Text(10));
  // Existed before the runs, so the clean-up must stop here. For "old/new/z" it takes away z and
  // new but not old, and for "old/empty" it takes away nothing, although that folder is empty.
  fs::create_directories(root / "out" / "old" / "empty");
  const struct {
    const char* folder;  // below out/
    std::vector<std::string> items;
    bool written;
    const char* gone;  // below out/: what the run made and took away again
  } cases[] = {
      {"new", {"none.txt"}, false, "new"},
      {"deep/x/y", {"none.txt", "gone/"}, false, "deep"},
      {"old/new/z", {"none.txt"}, false, "old/new"},
      {"old/empty", {"none.txt"}, false, "old/empty/t.qpf"},
      {"made/x", {"a.txt", "none.txt"}, true, "made/x/none.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    archive = (root / "out" / c.folder / "t.qpf").string();
    TFakeWriter w;
    Configure(w);
    std::vector<std::string> items;
    for (const std::string& i : c.items) items.push_back((src / i).string());
    w.SetFileSpec(items);
    EXPECT_EQ(w.Compress(), c.written ? 1 : 0);
    // In the last row one named item is missing and the other is there: the run still writes its
    // archive and keeps the folders it made.
    EXPECT_EQ(fs::exists(archive), c.written);
    EXPECT_FALSE(fs::exists(root / "out" / c.gone));
    EXPECT_TRUE(fs::is_directory(root / "out" / "old" / "empty"));
  }
  EXPECT_TRUE(fs::is_directory(root / "out" / "made" / "x"));
}

TEST_F(CompressDriver, BareNameIsInTheCurrentFolderAndUncreatableFolderStops) {
  WriteFileMakingFolders(src / "a.txt", Text(10));
  const fs::path cwd = fs::current_path();
  // The current folder belongs to the whole process. It is put back before the next check, and the
  // block above that uses EXPECT so that this is reached even after a failure.
  fs::current_path(root / "out");
  {
    TFakeWriter w;
    Configure(w);
    w.SetArchiveFile("bare");
    EXPECT_EQ(w.Compress(), 1);
  }
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(root / "out" / "bare.qpf"));
  // A folder that cannot be made: nothing is written anywhere else.
  WriteFileMakingFolders(root / "blocker", Text(1));
  TFakeWriter w;
  Configure(w);
  // "blocker" is a file, so no folder can be made below it, whatever rights the user has.
  w.SetArchiveFile((root / "blocker" / "x" / "t.qpf").string());
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_TRUE(Has(ERR_CREATING_DIR));
  // The archive must not end up in the current folder as a substitute for the one that could not
  // be made.
  EXPECT_FALSE(fs::exists(cwd / "t.qpf"));
}

TEST_F(CompressDriver, UserDefinedBaseNeedsDefaultDir) {
  WriteFileMakingFolders(src / "a.txt", Text(10));
  TFakeWriter w;
  Configure(w);
  // This mode measures names from DefaultDir, which is left unset here, so the run has to stop
  // before it creates an archive.
  w.SetStoredDirNames(sdExplorer_UserDefineDefaultDir);
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_TRUE(Has(25278));
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(CompressDriver, ArchiveInsideTheScannedFolderSkipsItsTemporary) {
  WriteFileMakingFolders(src / "a.txt", Text(100));
  archive = (src / "test.qpf").string();
  TFakeWriter w;
  Configure(w);
  EXPECT_EQ(w.Compress(), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

// The copy across file systems: progress events, and the target untouched when the copy
// does not fit.
TEST_F(CompressDriver, MoveAcrossFileSystemsCopiesWithProgress) {
  const fs::path mnt = root / "small";
  fs::create_directories(mnt);
  if (mount("qp_small2", mnt.c_str(), "tmpfs", 0, "size=128k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string target = (mnt / "t.qpf").string();
  WriteFileMakingFolders(target, Text(1000));
  const std::string temp = (root / "out" / "new.tmp").string();
  // 50000 bytes fit on the 128 KiB mount beside the old 1000, so the first move can succeed
  // without giving up the old target early.
  WriteFileMakingFolders(temp, Text(50000));
  TFakeWriter w;
  int progress = 0;
  w.OnTmpFileProgress = [&](TObject*, uint8_t, uint8_t) { ++progress; };
  TFileStream32 dummy(temp, fmOpenRead);
  // The temporary and the target are on different file systems, where a rename is not possible;
  // the content has to be copied, and that is when the progress events come.
  w.MoveTempArchive(&dummy, target, false, temp);
  EXPECT_GT(progress, 0);
  EXPECT_EQ(fake::ReadFile(target), Text(50000));

  // 300000 bytes are more than the 131072 the mount can hold, so the copy breaks off part way.
  WriteFileMakingFolders(temp, RandomBytes(300000));
  EXPECT_THROW(w.MoveTempArchive(&dummy, target, false, temp), EOSError);
  EXPECT_EQ(fake::ReadFile(target), Text(50000));
  // The temporary stays after a failed move, since it is the only full copy of the new archive.
  EXPECT_TRUE(fs::exists(temp));
  size_t n = 0;
  for (auto& p : fs::directory_iterator(mnt)) {
    (void)p;
    ++n;
  }
  EXPECT_EQ(n, 1u);  // no half copy left beside the target
}

// The path of comment editing: a rewrite goes through a temporary beside the archive.
TEST_F(CompressDriver, RewriteThroughTemporaryArchive) {
  MakeBase();
  const auto bytes = fake::ReadFile(archive);
  TFakeWriter w;
  w.SetArchiveFile(archive);
  // Copies the old archive o into the temporary n and adds one byte. The result decides what
  // follows: true puts the temporary in place of the archive, while false or an exception discards
  // it.
  auto copyAndAppend = [](TStream32* o, TStream32* n) {
    n->CopyFrom(*o, 0);
    n->WriteBuffer("x", 1);
    return true;
  };
  EXPECT_FALSE(w.RunOnTemporaryArchive([&](TStream32* o, TStream32* n) {
    copyAndAppend(o, n);
    return false;  // the writer gives up
  }));
  EXPECT_EQ(fake::ReadFile(archive), bytes);
  // The return type is written out because the body ends in a throw and has no return statement;
  // it would otherwise be deduced as void.
  EXPECT_FALSE(w.RunOnTemporaryArchive([&](TStream32* o, TStream32* n) -> bool {
    copyAndAppend(o, n);
    throw EWriteError("Stream write error", 1, 0);
  }));
  EXPECT_EQ(fake::ReadFile(archive), bytes);
  EXPECT_EQ(FilesInOut(), 1u);
  EXPECT_TRUE(w.RunOnTemporaryArchive(copyAndAppend));
  auto now = fake::ReadFile(archive);
  // Exactly one byte more: the two failed attempts before have added nothing.
  ASSERT_EQ(now.size(), bytes.size() + 1);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin()));
  EXPECT_EQ(FilesInOut(), 1u);
}

// ---- encryption envelope -----------------------------------------------------------------------

TEST_F(CompressDriver, TraditionalEncryptionWithStoreFallback) {
  const auto text = Text(30000), noise = RandomBytes(5000), tiny = RandomBytes(100);
  WriteFileMakingFolders(src / "a.txt", text);
  WriteFileMakingFolders(src / "noise.bin", noise);
  WriteFileMakingFolders(src / "tiny.bin", tiny);
  WriteFileMakingFolders(src / "empty.txt", "");
  TFakeWriter w;
  Configure(w);
  w.SetPassword("secret");
  // The method was not chosen here, so a password alone selects traditional encryption.
  ASSERT_EQ(w.EncryptionMethod(), emZip_V2);
  ASSERT_EQ(w.Compress(), 4);
  const auto es = Entries();
  // Undoes the encryption by hand, in a fixed order: the 12-byte header is checked first, which
  // sets up the keys in ksData, and the data behind it is then deciphered with those keys.
  // Skipping the header check would leave DecryptBuffer without the right keys.
  auto open = [&](const std::string& name, uint16_t method, const std::vector<uint8_t>& want) {
    const Entry* e = Find(es, name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Method, method) << name;
    ASSERT_GE(e->Raw.size(), 12u);
    ASSERT_TRUE(CheckEncryptionHeader(e->Raw.data(), 0, e->Crc, "secret", 0)) << name;
    std::vector<uint8_t> body(e->Raw.begin() + 12, e->Raw.end());
    DecryptBuffer(ksData, body.data(), body.size());
    // A copy of the entry that keeps its method, size and CRC but holds the deciphered bytes, so
    // that fake::Data can unpack it like an entry without a password.
    fake::Entry plain = *e;
    plain.Raw = body;
    std::vector<uint8_t> d;
    ASSERT_TRUE(fake::Data(plain, d)) << name;
    EXPECT_EQ(d, want);
  };
  open("a.txt", 8, text);
  // The random bytes do not shrink, so the data already enciphered in deflated form has to be
  // replaced by the stored form, enciphered afresh. The lambda finds out if the keys or the header
  // were not started again.
  open("noise.bin", 0, noise);
  open("tiny.bin", 0, tiny);
  const Entry* empty = Find(es, "empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Packed, 0u);  // never enciphered
  EXPECT_EQ(empty->Crc, 0u);
}

TEST_F(CompressDriver, AesEnvelopeWithStoreFallback) {
  const auto text = Text(30000), noise = RandomBytes(5000), tiny = RandomBytes(40);
  WriteFileMakingFolders(src / "a.txt", text);
  WriteFileMakingFolders(src / "noise.bin", noise);
  WriteFileMakingFolders(src / "tiny.bin", tiny);
  TFakeWriter w;
  Configure(w);
  w.SetPassword("secret");
  // Set explicitly, because a password alone would give the traditional method.
  w.SetEncryptionMethod(emAes2_256);
  ASSERT_EQ(w.Compress(), 3);
  const auto bytes = fake::ReadFile(archive);
  const auto es = Entries();
  auto open = [&](const std::string& name, uint16_t method, const std::vector<uint8_t>& want) {
    const Entry* e = Find(es, name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Method, method) << name;
    // Behind the name: the 11-byte extra field, salt, verifier, data, code.
    const size_t at = e->Offset + fake::kLocal + e->Name.size();
    ASSERT_EQ(fake::Get16(bytes.data() + at), 0x9901);
    // Strength 3 stands for AES with a 256-bit key. The two bytes after it hold the real
    // compression method, which must agree with the one the entry reports.
    EXPECT_EQ(bytes[at + 8], 3);
    EXPECT_EQ(fake::Get16(bytes.data() + at + 9), method);
    ASSERT_EQ(e->Packed, e->Raw.size());
    // Takes off the extra field of 11 bytes, the salt of 16, the verifier of 2 and the
    // authentication code of 10. A stored file of 40 bytes thus has 79 raw bytes, and 79 - 39
    // gives 40 again.
    const size_t dataLen = e->Raw.size() - 11 - 16 - 2 - 10;
    TMemoryStream32 in;
    // The extra field is left out, so the stream starts with the salt, where BeginDecrypt expects
    // it.
    in.Write(e->Raw.data() + 11, static_cast<int32_t>(e->Raw.size() - 11));
    in.SetPosition(0);
    TvovAES aes(&in, nullptr);
    int64_t overhead = 0;
    ASSERT_TRUE(aes.BeginDecrypt("secret", 6, static_cast<int64_t>(e->Raw.size() - 11), overhead, 3)) << name;
    std::vector<uint8_t> body(dataLen);
    // 16 bytes of salt and 2 of verifier come before the data. The position is set outright and so
    // does not depend on where BeginDecrypt stopped reading.
    in.SetPosition(18);
    ASSERT_EQ(in.Read(body.data(), static_cast<int32_t>(dataLen)), static_cast<int32_t>(dataLen));
    aes.DecryptBlock(body.data(), static_cast<int32_t>(dataLen));
    // The authentication code is checked over the enciphered data, so the whole body has to pass
    // through DecryptBlock before this call.
    EXPECT_TRUE(aes.EndDecrypt()) << name;
    std::vector<uint8_t> d;
    if (method == 0) {
      d = body;
    } else {
      // Unpacked directly, because the entry's raw bytes still hold the envelope; the comparison
      // below then stands in for a CRC check.
      ASSERT_TRUE(fake::Inflate(body, want.size(), d));
    }
    EXPECT_EQ(d, want) << name;
  };
  open("a.txt", 8, text);
  open("noise.bin", 0, noise);
  open("tiny.bin", 0, tiny);
}

}  // namespace
