// The removable-disk manager over a fake device layer and over the real one.
#include <gtest/gtest.h>

#include "engine/base/EngineHost.h"
#include "engine/detect/ArcType.h"
#include "engine/io/DiskManager.h"
#include "engine/io/Streams.h"
#include "fake_disks.h"
#include "zf_util.h"

namespace {

// Runs CheckDisk on made-up drives, then on a real temporary folder, and last checks how the drive
// under an archive changes its detected type. A FakeDisks object replaces the device layer for as
// long as it lives, so a test declares it ahead of the calls that depend on it. ScriptedHost
// answers questions from a queue and Reports collects codes, which lets a test compare the number
// and order of both.
struct ScriptedHost : TEngineHost {
  std::vector<TEngineMsgButton> Replies;
  std::vector<TEngineQuestion> Asked;
  TEngineMsgButton AskQuestion(const TEngineQuestion& Q) override {
    Asked.push_back(Q);
    // Cancel once the replies run out, so a retry loop that asks more often than planned ends
    // instead of running on.
    if (Replies.empty()) return embCancel;
    const auto r = Replies.front();
    Replies.erase(Replies.begin());
    return r;
  }
};

struct Reports {
  std::vector<int> Codes;
  TDiskReportProc Proc() {
    // The closure keeps a pointer to this object, so the Reports must outlive the procedure it
    // hands out.
    return [this](const std::string&, const std::string&, const std::string&, int c) { Codes.push_back(c); };
  }
};

}  // namespace

TEST(DiskManager, DrivesOfAFakeLayer) {
  FakeDisks fake;
  fake.Drives["/hd"] = FakeDrive{DRIVE_FIXED, true, true, {"DATA", 0x1234ABCD, 255, 0, "ext4"}, 5, 1000000};
  fake.Drives["/fd"] = FakeDrive{DRIVE_REMOVABLE, true, true, {"PKBACK# 003", 0xBEEF, 12, 0, "vfat"}, 0, 1457664};
  fake.Drives["/fd12"] = FakeDrive{DRIVE_REMOVABLE, true, true, {"X", 1, 12, 0, "vfat"}, 0, 1213952};
  // Removable like the two floppies, but with 255 in place of 12 and a far larger total, and it
  // must not count as a floppy.
  fake.Drives["/usb"] = FakeDrive{DRIVE_REMOVABLE, true, true, {"PKBACK# 004", 1, 255, 0, "vfat"}, 0, 8000000000};
  TDiskManager dm;
  ASSERT_TRUE(dm.CheckDisk("/hd/a.zip"));
  EXPECT_EQ(dm.Drive(), "/hd");
  EXPECT_EQ(dm.DriveType(), DRIVE_FIXED);
  EXPECT_EQ(dm.DriveTypeName(), "Fixed");
  EXPECT_FALSE(dm.IsFloppy());
  EXPECT_EQ(dm.VolumeNumber(), 0);
  EXPECT_EQ(dm.SerialText(), "1234ABCD");
  EXPECT_EQ(dm.FileSystemName(), "ext4");
  EXPECT_EQ(dm.FreeBytes(), 5);
  ASSERT_TRUE(dm.CheckDisk("/fd/set.zip"));
  EXPECT_EQ(dm.DriveType(), DRIVE_REMOVABLE);
  EXPECT_TRUE(dm.IsFloppy());
  EXPECT_EQ(dm.VolumeNumber(), 3);
  EXPECT_EQ(dm.SerialText(), "0000BEEF");
  // This path begins with /fd as well as /fd12; the longer key has to win.
  ASSERT_TRUE(dm.CheckDisk("/fd12/x"));
  EXPECT_TRUE(dm.IsFloppy());
  ASSERT_TRUE(dm.CheckDisk("/usb/x"));
  EXPECT_FALSE(dm.IsFloppy());
}

TEST(DiskManager, VolumeNumberFromLabel) {
  // The digits after the last "PKBACK# " count, so two marks give 12, not 1. A missing space, a
  // letter among the digits or nothing after the mark gives 0.
  struct Case {
    const char* Label;
    int Number;
  } cases[] = {{"PKBACK# 003", 3}, {"PKBACK# 120", 120}, {"DATA", 0},       {"PKBACK# 0a1", 0},
               {"PKBACK# ", 0},    {"PKBACK#003", 0},   {"A PKBACK# 1 PKBACK# 12", 12}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(TDiskManager::VolumeNumberFromLabel(c.Label), c.Number) << c.Label;
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("1a"));
}

