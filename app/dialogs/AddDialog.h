// The add dialog of the add and new-archive commands: the files to add (picked in a file
// list), the action, the stored path information, the compression level of the target's
// writer and the encryption choices.
#pragma once

#include <QStringList>

#include "common/DialogInterfaces.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;
class TCompBase;

namespace qp {

class TFormCenter;

class TfrmUAdd : public TUnicodeform, public TAddDialog {
  Q_OBJECT
 public:
  explicit TfrmUAdd(QWidget* parent = nullptr);

  QComboBox* cboShell;
  QTreeView* elvList;
  QToolButton *btnLevelup, *btnNew, *btnDesk, *btnDoc, *btnDrives;
  QLineEdit* edtName;
  QComboBox *cboSwitch, *cboDeflate, *cboPath;
  QLabel* lblSpann;
  QComboBox* cboSpann;
  QCheckBox *ckbSubfolders, *ckbSys, *ckbArchive, *ckbEncrypt, *ckbZipEncrypt;
  QCheckBox *ckbLZMA, *ckbPPMd, *ckbSolid, *ckbHeader, *ckbMulti;
  QPushButton *btnAdd, *btnCancel, *btnHelp;
  TFormCenter* FormCenter1;

  QStringList SelectedItems() const { return selectedItems_; }
  QString CurrentFolder() const { return currentFolder_; }
  QString LastFolder() const { return lastFolder_; }

  void setSpanning(bool enabled, const QString& reason) override;
  TAddDialogChoices choices() const override;

  // Shows a folder in the list.
  void Browse(const QString& folder);
  // Selects these paths (files or folders of the folder shown) in the list.
  void SelectPaths(const QStringList& paths);

  void FormActivate();
  void btnAddClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void FillLevels(TCompBase* writer);
  void SevenZipSetup(bool newArchive);
  void UpdateName();
  QFileSystemModel* model_;
  QStringList selectedItems_;
  QStringList selectedPaths_;
  QString currentFolder_;
  QString lastFolder_;
  QString desktopFolder_, documentsFolder_;
  bool addButtonUsed_ = false;
};

}  // namespace qp
