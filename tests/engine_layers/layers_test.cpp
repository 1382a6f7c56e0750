// The engine's layer folders: every #include in engine/ points at its own folder or one
// before it, a format folder uses another format only where the format itself builds on it,
// no two units include each other, directly or round about, and no routine declared in a
// layer is defined in one above it (a call up that no include shows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
  std::string Text;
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
      s.Text += line + '\n';
    }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const TSource& a, const TSource& b) { return a.Rel < b.Rel; });
  return out;
}

// Routines and objects with linkage that a file names at namespace scope, outside unnamed
// namespaces: those it only declares and those it defines. Only statements that start in the
// first column count (members and bodies are indented here), so this reads the code's layout,
// not C++ at large.
struct TScopeNames {
  std::set<std::string> Declared;
  std::set<std::string> Defined;
};

TScopeNames NamespaceScopeNames(const std::string& Text) {
  static const std::regex routine(R"re(^(?:inline\s+|constexpr\s+|extern\s+(?:"C"\s+)?)*[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\()re");
  static const std::regex object(R"re(^(extern\s+(?:"C"\s+)?)?(?:const\s+)?[A-Za-z_][\w:<>]*\s+([A-Za-z_]\w*)\s*([;{=]))re");
  static const std::regex skip(R"re(^(?:static|return|using|typedef|namespace|class|struct|enum|union|template|friend|if|else|for|while|switch|case|default|delete|goto)\b)re");
  static const std::regex opensUnnamed(R"(^namespace\s*\{)");
  static const std::regex closesNamespace(R"(^\}\s*//\s*namespace)");
  TScopeNames out;
  bool unnamed = false;
  std::size_t pos = 0;
  while (pos < Text.size()) {
    const std::size_t end = std::min(Text.find('\n', pos), Text.size());
    const std::string line = Text.substr(pos, end - pos);
    if (std::regex_search(line, opensUnnamed)) unnamed = true;
    if (unnamed && std::regex_search(line, closesNamespace)) unnamed = false;
    std::smatch m;
    if (!unnamed && !line.empty() && (std::isalpha(static_cast<unsigned char>(line[0])) || line[0] == '_') &&
        !std::regex_search(line, skip)) {
      if (std::regex_search(line, m, routine)) {
        // A declaration ends in ';' before any '{' outside the parameter list.
        int depth = 0;
        char ends = 0;
        for (std::size_t i = pos + static_cast<std::size_t>(m.position(1)); i < Text.size() && !ends; ++i) {
          const char c = Text[i];
          if (c == '(') ++depth;
          if (c == ')') --depth;
          if (depth == 0 && (c == ';' || c == '{')) ends = c;
        }
        (ends == '{' ? out.Defined : out.Declared).insert(m[1].str());
      } else if (std::regex_search(line, m, object)) {
        (m[1].matched && m[3].str() == ";" ? out.Declared : out.Defined).insert(m[2].str());
      }
    }
    pos = end + 1;
  }
  return out;
}

// "<header> declares <name>, defined above in <source>" for every routine or object that a
// header declares without defining and that only a file of a higher layer defines.
std::vector<std::string> CallsUp(const std::vector<TSource>& Sources) {
  std::map<std::string, std::vector<std::string>> definedIn;  // name -> files
  for (const TSource& s : Sources)
    for (const std::string& n : NamespaceScopeNames(s.Text).Defined) definedIn[n].push_back(s.Rel);
  std::vector<std::string> out;
  for (const TSource& h : Sources) {
    if (fs::path(h.Rel).extension() != ".h") continue;
    const TScopeNames names = NamespaceScopeNames(h.Text);
    for (const std::string& n : names.Declared) {
      if (names.Defined.count(n) || !definedIn.count(n)) continue;
      bool atOrBelow = false;
      std::string above;
      for (const std::string& f : definedIn[n]) {
        if (Rank(Classify(f).Layer) > Rank(Classify(h.Rel).Layer))
          above = f;
        else
          atOrBelow = true;
      }
      if (!atOrBelow && !above.empty()) out.push_back(h.Rel + " declares " + n + ", defined above in " + above);
    }
  }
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
  EXPECT_NE(CheckInclude(Classify("formats/ace/UnACE2.cpp"), "archivers/unace/unace.h"), "");
}

TEST(EngineLayers, ACallUpIsFoundWhereNoIncludeShowsIt) {
  struct TCase {
    const char* What;
    std::vector<TSource> Sources;
    std::size_t Found;
  };
  const std::string seam = "#pragma once\nclass TUnBase;\nstd::unique_ptr<TUnBase> CreateExtractorOf(TArcType Type);\n"
                           "extern const TArcDirSteps ZipDirSteps;\n";
  const std::string table =
      "std::unique_ptr<TUnBase> CreateExtractorOf(TArcType Type) {\n  return nullptr;\n}\n"
      "const TArcDirSteps ZipDirSteps{ZipStart,\n                              ZipHeader};\n";
  const std::vector<TCase> cases = {
      {"routine and object declared in read/, defined in formats/",
       {{"read/FormatSeam.h", {}, seam}, {"formats/Formats.cpp", {}, table}}, 2},
      {"defined in the header's own layer", {{"read/FormatSeam.h", {}, seam}, {"read/FormatSeam.cpp", {}, table}}, 0},
      {"a namesake in an unnamed namespace above",
       {{"read/FormatSeam.h", {}, seam}, {"formats/Formats.cpp", {}, "namespace {\n\n" + table + "\n}  // namespace\n"}},
       0},
      {"a member of the same name above",
       {{"read/FormatSeam.h", {}, seam},
        {"formats/Formats.cpp", {}, "std::unique_ptr<TUnBase> TTable::CreateExtractorOf(TArcType T) {\n}\n"}},
       0},
      {"a declaration written over two lines",
       {{"read/FormatSeam.h", {}, "bool ExtractsNested(TArcType Type,\n                    int Depth);\n"},
        {"formats/Formats.cpp", {}, "bool ExtractsNested(TArcType Type,\n                    int Depth) {\n}\n"}},
       1},
  };
  for (const TCase& c : cases) EXPECT_EQ(CallsUp(c.Sources).size(), c.Found) << c.What;
}

TEST(EngineLayers, NothingDeclaredInALayerIsDefinedAboveIt) {
  for (const std::string& c : CallsUp(EngineSources())) ADD_FAILURE() << c;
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
