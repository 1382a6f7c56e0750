// The folder tree of explorer style: one node for the archive, below it the folders that
// the stored paths of the entries name. "/" separates folders here; the folder set holds
// "<root>/" + folder part of each entry ("<root>/docs/img/").
#pragma once

#include <QStandardItemModel>
#include <QString>
#include <QStringList>

namespace qp {

inline const QString kRootMark = QStringLiteral("<root>");

// Roles of the node data.
enum TNodeRole { nrIndex = Qt::UserRole + 1, nrPath, nrSortKey };

// The parts of a folder path: split at "/", each trimmed of blanks, empty parts dropped.
QStringList SplitFolderPath(const QString& path);

// Children are kept in Path order, compared by character codes with a-z taken as A-Z.
QString TreeSortKey(const QString& path);

// Rebuilds the tree from the folder set: an empty set leaves it empty; otherwise one archive
// node (Index -1, Path = the archive name) with the folders below it, sorted. Returns the
// archive node or null. Only the archive node's children are made at once; the children of a
// folder node are made when FetchFolderChildren asks for them (the view does so when it
// expands the node), so a large archive costs nodes only for what is looked at.
QStandardItem* BuildFolderTree(QStandardItemModel* model, const QStringList& folderSet, const QString& archiveName);

// Whether the node has folders below it, made or still to be made.
bool FolderHasChildren(const QStandardItem* node);

// Whether the node's children are still to be made.
bool FolderChildrenPending(const QStandardItem* node);

// Makes the node's children when they are still to be made; otherwise does nothing. Every
// walk over a node's children starts with it.
void FetchFolderChildren(QStandardItem* node);

// Empties the model as clear() does, without recursing once per level of the tree.
void ClearFolderTree(QStandardItemModel* model);

// The folder path of the node ("docs/img/", the Paths from below the archive node joined by
// "/" with a trailing "/"); empty for the archive node.
QString GetNodePath(const QStandardItem* node);

// The first node in tree order whose path is `path` ("/" for the archive node, else
// "docs/img/" as GetNodePath gives it), compared with `cs`; null when there is none. Makes the
// children of the nodes on the way.
QStandardItem* FindFolderNode(const QStandardItemModel* model, const QString& path, Qt::CaseSensitivity cs);

// The text a node shows: "[" + Path + "]" for the archive node, the Path otherwise.
QString NodeText(const QStandardItem* node);

}  // namespace qp
