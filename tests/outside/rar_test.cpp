// The RAR extractor and the directory reader's RAR step over libunrar.so: listing, testing and
// extraction against lsar's record of every sample, enciphered entries, volume sets, links,
// folders, hostile names and a missing library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/core/qpprim.h"
#include "engine/base/DriverHelpers.h"
#include "engine/base/Err_Msgs.h"
#include "engine/formats/rar/UnRar.h"
#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "tests/outside/outside_util.h"
#include "tests/outside/rar_build.h"

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::TLibraryFolder;

namespace {

// Sends RAR archives through three users of the library and compares their answers. List collects
// what the directory reader shows, Extract unpacks with TUnRar, and TestVerdicts gathers pass or
// fail for each entry from TZipCheck. The expected values come from a stored record of lsar's
// output, from fixed numbers for the fixtures, or from archives built on the spot by BuildRar5.
// The loaded library is state shared by the process, so the fixture calls RarLibraryDone before
// and after each test, and the test of a missing library does so again once it has changed the
// folder.
const std::string kFixtures = std::string(QP_SOURCE_DIR) + "/tests/fixtures/rar/";

struct TListed {
  std::string Name;
  int64_t Packed = 0, Unpacked = 0;
  uint32_t Crc = 0;
  bool Encrypted = false;
  bool Folder = false;
  std::string Method;
};

// Files and TotalUnpacked start at -1 so that a missing OnTotals call cannot pass for an empty
// archive.
struct TListing {
  std::vector<TListed> Entries;
  std::vector<int> Errors;
  int Files = -1;
  int64_t TotalUnpacked = -1;
};

// ShowDirs decides whether folder entries reach OnRead. The reader lives only for this call, so
// everything a test needs is copied out of it in the callbacks.
TListing List(const std::string& Archive, bool ShowDirs = false, const std::vector<std::string>& Spec = {"*"}) {
  TListing l;
  TArcDir d;
  d.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) { l.Errors.push_back(E); };
  d.SetArchiveFile(Archive);
  d.SetFileSpec(Spec);
  d.SetShowEmptyDirs(ShowDirs);
  d.OnRead = [&](TObject* S, int64_t, int) {
    auto& a = *static_cast<TArcDir*>(S);
    TListed e;
    e.Name = a.EntryName();
    e.Packed = a.PackedSize();
    e.Unpacked = a.UnpackedSize();
    e.Crc = a.EntryCrc();
    e.Encrypted = a.Encrypted();
    // 0x10 is the directory bit of the DOS attributes.
    e.Folder = a.ExternalAttr() & 0x10;
    e.Method = a.MethodName();
    l.Entries.push_back(e);
  };
  d.OnTotals = [&](TObject*, int64_t U, int64_t, int, int N) {
    l.TotalUnpacked = U;
    l.Files = N;
  };
  d.Activate();
  return l;
}

using TRun = qp::test::TExtractRun;

// Mode 0 writes files. Setup runs after the archive, the file spec and the output folder have been
// set and just before the run, so it can add callbacks or change settings.
TRun Extract(const std::string& Archive, const std::string& Out, uint8_t Mode = 0,
             const std::function<void(TUnRar&)>& Setup = {}) {
  return qp::test::RunExtractor<TUnRar>(Archive, Out, Mode, Setup);
}

// The tester's verdict per entry.
std::map<std::string, bool> TestVerdicts(const std::string& Archive, std::vector<int>* Errors = nullptr) {
  // Keyed by name, so if an entry is reported twice, the later verdict stands. Errors are dropped
  // unless the caller passes a vector.
  std::map<std::string, bool> v;
  TZipCheck check;
  check.OnStatus = [&](TObject*, const std::string& Name, bool Pass) { v[Name] = Pass; };
  check.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int E) {
    if (Errors) Errors->push_back(E);
  };
  check.SetArchiveFile(Archive);
  check.SetFileSpec({"*"});
  check.Activate();
  return v;
}

