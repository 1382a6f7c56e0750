// ARJ archives made by arj: every method, folders, garbled entries and their password rounds,
// multi-volume sets with a file spanning volumes, and hostile names and volume bases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "dos_util.h"
#include "engine/base/DateTime.h"
#include "engine/formats/arj/UnArj.h"

namespace {

namespace fs = std::filesystem;
using qp::test::RunProgram;
using qp::test::TempDir;

class Arj : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dos::Have(dos::kArj)) GTEST_SKIP() << "arj not installed";
    fs::create_directories(dir.Sub("src/sub"));
    dos::WriteSamples(dir.Sub("src"));
    qp::test::WriteFile(dir.Sub("src/sub/inner.txt"), "inside a folder\n");
  }
  int ArjRun(const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {dos::kArj};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return RunProgram(argv, nullptr, dos::InDir(dir.Sub("src")));
  }
  TempDir dir;
};

TEST_F(Arj, EveryMethodListsTestsAndExtracts) {
  for (const char* method : {"-m0", "-m1", "-m2", "-m3", "-m4"}) {
    SCOPED_TRACE(method);
    const std::string archive = dir.Sub(std::string("a") + method + ".arj");
    ASSERT_EQ(ArjRun({"a", "-y", "-r", method, archive, "text.txt", "random.bin", "empty.dat", "sub"}), 0);
    std::vector<int> errors;
    const auto listed = dos::List(archive, &errors);
    EXPECT_TRUE(errors.empty());
    std::map<std::string, int64_t> sizes;
    for (const auto& l : listed) sizes[l.Name] = l.Size;
    EXPECT_EQ(sizes["text.txt"], static_cast<int64_t>(fs::file_size(dir.Sub("src/text.txt"))));
    EXPECT_EQ(sizes["random.bin"], 40000);
    EXPECT_EQ(sizes.count("empty.dat"), 1u);
    EXPECT_EQ(sizes.count("sub/inner.txt"), 1u);
    const dos::TLog test = dos::Run(archive, "");
    EXPECT_EQ(test.Passed(), 4);
    EXPECT_EQ(test.Passed(), static_cast<int>(test.Ends.size()));
    const std::string out = dir.Sub(std::string("out") + method);
    const dos::TLog x = dos::Run(archive, out);
    EXPECT_TRUE(x.Errors.empty());
    for (const char* f : {"text.txt", "random.bin", "empty.dat", "sub/inner.txt"})
      EXPECT_TRUE(dos::SameFile(out + "/" + f, dir.Sub(std::string("src/") + f)));
  }
}

TEST_F(Arj, GarbledEntriesAndPasswordRounds) {
  const std::string archive = dir.Sub("g.arj");
  ASSERT_EQ(ArjRun({"a", "-y", "-m1", "-gsecret", archive, "text.txt", "random.bin"}), 0);
  std::vector<int> errors;
  ASSERT_EQ(dos::List(archive, &errors).size(), 2u);

  // Asked through the event: two wrong answers, then the right one (kept for the next entry).
  std::vector<std::string> answers = {"wrong", "also wrong", "secret"};
  int asked = 0;
  dos::TLog log = dos::Run(archive, dir.Sub("out"), [&](TUnBase& x) {
    x.SetPasswordAttempts(3);
    x.OnGetPassword = [&](TObject*, const std::string&, std::string& Password, TSeedKeyRecord&, TSeedKeyRecord&,
                          bool& TryAgain) {
      Password = answers[static_cast<std::size_t>(asked++) % answers.size()];
      TryAgain = true;
    };
  });
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(log.Passed(), 2);
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/text.txt"), dir.Sub("src/text.txt")));
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/random.bin"), dir.Sub("src/random.bin")));

  // Only wrong passwords: every round is asked (25 count as 10), nothing is written.
  asked = 0;
  log = dos::Run(archive, dir.Sub("bad"), [&](TUnBase& x) {
    x.SetPasswordAttempts(25);
    x.OnGetPassword = [&](TObject*, const std::string&, std::string& Password, TSeedKeyRecord&, TSeedKeyRecord&,
                          bool& TryAgain) {
      ++asked;
      Password = "nope";
      TryAgain = true;
    };
  });
  EXPECT_EQ(asked, 20);  // ten rounds for each of the two entries
  EXPECT_EQ(log.Passed(), 0);
  EXPECT_EQ(log.Result, 0);
  EXPECT_TRUE(log.HasError(ERR_INVALID_PASSWORD));
  EXPECT_TRUE(!fs::exists(dir.Sub("bad")) || fs::is_empty(dir.Sub("bad")));

  // No password at all (the question declined): each entry is skipped for it, none is said
  // to fail its check.
  for (const bool test : {false, true}) {
    log = dos::Run(archive, test ? "" : dir.Sub("none"), [](TUnBase& x) {
      x.OnGetPassword = [](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& TryAgain) { TryAgain = false; };
    });
    EXPECT_EQ(log.Ends.size(), 2u);
    EXPECT_EQ(log.Passed(), 0);
    EXPECT_TRUE(log.HasError(ERR_INVALID_PASSWORD));
    EXPECT_FALSE(log.HasError(ERR_CRC_CHECK));
  }

  // The tester with the password set.
  log = dos::Run(archive, "", [](TUnBase& x) { x.SetPassword("secret"); });
  EXPECT_EQ(log.Passed(), 2);
}

