// Shared pieces of the tools tests: the Qt application, a settings file of the test's own,
// the screenshot folder and small file helpers.
#pragma once

#include <QString>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

class QWidget;

namespace qptools {

namespace fs = std::filesystem;
using qp::test::ReadFile;
using qp::test::RunProgram;
using qp::test::WriteFile;

void EnsureApp();
// A scratch folder with a settings file of its own installed as the process's SettingsIni;
// both are gone when the object goes.
struct TScratch {
  TScratch();
  ~TScratch();
  qp::test::TempDir Dir{"qptools"};
  std::string operator/(const std::string& Name) const { return Dir.Path() + "/" + Name; }
  std::string Path() const { return Dir.Path(); }
};

// Saves a picture of the widget under build/screenshots/<name>.png.
void Screenshot(QWidget* W, const std::string& Name);

// A named pipe at `Path` whose writer thread, for each reader that opens it (at most
// `Readers`), writes `Block` and closes: code that reads a pipe as a file gets a short file
// instead of hanging. Code that refuses the pipe never opens it; the destructor releases the
// waiting writer.
class TFifoWriter {
 public:
  TFifoWriter(const std::string& Path, std::string Block, int Readers = 8);
  ~TFifoWriter();

 private:
  std::string FPath;
  std::atomic<bool> FStop{false};
  std::thread FWriter;
};

// Names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& Folder);
std::string Hex(const std::string& Bytes);

}  // namespace qptools

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
