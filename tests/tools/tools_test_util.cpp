#include "tests/tools/tools_test_util.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "common/SettingsFile.h"
#include "common/UiTexts.h"

namespace qptools {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "tools_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    new QApplication(argc, argv);
    qp::TextTableInitialization();
  }
}

TScratch::TScratch() {
  EnsureApp();
  qp::SettingsIni = std::make_unique<qp::TUnicodeIniFile>(Dir.Path() + "/qp.config.ini");
}

TScratch::~TScratch() { qp::SettingsIni.reset(); }

TFifoWriter::TFifoWriter(const std::string& Path, std::string Block, int Readers) : FPath(Path) {
  if (::mkfifo(Path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + Path);
  ::signal(SIGPIPE, SIG_IGN);  // a reader that closes early must not end the tests
  FWriter = std::thread([this, Block = std::move(Block), Readers] {
    for (int i = 0; i < Readers; ++i) {
      const int fd = ::open(FPath.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      if (FStop) {
        ::close(fd);
        return;
      }
      if (::write(fd, Block.data(), Block.size()) < 0) {
        // the reader went away early
      }
      ::close(fd);
    }
  });
}

TFifoWriter::~TFifoWriter() {
  // A reader of our own lets the writer's open return, so that it sees the stop.
  FStop = true;
  const int reader = ::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  FWriter.join();
  if (reader >= 0) ::close(reader);
}

void Screenshot(QWidget* W, const std::string& Name) {
  const fs::path dir = fs::path(QP_BIN_DIR).parent_path() / "screenshots";
  fs::create_directories(dir);
  W->grab().save(QString::fromStdString((dir / (Name + ".png")).string()));
}

std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(Folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

std::string Hex(const std::string& Bytes) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : Bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

}  // namespace qptools