// Takes the CRC from the bytes on disk, independently of what the extractor reported.
uint32_t FileCrc(const std::string& Path) {
  const std::string d = ReadFile(Path);
  return qp::prim::Crc32Update(0, d.data(), d.size());
}

// FLib is a member, so the library folder is already set when SetUp runs and is put back only
// after TearDown has finished. Without libunrar.so the test body is skipped.
class RarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(QP_BIN_DIR) + "/libunrar.so")) GTEST_SKIP() << "libunrar.so is not built";
    // Starts without library state from an earlier test, so that the library is looked for in the
    // folder FLib has set.
    RarLibraryDone();
  }
  void TearDown() override { RarLibraryDone(); }
  TLibraryFolder FLib;
  TempDir FDir;
};

// ---- lsar's record --------------------------------------------------------------------------

struct TOracleRow {
  // One entry as lsar saw it. Crc holds hexadecimal text, or "-" where there is none; Kind is 'd'
  // for a folder; a Verdict of "ok" means lsar could verify the entry.
  std::string Name;
  uint64_t Size = 0;
  std::string Crc;
  char Kind = 'f';
  bool Encrypted = false;
  std::string Verdict;
};

// Each row has seven cells parted by tabs: archive, name, size, CRC, kind, an encryption flag and
// the verdict. Rows are grouped by archive and keep their order in the file.
std::map<std::string, std::vector<TOracleRow>> LoadOracle() {
  std::map<std::string, std::vector<TOracleRow>> out;
  std::ifstream in(kFixtures + "lsar-oracle.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    // A row with any other number of cells is dropped. An empty last cell is not delivered by
    // getline, so the verdict must hold some text.
    if (f.size() != 7) continue;
    out[f[0]].push_back({f[1], std::stoull(f[2]), f[3], f[4][0], f[5] == "1", f[6]});
  }
  return out;
}

// What Debian 12's libarchive (3.6.2) cannot read although lsar can; the engine reports
// these as failures instead of agreeing.
const std::set<std::string> kBeyondLibarchive = {
    "test_read_format_rar3_lowdist_reset.rar",        // "Bad RAR file data"
    "test_read_format_rar5_main_block_extra_bytes.rar",  // "Too small block encountered"
    "test_read_format_rar5_skip_block_extra_bytes.rar",
    "test_read_format_rar_multi_lzss_blocks.rar",       // "File CRC error"
    "test_read_format_rar_multivolume.part0001.rar",     // "Bad RAR file data" in its first entry
    "test_read_format_rar_ppmd_lzss_conversion.rar",     // the same file
};

// Samples that are listed but not decoded here: two hold a file of 240 MB that libarchive
// fails in only after decoding most of it, and one makes libarchive's RAR 3 filter code run
// for about fifteen seconds.
const std::set<std::string> kListedOnly = {
    "test_read_format_rar_multivolume.part0001.rar",
    "test_read_format_rar_ppmd_lzss_conversion.rar",
    "test_read_format_rar_unbound_staticdata.rar",
};

}  // namespace

