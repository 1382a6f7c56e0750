// The encryption dialog ("QPE-Encrypt") and the decryption dialog ("QPE-Decrypt").
#pragma once

#include <string>

#include "common/UnicodeForm.h"
#include "filetools/EncryptedFile.h"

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

class QFormLayout;
class QHBoxLayout;

namespace qp::tools {

// What both dialogs share: input, output and password fields, the progress bar with its
// percent label, and the progress operation drawn at most every 100 ms.
class TFileCipherForm : public TUnicodeform, public qcl::ICipherProgress {
  Q_OBJECT
 public:
  QLineEdit* edtInput;
  QToolButton* btnBrowse;
  QLineEdit *edtOutput, *edtPass;
  QProgressBar* ProgressBar1;
  QLabel* lblDone;
  TFormCenter* FormCenter1;
  uint64_t NextProgressTick = 0;

  // The file to encipher or decipher.
  QString inputFile() const;
  void setInputFile(const QString& path);

 protected:
  TFileCipherForm(QWidget* Parent, const char* Name, const QString& Caption);
  // False when the call came within 100 ms of the last drawn one.
  bool DrawProgress(int64_t Min, int64_t Max, int64_t Pos);
  void ShowFinished();  // bar at 100 and its label
  void ClearFields();
  // The names in the input and output edits, with their own bytes.
  std::string InputBytes() const;
  std::string OutputBytes() const;
  QFormLayout* Fields;      // input, output, password; the dialogs add their rows
  QHBoxLayout* ProgressRow;  // bar and percent label
};

class TfrmEncrypt : public TFileCipherForm {
  Q_OBJECT
 public:
  explicit TfrmEncrypt(QWidget* Parent = nullptr);

  QLineEdit* edtConfirm;
  QLabel* lblConfirm;
  QCheckBox* cbMask;
  QComboBox* cboAlgo;
  QCheckBox* ckbHide;
  QLabel* Label6;  // the policy heading
  QLabel* lblPP;
  QProgressBar* pbPwd;
  QLabel* Label7;
  QPushButton *btnEncrypt, *btnClose;

  int ClickCount = 0;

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

class TfrmDecrypt : public TFileCipherForm {
  Q_OBJECT
 public:
  explicit TfrmDecrypt(QWidget* Parent = nullptr);

  QPushButton *btnDecrypt, *btnCancel;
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