// A password that fails is reported once per entry, as "Invalid password" alone: the entry's
// data was never checked, so no failed check is reported on top.
TEST_F(Arj, WrongPasswordIsOneReportPerEntry) {
  const std::string archive = dir.Sub("w.arj");
  ASSERT_EQ(ArjRun({"a", "-y", "-m1", "-gsecret", archive, "text.txt", "random.bin"}), 0);
  struct Case {
    const char* What;
    const char* Preset;
    int Attempts;
    bool Answer;  // the question answers "nope", else it is declined
  };
  const Case cases[] = {
      {"one wrong answer", "", 1, true},
      {"wrong preset, question declined", "nope", 1, false},
      {"wrong preset, no questions", "nope", 0, true},
  };
  for (const Case& c : cases) {
    for (const bool test : {false, true}) {
      SCOPED_TRACE(std::string(c.What) + (test ? " (test)" : " (extract)"));
      const dos::TLog log = dos::Run(archive, test ? "" : dir.Sub("o"), [&](TUnBase& x) {
        x.SetPassword(c.Preset);
        x.SetPasswordAttempts(c.Attempts);
        x.OnGetPassword = [&](TObject*, const std::string&, std::string& Password, TSeedKeyRecord&, TSeedKeyRecord&,
                              bool& TryAgain) {
          Password = "nope";
          TryAgain = c.Answer;
        };
      });
      EXPECT_EQ(log.Errors, (std::vector<int>{ERR_INVALID_PASSWORD, ERR_INVALID_PASSWORD}));
      EXPECT_EQ(log.Ends.size(), 2u);
      EXPECT_EQ(log.Passed(), 0);
    }
  }
  EXPECT_TRUE(!fs::exists(dir.Sub("o")) || fs::is_empty(dir.Sub("o")));
}

TEST_F(Arj, VolumesWithAFileSpanningThem) {
  const std::string archive = dir.Sub("v.arj");
  ASSERT_EQ(ArjRun({"a", "-y", "-v20k", "-m1", archive, "random.bin", "text.txt"}), 0);
  ASSERT_TRUE(fs::exists(dir.Sub("v.a01")));
  const auto listed = dos::List(archive);
  ASSERT_EQ(listed.size(), 2u);  // the spanning file once, with its whole size
  EXPECT_EQ(listed[0].Name, "random.bin");
  EXPECT_EQ(listed[0].Size, 40000);
  EXPECT_EQ(dos::Run(archive, "").Passed(), 2);
  dos::TLog log = dos::Run(archive, dir.Sub("out"));
  EXPECT_EQ(log.Result, 2);
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/random.bin"), dir.Sub("src/random.bin")));
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/text.txt"), dir.Sub("src/text.txt")));

  // A missing volume is asked for; declined, the run ends there.
  fs::rename(dir.Sub("v.a01"), dir.Sub("moved.a01"));
  std::vector<std::string> asked;
  log = dos::Run(archive, dir.Sub("out2"), [&](TUnBase& x) {
    x.OnNextVolume = [&](TObject*, std::string& Name, int, bool, bool& Cancel) {
      asked.push_back(fs::path(Name).filename());
      if (asked.size() == 1) Name = dir.Sub("moved.a01");
      else Cancel = true;
    };
  });
  EXPECT_EQ(asked.front(), "v.a01");
  EXPECT_TRUE(dos::SameFile(dir.Sub("out2/random.bin"), dir.Sub("src/random.bin")));
}

