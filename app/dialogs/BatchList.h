// The list of the two batch dialogs: one row per file (its icon, name, size and folder), each
// full path listed once, in the order added; the hidden "box" holds the full paths.
#pragma once

#include <QStringList>
#include <QTreeWidget>

class QListWidget;

namespace qp {

class TBatchList : public QTreeWidget {
  Q_OBJECT
 public:
  // Rows come and go together with their paths in `box`.
  TBatchList(QListWidget* box, QWidget* parent);

  // Lists a file (or, where folders are allowed, a folder); false when it is missing, a
  // folder that is not allowed, or listed already.
  bool AddPath(const QString& path);
  int AddPaths(const QStringList& paths);
  QStringList Paths() const;
  void RemoveSelected();
  void ClearAll();

  // Folders are taken by AddPath and from drops (batch compression of folders).
  bool AllowFolders = false;
  // Files dropped from the file manager are listed (batch compression).
  void AcceptFileDrops(bool on);

 signals:
  void PathsDropped(int added);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QListWidget* box_;
};

}  // namespace qp
