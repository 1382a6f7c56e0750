// Where the settings file lives, with a fake mount table and /sys tree.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/SettingsFile.h"
#include "tests/common/test_util.h"

using namespace qp;
using qptest::TempDir;
using qptest::WriteFile;

namespace {

// Builds one fake machine in a temporary folder: block devices under sys, a mountinfo file that
// refers to them by device number, and a prog folder on each mount. The view handed to the code
// under test points at these instead of the real system.
struct FakeSystem {
  TempDir root;
  TSystemView view;
  std::string fixed, usb, stick, net;  // program folders on each kind of drive

  FakeSystem() {
    const std::string sys = root / "sys";
    // The device numbers tie the two halves together: 8:17 in the mount table below leads to sdb1,
    // which lies in the folder of sdb, whose removable flag is 1. Change a number here and the
    // matching mount line must follow.
    Disk(sys, "sda", "8:0", "0", {{"sda1", "8:1"}, {"sda2", "8:2"}});
    Disk(sys, "sdb", "8:16", "1", {{"sdb1", "8:17"}});
    Disk(sys, "sdc", "8:32", "1", {});  // a stick without partitions
    fixed = root / "disk";
    usb = root / "media/usb";
    stick = root / "media/MY STICK";
    net = root / "net";
    for (const auto& d : {fixed, usb, stick, net}) Mkdirs(d + "/prog");
    // In each line the third field is the device number and the fifth the mount point. The network
    // mount has 0:52, for which no block device is made, so nothing can mark it removable.
    WriteFile(root / "mountinfo",
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "23 22 8:2 / " + fixed + " rw - ext4 /dev/sda2 rw\n"
              "30 22 8:17 / " + usb + " rw,nosuid - vfat /dev/sdb1 rw\n"
              "31 22 8:32 / " + Escaped(stick) + " rw - vfat /dev/sdc rw\n"
              "32 22 0:52 / " + net + " rw - nfs4 server:/export rw\n");
    view.MountInfo = root / "mountinfo";
    view.SysRoot = sys;
  }
  // The kernel writes a space in a mount point as an octal escape, since spaces separate the
  // fields: "MY STICK" becomes "MY\040STICK". Without this the stick's line would gain a field and
  // its mount point would be cut short.
  static std::string Escaped(std::string s) {
    std::string out;
    for (char c : s) out += c == ' ' ? std::string("\\040") : std::string(1, c);
    return out;
  }
  // The single quotes keep the stick's path, which holds a space, as one shell argument. A path
  // that itself contains a single quote would not work.
  static void Mkdirs(const std::string& d) { std::system(("mkdir -p '" + d + "'").c_str()); }
  // Writes the removable flag for the whole disk only. Partition folders get dev and partition
  // files but no flag, so for sdb1 the answer has to come from the parent folder.
  static void Disk(const std::string& sys, const std::string& name, const std::string& dev, const std::string& removable,
                   const std::vector<std::pair<std::string, std::string>>& parts) {
    const std::string d = sys + "/block/" + name;
    Mkdirs(d);
    WriteFile(d + "/dev", dev + "\n");
    WriteFile(d + "/removable", removable + "\n");
    for (const auto& [p, pdev] : parts) {
      Mkdirs(d + "/" + p);
      WriteFile(d + "/" + p + "/dev", pdev + "\n");
      WriteFile(d + "/" + p + "/partition", "1\n");
    }
  }
};

// True for files and folders alike; any failure of stat counts as absent.
bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(SettingsLocation, RemovableDrivesFromMountTable) {
  FakeSystem fs;
  // The expected order is that of the mount table. The stick comes back with a real space, so the
  // escape must have been undone.
  EXPECT_EQ(GetRemovableDrives(fs.view), (std::vector<std::string>{fs.usb, fs.stick}));
  EXPECT_TRUE(IsOnRemovableDrive(fs.usb + "/prog/qparc", fs.view));
  EXPECT_TRUE(IsOnRemovableDrive(fs.stick + "/prog/qparc", fs.view));
  EXPECT_FALSE(IsOnRemovableDrive(fs.fixed + "/prog/qparc", fs.view));
  EXPECT_FALSE(IsOnRemovableDrive(fs.net + "/prog/qparc", fs.view));
  EXPECT_FALSE(IsOnRemovableDrive(fs.usb + "x/prog/qparc", fs.view));  // a sibling name is not inside
}

TEST(SettingsLocation, EveryCase) {
  struct Case {
    const char* what;
    // A pointer to member, because the paths are known only once a case has built its own
    // FakeSystem; fs.*c.drive picks the folder then.
    std::string FakeSystem::*drive;
    bool shellHelper, limitedFile, shellHelperRule;
    bool portable, limited;
    enum { PerUser, ProgramFolder, LimitedFile } file;
  };
  const std::vector<Case> cases = {
      {"fixed drive, shell helper beside", &FakeSystem::fixed, true, false, true, false, false, Case::PerUser},
      {"removable drive, limited file ignored", &FakeSystem::usb, true, true, true, true, false, Case::ProgramFolder},
      {"removable whole-disk stick", &FakeSystem::stick, true, false, true, true, false, Case::ProgramFolder},
      {"fixed drive without shell helper", &FakeSystem::fixed, false, false, true, true, false, Case::ProgramFolder},
      {"network path with shell helper", &FakeSystem::net, true, false, true, false, false, Case::PerUser},
      {"limited file on a fixed drive", &FakeSystem::fixed, true, true, true, false, true, Case::LimitedFile},
      {"without shell helper, limited file ignored", &FakeSystem::fixed, false, true, true, true, false,
       Case::ProgramFolder},
      // The shell helper's own variant has no shell-helper clause.
      {"shell helper's rule, no qpshell beside", &FakeSystem::fixed, false, false, false, false, false, Case::PerUser},
      {"shell helper's rule, removable", &FakeSystem::usb, false, false, false, true, false, Case::ProgramFolder},
      {"shell helper's rule, limited", &FakeSystem::net, false, true, false, false, true, Case::LimitedFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new system for each case, so that a qpshell or limited file written for one row cannot
    // change the result of the next.
    FakeSystem fs;
    const std::string prog = fs.*c.drive + "/prog/";
    if (c.shellHelper) WriteFile(prog + "qpshell", "");
    if (c.limitedFile) WriteFile(prog + "qp.config.limited.ini", "[Main]\n");
    const std::string home = fs.root / "home/.config";
    TSettingsRule rule;
    rule.PortableWhenShellHelperMissing = c.shellHelperRule;
    const TSettingsLocation loc = LocateSettingsFile(prog + "qparc", home, rule, fs.view);
    EXPECT_EQ(loc.PortableMode, c.portable);
    EXPECT_EQ(loc.LimitedMode, c.limited);
    switch (c.file) {
      case Case::PerUser: EXPECT_EQ(loc.FileName, home + "/Quillpack/qp.config.ini"); break;
      case Case::ProgramFolder: EXPECT_EQ(loc.FileName, prog + "qp.config.ini"); break;
      case Case::LimitedFile: EXPECT_EQ(loc.FileName, prog + "qp.config.limited.ini"); break;
    }
    // The per-user folder is made whenever the program is not portable, limited or not.
    EXPECT_EQ(Exists(home + "/Quillpack"), !c.portable);
  }
}

// A program folder this user may not write (an install of root's, a read-only medium) is
// never portable: the settings go to the per-user folder, which is made.
TEST(SettingsLocation, ReadOnlyProgramFolderIsNeverPortable) {
  struct Case {
    const char* what;
    std::string FakeSystem::*drive;
    bool shellHelper;
  };
  for (const Case& c : std::vector<Case>{{"fixed drive without shell helper", &FakeSystem::fixed, false},
                                         {"removable drive", &FakeSystem::usb, true},
                                         {"fixed drive with shell helper", &FakeSystem::fixed, true}}) {
    SCOPED_TRACE(c.what);
    FakeSystem fs;
    const std::string prog = fs.*c.drive + "/prog/";
    if (c.shellHelper) WriteFile(prog + "qpshell", "");
    std::string asked;
    // Replaces the write check with one that refuses, and records the folder it was asked about.
    // This way the test does not depend on file modes, which do not stop root.
    fs.view.CanWriteFolder = [&](const std::string& folder) {
      asked = folder;
      return false;
    };
    const std::string home = fs.root / "home/.config";
    const TSettingsLocation loc = LocateSettingsFile(prog + "qparc", home, {}, fs.view);
    EXPECT_FALSE(loc.PortableMode);
    EXPECT_EQ(loc.FileName, home + "/Quillpack/qp.config.ini");
    EXPECT_TRUE(Exists(home + "/Quillpack"));
    // The check may be skipped when the answer is already settled, as on a fixed drive with the
    // shell helper beside. If it is made, it must name the program folder with its trailing slash.
    if (!asked.empty()) {
      EXPECT_EQ(asked, prog);
    }
  }
}

TEST(SettingsLocation, FirstStartCreatesTheFileByItsFirstWrite) {
  FakeSystem fs;
  const std::string prog = fs.fixed + "/prog/";
  WriteFile(prog + "qpshell", "");
  // None of these three levels exists yet, so the per-user folder has to be made together with its
  // parents.
  const std::string home = fs.root / "deep/er/config";
  // A limited file anyone may write is not used.
  WriteFile(prog + "qp.config.limited.ini", "[Path]\nViewerpath=/tmp/evil\n");
  // The mode is set with chmod because the umask would normally strip the write bits for others
  // from a newly created file.
  ASSERT_EQ(::chmod((prog + "qp.config.limited.ini").c_str(), 0666), 0);
  const TSettingsLocation open = LocateSettingsFile(prog + "qparc", home, {}, fs.view);
  EXPECT_FALSE(open.LimitedMode);
  EXPECT_TRUE(open.LimitedFileRejected);
  EXPECT_EQ(open.FileName, home + "/Quillpack/qp.config.ini");
  ::unlink((prog + "qp.config.limited.ini").c_str());
  // The same home was already used by the lookup above, so the flag must also be true when the
  // per-user folder is there from before.
  const TSettingsLocation loc = LocateSettingsFile(prog + "qparc", home, {}, fs.view);
  ASSERT_TRUE(loc.PerUserFolderCreated);
  EXPECT_FALSE(Exists(loc.FileName));  // opening does not touch it
  TUnicodeIniFile ini(loc.FileName);
  EXPECT_FALSE(ini.ValueExists("Start", "First"));
  ASSERT_TRUE(ini.WriteBool("Main", "Usb", loc.PortableMode));
  EXPECT_TRUE(Exists(loc.FileName));
}
