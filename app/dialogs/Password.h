// The password of the archive being written (TfrmPassword) and of one encrypted entry while
// an archive is read (TfrmUnPass).
#pragma once

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qp {

class TFormCenter;
class TPathLabel;

class TfrmPassword : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmPassword(QWidget* parent = nullptr);

  QLabel* Label1;  // the policy heading
  QLabel* lblPP;
  QLineEdit *edtPass, *edtVeri;
  QLabel* lblVeri;
  QCheckBox* cbMask;
  QGroupBox* gbencrypt;
  QRadioButton *ckbZip, *ckb128, *ckb192, *ckb256;
  QPushButton *btnOk, *btnCancel, *btnHelp;
  TFormCenter* FormCenter1;

  // Every requirement the options switch on is met and the password is long enough.
  static bool CheckPasswordPolicy(const QString& password);
  void btnOkClick();
  void btnCancelClick();
  void cbMaskClick();

 protected:
  void showEvent(QShowEvent* e) override;
  // Escape and the close box are the Cancel button.
  void reject() override;

 private:
  void UpdateOk();
};

class TfrmUnPass : public TUnicodeform, public TEntryPasswordDialog {
  Q_OBJECT
 public:
  explicit TfrmUnPass(QWidget* parent = nullptr);

  TPathLabel* lblFN;
  QLineEdit* edtPass;
  QCheckBox* cbMask;
  QPushButton *btnOk, *btnCancel, *btnHelp;
  TFormCenter* FormCenter1;

  void setEntryName(const QString& name) override;
  QString takePassword() override;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace qp
