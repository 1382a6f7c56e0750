// The cabinet reader against the peers: sample cabinets and cabinets made by gcab extract as
// gcab -x and 7zz x do; a cabinet inside an executable; a set of three cabinets with its next
// cabinets found, asked for, moved and refused; hostile names, damaged and cut cabinets;
// masks, output to a stream, and a missing layer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include "cab_build.h"
#include "cab_util.h"
#include "engine/io/Streams.h"
#include "platform/codepage.h"
#include "tests/support/ZoneGuard.h"

namespace {

namespace fs = std::filesystem;
using cabt::Events;
using cabt::Tree;

// Ok tells whether the tool exited with 0. Files is filled in either case, so it may hold a
// partial tree when Ok is false.
struct PeerRun {
  bool Ok = false;
  Tree Files;
};

// Names a peer wrote as raw stored bytes are read as the reader reads names without the
// UTF-8 mark: in the OEM code page.
Tree OemNames(const Tree& T) {
  Tree out;
  for (const auto& [name, data] : T) {
    std::string converted;
    // A pure ASCII name is kept without conversion, and a name that cannot be converted keeps its
    // raw bytes, so no file is dropped for its name alone.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    out[ascii || !qp::platform::OemToUtf8(name, converted) ? name : converted] = data;
  }
  return out;
}

// The target folder is made before the tool starts, so there is a folder to read back even when
// the tool refuses the archive and writes nothing.
PeerRun RunPeer(const std::vector<std::string>& Argv, const std::string& Dir) {
  fs::create_directories(Dir);
  PeerRun r;
  r.Ok = qp::test::RunProgram(Argv) == 0;
  r.Files = OemNames(cabt::ReadTree(Dir));
  return r;
}

PeerRun Gcab(const std::string& Archive, const std::string& Dir) {
  return RunPeer({cabt::kGcab, "-x", "-C", Dir, "--", Archive}, Dir);
}
PeerRun SevenZip(const std::string& Archive, const std::string& Dir) {
  return RunPeer({cabt::k7zz, "x", "-y", "-bd", "-o" + Dir, "--", Archive}, Dir);
}
PeerRun Cabextract(const std::string& Archive, const std::string& Dir) {
  return RunPeer({cabt::kCabextract, "-q", "-d", Dir, "--", Archive}, Dir);
}

// Both conditions are needed: an error event and a file that ended as failed are recorded
// separately, and either one spoils the run.
bool Clean(const Events& E) { return E.Errors.empty() && E.Failed() == 0; }

bool HavePeers() {
  return cabt::HaveTool(cabt::kGcab) && cabt::HaveTool(cabt::k7zz) && cabt::HaveTool(cabt::kCabextract);
}

// A set is read from its first cabinet: for a later one, the cabinet it follows.
std::string FirstOfSet(const std::string& Archive) {
  std::string first = Archive;
  // Follows the previous-cabinet names back through the same folder: set3.cab leads to set2.cab,
  // then to set1.cab, which names none and ends the walk. The limit of eight steps ends it also
  // when headers name each other in a circle.
  for (int guard = 0; guard < 8; ++guard) {
    const std::string bytes = qp::test::ReadFile(first);
    qp::cab::CabDirectory dir;
    // An unreadable header ends the walk too, and the path reached so far is returned, so a
    // damaged sample still goes to the reader and its failure can be checked.
    if (qp::cab::ReadCabHeader(cabt::BytesReader(bytes), 0, dir) != qp::cab::CabReadResult::Ok ||
        dir.PrevCabinet.empty())
      break;
    first = fs::path(first).parent_path() / dir.PrevCabinet;
  }
  return first;
}

// What is expected of our reader depends on how many peers accept a sample. Both: all three trees
// must match. One: we must read it cleanly and match that one. None: we either match cabextract or
// report an error. A test-only run must reach the same verdict and count as the extraction.
TEST(CabRead, SamplesAgreeWithPeers) {
  if (!HavePeers()) GTEST_SKIP() << "needs gcab, 7zz and cabextract";
  const std::string samples = cabt::Samples();
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no sample cabinets in " << samples;
  qp::test::TempDir t;
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(samples)) {
    if (entry.path().extension() != ".cab") continue;
    const std::string archive = entry.path().string();
    const std::string n = entry.path().filename().string();
    SCOPED_TRACE(n);
    ++seen;
    // The suffixes .g, .7, .q, .t and .c give each run its own output folder, so no tool finds
    // files left by another.
    const PeerRun g = Gcab(archive, t.Sub(n + ".g"));
    const PeerRun s = SevenZip(archive, t.Sub(n + ".7"));
    // The peers get the sample itself, while our reader is started at the first cabinet of its
    // set, because a file begun in an earlier cabinet can only be read from there.
    const Events ours = cabt::RunReader(FirstOfSet(archive), t.Sub(n + ".q"));
    const Tree mine = cabt::ReadTree(t.Sub(n + ".q"));
    const Events tested = cabt::RunReader(FirstOfSet(archive), t.Sub(n + ".t"), true);
    EXPECT_EQ(Clean(tested), Clean(ours));
    EXPECT_EQ(tested.Done, ours.Done);
    if (g.Ok && s.Ok) {
      EXPECT_EQ(cabt::Describe(g.Files), cabt::Describe(s.Files));
      EXPECT_TRUE(Clean(ours));
      EXPECT_EQ(cabt::Describe(mine), cabt::Describe(g.Files));
    } else if (g.Ok || s.Ok) {
      EXPECT_TRUE(Clean(ours));
      EXPECT_EQ(cabt::Describe(mine), cabt::Describe((g.Ok ? g : s).Files));
    } else if (Clean(ours)) {
      // Both peers refuse it; what libmspack reads must then be what cabextract reads.
      const PeerRun c = Cabextract(archive, t.Sub(n + ".c"));
      EXPECT_TRUE(c.Ok);
      EXPECT_EQ(cabt::Describe(mine), cabt::Describe(c.Files));
    } else {
      // It is not enough that a file ended as failed; there must be an error event as well.
      EXPECT_FALSE(ours.Errors.empty()) << "a failure is reported";
    }
  }
  // A folder without any .cab file would otherwise let the loop pass without comparing anything.
  EXPECT_GT(seen, 0);
}

