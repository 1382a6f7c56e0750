// Folder tree and path bar: navigation through the archive's folders in explorer style,
// Level up, Go to, and the switch between classic and explorer style.
#include <QAction>
#include <QCollator>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/UiTextNames.h"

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

void TfrmMain::vstTreeFocusChanged() {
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
  if (node)
    for (int r = 0; r < node->rowCount(); ++r) NodeHolder.append(node->child(r)->data(nrPath).toString());
  QCollator order;
  order.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(NodeHolder.begin(), NodeHolder.end(),
                   [&order](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
  RefreshList(OpenArchiveName());
  btnLevelup->setEnabled(node && node->parent());
  KeepCaptionOnClose = true;
}

void TfrmMain::btnLevelUp1Click() {
  ResetPreview();
  QStandardItem* node = SelectedNode();
  if (node && node->parent()) SelectNode(node->parent());
}

void TfrmMain::btnPath1Click() {
  const QString wanted = edtPath->text();
  std::function<QStandardItem*(QStandardItem*)> walk = [&](QStandardItem* n) -> QStandardItem* {
    const QString p = n->parent() ? GetNodePath(n) : QStringLiteral("/");
    if (p == wanted) return n;
    for (int r = 0; r < n->rowCount(); ++r)
      if (QStandardItem* hit = walk(n->child(r))) return hit;
    return nullptr;
  };
  for (int r = 0; r < TreeModel->rowCount(); ++r)
    if (QStandardItem* hit = walk(TreeModel->item(r))) {
      vstTree->expand(hit->index());
      SelectNode(hit);
      return;
    }
}

void TfrmMain::btnViewStyleClick() {
  ResetPreview();
  NodeHolder.clear();
  TreeModel->clear();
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
