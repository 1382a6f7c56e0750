// Small windows whose logic lies with their callers: the overwrite question of extractions,
// the busy notice for a second start, and the large-zip warning.
#pragma once

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qp {

class TFormCenter;
class TPathLabel;

// Results: 6 replace, 10 replace this and every later file, 7 keep, 2 stop the extraction.
class TfrmOverwrite : public TUnicodeform, public TOverwriteDialog {
  Q_OBJECT
 public:
  explicit TfrmOverwrite(QWidget* parent = nullptr);

  QLabel* Image1;
  TPathLabel *lblName, *lblName2;
  QLabel *lbldate, *lblDate2;
  QPushButton *btnYes, *btnAll, *btnNo, *btnCancel;
  TFormCenter* FormCenter1;

  void setFiles(const QString& existing, const QString& existingInfo, const QString& incoming,
                const QString& incomingInfo) override;

 protected:
  void reject() override { done(2); }
};

class TfrmBusy : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmBusy(QWidget* parent = nullptr);

  QLabel* lblInfo;
  QPushButton* btnOk;
  TFormCenter* FormCenter1;
};

// Results: QMessageBox::Yes or QMessageBox::No (also Escape). Closing writes [Misc] BigFile.
class TfrmBigFiles : public TUnicodeform, public TBigFilesDialog {
  Q_OBJECT
 public:
  explicit TfrmBigFiles(QWidget* parent = nullptr);

  QLabel *Image1, *lblText;
  QCheckBox* cbBigFile;
  QPushButton *btnHelp, *btnYes, *btnNo;
  TFormCenter* FormCenter1;

  bool neverShowAgain() const override;
  void setNeverShowAgain(bool on) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
  void reject() override;
};

}  // namespace qp