// A tree of files worth compressing: text, noise, an empty file, one of several frames, and
// a folder.
void MakeSources(const std::string& Root) {
  std::string text;
  // The text grows just past 90000 bytes, which takes three blocks of 32 KB. The numbers jump
  // about (0, 919, 838, ...) but are the same on each run.
  for (int i = 0; text.size() < 90000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
  qp::test::WriteFileMakingFolders(Root + "/text.txt", text);
  qp::test::WriteFileMakingFolders(Root + "/sub/noise.bin", qp::test::RandomBytes(40000));
  qp::test::WriteFileMakingFolders(Root + "/sub/empty", std::string());
  qp::test::WriteFileMakingFolders(Root + "/sub/deeper/small.txt", std::string("small"));
}

TEST(CabRead, GcabCabinetsAgreeWithPeers) {
  if (!HavePeers()) GTEST_SKIP() << "needs gcab, 7zz and cabextract";
  qp::test::TempDir t;
  MakeSources(t.Sub("src"));
  const Tree source = cabt::ReadTree(t.Sub("src"));
  // gcab stores the files with -c and compresses them with MSZIP when z is added.
  for (const std::string mode : {"-c", "-cz"}) {
    SCOPED_TRACE(mode);
    const std::string archive = t.Sub("g" + mode + ".cab");
    qp::test::RunOptions in;
    // Running gcab inside src lets the files be named by relative paths, so the names in the
    // cabinet match the keys of the source tree.
    in.Cwd = t.Sub("src");
    ASSERT_EQ(qp::test::RunProgram(
                  {cabt::kGcab, mode, archive, "text.txt", "sub/noise.bin", "sub/empty", "sub/deeper/small.txt"},
                  nullptr, in),
              0);
    const Events ours = cabt::RunReader(archive, t.Sub("q" + mode));
    EXPECT_TRUE(Clean(ours));
    EXPECT_EQ(ours.Done, 4);
    EXPECT_EQ(cabt::Describe(cabt::ReadTree(t.Sub("q" + mode))), cabt::Describe(source));
    EXPECT_EQ(cabt::Describe(Gcab(archive, t.Sub("x" + mode)).Files), cabt::Describe(source));
    EXPECT_EQ(cabt::Describe(SevenZip(archive, t.Sub("7" + mode)).Files), cabt::Describe(source));
    const Events tested = cabt::RunReader(archive, t.Sub("t" + mode), true);
    EXPECT_TRUE(Clean(tested));
    // A test run writes nothing but still reports the end of each of the four files.
    EXPECT_EQ(tested.Ends.size(), 4u);
    // The target folder may or may not have been made by a test run; if it exists it has to be
    // empty.
    EXPECT_FALSE(fs::exists(t.Sub("t" + mode)) && !fs::is_empty(t.Sub("t" + mode)));
  }
}

TEST(CabRead, CabinetInsideExecutable) {
  if (!cabt::HaveTool(cabt::kGcab)) GTEST_SKIP() << "needs gcab";
  qp::test::TempDir t;
  MakeSources(t.Sub("src"));
  qp::test::RunOptions in;
  in.Cwd = t.Sub("src");
  ASSERT_EQ(qp::test::RunProgram({cabt::kGcab, "-cz", t.Sub("plain.cab"), "text.txt", "sub/noise.bin"}, nullptr, in),
            0);
  // An executable in front, as a self-extractor has it.
  const std::string stub = qp::test::ReadFile("/usr/bin/true");
  // With an empty stub, setup.run would be a plain cabinet starting at 0 and the test would not
  // show that the search for the start works.
  ASSERT_FALSE(stub.empty());
  qp::test::WriteFile(t.Sub("setup.run"), stub + qp::test::ReadFile(t.Sub("plain.cab")));
  TArcDir probe;
  probe.SetArchiveFile(t.Sub("setup.run"));
  EXPECT_EQ(probe.ArcType(), atCabExe);
  // The offsets stored in a cabinet count from its own header, so the reader needs this start, the
  // stub's length, to find the folders and data behind the executable.
  EXPECT_EQ(probe.ArcStartOffset(), static_cast<int64_t>(stub.size()));
  const auto listed = cabt::RunLister(t.Sub("setup.run"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].Name, "sub/noise.bin");
  const Events ours = cabt::RunReader(t.Sub("setup.run"), t.Sub("out"));
  EXPECT_TRUE(Clean(ours));
  EXPECT_EQ(ours.Done, 2);
  Tree expected = cabt::ReadTree(t.Sub("src"));
  // These two were not given to gcab above, so they are taken out of the expected tree.
  expected.erase("sub/empty");
  expected.erase("sub/deeper/small.txt");
  EXPECT_EQ(cabt::Describe(cabt::ReadTree(t.Sub("out"))), cabt::Describe(expected));
}

// Three stored cabinets over one folder: first.txt in the first, big.bin from the first
// through the second into the third, last.txt in the third.
struct SetOfThree {
  // In the shared folder first.txt covers bytes 0 to 3000 and big.bin 3000 to 103000. last.txt is
  // stored in a second folder that only the third cabinet has.
  std::string First = std::string(3000, 'f');
  std::string Big;
  std::string Last = std::string(5000, 'l');
  explicit SetOfThree(const std::string& Folder) {
    // Noise rather than a repeated letter, so that a block lost, doubled or put in the wrong place
    // changes the contents seen by the comparison.
    const std::vector<uint8_t> noise = qp::test::RandomBytes(100000, 11);
    Big.assign(noise.begin(), noise.end());
    const std::string all = First + Big + Last;
    // Cuts one data block out of the joined bytes. Unpacked is -1 for a whole block, 0 for a first
    // part that goes on in the next cabinet, and the size of the whole block for the part that
    // completes it.
    const auto part = [&](std::size_t From, std::size_t Count, int32_t Unpacked) {
      return cabt::RawCabinet::Block{all.substr(From, Count), Unpacked};
    };
    const uint32_t big = static_cast<uint32_t>(Big.size());
    using cabt::RawEntry;
    // Blocks of 32 KB; the second and the fourth are split over two cabinets.
    cabt::RawCabinet c1, c2, c3;
    c1.Flags = qp::cab::kNextCabinet;
    c1.NextName = "set2.cab";
    c1.NextDisk = "disk 2";
    c1.Folders = {{qp::cab::kCompNone, {part(0, 32768, -1), part(32768, 10000, 0)}}};
    // Each cabinet that holds a piece of big.bin lists it with the same full size and offset 3000;
    // only the folder index differs, and it tells whether the file goes on, comes from before, or
    // both.
    c1.Files = {RawEntry("first.txt", 3000, 0), RawEntry("big.bin", big, 3000, qp::cab::kContinuedToNext)};
    c2.Flags = qp::cab::kPrevCabinet | qp::cab::kNextCabinet;
    c2.Index = 1;
    c2.PrevName = "set1.cab";
    c2.NextName = "set3.cab";
    // The 22768 bytes complete the 10000 from the first cabinet to 32768. A whole block follows,
    // and then the first 4000 bytes of the fourth, which starts at 98304.
    c2.Folders = {{qp::cab::kCompNone, {part(42768, 22768, 32768), part(65536, 32768, -1), part(98304, 4000, 0)}}};
    c2.Files = {RawEntry("big.bin", big, 3000, qp::cab::kContinuedPrevAndNext)};
    c3.Flags = qp::cab::kPrevCabinet;
    c3.Index = 2;
    c3.PrevName = "set2.cab";
    // The last 696 bytes make the fourth block 4000 + 696 = 4696 long and end the folder at 98304
    // + 4696 = 103000, exactly where big.bin ends.
    c3.Folders = {{qp::cab::kCompNone, {part(102304, 696, 4696)}}, {qp::cab::kCompNone, {{Last}}}};
    c3.Files = {RawEntry("big.bin", big, 3000, qp::cab::kContinuedFromPrev),
                RawEntry("last.txt", 5000, 0, 1)};
    qp::test::WriteFile(Folder + "/set1.cab", c1.Build());
    qp::test::WriteFile(Folder + "/set2.cab", c2.Build());
    qp::test::WriteFile(Folder + "/set3.cab", c3.Build());
  }
  Tree Files() const { return {{"first.txt", First}, {"big.bin", Big}, {"last.txt", Last}}; }
};

TEST(CabRead, SetOfThreeCabinets) {
  qp::test::TempDir t;
  fs::create_directories(t.Sub("set"));
  // The constructor writes the three files, so the folder has to exist before this line.
  const SetOfThree set(t.Sub("set"));
  // The peers read the set as made.
  if (cabt::HaveTool(cabt::k7zz)) {
    EXPECT_EQ(cabt::Describe(SevenZip(t.Sub("set/set1.cab"), t.Sub("peer7")).Files), cabt::Describe(set.Files()));
  }
  if (cabt::HaveTool(cabt::kCabextract)) {
    EXPECT_EQ(cabt::Describe(Cabextract(t.Sub("set/set1.cab"), t.Sub("peerc")).Files), cabt::Describe(set.Files()));
  }

  // All three beside each other: read through without a question.
  Events e = cabt::RunReader(t.Sub("set/set1.cab"), t.Sub("all"));
  for (auto& x : e.Errors) ADD_FAILURE() << x.first << " " << x.second;
  EXPECT_TRUE(Clean(e));
  EXPECT_EQ(e.Done, 3);
  EXPECT_TRUE(e.VolumesAsked.empty());
  EXPECT_EQ(cabt::Describe(cabt::ReadTree(t.Sub("all"))), cabt::Describe(set.Files()));
  const auto listed = cabt::RunLister(t.Sub("set/set1.cab"));
  // big.bin has a record in all three cabinets but is listed once.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].Name, "big.bin");
  EXPECT_EQ(listed[2].Name, "last.txt");
  EXPECT_EQ(listed[2].Volume, t.Sub("set/set3.cab"));

  // The second one moved away: asked for once, found under the name given.
  fs::rename(t.Sub("set/set2.cab"), t.Sub("moved.cab"));
  // Only set2.cab gets an answer. set3.cab still lies beside set1.cab and not beside moved.cab, so
  // with a single question expected, it has to be found in the folder where the set began.
  e = cabt::RunReader(t.Sub("set/set1.cab"), t.Sub("moved"), false, {}, [&](const std::string& Asked) {
    return Asked == t.Sub("set/set2.cab") ? t.Sub("moved.cab") : std::string();
  });
  EXPECT_TRUE(Clean(e));
  EXPECT_EQ(e.VolumesAsked, std::vector<std::string>{t.Sub("set/set2.cab")});
  EXPECT_EQ(cabt::Describe(cabt::ReadTree(t.Sub("moved"))), cabt::Describe(set.Files()));

  // Refused: the run ends without the files that need it, and without a throw.
  e = cabt::RunReader(t.Sub("set/set1.cab"), t.Sub("refused"), false, {}, [](const std::string&) { return ""; });
  // first.txt lies wholly in the first block of set1.cab and still comes out. big.bin needs the
  // refused cabinet, and last.txt is out of reach because only set2.cab names set3.cab.
  EXPECT_EQ(e.Done, 1);
  EXPECT_EQ(e.VolumesAsked.size(), 1u);
  EXPECT_EQ(qp::test::ReadFile(t.Sub("refused/first.txt")), set.First);
  EXPECT_FALSE(fs::exists(t.Sub("refused/last.txt")));
}

// A later cabinet of a set opened on its own: a file begun in an earlier cabinet is reported
// (it can only be read from there) and nothing of it is written; the files that begin in it or
// after it are extracted.
// Started at the first cabinet, the same file in the later ones is no error.
TEST(CabRead, LaterCabinetOfASetAlone) {
  qp::test::TempDir t;
  fs::create_directories(t.Sub("set"));
  const SetOfThree set(t.Sub("set"));
  const struct {
    const char* Cabinet;
    int Done;
    Tree Written;
  } cases[] = {
      {"set2.cab", 1, {{"last.txt", set.Last}}},
      {"set3.cab", 1, {{"last.txt", set.Last}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Cabinet);
    // A test run has to give the same error and count as the extraction; only the written tree is
    // left out, as there is none to compare.
    for (const bool test : {false, true}) {
      const std::string out = t.Sub(std::string("out-") + c.Cabinet + (test ? "-test" : ""));
      const Events e = cabt::RunReader(t.Sub(std::string("set/") + c.Cabinet), out, test);
      EXPECT_TRUE(e.HasError(ERR_VOLUME_OUT_OF_SEQUENCE));
      EXPECT_EQ(e.Done, c.Done);
      if (!test) {
        EXPECT_EQ(cabt::ReadTree(out), c.Written);
      }
    }
  }
  const Events whole = cabt::RunReader(t.Sub("set/set1.cab"), t.Sub("whole"));
  EXPECT_TRUE(whole.Errors.empty());
  EXPECT_EQ(whole.Done, 3);
}

TEST(CabRead, SetNamingItselfEnds) {
  qp::test::TempDir t;
  cabt::RawCabinet shape;
  shape.Flags = qp::cab::kNextCabinet;
  // The cabinet names itself as the next one. A reader that followed the name blindly would go
  // round forever, so one listed entry, one file done and no question show that the chain is cut.
  shape.NextName = "self.cab";
  qp::test::WriteFile(t.Sub("self.cab"), cabt::StoredCabinet({{"a.txt", "abc"}}, shape));
  const auto listed = cabt::RunLister(t.Sub("self.cab"));
  EXPECT_EQ(listed.size(), 1u);
  const Events e = cabt::RunReader(t.Sub("self.cab"), t.Sub("out"));
  EXPECT_EQ(e.Done, 1);
  EXPECT_TRUE(e.VolumesAsked.empty());
}

TEST(CabRead, HostileNamesStayInside) {
  qp::test::TempDir t;
  const std::string absolute = t.Sub("abs-target.txt");
  qp::test::WriteFile(t.Sub("evil.cab"), cabt::StoredCabinet({{"../evil1.txt", "1"},
                                                              {absolute, "2"},
                                                              {"sub\\..\\..\\evil2.txt", "3"},
                                                              {"ok\\fine.txt", "4"}}));
  // The target lies two folders down inside the temporary folder, so "../evil1.txt" would land in
  // a/b, where the test can look for it.
  fs::create_directories(t.Sub("a/b"));
  for (const bool test : {false, true}) {
    const Events e = cabt::RunReader(t.Sub("evil.cab"), t.Sub("a/b/out"), test);
    EXPECT_EQ(e.Done, 1);
    int refused = 0;
    // Each error with this code adds one. The three names that lead out of the target are refused
    // one by one, and the fourth file is still extracted in the same run.
    for (const auto& err : e.Errors) refused += err.second == ERR_INVALID_FILE_NAME;
    EXPECT_EQ(refused, 3);
  }
  // The backslash in the stored name is taken as a folder separator, which gives ok/fine.txt.
  EXPECT_EQ(cabt::ReadTree(t.Sub("a/b/out")), (Tree{{"ok/fine.txt", "4"}}));
  EXPECT_FALSE(qp::test::Exists(t.Sub("a/b/evil1.txt")));
  EXPECT_FALSE(qp::test::Exists(t.Sub("a/evil2.txt")));
  EXPECT_FALSE(qp::test::Exists(absolute));
}

// A folder entry (attribute 0x10, no data) gets its folder with its stored date, as 7zz gives
// it, also when a file is written into it afterwards.
TEST(CabRead, FolderEntriesGetTheirDates) {
  qp::test::TempDir t;
  cabt::RawCabinet shape;
  cabt::RawCabinet::Folder folder;
  // These seven bytes are the whole data of docs\a.txt; the two folder entries have size 0 and
  // take nothing from the block.
  folder.Blocks.push_back({"in docs"});
  shape.Folders.push_back(folder);
  shape.Files.push_back(cabt::RawEntry("docs", 0, 0, 0, qp::cab::kAttrDirectory));
  // In a DOS date the year since 1980 stands above nine bits of month and day: 0x4E22 >> 9 is 39,
  // so 2019, and the remaining 0x22 is month 1, day 2.
  shape.Files.back().Date = 0x4E22;  // 2019-01-02
  shape.Files.back().Time = 0x5800;  // 11:00
  shape.Files.push_back(cabt::RawEntry("empty", 0, 0, 0, qp::cab::kAttrDirectory));
  // This entry comes after its folder on purpose: creating a file changes the folder's
  // modification time, so a date set when the folder was made would be lost unless it is set again
  // afterwards.
  shape.Files.push_back(cabt::RawEntry("docs\\a.txt", 7, 0));
  qp::test::WriteFile(t.Sub("f.cab"), shape.Build());
  const Events e = cabt::RunReader(t.Sub("f.cab"), t.Sub("out"));
  EXPECT_EQ(e.Errors.size(), 0u);
  EXPECT_EQ(qp::test::ReadFile(t.Sub("out/docs/a.txt")), "in docs");
  struct stat st {};
  ASSERT_EQ(::stat(t.Sub("out/docs").c_str(), &st), 0);
  // DOS times carry no zone, so the expected value is worked out as local time.
  EXPECT_EQ(st.st_mtime, qp::test::LocalTime(2019, 1, 2, 11));
  ASSERT_EQ(::stat(t.Sub("out/empty").c_str(), &st), 0);
  // This folder keeps the date and time that RawEntry gives by default, unlike docs, whose fields
  // were replaced.
  EXPECT_EQ(st.st_mtime, qp::test::LocalTime(2025, 1, 1, 12));
  if (cabt::HaveTool(cabt::k7zz)) {
    SevenZip(t.Sub("f.cab"), t.Sub("peer"));
    struct stat peer {};
    ASSERT_EQ(::stat(t.Sub("peer/docs").c_str(), &peer), 0);
    EXPECT_EQ(peer.st_mtime, qp::test::LocalTime(2019, 1, 2, 11));
  }
}

TEST(CabRead, DamagedAndCutCabinetsFail) {
  qp::test::TempDir t;
  MakeSources(t.Sub("src"));
  for (const TCompressMethod m : {cmMsZip, cmLzx}) {
    const std::string name = m == cmLzx ? "lzx" : "mszip";
    const std::string good = t.Sub(name + ".cab");
    ASSERT_EQ(cabt::RunWriter(good, t.Sub("src"), m).Done, 4);
    const std::string bytes = qp::test::ReadFile(good);
    std::string flipped = bytes;
    // XOR with a value other than zero is certain to change the byte, whatever the writer put
    // there.
    flipped[bytes.size() - 100] ^= 0x55;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"header", bytes.substr(0, 20)},
        {"records", bytes.substr(0, 60)},
        {"data", bytes.substr(0, bytes.size() / 2)},
        {"tail", bytes.substr(0, bytes.size() - 1)},
        {"flipped", flipped},
    };
    for (const auto& [what, data] : cases) {
      SCOPED_TRACE(name + " " + what);
      // Each case has a folder of its own holding just x.cab and the target, so a stray file made
      // by the reader would show in the listing below.
      const std::string dir = t.Sub("cut/" + name + "-" + what);
      fs::create_directories(dir);
      qp::test::WriteFile(dir + "/x.cab", data);
      for (const bool test : {false, true}) {
        const Events e = cabt::RunReader(dir + "/x.cab", dir + "/out", test);
        EXPECT_FALSE(Clean(e)) << "the damage is reported";
        EXPECT_LT(e.Done, 4);
      }
      // Nothing lands beside the target folder.
      std::set<std::string> beside;
      for (const auto& f : fs::directory_iterator(dir)) beside.insert(f.path().filename().string());
      EXPECT_EQ(beside, (std::set<std::string>{"x.cab", "out"}));
    }
  }
}

