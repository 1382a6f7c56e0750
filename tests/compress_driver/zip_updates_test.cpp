// The driver's update runs with the real zip writer, checked by Info-ZIP's zipinfo and unzip.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/base/Err_Msgs.h"
#include "engine/formats/Formats.h"
#include "engine/formats/zip/Zip.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using qp::test::ReadFile;
using qp::test::RunProgram;

std::string Text(size_t n, const std::string& word = "zip updates ") {
  std::string s;
  while (s.size() < n) s += word;
  s.resize(n);
  return s;
}

void Write(const fs::path& p, const std::string& data, time_t when = 0) {
  qp::test::WriteFileMakingFolders(p, data);
  if (when) qp::test::SetFileTime(p, when);
}

class ZipUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/zipinfo") || !fs::exists("/usr/bin/unzip"))
      GTEST_SKIP() << "Info-ZIP not installed";
    char tmpl[] = "/tmp/qp_zu_XXXXXX";
    root = mkdtemp(tmpl);
    src = root / "src";
    archive = (root / "out" / "t.zip").string();
    fs::create_directories(root / "out");
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  void Configure(TZip& z, TSwitch sw) {
    z.SetTempDir((root / "out").string());
    z.SetArchiveFile(archive);
    z.SetFileSpec({(src / "*").string()});
    z.SetSwitch(sw);
    z.SetDeleteOptions(doFinal);
    z.OnError = [this](TObject*, const std::string&, const std::string&, const std::string&,
                       int code) { errors.push_back(code); };
  }
  // Names as zipinfo lists them, sorted.
  std::vector<std::string> Names() {
    std::string out;
    EXPECT_EQ(RunProgram({"/usr/bin/zipinfo", "-1", archive}, &out), 0) << out;
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) v.push_back(line);
    std::sort(v.begin(), v.end());
    return v;
  }
  // Renaming a.txt to To is refused (25245) and the archive stays byte for byte as it was.
  void ExpectRenameRefused(const std::string& To) {
    const std::string before = ReadFile(archive);
    errors.clear();
    TZip z;
    Configure(z, swAdd);
    EXPECT_EQ(z.RenameEntries({{"a.txt", To}}), 0);
    EXPECT_EQ(errors, std::vector<int>{ERR_INVALID_FILE_NAME});
    EXPECT_EQ(ReadFile(archive), before);
  }
  bool TestsOk() {
    std::string out;
    return RunProgram({"/usr/bin/unzip", "-t", "-qq", archive}, &out) == 0;
  }
  std::string Content(const std::string& name) {
    std::string out;
    RunProgram({"/usr/bin/unzip", "-p", archive, name}, &out);
    return out;
  }

  fs::path root, src;
  std::string archive;
  std::vector<int> errors;
};

TEST_F(ZipUpdates, AddRefreshRenameDeleteAndMove) {
  const time_t t0 = 1600000000;
  Write(src / "a.txt", Text(5000), t0);
  Write(src / "b.txt", Text(300), t0);
  Write(src / "sub" / "c.txt", Text(2000), t0);
  {
    TZip z;
    Configure(z, swAdd);
    ASSERT_EQ(z.Compress(), 3);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "sub/c.txt"}));
  EXPECT_TRUE(TestsOk());

  // Add one more; refresh a newer one.
  Write(src / "d.txt", Text(100), t0);
  {
    TZip z;
    Configure(z, swAdd);
    EXPECT_EQ(z.Compress(), 1);
  }
  Write(src / "b.txt", Text(400, "refreshed "), t0 + 60);
  {
    TZip z;
    Configure(z, swRefresh);
    EXPECT_EQ(z.Compress(), 1);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "sub/c.txt"}));
  EXPECT_EQ(Content("b.txt"), Text(400, "refreshed "));
  EXPECT_TRUE(TestsOk());

  // A changed file whose replacement is refused renames the old entry.
  Write(src / "a.txt", Text(5100, "second "), t0 + 60);
  {
    TZip z;
    Configure(z, swAdd);
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime,
                         int64_t, int64_t, int, int, bool& replace) { replace = false; };
    z.OnRenameDupeFile = [](TObject*, const std::string&, std::string& n, bool& rename) {
      n = "old/a.txt";
      rename = true;
    };
    EXPECT_EQ(z.Compress(), 1);
  }
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "old/a.txt", "sub/c.txt"}));
  EXPECT_EQ(Content("old/a.txt"), Text(5000));
  EXPECT_EQ(Content("a.txt"), Text(5100, "second "));
  EXPECT_TRUE(TestsOk());

  // Delete by mask.
  {
    TZip z;
    Configure(z, swDelete);
    z.SetFileSpec({"old/*"});
    EXPECT_EQ(z.Compress(), 1);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "sub/c.txt"}));
  EXPECT_TRUE(TestsOk());

  // Move: the sources go once the archive is in place.
  fs::create_directories(root / "mv");
  Write(root / "mv" / "m1.txt", Text(700));
  Write(root / "mv" / "m2.txt", Text(800));
  {
    TZip z;
    Configure(z, swMove);
    z.SetFileSpec({(root / "mv" / "*").string()});
    EXPECT_EQ(z.Compress(), 2);
  }
  EXPECT_FALSE(fs::exists(root / "mv" / "m1.txt"));
  EXPECT_FALSE(fs::exists(root / "mv" / "m2.txt"));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "m1.txt", "m2.txt", "sub/c.txt"}));
  EXPECT_EQ(Content("m2.txt"), Text(800));
  EXPECT_TRUE(TestsOk());
  EXPECT_TRUE(errors.empty());
}

