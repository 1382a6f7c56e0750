// The drive layer: mount points found for paths that may not exist yet, the mount table's
// escapes undone, space of the file system, no label where udev publishes none.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>

#include "platform/drives.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qp::platform;

TEST(Drives, MountPointsFileSystemsAndSpace) {
  qp::test::TempDir tmp{"qp-drives"};
  const std::string dir = fs::canonical(tmp.Path()).string();
  // A blank in the mount point: the mount table writes it as "\040".
  const std::string point = dir + "/small disk";
  qp::test::SmallTmpfs disk(point, "256k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
  fs::create_directories(point + "/sub");

  struct Case {
    std::string Path, Point;
  };
  for (const Case& c : {Case{point, point}, Case{point + "/sub", point}, Case{point + "/sub/not/yet/there.zip", point},
                        Case{"/proc/self/status", "/proc"}, Case{dir, MountPointOf(tmp.Path() + "/..")}}) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(MountPointOf(c.Path), c.Point);
  }
  EXPECT_EQ(MountPointOf(""), MountPointOf("."));

  MountInfo m;
  ASSERT_TRUE(FindMount(point, m));
  EXPECT_EQ(m.FsType, "tmpfs");
  EXPECT_EQ(m.Point, point);
  EXPECT_FALSE(FindMount(point + "/sub", m));  // a folder, no mount point

  SpaceInfo s;
  ASSERT_TRUE(FileSystemSpace(point, s));
  EXPECT_EQ(s.TotalBytes, 256 * 1024);
  EXPECT_LE(s.FreeBytes, s.TotalBytes);
  EXPECT_GT(s.MaxNameLength, 0u);
  EXPECT_FALSE(FileSystemSpace(point + "/missing", s));
  EXPECT_FALSE(FileSystemSpace("", s));

  // A tmpfs has no device, so no label and no serial.
  EXPECT_EQ(VolumeLabelOf(m.Source), "");
  EXPECT_EQ(VolumeSerialOf(m.Source), 0u);
}
