// Folder tree and path bar: navigation through the archive's folders in explorer style,
// Level up, Go to, and the switch between classic and explorer style.
#include <QAction>
#include <QCollator>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/UiTextNames.h"
#include "engine/base/ScopeExit.h"

namespace qp {

QStandardItem* TfrmMain::SelectedNode() const {
  const QModelIndexList sel = vstTree->selectionModel()->selectedIndexes();
  const QModelIndex i = sel.isEmpty() ? vstTree->currentIndex() : sel.first();
  return i.isValid() ? TreeModel->itemFromIndex(i) : nullptr;
}

void TfrmMain::SelectNode(QStandardItem* node) {
  if (!node) return;
  programmaticTreeSelect_ = true;
  vstTree->selectionModel()->setCurrentIndex(node->index(), QItemSelectionModel::ClearAndSelect);
  programmaticTreeSelect_ = false;
}

void TfrmMain::EmptyFolderTree() {
  // Removing the focused node moves the focus while the removed node still counts as
  // selected: taken for navigation, its folders became rows of the next listing.
  emptyingTree_ = true;
  const auto done = OnScopeExit([this] { emptyingTree_ = false; });
  ClearFolderTree(TreeModel);
}

QStandardItem* TfrmMain::RebuildFolderTree() {
  emptyingTree_ = true;
  const auto done = OnScopeExit([this] { emptyingTree_ = false; });
  return BuildFolderTree(TreeModel, Folderholder,
                         ShownName(QFileInfo(OpenArchiveName()).fileName()));
}

void TfrmMain::vstTreeFocusChanged() {
  if (emptyingTree_) return;
  // While an operation runs the tree takes no input of the user.
  if (qp::OperationRunning && !programmaticTreeSelect_) return;
  if (TRibbonTab* t = RibbonTab(QStringLiteral("rtabView"))) dxRibbon->SetTabVisible(t, false);
  if (!tbPath->isVisibleTo(this)) return;
  FolderFilterActive = true;
  // A mouse press moves the current item before the selection follows it, so the node
  // that got the focus is the current one, not the (still old) selected one.
  const QModelIndex current = vstTree->currentIndex();
  QStandardItem* node = current.isValid() ? TreeModel->itemFromIndex(current) : SelectedNode();
  const QString path = GetNodePath(node);
  if (!path.isEmpty()) {
    SelectedTreeFolder = path;
    edtPath->setText(path);
  } else {
    edtPath->setText(QStringLiteral("/"));
    SelectedTreeFolder = kRootMark;
  }
  UpdatePathBarButtons(edtPath, btnPath);
  NodeHolder.clear();
  // The shown folder's sub-folders become its folder rows.
  if (node) FetchFolderChildren(node);
  if (node)
    for (int r = 0; r < node->rowCount(); ++r) NodeHolder.append(node->child(r)->data(nrPath).toString());
  QCollator order;
  order.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(NodeHolder.begin(), NodeHolder.end(),
                   [&order](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
  // The listing may close the archive (its file gone) and take the tree with it.
  const QPersistentModelIndex kept = node ? node->index() : QModelIndex();
  RefreshList(OpenArchiveName());
  btnLevelup->setEnabled(kept.isValid() && kept.parent().isValid());
  if (node && !kept.isValid()) return;
  KeepCaptionOnClose = true;
}

void TfrmMain::btnLevelUp1Click() {
  ResetPreview();
  QStandardItem* node = SelectedNode();
  if (node && node->parent()) SelectNode(node->parent());
}

bool TfrmMain::GoToFolder(const QString& text) {
  // A folder as a user types it: with or without the leading and trailing "/", "/" alone for
  // the top; an exact match first, then one that differs in case only.
  QString wanted = text.trimmed();
  while (wanted.startsWith(QLatin1Char('/'))) wanted.remove(0, 1);
  while (wanted.endsWith(QLatin1String("//"))) wanted.chop(1);
  const QString typed =
      wanted.isEmpty() ? QStringLiteral("/") : (wanted.endsWith(QLatin1Char('/')) ? wanted : wanted + QLatin1Char('/'));
  QStandardItem* found = FindFolderNode(TreeModel, typed, Qt::CaseSensitive);
  if (!found) found = FindFolderNode(TreeModel, typed, Qt::CaseInsensitive);
  if (!found) return false;
  vstTree->expand(found->index());
  if (found == SelectedNode()) edtPath->setText(found->parent() ? GetNodePath(found) : QStringLiteral("/"));
  else SelectNode(found);
  return true;
}

void TfrmMain::btnPath1Click() {
  if (!GoToFolder(edtPath->text())) {
    if (TreeModel->rowCount() > 0) ShowError(ui::St0237 + QLatin1Char(' ') + edtPath->text());
    return;
  }
  // The user goes on in the list of that folder.
  elvFiles->setFocus();
}

void TfrmMain::btnViewStyleClick() {
  ResetPreview();
  NodeHolder.clear();
  EmptyFolderTree();
  const bool explorer = !tbPath->isVisibleTo(this);
  tbPath->setVisible(explorer);
  Act(QStringLiteral("mnuFolderTree"))->setChecked(explorer);
  Act(QStringLiteral("mnuClassic"))->setChecked(!explorer);
  pnlFolders->setVisible(explorer);
  btnShowTree->setChecked(explorer);
  Act(QStringLiteral("mnuShowTree"))->setChecked(explorer);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowTree"))) b->setChecked(explorer);
  edtPath->clear();
  UpdatePathBarButtons(edtPath, btnPath);
  FolderFilterActive = false;
  SelectedTreeFolder.clear();
  if (!OpenArchiveName().isEmpty()) {
    RefreshList(OpenArchiveName());
    DisplayTotals(0);
  }
}

void TfrmMain::mnuFolderTreeClick() {
  if (!tbPath->isVisibleTo(this)) tbbViewStyle->click();
  Act(QStringLiteral("mnuFolderTree"))->setChecked(tbPath->isVisibleTo(this));
}

void TfrmMain::btnShowTree1Click() {
  const bool on = btnShowTree->isChecked();
  pnlFolders->setVisible(on);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowTree"))) b->setChecked(on);
  Act(QStringLiteral("mnuShowTree"))->setChecked(on);
}

void TfrmMain::pnlFoldersClose() {
  pnlFolders->hide();
  btnShowTree->setChecked(false);
  Act(QStringLiteral("mnuShowTree"))->setChecked(false);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowTree"))) b->setChecked(false);
}

}  // namespace qp
