// Single instance: a second start hands its command line to the running window through a
// per-user socket. Real processes of the program (a copy in a folder of its own, so that
// its settings stay there) and the hand-over component itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>

#include "app/OneInstance.h"
#include "common/UnicodeIni.h"
#include "tests/app_main/main_test_util.h"

using namespace qp;

namespace {

// A copy of the program with its own settings file and runtime folder.
class TProgramCopy {
public:
  TProgramCopy() {
    std::filesystem::copy_file(QP_BIN_DIR "/qparc", dir_.Sub("qparc"));
    ::chmod(dir_.Sub("qparc").c_str(), 0755);
    ::mkdir(runtime_.Path().c_str(), 0700);
    ::mkdir(TempBase().c_str(), 0700);
  }
  ~TProgramCopy() {
    for (pid_t p : pids_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  std::string Settings() const { return dir_.Sub("qp.config.ini"); }
  // The socket of the instances on a display ("" for none).
  std::string Socket(const std::string& display = "") const {
    return runtime_.Path() + "/quillpack/" + TOneInstanceEx::SocketNameFor(QString::fromStdString(display), {}).toStdString();
  }
  std::string Sub(const std::string& n) const { return dir_.Sub(n); }

  pid_t Start(const std::vector<std::string>& args, const std::string& display = "") {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("WAYLAND_DISPLAY");
      if (display.empty()) ::unsetenv("DISPLAY");
      else ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
      ::setenv("TMPDIR", TempBase().c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      std::vector<std::string> argv = {dir_.Sub("qparc")};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> c;
      for (std::string& a : argv) c.push_back(a.data());
      c.push_back(nullptr);
      ::execv(c[0], c.data());
      ::_exit(127);
    }
    pids_.push_back(pid);
    return pid;
  }
  // Waits for a process's end; -1 when it did not end in time.
  int Wait(pid_t pid, int timeoutMs = 20000) {
    QElapsedTimer t;
    t.start();
    int status = 0;
    while (t.elapsed() < timeoutMs) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(20000);
    }
    return -1;
  }
  std::string Setting(const char* section, const char* key) const {
    TUnicodeIniFile ini(Settings());
    return ini.ReadString(section, key, "");
  }
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) const {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > timeoutMs) return false;
      ::usleep(20000);
    }
    return true;
  }
  std::string RuntimeDir() const { return runtime_.Path(); }
  // The copy's TMPDIR, where it makes its private temporary folder.
  std::string TempBase() const { return dir_.Sub("tmp"); }
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(TempBase())) names.push_back(e.path().filename().string());
    return names;
  }

private:
  qp::test::TempDir dir_{"qparc-copy"};
  qp::test::TempDir runtime_{"qparc-run"};
  std::vector<pid_t> pids_;
};

bool IsSocket(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A socket file left by a process that ended (bound, never listened on, closed).
void MakeStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

}  // namespace

TEST(SingleInstance, SecondProcessHandsOverToTheFirst) {
  TProgramCopy p;
  qp::test::WriteFile(p.Settings(), "[Asso]\nAsso=0\n[Tip]\nTip=2\n[Misc]\nReuse=1\n");
  const std::string zip = p.Sub("a name with spaces | and a bar.zip");
  qptest::MakeZip(zip, {"inside.txt=3"});
  const pid_t first = p.Start({});
  ASSERT_TRUE(p.WaitFor([&] { return IsSocket(p.Socket()); })) << "the first instance never listened";
  const std::string widthBefore = p.Setting("Position", "MainWidth");
  const pid_t second = p.Start({zip});
  EXPECT_EQ(p.Wait(second), 0);  // handed over and ended
  EXPECT_EQ(p.Setting("Position", "MainWidth"), widthBefore);  // without writing the window's settings
  ASSERT_TRUE(p.WaitFor([&] { return p.Setting("Mru", "0") == zip; })) << "the first instance did not open it";
  ::kill(first, SIGTERM);
  EXPECT_EQ(p.Wait(first), 0);
  EXPECT_FALSE(p.Setting("Position", "MainWidth").empty());  // closed as the user would
  EXPECT_EQ(p.TempLeftovers(), std::vector<std::string>{});  // neither left a temporary folder
}

