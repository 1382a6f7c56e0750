// The folder tree of the extract dialogs: every folder from the root down (hidden ones too),
// names only, sorted; the selected folder's path, and moving the selection to a folder.
#pragma once

#include <QPersistentModelIndex>
#include <QSet>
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
  // Selects the folder at once and scrolls to it; nothing when the tree has no such folder.
  // The folders on the way are read in the background: each is opened once it is read, and
  // the tree scrolls to the folder again when the last one is, and when the rows are sorted
  // afterwards, until the user moves in the tree.
  void MoveTo(const QString& folder);
  QFileSystemModel* FolderModel() const { return model_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void FolderLoaded(const QString& path);
  void ContinueMove();
  void KeepInView();
  QFileSystemModel* model_;
  QSet<QString> loaded_;
  QString moving_;
  QPersistentModelIndex keep_;
};

}  // namespace qp
