/*
 * Shows a window that stays on top with the current file, a progress bar and a running clock.
 * Showing it clears the bar and, if the timer is idle, starts the clock; becoming the active
 * window also starts it, and hiding stops it. Its buttons act on the main window, through its
 * cancel action or by minimizing it.
 */
#include "app/Progress.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/Main.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"

namespace qp {

// Negative spans count as zero and hours wrap after a day: 90061000 ms is 90061 s, giving 25 % 24
// = 1 hour, 1 minute and 1 second, "01:01:01".
QString ElapsedText(qint64 msecs) {
  const qint64 s = std::max<qint64>(0, msecs / 1000);
  return QStringLiteral("%1:%2:%3")
      .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

TfrmProgress::TfrmProgress(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Quillpack"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  FormCenter1 = new TFormCenter(this);
  auto* v = new QVBoxLayout(this);
  lblFile = new QLabel(this);
  lblFile->setObjectName(QStringLiteral("lblFile"));
  lblFN = new TPathLabel(this);
  lblFN->setObjectName(QStringLiteral("lblFN"));
  lblFN->setMinimumWidth(320);
  lblTime = new QLabel(QStringLiteral("00:00:00"), this);
  lblTime->setObjectName(QStringLiteral("lblTime"));
  prbArchive = new QProgressBar(this);
  prbArchive->setObjectName(QStringLiteral("prbArchive"));
  prbArchive->setRange(0, 100);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setFocusPolicy(Qt::NoFocus);
  btnMinimize = new QPushButton(QStringLiteral("&Minimize"), this);
  btnMinimize->setObjectName(QStringLiteral("btnMinimize"));
  btnMinimize->setFocusPolicy(Qt::NoFocus);
  v->addWidget(lblFile);
  v->addWidget(lblFN);
  v->addWidget(prbArchive);
  auto* row = new QHBoxLayout;
  row->addWidget(lblTime);
  row->addStretch(1);
  row->addWidget(btnMinimize);
  row->addWidget(btnCancel);
  v->addLayout(row);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(100);
  connect(Timer2, &QTimer::timeout, this, &TfrmProgress::Timer2Timer);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);
  connect(btnMinimize, &QPushButton::clicked, this, &TfrmProgress::btnMinimizeClick);
}

void TfrmProgress::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  FormShow();
}

void TfrmProgress::hideEvent(QHideEvent* e) {
  FormClose();
  TUnicodeform::hideEvent(e);
}

void TfrmProgress::changeEvent(QEvent* e) {
  // The event comes on losing activation as well, so isActiveWindow picks out the gain.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  TUnicodeform::changeEvent(e);
}

void TfrmProgress::FormShow() {
  prbArchive->setValue(0);
  lblFN->SetCaption(ui::St0262);
  // Where no window manager activates windows, the clock starts with the show.
  if (!Timer2->isActive()) FormActivate();
}

void TfrmProgress::FormActivate() {
  ProgressStartTime = Now();
  Timer2->start();
}

// A stopped timer is also what lets the next FormShow start the clock again.
void TfrmProgress::FormClose() { Timer2->stop(); }

void TfrmProgress::Timer2Timer() {
  lblTime->setText(ui::St0344 + QLatin1Char(' ') + ElapsedText(ProgressStartTime.msecsTo(Now())));
  lblTime->repaint();
  // Handles pending events, so a click on Cancel can run its slot from within this tick.
  QCoreApplication::processEvents();
}

void TfrmProgress::btnCancelClick() {
  // Without a main window or the action, the click does nothing.
  if (TfrmMain* m = MainWindow())
    if (QAction* cancel = m->Act(QStringLiteral("actCancel"))) cancel->trigger();
}

void TfrmProgress::btnMinimizeClick() {
  if (TfrmMain* m = MainWindow()) {
    // Minimizes the main window, not this one, and then records that it happened during an
    // operation.
    m->showMinimized();
    m->MinimizedDuringOperation = true;
  }
}

}  // namespace qp
