// A program that never names a format itself still lists through the engine's table of
// formats: the table installs itself when the program starts. This executable links the
// engine and uses only the directory reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/read/ArcDir.h"

TEST(InstalledTable, AProgramThatNamesNoFormatListsThroughTheEnginesTable) {
  for (TArcType t : {atZip, atJar, atTar, atGZip, atBz2, atCab, atLha, atArj, atRar, atAce})
    EXPECT_NE(InstalledFormatTable().Find(t), nullptr) << t;
  std::vector<std::string> names;
  TArcDir d;
  d.SetArchiveFile(std::string(QP_SOURCE_DIR) + "/tests/fixtures/cab/test_read_format_cab_1.cab");
  d.SetFileSpec({"*"});
  d.OnRead = [&](TObject*, int64_t, int) { names.push_back(d.EntryName()); };
  EXPECT_TRUE(d.Activate());
  EXPECT_FALSE(names.empty());
}
