// qpsfx: the self-extractor builder. One optional parameter: the archive.
#include <QApplication>

#include "common/DialogSeam.h"
#include "sfx/MainSfx.h"

int SfxBuilderMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(qp::sfx::SfxAppTitle));
  qp::sfx::TfrmMainSfx window(QApplication::arguments().mid(1));
  window.show();
  return QApplication::exec();
}

int main(int argc, char** argv) { return SfxBuilderMain(argc, argv); }
