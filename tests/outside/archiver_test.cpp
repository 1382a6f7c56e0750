// The outside archiver layer and the 7-Zip driver: options, the command builder's text and
// argument vector, the component's type rules, and the driver against the 7zz program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/DateTime.h"
#include "engine/base/DriverHelpers.h"
#include "engine/base/Gbls.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/outside/SevenZip32.h"
#include "platform/archiverapi/TextFields.h"
#include "tests/outside/outside_util.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/support/ZoneGuard.h"

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::TLibraryFolder;
using qp::test::WriteFileMakingFolders;

namespace {

// The folder the tests expect in the "-w" switch, asked from the same engine routine each time and
// not written out, as its name differs from run to run.
std::string PrivateTemp() {
  std::string t;
  GetTempDirectory(t);
  return t;
}

// Builds a command without running it. "a" packs, "d" deletes, and any other letter extracts. The
// flag handed to the driver tells whether the options allow a response file for that very
// operation. Callers first check that libqp7z.so is there, since the driver needs it.
TArchiverCommand Build(const std::string& Letter, const std::string& Archive, const std::vector<std::string>& Names,
                       const std::string& Folder, const TArchiverOptions& O) {
  TLibraryFolder lib;
  TSevenZip32 driver;
  if (Letter == "a") return driver.BuildPackCommand(Archive, O.ResFileUsage().Contains(ruOnPack), Names, Folder, O);
  if (Letter == "d") return driver.BuildDeleteCommand(Archive, O.ResFileUsage().Contains(ruOnRemoveItem), Names, Folder, O);
  return driver.BuildExtractCommand(Archive, O.ResFileUsage().Contains(ruOnUnpack), Names, Folder, O);
}


// What the driver lists: name -> (size, CRC).
std::map<std::string, std::pair<uint64_t, uint32_t>> DriverListing(const std::string& Archive,
                                                                     const std::string& Password = {}) {
  std::map<std::string, std::pair<uint64_t, uint32_t>> out;
  TArchiveFile f;
  f.SetFileName(Archive);
  // The extension does not always tell the type: "volumes.7z.001" ends in ".001", so 7z is set by
  // hand. The password must be set before OpenArchive, as enciphered headers cannot be read
  // without it.
  if (f.ArchiverType() == attNone || f.ArchiverType() == attAutoDetect) f.SetArchiverType(at7z);
  f.Options().Setjob(Password);
  // OpenArchive gives zero for success. A failed open returns an empty map, which a caller tells
  // from an empty archive only by comparing with what it expects.
  if (f.OpenArchive(nullptr, 0)) return out;
  TArchiverMemberInfo m;
  // FindFirst and FindNext return 0 while there is an entry. Folders, marked "D", are left out to
  // match ToolListing. The key is MemberName() because the record's own name field is too short
  // for some paths.
  for (int r = f.FindFirst("*", m); r == 0; r = f.FindNext(m))
    if (!(std::string(m.Attribute).find('D') != std::string::npos)) out[f.MemberName()] = {m.OriginalSize64, m.Crc};
  f.CloseArchive();
  return out;
}

// What 7zz lists: name -> (size, CRC), files only.
std::map<std::string, std::pair<uint64_t, uint32_t>> ToolListing(const std::string& Archive,
                                                                   const std::string& Password = {}) {
  std::string text;
  // "-slt" prints each entry as "Key = value" lines with a blank line after it, and "-ba" leaves
  // out the banner. "--" keeps an archive name with a leading dash from being read as a switch.
  qp::test::SevenZipTool({"l", "-slt", "-ba", "--", Archive}, &text, Password);
  std::map<std::string, std::pair<uint64_t, uint32_t>> out;
  std::string path, attr;
  uint64_t size = 0;
  uint32_t crc = 0;
  std::istringstream in(text + "\n");
  std::string line;
  // Closes one entry: keeps it if it has a path and is no folder, then resets all four values so
  // that nothing carries over to the next. With an empty path it stores nothing, so extra blank
  // lines do no harm.
  const auto flush = [&] {
    if (!path.empty() && attr.rfind("D", 0) != 0) out[path] = {size, crc};
    path.clear();
    attr.clear();
    size = 0;
    crc = 0;
  };
  // The keys are matched at the start of the line, so "Packed Size = " is not taken for "Size = ".
  // A CRC line with nothing after the sign is passed over, as stoul would throw on it; the CRC
  // then stays 0.
  while (std::getline(in, line)) {
    if (line.empty()) flush();
    else if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    else if (line.rfind("Size = ", 0) == 0) size = std::stoull(line.substr(7));
    else if (line.rfind("CRC = ", 0) == 0 && line.size() > 6) crc = static_cast<uint32_t>(std::stoul(line.substr(6), nullptr, 16));
    else if (line.rfind("Attributes = ", 0) == 0) attr = line.substr(13);
  }
  // The last entry may have no blank line after it.
  flush();
  return out;
}

// A small tree: text, incompressible data, a nested folder, an empty folder.
void MakeTree(const std::string& Root) {
  // Gives three files, of 3004, 20000 and 2 bytes, which is where the counts of three in the tests
  // come from. The empty folder gets into an archive only when a test names it or packs the whole
  // tree.
  WriteFileMakingFolders(Root + "/a.txt", std::string(3000, 'a') + "end\n");
  qp::test::WriteFileMakingFolders(Root + "/dir/b.bin", qp::test::RandomBytes(20000));
  WriteFileMakingFolders(Root + "/dir/sub/c.txt", "c\n");
  fs::create_directories(Root + "/empty");
}

// Everything below A is in B: same kinds, contents and link targets (links are not followed).
bool SameTree(const std::string& A, const std::string& B) {
  // The check goes one way: entries that only B has are not seen. A test that needs equal trees
  // calls it twice with the arguments swapped.
  const auto b = qp::test::TreeSnapshot(B);
  for (const auto& [name, e] : qp::test::TreeSnapshot(A)) {
    const auto it = b.find(name);
    if (it == b.end() || !(it->second == e)) return false;
  }
  return true;
}

// Skips its tests when the 7zz program or our driver library is missing. Tests that need no 7zz
// stand outside this fixture and check for the library themselves where they need it.
class SevenZipDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qp::test::HaveProgram("/usr/bin/7zz")) GTEST_SKIP() << "7zz (package 7zip) is not installed";
    if (!fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) GTEST_SKIP() << "libqp7z.so is not built";
  }
  TLibraryFolder FLib;
  TempDir FDir;
};

}  // namespace

// ---- options and commands ------------------------------------------------------------------

TEST(ArchiverOptions, ClearAndAssign) {
  // -1 is the value of a number that was not set, so 0 stays free as a real choice: x 0, for one,
  // extracts without folders.
  TArchiverOptions o;
  EXPECT_EQ(o.x(), -1);
  EXPECT_EQ(o.jyc(), -1);
  EXPECT_EQ(o.job(), "");
  EXPECT_TRUE(o.IncludeExtraStreams());
  EXPECT_EQ(o.StreamSeparator(), ";#");
  EXPECT_EQ(o.PackFilter(), pfComponent);
  EXPECT_TRUE((o.ResFileUsage() == TResFileUsage{ruOnPack, ruOnUnpack, ruOnRemoveItem}));
  o.Setx(1);
  o.Setjso(4);
  o.Setjob("pw");
  o.Setjx({"*.tmp"});
  o.SetUserOptions("-mhe=on");
  o.SetIncludeExtraStreams(false);
  o.SetStreamSeparator(":");
  TArchiverOptions copy;
  // The copy goes from o into the argument. It takes the fields Clear leaves alone as well, such
  // as IncludeExtraStreams.
  o.AssignTo(copy);
  EXPECT_EQ(copy.x(), 1);
  EXPECT_EQ(copy.jso(), 4);
  EXPECT_EQ(copy.job(), "pw");
  EXPECT_EQ(copy.jx(), std::vector<std::string>{"*.tmp"});
  EXPECT_EQ(copy.UserOptions(), "-mhe=on");
  EXPECT_FALSE(copy.IncludeExtraStreams());
  o.Clear();
  EXPECT_EQ(o.x(), -1);
  EXPECT_EQ(o.jso(), -1);
  EXPECT_EQ(o.job(), "");
  EXPECT_TRUE(o.jx().empty());
  EXPECT_EQ(o.UserOptions(), "");
  // Clear keeps these two.
  EXPECT_FALSE(o.IncludeExtraStreams());
  EXPECT_EQ(o.StreamSeparator(), ":");
}

