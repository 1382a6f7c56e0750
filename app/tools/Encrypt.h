// The encryption dialog ("QPE-Encrypt") and the decryption dialog ("QPE-Decrypt").
#pragma once

#include "app/tools/EncryptedFile.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

class TfrmEncrypt : public TUnicodeform, public qcl::ICipherProgress {
  Q_OBJECT
 public:
  explicit TfrmEncrypt(QWidget* Parent = nullptr);

  QLineEdit* edtInput;
  QToolButton* btnBrowse;
  QLineEdit *edtOutput, *edtPass, *edtConfirm;
  QLabel* lblConfirm;
  QCheckBox* cbMask;
  QComboBox* cboAlgo;
  QCheckBox* ckbHide;
  QLabel* lblPP;
  QProgressBar* ProgressBar1;
  QLabel* lblDone;
  QProgressBar* pbPwd;
  QLabel* Label7;
  QPushButton *btnEncrypt, *btnClose;
  TFormCenter* FormCenter1;

  int ClickCount = 0;
  uint64_t NextProgressTick = 0;

  bool CheckPasswordPolicy(const QString& Password) const;
  void Progress(int64_t Min, int64_t Max, int64_t Pos) override;

  void btnEncryptClick();
  void btnBrowseClick();
  void edtInputChange();
  void edtPassChange();
  void cbMaskClick();

 protected:
  void showEvent(QShowEvent* E) override;
  void done(int R) override;

 private:
  void FormClose();
};

class TfrmDecrypt : public TUnicodeform, public qcl::ICipherProgress {
  Q_OBJECT
 public:
  explicit TfrmDecrypt(QWidget* Parent = nullptr);

  QLineEdit* edtInput;
  QToolButton* btnBrowse;
  QLineEdit *edtOutput, *edtPass;
  QPushButton *btnDecrypt, *btnCancel;
  QProgressBar* ProgressBar1;
  QLabel* lblDone;
  TFormCenter* FormCenter1;

  uint64_t NextProgressTick = 0;
  // 1 while a decryption runs; the Close button raises it to ask for a stop.
  int CancelCount = 0;

  void ReportProgress(int64_t Min, int64_t Max, int64_t Pos);
  void Progress(int64_t Min, int64_t Max, int64_t Pos) override { ReportProgress(Min, Max, Pos); }

  void btnDecryptClick();
  void btnBrowseClick();
  void edtInputChange();

 protected:
  void done(int R) override;

 private:
  void FormClose();
};

}  // namespace qp::tools
