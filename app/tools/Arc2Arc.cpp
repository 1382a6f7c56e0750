/*
 * Shows the archive converter's window and runs the conversion from btnOKClick: the fields are
 * copied into TArc2Arc, Convert() does the work and, meanwhile, reports back through the handlers
 * ConnectEngine installs. Those handlers fill the log, status line and progress bar, and ask the
 * user about existing files, volumes and passwords. The position of cboType selects the row of
 * kTargets that gives both the proposed extension and the engine's type. The enabled state of
 * btnCancel doubles as the mark of a run in progress, which done() reads before it lets the window
 * close.
 */
#include "app/tools/Arc2Arc.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/tools/FormBuild.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogInterfaces.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"

namespace qp::tools {

namespace {

const QString kSeparator(114, QLatin1Char('*'));

// File names are bytes that need not be UTF-8; they are shown readably.
QString Q(const std::string& S) { return ShownName(NameText(S)); }

// The row order is the order of cboType, which the constructor fills from this table. A new or
// moved row also changes kCabinet, kTarGzip and the bound 8 in ProposedExt and TargetType.
const struct {
  const char* Entry;
  const char* Ext;
  TOutArcType Type;
} kTargets[] = {
    {"BlakHole (.bh)", ".BH", tyBh},           {"Cabinet (.cab)", ".CAB", tyCab},
    {"Jar (.jar)", ".JAR", tyJar},             {"Lha (.lha)", ".LHA", tyLzh},
    {"Tar (.tar)", ".TAR", tyTar},             {"Tar Gzip (.tar.gz)", ".TAR", tyTarGzip},
    {"Tar Bzip (.tar.bz)", ".TAR", tyTarBzip}, {"Zip (.zip)", ".ZIP", tyZip},
};
// Positions in kTargets counted from 0: Cabinet is the second row, Tar Gzip the sixth.
constexpr int kCabinet = 1;
constexpr int kTarGzip = 5;

}  // namespace

// An empty path gives "/", the root folder, so callers pass a folder that was really chosen.
QString AddBackslash(const QString& Path) {
  return Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/');
}

// A combo box without a selection reports -1; that gives an empty extension instead of a read
// outside the table.
QString TfrmArc2Arc::ProposedExt(int TypeIndex) {
  return TypeIndex >= 0 && TypeIndex < 8 ? QString::fromLatin1(kTargets[TypeIndex].Ext) : QString();
}

// Out of range falls back to the type of position 0, the one showEvent also selects.
TOutArcType TfrmArc2Arc::TargetType(int TypeIndex) {
  return TypeIndex >= 0 && TypeIndex < 8 ? kTargets[TypeIndex].Type : tyBh;
}

TfrmArc2Arc::TfrmArc2Arc(QWidget* Parent) : TUnicodeform(Parent), Arc2Arc1(std::make_unique<TArc2Arc>()) {
  FormCenter1 = StartForm(this, "frmArc2Arc", "Quillpack Archive Converter");
  lblHeading = Named<QLabel>(this, "lblHeading", "Convert archive types from one to another");
  QFont bold = lblHeading->font();
  bold.setBold(true);
  lblHeading->setFont(bold);
  auto* fields = new QFormLayout;
  auto* label1 = Named<QLabel>(this, "Label1", "&Input ArciveFile:");
  // BrowseRow creates the edit and its button and stores them in Edit1 and btnBrowse, so the buddy
  // can only be set after this call.
  fields->addRow(label1, BrowseRow(this, "Edit1", "btnBrowse", Edit1, btnBrowse));
  label1->setBuddy(Edit1);
  auto* label2 = Named<QLabel>(this, "Label2", "&Output ArchiveFile:");
  fields->addRow(label2, BrowseRow(this, "Edit2", "btnBrowse2", Edit2, btnBrowse2));
  label2->setBuddy(Edit2);
  cboType = Named<QComboBox>(this, "cboType");
  for (const auto& t : kTargets) cboType->addItem(QString::fromLatin1(t.Entry));
  cboMethod = Named<QComboBox>(this, "cboMethod");
  cboMethod->addItems({"Create new Archive", "Add Files"});
  cboDate = Named<QComboBox>(this, "cboDate");
  cboDate->addItems({"FileDate", "SystemDate", "MaxFileDate"});
  const struct {
    const char* Name;
    const char* Text;
    QComboBox* Box;
  } lists[] = {{"Label3", "Output Archive &Type:", cboType},
               {"Label4", "&Method:", cboMethod},
               {"Label5", "&DateAttribute:", cboDate}};
  for (const auto& l : lists) {
    auto* label = Named<QLabel>(this, l.Name, l.Text);
    label->setBuddy(l.Box);
    fields->addRow(label, l.Box);
  }
  ckbTest = Named<QCheckBox>(this, "ckbTest", "Inte&grity Check");
  ckbTest->setChecked(true);
  fields->addRow(QString(), ckbTest);

  btnOK = Named<QPushButton>(this, "btnOK", "OK");
  btnOK->setDefault(true);
  // Both names are still empty here; EditChange enables OK once both are filled.
  btnOK->setEnabled(false);
  btnCancel = Named<QPushButton>(this, "btnCancel", "Cancel");
  // Enabled only while btnOKClick runs. done() relies on this, so enabling it at any other time
  // would keep the window from closing.
  btnCancel->setEnabled(false);
  btnClose = Named<QPushButton>(this, "btnClose", "Close");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnClose);