// A shorter password, or none, must not leave the tail of a longer one in the field's buffer;
// neither may a copy taken over another options record.
TEST(ArchiverOptions, ReplacedPasswordLeavesNoBytesBehind) {
  const std::string secret = "a much longer secret than the short one";
  // Searches the buffer up to its capacity, not just to the text's length, since old bytes stay
  // behind the end of a shorter text. The phrase starts at offset 7 of the secret, while "short"
  // and its end mark cover only offsets 0 to 5, so a plain overwrite would be found out.
  const auto leftover = [&](const std::string& field) {
    const std::string_view buffer(field.data(), field.capacity());
    return buffer.find("longer secret") != std::string_view::npos;
  };
  TArchiverOptions o;
  o.Setjob(secret);
  // Taken before the second Setjob. Had the string moved to a new buffer, the check below would
  // look at fresh memory and prove nothing.
  const char* buffer = o.job().data();
  o.Setjob("short");
  ASSERT_EQ(o.job().data(), buffer);  // the same buffer, so its old bytes are the ones checked
  EXPECT_FALSE(leftover(o.job()));
  o.Setjob(secret);
  TArchiverOptions copy;
  copy.Setjob(secret);
  // Assigning a record that has no password must clear the long one in copy, not merely set its
  // length to zero.
  TArchiverOptions plain;
  plain.AssignTo(copy);
  EXPECT_EQ(copy.job(), "");
  EXPECT_FALSE(leftover(copy.job()));
  std::string text = secret;
  // An ordinary assignment replaces only the first bytes. WipeText is then given the short text
  // and must still clear the rest of the old buffer.
  text = "pw";
  qp::archivers::WipeText(text);
  EXPECT_FALSE(leftover(text));
}

