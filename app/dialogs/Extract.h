// The extract dialog (where and how the open archive is extracted) and the new-folder dialog
// of its folder tree.
#pragma once

#include "common/DialogInterfaces.h"
#include "common/ShellFolderTree.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;

namespace qp {

class TFormCenter;
class THistoryComboBox;
class TPathLabel;

class TfrmExtract : public TUnicodeform, public TExtractDialog {
  Q_OBJECT
  // A folder the caller moves the tree to before showing (the archive's folder at the first
  // extraction of a session; empty otherwise).
  Q_PROPERTY(QString TreeFolder READ TreeFolder WRITE SetTreeFolder)
 public:
  explicit TfrmExtract(QWidget* parent = nullptr);

  THistoryComboBox* cboPath;
  TShellFolderTree* ftTree;
  QToolButton *btnGo, *btnNew;
  QGroupBox *gbFiles, *gbOptions;
  QRadioButton *rbSel, *rbAll;
  QCheckBox *ckbConfirm, *ckbFolderNames, *ckbShowFolder;
  QPushButton *btnExtract, *btnCancel, *btnHelp;
  TFormCenter* FormCenter1;

  QString TreeFolder() const { return treeFolder_; }
  void SetTreeFolder(const QString& folder);

  void setTreeFolder(const QString& folder) override { SetTreeFolder(folder); }
  QString destinationFolder() const override;
  bool useFolderNames() const override;
  bool openFolderAfter() const override;
  bool confirmOverwrite() const override;
  bool selectedOnly() const override;
  // The folder the tree shows as selected ("" when none).
  QString TreeSelectedPath() const { return ftTree->SelectedPath(); }
  // Selects a folder in the tree and scrolls to it.
  void MoveTree(const QString& folder) { ftTree->MoveTo(folder); }
  void RefreshTree();

  void FormActivate();
  void btnExtractClick();
  void btnGoClick();
  void btnNewClick();
  void ftTreeClick();
  void rbSelClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QString treeFolder_;
};

class TfrmCreateFolder : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmCreateFolder(QWidget* parent = nullptr);

  TPathLabel* lblPath;
  QLineEdit* edtFolder;
  QLabel* lblNote;
  QPushButton *btnOk, *btnCancel;
  TFormCenter* FormCenter1;
  // The extract dialog it works on while it is shown.
  TfrmExtract* Target = nullptr;

  void btnOkClick();

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace qp