  lbLog = Named<QListWidget>(this, "lbLog");
  stbStatus = Named<QStatusBar>(this, "stbStatus");
  stbStatus->setSizeGripEnabled(false);
  lblStatus = Named<QLabel>(stbStatus, "lblStatus", "Waiting for Files...");
  // Status() shortens its text to this width; the fixed size keeps a long file name from pushing
  // the progress bar aside.
  lblStatus->setFixedWidth(200);
  ProgressBar2 = Named<QProgressBar>(stbStatus, "ProgressBar2");
  ProgressBar2->setRange(0, 100);
  ProgressBar2->hide();
  stbStatus->addWidget(lblStatus);
  stbStatus->addWidget(ProgressBar2, 1);

  auto* all = new QVBoxLayout(this);
  all->addWidget(lblHeading);
  all->addLayout(fields);
  all->addLayout(buttons);
  all->addWidget(Named<QLabel>(this, "Label6", "Log:"));
  all->addWidget(lbLog, 1);
  all->addWidget(stbStatus);
  resize(560, 480);

  // Connected after the boxes are filled: adding the first entry already changes cboType's current
  // index, which would call cboTypeChange before the window is complete.
  connect(btnOK, &QPushButton::clicked, this, &TfrmArc2Arc::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmArc2Arc::btnCancelClick);
  // QDialog::reject ends in done(), so Close during a run becomes a cancel request like any other
  // way of closing.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmArc2Arc::btnBrowseClick);
  connect(btnBrowse2, &QToolButton::clicked, this, &TfrmArc2Arc::btnBrowse2Click);
  connect(cboType, &QComboBox::currentIndexChanged, this, &TfrmArc2Arc::cboTypeChange);
  connect(Edit1, &QLineEdit::textChanged, this, &TfrmArc2Arc::EditChange);
  connect(Edit2, &QLineEdit::textChanged, this, &TfrmArc2Arc::EditChange);
  Arc2Arc1->SetConfirmOverwrites(true);
  Arc2Arc1->SetOutArcType(tyBh);
  ConnectEngine();
}

TfrmArc2Arc::~TfrmArc2Arc() = default;

// The edits keep the names' own bytes: the open archive's name need not be UTF-8.
void TfrmArc2Arc::SetSourceArchive(const QString& path) { SetNameInEdit(Edit1, path); }

void TfrmArc2Arc::Log(const QString& Line) {
  lbLog->addItem(Line);
  lbLog->scrollToBottom();
}

// The label shows the text cut to fit with an ellipsis; the tool tip keeps it in full.
void TfrmArc2Arc::Status(const QString& Text) {
  lblStatus->setText(lblStatus->fontMetrics().elidedText(Text, Qt::ElideRight, lblStatus->width()));
  lblStatus->setToolTip(Text);
}

// The dot is looked for in the file name alone, so a dot in a folder name is left intact. With Zip
// selected, "/home/a.b/data.tar" has the file name "data.tar" (8 characters, dot at 4), loses its
// last 4 characters and becomes "/home/a.b/data.ZIP". Only the last extension goes: "x.tar.gz"
// becomes "x.tar.ZIP".
QString TfrmArc2Arc::Proposed(const QString& Name) const {
  const QString file = QFileInfo(Name).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? Name : Name.left(Name.size() - (file.size() - dot));
  return stem + ProposedExt(cboType->currentIndex());
}

