#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/fileops.h"

namespace qp::platform {

namespace {

struct TValue {
  std::string Name, Data;
};
struct TKey {
  std::string Path;
  std::vector<TValue> Values;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::string& Override(RegistryRoot Root) {
  static std::string user, machine;
  return Root == RegistryRoot::CurrentUser ? user : machine;
}

std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// "a\\b\\" and "\\a\\b" name the same key as "a\\b".
std::string NormalKey(const std::string& Key) {
  std::string out;
  for (char c : Key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string Escape(const std::string& S) {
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

std::string Unescape(const std::string& S) {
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

std::vector<TKey> Load(const std::string& File) {
  std::vector<TKey> keys;
  std::ifstream in(File);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[' && line.back() == ']') {
      keys.push_back({NormalKey(Unescape(line.substr(1, line.size() - 2))), {}});
    } else if (!keys.empty()) {
      // The first unescaped "=" ends the name.
      std::size_t eq = std::string::npos;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
          ++i;
          continue;
        }
        if (line[i] == '=') {
          eq = i;
          break;
        }
      }
      if (eq != std::string::npos) keys.back().Values.push_back({Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1))});
    }
  }
  return keys;
}

bool Store(const std::string& File, const std::vector<TKey>& Keys) {
  std::ostringstream out;
  for (const TKey& k : Keys) {
    out << '[' << Escape(k.Path) << "]\n";
    for (const TValue& v : k.Values) out << Escape(v.Name) << '=' << Escape(v.Data) << '\n';
  }
  const std::string text = out.str();
  const std::size_t slash = File.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // The folder is made one level at a time.
    std::string dir;
    for (std::size_t i = 1; i <= slash; ++i) {
      if (i == slash || File[i] == '/') {
        dir = File.substr(0, i);
        ::mkdir(dir.c_str(), 0700);
      }
    }
  }
  return WriteFileReplacing(File, text.data(), text.size());
}

TKey* Find(std::vector<TKey>& Keys, const std::string& Key) {
  const std::string want = Lower(NormalKey(Key));
  for (TKey& k : Keys)
    if (Lower(k.Path) == want) return &k;
  return nullptr;
}

// Runs Change on the loaded tree under an exclusive lock on "<file>.lock" and stores it when
// Change returns true.
template <class F>
bool Update(RegistryRoot Root, F Change) {
  const std::string file = RegistryFile(Root);
  const std::string lockName = file + ".lock";
  const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  std::vector<TKey> keys = Load(file);
  bool ok = true;
  if (Change(keys)) ok = Store(file, keys);
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

std::string RegistryFile(RegistryRoot Root) {
  {
    std::lock_guard<std::mutex> g(Lock());
    if (!Override(Root).empty()) return Override(Root);
  }
  if (Root == RegistryRoot::LocalMachine) return "/etc/xdg/Quillpack/registry";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/Quillpack/registry";
}

void SetRegistryFile(RegistryRoot Root, const std::string& Path) {
  std::lock_guard<std::mutex> g(Lock());
  Override(Root) = Path;
}

bool RegistryKeyExists(RegistryRoot Root, const std::string& Key) {
  std::vector<TKey> keys = Load(RegistryFile(Root));
  return Find(keys, Key) != nullptr;
}

bool RegistryCreateKey(RegistryRoot Root, const std::string& Key) {
  const std::string path = NormalKey(Key);
  if (path.empty()) return true;
  return Update(Root, [&](std::vector<TKey>& Keys) {
    bool changed = false;
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i == path.size() || path[i] == '\\') {
        const std::string part = path.substr(0, i);
        if (!Find(Keys, part)) {
          Keys.push_back({part, {}});
          changed = true;
        }
      }
    }
    return changed;
  });
}

bool RegistryReadString(RegistryRoot Root, const std::string& Key, const std::string& Name, std::string& Value) {
  std::vector<TKey> keys = Load(RegistryFile(Root));
  const TKey* k = Find(keys, Key);
  if (!k) return false;
  for (const TValue& v : k->Values) {
    if (Lower(v.Name) == Lower(Name)) {
      Value = v.Data;
      return true;
    }
  }
  return false;
}

bool RegistryWriteString(RegistryRoot Root, const std::string& Key, const std::string& Name, const std::string& Value) {
  if (!RegistryCreateKey(Root, Key)) return false;
  return Update(Root, [&](std::vector<TKey>& Keys) {
    TKey* k = Find(Keys, Key);
    if (!k) return false;
    for (TValue& v : k->Values) {
      if (Lower(v.Name) == Lower(Name)) {
        v.Data = Value;
        return true;
      }
    }
    k->Values.push_back({Name, Value});
    return true;
  });
}

std::vector<std::string> RegistryValueNames(RegistryRoot Root, const std::string& Key) {
  std::vector<TKey> keys = Load(RegistryFile(Root));
  std::vector<std::string> names;
  if (const TKey* k = Find(keys, Key))
    for (const TValue& v : k->Values) names.push_back(v.Name);
  return names;
}

}  // namespace qp::platform
