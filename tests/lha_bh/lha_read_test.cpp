// Reading LHA archives: listing, testing and extracting what other LHA writers made, compared
// with lhasa; odd and hostile headers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/base/DateTime.h"
#include "engine/formats/lha/UnLha.h"
#include "tests/lha_bh/lha_bh_util.h"

namespace {

using namespace lhatest;

constexpr int kBadHeader = 25114;
constexpr int kCrcFailed = 25151;
constexpr int kRefusedName = 25245;
constexpr int kUnsupported = 25326;

struct TRun {
  TReports Reports;
  int Files = 0;
};

TRun RunUnLha(const std::string& Archive, const std::string& Target, bool Test) {
  TRun r;
  TUnLha x;
  r.Reports.Attach(x);
  x.SetArchiveFile(Archive);
  x.SetFileSpec({"*"});
  x.SetCreateStoredDirs(true);
  x.SetOverwriteMode(omOverwrite);
  if (!Target.empty()) x.SetExtractDir(Target);
  r.Files = Test ? x.Test() : x.Extract();
  return r;
}

struct TExpected {
  std::string Name;
  int64_t Packed, Size;
  uint32_t Crc;
  char Method;
};

// ---- listing ---------------------------------------------------------------------------------

TEST(LhaRead, FixturesOfEveryLevelAndMethodList) {
  const std::vector<std::pair<std::string, std::vector<TExpected>>> cases = {
      {"jlha_lh5_level0.lzh", {{"far32k.txt", 11798, 64000, 0x0da1, '5'}}},
      {"jlha_lh6_level1.lzh", {{"far32k.txt", 6422, 64000, 0x0da1, '6'}}},
      {"jlha_lh7_level2.lzh", {{"far64k.txt", 12511, 130000, 0x5dd5, '7'}}},
      {"unix_h0_lh7.lzh", {{"gpl-2", 6832, 18092, 0xa33a, '7'}}},
      {"unix_h1_lh5.lzh", {{"gpl-2", 6996, 18092, 0xa33a, '5'}}},
      {"unix_h2_lh6.lzh", {{"gpl-2", 6832, 18092, 0xa33a, '6'}}},
      {"amiga_lh1.lzh", {{"gpl-2", 7201, 18092, 0xa33a, '1'}}},
      {"amiga_lh4.lzh", {{"gpl-2", 7095, 18092, 0xa33a, '4'}}},
      // The Amiga self-extractor's code holds an archive of its usage text in front of it.
      {"amiga_sfx.run", {{"gpl-2", 7095, 18092, 0xa33a, '4'}}},
      {"os2_h3_lh5.lzh", {{"GPL-2", 7004, 18092, 0xa33a, '5'}}},
      {"osk_h2_lh0.lzh", {{"gpl-2.gz", 6829, 6829, 0xb6d5, '0'}}},
      {"lha213_sfx.exe", {{"GPL-2", 7004, 18092, 0xa33a, '5'}}},
      {"morphos_h0_metadata.lzh", {{"metadata.txt", 29, 29, 0xd1b8, '0'}}},
      {"regression_unixsep.lzh", {{"SUBDIR/SUBDIR2/HELLO.TXT", 12, 12, 0x9778, '0'}}},
      {"unix_h2_subdir.lzh",
       {{"subdir/", 0, 0, 0, 'd'},
        {"subdir/subdir2/", 0, 0, 0, 'd'},
        {"subdir/subdir2/hello.txt", 12, 12, 0x9778, '0'}}},
      {"lhmelt_h1_subdir.lzh",
       {{"subdir/subdir2/hello.txt", 12, 12, 0x9778, '0'}, {"subdir/subdir2/", 0, 0, 0, 'd'}}},
      {"unlha32_lh2.lzh", {{"LICENSE.MIT", 1296, 2853, 0xd157, '2'}}},
  };
  for (const auto& [file, want] : cases) {
    SCOPED_TRACE(file);
    TReports rep;
    const std::vector<TListed> got = List(kFixtures + file, &rep);
    EXPECT_TRUE(rep.Errors.empty());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].Name, want[i].Name);
      EXPECT_EQ(got[i].Packed, want[i].Packed);
      EXPECT_EQ(got[i].Size, want[i].Size);
      EXPECT_EQ(got[i].Crc, want[i].Crc);
      EXPECT_EQ(got[i].Method, static_cast<uint16_t>(want[i].Method));
    }
  }
}

