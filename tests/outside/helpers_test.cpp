// The drivers' helper routines: text and path trivia, file copy and move, the quiet loader
// and the document opener.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/base/EngineHost.h"
#include "engine/base/DriverHelpers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFileMakingFolders;

namespace {

// Runs the helpers on real temporary files and compares what they return with what is left on
// disk. Questions raised while copying go to the engine host, which is shared state: TAnswer gives
// one fixed reply and counts how often it was asked, and THostScope installs it for a block. The
// archiver library folder, the document opener and the current directory are shared as well, so a
// test that changes one of them saves the old value first and puts it back before later code can
// depend on it.
class TAnswer : public TEngineHost {
 public:
  explicit TAnswer(TEngineMsgButton A) : Reply(A) {}
  TEngineMsgButton AskQuestion(const TEngineQuestion&) override {
    ++Asked;
    return Reply;
  }
  TEngineMsgButton Reply;
  int Asked = 0;
};

// SetEngineHost hands back the host it replaces, and the destructor reinstalls that one. Declare
// the host before the scope: locals are destroyed in reverse order, so the engine lets go of the
// host before the host itself is gone.
struct THostScope {
  explicit THostScope(TEngineHost* H) : Old(SetEngineHost(H)) {}
  ~THostScope() { SetEngineHost(Old); }
  TEngineHost* Old;
};

}  // namespace

