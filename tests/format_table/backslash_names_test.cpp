// A "\" is a legal character of a local name but a separator in every archive: every writer
// refuses such a name (it would come back as another file) and keeps the rest of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/base/Err_Msgs.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/write/CompBase.h"
#include "tests/support/TestSupport.h"

namespace {

using qp::test::TempDir;

// Builds a small source tree for each case and archive type, with a backslash in one file name and
// in one folder name, and compresses it with the writer that the archive's name selects. The
// OnError callback collects pairs of code and path, Compress returns how many files went in, and
// TArcDir lists the finished archive. All three results are held against the same case row, so a
// refused name must be reported and must also be absent from the listing.
TEST(BackslashNames, EveryWriterRefusesThemAndStoresTheRest) {
  struct Case {
    const char* What;
    std::vector<std::string> Masks;    // below the source folder
    std::vector<std::string> Refused;  // below the source folder
    std::vector<std::string> Stored;
  };
  const Case cases[] = {
      {"found in a folder", {"*"}, {"back\\slash.txt", "dir\\x/inner.txt"}, {"ok.txt", "sub/deeper.txt"}},
      {"named", {"ok.txt", "back\\slash.txt"}, {"back\\slash.txt"}, {"ok.txt"}},
  };
  for (const Case& c : cases) {
    for (const char* archiveName : {"b.zip", "b.tar", "b.lzh", "b.bh"}) {
      SCOPED_TRACE(std::string(c.What) + ", " + archiveName);
      TempDir dir;
      const std::string src = dir.Sub("src/");
      qp::test::WriteFileMakingFolders(src + "ok.txt", "fine\n");
      qp::test::WriteFileMakingFolders(src + "back\\slash.txt", "one file\n");
      qp::test::WriteFileMakingFolders(src + "dir\\x/inner.txt", "in a folder\n");
      qp::test::WriteFileMakingFolders(src + "sub/deeper.txt", "deeper\n");
      std::unique_ptr<TCompBase> w = CreateWriterFor(dir.Sub(archiveName));
      ASSERT_TRUE(w);
      std::vector<std::pair<int, std::string>> errors;
      w->OnError = [&](TObject*, const std::string& File, const std::string&, const std::string&, int Id) {
        errors.emplace_back(Id, File);
      };
      w->SetTempDir(dir.Path());
      w->SetArchiveFile(dir.Sub(archiveName));
      std::vector<std::string> masks;
      for (const std::string& m : c.Masks) masks.push_back(src + m);
      w->SetFileSpec(masks);
      w->SetRecurseDirs(true);
      // With the next setting, names are stored relative to the folder of the mask:
      // src/sub/deeper.txt is listed as sub/deeper.txt, the form the Stored lists use.
      w->SetStoredDirNames(sdRelative);
      w->SetRelativeDir(byList);
      EXPECT_EQ(w->Compress(), static_cast<int>(c.Stored.size()));
      std::vector<std::pair<int, std::string>> expected;
      // Just the collected side is sorted, so the Refused lists must stand in sorted order in the
      // table above; the same holds for Stored.
      for (const std::string& r : c.Refused) expected.emplace_back(ERR_INVALID_FILE_NAME, src + r);
      std::sort(errors.begin(), errors.end());
      EXPECT_EQ(errors, expected);
      std::vector<std::string> listed;
      TArcDir d;
      d.SetArchiveFile(dir.Sub(archiveName));
      d.SetFileSpec({"*"});
      d.OnRead = [&](TObject*, int64_t, int) { listed.push_back(d.EntryName()); };
      d.Activate();
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, c.Stored);
    }
  }
}

}  // namespace