TEST_F(RarTest, EverySampleAgreesWithLsar) {
  const std::string samples = std::string(QP_TESTDATA) + "/rar/";
  if (!fs::is_directory(samples)) GTEST_SKIP() << "the RAR samples are missing: " << samples;
  const auto oracle = LoadOracle();
  // A record that is missing or nearly empty would make the loop below pass without checking a
  // thing.
  ASSERT_GT(oracle.size(), 50u);
  int agreed = 0;
  for (const auto& [archive, rows] : oracle) {
    SCOPED_TRACE(archive);
    const std::string path = samples + archive;
    // Folders are asked for because the record has rows for them too.
    const TListing listed = List(path, true);
    std::map<std::string, TListed> ours;
    // The reader ends a folder's name with "/" and the record does not, so the slash is taken off
    // before the names are compared: "testdir/" is stored as "testdir".
    for (const TListed& e : listed.Entries) ours[e.Name.back() == '/' ? e.Name.substr(0, e.Name.size() - 1) : e.Name] = e;
    // Each archive gets its own output folder, as different samples may hold entries of the same
    // name.
    const std::string out = FDir.Sub(archive);
    const bool beyond = kBeyondLibarchive.count(archive) > 0;
    const bool heavy = kListedOnly.count(archive) > 0;
    if (!heavy) Extract(path, out);
    const auto verdicts = heavy ? std::map<std::string, bool>() : TestVerdicts(path);
    for (const TOracleRow& o : rows) {
      SCOPED_TRACE(o.Name);
      // Only rows that lsar verified can serve as a measure. Folders have no data to verify, so
      // their "-" is accepted.
      if (o.Verdict != "ok" && !(o.Kind == 'd' && o.Verdict == "-")) continue;
      if (o.Kind == 'd') {
        // count comes first, because operator[] would insert an empty entry for a name that is not
        // there.
        EXPECT_TRUE(ours.count(o.Name) && ours[o.Name].Folder);
        continue;
      }
      // A fatal check: it ends the whole test, including the archives still to come, because the
      // lines below would otherwise compare an empty entry.
      ASSERT_TRUE(ours.count(o.Name)) << "not listed";
      EXPECT_EQ(static_cast<uint64_t>(ours[o.Name].Unpacked), o.Size);
      EXPECT_EQ(ours[o.Name].Encrypted, o.Encrypted);
      if (o.Crc != "-") {
        // Eight hexadecimal digits and the closing zero. The digits are padded and in lower case
        // as in the record, so 0xabc is compared as "00000abc".
        char want[9];
        std::snprintf(want, sizeof want, "%08x", ours[o.Name].Crc);
        EXPECT_EQ(want, o.Crc);
      }
      const std::string file = out + "/" + o.Name;
      // Either no verdict or a failed one is right here. A pass would mean that the tester claims
      // data the library could not read.
      if (beyond) {
        EXPECT_FALSE(verdicts.count(o.Name) && verdicts.at(o.Name)) << "a pass where libarchive cannot read";
        continue;
      }
      // count guards at(), which would throw for an entry without a verdict.
      EXPECT_TRUE(verdicts.count(o.Name) && verdicts.at(o.Name)) << "test verdict";
      ASSERT_TRUE(fs::exists(file)) << "not extracted";
      if (o.Crc != "-") {
        // The record's text is read as base 16 and compared with the file on disk, so an error in
        // writing shows up as well.
        EXPECT_EQ(FileCrc(file), std::stoul(o.Crc, nullptr, 16));
      }
      ++agreed;
    }
    // Enciphered entries are never written.
    for (const TOracleRow& o : rows) {
      // Goes over all rows again, since the loop above leaves out those that lsar could not
      // verify.
      if (o.Encrypted) {
        EXPECT_FALSE(fs::exists(out + "/" + o.Name)) << o.Name;
      }
    }
  }
  // Rows can be left out in several ways, so a floor on the number that went the whole way keeps
  // the test from passing on next to nothing.
  EXPECT_GT(agreed, 60);
}

