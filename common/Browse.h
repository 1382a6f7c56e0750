// The folder picker.
#pragma once

#include "common/UnicodeForm.h"

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace qp {

class TFormCenter;
class TPathLabel;

class TfrmBrowse : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmBrowse(QWidget* parent = nullptr);

  QTreeView* ftTree;
  QLabel* lblTitle;
  TPathLabel* lblPath;
  QPushButton* btnOk;
  QPushButton* btnCancel;
  TFormCenter* FormCenter1;

  // Selects a folder in the tree (and so in lblPath).
  void SelectPath(const QString& path);

protected:
  void showEvent(QShowEvent* e) override;

private:
  void ftTreeChange();
  QFileSystemModel* model_;
};

// The callers' pattern: empty prompt, caption St0046, modal through the dialog seam.
// Returns true and the folder when the user chose one.
bool BrowseForFolder(TfrmBrowse* frm, QString& folder);

}  // namespace qp
