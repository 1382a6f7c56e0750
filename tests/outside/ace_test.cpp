// ACE: the directory reader's ACE steps and the ACE extractor over libunace.so and the unace
// program, on archives made here (ACE 1.0, stored entries, folders, two volumes, names that
// climb out, a killed unace).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "engine/base/Err_Msgs.h"
#include "engine/formats/ace/UnACE2.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "tests/outside/ace_build.h"
#include "tests/outside/outside_util.h"
#include "tests/support/ZoneGuard.h"

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::TAcePart;
using qp::test::TempDir;
using qp::test::TLibraryFolder;

namespace {

// One entry as the reader gave it. The values are copied out inside OnRead, so a test can look at
// them after List has returned and its TArcDir is gone.
struct TListed {
  std::string Name;
  int64_t Packed = 0, Unpacked = 0;
  uint32_t Crc = 0;
  bool Encrypted = false;
  std::string Method;
};

// Lists Archive with a fresh TArcDir and returns the entries in the order OnRead gave them. With
// Errors null the error codes are dropped, so such a caller sees a failed listing only through
// missing entries.
std::vector<TListed> List(const std::string& Archive, std::vector<int>* Errors = nullptr, bool ShowDirs = false,
                          const TOnNextVolume& Next = {}) {
  std::vector<TListed> out;
  TArcDir d;
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) {
    if (Errors) Errors->push_back(E);
  };
  d.OnNextVolume = Next;
  d.SetArchiveFile(Archive);
  d.SetFileSpec({"*"});
  d.SetShowEmptyDirs(ShowDirs);
  // The handler has to be set before Activate, which does the reading. The sender is cast back to
  // TArcDir because the entry's values are asked of the reader itself; the two numbers passed
  // along are not used.
  d.OnRead = [&](TObject* S, int64_t, int) {
    auto& a = *static_cast<TArcDir*>(S);
    out.push_back({a.EntryName(), a.PackedSize(), a.UnpackedSize(), a.EntryCrc(), a.Encrypted(), a.MethodName()});
  };
  d.Activate();
  return out;
}

using TRun = qp::test::TExtractRun;

// Runs TUnACE through the shared RunExtractor helper, with 7 as its third argument for a test and
// 0 for an extraction. The tests pass an empty Out when they only test. Setup lets a test set
// options or handlers on the extractor.
TRun Extract(const std::string& Archive, const std::string& Out, bool Test = false,
             const std::function<void(TUnACE&)>& Setup = {}) {
  return qp::test::RunExtractor<TUnACE>(Archive, Out, Test ? 7 : 0, Setup);
}

// A small tree: files in folders, a folder that holds nothing, and one more at the root.
std::vector<TAcePart> Tree() {
  // The order matters to other tests: FolderEntriesGetTheirDates changes entries 2, 3 and 4 by
  // index, so the folders must stay there. Files also come before the entries of their own
  // folders, so an extractor must cope with a folder entry that arrives late. The file sizes are
  // 9, 5003 and 10 bytes.
  return {
      {"docs\\readme.txt", "read me\r\n", "", 0, 0x20},
      {"docs\\deep\\data.bin", std::string(5000, 'x') + "end", "", 0, 0x20},
      {"docs", "", "", 0, 0x10},
      {"docs\\deep", "", "", 0, 0x10},
      {"empty", "", "", 0, 0x10},
      {"top.txt", "top level\n", "", 0, 0x20},
  };
}

// Gives each test its own temporary folder and library folder, since gtest makes a new fixture
// object for each one.
class AceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a system without unace or the built
    // library reports skipped tests, not failures.
    if (!qp::test::HaveProgram("/usr/bin/unace")) GTEST_SKIP() << "unace (package unace) is not installed";
    if (!fs::exists(std::string(QP_BIN_DIR) + "/libunace.so")) GTEST_SKIP() << "libunace.so is not built";
  }
  // Returns the full path, so the result can be handed straight to List or Extract.
  std::string Write(const std::string& Name, const std::string& Bytes) {
    qp::test::WriteFile(FDir.Sub(Name), Bytes);
    return FDir.Sub(Name);
  }
  TLibraryFolder FLib;
  TempDir FDir;
};

}  // namespace

