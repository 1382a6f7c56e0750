#include "common/Browse.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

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
  ftTree = new QTreeView(this);
  ftTree->setObjectName(QStringLiteral("ftTree"));
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  model_->setRootPath(QStringLiteral("/"));
  ftTree->setModel(model_);
  for (int c = 1; c < model_->columnCount(); ++c) ftTree->hideColumn(c);
  ftTree->header()->hide();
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
  connect(ftTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ftTreeChange(); });
  connect(ftTree, &QTreeView::doubleClicked, this, [this] {
    if (btnOk->isEnabled()) accept();
  });
  btnOk->setEnabled(false);
}

void TfrmBrowse::SelectPath(const QString& path) {
  const QModelIndex i = model_->index(path);
  if (i.isValid()) {
    ftTree->setCurrentIndex(i);
    ftTree->scrollTo(i);
  }
  ftTreeChange();
}

void TfrmBrowse::ftTreeChange() {
  const QModelIndex i = ftTree->currentIndex();
  lblPath->SetCaption(i.isValid() ? model_->filePath(i) : QString());
  btnOk->setEnabled(!lblPath->Caption().isEmpty());
}

void TfrmBrowse::showEvent(QShowEvent* e) {
  resize(340, 360);
  TUnicodeform::showEvent(e);
  ftTreeChange();
}

bool BrowseForFolder(TfrmBrowse* frm, QString& folder) {
  if (!frm) return false;
  frm->lblTitle->clear();
  frm->setWindowTitle(ui::St0046);
  if (!folder.isEmpty()) frm->SelectPath(folder);
  if (ExecModal(frm) != QDialog::Accepted) return false;
  folder = frm->lblPath->Caption();
  return !folder.isEmpty();
}

}  // namespace qp
