// The scripted program as a whole process of its own (a folder, temporary and runtime
// folders, its questions announced on a pipe), for the tests that drive the real program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/UnicodeIni.h"
#include "tests/app_main/main_test_util.h"

namespace qptest {

// A copy of the scripted program in a folder of its own (its settings live there), with its
// own temporary and runtime folders, and the pipe its questions are announced on.
class TScriptedProcess {
public:
  TScriptedProcess() {
    std::filesystem::copy_file(QP_SCRIPTED_QPARC, dir_.Sub("qparc"));
    ::chmod(dir_.Sub("qparc").c_str(), 0755);
    ::mkdir(runtime_.Path().c_str(), 0700);
  }
  ~TScriptedProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (read_ >= 0) ::close(read_);
  }
  std::string Sub(const std::string& n) const { return dir_.Sub(n); }
  std::string TempFolder() const { return temp_.Path(); }

  void Start(const std::vector<std::string>& args, bool closeOnQuestion) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int w = ::dup(p[1]);  // without close-on-exec
      ::setenv("QP_ANNOUNCE_FD", std::to_string(w).c_str(), 1);
      if (closeOnQuestion) ::setenv("QP_CLOSE_ON_QUESTION", "1", 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("TMPDIR", temp_.Path().c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
      const int err = ::open(dir_.Sub("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      std::vector<std::string> argv = {dir_.Sub("qparc")};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> c;
      for (std::string& a : argv) c.push_back(a.data());
      c.push_back(nullptr);
      ::execv(c[0], c.data());
      ::_exit(127);
    }
    ::close(p[1]);
    read_ = p[0];
  }
  // The next announced question; empty when the program ended (or hung) without one.
  std::string NextQuestion(int timeoutMs = 60000) {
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
  // The exit status, 128 + the signal for a process a signal ended, -1 when it did not end.
  int Wait(int timeoutMs = 60000) {
    // The pipe closes when the process ends; its remaining announcements are kept.
    for (std::string q; !(q = NextQuestion(timeoutMs)).empty();) later_.push_back(q);
    int status = 0;
    for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) != pid_; waited += 20) {
      if (waited > timeoutMs) return -1;
      ::usleep(20000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // What was asked after the process was told to end.
  const std::vector<std::string>& Later() const { return later_; }
  std::string Setting(const char* section, const char* key) const {
    qp::TUnicodeIniFile ini(dir_.Sub("qp.config.ini"));
    return ini.ReadString(section, key, "");
  }
  std::string Stderr() const {
    std::ifstream in(dir_.Sub("stderr"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

private:
  qp::test::TempDir dir_{"qparc-scripted"};
  qp::test::TempDir runtime_{"qparc-run"};
  qp::test::TempDir temp_{"qparc-tmp"};
  pid_t pid_ = -1;
  int read_ = -1;
  std::vector<std::string> later_;
};

// A zip cut before its central directory: its listing asks whether to read it anyway.
inline void MakeCutZip(const std::string& path) {
  qptest::MakeZip(path, {"a.txt=10", "b.txt=10", "c.txt=10"});
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  in.close();
  data.resize(data.find(std::string("PK\x01\x02", 4)));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

}  // namespace qptest
