/*
 * Builds three small message windows and turns their buttons into result codes. The overwrite
 * question gets its two files through setFiles before it is shown and ends with one of four
 * numbers. The busy notice gives no answer and deletes itself when closed. The large-zip warning
 * routes both its answers and Escape through its own done, which stores the state of the check box
 * before the window closes.
 */
#include "app/dialogs/Notices.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/dialogs/DialogCommon.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

// Takes the icon from the parent's style, so it follows the desktop's look. Top alignment keeps it
// level with the first line when the text beside it is taller.
QLabel* Picture(QWidget* parent, QStyle::StandardPixmap which) {
  auto* l = Named<QLabel>(parent, "Image1");
  l->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
  l->setAlignment(Qt::AlignTop);
  return l;
}

}  // namespace

// These flags give a title bar without a close button, so the question is answered with one of the
// buttons or with Escape.
TfrmOverwrite::TfrmOverwrite(QWidget* parent)
    : TUnicodeform(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  FormCenter1 = tools::StartForm(this, "frmOverwrite", QStringLiteral("Confirm File Overwrite"));
  Image1 = Picture(this, QStyle::SP_MessageBoxWarning);
  lblName = Named<TPathLabel>(this, "lblName");
  lbldate = Named<QLabel>(this, "lbldate");
  lblName2 = Named<TPathLabel>(this, "lblName2");
  lblDate2 = Named<QLabel>(this, "lblDate2");
  // The braced list needs a single element type, hence the casts of the path labels to QLabel.
  for (QLabel* l : {static_cast<QLabel*>(lblName), static_cast<QLabel*>(lblName2)}) l->setMinimumWidth(360);
  btnYes = Button(this, "btnYes", QStringLiteral("&Yes"));
  btnAll = Button(this, "btnAll", QStringLiteral("Yes to &All"));
  btnNo = Button(this, "btnNo", QStringLiteral("&No"));
  btnCancel = Button(this, "btnCancel", QStringLiteral("&Cancel"));
  // Enter replaces the one file in question; replacing all later ones takes a deliberate choice.
  btnYes->setDefault(true);
  // Captions stand in column 0 of rows 0 and 2; each file's details go under its path in column 1.
  auto* grid = new QGridLayout;
  grid->addWidget(Named<QLabel>(this, "Label1", QStringLiteral("Replace file:")), 0, 0);
  grid->addWidget(lblName, 0, 1);
  grid->addWidget(lbldate, 1, 1);
  grid->addWidget(Named<QLabel>(this, "Label2", QStringLiteral("With file:")), 2, 0);
  grid->addWidget(lblName2, 2, 1);
  grid->addWidget(lblDate2, 3, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addLayout(grid, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnYes, btnAll, btnNo, btnCancel}) buttons->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addLayout(buttons);
  // Callers tell the answers apart by these numbers. Cancel's 2 is also what reject() passes, so
  // Escape stops the extraction just like the button; the two must stay equal.
  connect(btnYes, &QPushButton::clicked, this, [this] { done(6); });
  connect(btnAll, &QPushButton::clicked, this, [this] { done(10); });
  connect(btnNo, &QPushButton::clicked, this, [this] { done(7); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

TfrmBusy::TfrmBusy(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmBusy", QStringLiteral("Quillpack"));
  // The sentence goes on to where the option is: no language file is shipped to complete it.
  lblInfo = Named<QLabel>(this, "lblInfo",
                          QStringLiteral("Quillpack is busy at the moment. If you want to open more than one archive at the "
                                         "same time, please disable 'Reuse Quillpack Windows' in the Options menu."));
  // A wrapped label can shrink to a narrow, tall column; the minimum window width set below
  // prevents that.
  lblInfo->setWordWrap(true);
  btnOk = Button(this, "btnOk", QStringLiteral("Ok"));
  btnOk->setDefault(true);
  auto* top = new QHBoxLayout;
  top->addWidget(Picture(this, QStyle::SP_MessageBoxInformation));
  top->addWidget(lblInfo, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  auto* b = new QHBoxLayout;
  b->addStretch(1);
  b->addWidget(btnOk);
  v->addLayout(b);
  setMinimumWidth(400);
  // The notice is shown without waiting and goes away with its button.
  setAttribute(Qt::WA_DeleteOnClose);
  // The window is deleted after closing, so it must be created with new, and a pointer kept to it
  // is invalid from then on.
  connect(btnOk, &QPushButton::clicked, this, [this] { close(); });
}

// The order decides the meaning of the question: the file that would be lost comes first, under
// "Replace file:", and its replacement second.
void TfrmOverwrite::setFiles(const QString& existing, const QString& existingInfo, const QString& incoming,
                             const QString& incomingInfo) {
  lblName->SetCaption(existing);
  lbldate->setText(existingInfo);
  lblName2->SetCaption(incoming);
  lblDate2->setText(incomingInfo);
}

TfrmBigFiles::TfrmBigFiles(QWidget* parent)
    : TUnicodeform(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  FormCenter1 = tools::StartForm(this, "frmBigFiles", QStringLiteral("Quillpack"));
  Image1 = Picture(this, QStyle::SP_MessageBoxWarning);
  lblText = Named<QLabel>(this, "lblText",
                          QStringLiteral("You opened a Zip file with more than 65535 files or bigger than 4 GB,\n"
                                         "that is maybe not compatible with Quillpack.\n\n"
                                         "Quillpack handles these files in a different way like other Zip utilities.\n"
                                         "If your file was not created by Quillpack or a compatible program, \n"
                                         "adding or deleting files may damage your Zip file. So if you are not sure\n"
                                         "click 'No' or make a backup of your Zip file before.\n\n"
                                         "Do you want to allow to add files to this Zip file?"));
  cbBigFile = Named<QCheckBox>(this, "cbBigFile", QStringLiteral("Never display this message"));
  btnHelp = Button(this, "btnHelp", QStringLiteral("Help"));
  btnYes = Button(this, "btnYes", QStringLiteral("Yes"));
  btnNo = Button(this, "btnNo", QStringLiteral("No"));
  btnYes->setDefault(true);
  auto* top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addWidget(lblText, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbBigFile);
  buttons->addStretch(1);
  for (QPushButton* b : {btnHelp, btnYes, btnNo}) buttons->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addLayout(buttons);
  // Callers compare with the QMessageBox values, not with QDialog::Accepted and Rejected, which
  // are 1 and 0. The calls reach the done() below, so either answer also stores the check box.
  connect(btnYes, &QPushButton::clicked, this, [this] { done(QMessageBox::Yes); });
  connect(btnNo, &QPushButton::clicked, this, [this] { done(QMessageBox::No); });
}

bool TfrmBigFiles::neverShowAgain() const { return cbBigFile->isChecked(); }

// Holds for a window already on screen; the next time the program shows it, showEvent clears the
// box.
void TfrmBigFiles::setNeverShowAgain(bool on) { cbBigFile->setChecked(on); }

// A spontaneous event comes from the window system, for example when a minimised window is
// restored. The tick made by the user must survive that, so only a show by the program clears it.
void TfrmBigFiles::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (!e->spontaneous()) cbBigFile->setChecked(false);
}

// QDialog's own reject would end with 0, which is neither of the two answers; Escape has to count
// as No.
void TfrmBigFiles::reject() { done(QMessageBox::No); }

void TfrmBigFiles::done(int r) {
  // The stored value is the reverse of the box: ticked writes false, unticked writes true, and
  // this happens for No as well as Yes. Without a settings file the answer still goes through.
  if (SettingsIni) SettingsIni->WriteBool("Misc", "BigFile", !cbBigFile->isChecked());
  TUnicodeform::done(r);
}

}  // namespace qp
