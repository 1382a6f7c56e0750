#include "app/FolderTree.h"

#include <algorithm>
#include <utility>
#include <vector>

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

// A hostile archive can name a folder 30,000 levels deep. Nodes therefore hold their own part
// only (full paths on every node would take memory by the square of the depth), and every
// walk over the tree is a loop: Qt's own sorting and deleting of items recurse per level and
// run out of stack there.

QStandardItem* NewNode(int index, const QString& path) {
  auto* n = new QStandardItem;
  n->setEditable(false);
  n->setData(index, nrIndex);
  n->setData(path, nrPath);
  n->setData(TreeSortKey(path), nrSortKey);
  return n;
}

// The first child whose key is not less than `key` (orLater false), or greater than it (true):
// children are kept sorted by key.
int KeyBound(const QStandardItem* node, const QString& key, bool orLater) {
  int lo = 0, hi = node->rowCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const QString k = node->child(mid)->data(nrSortKey).toString();
    if (orLater ? key < k : !(k < key)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

void CreateFolderNodes(QStandardItem* node, QStringList parts, int i) {
  while (!parts.isEmpty()) {
    const QString path = parts.takeFirst();
    QStandardItem* child = NewNode(-1, path);
    child->setText(path);
    // Put in place while still a leaf: moving an item later visits all its descendants.
    // After the children of the same key, as a stable sort by key would place it.
    node->insertRow(KeyBound(node, child->data(nrSortKey).toString(), true), child);
    if (parts.isEmpty()) child->setData(i, nrIndex);
    node = child;
  }
}

void AddFolderPath(QStandardItem* node, QStringList parts, int i) {
  while (!parts.isEmpty() && node->rowCount() > 0) {
    // Names that differ in case only share a key and stand together.
    QStandardItem* match = nullptr;
    const QString key = TreeSortKey(parts.first());
    for (int r = KeyBound(node, key, false); r < node->rowCount() && !match; ++r) {
      QStandardItem* c = node->child(r);
      if (c->data(nrSortKey).toString() != key) break;
      if (c->data(nrPath).toString() == parts.first()) match = c;
    }
    if (!match) break;
    parts.removeFirst();
    node = match;
  }
  if (!parts.isEmpty()) CreateFolderNodes(node, parts, i);
}

}  // namespace

void ClearFolderTree(QStandardItemModel* model) {
  while (model->rowCount() > 0) {
    std::vector<QStandardItem*> path;
    for (QStandardItem* i : model->takeRow(model->rowCount() - 1))
      if (i) path.push_back(i);
    // Down the last children to a leaf, which its parent then gives up: taking a row with
    // children would visit every descendant each time.
    while (!path.empty()) {
      QStandardItem* n = path.back();
      if (n->rowCount() > 0) {
        path.push_back(n->child(n->rowCount() - 1));
        continue;
      }
      path.pop_back();
      if (!path.empty()) {
        for (QStandardItem* cell : path.back()->takeRow(path.back()->rowCount() - 1))
          if (cell != n) delete cell;
      }
      delete n;
    }
  }
  model->clear();
}

QStandardItem* BuildFolderTree(QStandardItemModel* model, const QStringList& folderSet, const QString& archiveName) {
  ClearFolderTree(model);
  if (folderSet.isEmpty()) return nullptr;
  // Built before the model holds it: the view sees the finished tree once.
  QStandardItem* archive = NewNode(-1, archiveName);
  archive->setText(QLatin1Char('[') + archiveName + QLatin1Char(']'));
  const QString rootMark = kRootMark + QLatin1Char('/');
  for (int i = 0; i < folderSet.size(); ++i) {
    const QString& s = folderSet[i];
    const int at = s.indexOf(rootMark);
    const QString rest = at < 0 ? QString() : s.mid(at + rootMark.size());
    AddFolderPath(archive, SplitFolderPath(rest), i);
  }
  model->setSortRole(nrSortKey);
  model->appendRow(archive);
  return archive;
}

QString GetNodePath(const QStandardItem* node) {
  if (!node || !node->parent()) return {};
  QStringList parts;
  for (const QStandardItem* n = node; n->parent(); n = n->parent()) parts.append(n->data(nrPath).toString());
  std::reverse(parts.begin(), parts.end());
  return parts.join(QLatin1Char('/')) + QLatin1Char('/');
}

QStandardItem* FindFolderNode(const QStandardItemModel* model, const QString& path, Qt::CaseSensitivity cs) {
  if (model->rowCount() == 0) return nullptr;
  if (path == QLatin1String("/")) return model->item(0);
  if (!path.endsWith(QLatin1Char('/'))) return nullptr;
  const QStringList parts = path.left(path.size() - 1).split(QLatin1Char('/'));
  // Depth first in child order over the nodes whose path so far matches: the first node a
  // walk over the whole tree would meet.
  std::vector<std::pair<QStandardItem*, qsizetype>> todo;
  for (int r = model->rowCount() - 1; r >= 0; --r) todo.emplace_back(model->item(r), 0);
  while (!todo.empty()) {
    const auto [n, depth] = todo.back();
    todo.pop_back();
    if (depth == parts.size()) return n;
    for (int r = n->rowCount() - 1; r >= 0; --r)
      if (n->child(r)->data(nrPath).toString().compare(parts[depth], cs) == 0) todo.emplace_back(n->child(r), depth + 1);
  }
  return nullptr;
}

QString NodeText(const QStandardItem* node) {
  if (!node) return {};
  const QString p = node->data(nrPath).toString();
  return node->parent() ? p : QLatin1Char('[') + p + QLatin1Char(']');
}

}  // namespace qp
