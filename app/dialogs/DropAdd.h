// The add dialog for files dropped on the main window (or given with "-a" on the command
// line): it adds them to the open archive or to a new one and runs the writer itself.
#pragma once

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace qp {

class TFormCenter;
class TPathLabel;
class TDialogHost;

class TfrmDropAdd : public TUnicodeform, public TDropAddDialog {
  Q_OBJECT
 public:
  explicit TfrmDropAdd(QWidget* parent = nullptr);

  TPathLabel* lblPath;
  QListWidget* lbxFileBox;
  QLineEdit* edtArcFile;
  QPushButton *btnNew, *btnOpen;
  QComboBox *cboAction, *cboComp;
  QCheckBox *ckbFullPath, *ckbArchive, *ckbSys;
  QGroupBox* gb7z;
  QCheckBox *ckbLZMA, *ckbPPMd, *ckbSolid, *ckbHeader, *ckbMulti;
  QPushButton *btnAdd, *btnCancel, *btnEncrypt;
  QTimer* Timer;
  TFormCenter* FormCenter1;

  // Puts a path into the list as the add takes it (a folder as "folder/*", an empty one as
  // itself) and shows the count or the single path.
  void AddPath(const QString& path);

  void setArchiveFile(const QString& path) override;
  void clearPaths() override;
  void addPath(const QString& path) override { AddPath(path); }
  void addItem(const QString& item, const QString& shownPath) override;
  QStringList paths() const override;

  void SetCombo();
  // "folder" when every name is a mask, "file" when none is, "mix" otherwise.
  QString FileSpecKind() const;
  void FormActivate();
  void btnNewClick();
  void btnAddClick();
  void btnEncryptClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void ShowCount();
  void AddThroughSevenZip(TDialogHost& m, const QString& target);
  void Refuse(const QString& text);
};

}  // namespace qp
