#include "app/FolderTree.h"

#include <QHash>
#include <QStringView>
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

constexpr int kFolderNodeType = QStandardItem::UserType + 1;

// A node whose children are not made yet keeps what they are made from: the folder set and,
// for each of its strings that goes on below the node, where the rest of that string starts.
class TFolderNode : public QStandardItem {
public:
  int type() const override { return kFolderNodeType; }
  QStringList Set;
  std::vector<std::pair<int, qsizetype>> Pending;  // index in Set, offset of the rest
};

TFolderNode* AsFolderNode(const QStandardItem* n) {
  return n && n->type() == kFolderNodeType ? static_cast<TFolderNode*>(const_cast<QStandardItem*>(n)) : nullptr;
}

TFolderNode* NewNode(int index, const QString& path) {
  auto* n = new TFolderNode;
  n->setEditable(false);
  n->setData(index, nrIndex);
  n->setData(path, nrPath);
  n->setData(TreeSortKey(path), nrSortKey);
  n->setText(path);
  return n;
}

// The next part of `s` from `at` as SplitFolderPath gives it (trimmed, empty parts skipped),
// `at` moved past it; null when none is left.
QStringView NextPart(const QString& s, qsizetype& at) {
  while (at < s.size()) {
    qsizetype slash = s.indexOf(QLatin1Char('/'), at);
    if (slash < 0) slash = s.size();
    const QStringView part = QStringView(s).mid(at, slash - at).trimmed();
    at = std::min(slash + 1, s.size());
    if (!part.isEmpty()) return part;
  }
  return {};
}

bool MorePartsAt(const QString& s, qsizetype at) { return !NextPart(s, at).isNull(); }

}  // namespace

bool FolderChildrenPending(const QStandardItem* node) {
  const TFolderNode* n = AsFolderNode(node);
  return n && !n->Pending.empty();
}

bool FolderHasChildren(const QStandardItem* node) { return node && (node->rowCount() > 0 || FolderChildrenPending(node)); }

void FetchFolderChildren(QStandardItem* item) {
  TFolderNode* node = AsFolderNode(item);
  if (!node || node->Pending.empty()) return;
  const QStringList set = std::exchange(node->Set, {});
  const std::vector<std::pair<int, qsizetype>> pending = std::exchange(node->Pending, {});
  // One child per distinct next part (compared exactly), in the order first met, as adding the
  // strings one by one would make them; the string that makes a child gives it its Index when
  // it ends there.
  std::vector<TFolderNode*> made;
  QHash<QStringView, qsizetype> byPart;
  for (auto [i, at] : pending) {
    const QString& s = set[i];
    const QStringView part = NextPart(s, at);
    if (part.isNull()) continue;
    const bool more = MorePartsAt(s, at);
    TFolderNode* child;
    const auto found = byPart.constFind(part);
    if (found == byPart.cend()) {
      child = NewNode(more ? -1 : i, part.toString());
      byPart.insert(part, static_cast<qsizetype>(made.size()));
      made.push_back(child);
    } else {
      child = made[static_cast<size_t>(*found)];
    }
    if (more) child->Pending.emplace_back(i, at);
  }
  std::vector<std::pair<QString, TFolderNode*>> keyed;
  keyed.reserve(made.size());
  for (TFolderNode* c : made) {
    if (!c->Pending.empty()) c->Set = set;
    keyed.emplace_back(c->data(nrSortKey).toString(), c);
  }
  // Names that differ in case only share a key and stay in the order first met.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<QStandardItem*> rows;
  rows.reserve(static_cast<qsizetype>(keyed.size()));
  for (const auto& k : keyed) rows.append(k.second);
  // All at once: the view hears of one insertion.
  if (!rows.isEmpty()) node->appendRows(rows);
}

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
  // Built before the model holds it: the view sees the finished top level once.
  TFolderNode* archive = NewNode(-1, archiveName);
  archive->setText(QLatin1Char('[') + archiveName + QLatin1Char(']'));
  const QString rootMark = kRootMark + QLatin1Char('/');
  archive->Set = folderSet;
  for (int i = 0; i < folderSet.size(); ++i) {
    const qsizetype at = folderSet[i].indexOf(rootMark);
    if (at >= 0 && MorePartsAt(folderSet[i], at + rootMark.size())) archive->Pending.emplace_back(i, at + rootMark.size());
  }
  // The archive node is always shown open.
  FetchFolderChildren(archive);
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
    FetchFolderChildren(n);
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