TEST(SingleInstance, HandsOverOnlyToAWindowOnTheSameDisplay) {
  TProgramCopy p;
  qp::test::WriteFile(p.Settings(), "[Asso]\nAsso=0\n[Tip]\nTip=2\n[Misc]\nReuse=1\n");
  const std::string zip = p.Sub("other display.zip");
  qptest::MakeZip(zip, {"inside.txt=3"});
  const pid_t first = p.Start({}, ":57");
  ASSERT_TRUE(p.WaitFor([&] { return IsSocket(p.Socket(":57")); })) << "the first instance never listened";
  // A start on another display keeps its own window and answers the starts of its display.
  const pid_t other = p.Start({zip}, ":58");
  ASSERT_TRUE(p.WaitFor([&] { return IsSocket(p.Socket(":58")); })) << "the start on :58 handed over";
  ASSERT_TRUE(p.WaitFor([&] { return p.Setting("Mru", "0") == zip; }));
  // Another screen of the first display is that display: the start hands over and ends.
  const pid_t again = p.Start({zip}, ":57.0");
  EXPECT_EQ(p.Wait(again), 0);
  for (pid_t pid : {other, first}) {
    ::kill(pid, SIGTERM);
    EXPECT_EQ(p.Wait(pid), 0);
  }
}