TEST(ArchiverCommand, TextFollowsTheFixedTokenOrder) {
  if (!fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) GTEST_SKIP() << "libqp7z.so is not built";
  // Letter picks the operation in Build; it is not always the letter the command starts with,
  // which the loop below works out.
  struct Case {
    const char* What;
    std::string Letter;
    std::function<void(TArchiverOptions&)> Set;
    std::string Folder;
    std::string Want;  // after the letter
  };
  const std::string w = " -w\"" + PrivateTemp() + "\"";
  // The end of a command: archive, names, and a blank after which the user's file list would
  // stand. "every switch" sets such a list and so writes its end out in full.
  const std::string tail = " \"/a/arc.7z\" \"n1\" \"n 2\" ";
  // Each text is compared whole, so a token that moves, doubles or vanishes fails its case. The
  // two blanks before the archive are wanted: the user options stand between them and are empty in
  // most cases. A folder gains a closing slash, "/f" becoming "-o/f/". "-aoa" is expected only for
  // an extraction or test with c at 1 and neither m nor jn asking.
  const std::vector<Case> cases = {
      {"defaults, add", "a", [](TArchiverOptions&) {}, "/f", w + " -hide -ms=on -m0=LZMA \"-o/f/\" " + tail},
      {"defaults, extract", "x", [](TArchiverOptions&) {}, "", w + " -hide -ms=on -m0=LZMA " + tail},
      {"x 0 extracts flat", "x", [](TArchiverOptions& o) { o.Setx(0); }, "/out", w + " -hide -ms=on -m0=LZMA \"-o/out/\" " + tail},
      {"jso 10 tests", "x", [](TArchiverOptions& o) { o.Setjso(10); }, "", w + " -hide -ms=on -m0=LZMA " + tail},
      {"ppmd alone", "a", [](TArchiverOptions& o) { o.Setjso(8); o.Setgyo(0); }, "", w + " -hide -ms=on -m0=PPMd:mem192m:o32 " + tail},
      {"ppmd then lzma", "a", [](TArchiverOptions& o) { o.Setjso(8); }, "", w + " -hide -ms=on -m0=PPMd:mem192m:o32 -m0=LZMA " + tail},
      {"lzma2", "a", [](TArchiverOptions& o) { o.Setjso(2); o.Setgyo(1); }, "", w + " -hide -ms=on -mx5 -m0=LZMA -m0=LZMA2 -mf=on " + tail},
      {"delete never has a folder", "d", [](TArchiverOptions&) {}, "/out", w + " -hide -ms=on -m0=LZMA " + tail},
      {"overwrite all", "x", [](TArchiverOptions& o) { o.Setc(1); }, "", " -aoa" + w + " -hide -ms=on -m0=LZMA " + tail},
      {"overwrite all, test", "x", [](TArchiverOptions& o) { o.Setc(1); o.Setjso(10); }, "", " -aoa" + w + " -hide -ms=on -m0=LZMA " + tail},
      {"overwrite all, add", "a", [](TArchiverOptions& o) { o.Setc(1); }, "", w + " -hide -ms=on -m0=LZMA " + tail},
      {"m 2 asks", "x", [](TArchiverOptions& o) { o.Setc(1); o.Setm(2); }, "", w + " -hide -ms=on -m0=LZMA " + tail},
      {"jn 1 asks", "x", [](TArchiverOptions& o) { o.Setc(1); o.Setjn(1); }, "", w + " -hide -ms=on -m0=LZMA " + tail},
      {"every switch", "a",
       [](TArchiverOptions& o) {
         // The password holds a quote, yet the text shows just "***" for it, whatever it contains.
         o.Setjc(2); o.Sety(1); o.Setjf(1); o.Setjob("s\"cret"); o.Setjsl(1); o.Setjso(0);
         o.Setjx({"*.bak", "tmp"}); o.SetUserOptions("-mhe=on"); o.SetUserFileList("extra");
       },
       "/f", w + " -hide -r -y -ms=off -p\"***\" -mmt -mx0 -m0=LZMA \"-x!*.bak\" \"-x!tmp\" \"-o/f/\" -mhe=on" +
                 " \"/a/arc.7z\" \"n1\" \"n 2\" extra"},
      {"recursion off", "a", [](TArchiverOptions& o) { o.Setjc(0); }, "", w + " -hide -r- -ms=on -m0=LZMA " + tail},
      {"recursion for wildcards", "a", [](TArchiverOptions& o) { o.Setjc(1); }, "", w + " -hide -r0 -ms=on -m0=LZMA " + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TArchiverOptions o;
    c.Set(o);
    std::string letter = c.Letter;
    // An extraction with x at 0 uses "e", and jso 10 turns it into a test, "t". The second rule
    // comes later and so wins when both apply. Build still gets the case's own letter.
    if (letter == "x" && o.x() == 0) letter = "e";
    if (o.jso() == 10) letter = "t";
    EXPECT_EQ(Build(c.Letter, "/a/arc.7z", {"n1", "n 2"}, c.Folder, o).Text, letter + c.Want);
  }
}

TEST(ArchiverCommand, NamesAndPasswordsNeverReadAsSwitches) {
  if (!fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) GTEST_SKIP() << "libqp7z.so is not built";
  // Blank and quote would split or end a quoted token, so they show whether the argument vector is
  // made from the values and not by cutting up Text.
  TArchiverOptions o;
  o.Setjob("pa ss\"word");
  o.SetUserOptions("-mhe=on \"-mqs=on\"");
  // Each name would mean something else to 7zz if it were read as a switch or as a list file:
  // "-arc.7z", "-rf" and "@list".
  const TArchiverCommand c = Build("x", "-arc.7z", {"-rf", "@list", "q\"x", "a b"}, "/o u t", o);
  EXPECT_EQ(c.Text.find("pa ss"), std::string::npos);
  // 7zz reads what follows "--" as names, so archive and names must stand there, unchanged and in
  // order. The assert has to stop the test if "--" is missing, as dash + 1 would then point past
  // the end.
  const auto dash = std::find(c.Args.begin(), c.Args.end(), "--");
  ASSERT_NE(dash, c.Args.end());
  EXPECT_EQ(std::vector<std::string>(dash + 1, c.Args.end()),
            (std::vector<std::string>{"-arc.7z", "-rf", "@list", "q\"x", "a b"}));
  const std::vector<std::string> switches(c.Args.begin(), dash);
  EXPECT_EQ(switches.front(), "x");
  // In the vector the password stands unquoted and in full, unlike in Text. Such a vector must not
  // reach a child process as it is; PasswordNeverInAnyChildsArgumentsOrEnvironment checks that.
  EXPECT_NE(std::find(switches.begin(), switches.end(), "-ppa ss\"word"), switches.end());
  EXPECT_NE(std::find(switches.begin(), switches.end(), "-o/o u t/"), switches.end());
  // The quotes around this user option group it and are taken off on the way into the vector.
  EXPECT_NE(std::find(switches.begin(), switches.end(), "-mqs=on"), switches.end());
  EXPECT_NE(std::find(switches.begin(), switches.end(), "-w" + PrivateTemp()), switches.end());
}

TEST(ArchiverCommand, ResponseFileOnlyForItsOperationAndRewrittenEachTime) {
  if (!fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) GTEST_SKIP() << "libqp7z.so is not built";
  TempDir d;
  const std::string list = d.Sub("names.lst");
  TArchiverOptions o;
  o.SetResFileName(list);
  // A link at the name is replaced, never written through.
  qp::test::WriteFile(d.Sub("victim"), "keep");
  // The link points at a file with known text. Opening the list for writing would follow it and
  // change victim.
  fs::create_symlink(d.Sub("victim"), list);
  TArchiverCommand c = Build("a", "/a/arc.7z", {"one", "t w o"}, "", o);
  EXPECT_NE(c.Text.find("\"@" + list + "\""), std::string::npos);
  // One quoted name to a line, with a carriage return and a line feed, so that blanks inside a
  // name do not split it.
  EXPECT_EQ(ReadFile(list), "\"one\"\r\n\"t w o\"\r\n");
  EXPECT_EQ(ReadFile(d.Sub("victim")), "keep");
  EXPECT_FALSE(fs::is_symlink(list));
  // The second command writes the list anew. If it were appended to, the names of the earlier pack
  // would be deleted as well.
  c = Build("d", "/a/arc.7z", {"three"}, "", o);
  EXPECT_EQ(ReadFile(list), "\"three\"\r\n");
  // Now only unpacking may use the list, so a pack puts its names on the command line although a
  // list name is set.
  o.SetResFileUsage(TResFileUsage{ruOnUnpack});
  c = Build("a", "/a/arc.7z", {"four"}, "", o);
  EXPECT_EQ(c.Text.find("@"), std::string::npos);
  EXPECT_NE(c.Text.find("\"four\""), std::string::npos);
  // An empty list name turns the response file off even for the one operation that still allows
  // it.
  o.SetResFileName("");
  c = Build("x", "/a/arc.7z", {"five"}, "", o);
  EXPECT_EQ(c.Text.find("@"), std::string::npos);
}

// ---- the component's type rules --------------------------------------------------------------

TEST(ArchiveFile, TypeFromExtension) {
  // The case of the letters does not count, as X.EXE shows. "x.lzh" has a type but "x.lha" has
  // none, and a name with an extension not known, or with none, gives attNone.
  const std::pair<const char*, TArchiverType> table[] = {
      {"x.7z", at7z},     {"X.EXE", at7z},   {"x.run", at7z},   {"x.Z", attTgz},  {"x.gz", attTgz},
      {"x.tgz", attTgz},  {"x.taz", attTgz}, {"x.a", attTar},   {"x.lib", attTar}, {"x.tar", attTar},
      {"x.deb", attTar},  {"x.rpm", attTar}, {"x.cpio", attTar}, {"x.bz2", attBZ2}, {"x.gza", attBga},
      {"x.bza", attBga},  {"x.gca", attGCA}, {"x.yz1", attYz1}, {"x.rar", attRar}, {"x.arj", attArj},
      {"x.jar", attZip},  {"x.ear", attZip}, {"x.war", attZip}, {"x.zip", attZip}, {"x.cab", attCab},
      {"x.lzh", attLha},  {"x.lha", attNone}, {"noext", attNone}, {"x.txt", attNone},
  };
  for (const auto& [name, type] : table) EXPECT_EQ(ArchiverTypeFromFileName(name, true), type) << name;
}

TEST(ArchiveFile, TypesWithoutADriverFailWithTheComponentsMessage) {
  const std::string noDriver = "書庫の形式を判別できません。";
  TArchiveFile f;
  // The type is known from the name, yet no driver exists for it, so Archiver() is null and the
  // commands must throw instead of using it.
  f.SetFileName("/tmp/x.zip");
  EXPECT_EQ(f.ArchiverType(), attZip);
  EXPECT_EQ(f.Archiver(), nullptr);
  // Written as try and catch because the message is checked too, not only the exception's type.
  try {
    f.Extract(nullptr, nullptr, {}, "/tmp");
    ADD_FAILURE() << "no exception";
  } catch (const EArchiver& e) {
    EXPECT_EQ(std::string(e.what()), noDriver);
  }
  // Detection runs only for attAutoDetect.
  EXPECT_THROW(f.Pack(nullptr, nullptr, {"a"}, ""), EArchiver);
  // An unknown extension keeps automatic detection; extract and self-extractors do not
  // detect and fail.
  TArchiveFile g;
  // For a new object the extension's attNone does not replace attAutoDetect.
  g.SetFileName("/tmp/x.unknown");
  EXPECT_EQ(g.ArchiverType(), attAutoDetect);
  EXPECT_THROW(g.Extract(nullptr, nullptr, {}, ""), EArchiver);
  EXPECT_THROW(g.MakeSfx(nullptr, nullptr, ""), EArchiver);
  // attNone is ignored; while designing a type is only stored.
  g.SetArchiverType(attNone);
  EXPECT_EQ(g.ArchiverType(), attAutoDetect);
  // While designing, choosing 7z loads no driver, so this step works even where libqp7z.so is
  // missing.
  g.SetDesigning(true);
  g.SetArchiverType(at7z);
  EXPECT_EQ(g.ArchiverType(), at7z);
  EXPECT_EQ(g.Archiver(), nullptr);
  // No buffer: no output.
  EXPECT_EQ(g.OutputSize(), 0);
  EXPECT_EQ(g.GetOutput(), "");
  // A size alone gives no output; there is text only after a command has run.
  g.SetOutputSize(16);
  EXPECT_EQ(g.OutputSize(), 16);
  EXPECT_EQ(g.GetOutput(), "");
}

TEST(ArchiveFile, MissingLibraryRaisesFromTheSetter) {
  TempDir empty;
  {
    // Forget the library a previous test may have loaded.
    TLibraryFolder lib;
    // The loaded library outlives the driver object that loaded it. Without this FreeDLL an
    // earlier test's copy would still serve, and the setter below would not throw. The inner block
    // ends the first TLibraryFolder before the empty one is set.
    if (fs::exists(std::string(QP_BIN_DIR) + "/libqp7z.so")) TSevenZip32().FreeDLL();
  }
  TLibraryFolder none(empty.Path());
  TArchiveFile f;
  try {
    // The type follows from ".7z" at once and needs its driver, so the exception comes from
    // SetFileName and not from a later command.
    f.SetFileName("/tmp/x.7z");
    ADD_FAILURE() << "no exception";
  } catch (const ENoArchiverDLL& e) {
    EXPECT_EQ(std::string(e.what()), "DLL not found を扱うには libqp7z.so が 必要です。");
  }
  // The probe answers false when the library is missing; it does not throw.
  EXPECT_FALSE(CanSevenZipOpen("/tmp/x.7z"));
}

TEST(ArchiveFile, RoutinesOfTheLayer) {
  // Starts at 1 so that the zero below is seen to be written by the call. A date and time of 0
  // counts as "no time" and succeeds.
  TArchiverFileTime t = 1;
  EXPECT_TRUE(DosDateTimeToUtcFileTime(0, 0, t));
  EXPECT_EQ(t, 0u);
  // 2020-06-01 12:00:00 local time.
  const uint16_t date = ((2020 - 1980) << 9) | (6 << 5) | 1, time = 12 << 11;
  ASSERT_TRUE(DosDateTimeToUtcFileTime(date, time, t));
  // File times count steps of 100 ns from 1601. 11644473600 seconds lie between 1601 and 1970, and
  // each second has 10000000 steps. The DOS time is local, so the expected value goes through the
  // local zone as well.
  const int64_t unixSeconds = DateTimeToUnixTime(EncodeDateTimeParts(2020, 6, 1, 12, 0, 0));
  EXPECT_EQ(t, static_cast<TArchiverFileTime>(unixSeconds + 11644473600LL) * 10000000u);
  EXPECT_EQ(ArcDateToDateTime(0, 0), 0);
  // A date that does not exist gives 0 from one routine and false from the other, here for month
  // 13 and for February 30.
  EXPECT_EQ(ArcDateToDateTime(((2020 - 1980) << 9) | (13 << 5) | 1, 0), 0);  // month 13
  EXPECT_FALSE(DosDateTimeToUtcFileTime(((2020 - 1980) << 9) | (2 << 5) | 30, 0, t));
  EXPECT_EQ(JoinFolderName("", "n"), "n");
  EXPECT_EQ(JoinFolderName("/f", "n"), "/f/n");
  // Exactly one slash joins the parts, whether both, one or neither bring one; an empty folder
  // adds none.
  EXPECT_EQ(JoinFolderName("/f/", "/n"), "/f/n");
  // Despite its name the routine turns "\" into "/", the separator used here.
  EXPECT_EQ(ToBackslashes("a\\b/c"), "a/b/c");
  EXPECT_EQ(ReplaceChar("a.b.c", '.', '_'), "a_b_c");
  EXPECT_EQ(StripLeadingBackslash("/x"), "x");
  EXPECT_EQ(StripLeadingBackslash("x"), "x");
  // The array needs its closing null, which marks its end. Empty texts and null pointers are
  // dropped and the order is kept, whatever kind of argument a text came from.
  const char* arr[] = {"p", "", "q", nullptr};
  EXPECT_EQ(ArgsToStringList({std::string("a"), std::string(), "b", static_cast<const char*>(nullptr),
                              static_cast<const char* const*>(arr), std::vector<std::string>{"c", ""}}),
            (std::vector<std::string>{"a", "b", "p", "q", "c"}));
}

// ---- the driver against 7zz -------------------------------------------------------------------

TEST_F(SevenZipDriver, ArchivesMadeBy7zzListTestAndExtract) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  // Random bytes do not shrink. The four files come to 93006 bytes, so the stored set fills more
  // than five volumes of 16 KiB and the driver has to cross from one to the next.
  qp::test::WriteFile(src + "/big.bin", qp::test::RandomBytes(70000, 3));
  struct Case {
    const char* Name;
    std::vector<std::string> Switches;
    std::string Password;
    std::string Open;  // the file to open, when not the archive itself
  };
  const std::vector<Case> cases = {
      {"lzma2", {"-m0=lzma2", "-ms=off"}, "", ""},
      {"solid", {"-ms=on", "-mx7"}, "", ""},
      {"password", {"-p"}, "pass word", ""},
      {"headers", {"-p", "-mhe=on"}, "hidden", ""},
      {"volumes", {"-v16k", "-mx0"}, "", ".001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = FDir.Sub(std::string(c.Name) + ".7z");
    // The first two switches after "a" silence 7zz. The names after "--" are relative to src,
    // where the tool is run, so the archive holds no outer folders.
    std::vector<std::string> args{"a", "-bso0", "-bsp0"};
    args.insert(args.end(), c.Switches.begin(), c.Switches.end());
    args.insert(args.end(), {"--", archive, "a.txt", "dir", "empty", "big.bin"});
    ASSERT_EQ(qp::test::SevenZipTool(args, nullptr, c.Password, src), 0);
    const std::string open = archive + c.Open;
    const auto want = ToolListing(open, c.Password);
    // The assert keeps two empty listings from passing as equal. Four files are expected; the
    // folders are filtered out.
    ASSERT_EQ(want.size(), 4u);
    EXPECT_EQ(DriverListing(open, c.Password), want);

    TArchiveFile f;
    f.SetFileName(open);
    // Needed for the ".001" name, whose extension gives no type.
    f.SetArchiverType(at7z);
    f.SetOutputSize(4096);
    TArchiverOptions o;
    o.Setx(1);
    o.Setjob(c.Password);
    // jso 10 makes Extract run a test, so the folder can stay empty. It goes back to -1 before the
    // real extraction, which would otherwise only test again.
    o.Setjso(10);
    EXPECT_EQ(f.Extract(nullptr, &o, {}, ""), ARC_OK) << f.GetOutput();
    o.Setjso(-1);
    const std::string out = FDir.Sub(std::string("out-") + c.Name);
    EXPECT_EQ(f.Extract(nullptr, &o, {}, out), ARC_OK) << f.GetOutput();
    EXPECT_TRUE(SameTree(src, out));
    if (!c.Password.empty()) {
      // A wrong password extracts nothing and says so.
      o.Setjob("wrong");
      const std::string bad = FDir.Sub(std::string("bad-") + c.Name);
      EXPECT_NE(f.Extract(nullptr, &o, {}, bad), ARC_OK);
      // 7zz may leave a damaged or empty big.bin behind; only the true contents would show that
      // the password was not needed.
      EXPECT_FALSE(fs::exists(bad + "/big.bin") && ReadFile(bad + "/big.bin") == ReadFile(src + "/big.bin"));
    }
  }
}

// 7zz reads a "*" of its output folder as the archive's name: a target folder whose name
// holds one still gets the files, and no other folder is made.
TEST_F(SevenZipDriver, ExtractsIntoAFolderWhoseNameHoldsAStar) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  const std::string archive = FDir.Sub("arc.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-bsp0", "--", archive, "a.txt", "dir", "empty"},
                                   nullptr, "", src),
            0);
  for (const std::string name : {"out*", "a*b [x]?"}) {
    SCOPED_TRACE(name);
    TArchiveFile f;
    f.SetFileName(archive);
    f.SetArchiverType(at7z);
    TArchiverOptions o;
    o.Setx(1);
    // The target lies in a folder of its own, so the listing of "t" shows each folder the
    // extraction made, including one made from a "*" that was replaced.
    const std::string out = FDir.Sub("t/" + name);
    EXPECT_EQ(f.Extract(nullptr, &o, {}, out), ARC_OK) << f.GetOutput();
    EXPECT_TRUE(SameTree(src, out));
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(FDir.Sub("t")))
      made.push_back(e.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{name});
    // Clears "t" so the next name starts without the folder of this one.
    fs::remove_all(FDir.Sub("t"));
  }
}