// Whatever stands in front of a zip (a self-extractor's program, a script that runs the
// archive, with its offsets adjusted or not) is kept by an update and a rename.
TEST_F(ZipUpdates, BytesInFrontOfTheZipAreKept) {
  if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
  Write(src / "a.txt", Text(3000));
  const std::string plain = (root / "plain.zip").string();
  std::string out;
  ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-j", plain, (src / "a.txt").string()}, &out), 0)
      << out;
  const struct {
    const char* What;
    std::string Prefix;
    bool Adjusted;
  } cases[] = {
      {"program", ReadFile("/usr/bin/true"), true},
      {"script", "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n", false},
      {"adjusted script", "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    {
      std::ofstream f(archive, std::ios::binary | std::ios::trunc);
      f << c.Prefix << ReadFile(plain);
    }
    if (c.Adjusted) {
      ASSERT_EQ(RunProgram({"/usr/bin/zip", "-q", "-A", archive}, &out), 0) << out;
      ASSERT_TRUE(TestsOk());
    }
    Write(src / "b.txt", Text(500));
    TZip z;
    Configure(z, swAdd);
    EXPECT_EQ(z.Compress(), 1);
    EXPECT_EQ(z.ArcType(), atZip);  // the writer's own type stays
    EXPECT_EQ(z.RenameEntries({{"b.txt", "c.txt"}}), 1);
    const std::string after = ReadFile(archive);
    ASSERT_GT(after.size(), c.Prefix.size());
    EXPECT_EQ(after.compare(0, c.Prefix.size(), c.Prefix), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_TRUE(TestsOk());
    EXPECT_EQ(Content("a.txt"), Text(3000));
    fs::remove(src / "b.txt");
  }
}

// An entry of the Unix zip tool keeps its link and permissions (its host and mode) when it is
// renamed, to a plain name or to a UTF-8 one.
TEST_F(ZipUpdates, RenamedUnixEntriesKeepLinksAndModes) {
  if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
  Write(src / "run.sh", "#!/bin/sh\necho hi\n");
  fs::permissions(src / "run.sh", fs::perms(0755));
  Write(src / "data.txt", Text(300));
  fs::create_symlink("data.txt", src / "link");
  std::string out;
  qp::test::RunOptions how;
  how.Cwd = src.string();
  ASSERT_EQ(
      RunProgram({"/usr/bin/zip", "-q", "-y", archive, "run.sh", "data.txt", "link"}, &out, how), 0)
      << out;
  TZip z;
  Configure(z, swAdd);
  EXPECT_EQ(z.RenameEntries({{"run.sh", "start.sh"}, {"link", "l\xC3\xBCnk"}}), 2);
  EXPECT_TRUE(errors.empty());
  const fs::path un = root / "un";
  ASSERT_EQ(RunProgram({"/usr/bin/unzip", "-q", archive, "-d", un.string()}, &out), 0) << out;
  EXPECT_EQ(fs::status(un / "start.sh").permissions() & fs::perms::all, fs::perms(0755));
  ASSERT_TRUE(fs::is_symlink(un / "l\xC3\xBCnk"));
  EXPECT_EQ(fs::read_symlink(un / "l\xC3\xBCnk"), fs::path("data.txt"));
}

// A new name that extraction would put outside the chosen folder is refused (25245) and the
// archive left as it was, whether the rename is asked for or answers a replaced file.
TEST_F(ZipUpdates, ANewNameOutsideTheTargetFolderIsRefused) {
  Write(src / "a.txt", Text(3000), 1600000000);
  Write(src / "d/b.txt", Text(500), 1600000000);
  {
    TZip z;
    Configure(z, swAdd);
    z.SetRecurseDirs(true);
    ASSERT_EQ(z.Compress(), 2);
  }
  for (const std::string to : {"../up.txt", "/etc/up.txt", "d/../../up.txt", "..\\up.txt", "\\up.txt", ".."}) {
    SCOPED_TRACE(to);
    ExpectRenameRefused(to);
    // The old entry of a file that is not replaced keeps its name.
    Write(src / "a.txt", Text(3100), 1600000100);
    errors.clear();
    TZip z;
    Configure(z, swAdd);
    z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t,
                         int64_t, int, int, bool& Replace) { Replace = false; };
    z.OnRenameDupeFile = [&](TObject*, const std::string&, std::string& NewName, bool& Rename) {
      NewName = to;
      Rename = true;
    };
    z.Compress();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], ERR_INVALID_FILE_NAME);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "d/b.txt"}));
    Write(src / "a.txt", Text(3000), 1600000000);
  }
  EXPECT_TRUE(TestsOk());
}