TEST(SingleInstance, SocketNamesByDisplay) {
  const struct {
    const char* x11;
    const char* wayland;
    const char* name;
  } cases[] = {
      {"", "", "qparc"},
      {":57", "", "qparc-x_3a57-w"},
      {":57.0", "", "qparc-x_3a57-w"},
      {":57.1", "", "qparc-x_3a57-w"},
      {":58", "", "qparc-x_3a58-w"},
      {"localhost:10.0", "", "qparc-xlocalhost_3a10-w"},
      {"", "wayland-0", "qparc-x-wwayland-0"},
      {":0", "wayland-0", "qparc-x_3a0-wwayland-0"},
      {"../../x:1", "", "qparc-x.._2f.._2fx_3a1-w"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TOneInstanceEx::SocketNameFor(QString::fromUtf8(c.x11), QString::fromUtf8(c.wayland)),
              QString::fromUtf8(c.name))
        << c.x11 << " " << c.wayland;
  // A long name stays short enough for a socket's path, and differs from its neighbour's.
  const QString a = TOneInstanceEx::SocketNameFor(QString(200, QLatin1Char('a')) + QStringLiteral(":1"), {});
  const QString b = TOneInstanceEx::SocketNameFor(QString(200, QLatin1Char('a')) + QStringLiteral(":2"), {});
  EXPECT_LE(a.size(), 48 + 6);
  EXPECT_NE(a, b);
}

TEST(SingleInstance, TheComponentAgainstARunningProgram) {
  qptest::EnsureApp();
  TProgramCopy p;
  qp::test::WriteFile(p.Settings(), "[Asso]\nAsso=0\n[Tip]\nTip=2\n[Misc]\nReuse=0\n");
  const pid_t first = p.Start({});
  ASSERT_TRUE(p.WaitFor([&] { return IsSocket(p.Socket()); }));
  // Reuse off in the running instance: a new start runs on by itself.
  TOneInstanceEx client(nullptr, QString::fromStdString(p.Socket()));
  EXPECT_FALSE(client.Loaded({QStringLiteral("x")}));
  EXPECT_FALSE(client.IsFirstInstance());  // the name is taken: it does not answer others
  EXPECT_TRUE(IsSocket(p.Socket()));
  ::kill(first, SIGTERM);
  EXPECT_EQ(p.Wait(first), 0);
}

TEST(SingleInstance, SocketsItMustNotUse) {
  qptest::EnsureApp();
  qp::test::TempDir runtime("qparc-sock");
  const std::string folder = runtime.Path() + "/q";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/qparc";
  {
    // A stale socket of this user is recovered: the new instance listens there.
    MakeStaleSocket(path);
    ASSERT_TRUE(IsSocket(path));
    TOneInstanceEx one(nullptr, QString::fromStdString(path));
    EXPECT_FALSE(one.Loaded({}));
    EXPECT_TRUE(one.IsFirstInstance());
  }
  ::unlink(path.c_str());
  {
    // Something else at the socket's name is neither used nor removed.
    qp::test::WriteFile(path, "not a socket");
    TOneInstanceEx one(nullptr, QString::fromStdString(path));
    EXPECT_FALSE(one.Loaded({}));
    EXPECT_FALSE(one.IsFirstInstance());
    EXPECT_EQ(qp::test::ReadFile(path), "not a socket");
  }
  ::unlink(path.c_str());
  if (::getuid() == 0) {
    // A socket that belongs to another user is never connected to or replaced.
    MakeStaleSocket(path);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    TOneInstanceEx one(nullptr, QString::fromStdString(path));
    EXPECT_FALSE(one.Loaded({}));
    EXPECT_FALSE(one.IsFirstInstance());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    ::unlink(path.c_str());
    // A folder that another user owns or may enter is not used at all.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_FALSE(TOneInstanceEx::PrivateFolderReady(QString::fromStdString(folder)));
    TOneInstanceEx open(nullptr, QString::fromStdString(path));
    EXPECT_FALSE(open.Loaded({}));
    EXPECT_FALSE(open.IsFirstInstance());
    ::chmod(folder.c_str(), 0700);
  }
}

TEST(SingleInstance, AnotherUserCannotReachTheSocket) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  qptest::EnsureApp();
  qp::test::TempDir runtime("qparc-peer");
  ::chmod(runtime.Path().c_str(), 0755);
  const std::string folder = runtime.Path() + "/q";
  ::mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/qparc";
  TOneInstanceEx server(nullptr, QString::fromStdString(path));
  server.Enabled = true;
  bool switched = false;
  server.OnSwitch = [&switched](const QStringList&) { switched = true; };
  ASSERT_FALSE(server.Loaded({}));
  ASSERT_TRUE(server.IsFirstInstance());
  std::string out;
  const int rc = qp::test::RunProgram(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
       "import socket, sys\n"
       "s = socket.socket(socket.AF_UNIX)\n"
       "try:\n    s.connect(sys.argv[1])\nexcept OSError:\n    sys.exit(3)\n"
       "sys.exit(0)\n",
       path},
      &out);
  EXPECT_EQ(rc, 3) << out;
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(switched);
}

// A termination request that comes while the window is still being made (right when its
// private temporary folder appears) ends the program as a closed window does; it used to end
// it on the spot with that folder left behind.
TEST(SingleInstance, TerminationDuringStartUpRemovesTheTempFolder) {
  TProgramCopy p;
  qp::test::WriteFile(p.Settings(), "[Asso]\nAsso=0\n[Tip]\nTip=2\n[Misc]\nReuse=1\n");
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, p.TempBase().c_str(), IN_CREATE | IN_ONLYDIR), 0);
  const pid_t pid = p.Start({});
  // A guard against a program that never gets there; no timing is asserted.
  pollfd w{watch, POLLIN, 0};
  const bool made = ::poll(&w, 1, 60000) > 0;
  ::close(watch);
  ASSERT_TRUE(made) << "no temporary folder was made";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(p.Wait(pid), 0);
  EXPECT_FALSE(p.Setting("Position", "MainWidth").empty());  // closed as the user would
  EXPECT_EQ(p.TempLeftovers(), std::vector<std::string>{});
}