TEST_F(SevenZipDriver, ArchivesMadeThroughTheDriverPassTheTool) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  struct Case {
    const char* Name;
    std::function<void(TArchiverOptions&)> Set;
    std::string Password;
    std::string WantMethod;
  };
  // The colon in "LZMA:" matters, as it keeps the first case from passing on "LZMA2:". Only the
  // last case has a password, with a quote and a blank in it.
  const std::vector<Case> cases = {
      {"defaults", [](TArchiverOptions&) {}, "", "LZMA:"},
      {"lzma2 ultra", [](TArchiverOptions& o) { o.Setjso(4); o.Setgyo(1); }, "", "LZMA2:"},
      {"ppmd", [](TArchiverOptions& o) { o.Setjso(6); o.Setgyo(0); }, "", "PPMD"},
      {"stored", [](TArchiverOptions& o) { o.Setjso(0); o.Setgyo(0); }, "", "Copy"},
      {"encrypted headers", [](TArchiverOptions& o) { o.SetUserOptions("-mhe=on"); o.Setjf(1); }, "s3cr\"t pw", "7zAES"},
  };
  const std::string cwd = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string archive = FDir.Sub(std::string(c.Name) + ".7z");
    TArchiveFile f;
    f.SetFileName(archive);
    f.SetOutputSize(8192);
    c.Set(f.Options());
    f.Options().Setjc(2);
    f.Options().Setjob(c.Password);
    // The names given to Pack are relative to the current folder. It is set back before the
    // assert, so that a failure cannot leave later tests in a folder that is about to be deleted.
    fs::current_path(src);
    const int r = f.Pack(nullptr, nullptr, {"a.txt", "dir", "empty"}, "");
    fs::current_path(cwd);
    ASSERT_EQ(r, ARC_OK) << f.GetOutput();
    // An empty password would be found at position 0 of any text and fail the check, so a
    // character that no command line here holds is searched for instead.
    EXPECT_EQ(f.CommandLine().find(c.Password.empty() ? "\x01" : c.Password), std::string::npos);
    std::string text;
    EXPECT_EQ(qp::test::SevenZipTool({"t", "--", archive}, &text, c.Password), 0) << text;
    qp::test::SevenZipTool({"l", "-slt", "--", archive}, &text, c.Password);
    EXPECT_NE(text.find("\nMethod = "), std::string::npos) << text;
    EXPECT_NE(text.find(c.WantMethod), std::string::npos) << text;
    EXPECT_EQ(ToolListing(archive, c.Password).size(), 3u);
    if (!c.Password.empty()) {
      // Without the password nothing can even be listed.
      EXPECT_NE(qp::test::SevenZipTool({"l", "--", archive}, &text), 0);
    }
  }
  // Delete through the driver.
  TArchiveFile f;
  // Works on the archive the "defaults" case left behind, so that case must have passed.
  f.SetFileName(FDir.Sub("defaults.7z"));
  ASSERT_EQ(f.DeleteItems(nullptr, nullptr, {"dir/sub/c.txt"}, "/ignored"), ARC_OK);
  // No output switch (" -o"; a bare "-o" can be part of a random temporary name).
  EXPECT_EQ(f.CommandLine().find(" -o"), std::string::npos) << f.CommandLine();
  const auto left = ToolListing(FDir.Sub("defaults.7z"));
  EXPECT_EQ(left.count("dir/sub/c.txt"), 0u);
  EXPECT_EQ(left.count("a.txt"), 1u);
}