TEST(LhaRead, LevelTwoTimesAreUnixTimesAndLevelZeroTimesLocal) {
  // unix_h2_lh6: 2010-01-01 00:00 UTC; jlha_lh5_level0: a DOS date in local time.
  const qp::test::TempDir dir;
  ASSERT_EQ(RunUnLha(kFixtures + "unix_h2_lh6.lzh", dir.Sub("a"), false).Files, 1);
  EXPECT_EQ(Tree(dir.Sub("a")).at("gpl-2").MTime, 1262304000);
  const std::vector<TListed> l = List(kFixtures + "unix_h2_lh6.lzh");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].DosDate, DateTimeToDosDateTime(UnixTimeToDateTime(1262304000)));
}

// An OS-9 writer's permission header holds OS-9 attributes (owner and everyone else), which
// become Unix permissions as lhasa maps them: 047 (owner rwx, others x) is 0711.
TEST(LhaRead, OsNinePermissionsBecomeUnixPermissions) {
  const qp::test::TempDir dir;
  ASSERT_EQ(RunUnLha(kFixtures + "osk_h2_lh0.lzh", dir.Sub("a"), false).Files, 1);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Sub("a/gpl-2.gz").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0711 & ~mask);
}

// ---- against lhasa ------------------------------------------------------------------------------

// Extracts with us and with lhasa; every file we write equals lhasa's (bytes and time), and
// we write every file lhasa writes except those named in Refused.
void CompareWithLhasa(const std::string& Archive, const std::vector<std::string>& Refused = {}) {
  const qp::test::TempDir dir;
  const TRun ours = RunUnLha(Archive, dir.Sub("ours"), false);
  ASSERT_EQ(LhasaExtract(Archive, dir.Sub("lhasa")), 0);
  const auto a = Tree(dir.Sub("ours"));
  const auto b = Tree(dir.Sub("lhasa"));
  for (const auto& [path, f] : a) {
    SCOPED_TRACE(path);
    auto it = b.find(path);
    if (it == b.end()) {
      // lhasa spells all-capital DOS names in small letters.
      std::string lower = path;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      it = b.find(lower);
    }
    ASSERT_NE(it, b.end());
    EXPECT_TRUE(f.Data == it->second.Data);
    EXPECT_EQ(f.MTime, it->second.MTime);
  }
  EXPECT_EQ(a.size() + Refused.size(), b.size());
  EXPECT_EQ(ours.Reports.Failed(), 0);
}

class LhaAgainstLhasa : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram(kLhasa)) GTEST_SKIP() << "lhasa is not installed";
  }
};

TEST_F(LhaAgainstLhasa, FixturesExtractAsLhasaExtractsThem) {
  for (const char* f :
       {"jlha_lh5_level0.lzh", "jlha_lh6_level1.lzh", "jlha_lh7_level2.lzh", "unix_h0_lh7.lzh",
        "unix_h1_lh5.lzh", "unix_h2_lh6.lzh", "amiga_lh1.lzh", "amiga_lh4.lzh", "amiga_sfx.run",
        "os2_h3_lh5.lzh", "osk_h2_lh0.lzh", "lha213_sfx.exe", "morphos_h0_metadata.lzh",
        "lhmelt_h1_subdir.lzh", "unix_h2_subdir.lzh", "regression_unixsep.lzh", "lh1-64k.lzh"}) {
    SCOPED_TRACE(f);
    CompareWithLhasa(kFixtures + f);
  }
}

// One line of "lhasa v": packed, size, method, CRC and name of an entry.
struct TLhasaRow {
  int64_t Packed, Size;
  std::string Method, Name;
  uint32_t Crc;
};

// The suite's expected "lhasa v" listing of an archive (made by a later lhasa than Debian's);
// false when the suite has none for it.
bool ExpectedListing(const std::string& Suite, const std::string& Archive, std::vector<TLhasaRow>& Rows) {
  const std::string expected = Suite + "/_expected/" + fs::relative(Archive, Suite).string() + "-v.txt";
  if (!fs::exists(expected)) return false;
  static const std::regex row(R"((\d+)\s+(\d+)\s+\S+\s+(-l..-)\s+([0-9a-f]{4})\s+\w{3}\s+\d+\s+[\d:]+\s+(.*)$)");
  std::istringstream in(qp::test::ReadFile(expected));
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, row))
      Rows.push_back({std::stoll(m[1]), std::stoll(m[2]), m[3], m[5], static_cast<uint32_t>(std::stoul(m[4], nullptr, 16))});
  return true;
}