void TfrmArc2Arc::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  // A spontaneous event comes from the window system, for instance when a minimised window is
  // restored; the user's choices must survive that.
  if (E->spontaneous()) return;
  cboDate->setCurrentIndex(0);
  cboMethod->setCurrentIndex(0);
  // Setting an index that is already current sends no signal, so at position 0 the handler is
  // called directly to bring the test and method boxes into line.
  if (cboType->currentIndex() == 0)
    cboTypeChange();
  else
    cboType->setCurrentIndex(0);
  // Comes after the type is back at position 0, so a source of "/a/x.zip" set before the window
  // opens proposes "/a/x.BH".
  if (!Edit1->text().isEmpty()) SetNameInEdit(Edit2, Proposed(NameInEdit(Edit1)));
}

void TfrmArc2Arc::done(int R) {
  // A close during a run is a cancel request; the run's own end closes nothing.
  if (btnCancel->isEnabled()) {
    btnCancelClick();
    return;
  }
  // The same window can be shown again, so nothing of this session stays behind. Clearing the
  // edits also disables OK through EditChange, and a source for the next showing has to be set
  // after this.
  lbLog->clear();
  Edit1->clear();
  Edit2->clear();
  TUnicodeform::done(R);
}

void TfrmArc2Arc::EditChange() { btnOK->setEnabled(!Edit1->text().isEmpty() && !Edit2->text().isEmpty()); }

// A cabinet can only be created new and is not tested; Tar Gzip is not tested either but keeps its
// choice of method. Disabling ckbTest leaves its tick in place, so the user's choice returns with
// the next type that allows a test.
void TfrmArc2Arc::cboTypeChange() {
  const int i = cboType->currentIndex();
  ckbTest->setEnabled(i != kCabinet && i != kTarGzip);
  if (i == kCabinet) cboMethod->setCurrentIndex(0);
  cboMethod->setEnabled(i != kCabinet);
  // The target follows the type: "/a/x.BH" becomes "/a/x.ZIP" when Zip is picked. An empty field
  // is left alone, as the proposal for it would be a bare ".ZIP".
  if (!Edit2->text().isEmpty()) SetNameInEdit(Edit2, Proposed(NameInEdit(Edit2)));
}

void TfrmArc2Arc::btnBrowseClick() {
  const QStringList files = AskOpenFiles(ui::St0193, ui::od12, false);
  if (files.isEmpty()) return;
  const QString file = NameOnDisk(files.first());
  // Picking a source also replaces whatever target was entered; a cancelled choice has changed
  // neither field.
  SetNameInEdit(Edit1, file);
  SetNameInEdit(Edit2, Proposed(file));
}

void TfrmArc2Arc::btnBrowse2Click() {
  auto* browse = new TfrmBrowse(this);
  QString folder;
  // A folder is where the new archive goes, not the archive: the proposed name goes inside
  // (as the folder itself the run could only fail, asking to overwrite a folder first).
  if (BrowseForFolder(browse, folder)) {
    // With the source "/a/x.zip", the folder "/out" and position 0 this gives "/out/x.BH". Without
    // a source there is no name to propose and the folder alone is entered.
    const QString source = QFileInfo(NameInEdit(Edit1)).fileName();
    SetNameInEdit(Edit2, source.isEmpty() ? folder : AddBackslash(folder) + Proposed(source));
  }
  delete browse;
}

// Does not end the run itself: btnOKClick is still inside Convert() and reads the request back
// with GetCancel once that returns.
void TfrmArc2Arc::btnCancelClick() {
  Status(ui::St0192);
  Arc2Arc1->SetCancel(true);
}

