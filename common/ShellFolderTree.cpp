#include "common/ShellFolderTree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>

namespace qp {

TShellFolderTree::TShellFolderTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  // Connected before the first folder is read, so no read is missed.
  connect(model_, &QFileSystemModel::directoryLoaded, this, &TShellFolderTree::FolderLoaded);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  model_->setRootPath(QStringLiteral("/"));
  setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
  // After the view's own handling, so the scrolling sees the new order.
  connect(model_, &QAbstractItemModel::layoutChanged, this, &TShellFolderTree::KeepInView);
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { keep_ = QPersistentModelIndex(); });
}

QString TShellFolderTree::SelectedPath() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? model_->filePath(i) : QString();
}

void TShellFolderTree::MoveTo(const QString& folder) {
  moving_.clear();
  keep_ = QPersistentModelIndex();
  const QString path = QDir::cleanPath(folder);
  const QModelIndex i = model_->index(path);
  if (!i.isValid()) return;
  setCurrentIndex(i);
  scrollTo(i);
  moving_ = path;
  ContinueMove();
}

void TShellFolderTree::FolderLoaded(const QString& path) {
  loaded_.insert(QDir::cleanPath(path));
  if (!moving_.isEmpty()) ContinueMove();
}

// Opens the folders on the way from the root, as far as they are read; once all are, the
// folder is scrolled to where the sorted siblings put it. Another selection ends the move.
void TShellFolderTree::ContinueMove() {
  const QModelIndex target = model_->index(moving_);
  if (!target.isValid() || currentIndex() != target) {
    moving_.clear();
    return;
  }
  QModelIndexList way;
  for (QModelIndex p = target.parent(); p.isValid(); p = p.parent()) way.prepend(p);
  for (const QModelIndex& p : way) {
    if (!isExpanded(p)) expand(p);
    // A hidden tree only notes the expansion; the reading starts here all the same.
    if (model_->canFetchMore(p)) model_->fetchMore(p);
    if (!loaded_.contains(model_->filePath(p))) return;
  }
  moving_.clear();
  // The model sorts the new rows a moment later, which moves the folder again.
  keep_ = target;
  scrollTo(target);
}

void TShellFolderTree::KeepInView() {
  if (!keep_.isValid()) return;
  if (currentIndex() != keep_) keep_ = QPersistentModelIndex();
  else scrollTo(keep_);
}

void TShellFolderTree::keyPressEvent(QKeyEvent* e) {
  keep_ = QPersistentModelIndex();
  QTreeView::keyPressEvent(e);
}

void TShellFolderTree::mousePressEvent(QMouseEvent* e) {
  keep_ = QPersistentModelIndex();
  QTreeView::mousePressEvent(e);
}

void TShellFolderTree::wheelEvent(QWheelEvent* e) {
  keep_ = QPersistentModelIndex();
  QTreeView::wheelEvent(e);
}

}  // namespace qp
