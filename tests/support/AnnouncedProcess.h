// A whole program run as a child process for tests that end it from outside: its own
// temporary folder, the environment the test gives, and a pipe on which the program (a
// scripted copy) announces the points the test waits for, one line each, before it waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qp::test {

class TAnnouncedProcess {
 public:
  TAnnouncedProcess() { ::mkdir(runtime_.Path().c_str(), 0700); }
  ~TAnnouncedProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (read_ >= 0) ::close(read_);
  }
  TAnnouncedProcess(const TAnnouncedProcess&) = delete;
  TAnnouncedProcess& operator=(const TAnnouncedProcess&) = delete;

  // A file-size limit (bytes) the program starts under, as a shell's ulimit -f sets it; 0: none.
  rlim_t FileSizeLimit = 0;
  // The program's TMPDIR: empty after every run that ended by itself.
  std::string TempFolder() const { return temp_.Path(); }
  std::string Output() const { return ReadFile(log_.Sub("output")); }

  // Starts argv[0] with argv; the announcements come on the descriptor QP_ANNOUNCE_FD names.
  // `env` adds to the environment (offscreen, own TMPDIR and runtime folder already set).
  void Start(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {},
             const std::string& cwd = {}) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    // Everything the child needs is made before the fork: a child of a program with threads
    // may not allocate (another thread may have held the allocator's lock at the fork).
    const int w = ::dup(p[1]);  // without close-on-exec, for the program
    std::vector<std::pair<std::string, std::string>> set = {{"QP_ANNOUNCE_FD", std::to_string(w)},
                                                            {"QT_QPA_PLATFORM", "offscreen"},
                                                            {"TMPDIR", temp_.Path()},
                                                            {"XDG_RUNTIME_DIR", runtime_.Path()}};
    for (const auto& [name, value] : env) {
      auto same = std::find_if(set.begin(), set.end(), [&](const auto& e) { return e.first == name; });
      if (same != set.end()) same->second = value;
      else set.emplace_back(name, value);
    }
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      const bool replaced =
          std::any_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; });
      if (!replaced && name != "DISPLAY" && name != "WAYLAND_DISPLAY") envText.push_back(entry);
    }
    for (const auto& [name, value] : set) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = argv;
    std::vector<char*> c;
    for (std::string& s : a) c.push_back(s.data());
    c.push_back(nullptr);
    const std::string output = log_.Sub("output");
    pid_ = ::fork();
    if (pid_ == 0) {
      // Signals as a desktop starts a program: none ignored, none blocked.
      for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      if (FileSizeLimit > 0) {
        const rlimit limit{FileSizeLimit, FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execve(c[0], c.data(), envp.data());
      ::_exit(127);
    }
    ::close(w);
    ::close(p[1]);
    read_ = p[0];
  }

  // The next announced line; empty when the program ended (or hung) without one.
  std::string NextLine(int timeoutMs = 60000) {
    std::string line;
    for (;;) {
      pollfd f{read_, POLLIN, 0};
      if (::poll(&f, 1, timeoutMs) <= 0) return {};
      char c;
      if (::read(read_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }
  void Signal(int sig) const { ::kill(pid_, sig); }
  // What was announced between the last NextLine and the end (Wait).
  const std::vector<std::string>& Later() const { return later_; }
  // The exit status, 128 + the signal for a process a signal ended, -1 when it did not end.
  int Wait(int timeoutMs = 60000) {
    // The pipe closes when the process ends; its remaining announcements are kept.
    for (std::string line; !(line = NextLine(timeoutMs)).empty();) later_.push_back(line);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > until) return -1;
      const timespec step{0, 20'000'000};
      ::nanosleep(&step, nullptr);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  TempDir log_{"qp-proc-log"};
  TempDir runtime_{"qp-proc-run"};
  TempDir temp_{"qp-proc-tmp"};
  pid_t pid_ = -1;
  int read_ = -1;
  std::vector<std::string> later_;
};

}  // namespace qp::test
