// The progress window of long archive operations: the current action and entry, the elapsed
// time, the archive's progress, Cancel and Minimize.
#pragma once

#include <QElapsedTimer>

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qp {

class TFormCenter;
class TPathLabel;

class TfrmProgress : public TUnicodeform, public TProgressDialog {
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

  void setOperation(const QString& text) override;
  void setFileName(const QString& name) override;
  int archiveProgress() const override;
  void setArchiveProgress(int percent) override;
  void setActions(std::function<void()> cancel, std::function<void()> minimize) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // Escape is the Cancel button; the window stays until the operation hides it.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QElapsedTimer started_;
  std::function<void()> cancel_, minimize_;
};

}  // namespace qp
