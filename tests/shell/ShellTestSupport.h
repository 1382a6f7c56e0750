// What the shell helper's tests share: the application object, pictures of windows, a
// scratch folder with its own settings folder, archives made by the peer programs and
// trees of extracted files to compare.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/SettingsFile.h"
#include "engine/base/DriverHelpers.h"
#include "platform/launch.h"
#include "shell/MainAdd.h"
#include "shell/ShellVerbs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace qp::shell::test {

namespace fs = std::filesystem;

inline void EnsureApp() {
  // The offscreen platform warns about every window it cannot size to its hints.
  static const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("propagateSizeHints"))) return;
        if (previous) previous(type, context, message);
      });
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

inline void Screenshot(QWidget* w, const std::string& name) {
  QDir().mkpath(QStringLiteral(QP_SCREENSHOTS));
  w->grab().save(QStringLiteral(QP_SCREENSHOTS) + QLatin1Char('/') + QString::fromStdString(name) + ".png");
}

inline bool Have(const std::string& tool) { return !platform::FindProgram(tool).empty(); }

// Relative path -> content of every file below a folder; folders as "name/" -> "", links as
// "-> target" (never followed).
inline std::map<std::string, std::string> Tree(const std::string& dir) { return qp::test::TreeContents(dir, true); }

// Only the files of a tree (some peers make no entries for folders).
inline std::map<std::string, std::string> Files(const std::map<std::string, std::string>& tree) {
  std::map<std::string, std::string> f;
  for (const auto& [k, v] : tree)
    if (k.back() != '/') f[k] = v;
  return f;
}

// Runs a peer program in a folder; true when it ended with 0.
inline bool Peer(const std::vector<std::string>& argv, const std::string& cwd) {
  std::string out;
  const std::string program = platform::FindProgram(argv[0]);
  if (program.empty()) return false;
  std::vector<std::string> a = argv;
  a[0] = program;
  const int rc = qp::test::RunProgram(a, &out, {cwd, std::string(), true});
  if (rc != 0) ADD_FAILURE() << argv[0] << " failed (" << rc << "): " << out;
  return rc == 0;
}

// Waits (at most a minute) until every process this one adopted or started has ended;
// their exit codes in `codes`. False when one is still running then (it is killed).
inline bool WaitForDescendants(std::vector<int>* codes = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      if (codes) codes->push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      continue;
    }
    if (pid < 0) return errno == ECHILD;
    if (std::chrono::steady_clock::now() > until) {
      std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
      for (int c; children >> c;) ::kill(c, SIGKILL);
      return false;
    }
    // Woken by the next child's end (or after a tenth of a second, when another thread
    // took the signal).
    const timespec tenth{0, 100'000'000};
    ::sigtimedwait(&chld, nullptr, &tenth);
  }
}

// Starts a program with its output dropped and does not wait (WaitForDescendants does).
inline void Launch(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid != 0) return;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// The arguments after "--" on this program's command line (a child run).
inline QStringList ChildArguments() {
  std::ifstream cmdline("/proc/self/cmdline");
  QStringList args;
  bool after = false;
  for (std::string a; std::getline(cmdline, a, '\0');) {
    if (after) args << QString::fromStdString(a);
    after = after || a == "--";
  }
  return args;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    RegisterShellVerbs();
    for (const char* d : {"config", "src", "in", "out"}) fs::create_directories(Root.Sub(d));
    SaveEnv("XDG_CONFIG_HOME", Root.Sub("config"));
    SetProgramFolder(QP_BIN_DIR);
    savedLibraryFolder_ = qp::outside::ArchiverLibraryFolder();
    qp::outside::SetArchiverLibraryFolder(QP_BIN_DIR "/");
  }
  void TearDown() override {
    qp::outside::SetArchiverLibraryFolder(savedLibraryFolder_);
    SetProgramFolder("");
    for (auto& [name, value] : savedEnv_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void SaveEnv(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  // A small tree of files below src/ (the content of the archives).
  void MakeSource() {
    qp::test::WriteFileMakingFolders(Root.Sub("src/readme.txt"), "read me\n");
    qp::test::WriteFileMakingFolders(Root.Sub("src/docs/guide.txt"), std::string(5000, 'g') + "\n");
    qp::test::WriteFileMakingFolders(Root.Sub("src/docs/deep/data.bin"), std::string(3000, '\x01') + "xyz");
  }

  // Runs the shell helper in this process as the program would, up to the end of the verb.
  // Set-up of the form (seams) goes in `prepare`.
  std::unique_ptr<TfrmMainAdd> RunShell(const QStringList& args,
                                        const std::function<void(TfrmMainAdd&)>& prepare = {}) {
    auto form = std::make_unique<TfrmMainAdd>();
    form->StartProgram = [this](const std::string& program, const std::vector<std::string>& a) {
      Started.push_back(program);
      for (const std::string& s : a) Started.push_back(s);
      return true;
    };
    if (prepare) prepare(*form);
    form->FormCreate(args);
    form->Timer1Timer();
    return form;
  }

  qp::test::TempDir Root{"qp-shell"};
  std::vector<std::string> Started;  // program and arguments of every start, in a row

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
  std::string savedLibraryFolder_;
};

}  // namespace qp::shell::test
