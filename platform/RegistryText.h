// The text form of the registry stand-in's file, header only so that the context-menu
// library (which links nothing of ours) writes exactly what the stand-in reads: "[key path]"
// lines, each followed by "name=value" lines; "\", "=", "[" and line breaks inside key
// paths, names and values are escaped.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace qp::platform {

struct TRegistryValue {
  std::string Name, Data;
};
struct TRegistryKey {
  std::string Path;
  std::vector<TRegistryValue> Values;
};

inline std::string RegistryLower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// "a\\b\\" and "\\a\\b" name the same key as "a\\b".
inline std::string RegistryNormalKey(const std::string& Key) {
  std::string out;
  for (char c : Key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

inline std::string RegistryEscape(const std::string& S) {
  std::string out;
  for (char c : S) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '=': out += "\\e"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '[': out += "\\b"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string RegistryUnescape(const std::string& S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\' || i + 1 == S.size()) {
      out += S[i];
      continue;
    }
    switch (S[++i]) {
      case 'e': out += '='; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '['; break;
      default: out += S[i];
    }
  }
  return out;
}

inline std::vector<TRegistryKey> ParseRegistryText(std::istream& In) {
  std::vector<TRegistryKey> keys;
  for (std::string line; std::getline(In, line);) {
    if (!line.empty() && line[0] == '[' && line.back() == ']') {
      keys.push_back({RegistryNormalKey(RegistryUnescape(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    if (keys.empty()) continue;
    // The first unescaped "=" ends the name.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\') {
        ++i;
      } else if (line[i] == '=') {
        keys.back().Values.push_back({RegistryUnescape(line.substr(0, i)), RegistryUnescape(line.substr(i + 1))});
        break;
      }
    }
  }
  return keys;
}

inline std::string RegistryText(const std::vector<TRegistryKey>& Keys) {
  std::string text;
  for (const TRegistryKey& k : Keys) {
    text += "[" + RegistryEscape(k.Path) + "]\n";
    for (const TRegistryValue& v : k.Values) text += RegistryEscape(v.Name) + "=" + RegistryEscape(v.Data) + "\n";
  }
  return text;
}

}  // namespace qp::platform
