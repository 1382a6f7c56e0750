// Stands in for the main program's start-up dispatcher in tests: runs one command-line form
// of the tools in a process of its own and ends with the status the form gives.
//   qptools_cli <settings file> -md5 <file> | <file.qpe> | <script.qpb>
#include <QApplication>
#include <QFileInfo>

#include "app/tools/Tools.h"
#include "common/SettingsFile.h"
#include "common/UiTexts.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  qp::TextTableInitialization();
  qp::SettingsIni = std::make_unique<qp::TUnicodeIniFile>(argv[1]);
  qp::tools::InitTools();
  const QString p1 = QString::fromLocal8Bit(argv[2]);
  int status = 0;
  if (p1 == "-md5" && argc == 4) {
    qp::tools::ShowChecksumTool(QString::fromLocal8Bit(argv[3]));
  } else if (p1.endsWith(".qpe")) {
    qp::tools::ShowDecryptDialog(p1);
  } else if (p1.endsWith(".qpb")) {
    status = qp::tools::RunBackupScriptFromCommandLine(p1);
  } else {
    status = 2;
  }
  qp::tools::ReleaseTools();
  qp::SettingsIni.reset();
  return status;
}