TEST(CabRead, MasksAndStreamOutput) {
  qp::test::TempDir t;
  qp::test::WriteFile(t.Sub("m.cab"), cabt::StoredCabinet({{"a.txt", "alpha"}, {"b.dat", "beta"}, {"c.txt", "gamma"}}));
  // A mask that matches nothing is a normal outcome: no file is begun, so there is neither an end
  // event nor an error.
  Events e = cabt::RunReader(t.Sub("m.cab"), t.Sub("none"), false, [](TUnCab& u) { u.SetFileSpec({"*.zip"}); });
  EXPECT_EQ(e.Done, 0);
  EXPECT_TRUE(e.Ends.empty());
  EXPECT_TRUE(e.Errors.empty());
  EXPECT_TRUE(cabt::ReadTree(t.Sub("none")).empty());

  TMemoryStream32 out;
  cabt::BindLayer();
  TUnCab u;
  // The assignment empties the events of the run above and hands over the same object, so the
  // later checks see this run alone.
  Collect(u, e = Events{});
  u.SetArchiveFile(t.Sub("m.cab"));
  u.SetFileSpec({"*.txt"});
  u.SetOutputStream(&out);
  EXPECT_EQ(u.ExtractWithMode(2), 2);
  // The files follow each other in cabinet order with nothing between them. b.dat lies between the
  // two in the same folder, so its four bytes have to be passed over without reaching the stream.
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size())), "alphagamma");
  EXPECT_EQ(e.Ends.size(), 2u);
}

