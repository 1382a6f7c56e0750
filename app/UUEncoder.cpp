#include "app/UUEncoder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app/tools/FormBuild.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/formats/uue/UUEncode.h"
#include "platform/fileops.h"

namespace qp {

namespace {

const char* const kMethods[] = {"UUEncode", "XXEncode", "Mime/Base 64"};
// By the names' bytes: a name need not be UTF-8, and Qt's file classes would look for another.
bool SameFile(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  if (::stat(NameBytes(a).c_str(), &sa) == 0 && ::stat(NameBytes(b).c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return AbsoluteName(a) == AbsoluteName(b);
}

// The folder part of a path, without its trailing slash; empty for a bare name.
QString FolderOf(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

QString EncodedExtension(int Method) {
  switch (Method) {
    case 1: return QStringLiteral(".xxe");
    case 2: return QStringLiteral(".mim");
    default: return QStringLiteral(".uue");
  }
}

QString WithExtension(const QString& Name, const QString& Ext) {
  const int slash = Name.lastIndexOf(QLatin1Char('/'));
  const int dot = Name.lastIndexOf(QLatin1Char('.'));
  return (dot > slash + 1 ? Name.left(dot) : Name) + Ext;
}

int SpanKBytes(int Row) {
  static const int kb[] = {2804, 1402, 1228, 720, 100, 0};
  return Row >= 0 && Row < 6 ? kb[Row] : 0;
}

TfrmUUEncode::TfrmUUEncode(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmUUEncode"));
  setWindowTitle(QStringLiteral("Quillpack UUEncoder"));
  new TFormCenter(this);
  auto named = [this](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  Edit1 = named(new QLineEdit(this), "Edit1");
  Edit2 = named(new QLineEdit(this), "Edit2");
  BitBtn1 = named(new QToolButton(this), "BitBtn1");
  BitBtn1->setText(QStringLiteral("..."));
  btnSelectDir = named(new QToolButton(this), "btnSelectDir");
  btnSelectDir->setText(QStringLiteral("..."));
  cboMethod = named(new QComboBox(this), "cboMethod");
  for (const char* m : kMethods) cboMethod->addItem(QString::fromLatin1(m));
  cboSpan = named(new QComboBox(this), "cboSpan");
  for (const char* s : {"2.8 MB", "1.4 MB", "1.2 MB", "720 KB", "100 KB", "No spanning"})
    cboSpan->addItem(QString::fromLatin1(s));
  ckbTable = named(new QCheckBox(QStringLiteral("Write decode table to file"), this), "ckbTable");
  btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
  btnOK->setDefault(true);
  btnClose = named(new QPushButton(QStringLiteral("Cancel"), this), "btnClose");

  auto* grid = new QGridLayout;
  auto label = [this](const char* name, const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label("Label1", "&Input file:", Edit1), 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(BitBtn1, 0, 2);
  grid->addWidget(label("Label2", "&Output file:", Edit2), 1, 0);
  grid->addWidget(Edit2, 1, 1);
  grid->addWidget(btnSelectDir, 1, 2);
  grid->addWidget(label("Label3", "&Method:", cboMethod), 2, 0);
  grid->addWidget(cboMethod, 2, 1);
  grid->addWidget(label("Label4", "&Volume size:", cboSpan), 3, 0);
  grid->addWidget(cboSpan, 3, 1);
  grid->addWidget(ckbTable, 4, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addStretch(1);
  top->addLayout(buttons);
  resize(460, 200);
  SetVistaFont(this);

  connect(Edit1, &QLineEdit::textChanged, this, &TfrmUUEncode::Edit1Change);
  connect(Edit2, &QLineEdit::textChanged, this, &TfrmUUEncode::Edit1Change);
  connect(BitBtn1, &QToolButton::clicked, this, &TfrmUUEncode::BitBtn1Click);
  connect(btnSelectDir, &QToolButton::clicked, this, &TfrmUUEncode::btnSelectDirClick);
  connect(cboMethod, &QComboBox::currentIndexChanged, this, &TfrmUUEncode::cboMethodChange);
  connect(btnOK, &QPushButton::clicked, this, &TfrmUUEncode::btnOKClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmUUEncode::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (e->spontaneous()) return;
  // The folder browser and the open dialog are separate windows: this runs once per opening.
  cboMethod->blockSignals(true);
  cboMethod->setCurrentIndex(0);
  cboMethod->blockSignals(false);
  cboSpan->setCurrentIndex(5);
  FormActivate();
}

void TfrmUUEncode::FormActivate() {
  const QString open = OpenArchive;
  if (Tag != 1 && !open.isEmpty()) {
    SetNameInEdit(Edit1, open);
    SetNameInEdit(Edit2, WithExtension(open, QStringLiteral(".uue")));
  } else if (Tag == 1) {
    Edit1->clear();
    Edit2->clear();
  }
  Edit1Change();
}

void TfrmUUEncode::Edit1Change() { btnOK->setEnabled(!Edit1->text().isEmpty()); }

void TfrmUUEncode::BitBtn1Click() {
  QFileDialog dlg(this, ui::St0295, Edit1->text(), tools::QtFilter(ui::St0318));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  if (ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // The dialog shows each stray byte of a name as U+FFFD; the edits keep the file's own bytes.
  const QString file = NameOnDisk(dlg.selectedFiles().first());
  SetNameInEdit(Edit1, file);
  SetNameInEdit(Edit2, WithExtension(file, QStringLiteral(".uue")));
  if (NameInEdit(Edit1).compare(NameInEdit(Edit2), Qt::CaseInsensitive) == 0) {
    ShowError(ui::St0296);
    Edit1->clear();
    Edit2->clear();
  }
}

void TfrmUUEncode::btnSelectDirClick() {
  const QString input = NameInEdit(Edit1);
  QString folder = input.contains(QLatin1Char('/')) ? FolderOf(AbsoluteName(input)) : QString();
  const QString name =
      WithExtension(input.mid(input.lastIndexOf(QLatin1Char('/')) + 1), EncodedExtension(cboMethod->currentIndex()));
  TfrmBrowse browse(this);
  if (BrowseForFolder(&browse, folder))
    SetNameInEdit(Edit2, QDir(folder).filePath(name));
  else
    SetNameInEdit(Edit2, name);
}

void TfrmUUEncode::cboMethodChange() {
  if (!Edit2->text().isEmpty())
    SetNameInEdit(Edit2, WithExtension(NameInEdit(Edit2), EncodedExtension(cboMethod->currentIndex())));
}

void TfrmUUEncode::btnOKClick() {
  const QString input = NameInEdit(Edit1);
  QString output = NameInEdit(Edit2);
  // A bare output name goes beside the input, where the browser would have started.
  if (!output.isEmpty() && !output.startsWith(QLatin1Char('/')) && input.contains(QLatin1Char('/')))
    output = FolderOf(AbsoluteName(input)) + QLatin1Char('/') + output;
  // An emptied output field names no file (it is not "the same as the input").
  if (output.isEmpty()) {
    ShowError(QString::fromStdString(LoadEngineMessage(ERR_INVALID_FILE_NAME)));
    return;
  }
  // The output is written beside itself and renamed over the old file: it must not be the input.
  if (SameFile(input, output)) {
    ShowError(ui::St0296);
    return;
  }
  // The input is any file the user names: a named pipe would hold the open until a writer
  // comes and a device such as /dev/zero never ends. Only a regular file is taken, looked at
  // here without waiting, and the encoder opens it the same way.
  const int fd = platform::OpenFileForReading(NameBytes(input));
  if (fd < 0) {
    ShowError(QString::fromStdString(LoadEngineMessage(ERR_OPENING_FILE)) + QLatin1Char(' ') + ShownName(input));
    return;
  }
  ::close(fd);
  std::unique_ptr<TUUEncode> own;
  TUUEncode* encoder = WindowEncoder ? dynamic_cast<TUUEncode*>(WindowEncoder()) : nullptr;
  bool said = false;
  if (!encoder) {
    own = std::make_unique<TUUEncode>();
    encoder = own.get();
    encoder->OnError = [&said](TObject*, const std::string& f, const std::string&, const std::string&, int) {
      said = true;
      ShowError(ShownName(NameText(f)));
    };
  }
  const bool filesOnly = encoder->InputFilesOnly();
  encoder->SetInputFilesOnly(true);
  encoder->SetArchiveFile(NameBytes(input));
  encoder->SetOutFilename(NameBytes(output));
  encoder->SetOverwriteMode(omOverwrite);
  encoder->SetKBytesPerVolume(SpanKBytes(cboSpan->currentIndex()));
  encoder->SetWriteTableToFile(ckbTable->isChecked());
  static const TCompressMethod methods[] = {cmUUEncode, cmXXEncode, cmBase64};
  encoder->SetCompressMethod(methods[qBound(0, cboMethod->currentIndex(), 2)]);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  accept();
  if (RunEncoder) {
    RunEncoder(*encoder);
  } else {
    try {
      // A run that wrote nothing without an error event is said too.
      if (encoder->Compress() == 0 && !said && !encoder->GetCancel())
        ShowError(QString::fromStdString(LoadEngineMessage(ERR_WRITING_FILE)) + QLatin1Char(' ') + ShownName(output));
    } catch (const std::exception& e) {
      ShowError(QString::fromUtf8(e.what()));
    }
  }
  encoder->SetInputFilesOnly(filesOnly);
  QCoreApplication::processEvents();
  QApplication::restoreOverrideCursor();
}

}  // namespace qp
