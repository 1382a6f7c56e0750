/*
 * Starts a child program with posix_spawn and talks to it over descriptors that the object owns.
 * Start comes first; WriteStdin and CloseStdin then feed the child, and Pump hands its output to a
 * sink until the output channels have closed and the child has been reaped. Reap collects the exit
 * status for both Pump and Terminate. StartDetached runs the same cycle on a thread of its own.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace qp::platform {

namespace {

// The environment with the caller's entries put in (same name: replaced).
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& Set) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& s : Set)
      if (s.substr(0, s.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), Set.begin(), Set.end());
  return env;
}

// The pointers lead into Strings, which must outlive them and stay unchanged; the closing null is
// the end mark posix_spawn needs.
std::vector<char*> Pointers(std::vector<std::string>& Strings) {
  std::vector<char*> p;
  for (std::string& s : Strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (Running()) Terminate(200);
  CloseFd(FStdin);
  CloseFd(FOut);
  CloseFd(FErr);
}

void ChildProcess::CloseFd(int& Fd) {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

bool ChildProcess::Start(const SpawnOptions& Options) {
  // posix_spawn does not search PATH, hence the absolute program; an object whose FPid is set
  // takes no second child.
  if (FPid > 0 || Options.Program.empty() || Options.Program[0] != '/') {
    errno = EINVAL;
    return false;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  const auto closeAll = [&] {
    for (int* p : {in, out, err})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) ::close(p[i]);
  };
  // A socket for standard input: writes to a child that has gone fail with EPIPE instead of
  // raising SIGPIPE in the caller's process.
  if (Options.StdinChannel && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0 || (!Options.MergeStderr && ::pipe2(err, O_CLOEXEC) != 0)) {
    const int e = errno;
    closeAll();
    errno = e;
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (Options.StdinChannel)
    posix_spawn_file_actions_adddup2(&fa, in[1], 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, Options.MergeStderr ? out[1] : err[1], 2);
  if (!Options.WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, Options.WorkDir.c_str());
  // Must come after the dup2 actions, which still need the descriptors that this closes.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with the default signal dispositions and an empty mask.
  sigset_t all, none;
  // Ignored signals and the mask would otherwise pass through exec into the child.
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                      (Options.NewSession ? POSIX_SPAWN_SETSID : 0));

  std::vector<std::string> argv;
  argv.push_back(Options.Program);
  argv.insert(argv.end(), Options.Args.begin(), Options.Args.end());
  std::vector<std::string> env = BuildEnvironment(Options.SetEnv);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);
  pid_t pid = -1;
  // The error comes as the return value, not in errno.
  const int rc = ::posix_spawn(&pid, Options.Program.c_str(), &fa, &attr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    closeAll();
    errno = rc;
    return false;
  }
  FPid = pid;
  FReaped = false;
  FExitCode = -1;
  FSignal = 0;
  // The parent gives up the child's ends. A write end left open here would keep the output pipes
  // from reaching end of file, and Finish would not return.
  if (Options.StdinChannel) {
    ::close(in[1]);
    FStdin = in[0];
  }
  ::close(out[1]);
  FOut = out[0];
  if (!Options.MergeStderr) {
    ::close(err[1]);
    FErr = err[0];
  }
  return true;
}

bool ChildProcess::WriteStdin(const void* Data, std::size_t Size) {
  const auto* p = static_cast<const char*>(Data);
  while (Size > 0 && FStdin >= 0) {
    const ssize_t n = ::send(FStdin, p, Size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    Size -= static_cast<std::size_t>(n);
  }
  return Size == 0;
}

void ChildProcess::CloseStdin() {
  if (FStdin >= 0) ::shutdown(FStdin, SHUT_WR);
  CloseFd(FStdin);
}

// Returns false just while the child still runs. An exit with 3 sets FExitCode to 3; death by
// SIGKILL leaves it at -1 and sets FSignal to 9. A waitpid error other than EINTR also counts as
// reaped, so callers do not loop on it.
bool ChildProcess::Reap(bool Block) {
  if (FPid <= 0 || FReaped) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(FPid, &status, Block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  FReaped = true;
  if (r == FPid && WIFEXITED(status)) {
    FExitCode = WEXITSTATUS(status);
  } else if (r == FPid && WIFSIGNALED(status)) {
    FExitCode = -1;
    FSignal = WTERMSIG(status);
  }
  return true;
}

// True means call again; false means that the child has been reaped or that none was started. Each
// call reads a ready channel once, up to 16384 bytes.
bool ChildProcess::Pump(int TimeoutMs, const OutputSink& Sink) {
  if (FPid <= 0) return false;
  if (FOut < 0 && FErr < 0) {
    // Output closed: only the end is left to wait for.
    if (TimeoutMs < 0) return !Reap(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Reap(false)) {
      if (std::chrono::steady_clock::now() >= until) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  pollfd fds[2];
  int n = 0;
  if (FOut >= 0) fds[n++] = {FOut, POLLIN, 0};
  if (FErr >= 0) fds[n++] = {FErr, POLLIN, 0};
  const int r = ::poll(fds, static_cast<nfds_t>(n), TimeoutMs);
  if (r < 0 && errno != EINTR) {
    CloseFd(FOut);
    CloseFd(FErr);
    return true;
  }
  char buf[16384];
  for (int i = 0; i < n && r > 0; ++i) {
    // A hang-up can come with data still in the pipe, so the channel is not closed on it but read,
    // over further calls, until read returns 0.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      if (Sink) Sink(fds[i].fd == FOut ? 1 : 2, buf, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      if (fds[i].fd == FOut)
        CloseFd(FOut);
      else
        CloseFd(FErr);
    }
  }
  if (FOut < 0 && FErr < 0) return !Reap(true);
  return true;
}

int ChildProcess::Finish(const OutputSink& Sink) {
  while (Pump(-1, Sink)) {
  }
  return FExitCode;
}

// Asks with SIGTERM, checks every 5 ms and sends SIGKILL once GraceMs has passed. Until it is
// reaped the child keeps its pid, so SIGKILL cannot reach another process. Unread output is lost.
void ChildProcess::Terminate(int GraceMs) {
  if (!Running()) return;
  ::kill(FPid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(GraceMs);
  while (!Reap(false)) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(FPid, SIGKILL);
      Reap(true);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CloseFd(FStdin);
  CloseFd(FOut);
  CloseFd(FErr);
}

bool StartDetached(const std::string& Program, const std::vector<std::string>& Args) {
  auto child = std::make_shared<ChildProcess>();
  SpawnOptions o;
  o.Program = Program;
  o.Args = Args;
  o.MergeStderr = true;
  if (!child->Start(o)) return false;
  // The thread's copy of `child` keeps the object alive. Reading the output, though it is thrown
  // away, keeps the child from blocking on a full pipe, and the wait leaves no zombie.
  std::thread([child] { child->Finish(nullptr); }).detach();
  return true;
}

}  // namespace qp::platform
