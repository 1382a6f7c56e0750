/*
 * Edits a text registry by rewriting it whole. Each write or delete goes through Update, which
 * takes the mutex and then a lock file, loads the tree, lets a callback change it and stores it
 * only if the callback returns true. Store swaps in a finished file by rename, so a reader sees
 * the old text or the new, not half of one.
 */
#include "shellext/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/RegistryText.h"

namespace qp::shellext {

namespace {

using qp::platform::RegistryLower;
using qp::platform::RegistryNormalKey;
using qp::platform::TRegistryKey;

std::mutex& FileLock() {
  static std::mutex m;
  return m;
}
std::string& MachineFile() {
  static std::string file;
  return file;
}

std::vector<TRegistryKey> Load(const std::string& file) {
  std::ifstream in(file);
  return qp::platform::ParseRegistryText(in);
}

// Replaces the file whole through a new file beside it.
bool Store(const std::string& file, const std::vector<TRegistryKey>& keys) {
  const std::string text = qp::platform::RegistryText(keys);
  std::string temp = file + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone, and other users must be able to read the
  // registry.
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The call stands before "&& ok" so that it runs even after a failed write; for close below this
  // keeps the descriptor from leaking. Syncing before the rename puts the data on disk before the
  // name points to it.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), file.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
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
  // The lock has its own file because Store's rename replaces the registry file, and a lock held
  // on the old one would no longer keep others out.
  const int lock = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (lock < 0) return false;
  ::flock(lock, LOCK_EX);
  std::vector<TRegistryKey> keys = Load(file);
  // A callback that changed nothing counts as success and leaves the file untouched.
  const bool ok = !change(keys) || Store(file, keys);
  ::close(lock);
  return ok;
}

}  // namespace

// Takes no lock itself: Update calls it with FileLock held, and locking that mutex twice would
// deadlock.
std::string MachineRegistryFile() {
  const std::string& set = MachineFile();
  return set.empty() ? "/etc/xdg/Quillpack/registry" : set;
}

void SetMachineRegistryFile(const std::string& file) {
  std::lock_guard<std::mutex> g(FileLock());
  MachineFile() = file;
}

bool RegWriteString(const std::string& key, const std::string& name, const std::string& value) {
  const std::string path = RegistryNormalKey(key);
  return Update([&](std::vector<TRegistryKey>& keys) {
    TRegistryKey* found = nullptr;
    // Visits each prefix that ends at a backslash, then the whole path: "A\B" gives "A", then
    // "A\B". Missing parents are thus added before their child, and found ends at the full key.
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i != path.size() && path[i] != '\\') continue;
      const std::string part = RegistryLower(path.substr(0, i));
      // Looked up afresh for each prefix, since push_back may move the elements an older pointer
      // refers to.
      found = nullptr;
      for (TRegistryKey& k : keys)
        if (RegistryLower(k.Path) == part) found = &k;
      if (!found) {
        keys.push_back({path.substr(0, i), {}});
        found = &keys.back();
      }
    }
    for (auto& v : found->Values) {
      if (RegistryLower(v.Name) == RegistryLower(name)) {
        v.Data = value;
        return true;
      }
    }
    found->Values.push_back({name, value});
    return true;
  });
}

bool RegDeleteKey(const std::string& key) {
  const std::string path = RegistryLower(RegistryNormalKey(key));
  return Update([&](std::vector<TRegistryKey>& keys) {
    const std::size_t before = keys.size();
    std::erase_if(keys, [&](const TRegistryKey& k) {
      const std::string p = RegistryLower(k.Path);
      // The backslash test keeps siblings apart: deleting "a\b" takes "a\b\c" but leaves "a\bc".
      return p == path || (p.size() > path.size() && p.compare(0, path.size(), path) == 0 && p[path.size()] == '\\');
    });
    return keys.size() != before;
  });
}

}  // namespace qp::shellext
