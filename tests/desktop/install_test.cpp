// `cmake --install` into a prefix that belongs to root, then the installed archive manager
// run twice by an ordinary user: its settings go to that user's ~/.config/Quillpack/ and
// are still there at the second start.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/support/TestSupport.h"

using qp::test::ReadFile;
using qp::test::RunProgram;

namespace {

constexpr uid_t kUser = 65534;

bool Have(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

// Runs the installed program as the user until its settings file holds `wanted`, then asks
// it to end (SIGTERM closes the window as the user would) and waits for it.
bool RunUntilSettingsHold(const std::string& program, const std::string& home, const std::string& wanted,
                          int& exitStatus) {
  const std::string folder = home + "/.config/Quillpack";
  const std::string settings = folder + "/qp.config.ini";
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string h = "HOME=" + home, runtime = "XDG_RUNTIME_DIR=" + home + "/run", temp = "TMPDIR=" + home + "/tmp";
    ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env", "-i",
            h.c_str(), runtime.c_str(), temp.c_str(), "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin",
            program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A guard against a program that never gets there; no timing is asserted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool held = false;
  while (!held && std::chrono::steady_clock::now() < deadline) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, 1000) > 0) {
      char buf[4096];
      [[maybe_unused]] const ssize_t n = ::read(watch, buf, sizeof buf);
    }
    held = ReadFile(settings).find(wanted) != std::string::npos;
    int status;
    if (!held && ::waitpid(pid, &status, WNOHANG) == pid) {
      ::close(watch);
      exitStatus = status;
      return false;
    }
  }
  ::close(watch);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  exitStatus = status;
  return held;
}

}  // namespace

TEST(Install, RootOwnedPrefixAndAnOrdinaryUser) {
  const std::string build = QP_BUILD_DIR;
  if (!Have(build + "/bin/qparc") || !Have(build + "/bin/qpreg") || !Have(build + "/bin/qpshell"))
    GTEST_SKIP() << "build the programs target first";
  if (::geteuid() != 0 || !Have("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv";
  qp::test::TempDir dir("qpinstall");
  ::chmod(dir.Path().c_str(), 0755);
  const std::string prefix = dir.Sub("usr");
  std::string log;
  ASSERT_EQ(RunProgram({QP_CMAKE, "--install", build, "--prefix", prefix}, &log), 0) << log;

  // The program folder, the links, the desktop entries, the MIME package and the icon.
  const std::string folder = prefix + "/lib/quillpack";
  for (const char* p : {"qparc", "qpshell", "qpsfx", "qpreg"}) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(Have(folder + "/" + p));
    std::error_code ec;
    EXPECT_EQ(std::filesystem::canonical(prefix + "/bin/" + p, ec), std::filesystem::canonical(folder + "/" + p, ec));
  }
  const std::string entry = prefix + "/share/applications/org.quillpack.qparc.desktop";
  EXPECT_NE(ReadFile(entry).find("\nExec=" + folder + "/qparc %f\n"), std::string::npos) << ReadFile(entry);
  EXPECT_NE(ReadFile(entry).find("application/zip;"), std::string::npos);
  if (Have("/usr/bin/desktop-file-validate"))
    for (const char* e : {"org.quillpack.qparc.desktop", "org.quillpack.qpcloud.desktop"}) {
      std::string out;
      EXPECT_EQ(RunProgram({"/usr/bin/desktop-file-validate", prefix + "/share/applications/" + e}, &out), 0) << out;
    }
  EXPECT_NE(ReadFile(prefix + "/share/mime/packages/org.quillpack.qparc.xml").find("application/x-quillpack-backup"),
            std::string::npos);
  EXPECT_TRUE(qp::test::Exists(prefix + "/share/icons/hicolor/scalable/apps/org.quillpack.qparc.svg"));

  // Run by an ordinary user: the settings live in that user's folder and survive a restart.
  const std::string home = dir.Sub("home");
  for (const std::string& d : {home, home + "/run", home + "/tmp", home + "/.config", home + "/.config/Quillpack"}) {
    ::mkdir(d.c_str(), 0700);
    ASSERT_EQ(::chown(d.c_str(), kUser, kUser), 0);
  }
  int status = 0;
  ASSERT_TRUE(RunUntilSettingsHold(prefix + "/bin/qparc", home, "First=1", status)) << "status " << status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string settings = home + "/.config/Quillpack/qp.config.ini";
  ASSERT_TRUE(RunUntilSettingsHold(prefix + "/bin/qparc", home, "First=0", status)) << "status " << status;
  // Both runs ended on the request and took their temporary folders with them.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(std::filesystem::is_empty(home + "/tmp"));
  const std::string text = ReadFile(settings);
  EXPECT_NE(text.find("AppPath=" + folder + "/qparc"), std::string::npos) << text;
  EXPECT_NE(text.find("Usb=0"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_FALSE(qp::test::Exists(folder + "/qp.config.ini"));
}
