// The tree's layers: platform below the engine, the engine below the shared program code, the
// programs on top. Every #include of a library or program folder points at its own folder or
// a layer below it, and no two units anywhere include each other, directly or round about.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/engine_layers/IncludeGraph.h"

namespace {

namespace fs = std::filesystem;

// Each folder's layer; a folder may include its own files and those of lower layers only.
// Folders of one layer are peers and stay apart. The archiver drivers load by name and use
// the engine's codecs, so they sit above it, beside the tools that need no window.
const std::vector<std::pair<std::string, int>> kAreas = {
    {"archivers", 3},          {"platform", 0},  {"crypto", 1},
    {"engine", 2},             {"filetools", 3}, {"common", 4},   {"reg", 4},
    {"app", 5},                {"shell", 5},     {"sfx", 5},      {"cloud", 5},
    {"shellext", 5}};

// The area of a path from the root ("archivers/cab/CabinetRead.cpp" -> "archivers");
// empty when it lies in none.
std::string AreaOf(const std::string& Path) {
  for (const auto& [area, rank] : kAreas)
    if (Path.rfind(area + "/", 0) == 0) return area;
  return {};
}

int RankOf(const std::string& Area) {
  for (const auto& [area, rank] : kAreas)
    if (area == Area) return rank;
  return -1;
}

// The problem with one include, or empty when it is allowed.
std::string CheckInclude(const std::string& From, const std::string& Included) {
  const std::string a = AreaOf(From), b = AreaOf(Included);
  if (b.empty()) return "names no library or program folder";
  if (a == b) return {};
  const int ra = RankOf(a), rb = RankOf(b);
  if (rb > ra) return "reaches up from " + a + " to " + b;
  if (rb == ra) return a + " reaches across to its peer " + b;
  return {};
}

// The sources of every folder of a layer, paths from the root.
std::vector<qp::test::TIncludes> TreeSources() {
  const fs::path root(QP_SOURCE_DIR);
  std::set<std::string> tops;
  for (const auto& [area, rank] : kAreas) tops.insert(area.substr(0, area.find('/')));
  std::vector<qp::test::TIncludes> out;
  for (const std::string& top : tops) {
    std::vector<qp::test::TIncludes> some = qp::test::ReadIncludes(root / top, root);
    out.insert(out.end(), some.begin(), some.end());
  }
  return out;
}

// A unit is a header and its source: the path without extension.
std::string UnitOf(const std::string& Path) {
  const fs::path p(Path);
  return (p.parent_path() / p.stem()).generic_string();
}

}  // namespace

TEST(TreeLayers, TheRulesThemselves) {
  struct TCase {
    const char* From;
    const char* Included;
    bool Allowed;
  };
  const TCase cases[] = {
      {"engine/io/Streams.cpp", "platform/fileops.h", true},
      {"engine/io/Streams.cpp", "crypto/core/qpprim.h", true},
      {"platform/fileops.cpp", "engine/base/Gbls.h", false},
      {"platform/fileops.cpp", "crypto/core/qpprim.h", false},
      {"platform/fileops.cpp", "platform/paths.h", true},
      {"engine/outside/Archiver.cpp", "platform/archiverapi/ArchiverApi.h", true},
      {"engine/formats/cab/UnCab.cpp", "archivers/cab/CabinetRead.h", false},
      {"archivers/cab/CabinetWrite.cpp", "engine/codecs/Deflate.h", true},
      {"archivers/cab/CabinetWrite.cpp", "platform/archiverapi/CabinetApi.h", true},
      {"archivers/cab/CabinetWrite.cpp", "common/UnicodeIni.h", false},
      {"filetools/ZipFix.cpp", "engine/records/ZipRecords.h", true},
      {"filetools/ZipFix.cpp", "common/SettingsFile.h", false},
      {"filetools/ZipFix.cpp", "archivers/unrar/RarHeaders.h", false},
      {"common/QtEngineHost.h", "engine/base/EngineHost.h", true},
      {"common/DialogSeam.cpp", "app/Main.h", false},
      {"common/UnicodeIni.cpp", "reg/RegArchive.h", false},
      {"app/Main.cpp", "filetools/ChecksumFile.h", true},
      {"app/Main.cpp", "reg/RegArchive.h", true},
      {"app/Main.cpp", "shell/Adding.h", false},
      {"shell/Adding.cpp", "app/tools/Tools.h", false},
      {"shellext/ShellIni.cpp", "common/SettingsLocation.h", true},
      {"app/Main.cpp", "tests/support/Helpers.h", false},
      {"app/Main.cpp", "Main.h", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CheckInclude(c.From, c.Included).empty(), c.Allowed) << c.From << " includes " << c.Included;

  const std::map<std::string, std::set<std::string>> graph = {
      {"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}, {"e", {"e2"}}};
  const std::vector<std::string> circles = qp::test::Circles(graph);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0], "a -> b -> c -> a");
  EXPECT_EQ(UnitOf("app/tools/Hash.cpp"), UnitOf("app/tools/Hash.h"));
}

TEST(TreeLayers, EveryIncludeKeepsTheLayerOrder) {
  std::set<std::string> seen;
  for (const qp::test::TIncludes& s : TreeSources()) {
    seen.insert(AreaOf(s.Path));
    for (const auto& [line, name] : s.Includes) {
      const std::string why = CheckInclude(s.Path, name);
      EXPECT_EQ(why, "") << s.Path << ":" << line << " includes " << name;
    }
  }
  for (const char* area : {"platform", "crypto", "engine", "common", "app", "shell", "sfx", "cloud"})
    EXPECT_TRUE(seen.count(area)) << "no sources read in " << area;
}

TEST(TreeLayers, NoUnitsIncludeEachOther) {
  std::map<std::string, std::set<std::string>> uses;
  for (const qp::test::TIncludes& s : TreeSources()) {
    const std::string from = UnitOf(s.Path);
    uses[from];
    for (const auto& inc : s.Includes) {
      const std::string to = UnitOf(inc.second);
      if (to != from && !AreaOf(inc.second).empty()) uses[from].insert(to);
    }
  }
  ASSERT_GT(uses.size(), 300u);
  for (const std::string& c : qp::test::Circles(uses)) ADD_FAILURE() << "include circle: " << c;
}
