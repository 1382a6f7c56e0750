/*
 * Checks the archive tester in two ways. The fixture tests replace its extractor with a fake one
 * through ExtractorFactory and compare the logged order of status, end and error events. The
 * remaining tests build real archives with command line tools, damage single bytes, and compare
 * the tester's verdict for each entry with unzip's or with a known result. TesterVerdicts is the
 * common path for those: it detects the type, runs the tester and returns a map from name to pass
 * or fail. Tests that need an absent tool are skipped, except the empty zip test, which just drops
 * one of its samples.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <sstream>

#include "engine/read/ArcDir.h"
#include "engine/read/ZipCheck.h"
#include "fake_extractor.h"
#include "test_util.h"

namespace {

// The tester over a fake archive: its type is set as a format's own recognition sets it.
struct TTestCheck : TZipCheck {
  using TZipCommon::AssignArcType;
};

// Connects the tester to the fake extractor and turns errors into text lines in Log. A test fills
// Entries and sets further handlers, then calls C.Activate.
class ZipCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Archive = Dir.Sub("a.zip");
    WriteFile(Archive, "x");
    C.SetArchiveFile(Archive);
    // Has to follow SetArchiveFile, which runs recognition on the file and sets the type itself;
    // the one-byte file is no real zip.
    C.AssignArcType(atZip);
    C.SetFileSpec({"*"});
    // Entries is read when the factory is called, not when it is set, so tests can fill it after
    // SetUp. Each call builds a new extractor and passes its ownership to the tester.
    C.ExtractorFactory = [this](TArcType) {
      auto x = std::make_unique<TFakeExtractor>();
      x->Entries = Entries;
      return std::unique_ptr<TUnBase>(std::move(x));
    };
    C.OnError = [this](TObject*, const std::string&, const std::string& ext, const std::string&, int id) {
      Log.push_back("error " + std::to_string(id) + (ext.empty() ? "" : " " + ext));
    };
  }
  ScratchDir Dir;
  std::string Archive;
  std::vector<FakeEntry> Entries;
  TTestCheck C;
  std::vector<std::string> Log;
};

TEST_F(ZipCheckTest, UntestableTypesAndAMissingStatusHandlerAreReportedAlone) {
  int other = 0;
  // These handlers only count calls: a rejected test must report its error and nothing else, so
  // the counter has to stay at 0 to the end.
  C.TZipCommon::OnActivate = [&](TObject*) { ++other; };
  C.OnElapsedTime = [&](TObject*, float) { ++other; };
  C.OnStatus = [&](TObject*, const std::string&, bool) { ++other; };
  for (TArcType t : {atCab, atTarGz, atTarBz, atHA, atMsGZ, atPak}) {
    C.AssignArcType(t);
    C.Activate();
  }
  C.AssignArcType(atZip);
  C.SetArchiveFile("");
  C.Activate();
  // Six types that cannot be tested plus one empty archive name give seven equal errors.
  EXPECT_EQ(Log, std::vector<std::string>(7, "error 25244"));
  C.SetArchiveFile(Archive);
  // Set again because the SetArchiveFile call above has replaced the type.
  C.AssignArcType(atZip);
  // Now the archive and type are acceptable, so the missing handler is the only thing left to
  // complain about; the error carries its name.
  C.OnStatus = nullptr;
  Log.clear();
  C.Activate();
  EXPECT_EQ(Log, std::vector<std::string>{"error 25277 OnStatus"});
  EXPECT_EQ(other, 0);
}

// A zip cut short has no end record for detection, but the tester takes it as the zip the
// directory reader lists; cabinets are tested only where the host asks for it.
TEST_F(ZipCheckTest, CutZipIsAZipAndCabinetsOnRequest) {
  std::string zip = "PK\x03\x04";
  // Signature and zeros make 4 + 26 = 30 bytes, the fixed size of a local file header, with zero
  // name and extra lengths.
  zip += std::string(26, '\0');
  zip += "body";
  WriteFile(Archive, zip);
  TTestCheck cut;
  cut.SetArchiveFile(Archive);
  EXPECT_EQ(cut.ArcType(), atZip);
  WriteFile(Archive, "no archive at all, just some words");
  // The path is the same but the content is new, so recognition must run again rather than keep
  // the earlier answer.
  cut.SetArchiveFile(Archive);
  EXPECT_NE(cut.ArcType(), atZip);
  struct {
    TArcType type;
    bool cabinets, testable;
  } cases[] = {{atCab, false, false}, {atCab, true, true},     {atCabExe, true, true},
               {atZip, false, true},  {atTarGz, true, false},  {atHA, true, false}};
  for (const auto& c : cases) {
    // The switch affects cabinets alone: a zip is testable with it off, and tar.gz and HA stay
    // untestable with it on.
    C.TestCabinets = c.cabinets;
    EXPECT_EQ(C.CanTest(c.type), c.testable) << int(c.type) << " " << c.cabinets;
  }
}

TEST_F(ZipCheckTest, StatusThenEndPerEntryAndTheTestGoesOnAfterAFailure) {
  // The last field of the second entry makes the fake fail it. It sits in the middle so that the
  // third entry proves the run continues.
  Entries = {{"good.txt", "fine"}, {"bad.txt", "damaged", false, "", true}, {"last.txt", "ok"}};
  TObject* statusSender = nullptr;
  C.OnStatus = [&](TObject* s, const std::string& n, bool pass) {
    statusSender = s;
    Log.push_back("status " + n + (pass ? " pass" : " fail"));
  };
  C.OnEnd = [&](TObject*, const std::string& n) { Log.push_back("end " + n); };
  int elapsed = 0;
  C.OnElapsedTime = [&](TObject* s, float) {
    EXPECT_EQ(s, &C);
    ++elapsed;
  };
  C.Activate();
  // For the failed entry the error comes after both its status and its end event.
  const std::vector<std::string> want = {"status good.txt pass", "end good.txt", "status bad.txt fail",
                                         "end bad.txt", "error 25151", "status last.txt pass", "end last.txt"};
  EXPECT_EQ(Log, want);
  // Only the address is compared. The extractor no longer exists here, as the null Extractor()
  // below shows, so the pointer must not be followed.
  EXPECT_NE(statusSender, &C);  // the extractor is the sender
  EXPECT_EQ(C.FileCount(), 3);
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(C.Extractor(), nullptr);
}

TEST_F(ZipCheckTest, PasswordsEnteredDuringTheTestAreKept) {
  Entries = {{"s.txt", "secret", false, "pw"}};
  // The known password does not open the entry, so the handler is asked. Its answer must get from
  // the short-lived extractor back to the tester, where it is placed ahead of the old one.
  C.SetPasswords({"old"});
  C.OnGetPassword = [](TObject*, const std::string&, std::string& pw, TSeedKeyRecord&, TSeedKeyRecord&, bool&) {
    pw = "pw";
  };
  bool passed = false;
  C.OnStatus = [&](TObject*, const std::string&, bool pass) { passed = pass; };
  C.Activate();
  EXPECT_TRUE(passed);
  EXPECT_EQ(C.Passwords(), (std::vector<std::string>{"pw", "old"}));
}

TEST_F(ZipCheckTest, CancelInTheStatusHandlerStopsAfterThatEntry) {
  Entries = {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}};
  std::vector<std::string> seen;
  C.OnStatus = [&](TObject*, const std::string& n, bool) {
    seen.push_back(n);
    // The cancel is set on the tester while the extractor is sending the event, so it has to reach
    // the running extractor before the next entry.
    C.SetCancel(true);
  };
  C.Activate();
  EXPECT_EQ(seen, std::vector<std::string>{"a.txt"});
}

}  // namespace

// ---- against unzip -t on real archives ----------------------------------------------------------

namespace {

// Runs Argv (absolute program path first) in Cwd and returns its standard output.
std::string RunTool(const std::vector<std::string>& Argv, const std::string& Cwd) {
  qp::test::RunOptions how;
  how.Cwd = Cwd;
  how.CaptureStderr = false;
  std::string out;
  // The exit status is dropped, as unzip -t reports damage that way too; callers judge by the
  // output or by the files made.
  qp::test::RunProgram(Argv, &out, how);
  return out;
}

// unzip -t: file entry -> OK or not.
std::map<std::string, bool> UnzipVerdicts(const std::string& Zip, const std::string& Cwd) {
  std::map<std::string, bool> v;
  std::istringstream in(RunTool({"/usr/bin/unzip", "-t", Zip}, Cwd));
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "testing: ";
    const std::size_t p = line.find(key);
    if (p == std::string::npos) continue;
    // Splits at blanks, so names used with this helper must not contain spaces. "testing: a.txt
    // OK" gives a.txt -> true; a line ending in anything else gives false. Folder entries end in
    // "/" and are left out, which matches the tester's own map.
    std::istringstream rest(line.substr(p + key.size()));
    std::string name, word, last;
    rest >> name;
    while (rest >> word) last = word;
    if (!name.empty() && name.back() != '/') v[name] = last == "OK";
  }
  return v;
}

std::map<std::string, bool> TesterVerdicts(const std::string& Zip, std::vector<int>* Errors = nullptr) {
  std::map<std::string, bool> v;
  TArcDir probe;
  probe.SetArchiveFile(Zip);
  TZipCheck check;
  check.OnStatus = [&](TObject*, const std::string& name, bool pass) { v[name] = pass; };
  check.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int id) {
    // Appends without clearing, so a list reused for a second run also holds the errors of the
    // first.
    if (Errors) Errors->push_back(id);
  };
  check.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& Cancel) { Cancel = false; };
  check.SetArchiveFile(Zip);
  check.SetArcType(probe.ArcType());
  check.SetFileSpec({"*"});
  check.Activate();
  return v;
}

// Flips one byte in the middle of the named entry's data (found through its local header).
bool FlipEntryByte(const std::string& Zip, const std::string& Name) {
  std::string d = ReadFile(Zip);
  std::size_t p = 0;
  while ((p = d.find(std::string("PK\x03\x04", 4), p)) != std::string::npos) {
    // A header takes 30 bytes; without this check the field reads below could run past the end of
    // the data.
    if (p + 30 > d.size()) return false;
    const auto u16 = [&](std::size_t o) {
      // Fields are little-endian. The casts to unsigned keep bytes of 0x80 and above from being
      // sign-extended.
      return static_cast<std::size_t>(static_cast<uint8_t>(d[o]) | (static_cast<uint8_t>(d[o + 1]) << 8));
    };
    const std::size_t nameLen = u16(p + 26), extraLen = u16(p + 28);
    const std::size_t packed = u16(p + 18) | (u16(p + 20) << 16);
    // An entry with no size in its local header is passed over, since its middle cannot be worked
    // out from here.
    if (d.compare(p + 30, nameLen, Name) == 0 && packed > 0) {
      // With p = 0, a 5-byte name, 28 extra bytes and 100 packed bytes, the data starts at 63 and
      // byte 113 changes. XOR with a nonzero value always alters the byte, and a second call would
      // restore it.
      d[p + 30 + nameLen + extraLen + packed / 2] ^= 0x55;
      WriteFile(Zip, d);
      return true;
    }
    p += 4;
  }
  return false;
}

TEST(ZipCheckAgainstUnzip, VerdictsAgreeOnGoodAndDamagedArchives) {
  if (::access("/usr/bin/zip", X_OK) != 0 || ::access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "no zip/unzip";
  ScratchDir d;
  ::mkdir(d.Sub("sub").c_str(), 0755);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + " line of text\n";
  WriteFile(d.Sub("a.txt"), text);
  std::string noise(60000, '\0');
  uint32_t x = 12345;
  // The top byte is used because the low bits of this generator repeat quickly; the result hardly
  // compresses, unlike the text files.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  WriteFile(d.Sub("noise.bin"), noise);
  WriteFile(d.Sub("sub/s.txt"), std::string(5000, 'q') + "end\n");
  WriteFile(d.Sub("stored.txt"), text.substr(0, 3000));
  RunTool({"/usr/bin/zip", "-q", "-9", "-r", "good.zip", "a.txt", "noise.bin", "sub"}, d.Path);
  // Added in a second call with -0 so that the archive holds a stored entry beside those made with
  // -9.
  RunTool({"/usr/bin/zip", "-q", "-0", "good.zip", "stored.txt"}, d.Path);
  ASSERT_TRUE(Exists(d.Sub("good.zip")));

  const std::map<std::string, bool> good = UnzipVerdicts(d.Sub("good.zip"), d.Path);
  ASSERT_EQ(good.size(), 4u);
  for (auto& [name, ok] : good) EXPECT_TRUE(ok) << name;
  EXPECT_EQ(TesterVerdicts(d.Sub("good.zip")), good);

  for (const char* victim : {"a.txt", "noise.bin", "sub/s.txt", "stored.txt"}) {
    SCOPED_TRACE(victim);
    const std::string bad = d.Sub("bad.zip");
    // Starts from the good archive each time, so exactly one entry is damaged.
    WriteFile(bad, ReadFile(d.Sub("good.zip")));
    ASSERT_TRUE(FlipEntryByte(bad, victim));
    const std::map<std::string, bool> want = UnzipVerdicts(bad, d.Path);
    ASSERT_EQ(want.size(), 4u);
    EXPECT_FALSE(want.at(victim));
    std::vector<int> errors;
    // Comparing whole maps also catches an undamaged neighbour that is wrongly failed.
    EXPECT_EQ(TesterVerdicts(bad, &errors), want);
    EXPECT_NE(std::find(errors.begin(), errors.end(), ERR_CRC_CHECK), errors.end());
  }
}

TEST(ZipCheckAgainstUnzip, AJarIsTestedThroughTheJarReader) {
  if (::access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no zip";
  ScratchDir d;
  ::mkdir(d.Sub("META-INF").c_str(), 0755);
  WriteFile(d.Sub("META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\r\n\r\n");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "class " + std::to_string(i) + "\n";
  WriteFile(d.Sub("A.class"), text);
  RunTool({"/usr/bin/zip", "-q", "-9", "-r", "app.zip", "META-INF", "A.class"}, d.Path);
  ASSERT_EQ(::rename(d.Sub("app.zip").c_str(), d.Sub("app.jar").c_str()), 0);

  TArcDir probe;
  probe.SetArchiveFile(d.Sub("app.jar"));
  // Without this the verdicts below could come from the plain zip type and prove nothing about
  // jars.
  ASSERT_EQ(probe.ArcType(), atJar);
  const std::map<std::string, bool> good = TesterVerdicts(d.Sub("app.jar"));
  EXPECT_EQ(good, (std::map<std::string, bool>{{"A.class", true}, {"META-INF/MANIFEST.MF", true}}));

  ASSERT_TRUE(FlipEntryByte(d.Sub("app.jar"), "A.class"));
  std::vector<int> errors;
  const std::map<std::string, bool> bad = TesterVerdicts(d.Sub("app.jar"), &errors);
  EXPECT_EQ(bad, (std::map<std::string, bool>{{"A.class", false}, {"META-INF/MANIFEST.MF", true}}));
  EXPECT_NE(std::find(errors.begin(), errors.end(), ERR_CRC_CHECK), errors.end());
}

TEST(ZipCheckAgainstBzip2, ABz2FileIsTestedThroughItsExtractor) {
  if (::access("/usr/bin/bzip2", X_OK) != 0) GTEST_SKIP() << "no bzip2";
  ScratchDir d;
  std::string text;
  // The multiplication and remainder scatter the numbers, so neighbouring lines differ. The
  // largest product, 39999 * 7919, is about 317 million and fits an int.
  for (int i = 0; i < 40000; ++i) text += std::to_string(i * 7919 % 10007) + " words\n";
  WriteFile(d.Sub("t.txt"), text);
  RunTool({"/usr/bin/bzip2", "-k", "t.txt"}, d.Path);
  const std::string good = ReadFile(d.Sub("t.txt.bz2"));
  ASSERT_GT(good.size(), 100u);
  TArcDir probe;
  probe.SetArchiveFile(d.Sub("t.txt.bz2"));
  ASSERT_EQ(probe.ArcType(), atBz2);
  std::vector<int> errors;
  const std::map<std::string, bool> pass = TesterVerdicts(d.Sub("t.txt.bz2"), &errors);
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_TRUE(pass.begin()->second);
  EXPECT_TRUE(errors.empty());

  std::string bad = good;
  bad[bad.size() / 2] ^= 0x55;
  WriteFile(d.Sub("t.txt.bz2"), bad);
  qp::test::RunOptions quiet;
  quiet.Cwd = d.Path;
  // bzip2 itself must reject the changed file first, which proves that the flipped byte really did
  // damage.
  EXPECT_NE(qp::test::RunProgram({"/usr/bin/bzip2", "-t", "t.txt.bz2"}, nullptr, quiet), 0);
  const std::map<std::string, bool> fail = TesterVerdicts(d.Sub("t.txt.bz2"), &errors);
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_FALSE(fail.begin()->second);
  // The failure has to come from reading the data, not from the tester turning the type away as
  // unsupported.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), ERR_UNSUPPORTED_OPERATION), 0);
}

}  // namespace

// ---- an archive with no entries -----------------------------------------------------------------

// What zip leaves after deleting the last entry, and what Python writes for an empty archive
// (also with a comment): the end record alone. It is a zip, lists nothing without calling it
// damaged, and tests clean.
TEST(EmptyZip, ListsAsAZipWithNoEntriesAndTestsClean) {
  ScratchDir d;
  std::vector<std::string> files;
  // Not a skip: the samples below are built by hand and need no tool.
  if (::access("/usr/bin/zip", X_OK) == 0) {
    WriteFile(d.Sub("f.txt"), "one entry\n");
    RunTool({"/usr/bin/zip", "-q", "deleted.zip", "f.txt"}, d.Path);
    RunTool({"/usr/bin/zip", "-q", "-d", "deleted.zip", "f.txt"}, d.Path);
    files.push_back(d.Sub("deleted.zip"));
  }
  std::string end("PK\x05\x06", 4);
  // 4 signature bytes and 18 zeros form the 22-byte end record, with zero entries and no comment.
  end += std::string(18, '\0');
  WriteFile(d.Sub("bare.zip"), end);
  files.push_back(d.Sub("bare.zip"));
  std::string commented = end;
  // Byte 20 is the low byte of the comment length, and "a note." has 7 characters. The two must
  // agree for the record to be consistent.
  commented[20] = 7;
  commented += "a note.";
  WriteFile(d.Sub("comment.zip"), commented);
  files.push_back(d.Sub("comment.zip"));
  // Bytes behind the record, after its comment or not: as behind a zip with entries.
  WriteFile(d.Sub("trailing.zip"), end + "GARBAGE");
  files.push_back(d.Sub("trailing.zip"));
  WriteFile(d.Sub("comment-trailing.zip"), commented + "GARBAGE");
  files.push_back(d.Sub("comment-trailing.zip"));
  for (const std::string& zip : files) {
    SCOPED_TRACE(zip);
    TArcDir dir;
    dir.SetArchiveFile(zip);
    EXPECT_EQ(dir.ArcType(), atZip);
    int listed = 0, damaged = 0, errors = 0;
    // The generic parameter pack fits a handler of any signature, as only the calls are counted.
    dir.OnRead = [&](auto&&...) { ++listed; };
    dir.OnCorruptZipHeader = [&](TObject*, THeaderTypeState, bool& Cancel) {
      ++damaged;
      Cancel = true;
    };
    dir.OnError = [&](auto&&...) { ++errors; };
    dir.SetFileSpec({"*"});
    EXPECT_TRUE(dir.Activate());
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(errors, 0);
    std::vector<int> testErrors;
    EXPECT_TRUE(TesterVerdicts(zip, &testErrors).empty());
    EXPECT_TRUE(testErrors.empty());
  }
}