TEST(DiskManager, EmptyDrivesAndUnreadableVolumes) {
  FakeDisks fake;
  fake.Drives["/fd"] = FakeDrive{DRIVE_REMOVABLE, false, true, {"L", 1, 12, 0, "vfat"}, 0, 1457664};
  TDiskManager dm;
  Reports r;
  EXPECT_FALSE(dm.CheckDisk("/fd/a.zip", nullptr, nullptr, r.Proc()));
  EXPECT_EQ(r.Codes, std::vector<int>{25170});

  // The handler is asked again after every reply that clears Abort.
  int asked = 0;
  r.Codes.clear();
  auto handler = [&](TObject* sender, bool& abort) {
    EXPECT_EQ(sender, &dm);
    EXPECT_TRUE(abort);
    ++asked;
    // Abort arrives as true each time, so a handler must clear it to go on: calls 1 and 2 do, call
    // 3 leaves it set and the check gives up, with 25443 instead of the 25170 reported without a
    // handler.
    if (asked < 3) abort = false;
  };
  EXPECT_FALSE(dm.CheckDisk("/fd/a.zip", handler, nullptr, r.Proc()));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(r.Codes, std::vector<int>{25443});

  asked = 0;
  auto inserts = [&](TObject*, bool& abort) {
    fake.Drives["/fd"].Present = true;  // the user puts a disk in
    abort = false;
    ++asked;
  };
  EXPECT_TRUE(dm.CheckDisk("/fd/a.zip", inserts, nullptr, r.Proc()));
  EXPECT_EQ(asked, 1);

  // Volume information unreadable: the retry question, then Cancel.
  fake.Drives["/fd"].InfoReadable = false;
  ScriptedHost host;
  host.Replies = {embRetry, embCancel};
  TEngineHost* old = SetEngineHost(&host);
  r.Codes.clear();
  EXPECT_FALSE(dm.CheckDisk("/fd/a.zip", nullptr, nullptr, r.Proc()));
  // Restored ahead of the ASSERT below, which on failure would leave the test with the engine
  // still pointing at a dead local host.
  SetEngineHost(old);
  ASSERT_EQ(host.Asked.size(), 2u);
  EXPECT_EQ(host.Asked[0].Buttons, unsigned{embRetry | embCancel});
  EXPECT_EQ(host.Asked[0].Icon, emiError);
  EXPECT_EQ(host.Asked[0].Text.rfind("/fd/is not accessible\r\n\r\n", 0), 0u) << host.Asked[0].Text;
  EXPECT_EQ(r.Codes, std::vector<int>{25170});

  // A handler that raises: false, without a report.
  fake.Drives["/fd"].Present = false;
  r.Codes.clear();
  EXPECT_FALSE(dm.CheckDisk("/fd/a.zip", [](TObject*, bool&) { throw std::runtime_error("x"); }, nullptr, r.Proc()));
  EXPECT_TRUE(r.Codes.empty());
}

TEST(DiskManager, RealFoldersAreFixedDrives) {
  zf::TempDir dir;
  TDiskManager dm;
  Reports r;
  ASSERT_TRUE(dm.CheckDisk(dir / "a.zip", nullptr, nullptr, r.Proc()));
  EXPECT_TRUE(r.Codes.empty());
  EXPECT_NE(dm.DriveType(), DRIVE_REMOVABLE);
  EXPECT_NE(dm.DriveType(), DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(dm.IsFloppy());
  EXPECT_GT(dm.TotalBytes(), 0);
  EXPECT_FALSE(dm.Drive().empty());
}

TEST(DiskManager, SpannedSetOnAFloppyIsADiskSet) {
  zf::TempDir dir;
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  zf::WriteText(dir / "big.bin", big);
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q -s 64k sp.zip big.bin"), 0);
  FakeDisks fake;
  // The key is the real folder's path, so the archive is read from disk while its drive looks like
  // a floppy labelled as volume 4.
  fake.Drives[dir.Path()] = FakeDrive{DRIVE_REMOVABLE, true, true, {"PKBACK# 004", 1, 12, 0, "vfat"}, 0, 1457664};
  TArcDetection d;
  {
    TFileStream32 s(dir / "sp.zip", fmOpenRead);
    DetectArcType(&s, dir / "sp.zip", d);
  }
  EXPECT_EQ(EnumName(d.ArcType), "atZipDS");
  fake.Drives[dir.Path()].Info.Label = "BACKUP";
  {
    TFileStream32 s(dir / "sp.zip", fmOpenRead);
    DetectArcType(&s, dir / "sp.zip", d);
  }
  EXPECT_EQ(EnumName(d.ArcType), "atZipMV");
  // The numbered label is back but the drive is fixed: atZipDS needs both the label and a
  // removable drive.
  fake.Drives[dir.Path()].Type = DRIVE_FIXED;
  fake.Drives[dir.Path()].Info.Label = "PKBACK# 004";
  {
    TFileStream32 s(dir / "sp.zip", fmOpenRead);
    DetectArcType(&s, dir / "sp.zip", d);
  }
  EXPECT_EQ(EnumName(d.ArcType), "atZipMV");
}
