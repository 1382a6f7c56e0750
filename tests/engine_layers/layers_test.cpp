// The engine's layer folders: every #include in engine/ points at its own folder or one
// before it, a format folder uses another format only where the format itself builds on it,
// and no two units include each other, directly or round about.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/engine_layers/IncludeGraph.h"

namespace {

namespace fs = std::filesystem;

// In the order in which they may use each other.
const std::vector<std::string> kLayers = {"base",   "io",    "crypt", "records", "codecs",  "detect",
                                          "component", "read", "write", "formats", "outside", "selfextract",
                                          "convert"};

// Format folders that build on another format: a zip entry of method 12, a BH entry and a
// .tar.bz2 hold bzip2 streams; a .tar.gz holds gzip members; a gzip or bzip2 file that holds a
// tar archive goes on into it.
const std::set<std::pair<std::string, std::string>> kFormatUses = {
    {"zip", "bzip2"}, {"bh", "bzip2"}, {"tar", "bzip2"}, {"tar", "gzip"}, {"gzip", "tar"}, {"bzip2", "tar"}};

struct TUnitPath {
  std::string Layer;   // "base", ..., "formats"
  std::string Format;  // formats/<Format>/...; empty for the table itself and other layers
  std::string Unit;    // folder and file name without extension: "formats/zip/Zip"
};

// Path relative to engine/ ("formats/zip/Zip.cpp").
TUnitPath Classify(const std::string& Rel) {
  TUnitPath u;
  const fs::path p(Rel);
  auto it = p.begin();
  u.Layer = it->string();
  if (u.Layer == "formats" && std::distance(p.begin(), p.end()) > 2) u.Format = std::next(it)->string();
  u.Unit = (p.parent_path() / p.stem()).string();
  return u;
}

int Rank(const std::string& Layer) {
  const auto it = std::find(kLayers.begin(), kLayers.end(), Layer);
  return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

// The problem with one include of From, or empty when it is allowed.
std::string CheckInclude(const TUnitPath& From, const std::string& Included) {
  if (Included.rfind("platform/", 0) == 0 || Included.rfind("crypto/", 0) == 0) return {};
  if (Included.rfind("engine/", 0) != 0) return "reaches outside the engine's libraries";
  const TUnitPath to = Classify(Included.substr(7));
  const int rf = Rank(From.Layer), rt = Rank(to.Layer);
  if (rt < 0) return "names no layer folder";
  if (rt > rf) return "reaches up from " + From.Layer + " to " + to.Layer;
  if (From.Layer != "formats" || to.Layer != "formats") return {};
  if (From.Format.empty()) return {};  // the table of formats uses every format
  if (to.Format.empty()) return "a format reaches up to the table of formats";
  if (to.Format != From.Format && !kFormatUses.count({From.Format, to.Format}))
    return "format " + From.Format + " uses format " + to.Format;
  return {};
}

struct TSource {
  std::string Rel;
  std::vector<std::pair<int, std::string>> Includes;  // line number, quoted name
};

std::vector<TSource> EngineSources() {
  const fs::path root = fs::path(QP_SOURCE_DIR) / "engine";
  std::vector<TSource> out;
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    TSource s;
    s.Rel = fs::relative(e.path(), root).string();
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (std::regex_search(line, m, include)) s.Includes.emplace_back(n, m[1].str());
    }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const TSource& a, const TSource& b) { return a.Rel < b.Rel; });
  return out;
}

}  // namespace

TEST(EngineLayers, TheRulesThemselves) {
  const TUnitPath zip = Classify("formats/zip/UnZIP.cpp"), codec = Classify("codecs/Inflate.cpp"),
                  table = Classify("formats/Formats.cpp"), base = Classify("base/Gbls.cpp");
  EXPECT_EQ(zip.Format, "zip");
  EXPECT_EQ(table.Format, "");
  EXPECT_EQ(CheckInclude(zip, "engine/codecs/Inflate.h"), "");
  EXPECT_EQ(CheckInclude(zip, "engine/formats/bzip2/UnBZip.h"), "");
  EXPECT_NE(CheckInclude(Classify("formats/bzip2/UnBZip.cpp"), "engine/formats/zip/UnZIP.h"), "");
  EXPECT_NE(CheckInclude(zip, "engine/formats/Formats.h"), "");
  EXPECT_EQ(CheckInclude(table, "engine/formats/zip/Zip.h"), "");
  EXPECT_NE(CheckInclude(codec, "engine/component/Base.h"), "");
  EXPECT_NE(CheckInclude(base, "engine/io/Streams.h"), "");
  EXPECT_NE(CheckInclude(base, "common/UnicodeIni.h"), "");
  EXPECT_NE(CheckInclude(base, "engine/misc/Thing.h"), "");
  EXPECT_EQ(CheckInclude(base, "platform/paths.h"), "");
}

TEST(EngineLayers, EveryIncludeKeepsTheLayerOrder) {
  const std::vector<TSource> sources = EngineSources();
  ASSERT_GT(sources.size(), 20u);
  for (const TSource& s : sources) {
    const TUnitPath from = Classify(s.Rel);
    EXPECT_GE(Rank(from.Layer), 0) << s.Rel << " lies in no layer folder";
    for (const auto& [line, name] : s.Includes) {
      const std::string why = CheckInclude(from, name);
      EXPECT_EQ(why, "") << s.Rel << ":" << line << " includes " << name;
    }
  }
}

TEST(EngineLayers, NoUnitsIncludeEachOther) {
  // Unit graph: a unit uses another when one of its files includes the other's header.
  std::map<std::string, std::set<std::string>> uses;
  for (const TSource& s : EngineSources()) {
    const std::string from = Classify(s.Rel).Unit;
    uses[from];
    for (const auto& inc : s.Includes) {
      const auto& name = inc.second;
      if (name.rfind("engine/", 0) != 0) continue;
      const std::string to = Classify(name.substr(7)).Unit;
      if (to != from) uses[from].insert(to);
    }
  }
  for (const std::string& c : qp::test::Circles(uses)) ADD_FAILURE() << "include circle: " << c;
}