void TfrmArc2Arc::btnOKClick() {
  ProgressBar2->setValue(0);
  ProgressBar2->show();
  Status(QString());
  // From here until the end of this method done() turns a close into a cancel request, so the
  // converter and the widgets its handlers use stay in place.
  btnCancel->setEnabled(true);
  btnOK->setEnabled(false);
  lbLog->clear();
  TArc2Arc& c = *Arc2Arc1;
  c.SetArchiveFile(NameBytes(NameInEdit(Edit1)));
  c.SetNewArchive(NameBytes(NameInEdit(Edit2)));
  c.SetOutArcType(TargetType(cboType->currentIndex()));
  c.SetOutArcMethod(cboMethod->currentIndex() == 1 ? amAddToArc : amCreateNew);
  // A tick can remain on a disabled box (Cabinet, Tar Gzip), so both states are checked.
  c.SetIntegrityCheck(ckbTest->isEnabled() && ckbTest->isChecked());
  // The position is cast straight to the enumeration, so the entries of cboDate must keep the
  // order of TDateAttribute. No selection (-1) counts as the first entry.
  c.SetDateAttribute(static_cast<TDateAttribute>(std::max(0, cboDate->currentIndex())));
  c.Convert();
  ProgressBar2->hide();
  ProgressBar2->setValue(0);
  Status(QString());
  Log(QString());
  // A cancelled run logs no error, only the closing line it shares with a failed one.
  if (!c.GetCancel() && c.Failed()) {
    // A run that made no archive ends as an aborted one, with the error that ended it.
    if (!c.LastErrorFile().empty()) Log(Q(c.LastErrorFile()));
    if (c.LastError() != 0) Log(Q(LoadEngineMessage(c.LastError())));
  }
  Log(c.GetCancel() || c.Failed() ? ui::St0190 : ui::St0191);
  Log(kSeparator);
  // Ends the state that done() guards against; EditChange then enables OK again if both names are
  // still there.
  btnCancel->setEnabled(false);
  EditChange();
  Status(ui::St0189);
}

// WorkingFileOf fails for a file outside the private folders, which is shown by its own name. An
// empty entry means the folder itself and gives just the archive; otherwise the result reads like
// "/a/x.zip: a.txt".
QString TfrmArc2Arc::UserName(const std::string& FileName) const {
  std::string archive, entry;
  if (!Arc2Arc1->WorkingFileOf(FileName, archive, entry)) return Q(FileName);
  return entry.empty() ? Q(archive) : Q(archive) + ": " + Q(entry);
}

