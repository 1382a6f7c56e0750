// The directory reader's cabinet steps: listings agree with cabextract -l, header reserve
// areas and set names are read past, a set is listed once through its cabinets, and a
// header that is no cabinet's is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "cab_build.h"
#include "cab_util.h"

namespace {

namespace fs = std::filesystem;

// name -> size from "cabextract -l" (the set's later cabinets are followed as we do).
std::map<std::string, int64_t> PeerListing(const std::string& Archive, bool& Ok) {
  std::string out;
  Ok = qp::test::RunProgram({cabt::kCabextract, "-l", "--", Archive}, &out) == 0;
  std::map<std::string, int64_t> m;
  const std::regex row(R"(^\s*(\d+) \| [0-9.]+ [0-9:]+ \| (.*)$)");
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch s;
    if (std::regex_match(line, s, row)) m[s[2]] = std::stoll(s[1]);
  }
  return m;
}

TEST(CabList, SamplesAgreeWithCabextract) {
  const std::string samples = cabt::Samples();
  if (!cabt::HaveTool(cabt::kCabextract) || !fs::is_directory(samples))
    GTEST_SKIP() << "needs cabextract and the samples";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(samples)) {
    const std::string archive = entry.path().string();
    // Names that are not plain ASCII are shown differently by each tool.
    if (entry.path().extension() != ".cab" || archive.find("cp932") != std::string::npos) continue;
    SCOPED_TRACE(entry.path().filename().string());
    bool ok = false;
    const auto peer = PeerListing(archive, ok);
    cabt::Events e;
    const auto ours = cabt::RunLister(archive, &e);
    if (!ok) continue;  // damaged: the walk stops where its records do
    std::map<std::string, int64_t> mine;
    for (const auto& l : ours) mine[l.Name] = l.Size;
    EXPECT_EQ(mine, peer);
    ++compared;
  }
  EXPECT_GT(compared, 4);
}

TEST(CabList, EntryFieldsFromOurCabinet) {
  qp::test::TempDir t;
  qp::test::WriteFileMakingFolders(t.Sub("src/a/b.txt"), std::string(5000, 'b'));
  qp::test::SetFileTime(t.Sub("src/a/b.txt"), 1700000000);  // 2023-11-14
  for (const TCompressMethod m : {cmStore, cmMsZip, cmLzx}) {
    ASSERT_EQ(cabt::RunWriter(t.Sub("c.cab"), t.Sub("src"), m).Done, 1);
    const auto listed = cabt::RunLister(t.Sub("c.cab"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Name, "a/b.txt");
    EXPECT_EQ(listed[0].Size, 5000);
    EXPECT_EQ(listed[0].Method, m == cmStore ? "Stored" : m == cmMsZip ? "MsZIP" : "Lzx");
    EXPECT_EQ(listed[0].Volume, t.Sub("c.cab"));
    EXPECT_EQ(listed[0].DosDate >> 25, 2023u - 1980u);
  }
}

TEST(CabList, ReserveAreasAndSetNames) {
  qp::test::TempDir t;
  cabt::RawCabinet shape;
  shape.Flags = qp::cab::kPrevCabinet;  // a later cabinet of its set whose files begin in it
  shape.PrevName = "before.cab";
  shape.PrevDisk = "disk one";
  shape.HeaderReserve = 20;
  shape.FolderReserve = 3;
  shape.DataReserve = 5;
  qp::test::WriteFile(t.Sub("r.cab"), cabt::StoredCabinet({{"x.txt", "reserved"}, {"y.txt", "areas"}}, shape));
  const auto listed = cabt::RunLister(t.Sub("r.cab"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].Name, "y.txt");
  EXPECT_EQ(listed[1].Size, 5);
  const cabt::Events e = cabt::RunReader(t.Sub("r.cab"), t.Sub("out"));
  EXPECT_TRUE(e.Errors.empty());
  EXPECT_EQ(cabt::ReadTree(t.Sub("out")), (cabt::Tree{{"x.txt", "reserved"}, {"y.txt", "areas"}}));
  const std::string bytes = qp::test::ReadFile(t.Sub("r.cab"));
  qp::cab::CabDirectory dir;
  ASSERT_EQ(qp::cab::ReadCabDirectory(cabt::BytesReader(bytes), 0, static_cast<int64_t>(bytes.size()), dir),
            qp::cab::CabReadResult::Ok);
  EXPECT_EQ(dir.PrevCabinet, "before.cab");
  EXPECT_EQ(dir.PrevDisk, "disk one");
  EXPECT_EQ(dir.Header.HeaderReserve, 20);
}

TEST(CabList, NoCabinetHeader) {
  qp::test::TempDir t;
  // The type is taken from the signature (a file long enough to be an archive at all); the
  // header behind it is cut short.
  std::string bytes("MSCF\0\0\0\0\x10", 9);
  bytes.resize(24, '\0');
  qp::test::WriteFile(t.Sub("bad.cab"), bytes);
  cabt::Events e;
  TArcType type = atNA;
  const auto listed = cabt::RunLister(t.Sub("bad.cab"), &e, [&](TArcDir& d) { type = d.ArcType(); });
  EXPECT_EQ(type, atCab);
  EXPECT_TRUE(listed.empty());
  EXPECT_TRUE(e.HasError(25114));
}

}  // namespace
