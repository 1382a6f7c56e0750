/*
 * Lets the user pick a self-extracting program and an output name, then has UnSFX1 write the
 * archive out under that name. The constructor lays out the widgets and routes the events of
 * UnSFX1 to UnSFX1Error and UnSFX1FileExists. Those handlers leave their outcome in FErrorShown
 * and FOverwriteMode. btnOkClick resets both before it starts UnSFX1 and reads them afterwards, so
 * a run with an error or a refused overwrite ends without the success message.
 */
#include "app/tools/UnExe.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/tools/FormBuild.h"
#include "app/tools/ToolHost.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"

namespace qp::tools {

TfrmUnSFX::TfrmUnSFX(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmUnSFX", "UnExe");
  QHBoxLayout* inRow = BrowseRow(this, "edtArchivefile", "btnBrowse", edtArchivefile, btnBrowse);
  edtOutFilename = Named<QLineEdit>(this, "edtOutFilename");
  auto* lblIn = Named<QLabel>(this, "Label1", "&Exe archive:");
  lblIn->setBuddy(edtArchivefile);
  auto* lblOut = Named<QLabel>(this, "Label2", "&Standard archive:");
  lblOut->setBuddy(edtOutFilename);
  btnOk = Named<QPushButton>(this, "btnOk", "UnExe");
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", "Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* top = new QVBoxLayout(this);
  top->addWidget(lblIn);
  top->addLayout(inRow);
  top->addWidget(lblOut);
  top->addWidget(edtOutFilename);
  top->addStretch(1);
  top->addLayout(buttons);
  resize(400, 170);

  // The handlers capture this; UnSFX1 is a member, so it does not outlive the dialog they call
  // into.
  UnSFX1.OnError = [this](TObject*, const std::string& FileName, const std::string&, const std::string&, int) {
    UnSFX1Error(FileName);
  };
  UnSFX1.OnFileExists = [this](TObject*, const std::string& FileName, TDateTime, TOverwriteMode& Mode) {
    UnSFX1FileExists(FileName, Mode);
  };
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmUnSFX::btnBrowseClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmUnSFX::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmUnSFX::UnSFX1Error(const std::string& FileName) {
  FErrorShown = true;
  ShowError(QString(ui::St0284).replace(QLatin1String("%s"), FromAnsi(FileName)));
}

// An answer other than Yes becomes omSkip. OverwriteMode carries the answer back to UnSFX1, while
// the copy in FOverwriteMode is still there for btnOkClick once extraction has returned.
void TfrmUnSFX::UnSFX1FileExists(const std::string& FileName, TOverwriteMode& OverwriteMode) {
  const int answer = ShowMessageBox(FromAnsi(FileName) + " " + ui::St0285, QMessageBox::Information,
                                    QMessageBox::Yes | QMessageBox::No);
  OverwriteMode = answer == QMessageBox::Yes ? omOverwrite : omSkip;
  FOverwriteMode = OverwriteMode;
}

void TfrmUnSFX::btnBrowseClick() {
  const QStringList files = AskOpenFiles(ui::St0338, ui::od10, false);
  if (files.isEmpty()) return;
  UnSFX1.SetArchiveFile(Ansi(files.first()));
  edtArchivefile->setText(FromAnsi(UnSFX1.ArchiveFile()));
  edtOutFilename->setText(FromAnsi(UnSFX1.OutFilename()));
}

void TfrmUnSFX::btnOkClick() {
  if (edtArchivefile->text().isEmpty() || edtOutFilename->text().isEmpty()) {
    ShowError(ui::St0282);
    return;
  }
  // Every run starts from "overwrite": a No answered earlier does not skip a later output.
  FOverwriteMode = omOverwrite;
  FErrorShown = false;
  UnSFX1.SetArchiveFile(Ansi(edtArchivefile->text()));
  // An input that is no self-extractor has been reported already; it is not reported twice.
  if (FErrorShown) return;
  // Set after the archive, so the name in the field is the one used, whatever SetArchiveFile did
  // to it.
  UnSFX1.SetOutFilename(Ansi(edtOutFilename->text()));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    UnSFX1.ExtractArchive();
  } catch (const std::exception&) {
    // Equal names and a vanished input raise; the user hears about the input.
    QApplication::restoreOverrideCursor();
    // Called directly here, this also sets FErrorShown, which stops the success path below.
    UnSFX1Error(Ansi(edtArchivefile->text()));
    // Override cursors stack: setting one again keeps the restore below paired after the message
    // was shown with the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  QApplication::restoreOverrideCursor();
  // Both fields keep their text here, so the user can correct a name and try again.
  if (FOverwriteMode != omOverwrite || FErrorShown) return;
  if (QFileInfo::exists(FromAnsi(UnSFX1.OutFilename()))) {
    ShowInfo(ui::St0283);
    edtArchivefile->clear();
    edtOutFilename->clear();
    // Both fields are empty again: the next conversion starts at the first one.
    edtArchivefile->setFocus();
  }
}

}  // namespace qp::tools
