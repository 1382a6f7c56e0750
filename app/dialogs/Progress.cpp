/*
 * Shows a long archive operation while it runs: the action, the entry, the percentage and the
 * elapsed time. The operation pushes its state in through the setters and hears from the user
 * through the two callbacks given to setActions; a press of Cancel only calls its callback and
 * does not hide the window. Each new showing resets the bar, the name and the clock, after which
 * Timer2 refreshes the time until the window is hidden.
 */
#include "app/dialogs/Progress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/dialogs/DialogCommon.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

TfrmProgress::TfrmProgress(QWidget* parent)
    : TUnicodeform(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  FormCenter1 = tools::StartForm(this, "frmProgress", QStringLiteral("Quillpack"));
  lblFile = Named<QLabel>(this, "lblFile");
  lblFN = Named<TPathLabel>(this, "lblFN");
  lblFN->setMinimumWidth(360);
  lblTime = Named<QLabel>(this, "lblTime", QStringLiteral("00:00:00"));
  prbArchive = Named<QProgressBar>(this, "prbArchive");
  prbArchive->setRange(0, 100);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnMinimize = Button(this, "btnMinimize", QStringLiteral("&Minimize"));
  // Neither button takes the keyboard focus, so a stray Space cannot press one.
  for (QPushButton* b : {btnCancel, btnMinimize}) b->setFocusPolicy(Qt::NoFocus);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(100);
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblFile);
  v->addWidget(lblFN);
  v->addWidget(prbArchive);
  auto* row = new QHBoxLayout;
  row->addWidget(lblTime);
  row->addStretch(1);
  row->addWidget(btnMinimize);
  row->addWidget(btnCancel);
  v->addLayout(row);
  connect(Timer2, &QTimer::timeout, this, &TfrmProgress::Timer2Timer);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // The callback is empty until setActions is called, and calling an empty std::function throws,
    // hence the test here, in Minimize and in keyPressEvent.
    if (cancel_) cancel_();
  });
  connect(btnMinimize, &QPushButton::clicked, this, [this] {
    if (minimize_) minimize_();
  });
}

void TfrmProgress::setOperation(const QString& text) { lblFile->setText(text); }

void TfrmProgress::setFileName(const QString& name) { lblFN->SetCaption(name); }

int TfrmProgress::archiveProgress() const { return prbArchive->value(); }

void TfrmProgress::setArchiveProgress(int percent) { prbArchive->setValue(percent); }

void TfrmProgress::setActions(std::function<void()> cancel, std::function<void()> minimize) {
  cancel_ = std::move(cancel);
  minimize_ = std::move(minimize);
}

void TfrmProgress::keyPressEvent(QKeyEvent* e) {
  // Left to the dialog, Escape would hide the window while the operation went on. Only the
  // key: a close that ends the application must still close the window.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    if (cancel_) cancel_();
    return;
  }
  TUnicodeform::keyPressEvent(e);
}

QString TfrmProgress::TimeText(qint64 ms) {
  // For example 3,725,000 ms is 3725 s and gives 01:02:05; 86,400 s gives 00:00:00 again.
  const qint64 s = (ms / 1000) % 86400;
  return ui::St0344 + QLatin1Char(' ') +
         QStringLiteral("%1:%2:%3")
             .arg(s / 3600, 2, 10, QLatin1Char('0'))
             .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
             .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TfrmProgress::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous show comes from the window system, as when a minimized window is restored; the
  // bar, name and start time of the running operation must survive it.
  if (e->spontaneous()) return;
  prbArchive->setValue(0);
  lblFN->SetCaption(ui::St0262);
  // The elapsed time starts with each showing (no window manager may activate it).
  started_.start();
  lblTime->setText(TimeText(0));
  Timer2->start();
}

void TfrmProgress::hideEvent(QHideEvent* e) {
  Timer2->stop();
  TUnicodeform::hideEvent(e);
}

void TfrmProgress::Timer2Timer() {
  // The time is read from started_ and not counted in ticks, so late or merged ticks add no error.
  lblTime->setText(TimeText(started_.elapsed()));
}

}  // namespace qp