TEST(DriverHelpers, TextRoutines) {
  struct Case {
    std::string Got, Want;
  };
  // The pairs fix the edges: counts past the end or below zero are clamped, an empty string gains
  // a separator from AddSlash but not from AddBackSlash, and stripping takes one character at
  // most, so "a//" becomes "a/".
  const Case cases[] = {
      {StrLeft("abc", 2), "ab"},       {StrLeft("abc", 5), "abc"},      {StrLeft("abc", 0), ""},
      {StrLeft("abc", -1), ""},        {StrRight("abc", 5), "abc"},     {StrRight("abc", 2), "bc"},
      {StrRight("abc", 0), ""},        {AddBackSlash(""), ""},          {AddBackSlash("/x"), "/x/"},
      {AddBackSlash("/x/"), "/x/"},    {AddSlash(""), "/"},             {AddSlash("a"), "a/"},
      {AddSlash("a/"), "a/"},          {StripBackSlash("a/"), "a"},     {StripBackSlash("a//"), "a/"},
      {StripBackSlash(""), ""},        {AddStar(""), "*"},              {AddStar("a*"), "a*"},
      {AddStar("a/"), "a/*"},          {StripStar("a*"), "a"},          {StripStar("a"), "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want);
  std::string t = "ab";
  DeleteLastChar(t);
  EXPECT_EQ(t, "a");
  // An empty string must stay empty; removing a character from it without a check would be
  // undefined behaviour.
  t.clear();
  DeleteLastChar(t);
  EXPECT_EQ(t, "");
  EXPECT_TRUE(HasWildcards("a*"));
  EXPECT_TRUE(HasWildcards("?"));
  EXPECT_FALSE(HasWildcards("plain.txt"));
}

TEST(DriverHelpers, SplitAtLastSeparator) {
  std::string head, tail;
  // Both kinds of separator count. The head keeps its separator, so head and tail joined give the
  // input again.
  SplitAtLastBackslash("Software\\Key\\Value", head, tail);
  EXPECT_EQ(head, "Software\\Key\\");
  EXPECT_EQ(tail, "Value");
  SplitAtLastBackslash("/home/u/file.txt", head, tail);
  EXPECT_EQ(head, "/home/u/");
  EXPECT_EQ(tail, "file.txt");
  // The outputs still hold the previous split here, so this also shows that head is cleared when
  // there is no separator.
  SplitAtLastBackslash("plain", head, tail);
  EXPECT_EQ(head, "");
  EXPECT_EQ(tail, "plain");
}

TEST(DriverHelpers, FileSizeByNameTakesTheFirstMatchAndKeepsTheLowWord) {
  TempDir d;
  qp::test::WriteFile(d.Sub("only.bin"), std::string(1234, 'x'));
  EXPECT_EQ(GetFileSizeByName(d.Sub("only.bin")), 1234u);
  // The folder holds only this one file so far, which leaves no doubt about which match comes
  // first.
  EXPECT_EQ(GetFileSizeByName(d.Sub("on*.bin")), 1234u);
  EXPECT_EQ(GetFileSizeByName(d.Sub("missing*")), 0u);
  // A sparse file of 4 GiB + 5 bytes reports the low 32 bits.
  const std::string big = d.Sub("big.bin");
  qp::test::WriteFile(big, "");
  fs::resize_file(big, (uint64_t{1} << 32) + 5);
  EXPECT_EQ(GetFileSizeByName(big), 5u);
}

TEST(DriverHelpers, CopyTakesSeveralSourcesAndWildcardsNeverTakeFolders) {
  TempDir d;
  WriteFileMakingFolders(d.Sub("src/a.txt"), "A");
  WriteFileMakingFolders(d.Sub("src/b.txt"), "B");
  // A folder whose name ends in .txt, so that it fits the pattern used further down.
  WriteFileMakingFolders(d.Sub("src/dir.txt/inner"), "I");
  WriteFileMakingFolders(d.Sub("src/tree/deep/c"), "C");
  // Sources are separated by zero bytes. They are added as std::string(1, '\0') because appending
  // the literal "\0" would add nothing.
  const std::string two = d.Sub("src/a.txt") + std::string(1, '\0') + d.Sub("src/tree") + std::string(2, '\0');
  ASSERT_TRUE(ShellCopyFiles(two, d.Sub("out1")));
  EXPECT_EQ(ReadFile(d.Sub("out1/a.txt")), "A");
  EXPECT_EQ(ReadFile(d.Sub("out1/tree/deep/c")), "C");
  ASSERT_TRUE(ShellCopyFiles(d.Sub("src/*.txt"), d.Sub("out2")));
  EXPECT_EQ(ReadFile(d.Sub("out2/b.txt")), "B");
  EXPECT_FALSE(fs::exists(d.Sub("out2/dir.txt")));
  EXPECT_TRUE(fs::exists(d.Sub("src/a.txt")));
  // A file whose own name holds a wildcard is copied alone, not taken as a pattern.
  WriteFileMakingFolders(d.Sub("src/?.txt"), "Q");
  // As a pattern, "?.txt" would also take a.txt and b.txt from the same folder.
  ASSERT_TRUE(ShellCopyFiles(d.Sub("src/?.txt"), d.Sub("out3")));
  EXPECT_EQ(ReadFile(d.Sub("out3/?.txt")), "Q");
  EXPECT_FALSE(fs::exists(d.Sub("out3/a.txt")));
}

TEST(DriverHelpers, ExistingTargetsAreReplacedOnlyWithConsent) {
  TempDir d;
  WriteFileMakingFolders(d.Sub("src/a.txt"), "new");
  // The target is written anew in each round, so the second reply does not start from the result
  // of the first.
  for (TEngineMsgButton reply : {embNo, embYes}) {
    WriteFileMakingFolders(d.Sub("out/a.txt"), "old");
    TAnswer host(reply);
    THostScope scope(&host);
    // A declined replacement still counts as success; only the content checked below tells the two
    // replies apart.
    ASSERT_TRUE(ShellCopyFiles(d.Sub("src/a.txt"), d.Sub("out")));
    EXPECT_EQ(host.Asked, 1);
    EXPECT_EQ(ReadFile(d.Sub("out/a.txt")), reply == embYes ? "new" : "old");
  }
  // A link at the target is replaced, never written through.
  WriteFileMakingFolders(d.Sub("victim"), "keep");
  // create_symlink fails on an existing name, so the file left by the loop has to go first.
  fs::remove(d.Sub("out/a.txt"));
  fs::create_symlink(d.Sub("victim"), d.Sub("out/a.txt"));
  TAnswer yes(embYes);
  THostScope scope(&yes);
  ASSERT_TRUE(ShellCopyFiles(d.Sub("src/a.txt"), d.Sub("out")));
  EXPECT_EQ(ReadFile(d.Sub("victim")), "keep");
  EXPECT_FALSE(fs::is_symlink(d.Sub("out/a.txt")));
}

// A file copied or moved into its own folder (by any name of that folder) is left as it is,
// whatever the question to replace it would have been answered; the run reports failure.
TEST(DriverHelpers, NothingIsCopiedOrMovedOntoItself) {
  TempDir d;
  WriteFileMakingFolders(d.Sub("src/a.txt"), "keep me");
  fs::create_directory_symlink(d.Sub("src"), d.Sub("alias"));
  TAnswer yes(embYes);
  THostScope scope(&yes);
  // The same folder by its plain name, through a symbolic link and by a path with "..". Comparing
  // path texts would catch only the first.
  for (const std::string& folder : {d.Sub("src"), d.Sub("alias"), d.Sub("src/../src")}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(ShellCopyFiles(d.Sub("src/a.txt"), folder));
    EXPECT_FALSE(ShellMoveFiles(d.Sub("src/a.txt"), folder));
    EXPECT_EQ(ReadFile(d.Sub("src/a.txt")), "keep me");
  }
  // No question was asked, so the check for the same file comes before the one about replacing it.
  EXPECT_EQ(yes.Asked, 0);
}

TEST(DriverHelpers, MoveLeavesNothingBehind) {
  TempDir d;
  WriteFileMakingFolders(d.Sub("src/a.txt"), "A");
  WriteFileMakingFolders(d.Sub("src/tree/x"), "X");
  // Unlike the list in the copy test, this one has no closing zero bytes; the end of the string
  // ends the list too.
  const std::string both = d.Sub("src/a.txt") + std::string(1, '\0') + d.Sub("src/tree");
  ASSERT_TRUE(ShellMoveFiles(both, d.Sub("dst")));
  EXPECT_EQ(ReadFile(d.Sub("dst/a.txt")), "A");
  EXPECT_EQ(ReadFile(d.Sub("dst/tree/x")), "X");
  EXPECT_FALSE(fs::exists(d.Sub("src/a.txt")));
  EXPECT_FALSE(fs::exists(d.Sub("src/tree")));
  // A source that does not exist makes the run fail.
  EXPECT_FALSE(ShellMoveFiles(d.Sub("src/gone"), d.Sub("dst")));
}

TEST(DriverHelpers, LoadLibraryQuietNeverSearches) {
  TempDir d;
  const std::string before = qp::outside::ArchiverLibraryFolder();
  qp::outside::SetArchiverLibraryFolder(d.Path());
  // libc is found by the search path but is not in the library folder.
  EXPECT_EQ(LoadLibraryQuiet("libc.so.6"), nullptr);
  EXPECT_EQ(LoadLibraryQuiet("missing.so"), nullptr);
  EXPECT_EQ(LoadLibraryQuiet(""), nullptr);
  qp::outside::SetArchiverLibraryFolder(before);
  // A full path is used as given, so this works after the library folder was set back.
  void* m = LoadLibraryQuiet(std::string(QP_BIN_DIR) + "/libqp7z.so");
  if (!m) GTEST_SKIP() << "libqp7z.so is not built in " << QP_BIN_DIR;
  EXPECT_NE(qp::outside::LibraryEntry(m, "SevenZip"), nullptr);
  EXPECT_EQ(qp::outside::LibraryEntry(m, "NoSuchEntry"), nullptr);
  qp::outside::FreeLibraryQuiet(m);
}

TEST(DriverHelpers, OpenDocumentPassesTheWholeAbsolutePath) {
  TempDir d;
  const std::string log = d.Sub("opened");
  const std::string opener = d.Sub("opener.sh");
  // The script writes each argument followed by "|" to a temporary name and then renames it. The
  // log therefore appears complete, and the wait below can go by its existence alone.
  qp::test::WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + log + ".tmp\"\nmv \"" + log + ".tmp\" \"" + log + "\"\n");
  fs::permissions(opener, fs::perms::owner_all);
  const std::string before = qp::outside::DocumentOpener();
  qp::outside::SetDocumentOpener(opener);
  // A name of more than 103 characters that starts with "-".
  const std::string name = "-" + std::string(150, 'n') + ".txt";
  const std::string cwd = fs::current_path();
  // The name is relative, so it must be resolved against the current directory at the time of the
  // call. The old directory and opener return before the first assertion, since a failing ASSERT
  // leaves the test at once.
  fs::current_path(d.Path());
  const bool started = ShellOpenDocument(name);
  fs::current_path(cwd);
  qp::outside::SetDocumentOpener(before);
  ASSERT_TRUE(started);
  // The opener runs on its own, so the log is polled for: 500 rounds of 10 ms, about five seconds
  // at most.
  for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A single "|" at the end proves that the name arrived as one argument, and the leading "/"
  // keeps it from looking like an option.
  EXPECT_EQ(ReadFile(log), d.Sub(name) + "|");
  qp::outside::SetDocumentOpener(d.Sub("no-such-opener"));
  EXPECT_FALSE(ShellOpenDocument(d.Sub("x")));
  qp::outside::SetDocumentOpener(before);
}

TEST(DriverHelpers, ReadRegistryStringMakesTheKeyAndReadsTheValue) {
  TempDir d;
  using qp::platform::RegistryRoot;
  qp::platform::SetRegistryFile(RegistryRoot::CurrentUser, d.Sub("registry"));
  // The part after the last backslash is the value's name. Reading a value that is not there gives
  // an empty string, yet creates the key, as the next line checks.
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Key\\Value"), "");
  EXPECT_TRUE(qp::platform::RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Key"));
  qp::platform::RegistryWriteString(RegistryRoot::CurrentUser, "Software\\Key", "Value", "text");
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\Key\\Value"), "text");
  qp::platform::SetRegistryFile(RegistryRoot::CurrentUser, "");
}