TEST_F(RarTest, ListingFieldsOfRar4AndRar5) {
  const TListing l = List(kFixtures + "test_read_format_rar.rar", true);
  std::map<std::string, TListed> byName;
  // The names stay as the reader gives them here, so a folder is looked up with its slash, as
  // "testdir/".
  for (const TListed& e : l.Entries) byName[e.Name] = e;
  ASSERT_TRUE(byName.count("test.txt"));
  EXPECT_EQ(byName["test.txt"].Unpacked, 20);
  EXPECT_EQ(byName["test.txt"].Crc, 3200819778u);
  EXPECT_EQ(byName["test.txt"].Method, "Stored");
  ASSERT_TRUE(byName.count("testdir/"));
  EXPECT_TRUE(byName["testdir/"].Folder);  // a Unix folder (mode 040755)
  // Folders are not shown unless asked for.
  const TListing files = List(kFixtures + "test_read_format_rar.rar", false);
  for (const TListed& e : files.Entries) EXPECT_FALSE(e.Folder) << e.Name;
  // With folders hidden, the reported number of files must equal the number of entries shown.
  EXPECT_EQ(files.Files, static_cast<int>(files.Entries.size()));
  EXPECT_TRUE(l.Errors.empty());
  const TListing five = List(kFixtures + "test_read_format_rar5_stored.rar");
  ASSERT_EQ(five.Entries.size(), 1u);
  EXPECT_EQ(five.Entries[0].Name, "helloworld.txt");
  // Stored data is not compressed, so both sizes have to agree.
  EXPECT_EQ(five.Entries[0].Packed, five.Entries[0].Unpacked);
}

TEST_F(RarTest, EncipheredEntriesAreReportedAndNeverWritten) {
  const std::string archive = kFixtures + "test_read_format_rar4_encrypted.rar";
  const TListing l = List(archive);
  int enciphered = 0;
  // Each flag adds 0 or 1.
  for (const TListed& e : l.Entries) enciphered += e.Encrypted;
  EXPECT_EQ(enciphered, 2);
  const std::string out = FDir.Sub("out");
  const TRun r = Extract(archive, out);
  // The plain entries a.txt and c.txt count. Since c.txt comes out too, the enciphered b.txt is
  // reported without ending the run.
  EXPECT_EQ(r.Done, 2);
  EXPECT_TRUE(r.Has(ERR_UNSUPPORTED_ENCRYPTION));
  EXPECT_TRUE(fs::exists(out + "/a.txt"));
  EXPECT_TRUE(fs::exists(out + "/c.txt"));
  EXPECT_FALSE(fs::exists(out + "/b.txt"));
  EXPECT_FALSE(fs::exists(out + "/d.txt"));
  const auto v = TestVerdicts(archive);
  // at() throws for a missing name, so an enciphered entry must be given a failing verdict and not
  // just be left out.
  EXPECT_TRUE(v.at("a.txt"));
  EXPECT_FALSE(v.at("b.txt"));
  EXPECT_FALSE(v.at("d.txt"));
}

TEST_F(RarTest, VolumesAreFollowedAndAskedForWhenMissing) {
  // The set under other names, so that the second volume must be asked for.
  for (int i = 1; i <= 3; ++i)
    fs::copy_file(kFixtures + "rar_set_one_file.vol" + std::to_string(i) + ".rar",
                  FDir.Sub("set.part" + std::to_string(i) + ".rar"));
  const TListing l = List(FDir.Sub("set.part1.rar"));
  ASSERT_EQ(l.Entries.size(), 1u);  // one entry for its three parts
  EXPECT_EQ(l.Entries[0].Name, "LibarchiveAddingTest.html");
  EXPECT_EQ(l.Entries[0].Unpacked, 20111);
  EXPECT_EQ(l.Entries[0].Packed, 20111);  // the parts' packed sizes summed
  // A later volume leads to the whole set.
  EXPECT_EQ(List(FDir.Sub("set.part3.rar")).Entries.size(), 1u);

  // Leaves a gap where the second volume should be, while its content stays available under
  // another name.
  fs::rename(FDir.Sub("set.part2.rar"), FDir.Sub("moved.rar"));
  std::vector<std::string> asked;
  std::vector<int> ids;
  TRun r = Extract(FDir.Sub("set.part1.rar"), FDir.Sub("out"), 0, [&](TUnRar& x) {
    // Name works both ways: it arrives holding the path that was expected, and what the handler
    // stores in it is the file to open in its place. The path has to be recorded before it is
    // overwritten.
    x.OnNextVolume = [&](TObject*, std::string& Name, int Id, bool, bool&) {
      asked.push_back(Name);
      ids.push_back(Id);
      Name = FDir.Sub("moved.rar");
    };
  });
  EXPECT_EQ(r.Done, 1);
  // Must be fatal, since asked[0] and ids[0] do not exist if no question came.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], FDir.Sub("set.part2.rar"));
  EXPECT_EQ(ids[0], 1);  // the second volume; the first is 0
  // The data runs across all three volumes, so this CRC fits only if the moved one was joined in
  // at its right place.
  EXPECT_EQ(FileCrc(FDir.Sub("out/LibarchiveAddingTest.html")), 0x5e05a663u);
  // Refusing the volume ends the run with nothing written.
  r = Extract(FDir.Sub("set.part1.rar"), FDir.Sub("refused"), 0, [](TUnRar& x) {
    // Setting Cancel refuses the volume. The part already read from the first one must not stay
    // behind as a cut file.
    x.OnNextVolume = [](TObject*, std::string&, int, bool, bool& Cancel) { Cancel = true; };
  });
  EXPECT_EQ(r.Done, 0);
  EXPECT_FALSE(fs::exists(FDir.Sub("refused/LibarchiveAddingTest.html")));
}

