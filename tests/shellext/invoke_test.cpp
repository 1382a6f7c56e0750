// Picking an item starts the right program of the library's folder with the right argument
// vector and working folder; several items travel in a list file made privately.
#include <fcntl.h>
#include <signal.h>

#include "tests/shellext/ShellExtFixture.h"
#include "tests/support/TreeSnapshot.h"

namespace qp::shellext::test {
namespace {

// One row drives one run of the test below: Items are made and selected in order, Offset goes to
// Invoke, and the record left under Program's name is compared with Args and Folder.
struct TInvokeCase {
  const char* Name;
  // Order matters, since the last item can name the archive: a.txt then b.txt gives b.zip in the
  // -at row of Menu1.
  std::vector<std::string> Items;  // below data/
  uint32_t Offset;
  const char* Program;
  // "{P}" the selected (last) path, "{D}" data/, "{L}" the list file.
  std::vector<std::string> Args;
  const char* Folder;  // the program's working folder below data/ ("" data/ itself)
};

// An offset has meaning only within the item set the selection leads to: 0 is -md5 for one text
// file, -amex for several files and -ets for several archives. A new row therefore needs Items
// that lead to the intended set. The table is a function-local static, so it is built on the first
// call and the returned reference stays valid.
const std::vector<TInvokeCase>& InvokeCases() {
  static const std::vector<TInvokeCase> cases = {
      {"Menu2 -a: archive and item, no list", {"docs/letter.txt"}, 3, "qpshell",
       {"-a", "{D}docs/letter.zip", "{D}docs/letter.txt"}, "docs"},
      {"Menu2 -asz", {"docs/letter.txt"}, 4, "qpshell", {"-asz", "{D}docs/letter.7z", "{D}docs/letter.txt"}, "docs"},
      {"Menu2 -md5 starts the main program", {"docs/letter.txt"}, 0, "qparc", {"-md5", "{D}docs/letter.txt"}, "docs"},
      {"Menu2 -am with a one-line list", {"docs/letter.txt"}, 2, "qpshell", {"-am", "{D}docs/letter.zip", "{L}"},
       "docs"},
      {"Menu2 -at on a folder", {"photos/"}, 5, "qpshell", {"-at", "{D}photos.zip", "{L}"}, ""},
      {"Menu1 -amex: folder archive and list", {"work/report/a.txt", "work/report/b.txt", "work/report/c.txt"}, 0,
       "qpshell", {"-amex", "{D}work/report/report.zip", "{L}"}, "work/report"},
      {"Menu1 -alsz", {"work/report/a.txt", "work/report/b.txt"}, 3, "qpshell",
       {"-alsz", "{D}work/report/report.7z", "{L}"}, "work/report"},
      {"Menu1 -at takes the last item's name", {"work/report/a.txt", "work/report/b.txt"}, 4, "qpshell",
       {"-at", "{D}work/report/b.zip", "{L}"}, "work/report"},
      {"Menu3 -e: only the last extension goes", {"in/data.tar.gz"}, 2, "qpshell",
       {"-e", "{D}in/data.tar.gz", "{D}in/data.tar"}, "in"},
      {"Menu3 -eth", {"in/data.rar"}, 3, "qpshell", {"-eth", "{D}in/data.rar"}, "in"},
      {"Menu3 -m", {"in/data.rar"}, 1, "qpshell", {"-m", "{D}in/data.rar"}, "in"},
      {"Menu5 builder gets the path alone", {"in/set.zip"}, 2, "qpsfx", {"{D}in/set.zip"}, "in"},
      {"Menu5 -et", {"in/set.zip"}, 5, "qpshell", {"-et", "{D}in/set.zip"}, "in"},
      {"Menu6 -ets", {"in/a.zip", "in/b.rar"}, 0, "qpshell", {"-ets", "{L}"}, "in"},
      {"Menu6 -ethl", {"in/a.zip", "in/b.rar"}, 1, "qpshell", {"-ethl", "{L}"}, "in"},
      {"Menu6 -etl", {"in/a.zip", "in/b.rar"}, 2, "qpshell", {"-etl", "{L}"}, "in"},
      {"Menu6 -al", {"in/a.zip", "in/b.rar"}, 5, "qpshell", {"-al", "{D}in/in.zip", "{L}"}, "in"},
      {"a name that is no UTF-8 travels in the list as its bytes", {"x/\xff\xfe.txt", "x/b.txt"}, 0, "qpshell",
       {"-amex", "{D}x/x.zip", "{L}"}, "x"},
      {"names with blanks, quotes, a line break and a leading dash arrive whole",
       {"-odd \"dir\" $(x)/-x 'q'\nz.txt"}, 3, "qpshell",
       {"-a", "{D}-odd \"dir\" $(x)/-x 'q'\nz.zip", "{D}-odd \"dir\" $(x)/-x 'q'\nz.txt"}, "-odd \"dir\" $(x)"},
  };
  return cases;
}

// Files and folders: a list file that nobody reads leaves no private folder either.
int EntriesBelow(const std::string& dir) { return static_cast<int>(qp::test::TreeSnapshot(dir).size()); }

// GoogleTest makes a new fixture object for each row, so SetUp and TearDown run per row and no
// selection or message carries over.
class InvokeCaseTest : public ShellExtTest, public ::testing::WithParamInterface<TInvokeCase> {};

// The calls follow the order a host must keep: select, query, invoke. The query comes first
// because it fixes the item set that gives the offset its meaning; RefusedCommands shows Invoke
// failing without it.
TEST_P(InvokeCaseTest, ProgramArgumentsFolderAndList) {
  const TInvokeCase& c = GetParam();
  const std::vector<std::string> paths = MakeItems(c.Items);
  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_GT(Query().Result, 0);
  ASSERT_EQ(Invoke(c.Offset), S_OK);
  // The streamed Messages[0] is evaluated only when the check fails, that is when there is at
  // least one message, so an empty list is not indexed.
  EXPECT_TRUE(Messages.empty()) << Messages[0];

  const std::optional<TRecord> r = WaitForRecord(c.Program);
  // Has to be an ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(r) << c.Program << " was not started";
  // Data ends in a slash, and the started program reports its folder without one. For an empty
  // Folder the last character is cut, so ".../data/" becomes ".../data"; for "docs" nothing is
  // cut.
  EXPECT_EQ(r->Folder, (Data + c.Folder).substr(0, (Data + c.Folder).size() - (c.Folder[0] ? 0 : 1)));
  // Stops here on a different count, since the loop indexes both vectors with the same i.
  ASSERT_EQ(r->Args.size(), c.Args.size());
  for (std::size_t i = 0; i < c.Args.size(); ++i) {
    // "{L}" must be the whole argument. The list's path differs from run to run, so its content,
    // place and modes are checked instead of its name.
    if (c.Args[i] == "{L}") {
      // The list: every item in order, each line ended by CR LF, in a private folder.
      const std::string& list = r->Args[i];
      // Two items give "first\r\nsecond\r\n": the last line is ended too, and the bytes of a name
      // go in unchanged, UTF-8 or not.
      std::string expected;
      for (const std::string& p : paths) expected += p + "\r\n";
      EXPECT_EQ(qp::test::ReadFile(list), expected);
      struct stat file, folder;
      // lstat does not follow links, so a symbolic link in the list's place would fail the S_ISREG
      // check instead of passing as its target.
      ASSERT_EQ(::lstat(list.c_str(), &file), 0);
      ASSERT_EQ(::lstat(std::filesystem::path(list).parent_path().c_str(), &folder), 0);
      EXPECT_TRUE(S_ISREG(file.st_mode));
      // The mask 07777 takes in the set-id and sticky bits as well, so these must be clear too.
      EXPECT_EQ(file.st_mode & 07777, 0600u);
      EXPECT_EQ(folder.st_mode & 07777, 0700u);
      // rfind with start position 0 can match only at the very beginning, which makes this a
      // prefix test.
      EXPECT_EQ(list.rfind(Root.Sub("tmp/"), 0), 0u) << list;
      EXPECT_EQ(std::filesystem::path(list).filename().string().rfind("qp_", 0), 0u) << list;
    } else {
      std::string want = c.Args[i];
      // Replaces the first marker until none is left; 3 is the length of "{D}". The loop would not
      // end if Data itself contained the marker.
      for (std::size_t at; (at = want.find("{D}")) != std::string::npos;) want.replace(at, 3, Data);
      EXPECT_EQ(r->Args[i], want) << "argument " << i;
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in a generated name and refuses
// duplicates, so two rows must not end up with the same one.
INSTANTIATE_TEST_SUITE_P(Commands, InvokeCaseTest, ::testing::ValuesIn(InvokeCases()),
                         CaseName<TInvokeCase>);

TEST_F(ShellExtTest, EachCommandGetsItsOwnListFile) {
  const std::vector<std::string> paths = MakeItems({"a.zip", "b.zip"});
  ASSERT_EQ(Select(paths), S_OK);
  // Eight is the count for several archives, so offset 0 is -ets and the list is argument 1.
  ASSERT_EQ(Query().Result, 8);
  ASSERT_EQ(Invoke(0), S_OK);
  // The first record is read before the second command starts, because both runs report under the
  // same program name.
  const auto first = WaitForRecord("qpshell");
  // No new query is needed: the item set chosen above serves further commands.
  ASSERT_EQ(Invoke(0), S_OK);
  const auto second = WaitForRecord("qpshell");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->Args[1], second->Args[1]);
  EXPECT_EQ(qp::test::ReadFile(first->Args[1]), qp::test::ReadFile(second->Args[1]));
}

// The program gets neither the host's open files nor the signals the host ignores.
TEST_F(ShellExtTest, StartedProgramInheritsNothingOfTheHost) {
  ASSERT_EQ(Select(MakeItems({"b.rar"})), S_OK);
  ASSERT_EQ(Query().Result, 5);
  const int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as a careless host leaves it
  // A descriptor made by dup2 has no close-on-exec flag, so 57 would reach the new program unless
  // the starting code closes it.
  ASSERT_EQ(::dup2(fd, 57), 57);
  struct sigaction ignore {}, old {};
  // An ignored signal stays ignored across exec, while a handler is reset to the default. That is
  // why the test uses SIG_IGN and not a handler.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR1, &ignore, &old);
  // The result is only kept here and checked after the clean-up, since a failing ASSERT would
  // return with the signal still ignored and both descriptors open.
  const HRESULT hr = Invoke(3);
  ::sigaction(SIGUSR1, &old, nullptr);
  ::close(57);
  ::close(fd);
  ASSERT_EQ(hr, S_OK);
  const std::optional<TRecord> r = WaitForRecord("qpshell");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Inherited, "closed 0000000000000000");
}

// The order of the steps is the test: the same selection is refused before a query and accepted
// after one, even after a query that inserts nothing.
TEST_F(ShellExtTest, RefusedCommands) {
  const std::vector<std::string> paths = MakeItems({"b.rar"});
  ASSERT_EQ(Select(paths), S_OK);
  EXPECT_EQ(Invoke(0), E_FAIL) << "no item set chosen yet";
  EXPECT_EQ(Query(CMF_DEFAULTONLY).Result, 0);
  // The set is recorded even when nothing was inserted.
  const char* verbText = "open";
  // A verb given by name arrives as a pointer in the same parameter as an offset. Its high bits
  // are set, which tells the two apart, and named verbs are refused.
  EXPECT_EQ(Invoke(reinterpret_cast<uintptr_t>(verbText)), E_FAIL);
  // One rar has five commands, offsets 0 to 4, so 5 is the first one outside.
  EXPECT_EQ(Invoke(5), E_INVALIDARG);
  // 0x10000 is the smallest value that no longer fits 16 bits. It is answered like a named verb,
  // with E_FAIL and not E_INVALIDARG.
  EXPECT_EQ(Invoke(0x10000), E_FAIL);
  ASSERT_EQ(Invoke(4), S_OK);
  EXPECT_TRUE(WaitForRecord("qpshell"));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(ShellExtTest, GetCommandStringGivesNothing) {
  ASSERT_EQ(Select(MakeItems({"b.rar"})), S_OK);
  // The buffer starts with known text to show that the refusal leaves the caller's memory
  // untouched.
  char buffer[8] = "keep";
  EXPECT_EQ(Menu->GetCommandString(0, 0, nullptr, buffer, sizeof buffer), E_NOTIMPL);
  EXPECT_STREQ(buffer, "keep");
}

// A name with a line break cannot travel in a list of lines: nothing is started.
TEST_F(ShellExtTest, ListCommandRefusesNamesWithLineBreaks) {
  // Written into a list, the second path would read as two lines, the latter being "/etc/passwd",
  // a file nobody selected.
  const std::vector<std::string> paths = MakeItems({"a.txt", "evil\n/etc/passwd"});
  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_EQ(Query().Result, 5);
  EXPECT_EQ(Invoke(0), E_FAIL);
  ASSERT_EQ(Messages.size(), 1u);
  // The message names the offending path, here the second of the two.
  EXPECT_EQ(Messages[0], "Error: Can not add and mail " + paths[1]);
  EXPECT_EQ(EntriesBelow(Root.Sub("tmp")), 0);
  EXPECT_FALSE(std::filesystem::exists(Bin + "record.qpshell"));
}

TEST_F(ShellExtTest, MissingProgramShowsTheRowsText) {
  const std::vector<std::string> paths = MakeItems({"in/set.zip", "in/x.rar"});
  std::filesystem::remove(Bin + "qpsfx");
  std::filesystem::remove(Bin + "qpshell");
  ASSERT_EQ(Select({paths[0]}), S_OK);
  ASSERT_EQ(Query().Result, 6);
  // A program that cannot be started still gives S_OK; the failure reaches the user through the
  // message alone. Offset 2 needs qpsfx and offset 3 needs qpshell, and each has its own text.
  EXPECT_EQ(Invoke(2), S_OK);
  EXPECT_EQ(Invoke(3), S_OK);
  // Selecting two archives switches to the set whose command 0 passes a list, so a list file is at
  // stake when the start fails. The message then names the last item.
  ASSERT_EQ(Select({paths[0], paths[1]}), S_OK);
  ASSERT_EQ(Query().Result, 8);
  EXPECT_EQ(Invoke(0), S_OK);
  EXPECT_EQ(Messages, (std::vector<std::string>{"Error: Can not start self-extractor",
                                                "Error: Can not extract " + paths[0],
                                                "Error: Can not extract " + paths[1]}));
  EXPECT_EQ(EntriesBelow(Root.Sub("tmp")), 0) << "a list file that nobody will read stays";
}

TEST_F(ShellExtTest, FolderThatCannotBeEnteredAbandonsTheCommand) {
  const std::vector<std::string> paths = MakeItems({"gone/a.rar", "gone/b.rar"});
  ASSERT_EQ(Select(paths), S_OK);
  ASSERT_EQ(Query().Result, 8);
  // Removed only after the query, because a selection with missing items would get no item set at
  // all.
  std::filesystem::remove_all(Data + "gone");
  // Unlike a missing program, a working folder that cannot be entered makes Invoke itself fail.
  EXPECT_EQ(Invoke(0), E_FAIL);
  EXPECT_EQ(Messages, std::vector<std::string>{"Error: Can not set Current dir."});
  EXPECT_EQ(EntriesBelow(Root.Sub("tmp")), 0);
}

}  // namespace
}  // namespace qp::shellext::test