// More names than one command line holds (a long selection, the entries of a large folder):
// the add still takes every one, names with spaces inside them too, and "*" as itself. Long
// names deep in a tree pass the limit with few files (7zz's own time grows with their count).
TEST_F(SevenZipDriver, MoreNamesThanACommandLineHolds) {
  // sysconf gives -1 where there is no fixed limit. A very large limit is skipped too, as passing
  // it would take too many files.
  const long limit = ::sysconf(_SC_ARG_MAX);
  if (limit <= 0 || limit > 16L * 1024 * 1024) GTEST_SKIP() << "no command-line limit to pass";
  const std::string src = FDir.Sub("many");
  std::string deep;
  // 14 folders of 230 letters and a slash make 3234 bytes, with each part below the usual limit of
  // 255 and the path below 4096. With its 158 bytes of file name an entry takes 3392, so a limit
  // of 2 MiB is passed by a quarter with 773 files.
  for (int i = 0; i < 14; ++i) deep += std::string(230, static_cast<char>('a' + i)) + "/";
  fs::create_directories(src + "/" + deep);
  std::vector<std::string> names;
  for (long bytes = 0; bytes < limit + limit / 4;) {
    char head[32];
    std::snprintf(head, sizeof head, "f %05zu ", names.size());
    names.push_back(deep + head + std::string(150, 'x'));
    bytes += static_cast<long>(names.back().size()) + 1;
  }
  // A file really called "*". As a wildcard it would match the others too; "-spd" below makes 7zz
  // take it as a plain name.
  names.push_back("*");
  // The contents are the last eight characters of the name, or the whole name if it is shorter.
  for (const std::string& n : names) qp::test::WriteFile(src + "/" + n, n.substr(n.size() > 8 ? n.size() - 8 : 0));
  TArchiveFile f;
  const std::string archive = FDir.Sub("many.7z");
  f.SetFileName(archive);
  f.SetOutputSize(8192);
  f.Options().SetUserOptions("-spd");
  f.Options().Setjc(0);
  const std::string cwd = fs::current_path();
  fs::current_path(src);
  const int r = f.Pack(nullptr, nullptr, names, "");
  fs::current_path(cwd);
  ASSERT_EQ(r, ARC_OK) << f.GetOutput();
  const auto listed = ToolListing(archive);
  // Each name was made as one file, so equal counts mean that none was lost when the names were
  // passed on.
  EXPECT_EQ(listed.size(), names.size());
  EXPECT_EQ(listed.count("*"), 1u);
  EXPECT_EQ(listed.count(names[7]), 1u);
}

// Enciphered headers without their password, or with a wrong one: opening fails and says a
// password is wanted, nothing is found, every command fails and the archive keeps its bytes;
// a listing made with the right password serves that password only.
TEST_F(SevenZipDriver, HeadersWithoutTheirPasswordAreAnErrorNeverAnEmptyArchive) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  const std::string archive = FDir.Sub("headers.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-bsp0", "-p", "-mhe=on", "--", archive, "a.txt", "dir"}, nullptr,
                                   "right", src),
            0);
  const std::string bytes = ReadFile(archive);
  // Tries a listing with one password and tells whether it opened, whether a password was wanted
  // and how many entries came. The search runs even after a failed open, to show that it finds
  // nothing. The cap of 100 ends the loop should FindNext never report an end.
  const auto opens = [&](const std::string& Password, bool& Wanted, int& Found) {
    TArchiveFile f;
    f.SetFileName(archive);
    f.Options().Setjob(Password);
    const bool failed = f.OpenArchive(nullptr, 0);
    Wanted = f.PasswordWanted();
    Found = 0;
    TArchiverMemberInfo m{};
    for (int r = f.FindFirst("*", m); r == 0 && Found < 100; r = f.FindNext(m)) ++Found;
    if (!failed) f.CloseArchive();
    return !failed;
  };
  // Runs one command with the options set on the object, which is why the options argument is
  // null. "t" is an extraction with jso 10. The pack runs from src, where "dir" is, and then goes
  // back.
  const auto run = [&](const std::string& Letter, const std::string& Password, const std::string& Out) {
    TArchiveFile f;
    f.SetFileName(archive);
    f.SetOutputSize(8192);
    TArchiverOptions& o = f.Options();
    o.Setx(1);
    o.Setjob(Password);
    if (Letter == "t") o.Setjso(10);
    if (Letter == "x" || Letter == "t") return f.Extract(nullptr, nullptr, {}, Out);
    if (Letter == "d") return f.DeleteItems(nullptr, nullptr, {"a.txt"}, "");
    const std::string cwd = fs::current_path();
    fs::current_path(src);
    const int r = f.Pack(nullptr, nullptr, {"dir"}, "");
    fs::current_path(cwd);
    return r;
  };
  const auto refused = [&](const std::string& Password) {
    SCOPED_TRACE("password \"" + Password + "\"");
    // Both start with the values that would fail, so the checks below hold only if opens really
    // sets them.
    bool wanted = false;
    int found = -1;
    EXPECT_FALSE(opens(Password, wanted, found));
    EXPECT_TRUE(wanted);
    EXPECT_EQ(found, 0);
    for (const char* letter : {"t", "x", "d", "a"}) {
      SCOPED_TRACE(letter);
      const std::string out = FDir.Sub(std::string("out-") + letter + Password);
      EXPECT_NE(run(letter, Password, out), ARC_OK);
      EXPECT_FALSE(fs::exists(out + "/a.txt"));
      // Compared after each command, so a delete or add that spoils the archive before it fails is
      // caught at once.
      EXPECT_EQ(ReadFile(archive), bytes);
    }
  };
  refused("");
  refused("wrong");
  // Preset the other way round for the same reason: the right password must turn wanted off.
  bool wanted = true;
  int found = 0;
  EXPECT_TRUE(opens("right", wanted, found));
  EXPECT_FALSE(wanted);
  EXPECT_EQ(found, 5);  // a.txt, dir, dir/b.bin, dir/sub, dir/sub/c.txt
  // The listing the right password made opens for it alone.
  refused("");
  refused("wrong");
  EXPECT_TRUE(opens("right", wanted, found));
  EXPECT_EQ(run("t", "right", ""), ARC_OK);
}