// Reads the same archive with our reader and with unace and compares name and size of each file.
TEST_F(AceTest, OurListingAgreesWithUnace) {
  const std::string archive = Write("tree.ace", qp::test::BuildAce(Tree()));
  std::vector<int> errors;
  const auto listed = List(archive, &errors);
  EXPECT_TRUE(errors.empty());
  std::map<std::string, int64_t> ours;
  for (const TListed& e : listed) {
    ours[e.Name] = e.Unpacked;
    // The entries are stored, not compressed, so both sizes must be equal.
    EXPECT_EQ(e.Packed, e.Unpacked);
    EXPECT_EQ(e.Method, "Fastest");  // the quality byte 0
  }
  // The archive holds names with "\" and the reader gives them with "/". The three folders are
  // missing because List leaves ShowDirs off by default.
  EXPECT_EQ(ours, (std::map<std::string, int64_t>{{"docs/readme.txt", 9}, {"docs/deep/data.bin", 5003}, {"top.txt", 10}}));
  // unace's verbose listing: "date|time|packed|size|ratio| path".
  std::string text;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/unace", "v", archive}, &text, {"", std::string(), true}), 0) << text;
  std::map<std::string, int64_t> theirs;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '|')) cells.push_back(c);
    // Only a row with six cells and a dot in the first one, as a date has, is an entry; titles,
    // rules and totals fall out here.
    if (cells.size() != 6 || cells[0].find('.') == std::string::npos) continue;
    // Drops the blank before the path, then brings the name to our form: "/" between folders and
    // no carriage return at the end.
    std::string name = cells[5].substr(1);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.back() == '\r') name.pop_back();
    const int64_t size = std::stoll(cells[3]);
    // unace lists folders too, while our listing was made without them, so they must go before the
    // maps are compared.
    if (name != "docs" && name != "docs/deep" && name != "empty") theirs[name] = size;
  }
  EXPECT_EQ(ours, theirs);
  // Folders are shown when asked for.
  EXPECT_EQ(List(archive, nullptr, true).size(), 6u);
}

TEST_F(AceTest, ExtractsAndTestsThroughUnace) {
  const std::string archive = Write("tree.ace", qp::test::BuildAce(Tree()));
  const std::string out = FDir.Sub("out");
  // The stored folders are asked for here because "empty" holds no file whose extraction would
  // make it.
  TRun r = Extract(archive, out, false, [](TUnACE& x) { x.SetCreateStoredDirs(true); });
  // Done counts the three files; the three folder entries do not add to it.
  EXPECT_EQ(r.Done, 3);
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(ReadFile(out + "/docs/readme.txt"), "read me\r\n");
  EXPECT_EQ(ReadFile(out + "/docs/deep/data.bin"), std::string(5000, 'x') + "end");
  EXPECT_EQ(ReadFile(out + "/top.txt"), "top level\n");
  EXPECT_TRUE(fs::is_directory(out + "/empty"));  // a folder that holds no file
  // Without stored folders data.bin lands directly in the target, not in docs/deep.
  r = Extract(archive, FDir.Sub("flat"), false, [](TUnACE& x) { x.SetUseStoredDirs(false); });
  EXPECT_EQ(ReadFile(FDir.Sub("flat/data.bin")), std::string(5000, 'x') + "end");
  r = Extract(archive, "", true);
  EXPECT_EQ(r.Done, 3);
  for (const auto& [name, pass] : r.Ends) EXPECT_TRUE(pass) << name;
  // The tester reaches the ACE extractor through the table of formats.
  std::map<std::string, bool> v;
  TZipCheck check;
  check.OnStatus = [&](TObject*, const std::string& Name, bool Pass) { v[Name] = Pass; };
  check.SetArchiveFile(archive);
  check.SetFileSpec({"*"});
  check.Activate();
  EXPECT_EQ(v.size(), 3u);
  for (const auto& [name, pass] : v) EXPECT_TRUE(pass) << name;

  // A changed byte of data fails its check, in test and in extraction.
  std::string bad = qp::test::BuildAce(Tree());
  // The first match lies in the data of top.txt, as no name holds "top level". The header's own
  // check covers only the header, so the entry is still found and just its data check fails.
  bad[bad.find("top level")] = 'T';
  const std::string damaged = Write("bad.ace", bad);
  r = Extract(damaged, "", true);
  EXPECT_FALSE(r.Ends.at("top.txt"));
  EXPECT_TRUE(r.Ends.at("docs/readme.txt"));
  r = Extract(damaged, FDir.Sub("bad"));
  // One bad entry does not stop the run: the other two still come out. In an extraction Ends is
  // keyed by the output path, in a test by the entry's name.
  EXPECT_EQ(r.Done, 2);
  EXPECT_FALSE(r.Ends.at(FDir.Sub("bad/top.txt")));
}

