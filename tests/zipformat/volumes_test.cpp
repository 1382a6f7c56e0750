// Volume names and the next-volume and disk requests.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/component/Base.h"
#include "engine/io/Streams.h"
#include "engine/component/Volumes.h"
#include "fake_disks.h"
#include "zf_util.h"

namespace {
struct Recorder {
  std::vector<int> Codes;
  std::vector<std::string> Extra;
  void Attach(TZipCommon& z) {
    z.OnError = [this](TObject*, const std::string&, const std::string& e, const std::string&, int c) {
      Codes.push_back(c);
      Extra.push_back(e);
    };
  }
};
}  // namespace

TEST(Volumes, SplitNames) {
  struct Case {
    int Counter;
    bool KeepLast;
    int Last;
    const char* Expect;
  } cases[] = {
      {0, true, 5, "/d/set.z01"},  {1, true, 5, "/d/set.z02"},   {3, true, 5, "/d/set.z04"}, {4, true, 5, "/d/set.zip"},
      {98, true, 150, "/d/set.z99"}, {99, true, 150, "/d/set.z100"}, {148, true, 150, "/d/set.z149"},
      {149, true, 150, "/d/set.zip"}, {4, false, 5, "/d/set.z05"},
  };
  for (const Case& c : cases) {
    int n = c.Counter;
    EXPECT_EQ(MakeVolumeName("/d/set.zip", n, c.KeepLast, c.Last), c.Expect);
    EXPECT_EQ(n, c.Counter + 1);
  }
  EXPECT_EQ(GetVolumeName("/d/a.arj", 1, 'a'), "/d/a.a01");
  EXPECT_EQ(GetVolumeName("/d/a.arj", 42, 'a'), "/d/a.a42");
  EXPECT_EQ(GetVolumeName("/d/a.arj", 100, 'a'), "/d/a.100");
  EXPECT_EQ(GetVolumeName("/d/a.ace", 0, 'C'), "/d/a.C00");
  EXPECT_EQ(GetVolumeName("", 1, 'a'), "");
  EXPECT_EQ(GetVolumeName("/d/a.arj", -1, 'a'), "");
  EXPECT_EQ(MakeEncodedVolumeName("/d/report.uue", 7, nvChangeFilename, false), "/d/repor7.uue");
  EXPECT_EQ(MakeEncodedVolumeName("/d/longfilename.uue", 12, nvChangeFilename, true), "/d/longfi12.uue");
  EXPECT_EQ(MakeEncodedVolumeName("/d/report.uue", 12, nvChangeExt, false), "/d/report.u12");
  EXPECT_EQ(MakeEncodedVolumeName("/d/report.uue", 123, nvChangeExt, false), "/d/report.123");
  EXPECT_EQ(MakeEncodedVolumeName("/d/report", 5, nvChangeExt, false), "/d/report5");
  EXPECT_EQ(MakeEncodedVolumeName("/d/report.uue", 1000, nvChangeExt, false), "");
}

TEST(Volumes, NamesOfARealSplitSetOfMoreThan99Parts) {
  zf::TempDir dir;
  ASSERT_EQ(zf::Run(dir.Path(), "head -c 7000000 /dev/urandom > big.bin && zip -q -0 -s 64k set.zip big.bin"), 0);
  int parts = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
    parts += f.path().filename().string().rfind("set.", 0) == 0;
  ASSERT_GT(parts, 100);
  int counter = 0;
  for (int i = 1; i <= parts; ++i) {
    const std::string name = MakeVolumeName(dir / "set.zip", counter, true, parts);
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }

  // Reading through the set: every part is asked for in turn and opened.
  TZipCommon z;
  z.SetArchiveFile(dir / "set.zip");
  TZipVolumes v(z);
  std::unique_ptr<TStream32> s;
  std::vector<int> asked;
  z.OnNextVolume = [&](TObject*, std::string&, int id, bool, bool&) { asked.push_back(id); };
  for (int id = 0; id < parts; ++id) ASSERT_TRUE(v.OpenNextSplitVolume(s, id, parts)) << id;
  EXPECT_TRUE(asked.empty());  // every part was there
  EXPECT_EQ(v.VolumeName, dir / "set.zip");
  EXPECT_EQ(v.ArchiveSize(), static_cast<int64_t>(std::filesystem::file_size(dir / "set.zip")));
}

