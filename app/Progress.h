// The general progress window of long archive operations: the current file, the elapsed
// time since the window became active, a bar, Cancel (the main window's Cancel command) and
// Minimize. It stays on top and is created once at start.
#pragma once

#include <QDateTime>
#include <functional>

#include "common/UnicodeForm.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qp {

class TFormCenter;
class TPathLabel;

// Elapsed time as "hh:nn:ss"; only hours (mod 24), minutes and seconds are shown.
QString ElapsedText(qint64 msecs);

class TfrmProgress : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  TPathLabel* lblFN;
  QLabel* lblFile;
  QLabel* lblTime;
  QProgressBar* prbArchive;
  QPushButton* btnCancel;
  QPushButton* btnMinimize;
  QTimer* Timer2;
  TFormCenter* FormCenter1;

  // The clock the elapsed time reads (tests set their own).
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  QDateTime ProgressStartTime;

  void FormShow();
  void FormActivate();
  void FormClose();
  void Timer2Timer();
  void btnCancelClick();
  void btnMinimizeClick();

protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;
};

}  // namespace qp
