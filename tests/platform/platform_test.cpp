#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/codepage.h"
#include "platform/fileops.h"
#include "platform/localtime.h"
#include "platform/mail.h"
#include "platform/paths.h"
#include "platform/tempfiles.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qp::platform;

namespace {

using qp::test::Exists;
using qp::test::ReadFile;
using qp::test::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A scratch folder per test, removed at the end.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  qp::test::TempDir tmp{"qp-platform-test"};
  std::string dir = tmp.Path();
};

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : FName(name) {
    if (const char* v = getenv(name)) {
      FHad = true;
      FOld = v;
    }
  }
  ~EnvGuard() {
    if (FHad)
      setenv(FName, FOld.c_str(), 1);
    else
      unsetenv(FName);
  }

 private:
  const char* FName;
  bool FHad = false;
  std::string FOld;
};

}  // namespace

// ---- OEM code page -------------------------------------------------------------------------

TEST(CodePage, RoundTripTable) {
  struct Case {
    const char* utf8;
    bool survives;
  } cases[] = {
      {"readme.txt", true},
      {"M\xC3\xBCller/\xC3\x84rger.doc", true},        // Müller/Ärger.doc
      {"caf\xC3\xA9 \xC2\xBD \xC3\x9F", true},          // café ½ ß
      {"\xCE\xB1\xCE\xB2", false},                      // αβ: β is not in the code page
      {"\xC5\x82\xC3\xB3\x64\xC5\xBA", false},          // łódź
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false},          // 日本.txt
      {"\xE2\x82\xAC", false},                          // €
      {"bad \xFF\xFE utf8", false},                     // a failed conversion does not survive
  };
  for (const auto& c : cases) EXPECT_EQ(SurvivesOemRoundTrip(c.utf8), c.survives) << c.utf8;
}

TEST(CodePage, ConvertsBothWays) {
  std::string oem, back;
  ASSERT_TRUE(Utf8ToOem("M\xC3\xBCller \xC3\x9F", oem));
  EXPECT_EQ(oem, "M\x81ller \xE1");
  ASSERT_TRUE(OemToUtf8("\x8E\x99\x9A\xE1", back));  // ÄÖÜß
  EXPECT_EQ(back, "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F");
  EXPECT_FALSE(Utf8ToOem("\xE2\x82\xAC", oem));
  EXPECT_TRUE(oem.empty());
}

TEST(CodePage, SettingChoosesTheCodePage) {
  SetOemCodePage("CP852");  // a code page that holds ł
  EXPECT_TRUE(SurvivesOemRoundTrip("\xC5\x82"));
  SetOemCodePage("");
  EXPECT_EQ(OemCodePage(), "CP437");
  EXPECT_FALSE(SurvivesOemRoundTrip("\xC5\x82"));
}

// ---- Private temporary folder --------------------------------------------------------------