TEST_F(RarTest, LinksStayInsideAndHardLinksAreCopies) {
  const std::string out = FDir.Sub("links");
  TRun r = Extract(kFixtures + "test_read_format_rar5_symlink.rar", out);
  // read_symlink throws if the path is not a link, so an ordinary file in its place would fail the
  // test too.
  EXPECT_EQ(fs::read_symlink(out + "/symlink.txt"), "file.txt");
  EXPECT_EQ(fs::read_symlink(out + "/dirlink"), "dir");
  // Reading through the link works only if the relative target was kept as stored and lies beside
  // it.
  EXPECT_EQ(ReadFile(out + "/file.txt"), ReadFile(out + "/symlink.txt"));
  r = Extract(kFixtures + "test_read_format_rar5_hardlink.rar", FDir.Sub("hard"));
  // The hard link counts as an extracted entry of its own, next to the file it refers to.
  EXPECT_EQ(r.Done, 2);
  EXPECT_FALSE(fs::is_symlink(FDir.Sub("hard/hardlink.txt")));
  EXPECT_EQ(ReadFile(FDir.Sub("hard/hardlink.txt")), ReadFile(FDir.Sub("hard/file.txt")));
}

TEST_F(RarTest, HostileNamesAndLinksNeverReachOutside) {
  const std::string archive = FDir.Sub("hostile.rar");
  // The values in each row are name, data, folder flag, link target, mode and hard-link flag. For
  // an entry with a link target BuildRar5 stores no data, and a symbolic link gets mode 0120777
  // whatever is given here.
  qp::test::WriteFile(archive, qp::test::BuildRar5({
                                   {"../evil.txt", "climb", false, "", 0100644},
                                   {"/tmp/abs-evil.txt", "absolute", false, "", 0100644},
                                   {"a/../../evil2.txt", "climb", false, "", 0100644},
                                   {"out-link", "", false, "/etc/passwd", 0},
                                   {"up-link", "", false, "../../outside", 0},
                                   {"good.txt", "fine", false, "", 0100644},
                                   {"hard-out", "", false, "../../outside/secret", 0100644, true},
                                   {"hard-abs", "", false, "/etc/hostname", 0100644, true},
                                   {"hard-good", "", false, "good.txt", 0100644, true},
                               }));
  // Two levels deep, so that "../../outside" leads from here to a folder that is still within the
  // temporary one. The file "secret" made there gives the hard link hard-out a target that really
  // exists.
  const std::string out = FDir.Sub("deep/out");
  fs::create_directories(out);
  qp::test::WriteFile(FDir.Sub("outside/secret"), "mine");
  const TRun r = Extract(archive, out);
  // Only good.txt and hard-good, the hard link to it, may come out.
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(ReadFile(out + "/good.txt"), "fine");
  EXPECT_EQ(ReadFile(out + "/hard-good"), "fine");
  EXPECT_TRUE(r.Has(ERR_INVALID_FILE_NAME));
  // Links leading out are refused names, never entries whose data failed a check.
  for (const char* link : {"out-link", "up-link", "hard-out", "hard-abs"}) {
    EXPECT_EQ(r.Ends.count(out + "/" + link), 0u) << link;
    // symlink_status looks at the link itself. A plain exists() follows it and would call a link
    // to a missing target absent although it had been made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/" + link))) << link;
  }
  // An entry refused for its name or target must not look like damaged data or a file that could
  // not be opened.
  EXPECT_FALSE(r.Has(ERR_CRC_CHECK));
  EXPECT_FALSE(r.Has(ERR_OPENING_FILE));
  EXPECT_FALSE(fs::exists(FDir.Sub("deep/evil.txt")));
  EXPECT_FALSE(fs::exists(FDir.Sub("evil2.txt")));
  EXPECT_FALSE(fs::exists("/tmp/abs-evil.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/out-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/up-link")));
}