bool EndsWith(const std::string& S, const std::string& Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

TEST(LhaRead, EveryArchiveOfTheLhasaSuiteListsAndTestsAsExpected) {
  const std::string suite = QP_TESTDATA "/lha";
  if (!fs::exists(suite)) GTEST_SKIP() << "the shared LHA samples (" << suite << ") are not here";
  // Damaged on purpose, or a private variant under a standard name (LHARK's -lh7-, which
  // lhasa lists as -lk7-).
  const std::vector<std::string> damaged = {"truncated.lzh", "lhark04d/lh7.lzh", "lhark04d/lh7_long.lzh"};
  int listed = 0, tested = 0;
  for (const auto& e : fs::recursive_directory_iterator(suite)) {
    const std::string path = e.path().string();
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || path.find("/_expected/") != std::string::npos) continue;
    if (ext != ".lzh" && ext != ".exe" && ext != ".run" && ext != ".x" && ext != ".tos" && ext != ".com" &&
        ext != ".lzs" && ext != ".pma")
      continue;
    SCOPED_TRACE(path);
    const std::vector<TListed> ours = List(path);
    std::vector<TLhasaRow> rows;
    if (ExpectedListing(suite, path, rows)) {
      // LArc, PMarc and -lhx- entries are not listed, nor are entries without a name (folders
      // of some level-0 writers).
      std::vector<TLhasaRow> lh;
      for (TLhasaRow r : rows) {
        if (r.Method == "-lk7-") r.Method = "-lh7-";
        if (r.Method.compare(0, 3, "-lh") == 0 && (r.Method[3] == 'd' || (r.Method[3] >= '0' && r.Method[3] <= '7')) &&
            !r.Name.empty())
          lh.push_back(r);
      }
      ++listed;
      ASSERT_EQ(ours.size(), lh.size());
      for (std::size_t i = 0; i < lh.size(); ++i) {
        EXPECT_EQ(ours[i].Size, lh[i].Size);
        EXPECT_EQ(ours[i].Packed, lh[i].Packed);
        EXPECT_EQ(ours[i].Crc, lh[i].Crc);
        EXPECT_EQ(ours[i].Method, static_cast<uint16_t>(lh[i].Method[3]));
      }
    }
    // The 4.4 GB entry is listed, not decoded here.
    if (ours.empty() || path.find("h2_huge") != std::string::npos) continue;
    ++tested;
    const TRun test = RunUnLha(path, "", true);
    const bool unsupported =
        std::any_of(ours.begin(), ours.end(), [](const TListed& l) { return l.Method == '2' || l.Method == '3'; });
    if (std::any_of(damaged.begin(), damaged.end(), [&](const std::string& d) { return EndsWith(path, d); })) {
      EXPECT_TRUE(test.Reports.Has(kCrcFailed));
    } else if (!unsupported) {
      EXPECT_EQ(test.Reports.Failed(), 0);
    }
  }
  EXPECT_GT(listed, 150);
  EXPECT_GT(tested, 150);
}

// ---- odd and hostile archives ---------------------------------------------------------------------

