#include "sfx/SfxMain.h"

#include <QApplication>

#include "common/ByteNames.h"
#include "common/TerminationSignals.h"
#include "sfx/MainSfx.h"

namespace qp::sfx {

int SfxBuilderMain(int argc, char** argv, const std::function<void(TfrmMainSfx&)>& prepare) {
  IgnoreFileSizeSignal();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(SfxAppTitle));
  // By their bytes: Qt's own decoding would replace each stray byte of an archive's name.
  TfrmMainSfx window(NameArguments(argc, argv));
  // A kill or a logout closes the window as the user would, also from an open question, so
  // the private temporary folder and the stub's copy go; killed outright they stayed, and a
  // build cut short left its new program half written beside the archive. A build under way
  // (it takes no events) stops at its next step and removes what it began (the window's
  // check), then nothing more is asked.
  CatchTerminationSignals(&app, [&window] {
    window.close();
    QCoreApplication::exit(0);
  });
  if (prepare) prepare(window);
  window.show();
  return QApplication::exec();
}

}  // namespace qp::sfx
