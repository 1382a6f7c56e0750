// Small helpers shared by the test programs: scratch folders, whole-file reads and writes,
// deterministic noise, file times and running an outside program without a shell.
#pragma once

#include <arpa/inet.h>
#include <grp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qp::test {

// A private folder below the system's temporary folder, removed with everything in it when
// the object goes (links are removed, never followed). Folders a test made read-only or
// closed are opened again first, so that the removal also works without root.
class TempDir {
 public:
  explicit TempDir(const std::string& Prefix = "qp-test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / (Prefix + "-XXXXXX")).string();
    const char* made = ::mkdtemp(tmpl.data());
    FPath = made ? made : "";
  }
  ~TempDir() {
    if (FPath.empty()) return;
    OpenUp(FPath);
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string Sub(const std::string& Rel) const { return FPath + "/" + Rel; }

 private:
  static void OpenUp(const std::filesystem::path& Dir) {
    ::chmod(Dir.c_str(), 0700);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Dir, ec))
      if (e.is_directory(ec) && !e.is_symlink(ec)) OpenUp(e.path());
  }
  std::string FPath;
};

// A small tmpfs mounted on Point (made when missing) for full-disk and other-file-system
// cases, detached when the object goes. Mounted() is false where the test may not mount
// (no root): such tests skip.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& Point, const std::string& Size) : FPoint(Point) {
    std::error_code ec;
    std::filesystem::create_directories(Point, ec);
    FMounted = ::mount("tmpfs", Point.c_str(), "tmpfs", 0, ("size=" + Size).c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (FMounted) ::umount2(FPoint.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool Mounted() const { return FMounted; }

 private:
  std::string FPoint;
  bool FMounted = false;
};

// The whole file; empty when it cannot be read.
// In a forked child: as root, becomes user and group nobody, so that modes count; false when
// that failed. Other users stay who they are.
inline bool DropRootToNobody() {
  if (::geteuid() != 0) return true;
  const gid_t g = 65534;
  return ::setgroups(1, &g) == 0 && ::setresgid(g, g, g) == 0 && ::setresuid(65534, 65534, 65534) == 0;
}

// A character device that reads as zeros, for tests that give one where a file belongs: as
// root a node of its own at Path (a writer that wrongly replaced it replaces only that),
// otherwise /dev/zero itself, which such a user cannot replace.
inline std::string ZeroDevice(const std::filesystem::path& Path) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return Path.string();
  if (::geteuid() == 0 && ::mknod(Path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) return Path.string();
  return "/dev/zero";
}

// Something that is no file, made at Path where a file belongs: a pipe, a link to Device (from
// ZeroDevice) or a socket. NoFileAsMade tells that it is still there as it was made.
enum class TNoFile { Pipe, Device, Socket };
inline bool MakeNoFile(TNoFile Kind, const std::string& Path, const std::string& Device) {
  if (Kind == TNoFile::Pipe) return ::mkfifo(Path.c_str(), 0600) == 0;
  if (Kind == TNoFile::Device) return ::symlink(Device.c_str(), Path.c_str()) == 0;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || Path.size() >= sizeof a.sun_path) return false;
  Path.copy(a.sun_path, Path.size());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bound;
}
inline bool NoFileAsMade(TNoFile Kind, const std::string& Path, const std::string& Device) {
  struct stat st {};
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (Kind == TNoFile::Pipe) return S_ISFIFO(st.st_mode);
  if (Kind == TNoFile::Socket) return S_ISSOCK(st.st_mode);
  std::error_code ec;
  return S_ISLNK(st.st_mode) && std::filesystem::read_symlink(Path, ec) == Device;
}