TEST_F(RarTest, FolderOnlyArchives) {
  const std::string archive = FDir.Sub("folders.rar");
  // The mode of 0 does not matter, as BuildRar5 writes 040755 for folders.
  qp::test::WriteFile(archive, qp::test::BuildRar5({{"one", "", true, "", 0}, {"one/two", "", true, "", 0}}));
  EXPECT_TRUE(List(archive, false).Entries.empty());
  const TListing shown = List(archive, true);
  ASSERT_EQ(shown.Entries.size(), 2u);
  // The archive stores "one/two"; the reader adds the slash at the end.
  EXPECT_EQ(shown.Entries[1].Name, "one/two/");
  // Without SetCreateStoredDirs, folder entries leave nothing on disk.
  TRun r = Extract(archive, FDir.Sub("plain"));
  EXPECT_FALSE(fs::exists(FDir.Sub("plain/one")));
  r = Extract(archive, FDir.Sub("made"), 0, [](TUnRar& x) { x.SetCreateStoredDirs(true); });
  EXPECT_TRUE(fs::is_directory(FDir.Sub("made/one/two")));
}

// Folder entries come back with their stored times, as unar gives them, also a folder that
// had a file written into it.
TEST_F(RarTest, FolderEntriesGetTheirTimes) {
  if (!qp::test::HaveProgram("/usr/bin/unar")) GTEST_SKIP() << "needs unar";
  const std::string archive = kFixtures + "test_read_format_rar.rar";
  fs::create_directories(FDir.Sub("peer"));
  // unar reads its time zone from GNUSTEP_TZ, not TZ; the stored times are local.
  const char* zone = std::getenv("TZ");
  // env sets the variable for unar alone and leaves this process as it is. An unset TZ is passed
  // as an empty text, because a std::string must not be made from a null pointer.
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/env", std::string("GNUSTEP_TZ=") + (zone ? zone : ""),
                                  "/usr/bin/unar", "-q", "-D", "-o", FDir.Sub("peer"), archive}),
            0);
  const TRun r =
      Extract(archive, FDir.Sub("out"), 0, [](TUnRar& x) { x.SetCreateStoredDirs(true); });
  EXPECT_EQ(r.Done, 3);
  // testdir receives a file and testemptydir does not. Creating a file changes the modification
  // time of its folder, so the stored time lasts only if it is set after the content has been
  // written.
  for (const char* folder : {"testdir", "testemptydir"}) {
    SCOPED_TRACE(folder);
    struct stat ours {
    }, peer{};
    ASSERT_EQ(::stat(FDir.Sub(std::string("out/") + folder).c_str(), &ours), 0);
    ASSERT_EQ(::stat(FDir.Sub(std::string("peer/") + folder).c_str(), &peer), 0);
    // Compares whole seconds; fractions are not looked at.
    EXPECT_EQ(ours.st_mtime, peer.st_mtime);
  }
}

