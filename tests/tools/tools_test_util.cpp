#include "tests/tools/tools_test_util.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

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