TEST_F(SevenZipDriver, SelfExtractorRunsAndExtracts) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  const std::string archive = FDir.Sub("pack.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "--", archive, "a.txt", "dir"}, nullptr, "", src), 0);
  TArchiveFile f;
  f.SetFileName(archive);
  // The switch that asks for the console module must be set.
  try {
    f.MakeSfx(nullptr, nullptr, "");
    ADD_FAILURE() << "no exception";
  } catch (const EArchiver& e) {
    EXPECT_EQ(std::string(e.what()), "16bit SFX \u0082Modul not Found");
  }
  f.Options().Setgw(3);
  // The candidate list is shared by all drivers and returned by reference. It is saved and put
  // back after the test of a missing module, as the real run below needs the true paths.
  const std::vector<std::string> saved = TSevenZip32::SfxModuleCandidates();
  TSevenZip32::SfxModuleCandidates() = {FDir.Sub("nowhere/7zC.sfx")};
  try {
    f.MakeSfx(nullptr, nullptr, "");
    ADD_FAILURE() << "no exception";
  } catch (const ESfxNoRequiredFile& e) {
    // The exception names the file without its folder.
    EXPECT_EQ(e.RequiredFile(), "7zC.sfx");
    EXPECT_EQ(std::string(e.what()), "7z 書庫からの自己解凍書庫の作成には '7zC.sfx' ファイルが必要です。");
  }
  TSevenZip32::SfxModuleCandidates() = saved;
  if (!fs::exists("/usr/lib/p7zip/7zCon.sfx")) GTEST_SKIP() << "7zCon.sfx (package p7zip-full) is not installed";
  const std::string folder = FDir.Sub("sfx-out");
  fs::create_directories(folder);
  ASSERT_EQ(f.MakeSfx(nullptr, nullptr, folder), 0);
  // The result takes the archive's name with ".run" in place of ".7z".
  const std::string exe = folder + "/pack.run";
  ASSERT_TRUE(fs::exists(exe));
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
  // The archive now starts behind the program's own code, and the probe must still find it there.
  EXPECT_TRUE(CanSevenZipOpen(exe));
  // A file that is no archive: the probe says no, and the listing reports a failed open.
  qp::test::WriteFile(FDir.Sub("plain.7z"), "not an archive at all");
  EXPECT_FALSE(CanSevenZipOpen(FDir.Sub("plain.7z")));
  TArchiveFile plain;
  plain.SetFileName(FDir.Sub("plain.7z"));
  // True means failure here, as OpenArchive returns zero when it succeeds.
  EXPECT_TRUE(plain.OpenArchive(nullptr, 0));
  const std::string run = FDir.Sub("run");
  fs::create_directories(run);
  std::string text;
  // Run with "run" as its current folder, which is where it unpacks; "-y" answers its questions,
  // as nobody is there to do so.
  ASSERT_EQ(qp::test::RunProgram({exe, "-y"}, &text, qp::test::RunOptions{run, std::string(), true}), 0) << text;
  EXPECT_EQ(ReadFile(run + "/a.txt"), ReadFile(src + "/a.txt"));
  EXPECT_EQ(ReadFile(run + "/dir/b.bin"), ReadFile(src + "/dir/b.bin"));
  // Made again over the old one.
  ASSERT_EQ(f.MakeSfx(nullptr, nullptr, folder), 0);
}

TEST_F(SevenZipDriver, PasswordNeverInAnyChildsArgumentsOrEnvironment) {
  const std::string src = FDir.Sub("src");
  // 3 MiB of random bytes keep 7zz busy long enough for the progress handler to catch it running.
  qp::test::WriteFileMakingFolders(src + "/big.bin", qp::test::RandomBytes(3 << 20, 11));
  const std::string password = "Zq7-unique-pass-9x";
  int seen = 0;
  std::string leaked;
  // Called on each progress report, while 7zz is at work. It reads command line and environment of
  // the child processes and notes where the password turns up.
  const auto look = [&](TObject*, int, LPEXTRACTINGINFOEX, bool&) {
    for (pid_t pid : qp::test::ChildPids()) {
      const std::string cmd = qp::test::ProcText("/proc/" + std::to_string(pid) + "/cmdline");
      const std::string env = qp::test::ProcText("/proc/" + std::to_string(pid) + "/environ");
      if (cmd.find("7zz") == std::string::npos) continue;
      // Counts the sightings. Without it an empty leaked would also pass when no child had been
      // looked at.
      ++seen;
      if (cmd.find(password) != std::string::npos) leaked += "cmdline: " + cmd + "\n";
      if (env.find(password) != std::string::npos) leaked += "environ of " + cmd + "\n";
    }
  };
  TArchiveFile f;
  f.SetFileName(FDir.Sub("secret.7z"));
  f.Options().Setjob(password);
  f.OnProgress = look;
  const std::string cwd = fs::current_path();
  fs::current_path(src);
  const int r = f.Pack(nullptr, nullptr, {"big.bin"}, "");
  fs::current_path(cwd);
  ASSERT_EQ(r, ARC_OK) << f.GetOutput();
  // The progress handler is still set, so the extraction is watched just as the pack was.
  EXPECT_EQ(f.Extract(nullptr, nullptr, {}, FDir.Sub("out")), ARC_OK);
  EXPECT_EQ(ReadFile(FDir.Sub("out/big.bin")), ReadFile(src + "/big.bin"));
  EXPECT_GT(seen, 0) << "no running 7zz was seen";
  EXPECT_EQ(leaked, "");
}

TEST_F(SevenZipDriver, AbortAndAKilledChildAreFailures) {
  const std::string src = FDir.Sub("src");
  qp::test::WriteFileMakingFolders(src + "/big.bin", qp::test::RandomBytes(8 << 20, 5));
  const std::string archive = FDir.Sub("big.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-mx1", "--", archive, "big.bin"}, nullptr, "", src), 0);
  // The first round asks for the stop through Abort, the second kills 7zz from inside the progress
  // handler. The two must give different results, ARC_ABORTED and ARC_KILLED.
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "aborted");
    TArchiveFile f;
    f.SetFileName(archive);
    int killed = 0;
    f.OnProgress = [&](TObject*, int, LPEXTRACTINGINFOEX, bool& Abort) {
      if (!kill) {
        Abort = true;
        return;
      }
      // Counts only kills that succeeded, so the check below can tell a killed 7zz from one that
      // was already done.
      for (pid_t pid : qp::test::ChildPids())
        if (qp::test::ProcText("/proc/" + std::to_string(pid) + "/cmdline").find("7zz") != std::string::npos &&
            qp::test::KillStoppedChild(pid))
          ++killed;
    };
    const std::string out = FDir.Sub(kill ? "killed" : "aborted");
    const int r = f.Extract(nullptr, nullptr, {}, out);
    // On a fast machine 7zz may finish first. That is printed and passed over, not skipped, so the
    // pack at the end of the test still runs.
    if (kill && killed == 0) {
      std::printf("7zz ended before it could be killed; that case was not tried\n");
      continue;
    }
    EXPECT_EQ(r, kill ? ARC_KILLED : ARC_ABORTED);
    // After either end no 7zz may be left running among our children.
    for (pid_t pid : qp::test::ChildPids())
      EXPECT_EQ(qp::test::ProcText("/proc/" + std::to_string(pid) + "/cmdline").find("7zz"), std::string::npos);
  }
  // A pack that is stopped leaves no archive behind.
  TArchiveFile p;
  p.SetFileName(FDir.Sub("never.7z"));
  p.OnProgress = [](TObject*, int, LPEXTRACTINGINFOEX, bool& Abort) { Abort = true; };
  const std::string cwd = fs::current_path();
  fs::current_path(src);
  const int r = p.Pack(nullptr, nullptr, {"big.bin"}, "");
  fs::current_path(cwd);
  EXPECT_EQ(r, ARC_ABORTED);
  EXPECT_FALSE(fs::exists(FDir.Sub("never.7z")));
}

TEST_F(SevenZipDriver, ExistingFilesAreKeptUnlessOverwriteIsAsked) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  const std::string archive = FDir.Sub("x.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "--", archive, "a.txt"}, nullptr, "", src), 0);
  const std::string out = FDir.Sub("out");
  WriteFileMakingFolders(out + "/a.txt", "mine");
  TArchiveFile f;
  f.SetFileName(archive);
  // A file that is already there is kept, and that still counts as success.
  EXPECT_EQ(f.Extract(nullptr, nullptr, {}, out), ARC_OK);
  EXPECT_EQ(ReadFile(out + "/a.txt"), "mine");
  // With c at 1 the command gets "-aoa", and the same call now replaces the file.
  f.Options().Setc(1);
  EXPECT_EQ(f.Extract(nullptr, nullptr, {}, out), ARC_OK);
  EXPECT_EQ(ReadFile(out + "/a.txt"), ReadFile(src + "/a.txt"));
}