TEST_F(Arj, HostileNamesAndVolumeBases) {
  // A main header that names "../x" as the archive: the volumes are still the archive's own.
  const std::string archive = dir.Sub("v.arj");
  ASSERT_EQ(ArjRun({"a", "-y", "-v20k", "-m1", archive, "random.bin"}), 0);
  for (const char* part : {"v.arj", "v.a01"})
    ASSERT_TRUE(dos::Patch(dir.Sub(part), std::string(part) + std::string(1, '\0'), std::string("../x") + '\0' + '\0'));
  qp::test::WriteFile(dir.Path() + "/../x.a01", "decoy");
  dos::TLog log = dos::Run(archive, dir.Sub("out"));
  fs::remove(dir.Path() + "/../x.a01");
  EXPECT_TRUE(dos::SameFile(dir.Sub("out/random.bin"), dir.Sub("src/random.bin")));

  // Entry names that climb out or start at the root are refused and never written.
  qp::test::WriteFile(dir.Sub("src/aaaaaaa"), "x");
  qp::test::WriteFile(dir.Sub("src/bbbbbbbbbbbbbb"), "y");
  const std::string evil = dir.Sub("evil.arj");
  ASSERT_EQ(ArjRun({"a", "-y", evil, "aaaaaaa", "bbbbbbbbbbbbbb", "text.txt"}), 0);
  ASSERT_TRUE(dos::Patch(evil, "aaaaaaa", "../evil"));
  ASSERT_TRUE(dos::Patch(evil, "bbbbbbbbbbbbbb", "/tmp/qp-evil-x"));
  log = dos::Run(evil, dir.Sub("target"));
  EXPECT_TRUE(log.HasError(ERR_INVALID_FILE_NAME));
  EXPECT_FALSE(fs::exists(dir.Sub("evil")));
  EXPECT_FALSE(fs::exists("/tmp/qp-evil-x"));
  EXPECT_TRUE(dos::SameFile(dir.Sub("target/text.txt"), dir.Sub("src/text.txt")));
}

