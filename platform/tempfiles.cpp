#include "platform/tempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qp::platform {
namespace {

struct Remembered {
  std::string path;
  dev_t dev;
  ino_t ino;
};

std::mutex g_remLock;
std::vector<Remembered> g_remembered;

std::string RandomText(size_t n) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[32];
  if (n > sizeof bytes) n = sizeof bytes;
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(bytes + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Cannot happen on a supported kernel; O_EXCL still settles any collision.
      for (size_t i = got; i < n; ++i) bytes[i] = static_cast<unsigned char>(rand());
      break;
    }
    got += static_cast<size_t>(r);
  }
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kChars[bytes[i] % (sizeof kChars - 1)];
  return s;
}

std::string WithSlash(const std::string& folder) {
  if (folder.empty()) return "./";
  return folder.back() == '/' ? folder : folder + "/";
}

// Removes the entry `name` inside the open folder `parentFd`; folders are entered with
// O_NOFOLLOW so that a link is removed as a link and never followed. A loop, not a recursion,
// and at most kOpenLevels folders open at once: a hostile archive extracted here can hold
// folders tens of thousands of levels deep. A folder deeper than that is found again through
// "..", checked by device and inode; if the tree moved meanwhile, removal stops there.
bool RemoveAt(int parentFd, const char* name) {
  constexpr std::size_t kOpenLevels = 64;
  struct stat st;
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name, 0) == 0;
  struct TLevel {
    TLevel(std::string N, const struct stat& S) : Name(std::move(N)), Dev(S.st_dev), Ino(S.st_ino) {}
    std::string Name;
    dev_t Dev;
    ino_t Ino;
    int Fd = -1;  // kept open while a folder below is being removed (near the top only)
    bool Listed = false;
    std::vector<std::string> Left;  // entries still to remove
  };
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
  std::vector<TLevel> path;
  path.emplace_back(name, st);
  for (;;) {
    TLevel& top = path.back();
    if (!top.Listed) {
      top.Listed = true;
      const int listFd = dup(fd);
      if (DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr) {
        while (dirent* e = readdir(d))
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) top.Left.emplace_back(e->d_name);
        closedir(d);
      } else if (listFd >= 0) {
        close(listFd);
      }
    }
    bool descended = false;
    while (!descended && !top.Left.empty()) {
      const std::string child = std::move(top.Left.back());
      top.Left.pop_back();
      struct stat cs;
      if (fstatat(fd, child.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(cs.st_mode)) {
        unlinkat(fd, child.c_str(), 0);
        continue;
      }
      const int childFd = openat(fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0) {
        unlinkat(fd, child.c_str(), AT_REMOVEDIR);
        continue;
      }
      if (path.size() <= kOpenLevels) {
        top.Fd = fd;
      } else {
        close(fd);
      }
      path.emplace_back(child, cs);
      fd = childFd;
      descended = true;
    }
    if (descended) continue;
    // This folder is empty now: back to its parent, which removes it.
    const std::string leaf = std::move(path.back().Name);
    path.pop_back();
    if (path.empty()) {
      close(fd);
      return unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR) == 0;
    }
    TLevel& up = path.back();
    int upFd = up.Fd;
    up.Fd = -1;
    if (upFd < 0) {
      upFd = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat us;
      if (upFd < 0 || fstat(upFd, &us) != 0 || us.st_dev != up.Dev || us.st_ino != up.Ino) {
        if (upFd >= 0) close(upFd);
        close(fd);
        for (const TLevel& l : path)
          if (l.Fd >= 0) close(l.Fd);
        return false;
      }
    }
    close(fd);
    unlinkat(upFd, leaf.c_str(), AT_REMOVEDIR);
    fd = upFd;
  }
}

// The private folders are "quillpack-" and six characters. The program that owns one keeps
// the folder itself locked for as long as it runs, and marks it with an owner file only once
// it holds that lock: a marked folder that someone else can lock has lost its owner.
constexpr char kFolderPrefix[] = "quillpack-";
constexpr size_t kFolderRandomLength = 6;
constexpr char kOwnerFile[] = ".owner";

int LockOwnFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const int mark = openat(fd, kOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark >= 0) {
      close(mark);
      return fd;
    }
  }
  close(fd);
  return -1;
}