// A file's new name must name a file: a name ending in a separator made a folder entry that
// held the file's data (a tar header made a folder of it and the data was lost), and one
// ending in "." or ".." could not be extracted. Refused (25245), the archive left as it was.
TEST_F(ZipUpdates, AFilesNewNameMustNameAFile) {
  Write(src / "a.txt", Text(3000), 1600000000);
  {
    TZip z;
    Configure(z, swAdd);
    ASSERT_EQ(z.Compress(), 1);
  }
  for (const std::string to : {"dir/", "dir\\", ".", "d/.", "d/.."}) {
    SCOPED_TRACE(to);
    ExpectRenameRefused(to);
  }
  // Nor is such a name taken for the old entry of a replaced file.
  Write(src / "a.txt", Text(3100), 1600000100);
  TZip z;
  Configure(z, swAdd);
  z.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                       int, int, bool& Replace) { Replace = false; };
  z.OnRenameDupeFile = [](TObject*, const std::string&, std::string& NewName, bool& Rename) {
    NewName = "d/.";
    Rename = true;
  };
  errors.clear();
  z.Compress();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], ERR_INVALID_FILE_NAME);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt"}));
}

// Another kind of archive under a zip's name holds no zip directory: it is refused, not taken
// for an empty zip and replaced by one holding only the new files.
TEST_F(ZipUpdates, AnotherKindOfArchiveUnderAZipNameIsLeftAsItIs) {
  Write(src / "a.txt", Text(3000));
  const struct {
    const char* What;
    std::vector<std::string> Argv;
  } cases[] = {
      {"tar", {"/usr/bin/tar", "-cf", archive, "-C", src.string(), "a.txt"}},
      {"gzip", {"/bin/sh", "-c", "gzip -c '" + (src / "a.txt").string() + "' > '" + archive + "'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (!fs::exists(c.Argv[0]) || (c.Argv[0] == "/bin/sh" && !fs::exists("/usr/bin/gzip")))
      continue;
    std::string out;
    ASSERT_EQ(RunProgram(c.Argv, &out), 0) << out;
    const std::string before = ReadFile(archive);
    Write(src / "b.txt", Text(500));
    errors.clear();
    TZip z;
    Configure(z, swAdd);
    EXPECT_EQ(z.Compress(), 0);
    EXPECT_NE(std::find(errors.begin(), errors.end(), 25244), errors.end());
    EXPECT_EQ(ReadFile(archive), before);
    fs::remove(src / "b.txt");
  }
}

// A split set is never rebuilt from its last volume alone.
TEST_F(ZipUpdates, SplitSetIsLeftAsItIs) {
  if (!fs::exists("/usr/bin/zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
  std::string noise;
  for (unsigned i = 0, x = 12345; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 16));
  }
  Write(src / "noise.bin", noise);
  std::string out;
  ASSERT_EQ(
      RunProgram({"/usr/bin/zip", "-q", "-j", "-s", "64k", archive, (src / "noise.bin").string()},
                 &out),
      0)
      << out;
  ASSERT_TRUE(fs::exists(root / "out" / "t.z01"));
  const std::string before = ReadFile(archive);
  Write(src / "b.txt", Text(500));
  TZip z;
  Configure(z, swAdd);
  EXPECT_EQ(z.Compress(), 0);
  EXPECT_NE(std::find(errors.begin(), errors.end(), 25244), errors.end());
  EXPECT_EQ(ReadFile(archive), before);
}

TEST_F(ZipUpdates, CancelledMoveLeavesTheZipAndTheSources) {
  Write(src / "a.txt", Text(5000));
  {
    TZip z;
    Configure(z, swAdd);
    ASSERT_EQ(z.Compress(), 1);
  }
  const std::string before = ReadFile(archive);
  Write(src / "big.txt", Text(4 << 20, "large and compressible "));
  Write(src / "late.txt", Text(100));
  TZip z;
  Configure(z, swMove);
  z.OnProgress = [](TObject* s, uint8_t, uint8_t) { static_cast<TZip*>(s)->SetCancel(true); };
  EXPECT_EQ(z.Compress(), 0);
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_TRUE(TestsOk());
  EXPECT_TRUE(fs::exists(src / "big.txt"));
  EXPECT_TRUE(fs::exists(src / "late.txt"));
  EXPECT_TRUE(fs::exists(src / "a.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
}

}  // namespace

// A pipe, a character device (through a link) or a socket under the archive's name: every
// writer refuses it at once with its open error and leaves it as it was. Opening the pipe
// waited for a writer of it for ever; each writer runs in a child, so such a wait shows as a
// child that did not end.
TEST(WriterArchiveName, PipeDeviceOrSocketIsRefusedAtOnce) {
  char tmpl[] = "/tmp/qp_wn_XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  Write(root / "src/a.txt", "some text\n");
  const std::string zero = qp::test::ZeroDevice(root / "zero");
  using qp::test::TNoFile;
  struct TRun {
    std::string Name;
    TNoFile Kind;
    pid_t Child;
  };
  std::vector<TRun> runs;
  for (const char* ext : {".zip", ".jar", ".tar", ".tgz", ".tbz", ".lzh", ".bh", ".cab"})
    for (TNoFile kind : {TNoFile::Pipe, TNoFile::Device, TNoFile::Socket}) {
      const std::string name = (root / ("n" + std::to_string(runs.size()) + ext)).string();
      ASSERT_TRUE(qp::test::MakeNoFile(kind, name, zero));
      const pid_t child = ::fork();
      if (child == 0) {
        std::unique_ptr<TCompBase> w = CreateWriterFor(name);
        bool openError = false;
        w->OnError = [&](TObject*, const std::string&, const std::string&, const std::string&,
                         int code) { openError = openError || code == ERR_OPENING_FILE; };
        w->SetTempDir(root.string());
        w->SetArchiveFile(name);
        w->SetFileSpec({(root / "src/a.txt").string()});
        const int added = w->Compress();
        ::_exit(added == 0 && openError ? 0 : 1);
      }
      runs.push_back({name, kind, child});
    }
  // At most a minute for all of them; one still running then waits for ever.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (const TRun& r : runs) {
    SCOPED_TRACE(r.Name);
    int status = 0;
    while (::waitpid(r.Child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
      const timespec step{0, 20'000'000};
      ::nanosleep(&step, nullptr);
    }
    if (::waitpid(r.Child, &status, WNOHANG) == 0) {
      ::kill(r.Child, SIGKILL);
      ::waitpid(r.Child, &status, 0);
      ADD_FAILURE() << "the writer did not end";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "no open error, or something was added";
    }
    EXPECT_TRUE(qp::test::NoFileAsMade(r.Kind, r.Name, zero));
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}
