// qpsfx as the user starts it, with differences for the tests that end a whole process: the
// program's folder is the build's, OK is pressed once the window shows, each question is
// announced ("box <first line>") on the descriptor QP_ANNOUNCE_FD names before it waits as
// usual, and a started test run is announced ("started") instead of run. With
// QP_YES_THEN_SIGNAL set to a signal's number, the first question is answered Yes and the
// program sends itself that signal, so that the build goes on with the request pending.
#include <signal.h>
#include <unistd.h>

#include <QDialog>
#include <QMessageBox>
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
  const char* signalText = std::getenv("QP_YES_THEN_SIGNAL");
  const int yesThenSignal = signalText ? std::atoi(signalText) : 0;
  qp::SetDialogResponder([fd, yesThenSignal, first = true](const qp::TDialogRequest& r) mutable {
    Announce(fd, (QStringLiteral("box ") + r.text.section(QLatin1Char('\n'), 0, 0)).toStdString());
    if (yesThenSignal && first) {
      first = false;
      ::raise(yesThenSignal);
      return int(QMessageBox::Yes);
    }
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
