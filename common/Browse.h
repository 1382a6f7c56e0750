// The folder picker.
#pragma once

#include "common/ShellFolderTree.h"
#include "common/UnicodeForm.h"

class QLabel;
class QPushButton;

namespace qp {

class TFormCenter;
class TPathLabel;

class TfrmBrowse : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmBrowse(QWidget* parent = nullptr);

  TShellFolderTree* ftTree;
  QLabel* lblTitle;
  TPathLabel* lblPath;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  TFormCenter* FormCenter1;

  // Selects a folder in the tree (and so in lblPath); the tree keeps it in view while the
  // folders on the way are read.
  void SelectPath(const QString& path);

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ftTreeChange();
};

// The callers' pattern: empty prompt, caption St0046, modal through the dialog seam.
// Returns true and the folder, by its own bytes, when the user chose one.
bool BrowseForFolder(TfrmBrowse* frm, QString& folder);

}  // namespace qp
