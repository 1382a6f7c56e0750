// The archive manager as it starts from the desktop, with one difference for the tests that
// drive a whole process: each question is announced on the descriptor QP_ANNOUNCE_FD names
// ("box <text>" or "dialog <name>", one line) before it is shown and waits as usual. When
// QP_CLOSE_ON_QUESTION is set, the main window is closed from inside the first question's wait
// and that question turned down.
#include <unistd.h>

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Main.h"
#include "common/DialogSeam.h"

int main(int argc, char** argv) {
  // A crash is to end this process, not to wait for someone to read its report.
  if (argc == 3 && std::strcmp(argv[1], "--crash-report") == 0) {
    ::unlink(argv[2]);
    return 1;
  }
  const char* fdText = std::getenv("QP_ANNOUNCE_FD");
  const int fd = fdText ? std::atoi(fdText) : -1;
  const bool closeOnQuestion = std::getenv("QP_CLOSE_ON_QUESTION") != nullptr;
  qp::SetDialogResponder([fd, closeOnQuestion](const qp::TDialogRequest& r) {
    const QString what = r.kind == qp::TDialogRequest::MessageBox ? QStringLiteral("box ") + r.text.section(QLatin1Char('\n'), 0, 0)
                                                                   : QStringLiteral("dialog ") + r.name;
    const std::string line = what.toStdString() + "\n";
    if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    auto* dialog = qobject_cast<QDialog*>(r.dialog);
    static bool closed = false;
    if (closeOnQuestion && !closed) {
      // The window closes while the question waits, then the question is turned down.
      closed = true;
      QTimer::singleShot(0, [question = QPointer<QDialog>(dialog)] {
        if (qp::TfrmMain* m = qp::MainWindow()) m->close();
        if (question) question->reject();
      });
    }
    return dialog ? dialog->exec() : int(QDialog::Rejected);
  });
  return qp::ArchiveManagerMain(argc, argv);
}
