#include "shellext/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <vector>

namespace qp::shellext {

namespace {

struct TKey {
  std::string Path;
  std::vector<std::pair<std::string, std::string>> Values;
};

std::mutex& FileLock() {
  static std::mutex m;
  return m;
}
std::string& MachineFile() {
  static std::string file;
  return file;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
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

// Undoes Escape from position from up to the first unescaped stop character (npos: the end);
// returns where it stopped.
std::size_t Unescape(const std::string& s, std::size_t from, char stop, std::string& out) {
  static const std::string codes = "enrb", plain = "=\n\r[";
  std::size_t i = from;
  for (; i < s.size() && s[i] != stop; ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const std::size_t k = codes.find(s[++i]);
      out += k == std::string::npos ? s[i] : plain[k];
    } else {
      out += s[i];
    }
  }
  return i;
}

std::vector<TKey> Load(const std::string& file) {
  std::vector<TKey> keys;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string path;
      Unescape(line.substr(1, line.size() - 2), 0, '\0', path);
      keys.push_back({path, {}});
    } else if (!keys.empty()) {
      std::string name, value;
      const std::size_t eq = Unescape(line, 0, '=', name);
      if (eq == line.size()) continue;
      Unescape(line, eq + 1, '\0', value);
      keys.back().Values.emplace_back(name, value);
    }
  }
  return keys;
}

// Replaces the file whole through a new file beside it.
bool Store(const std::string& file, const std::vector<TKey>& keys) {
  std::string text;
  for (const TKey& k : keys) {
    text += "[" + Escape(k.Path) + "]\n";
    for (const auto& [name, value] : k.Values) text += Escape(name) + "=" + Escape(value) + "\n";
  }
  std::string temp = file + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), file.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::string NormalKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Runs change on the loaded tree under the stand-in's lock and stores the tree when change
// says it changed.
template <class F>
bool Update(F change) {
  std::lock_guard<std::mutex> g(FileLock());
  const std::string file = MachineRegistryFile();
  // Folders made on the way are readable by everyone: every user's host reads the machine root.
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
    ::mkdir(file.substr(0, slash).c_str(), 0755);
  const int lock = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  std::vector<TKey> keys = Load(file);
  const bool ok = !change(keys) || Store(file, keys);
  ::close(lock);
  return ok;
}

}  // namespace

std::string MachineRegistryFile() {
  const std::string& set = MachineFile();
  return set.empty() ? "/etc/xdg/Quillpack/registry" : set;
}

void SetMachineRegistryFile(const std::string& file) {
  std::lock_guard<std::mutex> g(FileLock());
  MachineFile() = file;
}

bool RegWriteString(const std::string& key, const std::string& name, const std::string& value) {
  const std::string path = NormalKey(key);
  return Update([&](std::vector<TKey>& keys) {
    TKey* found = nullptr;
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i != path.size() && path[i] != '\\') continue;
      const std::string part = Lower(path.substr(0, i));
      found = nullptr;
      for (TKey& k : keys)
        if (Lower(k.Path) == part) found = &k;
      if (!found) {
        keys.push_back({path.substr(0, i), {}});
        found = &keys.back();
      }
    }
    for (auto& [n, v] : found->Values) {
      if (Lower(n) == Lower(name)) {
        v = value;
        return true;
      }
    }
    found->Values.emplace_back(name, value);
    return true;
  });
}

bool RegDeleteKey(const std::string& key) {
  const std::string path = Lower(NormalKey(key));
  return Update([&](std::vector<TKey>& keys) {
    const std::size_t before = keys.size();
    std::erase_if(keys, [&](const TKey& k) {
      const std::string p = Lower(k.Path);
      return p == path || (p.size() > path.size() && p.compare(0, path.size(), path) == 0 && p[path.size()] == '\\');
    });
    return keys.size() != before;
  });
}

}  // namespace qp::shellext