// The date field holds Unix seconds on UNIX (host 2) and NeXT (host 8), a local DOS date on
// every other host; the attributes field holds the file mode there. Listed and extracted
// times are the file's own, to the second, and an executable file stays writable.
TEST_F(Arj, DatesAndModesByHost) {
  constexpr time_t kWhen = 1623760497;  // 2021-06-15 12:34:57 UTC, an odd second
  const std::string file = dir.Sub("src/tool.sh");
  qp::test::WriteFile(file, "#!/bin/sh\n");
  ::chmod(file.c_str(), 0755);
  qp::test::SetFileTime(file, kWhen);
  const std::string made = dir.Sub("unix.arj");
  ASSERT_EQ(ArjRun({"a", "-y", made, "tool.sh"}), 0);
  auto bytes = qp::test::ReadBytes(made);
  // The entry's header follows the main header, its CRC and an empty extended header.
  const std::size_t entry = 4 + (bytes[2] | (bytes[3] << 8)) + 6;
  ASSERT_LT(entry + 16, bytes.size());
  ASSERT_EQ(bytes[entry + 4 + 3], 2) << "arj did not write a UNIX host";
  const auto put32 = [&](std::size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) bytes[At + static_cast<std::size_t>(i)] = static_cast<uint8_t>(V >> (8 * i));
  };
  const uint32_t dosDate = (static_cast<uint32_t>((2003 - 1980) << 9 | 4 << 5 | 5) << 16) | (6 << 11 | 7 << 5 | 4);
  struct Case {
    uint8_t Host;
    uint32_t Stamp;
    int64_t Expected;  // Unix seconds
  };
  const int64_t dosExpected = DateTimeToUnixTime(EncodeDateTimeParts(2003, 4, 5, 6, 7, 8));
  for (const Case& c : {Case{2, static_cast<uint32_t>(kWhen), kWhen}, Case{8, static_cast<uint32_t>(kWhen), kWhen},
                        Case{0, dosDate, dosExpected}}) {
    SCOPED_TRACE("host " + std::to_string(c.Host));
    bytes[entry + 4 + 3] = c.Host;
    put32(entry + 4 + 8, c.Stamp);
    if (c.Host == 0) {  // DOS attributes: archive
      bytes[entry + 4 + 26] = 0x20;
      bytes[entry + 4 + 27] = 0;
    }
    const std::string archive = dir.Sub("host" + std::to_string(c.Host) + ".arj");
    qp::test::WriteFile(archive, bytes);

    TArcDir d;
    d.SetArchiveFile(archive);
    d.SetFileSpec({"*"});
    int64_t listed = -1;
    uint32_t listedDos = 0;
    d.OnRead = [&](TObject*, int64_t, int) {
      listed = DateTimeToUnixTime(d.EntryDate());
      listedDos = d.EntryDosDate();
    };
    d.Activate();
    EXPECT_EQ(listed, c.Expected);
    EXPECT_EQ(listedDos, UnixTimeToDosDateTime(c.Expected));

    const std::string out = dir.Sub("out" + std::to_string(c.Host));
    const dos::TLog x = dos::Run(archive, out, [](TUnBase& X) { X.SetRestoreFileAttr(true); });
    ASSERT_EQ(x.Passed(), 1);
    struct stat st {};
    ASSERT_EQ(::stat((out + "/tool.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.Expected);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "extracted read-only";
    if (c.Host != 0) {
      EXPECT_TRUE(st.st_mode & S_IXUSR) << "the file mode was not restored";
    }
  }
}

// Folder entries come back with their stored times and modes, as arj gives them, also when
// files were written into them afterwards.
TEST_F(Arj, FolderEntriesGetTheirTimesAndModes) {
  fs::create_directories(dir.Sub("tree/top/inner"));
  fs::create_directories(dir.Sub("tree/empty"));
  qp::test::WriteFile(dir.Sub("tree/top/inner/f.txt"), "in the inner folder\n");
  qp::test::WriteFile(dir.Sub("tree/top/g.txt"), "in the top folder\n");
  const struct {
    const char* Path;
    mode_t Mode;
    time_t When;
  } folders[] = {
      {"top/inner", 0750, 1100000001}, {"top", 0755, 1200000003}, {"empty", 0705, 1300000005}};
  for (const auto& f : folders) {
    ::chmod(dir.Sub(std::string("tree/") + f.Path).c_str(), f.Mode);
    qp::test::SetFileTime(dir.Sub(std::string("tree/") + f.Path), f.When);
  }
  const std::string archive = dir.Sub("folders.arj");
  ASSERT_EQ(RunProgram({dos::kArj, "a", "-y", "-r", "-a1", archive, "*"}, nullptr,
                       dos::InDir(dir.Sub("tree"))),
            0);
  fs::create_directories(dir.Sub("peer"));
  ASSERT_EQ(RunProgram({dos::kArj, "x", "-y", archive}, nullptr, dos::InDir(dir.Sub("peer"))), 0);
  const dos::TLog log = dos::Run(archive, dir.Sub("out"));
  EXPECT_EQ(log.Passed(), 2);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const auto& f : folders) {
    SCOPED_TRACE(f.Path);
    struct stat ours {
    }, peer{};
    ASSERT_EQ(::stat(dir.Sub(std::string("out/") + f.Path).c_str(), &ours), 0);
    ASSERT_EQ(::stat(dir.Sub(std::string("peer/") + f.Path).c_str(), &peer), 0);
    EXPECT_EQ(peer.st_mtime, f.When) << "arj gives the stored time";
    EXPECT_EQ(ours.st_mtime, f.When);
    EXPECT_EQ(ours.st_mode & 07777, f.Mode & ~mask);
  }
}

TEST(ArjMethod4, CutAndEndlessInputEnd) {
  // Bits past the data read as zeros: literals of 0 until the size is reached, then the CRC
  // decides; a size far beyond what any input could hold stops once the input is long gone.
  std::string out;
  const auto read = [](uint8_t*, int32_t) { return 0; };
  const auto write = [&](const uint8_t* B, int32_t N) {
    out.append(reinterpret_cast<const char*>(B), static_cast<std::size_t>(N));
    return true;
  };
  EXPECT_FALSE(ArjDecodeMethod4(read, write, int64_t{1} << 40));
  EXPECT_LT(out.size(), 1u << 20);
}

}  // namespace
