#include "common/ShellFolderTree.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>

namespace qp {

TShellFolderTree::TShellFolderTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  model_->setRootPath(QStringLiteral("/"));
  setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setSortingEnabled(true);
  sortByColumn(0, Qt::AscendingOrder);
}

QString TShellFolderTree::SelectedPath() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? model_->filePath(i) : QString();
}

void TShellFolderTree::MoveTo(const QString& folder) {
  const QModelIndex i = model_->index(QDir::cleanPath(folder));
  if (!i.isValid()) return;
  setCurrentIndex(i);
  scrollTo(i);
}

}  // namespace qp