TEST(LhaRead, HostileNamesAndLinksStayInsideTheTarget) {
  struct TCase {
    const char* File;
    std::vector<std::string> Refused;  // names reported with 25245
    bool SoundData = false;            // no entry's data is damaged: a refusal is no failed check
  };
  std::string climbing;
  {
    // A level-2 header whose folder climbs with 0xFF separators.
    const Bytes a = Level2StoredEntry("..\xFF..\xFF", "evil.txt", "evil");
    const Bytes b = Level2StoredEntry("ok\xFF", "fine.txt", "fine");
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.push_back(0);
    climbing = std::string(all.begin(), all.end());
  }
  const qp::test::TempDir dir;
  qp::test::WriteFile(dir.Sub("climbing.lzh"), climbing);
  const std::vector<std::pair<std::string, TCase>> cases = {
      {kFixtures + "regression_dotdot.lzh", {"", {"../evil1.txt", "foo/../../evil2.txt"}}},
      {kFixtures + "regression_abspath.lzh", {"", {"/tmp/absolute_path.txt"}}},
      {kFixtures + "regression_badterm.lzh", {"", {}}},
      {kFixtures + "regression_symlink2.lzh", {"", {"etc"}, true}},
      {kFixtures + "regression_symlink3.lzh", {"", {"etc"}, true}},
      {kFixtures + "unix_h1_symlink3.lzh", {"", {"subdir/symlink"}, true}},
      {dir.Sub("climbing.lzh"), {"", {"../../evil.txt"}}},
  };
  for (const auto& [archive, c] : cases) {
    SCOPED_TRACE(archive);
    const qp::test::TempDir box;
    const std::string target = box.Sub("target");
    const TRun r = RunUnLha(archive, target, false);
    // Nothing beside the target folder, and no link inside it that leads out.
    for (const std::string& p : AllPaths(box.Path())) EXPECT_EQ(p.rfind("target", 0), 0u) << p;
    for (const std::string& p : AllPaths(target)) {
      std::error_code ec;
      if (!fs::is_symlink(fs::path(target) / p, ec)) continue;
      const fs::path resolved = fs::weakly_canonical(fs::path(target) / p, ec);
      EXPECT_EQ(resolved.string().rfind(fs::weakly_canonical(target).string(), 0), 0u) << p;
    }
    for (const std::string& n : c.Refused) {
      const bool reported = std::find(r.Reports.ErrorNames.begin(), r.Reports.ErrorNames.end(), n) !=
                            r.Reports.ErrorNames.end();
      EXPECT_TRUE(reported) << n;
    }
    if (!c.Refused.empty()) {
      EXPECT_TRUE(r.Reports.Has(kRefusedName));
    }
    if (c.SoundData) {
      EXPECT_FALSE(r.Reports.Has(kCrcFailed));
      EXPECT_EQ(r.Reports.Failed(), 0);
    }
  }
}

TEST(LhaRead, DamageIsReported) {
  const qp::test::TempDir dir;
  // A stored entry with one byte changed.
  Bytes a = qp::test::ReadBytes(kFixtures + "osk_h2_lh0.lzh");
  a[a.size() - 100] ^= 0x20;
  qp::test::WriteFile(dir.Sub("flipped.lzh"), a);
  // A header whose size runs past the file.
  Bytes cut = qp::test::ReadBytes(kFixtures + "unix_h2_subdir.lzh");
  cut.resize(20);
  cut[0] = 200;
  qp::test::WriteFile(dir.Sub("cut.lzh"), cut);
  const std::vector<std::pair<std::string, int>> cases = {
      {kFixtures + "regression_truncated.lzh", kCrcFailed},
      {dir.Sub("flipped.lzh"), kCrcFailed},
      {kFixtures + "unlha32_lh2.lzh", kUnsupported},
      {dir.Sub("cut.lzh"), kBadHeader},
  };
  for (const auto& [file, id] : cases) {
    SCOPED_TRACE(file);
    for (const bool test : {true, false}) {
      const qp::test::TempDir out;
      const TRun r = RunUnLha(file, out.Path(), test);
      EXPECT_TRUE(r.Reports.Has(id));
      EXPECT_EQ(r.Reports.Failed(), id == kBadHeader ? 0 : 1);
    }
  }
  // No file is left for a method that cannot be read.
  const qp::test::TempDir out;
  RunUnLha(kFixtures + "unlha32_lh2.lzh", out.Path(), false);
  EXPECT_TRUE(AllPaths(out.Path()).empty());
}

TEST(LhaRead, AZeroHeaderSizeEndsTheArchive) {
  // Whatever follows the end mark, even another archive, is not read.
  const qp::test::TempDir dir;
  std::string data = qp::test::ReadFile(kFixtures + "unix_h1_lh5.lzh");
  data += qp::test::ReadFile(kFixtures + "osk_h2_lh0.lzh");
  qp::test::WriteFile(dir.Sub("two.lzh"), data);
  EXPECT_EQ(List(dir.Sub("two.lzh")).size(), 1u);
  EXPECT_EQ(RunUnLha(dir.Sub("two.lzh"), "", true).Files, 1);
}

}  // namespace
