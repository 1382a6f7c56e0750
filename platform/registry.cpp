/*
 * Keeps one key-value tree per root in a text file, loaded whole for each lookup and stored whole
 * after a change. Lookups search their own loaded copy and take no file lock. Changes go through
 * Update, which wraps load, change and store in a lock on a side file, so that two writers do not
 * overwrite each other's work. The in-process mutex guards only the path overrides, not the trees.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/RegistryText.h"
#include "platform/fileops.h"

namespace qp::platform {

namespace {

using TKey = TRegistryKey;

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
// The reference leads to shared state, so callers hold Lock() while they read or assign it.
std::string& Override(RegistryRoot Root) {
  static std::string user, machine;
  return Root == RegistryRoot::CurrentUser ? user : machine;
}

std::vector<TKey> Load(const std::string& File) {
  std::ifstream in(File);
  return ParseRegistryText(in);
}

bool Store(const std::string& File, const std::vector<TKey>& Keys) {
  const std::string text = RegistryText(Keys);
  const std::size_t slash = File.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // The folder is made one level at a time.
    std::string dir;
    // Starting at 1 skips the root slash: "/a/b/registry" makes "/a" at i = 2 and "/a/b" at i = 4.
    // Results are ignored because existing folders fail too.
    for (std::size_t i = 1; i <= slash; ++i) {
      if (i == slash || File[i] == '/') {
        dir = File.substr(0, i);
        ::mkdir(dir.c_str(), 0700);
      }
    }
  }
  return WriteFileReplacing(File, text.data(), text.size());
}

// Only the key asked for is normalized, so stored paths must already be in normal form. The
// pointer leads into Keys and is invalid once Keys grows.
TKey* Find(std::vector<TKey>& Keys, const std::string& Key) {
  const std::string want = RegistryLower(RegistryNormalKey(Key));
  for (TKey& k : Keys)
    if (RegistryLower(k.Path) == want) return &k;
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
  // Loading comes after locking, so Change sees what the previous holder stored.
  std::vector<TKey> keys = Load(file);
  bool ok = true;
  // A Change that returns false leaves the file untouched, and that counts as success.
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
  // A relative XDG_CONFIG_HOME is treated as if unset.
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
  const std::string path = RegistryNormalKey(Key);
  if (path.empty()) return true;
  return Update(Root, [&](std::vector<TKey>& Keys) {
    bool changed = false;
    // Parents come before children: for "A\B", i = 1 adds "A" and i = 3 adds "A\B"; parts already
    // there are kept.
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
  for (const TRegistryValue& v : k->Values) {
    if (RegistryLower(v.Name) == RegistryLower(Name)) {
      Value = v.Data;
      return true;
    }
  }
  return false;
}

bool RegistryWriteString(RegistryRoot Root, const std::string& Key, const std::string& Name, const std::string& Value) {
  // The key is made in an update of its own, so the lock is taken twice and the key is searched
  // for again below.
  if (!RegistryCreateKey(Root, Key)) return false;
  return Update(Root, [&](std::vector<TKey>& Keys) {
    TKey* k = Find(Keys, Key);
    if (!k) return false;
    for (TRegistryValue& v : k->Values) {
      if (RegistryLower(v.Name) == RegistryLower(Name)) {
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
    for (const TRegistryValue& v : k->Values) names.push_back(v.Name);
  return names;
}

}  // namespace qp::platform
