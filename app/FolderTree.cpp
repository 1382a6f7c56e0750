#include "app/FolderTree.h"

namespace qp {

QStringList SplitFolderPath(const QString& path) {
  QStringList parts;
  for (const QString& p : path.split(QLatin1Char('/'))) {
    const QString t = p.trimmed();
    if (!t.isEmpty()) parts.append(t);
  }
  return parts;
}

QString TreeSortKey(const QString& path) {
  QString k = path;
  for (QChar& c : k)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return k;
}

namespace {

QStandardItem* NewNode(int index, const QString& path, const QString& fullPath) {
  auto* n = new QStandardItem;
  n->setEditable(false);
  n->setData(index, nrIndex);
  n->setData(path, nrPath);
  n->setData(fullPath, nrFullPath);
  n->setData(TreeSortKey(path), nrSortKey);
  return n;
}

void CreateFolderNodes(QStandardItem* node, QStringList parts, int i) {
  while (!parts.isEmpty()) {
    const QString parent = node->data(nrFullPath).toString();
    const QString path = parts.takeFirst();
    QStandardItem* child = NewNode(-1, path, parent.isEmpty() ? path : parent + QLatin1Char('/') + path);
    child->setText(path);
    node->appendRow(child);
    if (parts.isEmpty()) child->setData(i, nrIndex);
    node = child;
  }
}

void AddFolderPath(QStandardItem* node, QStringList parts, int i) {
  while (!parts.isEmpty() && node->rowCount() > 0) {
    QStandardItem* match = nullptr;
    for (int r = 0; r < node->rowCount(); ++r)
      if (node->child(r)->data(nrPath).toString() == parts.first()) {
        match = node->child(r);
        break;
      }
    if (!match) break;
    parts.removeFirst();
    node = match;
  }
  if (!parts.isEmpty()) CreateFolderNodes(node, parts, i);
}

}  // namespace

QStandardItem* BuildFolderTree(QStandardItemModel* model, const QStringList& folderSet, const QString& archiveName) {
  model->clear();
  if (folderSet.isEmpty()) return nullptr;
  QStandardItem* archive = NewNode(-1, archiveName, QString());
  archive->setText(QLatin1Char('[') + archiveName + QLatin1Char(']'));
  model->appendRow(archive);
  const QString rootMark = kRootMark + QLatin1Char('/');
  for (int i = 0; i < folderSet.size(); ++i) {
    const QString& s = folderSet[i];
    const int at = s.indexOf(rootMark);
    const QString rest = at < 0 ? QString() : s.mid(at + rootMark.size());
    AddFolderPath(archive, SplitFolderPath(rest), i);
  }
  model->setSortRole(nrSortKey);
  model->sort(0, Qt::AscendingOrder);
  return archive;
}

QString GetNodePath(const QStandardItem* node) {
  if (!node || !node->parent()) return {};
  return node->data(nrFullPath).toString() + QLatin1Char('/');
}

QString NodeText(const QStandardItem* node) {
  if (!node) return {};
  const QString p = node->data(nrPath).toString();
  return node->parent() ? p : QLatin1Char('[') + p + QLatin1Char(']');
}

}  // namespace qp
