// The .bz2 writer component: one bzip2 file per source, names by KeepFileExt and DefaultExt,
// existing targets asked about and kept until the new file is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bp_util.h"
#include "engine/formats/bzip2/BZip.h"

namespace {

namespace fs = std::filesystem;
using bp::Bytes;

const char* kBzip2 = "/usr/bin/bzip2";

struct Outcome {
  int Done = 0;
  std::vector<std::pair<std::string, bool>> Ends;
  std::vector<int> Errors;
};

// Installs its own OnError and OnEnd, replacing what the caller set, but leaves OnFileExists
// alone, so a test must set that one beforehand. Both handlers capture the local o by reference,
// so a component that is to run again must come through here again, not through a direct Compress
// call.
Outcome RunBZip(TBZip& z) {
  Outcome o;
  z.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int ECode) { o.Errors.push_back(ECode); };
  z.OnEnd = [&](TObject*, const std::string& Name, bool Ok) { o.Ends.emplace_back(Name, Ok); };
  o.Done = z.Compress();
  return o;
}

TEST(BZipWriter, OneFilePerSourceAndNames) {
  bp::TempFolder dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "out");
  const Bytes doc = bp::TextSample(150000, 1), tar = bp::BinarySample(20000);
  bp::WriteFile(dir / "src/report.doc", doc);
  bp::WriteFile(dir / "src/data.tar", tar);
  bp::WriteFile(dir / "src/empty.txt", {});
  TBZip z;
  EXPECT_EQ(z.DefaultExt(), ".Bz2");
  EXPECT_EQ(z.CompressMethod(), cmBz2);
  // swDelete is refused and the switch stays at swAdd, while swMove is accepted. The switch goes
  // back to swAdd before the run.
  z.SetSwitch(swDelete);
  EXPECT_EQ(z.Switch(), swAdd);
  z.SetSwitch(swMove);
  EXPECT_EQ(z.Switch(), swMove);
  z.SetSwitch(swAdd);
  z.SetDefaultExt(".bz2");
  // With the extension not kept, report.doc becomes report.bz2, yet data.tar and empty.txt keep
  // theirs and become data.tar.bz2 and empty.txt.bz2.
  z.SetKeepFileExt(false);
  z.SetOutputDir(dir / "out");
  z.SetFileSpec({dir / "src/*"});
  z.SetCompressLevel(3);
  Outcome o = RunBZip(z);
  EXPECT_EQ(o.Done, 3);
  EXPECT_TRUE(o.Errors.empty());
  EXPECT_TRUE(fs::exists(dir / "out/report.bz2"));
  EXPECT_TRUE(fs::exists(dir / "out/data.tar.bz2"));
  EXPECT_TRUE(fs::exists(dir / "out/empty.txt.bz2"));
  // The fourth byte of a bzip2 header is the block size digit, so level 3 shows up as '3'.
  EXPECT_EQ(bp::ReadFile(dir / "out/report.bz2")[3], '3');
  // 14 bytes are the 4-byte header, the 6-byte end marker and the 4-byte checksum, with no block
  // between.
  EXPECT_EQ(fs::file_size(dir / "out/empty.txt.bz2"), 14u);  // a real, empty bzip2 file
  if (bp::HaveTool(kBzip2)) {
    for (const char* f : {"out/report.bz2", "out/data.tar.bz2", "out/empty.txt.bz2"}) EXPECT_EQ(bp::Run({kBzip2, "-t", dir / f}), 0) << f;
    EXPECT_EQ(bp::Run({kBzip2, "-d", "-c"}, dir / "back", dir / "out/report.bz2"), 0);
    EXPECT_TRUE(bp::ReadFile(dir / "back") == doc);
  }
  // KeepFileExt: report.doc.bz2.
  TBZip k;
  // KeepFileExt is left unset here, so this also pins its default.
  k.SetDefaultExt(".bz2");
  k.SetOutputDir(dir / "out");
  k.SetFileSpec({dir / "src/report.doc"});
  EXPECT_EQ(RunBZip(k).Done, 1);
  EXPECT_TRUE(fs::exists(dir / "out/report.doc.bz2"));
}

TEST(BZipWriter, ExistingTargets) {
  bp::TempFolder dir;
  fs::create_directories(dir / "src");
  bp::WriteFile(dir / "src/a.txt", bp::TextSample(5000));
  // Three bytes are too short for a bzip2 stream, so an untouched target can't be mistaken for a
  // new one.
  bp::WriteFile(dir / "src/a.txt.bz2", {'o', 'l', 'd'});
  // The blocks below share this one target, so the overwriting run has to come after the two that
  // expect the old bytes.
  auto make = [&](TBZip& z) {
    z.SetDefaultExt(".bz2");
    z.SetFileSpec({dir / "src/a.txt"});
    z.SetArchiveFile(dir / "src/x.bz2");  // the output folder is the archive's
    z.SetConfirmOverwrites(true);
  };
  {
    TBZip z;
    make(z);
    Outcome o = RunBZip(z);  // no OnFileExists handler: required event, nothing replaced
    EXPECT_EQ(o.Done, 0);
    EXPECT_NE(std::find(o.Errors.begin(), o.Errors.end(), 25277), o.Errors.end());
    EXPECT_TRUE(bp::ReadFile(dir / "src/a.txt.bz2") == Bytes({'o', 'l', 'd'}));
  }
  {
    TBZip z;
    make(z);
    int asked = 0;
    z.OnFileExists = [&](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) {
      ++asked;
      Mode = omSkip;
    };
    Outcome o = RunBZip(z);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(o.Done, 0);
    // A skipped file still raises OnEnd once, with false, though it doesn't count in Done.
    ASSERT_EQ(o.Ends.size(), 1u);
    EXPECT_FALSE(o.Ends[0].second);
    EXPECT_TRUE(bp::ReadFile(dir / "src/a.txt.bz2") == Bytes({'o', 'l', 'd'}));
  }
  {
    TBZip z;
    make(z);
    z.OnFileExists = [&](TObject*, const std::string&, TDateTime, TOverwriteMode& Mode) { Mode = omOverwrite; };
    EXPECT_EQ(RunBZip(z).Done, 1);
    // More than 14 bytes rules out both the old content and an empty stream.
    EXPECT_GT(fs::file_size(dir / "src/a.txt.bz2"), 14u);
  }
  {
    TBZip z;
    Outcome o = RunBZip(z);  // nothing to do
    EXPECT_EQ(o.Done, 0);
    EXPECT_NE(std::find(o.Errors.begin(), o.Errors.end(), 25272), o.Errors.end());
  }
}

}  // namespace
