// qpsfx as the user starts it, with differences for the tests that end a whole process: the
// program's folder is the build's, OK is pressed once the window shows, each question is
// announced ("box <first line>") on the descriptor QP_ANNOUNCE_FD names before it waits as
// usual, and a started test run is announced ("started") instead of run.
#include <unistd.h>

#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "sfx/MainSfx.h"
#include "sfx/SfxMain.h"

namespace {

void Announce(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* fdText = std::getenv("QP_ANNOUNCE_FD");
  const int fd = fdText ? std::atoi(fdText) : -1;
  qp::SetProgramFolder(QP_BIN_DIR "/");
  qp::SetDialogResponder([fd](const qp::TDialogRequest& r) {
    Announce(fd, (QStringLiteral("box ") + r.text.section(QLatin1Char('\n'), 0, 0)).toStdString());
    auto* dialog = qobject_cast<QDialog*>(r.dialog);
    return dialog ? dialog->exec() : int(QDialog::Rejected);
  });
  return qp::sfx::SfxBuilderMain(argc, argv, [fd](qp::sfx::TfrmMainSfx& w) {
    w.StartProgram = [fd](const std::vector<std::string>&) {
      Announce(fd, "started");
      return true;
    };
    QTimer::singleShot(0, &w, [&w] { w.btnOk->click(); });
  });
}
