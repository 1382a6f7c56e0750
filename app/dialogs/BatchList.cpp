#include "app/dialogs/BatchList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

namespace qp {

TBatchList::TBatchList(QListWidget* box, QWidget* parent) : QTreeWidget(parent), box_(box) {
  setObjectName(QStringLiteral("List"));
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHeaderLabels({QStringLiteral("File name"), QStringLiteral("Size"), QStringLiteral("Folder")});
  header()->setStretchLastSection(true);
  setColumnWidth(0, 200);
  setColumnWidth(1, 100);
}

bool TBatchList::AddPath(const QString& path) {
  const QFileInfo fi(path);
  if (!fi.exists() || (fi.isDir() && !AllowFolders)) return false;
  const QString full = fi.absoluteFilePath();
  if (!box_->findItems(full, Qt::MatchExactly).isEmpty()) return false;
  box_->addItem(full);
  static QFileIconProvider icons;
  auto* row = new QTreeWidgetItem(this);
  // The icon of the file's type, by its name only (the file is not opened).
  row->setIcon(0, fi.isDir() ? icons.icon(QFileIconProvider::Folder) : icons.icon(QFileInfo(fi.fileName())));
  row->setText(0, fi.fileName());
  row->setText(1, fi.isDir() ? QString() : QLocale().toString(static_cast<qint64>(fi.size())));
  row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  row->setText(2, fi.absolutePath());
  return true;
}

int TBatchList::AddPaths(const QStringList& paths) {
  int added = 0;
  for (const QString& p : paths) added += AddPath(p) ? 1 : 0;
  return added;
}

QStringList TBatchList::Paths() const {
  QStringList out;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = topLevelItem(i);
    out << QFileInfo(row->text(2) + QLatin1Char('/') + row->text(0)).absoluteFilePath();
  }
  return out;
}

void TBatchList::RemoveSelected() {
  QList<int> rows;
  for (QTreeWidgetItem* r : selectedItems()) rows << indexOfTopLevelItem(r);
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int i : rows) {
    const QTreeWidgetItem* r = topLevelItem(i);
    const QString full = QFileInfo(r->text(2) + QLatin1Char('/') + r->text(0)).absoluteFilePath();
    for (QListWidgetItem* b : box_->findItems(full, Qt::MatchExactly)) delete b;
    delete takeTopLevelItem(i);
  }
}

void TBatchList::ClearAll() {
  clear();
  box_->clear();
}

void TBatchList::AcceptFileDrops(bool on) {
  setAcceptDrops(on);
  viewport()->setAcceptDrops(on);
  setDropIndicatorShown(on);
}

void TBatchList::dragEnterEvent(QDragEnterEvent* e) {
  if (acceptDrops() && e->mimeData()->hasUrls()) e->acceptProposedAction();
  else e->ignore();
}

void TBatchList::dragMoveEvent(QDragMoveEvent* e) {
  if (acceptDrops() && e->mimeData()->hasUrls()) e->acceptProposedAction();
  else e->ignore();
}

void TBatchList::dropEvent(QDropEvent* e) {
  if (!acceptDrops() || !e->mimeData()->hasUrls()) {
    e->ignore();
    return;
  }
  QStringList paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  const int added = AddPaths(paths);
  e->acceptProposedAction();
  emit PathsDropped(added);
}

}  // namespace qp
