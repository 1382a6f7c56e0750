// The folder tree of the extract dialogs: every folder from the root down (hidden ones too),
// names only, sorted; the selected folder's path, and moving the selection to a folder.
#pragma once

#include <QString>
#include <QTreeView>

class QFileSystemModel;

namespace qp {

class TShellFolderTree : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellFolderTree(QWidget* parent = nullptr);
  // The selected folder ("" when none).
  QString SelectedPath() const;
  // Selects the folder and scrolls to it; nothing when the tree has no such folder.
  void MoveTo(const QString& folder);
  QFileSystemModel* FolderModel() const { return model_; }

 private:
  QFileSystemModel* model_;
};

}  // namespace qp