TEST(CabRead, MissingLayerIsReported) {
  qp::test::TempDir t;
  qp::test::WriteFile(t.Sub("m.cab"), cabt::StoredCabinet({{"a.txt", "alpha"}}));
  // The folder does not exist, so the layer cannot be loaded. Reader and writer must then both
  // return 0 and report 25261 through their events.
  qp::outside::SetArchiverLibraryFolder(t.Sub("missing"));
  EXPECT_FALSE(CabDecompression().Available);
  Events e;
  TUnCab u;
  Collect(u, e);
  u.SetArchiveFile(t.Sub("m.cab"));
  u.SetFileSpec({"*"});
  u.SetExtractDir(t.Sub("out"));
  EXPECT_EQ(u.Extract(), 0);
  EXPECT_TRUE(e.HasError(25261));
  TMakeCab w;
  Events we;
  Collect(w, we);
  w.SetArchiveFile(t.Sub("new.cab"));
  w.SetFileSpec({t.Sub("m.cab")});
  EXPECT_EQ(w.Compress(), 0);
  EXPECT_TRUE(we.HasError(25261));
  // The library folder is set for the whole process, not for one object, so it is bound again
  // here; otherwise tests that run later would find no layer.
  cabt::BindLayer();
  EXPECT_TRUE(CabDecompression().Available);
}

}  // namespace
