/*
 * Asks how an entry is to be viewed and keeps the viewer program in the settings. Showing the
 * dialog runs FormActivate, which loads [Path] Viewerpath into the edit field; the View button
 * writes the field back and accepts. A caller can prepare the dialog with SetAssociatedCaption and
 * SetViewChoice and read the outcome from ViewChoice and ViewerProgram. The path passes between
 * settings and field through the name helpers, not as the field's plain text.
 */
#include "app/SelViewer.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"

namespace qp {

// The three radio buttons have the dialog itself as parent, so Qt lets just one of them be checked
// although rbStandard sits in a nested row. rbAsso starts checked, which makes ViewChoice give 0
// until another is picked.
TfrmSelViewer::TfrmSelViewer(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmSelViewer"));
  setWindowTitle(QStringLiteral("View"));
  new TFormCenter(this);
  auto* v = new QVBoxLayout(this);
  rbAsso = new QRadioButton(QStringLiteral("&Associated program"), this);
  rbAsso->setObjectName(QStringLiteral("rbAsso"));
  rbAsso->setChecked(true);
  rbIntern = new QRadioButton(QStringLiteral("&Internal Multi-Viewer"), this);
  rbIntern->setObjectName(QStringLiteral("rbIntern"));
  rbStandard = new QRadioButton(QStringLiteral("&Viewer"), this);
  rbStandard->setObjectName(QStringLiteral("rbStandard"));
  edtView = new QLineEdit(this);
  edtView->setObjectName(QStringLiteral("edtView"));
  btnBrowse = new QPushButton(QStringLiteral("..."), this);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  v->addWidget(rbAsso);
  v->addWidget(rbIntern);
  auto* row = new QHBoxLayout;
  row->addWidget(rbStandard);
  row->addWidget(edtView, 1);
  row->addWidget(btnBrowse);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout;
  btnView = new QPushButton(QStringLiteral("View"), this);
  btnView->setObjectName(QStringLiteral("btnView"));
  btnView->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addStretch(1);
  buttons->addWidget(btnView);
  buttons->addWidget(btnCancel);
  v->addLayout(buttons);
  connect(btnView, &QPushButton::clicked, this, &TfrmSelViewer::btnViewClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBrowse, &QPushButton::clicked, this, &TfrmSelViewer::btnBrowseClick);
}

void TfrmSelViewer::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  FormActivate();
}

void TfrmSelViewer::FormActivate() {
  // The program's path is kept by its bytes, so one in a folder whose name is not UTF-8 runs.
  const QString path = SettingsIni ? NameText(SettingsIni->ReadString("Path", "Viewerpath", "")) : QString();
  // An absent or empty entry, or no settings file, ends in Notepad.exe.
  SetNameInEdit(edtView, path.isEmpty() ? QStringLiteral("Notepad.exe") : path);
}

// The path is stored whichever radio button is checked, so an edited program name is kept even
// when the internal viewer is chosen. Cancel goes straight to reject and stores nothing.
void TfrmSelViewer::btnViewClick() {
  if (SettingsIni) SettingsIni->WriteString("Path", "Viewerpath", NameBytes(NameInEdit(edtView)));
  accept();
}

void TfrmSelViewer::SetAssociatedCaption(const QString& caption) { rbAsso->setText(caption); }

int TfrmSelViewer::ViewChoice() const {
  if (rbStandard->isChecked()) return 2;
  if (rbIntern->isChecked()) return 1;
  if (rbAsso->isChecked()) return 0;
  return -1;
}

QString TfrmSelViewer::ViewerProgram() const { return NameInEdit(edtView); }

// A choice outside 0 to 2 leaves the radio buttons alone, while the program is put in the field in
// any case. A later show replaces that text through FormActivate.
void TfrmSelViewer::SetViewChoice(int choice, const QString& program) {
  QRadioButton* buttons[] = {rbAsso, rbIntern, rbStandard};
  if (choice >= 0 && choice < 3) buttons[choice]->setChecked(true);
  SetNameInEdit(edtView, program);
}

void TfrmSelViewer::btnBrowseClick() {
  QFileDialog own(this);
  QFileDialog* open = &own;
  open->setWindowTitle(ui::St0338);
  const QString filter = ui::St0318;  // "All files (*.*)|*.*"
  // Qt reads the pattern from the parentheses, so the part before the bar is enough: "All files
  // (*.*)|*.*" gives "All files (*.*)".
  open->setNameFilter(filter.section(QLatin1Char('|'), 0, 0));
  open->setFileMode(QFileDialog::ExistingFile);
  if (ExecModal(open) != QDialog::Accepted || open->selectedFiles().isEmpty()) return;
  SetNameInEdit(edtView, NameOnDisk(open->selectedFiles().first()));
}

}  // namespace qp
