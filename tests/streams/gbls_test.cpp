/*
 * Checks the helper functions of the engine's base layer against literal expected values: paths
 * and text, packed dates, attribute masks, archive types, and operations on files and folders.
 * Functions that need no disk get plain tests, while most that create or remove things run in a
 * fixture with its own temporary folder. One test changes the TZ variable and must put it back,
 * and another forks children without root rights, because permission bits mean nothing to root.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/io/Streams.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using qp::test::WriteFile;

// googletest builds a new fixture object for each test, so tests do not see each other's files.
// tmp has to stay declared before dir: members are initialised in that order, and dir reads its
// path from tmp.
class GblsFiles : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body. With an empty dir, names such as dir + "/a" would
  // point at the root of the file system.
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  qp::test::TempDir tmp{"qp-gbls-test"};
  std::string dir = tmp.Path();
};

}  // namespace

TEST(Gbls, PathsAndNames) {
  EXPECT_EQ(AppendBackslash(""), "");
  EXPECT_EQ(AppendBackslash("/a/"), "/a/");
  EXPECT_EQ(AppendBackslash("/a"), "/a/");
  EXPECT_EQ(RemoveBackslash("/a/"), "/a");
  EXPECT_EQ(RemoveBackslash(""), "");
  EXPECT_EQ(JoinPath("/a", "b.txt"), "/a/b.txt");
  EXPECT_EQ(JoinPath("/a/", "b.txt"), "/a/b.txt");
  // An empty folder gives an empty result, not the bare file name.
  EXPECT_EQ(JoinPath("", "b.txt"), "");
  // Only the last extension is replaced, so ".tar" stays, and the dot in the folder "/x.y" is not
  // taken for one.
  EXPECT_EQ(ChangeExtension("/x.y/name.tar.gz", ".tgz"), "/x.y/name.tar.tgz");
  EXPECT_EQ(ChangeExtension("/x.y/name", ".zip"), "/x.y/name.zip");
  EXPECT_EQ(ChangeExtension("a.zip", ""), "a");
  EXPECT_EQ(GetFileDir("/a/b/c.txt"), "/a/b");
  // A file directly under the root keeps the slash as its folder; cutting it off would leave an
  // empty path.
  EXPECT_EQ(GetFileDir("/c.txt"), "/");
  EXPECT_EQ(GetFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(GetFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(GetFileExt("/a.b/c"), "");
  EXPECT_EQ(GetFileExt("/a/c.TXT"), ".TXT");
  EXPECT_EQ(LastChar(""), '\0');
  EXPECT_EQ(UpperCaseStr("abz\xC3\xA4"), "ABZ\xC3\xA4");  // ASCII letters only
  EXPECT_EQ(CompareNames("ABC", "abc"), 0);
  EXPECT_LT(CompareNames("abc", "ABD"), 0);
  EXPECT_GT(CompareNames("abcd", "ABC"), 0);
  EXPECT_NE(CompareNamesExact("ABC", "abc"), 0);
  EXPECT_EQ(BackslashToSlash("a\\b/c"), "a/b/c");
  // Despite the name, the result has forward slashes, the same text as the line above gives.
  EXPECT_EQ(SlashToBackslash("a\\b/c"), "a/b/c");
  // Both kinds of separator count, and so does the one at the end.
  EXPECT_EQ(CountPathSeparators("a/b\\c/"), 3);
  // A mask loses its leading slash and ends in one, but a lone slash stays as it is.
  EXPECT_EQ(NormalizeFolderMask("/docs"), "docs/");
  EXPECT_EQ(NormalizeFolderMask("/"), "/");
}

// The first input also shows that blanks and tabs at both ends are trimmed and that byte 0xFF
// turns into a slash.
TEST(Gbls, NormalizeStoredPathConvertsEverySeparator) {
  // Bytes 0x80..0x9F are letters in the OEM code page and continuation bytes in UTF-8;
  // the separator after them is converted all the same.
  EXPECT_EQ(NormalizeStoredPath("  B\x81\\file\xFFname.txt \t"), "B\x81/file/name.txt");
  EXPECT_EQ(NormalizeStoredPath("\xC4\x85/x"), "\xC4\x85/x");
  EXPECT_EQ(NormalizeStoredPath("\xC4\x85\\x"), "\xC4\x85/x");
}

TEST(Gbls, SmallTextRoutines) {
  std::string s = "one, two, three", head;
  // The text before the separator goes to head and the rest stays in s, with the separator itself
  // dropped from both.
  SplitFirst(s, ", ", head);
  EXPECT_EQ(head, "one");
  EXPECT_EQ(s, "two, three");
  s = "single";
  // Without a separator the whole text moves to head and s ends up empty, so a loop that splits
  // until s is empty terminates.
  SplitFirst(s, ",", head);
  EXPECT_EQ(head, "single");
  EXPECT_EQ(s, "");
  // Positions count from 1, so 2 is the colon; 0 and 4 lie outside the three characters and give
  // false.
  EXPECT_TRUE(CharAtIn("a:b", ":", 2));
  EXPECT_FALSE(CharAtIn("a:b", ":", 4));
  EXPECT_FALSE(CharAtIn("a:b", ":", 0));
  std::string r;
  TrimTrailingDotsSpaces("name. . ", r);
  EXPECT_EQ(r, "name");
  // Each component loses its trailing dots and blanks, and the empty one between the doubled
  // slashes disappears.
  CleanFolderPath("a. /b//c ./", r);
  EXPECT_EQ(r, "a/b/c/");
  // "a/" and "e/" are equally shallow and the later one is returned here; "x.txt" has no folder
  // and does not compete.
  EXPECT_EQ(ShallowestFolder({"a/b/c.txt", "a/d.txt", "x.txt", "e/f.txt"}), "e/");
  EXPECT_EQ(ShallowestFolder({}), "");
}

TEST(Gbls, ReadLine255TakesAtMost255Characters) {
  const std::string line(300, 'x');
  int pos = 0;
  std::string s;
  ReadLine255(line.data(), 300, pos, s);
  EXPECT_EQ(s, std::string(255, 'x'));
  // The position passes the whole run of 300, so the 45 characters beyond the limit are dropped,
  // not left for the next call.
  EXPECT_EQ(pos, 300);
  const std::string text = "\"quoted\" rest\r\n";
  pos = 0;
  ReadLine255(text.data(), static_cast<int>(text.size()), pos, s);
  EXPECT_EQ(s, "\"quoted");  // the first character is always taken
  // The text has 15 bytes; a start beyond it yields an empty line.
  pos = 50;
  ReadLine255(text.data(), static_cast<int>(text.size()), pos, s);
  EXPECT_EQ(s, "");
}

TEST(Gbls, ReadingNamesFromStreams) {
  TMemoryStream32 m;
  // The explicit length 12 keeps the zero byte inside the literal. With the 300 letters after it
  // the stream holds 312 bytes.
  const std::string data = std::string("first\0second", 12) + std::string(300, 'z');
  m.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  int64_t pos = 0;
  std::string s;
  ReadZStringAt(m, pos, s);
  EXPECT_EQ(s, "first");
  EXPECT_EQ(pos, 6);
  ReadZStringAt(m, pos, s);
  EXPECT_EQ(s, "second" + std::string(250, 'z'));  // at most 256 characters
  // The position advances by the 256 characters plus one for a terminator, even though the byte
  // skipped here is another 'z'.
  EXPECT_EQ(pos, 6 + 257);
  pos = static_cast<int64_t>(data.size()) - 3;
  ReadZStringAt(m, pos, s);  // the end of the stream ends the text
  EXPECT_EQ(s, "zzz");

  pos = 6;
  ReadStringAt(m, pos, 600, s);
  EXPECT_EQ(s.size(), 306u);  // 511 asked at most, 306 there: only what was read
  // The position moves by the 600 bytes asked for, not by the 306 that were read.
  EXPECT_EQ(pos, 606);
}

TEST(Gbls, PercentOfAndCompressionRatio) {
  // A total of zero or less gives 0, and results are held between 0 and 100. Exact halves go to
  // the even neighbour: 3 of 8 is 37.5 and gives 38, 1 of 200 is 0.5 and gives 0. In the last row,
  // multiplying the part by 100 in 64 bits would overflow.
  struct P {
    int64_t total, part;
    int expect;
  } percents[] = {
      {0, 5, 0},    {-3, 2, 0},  {3, 2, 67},  {10, 20, 100}, {8, 1, 12},   // 12.5: halves to even
      {8, 3, 38},   {200, 1, 0}, {200, 3, 2}, {10, -4, 0},    {int64_t{1} << 62, int64_t{1} << 61, 50},
  };
  for (const auto& p : percents) EXPECT_EQ(PercentOf(p.total, p.part), p.expect) << p.total << " " << p.part;
  // The ratio is the share saved: 250 left of 1000 means 75 percent gone.
  EXPECT_EQ(CompressionRatio(1000, 250), 75);
  EXPECT_EQ(CompressionRatio(1000, 1000), 0);
  EXPECT_EQ(CompressionRatio(0, 0), 0);
  EXPECT_EQ(CompressionRatio(8, 7), 12);  // 12.5
  EXPECT_EQ(CompressionRatio(8, 5), 38);  // 37.5
  EXPECT_EQ(SwapWords(0x12345678u), 0x56781234u);
}

TEST(Gbls, DosDatesAndDays) {
  const double minute = 1.0 / 1440.0;
  // Day 29221 is 1980-01-01, counted from 1899-12-30 as day 0. A zero stamp has month 0 and day 0,
  // which is no date, so the fallback of one minute past midnight on that day appears.
  EXPECT_NEAR(DosDateTimeToDateTime(0), 29221.0 + minute, 1e-9);
  // 2021-07-01 14:30:10
  const uint32_t v = (41u << 25) | (7u << 21) | (1u << 16) | (14u << 11) | (30u << 5) | 5u;
  // v packs the years since 1980 from bit 25, then month, day, hour and minute, and the seconds
  // halved: 41 stands for 2021 and 5 for 10 seconds.
  int days = 0;
  ASSERT_TRUE(TryEncodeDays(2021, 7, 1, days));
  EXPECT_EQ(days, 44378);
  EXPECT_NEAR(DosDateTimeToDateTime(v), 44378 + (14 * 3600 + 30 * 60 + 10) / 86400.0, 1e-9);
  // Month 13: 1980-01-01 00:01 plus the stored time.
  const uint32_t badDate = (41u << 25) | (13u << 21) | (1u << 16) | (2u << 11);
  EXPECT_NEAR(DosDateTimeToDateTime(badDate), 29221.0 + minute + 2 / 24.0, 1e-9);
  // Hour 25: 1980-01-01 00:01 as a whole.
  const uint32_t badTime = (41u << 25) | (7u << 21) | (1u << 16) | (25u << 11);
  EXPECT_NEAR(DosDateTimeToDateTime(badTime), 29221.0 + minute, 1e-9);
  EXPECT_FALSE(TryEncodeDays(2021, 2, 29, days));
  EXPECT_TRUE(TryEncodeDays(2020, 2, 29, days));
  EXPECT_TRUE(TryEncodeDays(1899, 12, 30, days));
  EXPECT_EQ(days, 0);
  EXPECT_FALSE(TryEncodeDays(10000, 1, 1, days));
  EXPECT_NEAR(EncodeDateOrDefault(2021, 0, 1), 29221.0 + minute, 1e-9);
}

TEST(Gbls, FileTimeToDosTimeUsesTheTimeZone) {
  const char* old = getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv returned; afterwards
  // old is only tested for null.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  // 2021-07-01 12:00:01 UTC is 14:00:01 in Berlin; the seconds are halved.
  EXPECT_EQ(FileTimeToDosTime(1625140801), (41u << 25 | 7u << 21 | 1u << 16) | (14u << 11));
  setenv("TZ", "UTC", 1);
  EXPECT_EQ(FileTimeToDosTime(1625140801), (41u << 25 | 7u << 21 | 1u << 16) | (12u << 11));
  // 0x00210000 is month 1 at bit 21 and day 1 at bit 16, with year and time zero.
  EXPECT_EQ(FileTimeToDosTime(0), 0x00210000u);  // before 1980: pinned to its start
  // A variable that was unset must be removed again, since an empty TZ is not the same as none.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
}

TEST(Gbls, AttributeMasks) {
  EXPECT_EQ(KeepAttributes(0xFFFFFFFFu), 0x40BFu);
  EXPECT_EQ(AttributesToFileMask({fsZeroAttr}), 0u);
  // The expected mask has nine bits set, one for each of the nine flags passed.
  EXPECT_EQ(AttributesToFileMask({fsReadOnly, fsHidden, fsSysFile, fsVolumeID, fsDirectory, fsArchive,
                                  fsReparsePoints, fsCompressed, fsEncrypted}),
            0x4C3Fu);
}

TEST(Gbls, ArchiveTypesAndSignatures) {
  EXPECT_TRUE(CanTestArcType(atZipMV));
  EXPECT_TRUE(CanTestArcType(atB64));
  EXPECT_FALSE(CanTestArcType(atCab));
  EXPECT_FALSE(CanTestArcType(atTarGz));
  EXPECT_TRUE(UsesSeedKeys(atBhExe));
  EXPECT_FALSE(UsesSeedKeys(atTar));
  // The values are the first two bytes read low byte first, so the gzip bytes 1F 8B appear as
  // 0x8B1F.
  for (uint16_t m : {0x1E1F, 0x8B1F, 0x9D1F, 0x9E1F, 0xA01F}) EXPECT_TRUE(IsGZipMagic(m)) << m;
  EXPECT_FALSE(IsGZipMagic(0x8B1E));
  EXPECT_TRUE(IsBzip2Signature(reinterpret_cast<const uint8_t*>("BZh91AY&SY")));
  // Only the tenth character differs, so the comparison has to reach the end of the signature.
  EXPECT_FALSE(IsBzip2Signature(reinterpret_cast<const uint8_t*>("BZh91AY&SX")));

  EXPECT_EQ(GetDeflateMethodName(atZip, 2), "DFLT-X");
  EXPECT_EQ(GetDeflateMethodName(atZip, 3), "DFLT-X");
  EXPECT_EQ(GetDeflateMethodName(atBh, 4), "BZip2-F");
  EXPECT_EQ(GetDeflateMethodName(atZip, 8), "DFLT-N");
  // Method 7 depends on the archive type: the 64 appears for atBh and not for atZip.
  EXPECT_EQ(GetDeflateMethodName(atBh, 7), "DFLT-64N");
  EXPECT_EQ(GetDeflateMethodName(atZip, 7), "DFLT-N");
  EXPECT_EQ(GetDeflateMethodName(atBhExe, 9), "Deflate");
}

TEST(Gbls, ParseVolumeNumber) {
  // The number is one more than the digits in the extension: "a01" gives 2 and "c12" gives 13.
  // Without digits, atArj falls back to letter "a" and number 1, while "set.ace" gives a capital
  // "C" and 0.
  struct Case {
    const char* name;
    TArcType type;
    const char* letter;
    int number;
  } cases[] = {
      {"set.a01", atArj, "a", 2}, {"set.arj", atArj, "a", 1},  {"set", atArj, "a", 1},
      {"set.c12", atAce, "c", 13}, {"set.ace", atAce, "C", 0}, {"x.j05", atJarExe, "j", 6},
  };
  for (const auto& c : cases) {
    std::string letter;
    int number = -1;
    ParseVolumeNumber(c.name, c.type, letter, number);
    EXPECT_EQ(letter, c.letter) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
  std::string letter = "keep";
  int number = 7;
  // For a type without this numbering the letter is left alone but the number is still reset to 0.
  ParseVolumeNumber("a.z01", atZip, letter, number);
  EXPECT_EQ(letter, "keep");
  EXPECT_EQ(number, 0);
  EXPECT_THROW(ParseVolumeNumber("a.a1b", atArj, letter, number), EConvertError);
}

TEST_F(GblsFiles, FilesAndFolders) {
  const std::string f = dir + "/f.txt";
  WriteFile(f, "x");
  EXPECT_TRUE(PathExists(f));
  EXPECT_FALSE(PathExists(dir));  // a folder is not a file
  EXPECT_TRUE(DirExists(dir));
  EXPECT_FALSE(DirExists(f));
  // The start value 99 proves that both calls write attr, the failing one included.
  uint32_t attr = 99;
  EXPECT_TRUE(FileExistsAttr(f, attr));
  EXPECT_EQ(attr, 0x20u);
  EXPECT_FALSE(FileExistsAttr(dir + "/missing", attr));
  EXPECT_EQ(attr, 0u);
  EXPECT_TRUE(IsOrdinaryFile(f));
  ASSERT_TRUE(SetFileAttr(f, 0x01));
  EXPECT_FALSE(IsOrdinaryFile(f));
  EXPECT_FALSE(IsOrdinaryFile(dir));
  EXPECT_GT(GetFileAge(f), 0);
  EXPECT_EQ(GetFileAge(dir + "/missing"), -1);

  // An empty path raises, unlike the other failures below, which return false.
  EXPECT_THROW(ForceDirs(""), E_RAISE);
  EXPECT_TRUE(ForceDirs(dir + "/a/b/c/"));
  EXPECT_TRUE(DirExists(dir + "/a/b/c"));
  EXPECT_TRUE(CreateDirPath(dir + "/p/q"));
  EXPECT_FALSE(CreateDirPath(f + "/sub"));
  // Only one level is created, and the parent "x" does not exist.
  EXPECT_FALSE(CreateSingleDir(dir + "/x/y"));

  // Only empty folders go, upwards from the one named.
  WriteFile(dir + "/a/keep.txt", "k");
  // "c" and "b" are empty and go; "a" holds keep.txt, which ends the climb without making the call
  // fail.
  EXPECT_TRUE(RemoveDirTree(dir + "/a/b/c"));
  EXPECT_FALSE(DirExists(dir + "/a/b"));
  EXPECT_TRUE(DirExists(dir + "/a"));

  EXPECT_TRUE(RemoveFile(f, doFinal));  // read-only is no obstacle
  EXPECT_FALSE(PathExists(f));
  EXPECT_FALSE(RemoveFile(f, doFinal));
  EXPECT_FALSE(RemoveFile(dir, doFinal));
  EXPECT_FALSE(EraseFile(dir));
}

TEST_F(GblsFiles, IsFolderEmptyAndWritable) {
  ASSERT_EQ(mkdir((dir + "/e").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/e/sub").c_str(), 0755), 0);
  EXPECT_TRUE(IsFolderEmpty(dir + "/e/"));  // only an empty subfolder
  ASSERT_EQ(mkdir((dir + "/e/.dot").c_str(), 0755), 0);
  WriteFile(dir + "/e/.dot/x", "x");
  EXPECT_TRUE(IsFolderEmpty(dir + "/e/"));  // dot folders are not looked into
  WriteFile(dir + "/e/sub/y", "y");
  EXPECT_FALSE(IsFolderEmpty(dir + "/e/"));
  EXPECT_TRUE(IsFolderEmpty(dir + "/missing/"));
  // Empty subfolders count as nothing to 32 levels down; deeper, the folder holds something
  // (a chain thousands deep is not walked to its bottom from every level).
  std::string chain = dir + "/c";
  // Level 0 makes the top folder, so after level 32 there are 32 levels below it, just within the
  // limit. Level 33 goes past it.
  for (int level = 0; level <= 33; ++level) {
    ASSERT_EQ(mkdir(chain.c_str(), 0755), 0);
    if (level == 32) {
      EXPECT_TRUE(IsFolderEmpty(dir + "/c/"));
    }
    chain += "/c";
  }
  EXPECT_FALSE(IsFolderEmpty(dir + "/c/"));
  // Starting two folders further down leaves 31 levels below, so the same chain counts as empty
  // again.
  EXPECT_TRUE(IsFolderEmpty(dir + "/c/c/c/"));

  EXPECT_TRUE(IsFolderWritable(dir + "/e/archive.zip"));
  // Still just "sub" and ".dot": the check leaves nothing behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/e"), fs::directory_iterator()), 2);
  EXPECT_TRUE(IsFolderWritable(dir + "/new/archive.zip"));
  EXPECT_FALSE(DirExists(dir + "/new"));  // made to test and removed again
}

TEST_F(GblsFiles, FileSearch) {
  WriteFile(dir + "/a.zip", "1");
  WriteFile(dir + "/b.ZIP", "22");
  WriteFile(dir + "/c.txt", "333");
  ASSERT_EQ(mkdir((dir + "/d.zip").c_str(), 0755), 0);
  std::set<std::string> names;
  TSearchRec r;
  // Zero means a match was found, from the first call and the following ones alike. The attribute
  // argument 0 leaves out the folder "d.zip"; 0x10 in the second search admits folders next to
  // files.
  for (int e = FileFindFirst(dir + "/*.zip", 0, r); e == 0; e = FileFindNext(r)) names.insert(r.Name);
  FileFindClose(r);
  EXPECT_EQ(names, (std::set<std::string>{"a.zip", "b.ZIP"}));
  names.clear();
  for (int e = FileFindFirst(dir + "/*.*", 0x10, r); e == 0; e = FileFindNext(r)) {
    names.insert(r.Name);
    if (r.Name == "c.txt") {
      EXPECT_EQ(r.Size, 3);
    }
    if (r.Name == "d.zip") {
      EXPECT_EQ(r.Attr, 0x10u);
    }
  }
  FileFindClose(r);
  EXPECT_EQ(names, (std::set<std::string>{"a.zip", "b.ZIP", "c.txt", "d.zip"}));
  EXPECT_NE(FileFindFirst(dir + "/missing/*", 0, r), 0);
}

TEST(Gbls, TemporaryNames) {
  std::string tmp;
  GetTempDirectory(tmp);
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), '/');
  struct stat st;
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string name;
  // The folder does not exist, so the name is made in the temporary directory instead.
  MakeTempFileNameIn("/no/such/folder", name);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.rfind(tmp + "vov", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_TRUE(PathExists(name));  // the file stays
  unlink(name.c_str());

  std::string folder;
  MakeTempFileName(folder);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.rfind(tmp + "vov", 0), 0u);
  // The slash is removed first, because looking up a regular file with a slash after its name
  // fails and would hide a leftover.
  EXPECT_FALSE(PathExists(RemoveBackslash(folder)));  // no file left behind
  EXPECT_TRUE(CreateDirPath(folder));
  rmdir(folder.c_str());
}

TEST(Gbls, ShellFallbacks) {
  EXPECT_EQ(GetFileTypeName("/a/b.docx"), "docx File");
  EXPECT_EQ(GetFileTypeName("noext"), "File");
  EXPECT_EQ(GetSysIconIndex("a.txt"), 0);
  EXPECT_EQ(GetShortName("/a b/c"), "/a b/c");
  std::string r;
  EXPECT_THROW(GetLongPathViaShell("/no/such/path", r), EConvertError);
  GetLongPathViaShell("/tmp/../tmp", r);
  EXPECT_EQ(r, "/tmp");
}

namespace {

// Runs `check` in a child; as root the child first becomes an unprivileged user, so that
// permission checks cannot pass through root's rights. Returns the child's exit code.
int RunUnprivileged(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The group goes first: once the user is changed, the process no longer has the right to
    // change it. Exit code 99 keeps a failed switch apart from the 0 and 1 of the checks.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    // _exit ends the child at once, without running exit handlers or flushing output buffers
    // copied from the parent.
    _exit(check());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST_F(GblsFiles, WritabilityOfFoldersAsAnOrdinaryUser) {
  // The child may be another user, who needs the execute bit on dir to reach the folders inside.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const std::string closed = dir + "/closed", open = dir + "/open";
  ASSERT_EQ(mkdir(closed.c_str(), 0555), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so the write bits for others are set explicitly.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  // Each check returns 0 for the expected answer, so a failed fork or a failed switch of user also
  // fails the test.
  EXPECT_EQ(RunUnprivileged([&] { return IsFolderWritable(closed + "/a.zip") ? 1 : 0; }), 0);
  EXPECT_EQ(RunUnprivileged([&] { return IsFolderWritable(closed + "/new/a.zip") ? 1 : 0; }), 0);
  EXPECT_EQ(RunUnprivileged([&] { return IsFolderWritable(open + "/a.zip") ? 0 : 1; }), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(open), fs::directory_iterator()), 0);
}

// Folder-path matching: the path's components are found among the pattern's in order;
// unmatched ones are left out; the result must end on the pattern's last component, and
// (unless loose) on a matched path component.
TEST(Gbls, FolderPathMatching) {
  struct Case {
    const char* Path;
    const char* Pattern;
    bool Loose;
    const char* Matched;
  } cases[] = {
      {"a/x/b/", "a/b/", false, "a/b/"},   {"a/b/", "a/b/", false, "a/b/"},
      {"a/b/x/", "a/b/", false, ""},       {"a/b/x/", "a/b/", true, "a/b/"},
      {"b/a/", "a/b/", true, ""},          {"x/", "a/", true, ""},
      {"A/B/", "a/b/", false, "A/B/"},     {"src/lib/", "s*/", true, "src/"},
      {"src/lib/", "s*/", false, ""},      {"my.dir/", "*.*/", false, "my.dir/"},
      {"plain/", "*.*/", false, "plain/"}, {"a/b/", "/a/b/", false, "a/b/"},
      {"a/b/", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Path) + " ~ " + c.Pattern);
    std::string matched;
    // The expected return value is derived from Matched: an empty text means no match, as with the
    // empty pattern in the last row.
    EXPECT_EQ(FolderMatches(c.Path, c.Pattern, matched, c.Loose), *c.Matched != '\0');
    EXPECT_EQ(matched, c.Matched);
  }
}