// Removes this user's private folders under `base` whose program has ended without removing
// them (killed, or crashed).
void RemoveAbandonedTempFolders(const std::string& base) {
  const int bfd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (bfd < 0) return;
  DIR* d = fdopendir(bfd);
  if (!d) {
    close(bfd);
    return;
  }
  std::vector<std::string> abandoned;
  const size_t prefixLength = sizeof kFolderPrefix - 1;
  while (dirent* e = readdir(d)) {
    if (std::strlen(e->d_name) != prefixLength + kFolderRandomLength ||
        std::strncmp(e->d_name, kFolderPrefix, prefixLength) != 0)
      continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      continue;
    const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A folder without the owner file is not known to be ours and stays.
    struct stat mark;
    if (fstatat(fd, kOwnerFile, &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
      abandoned.emplace_back(e->d_name);
    close(fd);
  }
  for (const auto& name : abandoned) RemoveAt(dirfd(d), name.c_str());
  closedir(d);
}

pid_t g_exitHookPid = 0;

void CleanupAtExit() {
  // A forked child that exits must not remove what belongs to its parent.
  if (getpid() != g_exitHookPid) return;
  RemoveRememberedTempFiles();
  ProcessTempFolder().Cleanup();
}

}  // namespace

std::string SystemTempBase() {
  const char* t = std::getenv("TMPDIR");
  if (t && t[0] == '/') {
    struct stat st;
    if (stat(t, &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string s = t;
      while (s.size() > 1 && s.back() == '/') s.pop_back();
      return s;
    }
  }
  return "/tmp";
}

PrivateTempFolder::PrivateTempFolder(std::string base) : FBase(std::move(base)) {}

PrivateTempFolder::~PrivateTempFolder() { Cleanup(); }

std::string PrivateTempFolder::Path() {
  std::lock_guard<std::mutex> lock(FLock);
  // A folder removed under a running program (a cleaner of old temporary files, or a
  // TMPDIR that was removed) is made again rather than handed out; so is one of another user
  // (a forked child that took another identity cannot write into its parent's).
  struct stat st;
  if (!FPath.empty() && (lstat(FPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())) {
    FPath.clear();
    FTried = false;
  }
  if (!FTried) {
    FTried = true;
    std::string base = FBase.empty() ? SystemTempBase() : FBase;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    RemoveAbandonedTempFolders(base);
    std::string templ = (base == "/" ? std::string() : base) + "/" + kFolderPrefix + "XXXXXX";
    if (mkdtemp(templ.data())) {  // mkdtemp makes it with mode 0700
      FPath = templ;
      if (FOwnerFd >= 0) close(FOwnerFd);
      FOwnerFd = LockOwnFolder(FPath);
    }
  }
  return FPath;
}

bool RemoveTree(const std::string& path) {
  if (path.empty()) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  const int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (pfd < 0) return false;
  const bool gone = RemoveAt(pfd, leaf.c_str());
  close(pfd);
  return gone;
}

void PrivateTempFolder::Cleanup() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FPath.empty()) return;
  RemoveTree(FPath);
  FPath.clear();
  FTried = false;  // a later use makes a fresh folder
  if (FOwnerFd >= 0) close(FOwnerFd);
  FOwnerFd = -1;
}

PrivateTempFolder& ProcessTempFolder() {
  static PrivateTempFolder* folder = [] {
    auto* f = new PrivateTempFolder();  // lives to the end; removed by the exit hook
    g_exitHookPid = getpid();
    std::atexit(CleanupAtExit);
    return f;
  }();
  return *folder;
}

std::string PrivateTempDir() { return ProcessTempFolder().Path(); }

int CreateTempFileIn(const std::string& folder, const std::string& prefix, const std::string& suffix,
                     std::string& name) {
  const std::string dir = WithSlash(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = dir + prefix + RandomText(8) + suffix;
    const int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

std::string CreateTempFolderIn(const std::string& parent, const std::string& prefix) {
  const std::string dir = WithSlash(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = dir + prefix + RandomText(8);
    if (mkdir(candidate.c_str(), 0700) == 0) return candidate;
    if (errno != EEXIST) break;
  }
  return {};
}

void RememberTempFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_remLock);
  g_remembered.push_back({path, st.st_dev, st.st_ino});
}

void ForgetTempFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_remLock);
  for (auto it = g_remembered.begin(); it != g_remembered.end(); ++it) {
    if (it->path == path) {
      g_remembered.erase(it);
      return;
    }
  }
}

void RemoveRememberedTempFiles() {
  std::lock_guard<std::mutex> lock(g_remLock);
  for (const auto& r : g_remembered) {
    struct stat st;
    if (lstat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == r.dev &&
        st.st_ino == r.ino)
      unlink(r.path.c_str());
  }
  g_remembered.clear();
}

}  // namespace qp::platform