// Runs Body in a forked child and gives its exit status; -1 when it had not ended after a
// minute (it is killed then): a run that waits on a pipe for ever shows so.
inline int RunInChild(const std::function<int()>& Body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(Body());
  if (child < 0) return -1;
  int status = 0;
  for (int i = 0; i < 3000 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
    const timespec step{0, 20'000'000};
    ::nanosleep(&step, nullptr);
  }
  if (::waitpid(child, &status, WNOHANG) == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content (the folder must exist).
inline void WriteFile(const std::filesystem::path& Path, std::string_view Data) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

inline void WriteFile(const std::filesystem::path& Path, const std::vector<uint8_t>& Data) {
  WriteFile(Path, std::string_view(reinterpret_cast<const char*>(Data.data()), Data.size()));
}

// As WriteFile, creating the missing folders on the way first.
inline void WriteFileMakingFolders(const std::filesystem::path& Path, std::string_view Data) {
  std::filesystem::create_directories(Path.parent_path());
  WriteFile(Path, Data);
}

inline void WriteFileMakingFolders(const std::filesystem::path& Path, const std::vector<uint8_t>& Data) {
  std::filesystem::create_directories(Path.parent_path());
  WriteFile(Path, Data);
}

inline bool Exists(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0;
}

// Both access and modification time.
inline void SetFileTime(const std::filesystem::path& Path, time_t When) {
  struct utimbuf u {
    When, When
  };
  ::utime(Path.c_str(), &u);
}

// Deterministic bytes that do not compress.
inline std::vector<uint8_t> RandomBytes(size_t N, unsigned Seed = 7) {
  std::mt19937 g(Seed);
  std::vector<uint8_t> v(N);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

struct RunOptions {
  std::string Cwd;                    // the program's folder; empty: this one
  std::optional<std::string> Stdin;   // piped to the program; unset: inherited
  bool CaptureStderr = true;          // standard error is collected with the output
};

// Runs Argv (the program's absolute path first; no shell). Its output is collected and
// handed to Out when given (else dropped); standard error goes with it unless How says not.
// Returns the exit status, -1 when the program did not end normally, 127 when it could not
// be started.
inline int RunProgram(const std::vector<std::string>& Argv, std::string* Out = nullptr, const RunOptions& How = {}) {
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (::pipe(outPipe) != 0) return -1;
  if (How.Stdin && ::pipe(inPipe) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return -1;
  }
  // Made before the fork: a child of a program with threads may not allocate (another
  // thread may have held the allocator's lock at the fork, and the child then waits for ever).
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (How.Stdin) {
      ::dup2(inPipe[0], 0);
      ::close(inPipe[0]);
      ::close(inPipe[1]);
    }
    ::dup2(outPipe[1], 1);
    if (How.CaptureStderr) ::dup2(outPipe[1], 2);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    if (!How.Cwd.empty() && ::chdir(How.Cwd.c_str()) != 0) ::_exit(127);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (How.Stdin) {
    ::close(inPipe[0]);
    if (!How.Stdin->empty()) (void)!::write(inPipe[1], How.Stdin->data(), How.Stdin->size());
    ::close(inPipe[1]);
  }
  ::close(outPipe[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(outPipe[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(outPipe[0]);
  if (Out) *Out = std::move(text);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A sample archive written by another program, by its path below the shared sample folder
// (../shared/testdata): the shared copy when present (the full set), else the repository's
// copy under tests/fixtures/samples (the few a fresh clone's tests need). A folder resolves
// the same way, so listing it gives the full set or the repository's few.
inline std::string SamplePath(const std::string& Rel) {
  const std::string shared = std::string(QP_TESTDATA) + "/" + Rel;
  if (::access(shared.c_str(), F_OK) == 0) return shared;
  const std::string own = std::string(QP_SOURCE_DIR) + "/tests/fixtures/samples/" + Rel;
  return ::access(own.c_str(), F_OK) == 0 ? own : shared;
}

// Empty when every named sample is found, else the message a test skips with.
inline std::string MissingSamples(const std::vector<std::string>& Rels) {
  std::string missing;
  for (const std::string& r : Rels)
    if (::access(SamplePath(r).c_str(), F_OK) != 0) missing += (missing.empty() ? "" : ", ") + r;
  return missing.empty() ? missing : "sample not found in ../shared/testdata or tests/fixtures/samples: " + missing;
}

// The benchmark driver, which the build puts in bench/ beside the test programs' tests/.
inline std::string QpbenchPath() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  return (std::filesystem::path(self).parent_path().parent_path() / "bench" / "qpbench").string();
}

// A helper server started as a child process that prints its port on its first line; it is
// stopped (by its own id) when the object goes. Port is 0 when it could not start.
class TServerChild {
 public:
  explicit TServerChild(const std::vector<std::string>& Argv) {
    int out[2];
    if (Argv.empty() || pipe(out) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    FPid = fork();
    if (FPid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    FPort = line.empty() ? 0 : std::atoi(line.c_str());
  }
  ~TServerChild() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  TServerChild(const TServerChild&) = delete;
  TServerChild& operator=(const TServerChild&) = delete;
  int Port() const { return FPort; }

 private:
  pid_t FPid = -1;
  int FPort = 0;
};

// A loopback port that nothing listens on.
inline int ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace qp::test

// Skips the test when a named sample is missing (a clone without the shared sample folder).
#define QP_NEED_SAMPLES(...)                                                              \
  do {                                                                                    \
    const std::string qpMissing_ = qp::test::MissingSamples({__VA_ARGS__});              \
    if (!qpMissing_.empty()) GTEST_SKIP() << qpMissing_;                                  \
  } while (0)
