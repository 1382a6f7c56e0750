/*
 * Runs the mail program as a child process owned by a window and reports a non-zero exit through a
 * callback.
 */
#include "common/MailClient.h"

#include <QProcess>
#include <QStringList>

namespace qp {

bool StartMailProgram(QObject* owner, const std::vector<std::string>& args, std::function<void()> failed) {
  const std::string program = platform::MailProgram();
  if (program.empty()) return false;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  auto* process = new QProcess(owner);
  process->setObjectName(QStringLiteral("MailProgram"));
  process->setProgram(QString::fromStdString(program));
  process->setArguments(list);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // The process is also the context object, so the connection ends with it.
  QObject::connect(process, &QProcess::finished, process,
                   [process, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
                     process->deleteLater();
                     // Ended by a signal (the window closing kills it) is no failed send.
                     if (status == QProcess::NormalExit && code != 0 && failed) failed();
                   });
  process->start();
  // Blocks until the start succeeds or fails. A failed start emits no finished signal, so the
  // deleteLater above would not run and the object is deleted here.
  if (!process->waitForStarted(-1)) {
    delete process;
    return false;
  }
  return true;
}

}  // namespace qp
