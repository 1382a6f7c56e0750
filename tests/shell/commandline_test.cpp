// The command line without windows: verbs, target folders, the list file and the loader rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "shell/ShellCommandLine.h"
#include "shell/ShellNames.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneGuard.h"

namespace qp::shell {
namespace {

namespace fs = std::filesystem;

TEST(ShellVerbs, ExactCaseSensitiveNames) {
  const std::pair<const char*, TShellVerb> known[] = {
      {"-e", TShellVerb::Extract},         {"-eth", TShellVerb::ExtractHere},   {"-ethl", TShellVerb::ExtractListHere},
      {"-ethll", TShellVerb::ExtractListTo}, {"-ets", TShellVerb::ExtractListSep}, {"-etss", TShellVerb::ExtractListSepTo},
      {"-et", TShellVerb::ExtractTo},      {"-etl", TShellVerb::ExtractToList}, {"-at", TShellVerb::AddDialog},
      {"-m", TShellVerb::Mail},            {"-a", TShellVerb::AddOne},          {"-asz", TShellVerb::AddOne7z},
      {"-sfx", TShellVerb::Sfx},           {"-al", TShellVerb::AddList},        {"-alsz", TShellVerb::AddList7z},
      {"-amex", TShellVerb::AddMailAsk},   {"-am", TShellVerb::AddMail}};
  for (const auto& [text, verb] : known) {
    EXPECT_EQ(VerbFromArgument(text), verb) << text;
    EXPECT_STREQ(VerbText(verb), text);
  }
  for (const char* other : {"-E", "-ETH", "e", "", "-e ", " -e", "--e", "-x", "-ethlll"})
    EXPECT_EQ(VerbFromArgument(other), TShellVerb::None) << other;
}

TEST(ShellVerbs, WhichArgumentIsTheList) {
  for (TShellVerb v : {TShellVerb::ExtractListHere, TShellVerb::ExtractListTo, TShellVerb::ExtractListSep,
                       TShellVerb::ExtractListSepTo, TShellVerb::ExtractToList})
    EXPECT_EQ(ListArgument(v), 2) << VerbText(v);
  for (TShellVerb v : {TShellVerb::AddDialog, TShellVerb::AddList, TShellVerb::AddList7z, TShellVerb::AddMailAsk,
                       TShellVerb::AddMail})
    EXPECT_EQ(ListArgument(v), 3) << VerbText(v);
  for (TShellVerb v : {TShellVerb::Extract, TShellVerb::ExtractHere, TShellVerb::ExtractTo, TShellVerb::Mail,
                       TShellVerb::AddOne, TShellVerb::AddOne7z, TShellVerb::Sfx})
    EXPECT_EQ(ListArgument(v), 0) << VerbText(v);
}

TEST(ShellVerbs, TargetFolderOfEachVerb) {
  struct TCase {
    TShellVerb Verb;
    std::vector<std::string> Params;
    std::string Archive, First, Target;
  } cases[] = {
      {TShellVerb::Extract, {"/in/photos.zip", "/in/photos"}, "/in/photos.zip", "", "/in/photos/"},
      {TShellVerb::Extract, {"/in/photos.zip"}, "/in/photos.zip", "", "/in/"},
      {TShellVerb::ExtractHere, {"/in/photos.zip"}, "/in/photos.zip", "", "/in/"},
      {TShellVerb::ExtractHere, {"/in/photos.zip", "/other/"}, "/in/photos.zip", "", "/other/"},
      {TShellVerb::ExtractListHere, {"/t/list"}, "/b/y.zip", "/a/x.zip", "/a/"},
      {TShellVerb::ExtractListTo, {"/t/list", "/out"}, "/a/x.zip", "/a/x.zip", "/out/"},
      {TShellVerb::ExtractListSep, {"/t/list"}, "/a/x.zip", "", "/a/x/"},
      {TShellVerb::ExtractListSep, {"/t/list"}, "/b/y.tar.gz", "", "/b/y.tar/"},
      {TShellVerb::ExtractListSep, {"/t/list"}, "/b.d/noext", "", "/b.d/noext/"},
      {TShellVerb::ExtractListSepTo, {"/t/list", "/out"}, "/a/x.zip", "", "/out/x/"},
      {TShellVerb::ExtractListSepTo, {"/t/list", "/out/"}, "/a/y.rar", "", "/out/y/"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ExtractTarget(c.Verb, c.Params, c.Archive, c.First), c.Target) << VerbText(c.Verb) << " " << c.Archive;
}

TEST(ShellVerbs, LoaderRule) {
  const double now = 46000.75;
  struct TCase {
    const char* Reload;
    const char* Last;
    bool Due;
  } cases[] = {
      {"0", "0", true},           // the defaults: every run
      {"3", "45998.25", false},   // 2.5 days ago
      {"3", "45997.75", true},    // 3 days ago
      {"3", "45997.76", false},   // a moment less than 3 days
      {"1", "46000.75", false},   // today, once a day
      {"0", "46000.75", true},
      {"x", "0", true},           // not a number: as "0"
      {"2", "garbage", true},
      {"2", "46000,5", true},     // a locale comma is no day count
  };
  for (const TCase& c : cases) EXPECT_EQ(LoaderDue(c.Reload, c.Last, now), c.Due) << c.Reload << " " << c.Last;
}

// The day count of now is the local clock's (it was moved by the zone's offset a second
// time): in a zone nine hours from UTC, without daylight saving, it is that zone's time.
TEST(ShellVerbs, DayCountNowIsTheLocalClock) {
  std::tm local{};
  double count = 0;
  {
    const qp::test::ZoneGuard zone("Asia/Tokyo");
    const std::time_t now = std::time(nullptr);
    count = DayCountNow();
    ::localtime_r(&now, &local);
  }
  using namespace std::chrono;
  const int days = (sys_days(year_month_day(year(local.tm_year + 1900), month(local.tm_mon + 1), day(local.tm_mday))) -
                    sys_days(1899y / December / 30)).count();
  const double expected = days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
  // A minute apart at most: the two clocks were read one after the other.
  EXPECT_NEAR(count, expected, 1.0 / 1440);
}

TEST(ShellListFile, ReadsLinesAndRemovesFileAndPrivateFolder) {
  qp::test::TempDir root("qp-shell-list");
  const std::string folder = root.Sub("qp_Ab12Cd");
  fs::create_directory(folder);
  const std::string list = folder + "/qp_0000BEEF.tmp";
  qp::test::WriteFile(list, "/a/x.zip\r\n/b/y z.zip\r\n\r\n/c/\xe9t\xe9.rar\r\n");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadListFile(list, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"/a/x.zip", "/b/y z.zip", "/c/\xe9t\xe9.rar"}));
  RemoveListFile(list);
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(fs::exists(folder));

