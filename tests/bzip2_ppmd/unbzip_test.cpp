// The .bz2 extractor: output names, concatenated and empty files, damage reported as a CRC
// failure, and the refusal to write over the archive itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bp_util.h"
#include "engine/formats/bzip2/BZip.h"
#include "engine/formats/bzip2/UnBZip.h"

namespace {

namespace fs = std::filesystem;
using bp::Bytes;

const char* kBzip2 = "/usr/bin/bzip2";

struct Result {
  int Done = 0;
  std::vector<std::pair<std::string, bool>> Ends;
  std::vector<int> Errors;
};

// An extractor whose type is set as the .bz2 rows of the table set it (detection gives no
// type to a file of 19 bytes or less, such as an empty bzip2 stream).
struct TTestUnBZip : TUnBZip {
  using TZipCommon::AssignArcType;
};

Result RunUnBZip(const std::string& Archive, const std::string& Dir, std::function<void(TUnBZip&)> Setup = {}) {
  Result r;
  TTestUnBZip u;
  u.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int ECode) {
    r.Errors.push_back(ECode);
  };
  u.OnEnd = [&](TObject*, const std::string& FileName, bool Pass) { r.Ends.emplace_back(FileName, Pass); };
  u.SetArchiveFile(Archive);
  u.AssignArcType(atBz2);
  u.SetExtractDir(Dir);
  u.SetFileSpec({"*"});
  u.SetConfirmOverwrites(false);
  u.SetOverwriteMode(omOverwrite);
  if (Setup) Setup(u);
  r.Done = u.Extract();
  return r;
}

Bytes Bz(bp::TempFolder& Dir, const Bytes& Data) {
  bp::WriteFile(Dir / "plain", Data);
  EXPECT_EQ(bp::Run({kBzip2, "-c", "-9"}, Dir / "p.bz2", Dir / "plain"), 0);
  return bp::ReadFile(Dir / "p.bz2");
}

TEST(UnBZip, ExtractsFilesStreamsAndEmpty) {
  if (!bp::HaveTool(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  bp::TempFolder dir;
  fs::create_directories(dir / "out");
  const Bytes a = bp::TextSample(200000, 3), b = bp::BinarySample(30000);
  Bytes both = Bz(dir, a);
  const Bytes pb = Bz(dir, b);
  both.insert(both.end(), pb.begin(), pb.end());
  bp::WriteFile(dir / "two.tbz2", both);
  Result r = RunUnBZip(dir / "two.tbz2", dir / "out");
  EXPECT_EQ(r.Done, 1);
  ASSERT_EQ(r.Ends.size(), 1u);
  EXPECT_TRUE(r.Ends[0].second);
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_TRUE(bp::ReadFile(dir / "out/two.tar") == ab);

  bp::WriteFile(dir / "empty.bz2", Bz(dir, {}));
  r = RunUnBZip(dir / "empty.bz2", dir / "out");
  EXPECT_EQ(r.Done, 1);
  ASSERT_EQ(r.Ends.size(), 1u);
  EXPECT_TRUE(r.Ends[0].second);  // a valid empty stream is an empty file, not a CRC failure
  EXPECT_TRUE(fs::exists(dir / "out/empty"));
  EXPECT_EQ(fs::file_size(dir / "out/empty"), 0u);
}

TEST(UnBZip, DamageIsCrcFailure) {
  if (!bp::HaveTool(kBzip2)) GTEST_SKIP() << "bzip2 not installed";
  bp::TempFolder dir;
  fs::create_directories(dir / "out");
  Bytes p = Bz(dir, bp::TextSample(100000, 5));
  bp::WriteFile(dir / "cut.bz2", Bytes(p.begin(), p.begin() + static_cast<long>(p.size() / 2)));
  p[p.size() / 2] ^= 0x10;
  bp::WriteFile(dir / "bad.bz2", p);
  for (const char* f : {"cut.bz2", "bad.bz2"}) {
    SCOPED_TRACE(f);
    Result r = RunUnBZip(dir / f, dir / "out");
    ASSERT_EQ(r.Ends.size(), 1u);
    EXPECT_FALSE(r.Ends[0].second);
    EXPECT_NE(std::find(r.Errors.begin(), r.Errors.end(), 25151), r.Errors.end());
  }
}

TEST(UnBZip, NamesAndSameFile) {
  bp::TempFolder dir;
  TZipCommon comp;
  uint32_t crc = 0xFFFFFFFFu;
  TMemoryStream32 src, dst;
  const Bytes data = bp::TextSample(1000);
  src.Write(data.data(), static_cast<int32_t>(data.size()));
  src.SetPosition(0);
  CompressBZip2Stream(&comp, nullptr, src, {}, crc, 9, static_cast<int64_t>(data.size()), dst);
  const auto* m = static_cast<const uint8_t*>(dst.Memory());
  const Bytes packed(m, m + dst.Size());
  bp::WriteFile(dir / "x.dat", packed);
  // x.dat extracts to x.dat: not into its own folder.
  Result r = RunUnBZip(dir / "x.dat", dir.Path);
  EXPECT_EQ(r.Done, 0);
  EXPECT_NE(std::find(r.Errors.begin(), r.Errors.end(), 25191), r.Errors.end());
  EXPECT_TRUE(bp::ReadFile(dir / "x.dat") == packed);
  fs::create_directories(dir / "o");
  r = RunUnBZip(dir / "x.dat", dir / "o");
  EXPECT_EQ(r.Done, 1);
  EXPECT_TRUE(bp::ReadFile(dir / "o/x.dat") == data);
  // The handler's name is used.
  r = RunUnBZip(dir / "x.dat", dir / "o", [](TUnBZip& u) { u.OnGetOutFilename = [](TObject*, std::string& n) { n = "renamed.txt"; }; });
  EXPECT_TRUE(bp::ReadFile(dir / "o/renamed.txt") == data);
}

}  // namespace