TEST(Volumes, NextVolumeRequests) {
  zf::TempDir dir;
  zf::WriteText(dir / "a.a01", "x");
  TZipCommon z;
  Recorder r;
  r.Attach(z);
  TZipVolumes v(z);
  std::string name = dir / "a.a01";
  EXPECT_TRUE(v.GetNextVolume(name, 1));  // exists: taken without asking
  EXPECT_EQ(v.VolumeNumber, 0);

  name = dir / "a.a02";
  EXPECT_FALSE(v.GetNextVolume(name, 2));
  EXPECT_EQ(r.Codes, std::vector<int>{25277});
  EXPECT_EQ(r.Extra, std::vector<std::string>{"OnNextVolume"});

  name = dir / "a.a1000";
  r.Codes.clear();
  EXPECT_FALSE(v.GetNextVolume(name, 1000));
  EXPECT_EQ(r.Codes, std::vector<int>{25251});
  name.clear();
  r.Codes.clear();
  EXPECT_FALSE(v.GetNextVolume(name, 3));
  EXPECT_EQ(r.Codes, std::vector<int>{25245});

  // The handler names a missing file twice, then one that exists.
  int calls = 0;
  z.OnNextVolume = [&](TObject*, std::string& n, int id, bool exists, bool&) {
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(exists);
    ++calls;
    n = calls < 3 ? dir / "nothing" : dir / "a.a01";
  };
  name = dir / "a.a02";
  EXPECT_TRUE(v.GetNextVolume(name, 2));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(name, dir / "a.a01");

  // Cancel from the handler cancels the run.
  z.OnNextVolume = [&](TObject*, std::string&, int, bool, bool& cancel) { cancel = true; };
  name = dir / "a.a05";
  r.Codes.clear();
  EXPECT_FALSE(v.GetNextVolume(name, 5));
  EXPECT_TRUE(z.GetCancel());
  EXPECT_EQ(r.Codes, std::vector<int>{25443});
}

TEST(Volumes, SpannedDisksAreAskedLastFirstNext) {
  zf::TempDir dir;
  std::string big(150000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
  zf::WriteText(dir / "big.bin", big);
  ASSERT_EQ(zf::Run(dir.Path(), "zip -q -0 -s 64k sp.zip big.bin && mkdir floppy"), 0);
  // The floppy drive shows one part at a time under the archive's name.
  const std::string drive = dir / "floppy";
  const std::string archive = drive + "/sp.zip";
  auto insert = [&](const std::string& part) { std::filesystem::copy_file(dir / part, archive, std::filesystem::copy_options::overwrite_existing); };
  FakeDisks fake;
  fake.Drives[drive] = FakeDrive{DRIVE_REMOVABLE, true, true, {"PKBACK# 003", 1, 12, 0, "vfat"}, 0, 1457664};
  insert("sp.zip");
  TZipCommon z;
  z.SetArchiveFile(archive);
  z.SetArcType(atZipDS);
  std::vector<std::string> events;
  z.OnGetZipLastDisk = [&](TObject*, bool& cancel) { events.push_back("last"); cancel = false; insert("sp.zip"); };
  z.OnGetZipFirstDisk = [&](TObject*, bool& cancel) {
    events.push_back("first");
    insert("sp.z01");
    fake.Drives[drive].Info.Label = "PKBACK# 001";
    cancel = false;
  };
  z.OnGetZipNextDisk = [&](TObject*, const std::string& n, bool& cancel) {
    events.push_back("next " + n);
    insert("sp.z02");
    fake.Drives[drive].Info.Label = "PKBACK# 002";
    cancel = false;
  };
  TDiskSpannObj span(z);
  span.Init();
  std::unique_ptr<TStream32> s;
  ASSERT_TRUE(span.RequestDisk(s, 0));
  EXPECT_EQ(span.DiskCounter, 1);
  insert("sp.zip");  // the wrong disk is in the drive: the first one is asked for
  fake.Drives[drive].Info.Label = "PKBACK# 003";
  span.WantedDisk = 1;
  ASSERT_TRUE(span.RequestDisk(s, 1000000));
  EXPECT_EQ(span.DiskCounter, 2);
  span.WantedDisk = 2;
  fake.Drives[drive].Info.Label = "PKBACK# 001";
  ASSERT_TRUE(span.RequestDisk(s, 1000000));
  EXPECT_EQ(span.DiskCounter, 3);
  EXPECT_EQ(events, (std::vector<std::string>{"first", "next 2"}));
  EXPECT_GT(span.ArchiveSize, 0);

  // A missing request event: 25277 with its name, and the run is cancelled.
  TZipCommon bare;
  Recorder r;
  r.Attach(bare);
  TDiskSpannObj none(bare);
  none.Init();
  EXPECT_FALSE(none.RequestDisk(s, 0));
  EXPECT_EQ(r.Extra.front(), "OnGetZipLastDisk");
  EXPECT_TRUE(bare.GetCancel());
}