  // A folder that is not a private list folder, or still holds something, stays.
  const std::string other = root.Sub("keep");
  fs::create_directory(other);
  qp::test::WriteFile(other + "/list", "x\r\n");
  RemoveListFile(other + "/list");
  EXPECT_TRUE(fs::exists(other));
  const std::string busy = root.Sub("qp_XYZ123");
  fs::create_directory(busy);
  qp::test::WriteFile(busy + "/list", "x\r\n");
  qp::test::WriteFile(busy + "/other", "x");
  RemoveListFile(busy + "/list");
  EXPECT_TRUE(fs::exists(busy + "/other"));
  EXPECT_FALSE(ReadListFile(root.Sub("missing"), lines));
}

// A file named where a list belongs that is no list (an archive given to a list verb by a
// mistyped verb, a document) is the user's and stays; a list of full paths goes.
TEST(ShellListFile, RemovesOnlyWhatReadsAsAList) {
  qp::test::TempDir root("qp-shell-list-kind");
  const struct {
    const char* Name;
    std::string Content;
    bool Removed;
  } cases[] = {
      {"list", "/a/x.zip\r\n/b/y z.zip\r\n\r\n", true},
      {"lf-list", "/a/x.zip\n", true},
      {"empty", "", true},
      {"archive", std::string("PK\x03\x04\x14\0\0\0", 8) + "/a/x.zip\r\n", false},
      {"zero-byte-late", std::string("/a/x.zip\r\n/b\0c", 14), false},
      {"document", "/a/x.zip\r\nnotes about it\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = root.Sub(c.Name);
    qp::test::WriteFile(file, c.Content);
    RemoveListFile(file);
    EXPECT_EQ(fs::exists(file), !c.Removed);
  }
}

// The list argument is any path typed on a command line: only a plain file of the user who
// handed it over is removed, never a fifo, a device or another user's file (the elevated copy
// runs as root).
TEST(ShellListFile, RemovesOnlyAPlainFileOfTheListsOwner) {
  qp::test::TempDir root("qp-shell-list-owner");
  const std::string fifo = root.Sub("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RemoveListFile(fifo);
  EXPECT_TRUE(fs::exists(fs::symlink_status(fifo)));
  const std::string folder = root.Sub("qp_Zz99Yy");
  fs::create_directory(folder);
  const std::string list = folder + "/qp_0000CAFE.tmp";
  qp::test::WriteFile(list, "/a/x.zip\r\n");
  if (::geteuid() != 0) GTEST_SKIP() << "the owner cases need root to give files away";
  ASSERT_EQ(::chown(list.c_str(), 4242, 4242), 0);
  RemoveListFile(list);
  EXPECT_TRUE(fs::exists(list)) << "another user's file stays";
  // Under pkexec the user who elevated owns the list.
  ::setenv("PKEXEC_UID", "4242", 1);
  EXPECT_EQ(ListOwner(), 4242u);
  RemoveListFile(list);
  ::unsetenv("PKEXEC_UID");
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ShellListFile, NearestExistingFolder) {
  qp::test::TempDir root("qp-shell-near");
  fs::create_directories(root.Sub("a/b"));
  qp::test::WriteFile(root.Sub("a/file"), "x");
  EXPECT_EQ(NearestExistingFolder(root.Sub("a/b/c/d/")), root.Sub("a/b/"));
  EXPECT_EQ(NearestExistingFolder(root.Sub("a/b")), root.Sub("a/b/"));
  EXPECT_EQ(NearestExistingFolder(root.Sub("a/file/x/")), "") << "a file in the way";
  EXPECT_EQ(NearestExistingFolder("/"), "/");
}

}  // namespace
// A Linux name is bytes: whatever is no valid UTF-8 must come back byte for byte, and valid
// UTF-8 must read as the text it is.
TEST(ShellNames, EveryByteComesBack) {
  const struct {
    std::string Bytes;
    bool Utf8;
  } cases[] = {
      {"", true},
      {"/tmp/plain name.txt", true},
      {"/tmp/na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.zip", true},
      {"/tmp/bad\xffname.txt", false},
      {"\x80\xbf\xfe", false},
      {"cut\xe2\x82", false},              // a sequence that ends too early
      {"over\xc0\xaflong", false},         // an overlong slash
      {"sur\xed\xa0\x80rogate", false},    // an encoded surrogate
      {"past\xf4\x90\x80\x80" "end", false},  // past the last code point
      {"latin1 caf\xe9.zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Bytes));
    const QString text = NameText(c.Bytes);
    EXPECT_EQ(NameBytes(text), c.Bytes);
    if (c.Utf8) EXPECT_EQ(text, QString::fromUtf8(c.Bytes.data(), static_cast<qsizetype>(c.Bytes.size())));
    else EXPECT_NE(QString::fromUtf8(c.Bytes.data(), static_cast<qsizetype>(c.Bytes.size())).toStdString(), c.Bytes);
  }
  char a0[] = "qpshell", a1[] = "-a", a2[] = "/tmp/x\xff.zip";
  char* argv[] = {a0, a1, a2, nullptr};
  const QStringList args = NameArguments(3, argv);
  ASSERT_EQ(args.size(), 2);
  EXPECT_EQ(NameBytes(args[1]), std::string(a2));
}

}  // namespace qp::shell
