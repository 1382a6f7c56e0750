// qpcloud: the cloud companion. Without arguments it manages the cloud profiles; with a file,
// a left and a top position it opens there and uploads that file on the next Upload.
#include <QApplication>

#include "cloud/app/CloudMain.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qp::SetProgramTitle(QStringLiteral("Quillpack"));
  qp::TSettingsRule rule;
  rule.FileName = "qpc.config.ini";
  rule.LimitedFileName.clear();
  const qp::TSettingsLocation where = qp::LocateSettingsFile(qp::ProgramPath(), qp::PerUserConfigBase(), rule);
  QStringList args = QApplication::arguments();
  args.removeFirst();
  qp::cloud::TfrmCloudMain window(args, where.FileName);
  window.ShowAtStart();
  return app.exec();
}
