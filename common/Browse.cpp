/*
 * Shows a modal tree of folders and hands the chosen one back to the caller. The label under the
 * tree holds the current choice: ftTreeChange copies the tree's path into it and enables OK while
 * it is not empty, and BrowseForFolder reads the result from it once the dialog is accepted.
 */
#include "common/Browse.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"

namespace qp {

TfrmBrowse::TfrmBrowse(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmBrowse"));
  resize(334, 332);
  setMinimumSize(200, 200);
  FormCenter1 = new TFormCenter(this);
  FormCenter1->setObjectName(QStringLiteral("FormCenter1"));

  lblTitle = new QLabel(this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  ftTree = new TShellFolderTree(this);
  ftTree->setObjectName(QStringLiteral("ftTree"));
  lblPath = new TPathLabel(this);
  lblPath->setObjectName(QStringLiteral("lblPath"));
  btnOk = new QPushButton(QStringLiteral("&OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblTitle);
  layout->addWidget(ftTree, 1);
  layout->addWidget(lblPath);
  layout->addLayout(buttons);

  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // This listens to the selection model the tree has now; giving the tree another model replaces
  // that object and would leave the label and OK stale.
  connect(ftTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ftTreeChange(); });
  connect(ftTree, &QTreeView::doubleClicked, this, [this] {
    if (btnOk->isEnabled()) accept();
  });
  btnOk->setEnabled(false);
}

void TfrmBrowse::SelectPath(const QString& path) {
  ftTree->MoveTo(path);
  // currentChanged stays silent when the folder is already the current one, so the label and OK
  // are refreshed here as well.
  ftTreeChange();
}

void TfrmBrowse::ftTreeChange() {
  lblPath->SetCaption(ftTree->SelectedPath());
  btnOk->setEnabled(!lblPath->Caption().isEmpty());
}

void TfrmBrowse::showEvent(QShowEvent* e) {
  // Each show starts at this size again, whatever was set before.
  resize(340, 360);
  TUnicodeform::showEvent(e);
  ftTreeChange();
}

// Cancelling leaves the caller's folder as it was.
bool BrowseForFolder(TfrmBrowse* frm, QString& folder) {
  if (!frm) return false;
  frm->lblTitle->clear();
  frm->setWindowTitle(ui::St0046);
  if (!folder.isEmpty()) frm->SelectPath(folder);
  if (ExecModal(frm) != QDialog::Accepted) return false;
  // The tree shows each byte outside UTF-8 as U+FFFD; the caller gets the folder's own bytes.
  folder = NameOnDisk(frm->lblPath->Caption());
  return !folder.isEmpty();
}

}  // namespace qp
