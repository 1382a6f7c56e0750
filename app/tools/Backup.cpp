/*
 * Lets the user put together a backup job on four wizard pages, saves it as a script and writes
 * the archive. FormActivate resets the pages and fills them from the script file; Script() gathers
 * the widgets back into a TBackupScript, from which the overview, the saved file and the run are
 * made. Run() gives that script to a new TZip, whose handlers note the first error in RunError,
 * and judges the result before any FTP upload. BackupArchiveName has to be brought up to date from
 * the edit field before Script() is called, which btnNextClick does.
 */
#include "app/tools/Backup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/tools/FormBuild.h"
#include "app/tools/Ftp.h"
#include "app/tools/FtpProfiles.h"
#include "app/tools/ToolHost.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/formats/zip/Zip.h"

namespace qp::tools {

// Script() takes the archive from here and not from edtArcFile, so text typed there counts only
// after NormaliseArchiveName has run.
QString BackupArchiveName;
// Set when the writer asks for a disk; from then on the progress handlers leave the bar alone.
// FormActivate clears it at the next showing.
bool BackupDiskPrompted = false;

// The position is the script's CompressionType and the index of cbType: 0 is "Maximum", 3 is
// "Super Fast". The range checks against 4 below belong to this list.
static const char* const kLevelNames[] = {"Maximum", "Normal", "Fast", "Super Fast"};

// ---- filter dialog --------------------------------------------------------------------------

TfrmFilter::TfrmFilter(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmFilter", "Backup Filters");
  rbInclude = Named<QRadioButton>(this, "rbInclude", "Include only");
  rbExclude = Named<QRadioButton>(this, "rbExclude", "Exclude only");
  rbInclude->setChecked(true);
  FList = Named<QListWidget>(this, "FList");
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  edtFilter = Named<QLineEdit>(this, "edtFilter", "*.*");
  btnAdd = Named<QPushButton>(this, "btnAdd", "&Add");
  btnDel = Named<QPushButton>(this, "btnDel", "&Delete");
  btnClose = Named<QPushButton>(this, "btnClose", "&Close");
  auto* modes = new QHBoxLayout;
  modes->addWidget(rbInclude);
  modes->addWidget(rbExclude);
  auto* edit = new QHBoxLayout;
  edit->addWidget(edtFilter, 1);
  edit->addWidget(btnAdd);
  edit->addWidget(btnDel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(modes);
  all->addWidget(FList);
  all->addLayout(edit);
  auto* close = new QHBoxLayout;
  close->addStretch();
  close->addWidget(btnClose);
  all->addLayout(close);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmFilter::btnAddClick);
  connect(btnDel, &QPushButton::clicked, this, &TfrmFilter::btnDelClick);
  // There is no way to discard changes: the masks are read straight from the list, so each
  // addition or removal counts at once.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

QStringList TfrmFilter::Masks() const {
  QStringList m;
  for (int i = 0; i < FList->count(); ++i) m << FList->item(i)->text();
  return m;
}

void TfrmFilter::btnAddClick() {
  const QString m = edtFilter->text();
  // The comparison is exact, so "*.txt" and "*.TXT" can both be in the list; an empty or repeated
  // mask is ignored without a message.
  if (!m.isEmpty() && !Masks().contains(m)) FList->addItem(m);
}

void TfrmFilter::btnDelClick() {
  // Goes from the last row up, because taking a row moves the ones below it. With rows 1 and 2
  // selected, a walk from the top would take row 1 and then miss the old row 2. takeItem hands
  // over the item, so it is deleted here.
  for (int i = FList->count() - 1; i >= 0; --i)
    if (FList->item(i)->isSelected()) delete FList->takeItem(i);
}

// ---- overview -------------------------------------------------------------------------------

QString BackupOverviewText(const QString& ScriptPath, const QString& ArchiveShown, const TBackupScript& s, bool FtpTicked) {
  const QString in(19, ' ');
  const auto yesNo = [](bool b) { return b ? ui::St0204 : ui::St0205; };
  QStringList l;
  l << ui::St0200 << QString(50, '*') << QString();
  l << ui::St0201 << in + ShownName(ScriptPath);
  l << ui::St0202 << in + ShownName(ArchiveShown);
  l << ui::St0203 << in + ui::St0206 + " " + yesNo(s.Compression);
  // The level is -1 when compression is off, and a script file may hold another number; the name
  // is looked up only inside the list.
  if (s.Compression && s.CompressionType >= 0 && s.CompressionType < 4)
    l << in + ui::St0207 + " " + kLevelNames[s.CompressionType];
  l << in + ui::St0208 + " " + yesNo(s.Timestamp);
  l << in + ui::St0211 + "  " + (s.Path ? ui::St0209 : ui::St0210);
  l << in + ui::St0212 + yesNo(s.Message);
  l << in + ui::St0213 + yesNo(s.RunSilent);
  // The overview says whether there is a password, not what it is.
  l << in + ui::St0214 + yesNo(!s.Password.empty());
  // A ticked box without a profile name is reported as no upload.
  const bool upload = FtpTicked && !s.Ftp.empty();
  l << in + ui::St0215 + yesNo(upload);
  if (upload) l << in + ui::St0216 + FromAnsi(s.Ftp);
  if (!s.Filters.empty()) {
    l << ui::St0217 << in + ui::St0220 + (s.IncludeMode ? ui::St0218 : ui::St0219);
    for (const std::string& m : s.Filters) l << in + FromAnsi(m);
  }
  l << ui::St0221;
  for (const std::string& f : s.Files) l << in + ShownName(NameText(f));
  return l.join('\n');
}

// ---- wizard ---------------------------------------------------------------------------------

static QWidget* Page(QStackedWidget* Wiz, const char* Name, const QString& Title, const QString& Description, QVBoxLayout*& Body) {
  auto* page = Named<QWidget>(Wiz, Name);
  auto* v = new QVBoxLayout(page);
  auto* title = new QLabel(Title, page);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  v->addWidget(title);
  auto* d = new QLabel(Description, page);
  d->setWordWrap(true);
  v->addWidget(d);
  // Handed back through the reference for the caller to fill; the next call of Page replaces it,
  // so a page's widgets must be added before the next page is begun.
  Body = new QVBoxLayout;
  v->addLayout(Body, 1);
  Wiz->addWidget(page);
  return page;
}

// Widgets first, signals next, writer handlers last, since the handlers use the progress page's
// widgets.
TfrmBackup::TfrmBackup(QWidget* Parent) : TUnicodeform(Parent), Zip1(std::make_unique<TZip>()) {
  FormCenter1 = StartForm(this, "frmBackup", "Quillpack Script Wizard");
  setAcceptDrops(true);
  Wiz = Named<QStackedWidget>(this, "Wiz");
  QVBoxLayout* body = nullptr;

  // The order of the Page calls fixes the page numbers used by btnNextClick, FormActivate and Run:
  // 0 items, 1 options, 2 overview, 3 progress.
  Page(Wiz, "Add", "Select Output Archive and Items to Add",
       "Enter an archive filename and choose the files and/or folders you want to add, then click Next.", body);
  body->addLayout(BrowseRow(this, "edtArcFile", "btnOutputPath", edtArcFile, btnOutputPath));
  lbList = Named<QListWidget>(this, "lbList");
  lbList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  body->addWidget(lbList, 1);
  btnFilter = Named<QPushButton>(this, "btnFilter", "&Filters...");
  btnAddFiles = Named<QPushButton>(this, "btnAddFiles", "&Add files...");
  btnAddFolders = Named<QPushButton>(this, "btnAddFolders", "A&dd folders...");
  btnRemove = Named<QPushButton>(this, "btnRemove", "&Remove");
  auto* listButtons = new QHBoxLayout;
  for (QPushButton* b : {btnFilter, btnAddFiles, btnAddFolders, btnRemove}) listButtons->addWidget(b);
  body->addLayout(listButtons);

  Page(Wiz, "Conf", "Select Job Options", "Please select the options you want to use, then click Next.", body);
  auto* options = Named<QGroupBox>(this, "GroupBox1", " Options ");
  auto* ov = new QVBoxLayout(options);
  ckbUseComp = Named<QCheckBox>(options, "ckbUseComp", "Use &compression");
  ckbUseComp->setChecked(true);
  cbType = Named<QComboBox>(options, "cbType");
  for (const char* n : kLevelNames) cbType->addItem(n);
  auto* compRow = new QHBoxLayout;
  compRow->addWidget(ckbUseComp);
  compRow->addWidget(cbType, 1);
  ov->addLayout(compRow);
  ckbPath = Named<QCheckBox>(options, "ckbPath", "Save &relative folder path (full path is default)");
  ckbTimestamp = Named<QCheckBox>(options, "ckbTimestamp", "Add &timestamp to archive");
  ckbMessage = Named<QCheckBox>(options, "ckbMessage", "Show &message when backup operation is finished");
  ckbRun = Named<QCheckBox>(options, "ckbRun", "&Run silent mode");
  for (QCheckBox* c : {ckbPath, ckbTimestamp, ckbMessage, ckbRun}) ov->addWidget(c);
  ckbFtp = Named<QCheckBox>(options, "ckbFtp", "Ftp Upload ");
  lblProfile = Named<QLabel>(options, "lblProfile", "Profile:");
  cboProfile = Named<QComboBox>(options, "cboProfile");
  cboProfile->setEditable(true);
  auto* ftpRow = new QHBoxLayout;
  ftpRow->addWidget(ckbFtp);
  ftpRow->addWidget(lblProfile);
  ftpRow->addWidget(cboProfile, 1);
  ov->addLayout(ftpRow);
  ckbPassword = Named<QCheckBox>(options, "ckbPassword", "&Use password");
  lblPassword = Named<QLabel>(options, "lblPassword", "Password:");
  edtPassword = Named<QLineEdit>(options, "edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* pwRow = new QHBoxLayout;
  pwRow->addWidget(ckbPassword);
  pwRow->addWidget(lblPassword);
  pwRow->addWidget(edtPassword, 1);
  ov->addLayout(pwRow);
  body->addWidget(options);
  body->addStretch();

  Page(Wiz, "Start", "Overview",
       "The overview of the backup job that Quillpack runs when you press Backup.", body);
  memBackup = Named<QPlainTextEdit>(this, "memBackup");
  memBackup->setReadOnly(true);
  memBackup->setFont(QFont("monospace"));
  body->addWidget(memBackup);

  Page(Wiz, "Progress", "Backup Progress", "Shows the progress of the backup operation.", body);
  body->addWidget(new QLabel("Backup:", this));
  prbArchive = Named<QProgressBar>(this, "prbArchive");
  prbArchive->setRange(0, 100);
  body->addWidget(prbArchive);
  lblAction = Named<QLabel>(this, "lblAction", "Compressing:");
  lblFN = Named<TPathLabel>(this, "lblFN");
  body->addWidget(lblAction);
  body->addWidget(lblFN);
  body->addStretch();

  btnHelp = Named<QPushButton>(this, "btnHelp", "&Help");
  btnBack = Named<QPushButton>(this, "btnBack", "< &Back");
  btnNext = Named<QPushButton>(this, "btnNext", "&Next >");
  btnClose = Named<QPushButton>(this, "btnClose", "Close");
  btnBack->setEnabled(false);
  btnNext->setDefault(true);
  QFont bold = btnNext->font();
  bold.setBold(true);
  btnNext->setFont(bold);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp);
  buttons->addStretch();
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addWidget(btnClose);
  auto* all = new QVBoxLayout(this);
  all->addWidget(Wiz, 1);
  all->addLayout(buttons);
  resize(560, 440);
  // One filter dialog serves the whole life of the wizard, so its masks remain between openings
  // until FormActivate empties the list.
  Filter = new TfrmFilter(this);

  connect(btnNext, &QPushButton::clicked, this, &TfrmBackup::btnNextClick);
  connect(btnBack, &QPushButton::clicked, this, &TfrmBackup::btnBackClick);
  connect(btnClose, &QPushButton::clicked, this, &TfrmBackup::btnCloseClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { HostShowHelp("Using_the_Backup_Wizard.htm"); });
  connect(btnOutputPath, &QToolButton::clicked, this, &TfrmBackup::btnOutputPathClick);
  connect(btnAddFiles, &QPushButton::clicked, this, &TfrmBackup::btnAddFilesClick);
  connect(btnAddFolders, &QPushButton::clicked, this, &TfrmBackup::btnAddFoldersClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmBackup::btnRemoveClick);
  connect(btnFilter, &QPushButton::clicked, this, &TfrmBackup::btnFilterClick);
  // clicked is sent for the user's clicks and not for setChecked, so code that sets one of these
  // boxes has to call its handler as well, as LoadScript does.
  connect(ckbUseComp, &QCheckBox::clicked, this, &TfrmBackup::ckbUseCompClick);
  connect(ckbPassword, &QCheckBox::clicked, this, &TfrmBackup::ckbPasswordClick);
  connect(ckbFtp, &QCheckBox::clicked, this, &TfrmBackup::ckbFtpClick);
  // Connected once all pages exist: adding the first page already changes the current one, and
  // WizPageChanged reads password widgets that are built later.
  connect(Wiz, &QStackedWidget::currentChanged, this, &TfrmBackup::WizPageChanged);

  WireWriterEvents();
}

TfrmBackup::~TfrmBackup() = default;

// Handlers belong to one TZip object, so this must be repeated for each new writer; the
// constructor and Run both do it.
void TfrmBackup::WireWriterEvents() {
  Zip1->OnActivate = [this](TObject*) { ProgressCounter = 0; };
  Zip1->OnDeactivate = [this](TObject*) { prbArchive->setValue(0); };
  Zip1->OnProgress = [this](TObject*, uint8_t, uint8_t ByArchive) {
    // Only every 15th report reaches the screen: the first 14 return here, the 15th sets the
    // counter back and repaints. Painting at each report would slow the writing down.
    if (++ProgressCounter < 15) return;
    ProgressCounter = 0;
    if (BackupDiskPrompted) return;
    prbArchive->setValue(ByArchive);
    prbArchive->repaint();
    // Lets the window handle its events while the writer holds this thread. User input can
    // therefore arrive in the middle of a run, which is why Run disables the buttons and sets
    // Running.
    HostProcessMessages();
  };
  Zip1->OnTmpFileProgress = [this](TObject*, uint8_t, uint8_t ByArchive) {
    if (BackupDiskPrompted) return;
    prbArchive->setValue(ByArchive);
    prbArchive->repaint();
    HostProcessMessages();
  };
  Zip1->OnTmpFileMoveBegin = [this](TObject*, const std::string&, const std::string&, bool&) {
    lblAction->setText(ui::St0159);
    lblFN->SetCaption(QString());
  };
  Zip1->OnBegin = [this](TObject*, const std::string& FileName, int, bool&) { lblFN->SetCaption(ShownName(NameText(FileName))); };
  // A source changed since the last run replaces its entry: without this the archive would
  // keep the old copy.
  Zip1->OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t, int,
                           int, bool& Replace) { Replace = true; };
  // A backup archive made read-only stays as its owner left it; the run says so and fails.
  Zip1->OnNonWriteableArchive = [this](TObject*, const std::string& Archive, bool& Write) {
    Write = false;
    // The first error of a run is kept; whatever follows does not replace it.
    if (RunError.isEmpty()) RunError = ShownName(NameText(Archive)) + "\n" + FromAnsi(LoadEngineMessage(ERR_FILE_IS_READ_ONLY));
  };
  Zip1->OnInsertDisk = [this](TObject*, const std::string&, bool& Cancel) {
    // The run goes on without a question; the bar is disabled and, through the flag, no longer
    // moved.
    Cancel = false;
    BackupDiskPrompted = true;
    lblAction->setText(ui::St0159);
    lblFN->SetCaption(QString());
    prbArchive->setEnabled(false);
  };
  Zip1->OnLimitedUser = [this](TObject*, const std::string& Dir, std::string&, bool& Cancel) {
    ShowError(ShownName(NameText(Dir)) + "\r\r" + ui::St0166);
    Cancel = true;
    // The refusal that follows is the one just shown.
    if (RunError.isEmpty()) RunErrorShown = true;
  };
  // A file left out or a write that failed makes the run a failure even when an archive of an
  // earlier run is still there and valid. "Nothing to do" is an archive already up to date
  // (an unchanged source adds nothing).
  Zip1->OnError = [this](TObject*, const std::string& FileName, const std::string&, const std::string&, int Code) {
    // These three codes do not make the run a failure here; a cancelled run is recognised in Run
    // by GetCancel instead.
    if (Code == ERR_USER_CANCELED || Code == ERR_NOTHING_TO_DO || Code == ERR_PASSWORD_NOT_ASSIGNED) return;
    if (!RunError.isEmpty()) return;
    const QString text = FromAnsi(LoadEngineMessage(Code));
    RunError = FileName.empty() ? text : ShownName(NameText(FileName)) + "\n" + text;
  };
  // Builds one handler for both disk errors. The text is captured by value because the handler is
  // called long after this function has returned. OK clears Abort; any other answer leaves it as
  // the writer set it.
  const auto diskError = [](const QString& Text) {
    return [Text](TObject*, bool& Abort) {
      if (ShowMessageBox(Text, QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) Abort = false;
    };
  };
  Zip1->OnDiskInDrvErr = diskError(ui::St0133);
  Zip1->OnDiskWriteProtectErr = diskError(ui::St0134);
}


// Giving the list as parent appends the item and makes the list its owner. The name is stored with
// SetNameOfItem and must be read back with NameOfItem, as Items() does, since the shown text may
// differ from it.
void TfrmBackup::AddItem(const QString& Path) { SetNameOfItem(new QListWidgetItem(lbList), Path); }

QStringList TfrmBackup::Items() const {
  QStringList v;
  for (int i = 0; i < lbList->count(); ++i) v << NameOfItem(lbList->item(i));
  return v;
}

// A snapshot of the widgets: later changes to them do not reach a script already taken.
TBackupScript TfrmBackup::Script() const {
  TBackupScript s;
  // Paths are the script's bytes: a name that is not UTF-8 is kept as it is on disk.
  s.Archive = NameBytes(BackupArchiveName);
  s.Compression = ckbUseComp->isChecked();
  // -1 stands for no level, which LoadScript and the overview both leave out by their range check.
  s.CompressionType = s.Compression ? cbType->currentIndex() : -1;
  s.Timestamp = ckbTimestamp->isChecked();
  s.Path = ckbPath->isChecked();
  s.Message = ckbMessage->isChecked();
  s.RunSilent = ckbRun->isChecked();
  // An empty password or profile means "not used"; the script has no separate flag for either, so
  // an unticked box must store an empty string.
  s.Password = ckbPassword->isChecked() ? Ansi(edtPassword->text()) : std::string();
  s.Ftp = ckbFtp->isChecked() ? Ansi(cboProfile->currentText()) : std::string();
  s.IncludeMode = Filter->rbInclude->isChecked();
  for (const QString& m : Filter->Masks()) s.Filters.push_back(Ansi(m));
  for (const QString& f : Items()) s.Files.push_back(NameBytes(f));
  return s;
}

// Adds to the item and mask lists without emptying them, so FormActivate clears both before
// calling this.
void TfrmBackup::LoadScript(const TBackupScript& s) {
  SetNameInEdit(edtArcFile, NameText(s.Archive));
  BackupArchiveName = NameInEdit(edtArcFile);
  ckbUseComp->setChecked(s.Compression);
  ckbUseCompClick();
  // Must follow ckbUseCompClick, which puts the level back to 1: for a stored level 2 the box goes
  // to 1 there and to 2 here.
  if (s.CompressionType >= 0 && s.CompressionType < 4) cbType->setCurrentIndex(s.CompressionType);
  ckbTimestamp->setChecked(s.Timestamp);
  ckbPath->setChecked(s.Path);
  ckbMessage->setChecked(s.Message);
  ckbRun->setChecked(s.RunSilent);
  PasswordMissing = s.PasswordMissing;
  // Ticked for a missing password too. With the box clear, ckbPasswordClick would reset
  // PasswordMissing and the run would go ahead without a password.
  ckbPassword->setChecked(!s.Password.empty() || s.PasswordMissing);
  ckbPasswordClick();
  edtPassword->setText(FromAnsi(s.Password));
  ckbFtp->setChecked(!s.Ftp.empty());
  ckbFtpClick();
  // The box is editable, so a profile this user does not have still appears by name; Run checks
  // whether it exists.
  if (!s.Ftp.empty()) cboProfile->setCurrentText(FromAnsi(s.Ftp));
  for (const std::string& f : s.Files) AddItem(NameText(f));
  (s.IncludeMode ? Filter->rbInclude : Filter->rbExclude)->setChecked(true);
  for (const std::string& m : s.Filters) Filter->FList->addItem(FromAnsi(m));
}

void TfrmBackup::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  // Only a real showing loads the script: returning from the filter dialog or the folder
  // picker keeps what the user has entered meanwhile.
  if (!E->spontaneous()) FormActivate();
}

// Puts the wizard back to its first page, then loads the script, then moves on by itself if it was
// started for that. The clearing has to come first, or a second showing would add the script's
// items to the old ones.
void TfrmBackup::FormActivate() {
  BackupDiskPrompted = false;
  PasswordMissing = false;
  RunSucceeded = false;
  RunFinished = false;
  lblAction->setText(ui::St0038);
  lblFN->SetCaption(QString());
  prbArchive->setEnabled(true);
  prbArchive->setValue(0);
  // The profiles are read before the script, because LoadScript selects one of them by name.
  LoadFtpProfiles();
  cboProfile->clear();
  cboProfile->addItems(ProfileNames());
  if (cboProfile->count()) cboProfile->setCurrentIndex(0);
  btnNext->setEnabled(true);
  btnClose->setEnabled(true);
  btnBack->setEnabled(false);
  btnNext->setText(ui::St0225);
  Filter->FList->clear();
  lbList->clear();
  edtArcFile->clear();
  cbType->setCurrentIndex(0);
  Wiz->setCurrentIndex(0);
  if (NameExists(BackupScriptPath)) LoadScript(ReadBackupScript(NameBytes(BackupScriptPath)));
  if (BackupFromCommandLine) {
    BackupArchiveName = NameInEdit(edtArcFile);
    // On to the overview; a page that refuses (its message said why) stops there, so the
    // same message is not shown twice.
    for (int i = 0; i < 2; ++i) {
      const int before = Wiz->currentIndex();
      btnNextClick();
      if (Wiz->currentIndex() == before) break;
    }
    // Used once: a later showing in the same session starts at page 0.
    BackupFromCommandLine = false;
  }
  if (BackupRunSilent) {
    BackupArchiveName = NameInEdit(edtArcFile);
    // The run starts once the window is up and its loop runs.
    QTimer::singleShot(0, this, [this] {
      while (Wiz->currentIndex() < 2 && btnNext->isEnabled()) {
        const int before = Wiz->currentIndex();
        btnNextClick();
        if (Wiz->currentIndex() == before) break;  // page 0 refused (a message said why)
      }
      // On the overview page Next starts the run, and this call returns when the run is over.
      if (Wiz->currentIndex() == 2) btnNextClick();
      // RunFinished is still false if a page refused, a password was missing or the writer threw.
      // Nobody is there to close the window of a silent run, so it is closed here.
      if (!RunFinished) reject();
    });
  }
}

void TfrmBackup::reject() {
  // The writer's message rounds would pass Escape on and hide the wizard while it writes.
  if (Running) return;
  TUnicodeform::reject();
}

// Leaves the edit field as the user typed it and changes only BackupArchiveName. The user can go
// back and edit the name, so btnNextClick calls this again before the overview and before the run.
void TfrmBackup::NormaliseArchiveName() {
  BackupArchiveName = NameText(NormaliseBackupArchive(NameBytes(NameInEdit(edtArcFile))));
}

// One button drives the whole wizard, and the current page decides what it does. A page that
// refuses stays current; the loops in FormActivate recognise a refusal by just that, so a new
// check must return without changing the page.
void TfrmBackup::btnNextClick() {
  switch (Wiz->currentIndex()) {
    case 0:
      if (edtArcFile->text().isEmpty()) {
        ShowInfo(ui::St0197);
        return;
      }
      if (lbList->count() == 0) {
        ShowInfo(ui::St0198);
        return;
      }
      Wiz->setCurrentIndex(1);
      btnBack->setEnabled(true);
      return;
    case 1: {
      // Has to come before Script() below, which reads the name this sets.
      NormaliseArchiveName();
      Wiz->setCurrentIndex(2);
      btnNext->setText(ui::St0199);
      // With a timestamp the final name is not known yet, as Run adds the time when it starts, so
      // the name is shown as entered.
      const QString shown = ckbTimestamp->isChecked() ? NameInEdit(edtArcFile) : BackupArchiveName;
      memBackup->setPlainText(BackupOverviewText(BackupScriptPath, shown, Script(), ckbFtp->isChecked()));
      return;
    }
    case 2:
      NormaliseArchiveName();
      Run();
      return;
    default:
      NormaliseArchiveName();
      return;
  }
}

void TfrmBackup::SaveScript(bool Run) {
  // Without a script path the job is only run and not stored, which is no error.
  if (BackupScriptPath.isEmpty()) return;
  const std::string path = NameBytes(BackupScriptPath);
  if (!WriteBackupScript(path, Script(), Run))
    throw std::runtime_error("Cannot write " + NameBytes(ShownName(BackupScriptPath)));
  TrustBackupScript(path);
}

// Saves the script, writes the archive, decides whether it counts as this run's backup, and only
// then uploads it and reports. RunSucceeded starts as false and is raised once the archive has
// passed all checks.
void TfrmBackup::Run() {
  // A script that asks for a password the keyring does not have is never run without one.
  if (PasswordMissing && edtPassword->text().isEmpty()) {
    // Returns before the page changes, so the user is still on the overview and can go back to
    // type the password; a filled field lifts the refusal.
    RunSucceeded = false;
    ShowError(QString::fromLatin1(kBackupPasswordMissing));
    return;
  }
  const TBackupScript s = Script();
  try {
    SaveScript(true);
  } catch (const std::exception& e) {
    // A script that cannot be saved is reported, but the backup itself is still made.
    ShowError(QString::fromStdString(e.what()));
  }
  std::string archive = s.Archive;
  if (s.Timestamp) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp goes into the local copy alone. The saved script keeps the plain name, otherwise
    // the next run would add a second stamp to the first.
    archive = TimestampedName(archive, local);
  }
  // A new writer for each run, so a cancel or a setting from an earlier attempt cannot affect this
  // one. It starts without handlers, hence the call that follows.
  Zip1 = std::make_unique<TZip>();
  WireWriterEvents();
  Wiz->setCurrentIndex(3);
  btnNext->setEnabled(false);
  btnClose->setEnabled(false);
  btnBack->setEnabled(false);
  Running = true;
  // Clears the flag on every way out, the return after an exception included. Left set, it would
  // make reject() refuse to close the window from then on.
  const auto running = OnScopeExit([this] { Running = false; });
  std::error_code ec;
  // The form with an error code does not throw for a folder that cannot be made, and the code is
  // not looked at here.
  std::filesystem::create_directories(std::filesystem::path(archive).parent_path(), ec);
  RunSucceeded = false;
  // Cleared before writing, because the handlers keep only the first error and an old one would
  // hide a new one.
  RunError.clear();
  RunErrorShown = false;
  bool valid = false;
  // Unchanged files add nothing either, so the sources themselves are asked.
  const bool sourcesGone = std::none_of(s.Files.begin(), s.Files.end(), [](const std::string& f) {
    std::error_code e;
    return std::filesystem::exists(f, e);
  });
  try {
    // A pipe or a device under the archive's name is no archive (St0222 below): the writer's
    // first look at it would wait for a writer of the pipe or read for ever.
    if (!IsNoArchiveFile(archive)) {
      TZip& z = *Zip1;
      ConfigureBackupWriter(z, s, archive);
      // One run over every source: the writer takes the masks FileSpec cannot keep from
      // WholeSelection.
      std::vector<std::string> masks, exclude;
      BackupMasks(s, masks, exclude);
      // The list is passed this way only when it is longer than MaxSpecMasks and is empty
      // otherwise. The scope guard empties it again even if Compress() throws.
      z.WholeSelection = masks.size() > MaxSpecMasks ? masks : std::vector<std::string>();
      const auto whole = OnScopeExit([&z] { z.WholeSelection.clear(); });
      z.SetFileSpec(masks);
      z.SetExcludeSpec(exclude);
      z.Compress();
      // The file on disk is examined, as the writer's return alone does not prove that an archive
      // is there.
      valid = IsValidArchive(archive);
    }
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
    return;  // the wizard stays on the progress page; only its close box ends it
  }
  // The order matters, as at most one message is shown: first an error or a cancel, then an
  // unusable archive, then missing sources. An archive left by an earlier run can pass the
  // validity check, so that check alone would not be enough.
  if (!RunError.isEmpty() || Zip1->GetCancel()) {
    // The writer said what went wrong (or a box of the run told the user): the archive on
    // disk, valid or not, is no backup of this run.
    if (!RunErrorShown && !RunError.isEmpty()) ShowError(RunError);
    valid = false;
  } else if (!valid) {
    ShowMessageBox(ui::St0222, QMessageBox::Critical);
  } else if (sourcesGone) {
    // Every source has gone: the archive of an earlier run is no backup of this one.
    ShowMessageBox(ui::St0153, QMessageBox::Critical);
    valid = false;
  }
  RunSucceeded = valid;
  // An invalid archive is neither uploaded nor reported as finished.
  const QString profile = cboProfile->currentText();
  if (valid && ckbFtp->isChecked() && !profile.isEmpty() && FindProfileLine(profile) < 0) {
    // The script names a profile this user does not have: nothing is sent anywhere.
    ShowError(QStringLiteral("The FTP profile \"%1\" does not exist. The backup archive was not uploaded.").arg(profile));
    RunSucceeded = false;
  } else if (valid && ckbFtp->isChecked()) {
    // Tells the FTP window that this upload belongs to a backup; it is set back once the upload is
    // over.
    UploadFromBackup = 1;
    // Created at the first upload and used again afterwards; the wizard is its parent and deletes
    // it.
    if (!FtpWindow) FtpWindow = new TfrmFtp(this);
    // The local name with its timestamp, not the one in the script, which may name no existing
    // file.
    FtpWindow->BackupSource = NameText(archive);
    FtpWindow->BackupProfile = cboProfile->currentText();
    FtpWindow->show();
    FtpWindow->cboName->setCurrentText(FtpWindow->BackupProfile);
    FtpWindow->PrepareUpload();
    FtpWindow->btnUpload->click();
    FtpWindow->hide();
    UploadFromBackup = 0;
    // LastUploadOk is read right after click() and hide(), so the upload has to be complete when
    // click() returns.
    if (!s.Ftp.empty() && !FtpWindow->LastUploadOk) RunSucceeded = false;
  }
  // An upload that was asked for and failed has said why; the run did not finish.
  if (RunSucceeded && ckbMessage->isChecked()) ShowInfo(ui::St0223);
  // Set before the window closes, so that the silent start in FormActivate knows the run reached
  // its end.
  RunFinished = true;
  if (RunSucceeded) accept();
  else reject();
}