// The handlers hold a bare pointer to this window. That works because the window owns the
// converter, so the two end together.
void TfrmArc2Arc::ConnectEngine() {
  TArc2Arc& c = *Arc2Arc1;
  c.OnExtractActivate = [this](TObject*) {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    for (const QString& line :
         {kSeparator, QString(),
          ui::St0184 + " " + locale.toString(now.date(), QLocale::ShortFormat) + " " +
              locale.toString(now.time(), QLocale::LongFormat),
          QString(), kSeparator, ui::St0185 + " " + Q(Arc2Arc1->ArchiveFile()), kSeparator, QString()})
      Log(line);
  };
  // Progress lines name the entries inside the user's archives, never the private folders
  // they pass through.
  c.OnExtractBegin = [this](TObject*, const std::string& FileName, int Count, bool&) {
    Status(ui::St0157 + UserName(FileName));
    Log("(" + QString::number(Count) + ")" + ui::St0157 + UserName(FileName));
  };
  c.OnExtractEnd = [this](TObject*, const std::string& FileName, bool CRC_PASS) {
    Status(QString());
    ProgressBar2->setValue(0);
    // The entry is named inside the user's archive, not by its path in the private folder.
    if (!CRC_PASS) {
      const std::vector<std::string>& names = Arc2Arc1->ExtractedNames();
      // The last extracted name is taken as the entry that failed; if none is recorded, the file
      // name without its folder has to do.
      const QString entry = names.empty() ? QFileInfo(Q(FileName)).fileName() : Q(names.back());
      ShowError(Q(Arc2Arc1->ArchiveFile()) + ": " + entry + "\n" + ui::St0176);
    }
  };
  c.OnExtractDeactivate = [this](TObject*) {
    Log(QString());
    Log(ui::St0177);
    Log(QString());
  };
  c.OnCompressActivate = [this](TObject*) {
    Log(kSeparator);
    Log((cboMethod->currentIndex() == 1 ? ui::St0174 : ui::St0173) + " " + Q(Arc2Arc1->NewArchive()));
    Log(kSeparator);
    Log(QString());
  };
  c.OnCompressBegin = [this](TObject*, const std::string& FileName, int Count, bool&) {
    Status(ui::St0044 + " " + UserName(FileName));
    Log("(" + QString::number(Count) + ") " + ui::St0044 + " " + UserName(FileName));
  };
  c.OnCompressEnd = [this](TObject*, const std::string&, bool) { Status(QString()); };
  c.OnCompressDeactivate = [this](TObject*) {
    for (const QString& line : {QString(), ui::St0175, QString(), kSeparator}) Log(line);
  };
  c.OnIntegrityActivate = [this](TObject*) {
    // The count starts again with each test, and OnIntegrityStatus raises it before printing, so
    // the first line reads "(1)".
    FTested = 0;
    Log(ui::St0183 + " " + Q(Arc2Arc1->ResultName()));
    Log(kSeparator);
    Log(QString());
  };
  c.OnIntegrityBegin = [this](TObject*, const std::string& FileName) {
    Status(ui::St0183 + " " + UserName(FileName));
  };
  c.OnIntegrityStatus = [this](TObject*, const std::string& FileName, bool PassFail) {
    Log("(" + QString::number(++FTested) + ") " + UserName(FileName) + " " + (PassFail ? ui::St0186 : ui::St0187));
  };
  c.OnIntegrityDeactivate = [this](TObject*) {
    for (const QString& line : {QString(), ui::St0188, QString(), kSeparator, QString()}) Log(line);
  };
  c.OnRemoveTempfile = [this](TObject*, const std::string& FileName) {
    // The private folder itself is no file of the user's: its entries were each named.
    std::string archive, entry;
    if (Arc2Arc1->WorkingFileOf(FileName, archive, entry) && entry.empty()) return;
    Status(ui::St0178 + " " + UserName(FileName));
    Log(ui::St0179 + " " + UserName(FileName));
  };
  // Of the two percentages only the one for the whole archive is shown.
  c.OnProgress = [this](TObject*, uint8_t, uint8_t ByArchive) { ProgressBar2->setValue(ByArchive); };
  // Nothing is shown at this point: btnOKClick logs the converter's last error after Convert() has
  // returned.
  c.OnError = [](TObject*, const std::string&, const std::string&, const std::string&, int) {};
  // The end of the question depends on the method, adding to the archive or creating it anew. Any
  // answer but Yes, closing the box included, leaves the file alone with omSkip.
  c.OnFileExists = [this](TObject*, const std::string& FileName, TDateTime, TOverwriteMode& Mode) {
    const QString text = QString(ui::St0180).replace(QLatin1String("%s"), Q(FileName)) +
                         (cboMethod->currentIndex() == 1 ? ui::St0182 : ui::St0181);
    Mode = ShowMessageBox(text, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
               ? omOverwrite
               : omSkip;
  };
  c.OnNextVolume = [this](TObject*, std::string& VolumeName, int VolumeID, bool FExists, bool& Cancel) {
    Cancel = false;
    // A volume that is present is used without a question; only a missing one is asked for, and
    // refusing the box cancels.
    if (FExists) return;
    QInputDialog ask(this);
    ask.setObjectName("InputBox");
    ask.setWindowTitle(QFileInfo(Q(VolumeName)).fileName());
    ask.setLabelText(ui::St0194 + " " + QString::number(VolumeID));
    QString name = NameText(VolumeName);
    if (AskNameInBox(ask, name))
      VolumeName = NameBytes(name);
    else
      Cancel = true;
  };
  c.OnGetPassword = [this](TObject*, const std::string& FileName, std::string& Password, TSeedKeyRecord&,
                           TSeedKeyRecord&, bool& TryAgain) {
    // The dialog is created by its registered name and reached through an interface, so this code
    // does not depend on its class. The unique_ptr deletes it on every way out, the early return
    // included.
    std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmUnPass"), this));
    auto* dialog = qobject_cast<QDialog*>(form.get());
    auto* prompt = DialogAs<TEntryPasswordDialog>(form.get());
    if (!dialog || !prompt) {
      // Without a usable dialog no password can be had; giving up here keeps the converter from
      // asking again, just as a cancelled dialog does.
      TryAgain = false;
      return;
    }
    prompt->setEntryName(QFileInfo(Q(FileName)).fileName());
    if (ExecModal(dialog) == QDialog::Accepted)
      Password = prompt->takePassword().toStdString();
    else
      TryAgain = false;
  };
}

}  // namespace qp::tools