TEST_F(RarTest, DamagedArchivesFailWithoutHarm) {
  const std::string good = ReadFile(kFixtures + "test_read_format_rar.rar");
  const std::string archive = FDir.Sub("cut.rar");
  // The cuts fall close behind the start, at 10 and 30 bytes, in the middle, and seven bytes
  // before the end.
  for (std::size_t n : {std::size_t{10}, std::size_t{30}, good.size() / 2, good.size() - 7}) {
    SCOPED_TRACE(n);
    qp::test::WriteFile(archive, good.substr(0, n));
    // The result is not looked at: the reader only has to come back from the damaged archive.
    List(archive);
    const TRun r = Extract(archive, FDir.Sub("cut"));
    for (const auto& [name, pass] : r.Ends) EXPECT_EQ(pass, ReadFile(name).size() > 0 || !pass) << name;
    TestVerdicts(archive);
  }
  // A flipped byte in stored data fails its CRC.
  std::string flipped = qp::test::BuildRar5({{"f.txt", "some stored data", false, "", 0100644}});
  // Stored data lies in the archive as it is, so the text can be found by searching.
  const std::size_t at = flipped.find("stored");
  ASSERT_NE(at, std::string::npos);
  // Turns the "s" of "stored" into "S". The length stays the same and the header's own CRC does
  // not cover the data, so only the check of the entry's data can notice it.
  flipped[at] ^= 0x20;
  qp::test::WriteFile(archive, flipped);
  const auto v = TestVerdicts(archive);
  // The damaged entry must still be reported, with a failing verdict, and not vanish from the
  // results.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_FALSE(v.begin()->second);
}

TEST_F(RarTest, AMissingLibraryIsReported) {
  TempDir empty;
  // Takes the place of the fixture's folder until the end of the test, then puts that one back.
  TLibraryFolder none(empty.Path());
  // Has to follow the change of folder: a library that was still loaded would be used without
  // looking into the empty one.
  RarLibraryDone();
  const TListing l = List(kFixtures + "test_read_format_rar5_stored.rar");
  EXPECT_TRUE(l.Entries.empty());
  EXPECT_NE(std::find(l.Errors.begin(), l.Errors.end(), ERR_RAR_LIBRARY_NOT_FOUND), l.Errors.end());
  const TRun r = Extract(kFixtures + "test_read_format_rar5_stored.rar", FDir.Sub("none"));
  EXPECT_EQ(r.Done, 0);
  EXPECT_TRUE(r.Has(ERR_RAR_LIBRARY_NOT_FOUND));
  // Clears the failed search while the empty folder is still set, so that the next test begins
  // anew.
  RarLibraryDone();
}

// The record is lsar's own word: with QP_LIVE_ORACLES=1 it is made again and compared (slow:
// lsar takes about a second per archive).
TEST(RarOracle, RecordIsCurrent) {
  // Needs no library, which is why this is a plain TEST outside the fixture. getenv gives null for
  // an unset variable, so that is checked before a string is made from it.
  const char* live = std::getenv("QP_LIVE_ORACLES");
  if (!live || std::string(live) != "1") GTEST_SKIP() << "set QP_LIVE_ORACLES=1 to run lsar again";
  const std::string samples = std::string(QP_TESTDATA) + "/rar";
  if (!fs::is_directory(samples) || !qp::test::HaveProgram("/usr/bin/lsar")) GTEST_SKIP() << "needs " << samples << " and lsar";
  std::string now;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/outside/rar_oracle.py", samples},
                                 &now, {"", std::nullopt, false}),
            0);
  // Compares the text byte for byte, so even a change in the order or layout of the rows counts as
  // a difference.
  EXPECT_EQ(now, ReadFile(kFixtures + "lsar-oracle.tsv"));
}
