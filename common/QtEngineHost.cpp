#include "common/QtEngineHost.h"

#include <QApplication>
#include <QMessageBox>

#include "common/DialogSeam.h"

namespace qp {

// The engine calls this for every block it writes, thousands of times a second; a pump every
// few milliseconds keeps the window and Cancel just as responsive at a fraction of the cost.
void TQtEngineHost::ProcessMessages() {
  if (pumped_.isValid() && pumped_.nsecsElapsed() < 4'000'000) return;
  QCoreApplication::processEvents();
  pumped_.start();
}

TEngineMsgButton TQtEngineHost::AskQuestion(const TEngineQuestion& q) {
  static const struct {
    TEngineMsgButton engine;
    QMessageBox::StandardButton qt;
  } map[] = {{embOK, QMessageBox::Ok},       {embCancel, QMessageBox::Cancel}, {embYes, QMessageBox::Yes},
             {embNo, QMessageBox::No},       {embRetry, QMessageBox::Retry},   {embAbort, QMessageBox::Abort},
             {embIgnore, QMessageBox::Ignore}};
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton def = QMessageBox::NoButton;
  for (const auto& m : map) {
    if (q.Buttons & m.engine) buttons |= m.qt;
    if (q.DefaultButton == m.engine) def = m.qt;
  }
  if (!buttons) buttons = QMessageBox::Ok;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (q.Icon) {
    case emiError: icon = QMessageBox::Critical; break;
    case emiWarning: icon = QMessageBox::Warning; break;
    case emiInformation: icon = QMessageBox::Information; break;
    case emiQuestion: icon = QMessageBox::Question; break;
    default: break;
  }
  const int answer = ShowMessageBox(QString::fromStdString(q.Text), icon, buttons, def);
  for (const auto& m : map)
    if (answer == m.qt) return m.engine;
  return SafestButton(q.Buttons);
}

void TQtEngineHost::SetBusy(bool busy) {
  if (busy) {
    if (busy_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busy_ > 0 && --busy_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace qp