void TfrmBackup::btnBackClick() {
  if (Wiz->currentIndex() > 0) Wiz->setCurrentIndex(Wiz->currentIndex() - 1);
  else btnBack->setEnabled(false);
  if (btnNext->text() == ui::St0224) btnNext->setText(ui::St0225);
}

// Close keeps the job for later: the script is saved with false, meaning it was not started from
// here. A failed save is shown, and the window closes all the same.
void TfrmBackup::btnCloseClick() {
  try {
    SaveScript(false);
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
  }
  btnNext->setText(ui::St0225);
  reject();
}

// Runs at each page change and brings the password box and field into agreement: a ticked box with
// an empty field becomes unticked, and text under an unticked box is dropped. setChecked sends no
// clicked signal, so unticking here leaves PasswordMissing set and Run still refuses; only a typed
// password or the user's own click resets it.
void TfrmBackup::WizPageChanged() {
  if (Wiz->currentIndex() == 0) btnBack->setEnabled(false);
  if (!edtPassword->text().isEmpty()) PasswordMissing = false;
  if (edtPassword->text().isEmpty()) ckbPassword->setChecked(false);
  if (!ckbPassword->isChecked()) edtPassword->clear();
}

void TfrmBackup::btnOutputPathClick() {
  QFileDialog dlg(MainForm(), ui::St0162, QString(), QtFilter(ui::od07));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  // AnyFile allows a name that does not exist yet. A name typed without an extension gets the
  // default one, so "backup" becomes "backup.zip".
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix("zip");
  if (ExecModal(&dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) edtArcFile->setText(dlg.selectedFiles().first());
}

void TfrmBackup::btnAddFilesClick() {
  // A file already in the list is skipped without a message; a choice of no files leaves the list
  // unchanged.
  for (const QString& f : AskOpenFiles(ui::St0342, ui::St0318, true))
    if (!Items().contains(f)) AddItem(f);
}

void TfrmBackup::btnAddFoldersClick() {
  TfrmBrowse browse(this);
  QString folder;
  if (!BrowseForFolder(&browse, folder)) return;
  // Folders are listed in this form, as in DropFiles, so the change has to come before the
  // comparison or a folder already listed would not be found.
  folder = AddBackslashW(folder);
  if (!Items().contains(folder)) AddItem(folder);
}

void TfrmBackup::btnRemoveClick() {
  // From the last row up for the same reason as in btnDelClick: removing a row moves those below
  // it.
  for (int i = lbList->count() - 1; i >= 0; --i)
    if (lbList->item(i)->isSelected()) delete lbList->takeItem(i);
}

// The result is not needed, since Script() reads the masks and the mode from the dialog's own
// widgets.
void TfrmBackup::btnFilterClick() { ExecModal(Filter); }

void TfrmBackup::ckbUseCompClick() {
  cbType->setEnabled(ckbUseComp->isChecked());
  // Ticking the box always starts at "Normal", position 1; unticking only disables the list.
  if (ckbUseComp->isChecked()) cbType->setCurrentIndex(1);
}

void TfrmBackup::ckbPasswordClick() {
  const bool on = ckbPassword->isChecked();
  if (!on) PasswordMissing = false;  // the user's choice: no password
  // The text goes too, so that a password the user has decided against is not kept in the field.
  if (!on) edtPassword->clear();
  lblPassword->setEnabled(on);
  edtPassword->setEnabled(on);
}

void TfrmBackup::ckbFtpClick() {
  lblProfile->setEnabled(ckbFtp->isChecked());
  cboProfile->setEnabled(ckbFtp->isChecked());
}

void TfrmBackup::DropFiles(const QStringList& Paths) {
  // Taken by value because a folder's path is changed before it is added.
  for (QString p : Paths) {
    if (NameIsFolder(p)) p = AddBackslashW(p);
    AddItem(p);
  }
}

void TfrmBackup::dragEnterEvent(QDragEnterEvent* E) {
  // Qt delivers a drop only after the drag was accepted here, so drags without URLs do not reach
  // dropEvent.
  if (E->mimeData()->hasUrls()) E->acceptProposedAction();
}

void TfrmBackup::dropEvent(QDropEvent* E) {
  QStringList paths;
  // URLs that name no local file, such as web links, are left out without a message, as the writer
  // needs paths on disk.
  for (const QUrl& u : E->mimeData()->urls())
    if (u.isLocalFile()) paths << LocalPathOf(u);
  DropFiles(paths);
  E->acceptProposedAction();
}

}  // namespace qp::tools