// Folder entries come back with their stored dates, as the zip, tar, LHA, ARJ, ARC and RAR
// extractors give them (unace leaves folders as it made them): a folder that holds files, one
// that holds only a folder, and an empty one.
TEST_F(AceTest, FolderEntriesGetTheirDates) {
  std::vector<TAcePart> tree = Tree();
  // The date is the high half and the time the low one. 0x4E22 is 39 << 9 | 1 << 5 | 2, so 1980 +
  // 39 = 2019, January 2; 0x5800 is 11 << 11, so 11:00.
  tree[2].DosTime = 0x4E225800;  // docs: 2019-01-02 11:00
  tree[3].DosTime = 0x52C46000;  // docs/deep: 2021-06-04 12:00
  tree[4].DosTime = 0x4A219000;  // empty: 2017-01-01 18:00
  const std::string archive = Write("tree.ace", qp::test::BuildAce(tree));
  const TRun r =
      Extract(archive, FDir.Sub("out"), false, [](TUnACE& x) { x.SetCreateStoredDirs(true); });
  EXPECT_EQ(r.Done, 3);
  EXPECT_TRUE(r.Errors.empty());
  // DOS times carry no zone, so the expected values are built as local times.
  const struct {
    const char* Folder;
    std::time_t When;
  } folders[] = {{"docs", qp::test::LocalTime(2019, 1, 2, 11)},
                 {"docs/deep", qp::test::LocalTime(2021, 6, 4, 12)},
                 {"empty", qp::test::LocalTime(2017, 1, 1, 18)}};
  for (const auto& f : folders) {
    SCOPED_TRACE(f.Folder);
    struct stat st {};
    ASSERT_EQ(::stat(FDir.Sub(std::string("out/") + f.Folder).c_str(), &st), 0);
    // Making a file or folder inside a folder changes that folder's own time, so this holds only
    // if the dates are set after the contents are in place.
    EXPECT_EQ(st.st_mtime, f.When);
  }
  // Not without stored folders: then nothing of the folders is made.
  Extract(archive, FDir.Sub("flat"), false, [](TUnACE& x) { x.SetUseStoredDirs(false); });
  EXPECT_FALSE(fs::exists(FDir.Sub("flat/docs")));
  EXPECT_EQ(ReadFile(FDir.Sub("flat/readme.txt")), "read me\r\n");
}

TEST_F(AceTest, TwoVolumes) {
  const std::string whole = std::string(3000, 'v') + "tail";
  // The 3004 bytes are split into 1000 here and 2004 in the next volume. Both headers are built
  // from the whole file, so they carry its full size and check.
  Write("set.ace", qp::test::BuildAce({{"first.txt", "one\n", "", 0, 0x20}, {"split.bin", whole.substr(0, 1000), whole, qp::ace::kSplitAfter, 0x20}},
                                     true, 0));
  Write("set.c00", qp::test::BuildAce({{"split.bin", whole.substr(1000), whole, qp::ace::kSplitBefore, 0x20}, {"last.txt", "end\n", "", 0, 0x20}},
                                     true, 1));
  const auto listed = List(FDir.Sub("set.ace"));
  ASSERT_EQ(listed.size(), 3u);  // the split file once, at its first part
  EXPECT_EQ(listed[1].Name, "split.bin");
  // The size is that of the whole file, not the 1000 bytes in the first part.
  EXPECT_EQ(listed[1].Unpacked, 3004);
  EXPECT_EQ(listed[2].Name, "last.txt");
  TRun r = Extract(FDir.Sub("set.ace"), FDir.Sub("out"));
  EXPECT_EQ(r.Done, 3);
  EXPECT_EQ(ReadFile(FDir.Sub("out/split.bin")), whole);
  EXPECT_EQ(ReadFile(FDir.Sub("out/last.txt")), "end\n");
  // The second volume under another name: asked for, then read from there.
  fs::rename(FDir.Sub("set.c00"), FDir.Sub("moved.bin"));
  std::vector<std::string> asked;
  r = Extract(FDir.Sub("set.ace"), FDir.Sub("asked"), false, [&](TUnACE& x) {
    // Name comes in as the volume that is expected and goes out as the path to read instead.
    x.OnNextVolume = [&](TObject*, std::string& Name, int, bool, bool&) {
      asked.push_back(Name);
      Name = FDir.Sub("moved.bin");
    };
  });
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], FDir.Sub("set.c00"));
  EXPECT_EQ(ReadFile(FDir.Sub("asked/split.bin")), whole);
  // Refused: the run stops; nothing of the split file is written.
  r = Extract(FDir.Sub("set.ace"), FDir.Sub("refused"), false, [](TUnACE& x) {
    x.OnNextVolume = [](TObject*, std::string&, int, bool, bool& Cancel) { Cancel = true; };
  });
  EXPECT_FALSE(fs::exists(FDir.Sub("refused/split.bin")));
  // first.txt lies wholly in the first volume, so the test leaves open how many files were done
  // before the stop.
  EXPECT_LT(r.Done, 3);
}

