// The password of an archive about to be written: typed twice, checked against the password
// rules of the settings file, with the cipher choice for zip archives.
#pragma once

#include <QString>
#include <string>

#include "common/PasswordPolicy.h"
#include "common/UnicodeForm.h"
#include "engine/base/Consts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qp::shell {

class TfrmPasswordAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmPasswordAdd(QWidget* parent = nullptr);
  ~TfrmPasswordAdd() override;

  QLabel* lblTop;
  QLabel* lblPP;
  QLabel* lblPass;
  QLineEdit* edtPass;
  QLabel* lblVeri;
  QLineEdit* edtVeri;
  QCheckBox* cbMask;
  QGroupBox* gbencrypt;
  QRadioButton* ckbZip;
  QRadioButton* ckb128;
  QRadioButton* ckb192;
  QRadioButton* ckb256;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  QPushButton* btnHelp;

  // Set before showing: the cipher choice is offered (zip), or fixed to 256-bit AES (7z).
  // Both are cleared when the dialog closes.
  bool PasswordForZip = false;
  bool PasswordFor7z = false;

  // The password accepted by the last OK (empty: none); kept for the next add until
  // ForgetPassword, which overwrites its bytes.
  const std::string& PendingPassword() const { return pending_; }
  void ForgetPassword();
  // The cipher of the checked choice.
  TEncryptionMethod EncryptionMethod() const;

  // The rules of the last showing (read from [Password] when that section exists).
  const TPasswordPolicy& Policy() const { return policy_; }
  bool CheckPasswordPolicy(const QString& password) const { return qp::CheckPasswordPolicy(password, policy_); }
  // The policy text: the length line, then one line per required class.
  static QString PolicyText(const TPasswordPolicy& policy);

  void btnOkClick();
  void btnCancelClick();
  void cbMaskClick();
  void done(int result) override;

protected:
  void showEvent(QShowEvent* e) override;
  // Escape and the close box are the Cancel button.
  void reject() override;

private:
  void UpdateOk();
  void ClearEdits();
  TPasswordPolicy policy_;
  std::string pending_;
};

}  // namespace qp::shell