// 7zz prints times with today's zone offset whatever the date: a summer time read back in
// winter (or the reverse) came out an hour off.
TEST_F(SevenZipDriver, EntryTimesAreRightOnBothSidesOfADaylightSavingChange) {
  // Fixes the zone for this test, as the two dates must fall on different sides of its change of
  // clocks whatever zone the machine has.
  const qp::test::ZoneGuard zone("America/New_York");
  const std::string src = FDir.Sub("src");
  const int64_t summer = 1719835200, winter = 1705320000;  // 2024-07-01 and 2024-01-15, 12:00 UTC
  for (const auto& [name, when] :
       {std::pair<const char*, int64_t>{"summer.txt", summer}, {"winter.txt", winter}}) {
    WriteFileMakingFolders(src + "/" + name, name);
    // Access and change time, both on a whole second, so nothing is lost in the listing.
    const struct timespec times[2] = {{static_cast<time_t>(when), 0},
                                      {static_cast<time_t>(when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (src + "/" + name).c_str(), times, 0), 0);
  }
  const std::string archive = FDir.Sub("t.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "--", archive, "summer.txt", "winter.txt"},
                                   nullptr, "", src),
            0);
  TArchiveFile f;
  f.SetFileName(archive);
  f.SetArchiverType(at7z);
  ASSERT_EQ(f.OpenArchive(nullptr, 0), 0);
  std::map<std::string, TArchiverMemberInfo> seen;
  TArchiverMemberInfo m;
  for (int r = f.FindFirst("*", m); r == 0; r = f.FindNext(m)) seen[f.MemberName()] = m;
  f.CloseArchive();
  ASSERT_EQ(seen.size(), 2u);
  const uint64_t ticks = 10000000ULL;
  // Shifts the time to a start in 1601 and counts in steps of 100 ns. Being an hour off would show
  // as a difference of 3600 * 10000000.
  EXPECT_EQ(seen["summer.txt"].LastWriteTime, (summer + 11644473600ULL) * ticks);
  EXPECT_EQ(seen["winter.txt"].LastWriteTime, (winter + 11644473600ULL) * ticks);
  // Local clock times: 08:00 in summer, 07:00 in winter.
  EXPECT_EQ(seen["summer.txt"].DosTime, 8 << 11);
  EXPECT_EQ(seen["winter.txt"].DosTime, 7 << 11);
}

TEST_F(SevenZipDriver, EnumerationCanLeaveMembersOut) {
  const std::string src = FDir.Sub("src");
  MakeTree(src);
  const std::string archive = FDir.Sub("x.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "--", archive, "a.txt", "dir"}, nullptr, "", src), 0);
  TArchiveFile f;
  f.SetFileName(archive);
  std::vector<std::string> seen;
  f.OnEnumMember = [&](TObject*, TEnumMemberInfo64& M, bool& Abort) {
    seen.push_back(M.FileName);
    // Abort leaves out just this member and does not end the run: dir/sub/c.txt is still expected
    // below, and the result is ARC_OK.
    if (std::string(M.FileName) == "dir/b.bin") Abort = true;
  };
  const std::string out = FDir.Sub("out");
  EXPECT_EQ(f.Extract(nullptr, nullptr, {}, out), ARC_OK);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "a.txt"), seen.end());
  EXPECT_TRUE(fs::exists(out + "/dir/sub/c.txt"));
  EXPECT_FALSE(fs::exists(out + "/dir/b.bin"));
}

TEST_F(SevenZipDriver, HostileNamesAndLinksStayInsideTheTarget) {
  // An archive whose stored names are patched to climb out ("../") and an absolute name and
  // links that point out.
  const std::string src = FDir.Sub("src");
  // The three letters in front are there to be replaced by "../", which has the same length, so no
  // offset in the archive moves.
  WriteFileMakingFolders(src + "/AAAevil.txt", "evil");
  fs::create_symlink("/etc/passwd", src + "/abs-link");
  fs::create_symlink("../../outside.txt", src + "/rel-link");
  const std::string archive = FDir.Sub("hostile.7z");
  // "-mhc=off" leaves the header uncompressed, so the name can be found in the file's bytes.
  // "-snl" stores the links as links and not as the files they point to.
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-mhc=off", "-snl", "--", archive, "AAAevil.txt", "abs-link", "rel-link"},
                                   nullptr, "", src), 0);
  std::string bytes = ReadFile(archive);
  // 7z stores names with two bytes to a character, so three letters take six. The length must be
  // given, or the text would end at the first zero byte.
  const std::string from("A\0A\0A\0", 6), to(".\0.\0/\0", 6);
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 6, to);
  // Header checksums: the next header's and the start header's.
  uint64_t nextOffset = 0, nextSize = 0;
  // The archive begins with a 32-byte start header: at 12 the offset of the next header, counted
  // from byte 32, at 20 its size and at 28 its CRC.
  std::memcpy(&nextOffset, bytes.data() + 12, 8);
  std::memcpy(&nextSize, bytes.data() + 20, 8);
  const uint32_t headerCrc = qp::prim::Crc32Update(0, bytes.data() + 32 + nextOffset, nextSize);
  std::memcpy(bytes.data() + 28, &headerCrc, 4);
  // This CRC covers bytes 12 to 31 and so includes the one just written at 28; it must be worked
  // out second. With either one wrong 7zz would reject the archive before it came to the name.
  const uint32_t startCrc = qp::prim::Crc32Update(0, bytes.data() + 12, 20);
  std::memcpy(bytes.data() + 8, &startCrc, 4);
  qp::test::WriteFile(archive, bytes);

  const std::string out = FDir.Sub("deep/out");
  fs::create_directories(out);
  TArchiveFile f;
  f.SetFileName(archive);
  f.SetOutputSize(4096);
  // The result is not checked, since refusing the archive and unpacking only part of it are both
  // fine. What counts is where things land.
  f.Extract(nullptr, nullptr, {}, out);
  EXPECT_FALSE(fs::exists(FDir.Sub("deep/evil.txt")));
  EXPECT_FALSE(fs::exists(FDir.Sub("outside.txt")));
  // Walks from the parent of the target, so that a file beside "out" is seen too.
  for (const auto& e : fs::recursive_directory_iterator(FDir.Sub("deep"))) {
    const fs::path p = e.path();
    if (!fs::is_symlink(fs::symlink_status(p))) {
      EXPECT_EQ(p.string().rfind(out, 0), 0u) << p;
      continue;
    }
    fs::path target = fs::read_symlink(p);
    // A relative link counts from the folder it lies in. The path is worked out as text because
    // the target need not exist.
    if (target.is_relative()) target = p.parent_path() / target;
    EXPECT_EQ(target.lexically_normal().string().rfind(out, 0), 0u) << p << " -> " << fs::read_symlink(p);
  }
}

TEST_F(SevenZipDriver, HostileEntryNamesAreListedAndPlacedAsStored) {
  // Names that could pass for a field or a line of 7zz's listing, a switch, bytes that are no
  // UTF-8, and a path longer than the member record's name field.
  const std::string src = FDir.Sub("src");
  // 606 characters in all, while each part stays short enough for the file system.
  const std::string deep = std::string(200, 'P') + "/" + std::string(200, 'Q') + "/" + std::string(200, 'R') + ".txt";
  struct Case {
    std::string Stored;  // the name in the archive (and on disk)
    std::string Listed;  // the name the window shows: 7zz prints a line break as "_"
  };
  const std::vector<Case> cases = {
      {"a\nPath = ../x", "a_Path = ../x"},
      {"-dash", "-dash"},
      {"bad\xff\xfename", "bad\xff\xfename"},
      {"nl\nSize = 9\n\nPath = y", "nl_Size = 9__Path = y"},
      {std::string(255, 'L'), std::string(255, 'L')},
      {deep, deep},
  };
  // Each file holds its own index, so one digit tells which entry a name really led to.
  for (std::size_t i = 0; i < cases.size(); ++i) WriteFileMakingFolders(src + "/" + cases[i].Stored, std::to_string(i));
  const std::string archive = FDir.Sub("names.7z");
  // Packing "." lets 7zz find the names itself, so none of them has to pass through the command
  // line.
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-bsp0", "--", archive, "."}, nullptr, "", src), 0);

  const auto listed = DriverListing(archive);
  // A name that passed for lines of the listing would add an entry or take one away, so the count
  // must be exact.
  EXPECT_EQ(listed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto it = listed.find(cases[i].Listed);
    ASSERT_NE(it, listed.end());
    // The size is one byte. Had the "Size = 9" inside a name been read as a field, it would show
    // here.
    EXPECT_EQ(it->second.first, std::to_string(i).size());
  }

  const std::string out = FDir.Sub("deep/out");
  fs::create_directories(out);
  TArchiveFile f;
  f.SetFileName(archive);
  f.SetOutputSize(4096);
  TArchiverOptions o;
  o.Setx(1);
  EXPECT_EQ(f.Extract(nullptr, &o, {}, out), ARC_OK) << f.GetOutput();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Files come out under the stored name, with real line breaks, and not under the listed one
    // with "_".
    EXPECT_EQ(ReadFile(out + "/" + cases[i].Stored), std::to_string(i));
  }
  // Both directions are needed, because SameTree does not notice extra entries in its second
  // argument.
  EXPECT_TRUE(SameTree(src, out));
  EXPECT_TRUE(SameTree(out, src));
  for (const auto& e : fs::directory_iterator(FDir.Sub("deep"))) EXPECT_EQ(e.path().filename(), "out");
}

