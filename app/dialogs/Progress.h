// The progress window of long archive operations: the current action and entry, the elapsed
// time, the archive's progress, Cancel and Minimize.
#pragma once

#include <QElapsedTimer>

#include "common/UnicodeForm.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qp {

class TFormCenter;
class TPathLabel;

class TfrmProgress : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  TPathLabel* lblFN;
  QLabel *lblFile, *lblTime;
  QProgressBar* prbArchive;
  QPushButton *btnCancel, *btnMinimize;
  QTimer* Timer2;
  TFormCenter* FormCenter1;

  // "Time: hh:mm:ss" for a duration (hours wrap after a day).
  static QString TimeText(qint64 ms);
  void Timer2Timer();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QElapsedTimer started_;
};

}  // namespace qp