TEST_F(AceTest, HostileNamesNeverReachOutside) {
  const std::string archive = Write("hostile.ace", qp::test::BuildAce({
                                                      {"..\\evil.txt", "climb", "", 0, 0x20},
                                                      {"/tmp/abs-ace-evil.txt", "absolute", "", 0, 0x20},
                                                      {"a\\..\\..\\evil2.txt", "climb", "", 0, 0x20},
                                                      {"..\\evildir", "", "", 0, 0x10},
                                                      {"good.txt", "fine", "", 0, 0x20},
                                                  }));
  // The target lies two folders down, so a name that climbs lands inside the temporary folder,
  // where it can be looked for: "..\evil.txt" would become deep/evil.txt.
  const std::string out = FDir.Sub("deep/out");
  fs::create_directories(out);
  const TRun r = Extract(archive, out, false, [](TUnACE& x) { x.SetCreateStoredDirs(true); });
  // The refused names do not end the run; good.txt, the last entry, still comes out.
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(ReadFile(out + "/good.txt"), "fine");
  EXPECT_TRUE(r.Has(ERR_INVALID_FILE_NAME));
  EXPECT_FALSE(fs::exists(FDir.Sub("deep/evil.txt")));
  EXPECT_FALSE(fs::exists(FDir.Sub("deep/evildir")));
  EXPECT_FALSE(fs::exists(FDir.Sub("evil2.txt")));
  EXPECT_FALSE(fs::exists("/tmp/abs-ace-evil.txt"));
}

TEST_F(AceTest, EncipheredEntriesAreReported) {
  // Only the header bit marks the entry as enciphered; its data is plain. The refusal must
  // therefore come from the bit, not from data that fails to decode.
  const std::string archive =
      Write("locked.ace", qp::test::BuildAce({{"open.txt", "plain", "", 0, 0x20}, {"locked.txt", "secret", "", qp::ace::kPassword, 0x20}}));
  const auto listed = List(archive);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[1].Encrypted);
  const TRun r = Extract(archive, FDir.Sub("out"));
  EXPECT_EQ(r.Done, 1);
  EXPECT_TRUE(r.Has(ERR_UNSUPPORTED_ENCRYPTION));
  EXPECT_FALSE(fs::exists(FDir.Sub("out/locked.txt")));
}

TEST_F(AceTest, AKilledUnaceIsAFailure) {
  // 8 MiB give the killer thread time to find unace while it is still at work.
  const std::string big(8 << 20, 'k');
  const std::string archive = Write("big.ace", qp::test::BuildAce({{"big.bin", big, "", 0, 0x20}, {"small.txt", "small", "", 0, 0x20}}));
  std::atomic<bool> stop{false};
  std::atomic<int> killed{0};
  // Extract blocks this thread, so the killing is done from a second one. It looks through the
  // child processes every 200 microseconds and counts only signals that were delivered.
  std::thread killer([&] {
    while (!stop) {
      for (pid_t pid : qp::test::ChildPids())
        if (qp::test::ProcText("/proc/" + std::to_string(pid) + "/cmdline").find("unace") != std::string::npos &&
            ::kill(pid, SIGKILL) == 0)
          ++killed;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const TRun r = Extract(archive, FDir.Sub("out"));
  // The flag must be set before the join, or the loop would never end. The join comes before
  // killed is read and before the captured locals go.
  stop = true;
  killer.join();
  if (killed == 0) GTEST_SKIP() << "unace ended before it could be killed";
  EXPECT_LT(r.Done, 2);
  // A partial big.bin may stay, and so may a whole one that is reported as failed. What must not
  // happen is a whole file reported as good. The count comes first because at throws on a missing
  // key.
  EXPECT_FALSE(fs::exists(FDir.Sub("out/big.bin")) && fs::file_size(FDir.Sub("out/big.bin")) == big.size() &&
               r.Ends.count(FDir.Sub("out/big.bin")) && r.Ends.at(FDir.Sub("out/big.bin")));
}

TEST_F(AceTest, AMissingLibraryIsReported) {
  const std::string archive = Write("tree.ace", qp::test::BuildAce(Tree()));
  TempDir empty;
  // Points the library search at an empty folder, over the fixture's FLib, and goes out of scope
  // before it.
  TLibraryFolder none(empty.Path());
  const TRun r = Extract(archive, FDir.Sub("none"));
  EXPECT_EQ(r.Done, 0);
  EXPECT_TRUE(r.Has(ERR_LOADING_ACE_LIBRARY));
}
