// The questions qpshell asks while it works: replace an existing file, the password of an
// encrypted entry, and whether to run the task again with administrator rights.
#pragma once

#include <QString>

#include "common/UnicodeForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qp {
class TPathLabel;
}

namespace qp::shell {

// Dialog results (the values the original's buttons return).
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrAll = 10 };

class TfrmOverwriteAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmOverwriteAdd(QWidget* parent = nullptr);

  QLabel* Image1;
  QLabel* lblReplace;
  QLabel* lblWith;
  TPathLabel* lblName;
  QLabel* lblName2;
  QLabel* lbldate;
  QLabel* lblDate2;
  QPushButton* btnYes;
  QPushButton* btnAll;
  QPushButton* btnNo;
  QPushButton* btnCancel;
  QCheckBox* CheckBox1;  // hidden: no further question in this run

  // The existing file (full path) and the entry, each with its size-and-date line.
  void SetQuestion(const QString& existing, const QString& existingLine, const QString& entryName,
                   const QString& entryLine);
  // German captions when true ([Language] Language is exactly "German"), else English; the
  // language file plays no part for this window.
  void SetGerman(bool german) { german_ = german; }
  bool DontAskAgain() const;
  void done(int result) override;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ApplyCaptions();
  bool german_ = false;
};

class TfrmUnPassAdd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmUnPassAdd(QWidget* parent = nullptr);

  QLabel* lblPass;
  TPathLabel* lblFN;
  QLineEdit* edtPass;
  QCheckBox* cbMask;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  void SetEntryName(const QString& name);
  QString Password() const;
  // Empties the edit (the password leaves no copy in the window).
  void ClearPassword();

protected:
  void showEvent(QShowEvent* e) override;
};

class TfrmElevate : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmElevate(QWidget* parent = nullptr);

  QLabel* Image1;
  QLabel* lblInfo;
  QPushButton* btnYes;
  QPushButton* btnNo;

  // An administrator can only decline: Yes is disabled.
  void SetUserIsAdmin(bool admin) { admin_ = admin; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  bool admin_ = false;
};

}  // namespace qp::shell
