#include "cloud/app/CloudCompanion.h"

#include <QApplication>

#include "cloud/app/CloudMain.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/TerminationSignals.h"

namespace qp::cloud {

int CloudCompanionMain(int argc, char** argv, const std::function<void(TfrmCloudMain&)>& prepare) {
  IgnoreFileSizeSignal();
  QApplication app(argc, argv);
  SetProgramTitle(QStringLiteral("Quillpack"));
  TSettingsRule rule;
  rule.FileName = "qpc.config.ini";
  rule.LimitedFileName.clear();
  const TSettingsLocation where = LocateSettingsFile(ProgramPath(), PerUserConfigBase(), rule);
  // By their bytes: Qt's own decoding would replace each stray byte of a file's name.
  TfrmCloudMain window(NameArguments(argc, argv), where.FileName);
  // A kill or a logout ends the program through a cancel of the transfer in work: killed
  // outright, a download left its partial file in the user's folder.
  CatchTerminationSignals(&app, [&window] { window.EndOnTerminationRequest(); });
  if (prepare) prepare(window);
  window.ShowAtStart();
  return app.exec();
}

}  // namespace qp::cloud