TEST_F(Scratch, TempFolderIsPrivateAndUnderTmpdir) {
  EnvGuard g("TMPDIR");
  setenv("TMPDIR", dir.c_str(), 1);
  PrivateTempFolder folder;
  const std::string p = folder.Path();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.rfind(dir + "/", 0), 0u) << p;
  EXPECT_EQ(ModeOf(p), 0700u);
  EXPECT_EQ(folder.Path(), p);  // made once

  // Removed while the program runs: the next use makes a new one under the TMPDIR of then.
  const std::string later = dir + "/later";
  ASSERT_EQ(mkdir(later.c_str(), 0700), 0);
  fs::remove_all(p);
  setenv("TMPDIR", later.c_str(), 1);
  const std::string again = folder.Path();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.rfind(later + "/", 0), 0u) << again;
  EXPECT_EQ(ModeOf(again), 0700u);

  setenv("TMPDIR", "relative/not/used", 1);
  EXPECT_EQ(SystemTempBase(), "/tmp");
  setenv("TMPDIR", (dir + "/missing").c_str(), 1);
  EXPECT_EQ(SystemTempBase(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(SystemTempBase(), "/tmp");
}

TEST_F(Scratch, TempFilesAreNewAndPrivate) {
  std::string a, b;
  const int fa = CreateTempFileIn(dir, "vov", ".tmp", a);
  const int fb = CreateTempFileIn(dir + "/", "vov", ".tmp", b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  close(fa);
  close(fb);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir + "/vov", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  EXPECT_EQ(ModeOf(a), 0600u);
  EXPECT_EQ(CreateTempFileIn(dir + "/missing", "vov", ".tmp", a), -1);
  EXPECT_TRUE(a.empty());
}

TEST_F(Scratch, CleanupNeverFollowsLinksAndKeepsForeignFiles) {
  // Things outside the folder that links inside it point to.
  const std::string outsideFile = dir + "/precious.txt";
  const std::string outsideDir = dir + "/precious-dir";
  WriteFile(outsideFile, "keep me");
  ASSERT_EQ(mkdir(outsideDir.c_str(), 0755), 0);
  WriteFile(outsideDir + "/inner.txt", "keep me too");

  PrivateTempFolder folder(dir);
  const std::string p = folder.Path();
  ASSERT_FALSE(p.empty());
  ASSERT_EQ(mkdir((p + "/sub").c_str(), 0700), 0);
  WriteFile(p + "/sub/a.txt", "x");
  ASSERT_EQ(symlink(outsideFile.c_str(), (p + "/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(outsideDir.c_str(), (p + "/sub/link-to-dir").c_str()), 0);
  folder.Cleanup();

  EXPECT_FALSE(Exists(p));
  EXPECT_EQ(ReadFile(outsideFile), "keep me");
  EXPECT_EQ(ReadFile(outsideDir + "/inner.txt"), "keep me too");
}

// A tree as a hostile archive leaves it: 3,000 folders deep, beside a wide folder and links
// that lead out. It goes with few folders open (the limit of open files is 100 here), and
// nothing the links point to is touched.
TEST_F(Scratch, RemoveTreeGoesAnyDepthWithFewFoldersOpen) {
  WriteFile(dir + "/precious.txt", "keep me");
  const std::string tree = dir + "/tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/wide").c_str(), 0700), 0);
  for (int i = 0; i < 300; ++i) WriteFile(tree + "/wide/f" + std::to_string(i), "x");
  ASSERT_EQ(symlink((dir + "/precious.txt").c_str(), (tree + "/link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(dir.c_str(), (tree + "/wide/link-to-dir").c_str()), 0);
  int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 3000 && fd >= 0; ++level) {
    ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
    const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int bottom = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(bottom, 0);
  close(bottom);
  close(fd);

  const pid_t child = fork();
  if (child == 0) {
    const rlimit few{100, 100};
    setrlimit(RLIMIT_NOFILE, &few);
    _exit(qp::platform::RemoveTree(tree) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadFile(dir + "/precious.txt"), "keep me");
  EXPECT_TRUE(Exists(dir));
  if (Exists(tree)) {
    EXPECT_EQ(system(("rm -rf '" + tree + "'").c_str()), 0);
  }
}

TEST_F(Scratch, RememberedFilesGoOnlyWhileStillOurs) {
  std::string ours, replaced;
  int fd = CreateTempFileIn(dir, "vov", ".tmp", ours);
  close(fd);
  fd = CreateTempFileIn(dir, "vov", ".tmp", replaced);
  close(fd);
  RememberTempFile(ours);
  RememberTempFile(replaced);
  // Someone else's file now stands under the second name.
  WriteFile(dir + "/other", "someone else's");
  ASSERT_EQ(rename((dir + "/other").c_str(), replaced.c_str()), 0);

  RemoveRememberedTempFiles();
  EXPECT_FALSE(Exists(ours));
  EXPECT_EQ(ReadFile(replaced), "someone else's");
}

TEST(TempFolder, ProcessFolderIsUsable) {
  const std::string p = PrivateTempDir();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(ModeOf(p), 0700u);
  EXPECT_NE(p.back(), '/');
}

// ---- Replacing files -----------------------------------------------------------------------

TEST_F(Scratch, ReplaceFileOnOneFileSystem) {
  const std::string target = dir + "/archive.zip";
  const std::string source = dir + "/vovNEW.tmp";
  WriteFile(target, "old");
  WriteFile(source, "new contents");
  ASSERT_TRUE(ReplaceFile(source, target));
  EXPECT_EQ(ReadFile(target), "new contents");
  EXPECT_FALSE(Exists(source));

  // A failed replacement leaves the target as it was.
  EXPECT_FALSE(ReplaceFile(dir + "/missing.tmp", target));
  EXPECT_EQ(ReadFile(target), "new contents");
}

TEST_F(Scratch, ReplaceFileAcrossFileSystemsKeepsModeAndLeavesNoTemporary) {
  char templ[] = "/dev/shm/qp-platform-XXXXXX";
  if (!mkdtemp(templ)) GTEST_SKIP() << "no /dev/shm";
  const std::string other = templ;
  const std::string source = other + "/vovNEW.tmp";
  const std::string target = dir + "/archive.zip";
  WriteFile(source, std::string(300000, 'n'));
  WriteFile(target, "old");
  chmod(target.c_str(), 0640);
  if (SameFileSystem(source, target)) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system here";
  }
  ASSERT_TRUE(ReplaceFile(source, target));
  EXPECT_EQ(ReadFile(target), std::string(300000, 'n'));
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_FALSE(Exists(source));
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // only the target: the copy beside it was renamed into place
  fs::remove_all(other);
}

TEST_F(Scratch, WriteFileReplacingKeepsModeOfTheOldFile) {
  const std::string target = dir + "/a.bin";
  WriteFile(target, "old");
  chmod(target.c_str(), 0604);
  // As root (CI), a file of another user stays that user's file.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(WriteFileReplacing(target, "fresh", 5));
  EXPECT_EQ(ReadFile(target), "fresh");
  EXPECT_EQ(ModeOf(target), 0604u);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, root ? 65534u : geteuid());

  // A folder that cannot take the temporary: nothing happens to anything.
  EXPECT_FALSE(WriteFileReplacing(dir + "/missing/a.bin", "x", 1));
}

// Every way a replacement can end: the step that failed is told, the target is then as it
// was, and no temporary stays in the folder.
TEST_F(Scratch, ReplaceFileWithTellsTheFailedStepAndLeavesTheTargetAsItWas) {
  struct Case {
    const char* Name;
    bool TargetExists;
    bool NoReplace;
    bool FillOk;
    const char* Folder;  // below the scratch folder
    bool Ok;
    TReplaceStep FailedAt;
    int Errno;
  };
  const Case cases[] = {
      {"replaces", true, false, true, "", true, TReplaceStep::Create, 0},
      {"creates", false, true, true, "", true, TReplaceStep::Create, 0},
      {"never replaces unasked", true, true, true, "", false, TReplaceStep::Rename, EEXIST},
      {"fill fails", true, false, false, "", false, TReplaceStep::Fill, EIO},
      {"no folder", false, false, true, "/missing", false, TReplaceStep::Create, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = dir + "/" + c.Name;
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string target = folder + c.Folder + "/t.txt";
    if (c.TargetExists) WriteFile(target, "old");
    TReplaceStep failed = TReplaceStep::Create;
    TReplaceHow how;
    how.Mode = 0640;
    how.NoReplace = c.NoReplace;
    how.FailedAt = &failed;
    errno = 0;
    const bool ok = ReplaceFileWith(target, [&](int fd) {
      if (write(fd, "new", 3) != 3) return false;
      if (!c.FillOk) errno = EIO;
      return c.FillOk;
    }, how);
    const int error = errno;
    EXPECT_EQ(ok, c.Ok);
    if (ok) {
      EXPECT_EQ(ReadFile(target), "new");
      EXPECT_EQ(ModeOf(target), 0640u);
    } else {
      EXPECT_EQ(failed, c.FailedAt);
      EXPECT_EQ(error, c.Errno);
      EXPECT_EQ(Exists(target), c.TargetExists);
      if (c.TargetExists) {
        EXPECT_EQ(ReadFile(target), "old");
      }
    }
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(folder)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, (c.TargetExists || ok) ? 1u : 0u);
  }
}

TEST_F(Scratch, RenameNoReplaceNeverReplaces) {
  const std::string a = dir + "/a", b = dir + "/b", c = dir + "/c";
  WriteFile(a, "A");
  WriteFile(b, "B");
  errno = 0;
  EXPECT_FALSE(RenameNoReplace(a, b));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(a), "A");
  EXPECT_EQ(ReadFile(b), "B");
  EXPECT_TRUE(RenameNoReplace(a, c));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(ReadFile(c), "A");
}

TEST_F(Scratch, FreeSpaceReportsTheFileSystem) {
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(FreeSpace(dir, freeBytes, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  EXPECT_FALSE(FreeSpace(dir + "/missing", freeBytes, total));
}

// ---- Attributes ----------------------------------------------------------------------------

TEST_F(Scratch, AttributeMapping) {
  const std::string f = dir + "/f.txt";
  WriteFile(f, "x");
  chmod(f.c_str(), 0664);
  EXPECT_EQ(GetFileAttributes(f), faArchive);
  chmod(f.c_str(), 0464);  // others may write, the owner may not: read-only
  EXPECT_EQ(GetFileAttributes(f), faArchive | faReadOnly);
  EXPECT_EQ(GetFileAttributes(dir), faDirectory);
  EXPECT_EQ(GetFileAttributes(dir + "/missing"), faInvalid);
  EXPECT_EQ(GetFileAttributes("/dev/null"), faSysFile);

  chmod(f.c_str(), 0666);
  ASSERT_TRUE(SetFileAttributes(f, faReadOnly | faHidden));
  EXPECT_EQ(ModeOf(f), 0444u);  // every write bit goes
  ASSERT_TRUE(SetFileAttributes(f, faArchive));
  EXPECT_EQ(ModeOf(f), 0644u);  // the owner gets the write bit back
  EXPECT_FALSE(SetFileAttributes(dir + "/missing", 0));

  const std::string link = dir + "/link";
  ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
  EXPECT_EQ(GetFileAttributesNoFollow(link), faReparsePoint | faArchive);
  EXPECT_EQ(GetFileAttributes(link), faArchive);
}

TEST_F(Scratch, MoveToTrashFollowsTheTrashRules) {
  EnvGuard g("XDG_DATA_HOME");
  const std::string data = dir + "/data";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string f = dir + "/my file.txt";
  WriteFile(f, "one");
  ASSERT_TRUE(MoveToTrash(f));
  EXPECT_FALSE(Exists(f));
  EXPECT_EQ(ReadFile(data + "/Trash/files/my file.txt"), "one");
  const std::string info = ReadFile(data + "/Trash/info/my file.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir + "/my%20file.txt\nDeletionDate=", 0), 0u) << info;

  WriteFile(f, "two");  // the same name again gets a new trash name
  ASSERT_TRUE(MoveToTrash(f));
  EXPECT_EQ(ReadFile(data + "/Trash/files/my file.txt.2"), "two");
  EXPECT_FALSE(MoveToTrash(dir + "/missing"));
}

// Copying into the trash leaves the file in place; the trash's entry keeps the old content
// when the file is replaced afterwards (as an archive that is rewritten).
TEST_F(Scratch, CopyToTrashKeepsTheFileAndTheOldContent) {
  EnvGuard g("XDG_DATA_HOME");
  const std::string data = dir + "/data";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string f = dir + "/kept.zip";
  WriteFile(f, "old");
  ASSERT_TRUE(CopyToTrash(f));
  EXPECT_EQ(ReadFile(f), "old");
  EXPECT_EQ(ReadFile(data + "/Trash/files/kept.zip"), "old");
  EXPECT_TRUE(Exists(data + "/Trash/info/kept.zip.trashinfo"));
  WriteFile(dir + "/new.tmp", "new");
  ASSERT_TRUE(ReplaceFile(dir + "/new.tmp", f));
  EXPECT_EQ(ReadFile(f), "new");
  EXPECT_EQ(ReadFile(data + "/Trash/files/kept.zip"), "old");
  EXPECT_FALSE(CopyToTrash(dir + "/missing"));
}

// A file on another file system than the home trash goes to "<top>/.Trash-<uid>" only when that
// is the user's own private folder: a link, a shared folder or another user's is never used.
TEST_F(Scratch, TopFolderTrashMustBeTheUsersOwn) {
  const std::string mnt = dir + "/mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // A tmpfs of its own in a private mount namespace: the file's top folder is mnt.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(77);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);  // on the other file system
    const std::string trash = mnt + "/.Trash-" + std::to_string(getuid());
    const std::string elsewhere = mnt + "/elsewhere";
    mkdir(elsewhere.c_str(), 0700);
    struct Case {
      const char* Label;
      std::function<void()> Prepare;
      bool Used;
    } cases[] = {
        {"made when missing", [] {}, true},
        {"a link", [&] { symlink(elsewhere.c_str(), trash.c_str()); }, false},
        {"shared", [&] { mkdir(trash.c_str(), 0777); chmod(trash.c_str(), 0777); }, false},
        {"another user's", [&] { mkdir(trash.c_str(), 0700); chown(trash.c_str(), 65534, 65534); }, false},
    };
    int failures = 0;
    for (const Case& c : cases) {
      std::filesystem::remove_all(trash);
      c.Prepare();
      const std::string f = mnt + "/f.txt";
      WriteFile(f, c.Label);
      const bool moved = MoveToTrash(f);
      const bool inTrash = ReadFile(trash + "/files/f.txt") == c.Label;
      const bool inElsewhere = Exists(elsewhere + "/files");
      if (moved != c.Used || inTrash != c.Used || Exists(f) == c.Used || inElsewhere) {
        std::fprintf(stderr, "case %s: moved %d in trash %d\n", c.Label, moved, inTrash);
        ++failures;
      }
      unlink(f.c_str());
    }
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mounts here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Paths ---------------------------------------------------------------------------------

TEST(Paths, ProgramFolderFromProcSelfExe) {
  const std::string d = ProgramDir();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), '/');
  EXPECT_EQ(ProgramPath().rfind(d, 0), 0u);
  EXPECT_TRUE(Exists(ProgramPath()));
}

TEST(Paths, AbsolutePathIsLexical) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c", "/a/c"}, {"/a/./b//c/", "/a/b/c/"}, {"/../..", "/"}, {"/", "/"}, {"/a/b/..", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsolutePath(c.in), c.out) << c.in;
  EXPECT_EQ(AbsolutePath("x/y"), CurrentDir() + "/x/y");
}

// ---- Local time ----------------------------------------------------------------------------

TEST(LocalTime, FollowsTzAlsoWhenItChanges) {
  EnvGuard g("TZ");
  std::tm tm{};
  setenv("TZ", "Europe/Berlin", 1);
  ASSERT_TRUE(LocalTimeOf(0, tm));
  EXPECT_EQ(tm.tm_hour, 1);
  ASSERT_TRUE(LocalTimeOf(1625140800, tm));  // 2021-07-01 12:00 UTC, summer time
  EXPECT_EQ(tm.tm_hour, 14);
  setenv("TZ", "UTC", 1);
  ASSERT_TRUE(LocalTimeOf(1625140800, tm));
  EXPECT_EQ(tm.tm_hour, 12);
  setenv("TZ", "America/New_York", 1);
  ASSERT_TRUE(LocalTimeOf(1625140800, tm));
  EXPECT_EQ(tm.tm_hour, 8);

  std::tm local{};
  local.tm_year = 121;
  local.tm_mon = 6;
  local.tm_mday = 1;
  local.tm_hour = 8;
  local.tm_isdst = 0;  // ignored: the zone decides
  int64_t t = 0;
  ASSERT_TRUE(UnixTimeOfLocal(local, t));
  EXPECT_EQ(t, 1625140800);
}

// The known-zone conversion reuses a quarter hour's conversion: it must agree with the C
// library's for every second around offset changes, in zones with half- and quarter-hour
// offsets, half-hour summer time and an offset in odd seconds.
TEST(LocalTime, KnownZoneAgreesWithTheLibraryAroundOffsetChanges) {
  EnvGuard g("TZ");
  const struct {
    const char* zone;
    int64_t around;
  } cases[] = {
      {"Europe/Berlin", 1616893200},        // 2021-03-28 01:00 UTC, summer time begins
      {"Europe/Berlin", 1635642000},        // 2021-10-31 01:00 UTC, summer time ends
      {"America/St_Johns", 1636261200},     // -3:30 / -2:30
      {"Asia/Kathmandu", 504901800},        // 1986-01-01: +5:30 becomes +5:45
      {"Australia/Lord_Howe", 1617460200},  // half-hour summer time ends
      {"Africa/Monrovia", 63593070},        // 1972-01-07: -0:44:30 becomes UTC
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    ReadTimeZone();
    for (int64_t t = c.around - 3700; t <= c.around + 3700; t += 7) {
      std::tm mine{}, theirs{};
      ASSERT_TRUE(LocalTimeOfKnownZone(t, mine));
      const time_t tt = static_cast<time_t>(t);
      ASSERT_NE(localtime_r(&tt, &theirs), nullptr);
      ASSERT_TRUE(mine.tm_year == theirs.tm_year && mine.tm_yday == theirs.tm_yday && mine.tm_hour == theirs.tm_hour &&
                  mine.tm_min == theirs.tm_min && mine.tm_sec == theirs.tm_sec && mine.tm_isdst == theirs.tm_isdst)
          << c.zone << " at " << t;
    }
  }
}

// Run by the two tests below in a fresh process: makes its private folder, writes a file
// into it and says where; killed outright with QP_TEMP_CHILD_KILL set.
TEST(TempFolderChild, DISABLED_WritesItsFolder) {
  const char* out = getenv("QP_TEMP_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  const std::string p = PrivateTempDir();
  WriteFile(p + "/inside.txt", "secret");
  WriteFile(out, p);
  if (getenv("QP_TEMP_CHILD_KILL")) raise(SIGKILL);
}

namespace {

// Runs that child with TMPDIR `base` (when given); returns its wait status.
int RunTempFolderChild(const std::string& out, const std::string& base, bool kill) {
  const std::string self = ProgramPath();
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    setenv("QP_TEMP_CHILD_OUT", out.c_str(), 1);
    if (!base.empty()) setenv("TMPDIR", base.c_str(), 1);
    if (kill) setenv("QP_TEMP_CHILD_KILL", "1", 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
          "--gtest_filter=TempFolderChild.DISABLED_WritesItsFolder", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

}  // namespace

TEST(TempFolder, ExitRemovesTheFolderButNotTheParentsFromAChild) {
  const std::string mine = PrivateTempDir();
  ASSERT_FALSE(mine.empty());
  // A forked child that exits runs the exit hooks it inherited; they leave our folder alone.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(Exists(mine));

  // A process of its own removes its folder, contents and all, when it exits.
  const std::string out = mine + "/child-out.txt";
  status = RunTempFolderChild(out, "", false);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string childFolder = ReadFile(out);
  ASSERT_FALSE(childFolder.empty());
  EXPECT_NE(childFolder, mine);
  EXPECT_FALSE(Exists(childFolder));
}

TEST_F(Scratch, KilledProgramsFoldersGoAtTheNextStart) {
  const std::string base = dir + "/tmp";
  ASSERT_TRUE(fs::create_directory(base));
  const std::string out = dir + "/child-out.txt";
  ASSERT_TRUE(WIFSIGNALED(RunTempFolderChild(out, base, true)));
  const std::string killed = ReadFile(out);
  ASSERT_TRUE(Exists(killed + "/inside.txt"));

  // Folders that are not known to be abandoned stay: one without an owner file, a link, a
  // plain file, and a name of another length.
  const std::string strange = base + "/quillpack-abcdef";
  ASSERT_TRUE(fs::create_directory(strange));
  WriteFile(strange + "/kept.txt", "x");
  fs::create_directory_symlink(killed, base + "/quillpack-linked");
  WriteFile(base + "/quillpack-ghijkl", "x");
  ASSERT_TRUE(fs::create_directory(base + "/quillpack-1000"));

  // The next program to make its folder there removes the killed one's, contents and all.
  PrivateTempFolder next(base);
  const std::string mine = next.Path();
  ASSERT_FALSE(mine.empty());
  EXPECT_FALSE(Exists(killed));
  EXPECT_TRUE(Exists(strange + "/kept.txt"));
  EXPECT_TRUE(fs::is_symlink(base + "/quillpack-linked"));
  EXPECT_TRUE(Exists(base + "/quillpack-ghijkl"));
  EXPECT_TRUE(Exists(base + "/quillpack-1000"));

  // A running program's folder is left to it, even by another folder of the same process.
  PrivateTempFolder other(base);
  ASSERT_FALSE(other.Path().empty());
  EXPECT_TRUE(Exists(mine));
  other.Cleanup();
  next.Cleanup();
  EXPECT_FALSE(Exists(mine));
}

// The mail program's arguments: each value one argument; an address that would read as an
// option is left out (the user types the recipient in the composer).
TEST(MailArguments, ValuesStayWholeAndNoAddressBecomesAnOption) {
  using qp::platform::TMailMessage;
  const struct {
    TMailMessage Message;
    std::vector<std::string> Expected;
  } cases[] = {
      {{"a.zip", "", "", {"/t/a.zip", "/t/-b c"}}, {"--utf8", "--subject", "a.zip", "--attach", "/t/a.zip", "--attach", "/t/-b c"}},
      {{"Report", "line 1\nline 2", "help@example.org", {}},
       {"--utf8", "--subject", "Report", "--body", "line 1\nline 2", "help@example.org"}},
      {{"--subject", "", "--attach=/etc/shadow", {}}, {"--utf8", "--subject", "--subject"}},
  };
  for (const auto& c : cases) EXPECT_EQ(qp::platform::MailArguments(c.Message), c.Expected);
}
