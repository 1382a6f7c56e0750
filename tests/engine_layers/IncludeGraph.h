// What the layering tests read of the sources: every quoted #include of each file below a
// folder, and the circles of a graph of units.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace qp::test {

struct TIncludes {
  std::string Path;                                   // below the folder read: "io/Streams.cpp"
  std::vector<std::pair<int, std::string>> Includes;  // line number, quoted name
};

// The .h, .cpp and .c files below Root/Folder, sorted by path; paths are relative to Base.
inline std::vector<TIncludes> ReadIncludes(const std::filesystem::path& Folder,
                                           const std::filesystem::path& Base) {
  namespace fs = std::filesystem;
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<TIncludes> out;
  if (!fs::is_directory(Folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(Folder)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
    TIncludes s;
    s.Path = fs::relative(e.path(), Base).generic_string();
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (std::regex_search(line, m, include)) s.Includes.emplace_back(n, m[1].str());
    }
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(),
            [](const TIncludes& a, const TIncludes& b) { return a.Path < b.Path; });
  return out;
}

// Every circle of a graph, each as "a -> b -> a", found by a depth-first walk: a unit met
// again while still on the path closes one.
inline std::vector<std::string> Circles(const std::map<std::string, std::set<std::string>>& Uses) {
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path, found;
  std::function<void(const std::string&)> visit = [&](const std::string& u) {
    state[u] = 1;
    path.push_back(u);
    const auto it = Uses.find(u);
    if (it != Uses.end())
      for (const std::string& v : it->second) {
        if (state[v] == 1) {
          std::string c;
          for (auto p = std::find(path.begin(), path.end(), v); p != path.end(); ++p)
            c += *p + " -> ";
          found.push_back(c + v);
        } else if (state[v] == 0) {
          visit(v);
        }
      }
    path.pop_back();
    state[u] = 2;
  };
  for (const auto& entry : Uses)
    if (state[entry.first] == 0) visit(entry.first);
  return found;
}

}  // namespace qp::test