TEST_F(SevenZipDriver, EnumerationLeavesOutExactlyTheMemberNamed) {
  // 7zz reads "*" and "?" in an exclusion as wildcards and lists a line break as "_".
  const std::string src = FDir.Sub("src");
  // "dir/xzy" is there because "dir/x?y" would match it as a wildcard, and "*" would match all of
  // them.
  const std::vector<std::string> stored = {"*", "other", "nl\nend", "dir/x?y", "dir/xzy"};
  for (const std::string& n : stored) WriteFileMakingFolders(src + "/" + n, n);
  const std::string archive = FDir.Sub("wild.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-bsp0", "--", archive, "."}, nullptr, "", src), 0);
  // The first name is the one the enumeration reports, the second the stored file that must then
  // be missing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*", "*"}, {"nl_end", "nl\nend"}, {"dir/x?y", "dir/x?y"}, {"other", "other"}};
  for (const auto& [listed, left] : cases) {
    SCOPED_TRACE(listed);
    TArchiveFile f;
    f.SetFileName(archive);
    f.SetOutputSize(4096);
    // The listed name is copied into the handler under a new name, as C++17 does not let a lambda
    // capture a structured binding directly.
    f.OnEnumMember = [&, l = listed](TObject*, TEnumMemberInfo64& M, bool& Abort) {
      if (std::string(M.FileName) == l) Abort = true;
    };
    const std::string out = FDir.Sub("out-" + std::to_string(&listed - &cases[0].first));
    EXPECT_EQ(f.Extract(nullptr, nullptr, {}, out), ARC_OK) << f.GetOutput();
    // Checks every stored file: the one left out must be missing and the others must be there.
    for (const std::string& n : stored) EXPECT_EQ(fs::exists(out + "/" + n), n != left) << n;
  }
}

TEST_F(SevenZipDriver, EntriesChosenByTheirListedNameComeOutAlone) {
  // An entry chosen in the list goes by the name the listing gave it, as an exact name (the
  // window's "-spd"): 7zz lists a line break as "_", and reads "*" and "?" as wildcards
  // unless told not to; "[", a leading "-" or "@" and blanks are plain characters.
  const std::string src = FDir.Sub("src");
  // Most names have a neighbour that a looser match would take as well: "nlXend" for "nl?end",
  // "starX" for "star*", "qX" for "q?", "a" for "[ab]", "dir/x_yz" for a match on the beginning of
  // "dir/x_y".
  const std::vector<std::string> stored = {"nl\nend",     "nl_end",  "nlXend",  "with space", "star*",
                                           "starX",       "q?",      "qX",      "[ab]",       "a",
                                           "-dash",       "@at",     "dir/x\ny", "dir/x_yz",   "fo\nld/in",
                                           "fo_ld2/on"};
  for (const std::string& n : stored) WriteFileMakingFolders(src + "/" + n, n);
  const std::string archive = FDir.Sub("names.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-bsp0", "--", archive, "."}, nullptr, "", src), 0);
  struct Case {
    std::string Listed;                // the name the window passes
    std::vector<std::string> Written;  // the files that must come out, and no other
  };
  // "fo_ld" is the listed name of a folder and brings the file inside it, but not "fo_ld2/on",
  // whose folder only begins the same way.
  const std::vector<Case> cases = {
      {"nlXend", {"nlXend"}},
      {"with space", {"with space"}},
      {"star*", {"star*"}},
      {"q?", {"q?"}},
      {"[ab]", {"[ab]"}},
      {"-dash", {"-dash"}},
      {"@at", {"@at"}},
      {"dir/x_y", {"dir/x\ny"}},
      {"fo_ld", {"fo\nld/in"}},
      // Listed alike: both names are what the window shows, so both come out.
      {"nl_end", {"nl\nend", "nl_end"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Listed);
    TArchiveFile f;
    f.SetFileName(archive);
    f.SetOutputSize(4096);
    f.Options().Setx(1);
    f.Options().SetUserOptions("-spd");
    const std::string out = FDir.Sub("out" + std::to_string(i));
    EXPECT_EQ(f.Extract(nullptr, nullptr, {cases[i].Listed}, out), ARC_OK) << f.GetOutput();
    for (const std::string& n : stored) {
      const bool want = std::find(cases[i].Written.begin(), cases[i].Written.end(), n) != cases[i].Written.end();
      EXPECT_EQ(fs::exists(out + "/" + n), want) << n;
      if (want) {
        // Each file holds its own stored name, so the right contents prove that the right entry
        // was written.
        EXPECT_EQ(ReadFile(out + "/" + n), n);
      }
    }
  }
  // Without folders: the members of the names asked for, by their last names.
  TArchiveFile f;
  f.SetFileName(archive);
  f.SetOutputSize(4096);
  f.Options().Setx(0);
  f.Options().SetUserOptions("-spd");
  const std::string flat = FDir.Sub("flat");
  EXPECT_EQ(f.Extract(nullptr, nullptr, {"dir/x_y", "fo_ld", "q?"}, flat), ARC_OK) << f.GetOutput();
  std::set<std::string> written;
  for (const auto& e : fs::directory_iterator(flat)) written.insert(e.path().filename().string());
  // A chosen folder gives its files without the folder, so "fo_ld" leaves "in". "x\ny" keeps its
  // line break, and "qX" stays out.
  EXPECT_EQ(written, (std::set<std::string>{"x\ny", "in", "q?"}));
  // The contents show which member this "in" was, now that its folder is gone.
  EXPECT_EQ(ReadFile(flat + "/in"), "fo\nld/in");
}

TEST_F(SevenZipDriver, EntryChosenByItsListedNameIsDeletedAloneOrTheDeleteFails) {
  // The window deletes entries by their listed names, as exact names ("-spd"); 7zz lists a line
  // break as "_" and ends a delete that matched nothing as a success.
  const std::string src = FDir.Sub("src");
  // "x\ny" and "x_y" are listed alike, while "keep_me" has a real "_" that must not be taken for a
  // line break.
  const std::vector<std::string> stored = {"a\nb", "x\ny", "x_y", "keep_me", "fo\nld/in", "other"};
  for (const std::string& n : stored) WriteFileMakingFolders(src + "/" + n, n);
  const std::string archive = FDir.Sub("names.7z");
  ASSERT_EQ(qp::test::SevenZipTool({"a", "-bso0", "-bsp0", "--", archive, "."}, nullptr, "", src), 0);
  struct Case {
    std::vector<std::string> Chosen;  // the names the window passes
    bool Ok;
    std::vector<std::string> Gone;  // the files no longer in the archive
  };
  // "x_y" chosen once could mean either of two entries, so the delete must fail; chosen twice it
  // means both. "missing" matches nothing, which 7zz itself would report as a success, so the
  // driver has to find that out.
  const std::vector<Case> cases = {
      {{"a_b"}, true, {"a\nb"}},
      {{"keep_me"}, true, {"keep_me"}},
      {{"fo_ld"}, true, {"fo\nld/in"}},
      // Two entries listed alike, one row chosen: which one cannot be told, nothing goes.
      {{"x_y"}, false, {}},
      {{"x_y", "x_y"}, true, {"x\ny", "x_y"}},
      {{"missing"}, false, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Chosen[0]);
    const std::string copy = FDir.Sub("d" + std::to_string(i) + ".7z");
    // Each case works on its own copy, as a delete changes the archive for whatever comes after
    // it.
    fs::copy_file(archive, copy);
    TArchiveFile f;
    f.SetFileName(copy);
    f.SetOutputSize(4096);
    f.Options().SetUserOptions("-spd");
    const int r = f.DeleteItems(nullptr, nullptr, cases[i].Chosen, "");
    EXPECT_EQ(r == ARC_OK, cases[i].Ok) << f.GetOutput();
    const std::string out = FDir.Sub("x" + std::to_string(i));
    // The tool unpacks what is left, without our driver. A listing would not do, since it shows
    // "x\ny" and "x_y" under the same name.
    ASSERT_EQ(qp::test::SevenZipTool({"x", "-bso0", "-bsp0", "-o" + out, "--", copy}), 0);
    for (const std::string& n : stored) {
      const bool gone = std::find(cases[i].Gone.begin(), cases[i].Gone.end(), n) != cases[i].Gone.end();
      // For the failed cases Gone is empty, so all six files must still be in the archive.
      EXPECT_NE(fs::exists(out + "/" + n), gone) << n;
    }
  }
}
