/*
 * Asks for a target folder and options, then extracts one archive or a list of archives there.
 * ExtractToVerb builds the dialog, gives it the history, the start folder and the callbacks, and
 * returns after show(); the extraction itself runs later, inside OnExtract. The path box holds the
 * target: the tree and the new-folder dialog write their folder into it, and destinationFolder()
 * reads it back. The history, the start folder and the callbacks must be set before show(),
 * because showing the dialog fills it from them. While visible, the dialog takes the main form's
 * role, and it gives that role back when hidden or destroyed.
 */
#include "shell/ExtractTo.h"


#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QHideEvent>
#include <QShowEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/ExtractOptions.h"
#include "common/FormHelpers.h"
#include "common/HistoryCombo.h"
#include "common/Language.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "platform/registry.h"
#include "shell/MainAdd.h"
#include "shell/Prompts.h"
#include "shell/ShellForms.h"
#include "shell/ShellNames.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

// One limit for the registry values, the path box and the merged list, so a list that fits one of
// them fits the others.
constexpr int kMaxHistory = 10;

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The folder that holds the path, as an absolute path: "/data/in/a.zip" gives "/data/in".
QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

}  // namespace

// ---- the registry history ------------------------------------------------------------------------

QStringList ReadRegistryHistory() {
  QStringList history;
  // The first gap ends the list: with H0, H1 and H3 present, the result has two entries and H3 is
  // not read.
  for (int i = 0; i < kMaxHistory; ++i) {
    std::string value;
    if (!platform::RegistryReadString(platform::RegistryRoot::CurrentUser, kExtractFoldersKey, "H" + std::to_string(i),
                                      value) ||
        value.empty())
      break;
    history << NameText(value);
  }
  return history;
}

void WriteRegistryHistory(const QStringList& history) {
  for (int i = 0; i < history.size() && i < kMaxHistory; ++i)
    platform::RegistryWriteString(platform::RegistryRoot::CurrentUser, kExtractFoldersKey,
                                  "H" + std::to_string(i), NameBytes(history[i]));
}

// ---- TfrmExtractAdd ------------------------------------------------------------------------------

TfrmExtractAdd::TfrmExtractAdd(QWidget* parent)
    : TUnicodeform(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmExtractAdd"));
  setWindowTitle(QStringLiteral("Quillpack - Extract"));
  cboPath = Named<THistoryComboBox>(this, "cboPath");
  cboPath->MaxHistoryLength = kMaxHistory;
  lblPath = Named<QLabel>(this, "lblPath", QStringLiteral("E&xtract to:"));
  lblPath->setBuddy(cboPath);
  btnGo = Named<QToolButton>(this, "btnGo");
  btnGo->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  btnNew = Named<QToolButton>(this, "btnNew");
  btnNew->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  ftTree = Named<TShellFolderTree>(this, "ftTree");
  lblFolders = Named<QLabel>(this, "lblFolders", QStringLiteral("&Folders and drives:"));
  lblFolders->setBuddy(ftTree);
  gbOptions = Named<QGroupBox>(this, "gbOptions", QStringLiteral("Options"));
  ckbOverwrite = Named<QCheckBox>(gbOptions, "ckbOverwrite", QStringLiteral("&Confirm file overwrites"));
  ckbFolders = Named<QCheckBox>(gbOptions, "ckbFolders", QStringLiteral("&Use folder names"));
  ckbShowFolder = Named<QCheckBox>(gbOptions, "ckbShowFolder", QStringLiteral("&Open folder after extracting"));
  ckbOverwrite->setChecked(true);
  ckbFolders->setChecked(true);
  gbFiles = Named<QGroupBox>(this, "gbFiles", QStringLiteral("Files"));
  rbSel = Named<QRadioButton>(gbFiles, "rbSel", QStringLiteral("&Selected files"));
  rbAll = Named<QRadioButton>(gbFiles, "rbAll", QStringLiteral("&All files"));
  // This dialog has no list of entries to select from, and the run hands whole archives to
  // ExtractOne, so "All files" is the choice that stands.
  rbSel->setEnabled(false);
  rbAll->setChecked(true);
  btnExtract = Named<QPushButton>(this, "btnExtract", QStringLiteral("Extract"));
  btnExtract->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Named<QPushButton>(this, "btnHelp", QStringLiteral("&Help"));

  auto* options = new QVBoxLayout(gbOptions);
  options->addWidget(ckbOverwrite);
  options->addWidget(ckbFolders);
  options->addWidget(ckbShowFolder);
  auto* files = new QVBoxLayout(gbFiles);
  files->addWidget(rbSel);
  files->addWidget(rbAll);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(cboPath, 1);
  pathRow->addWidget(btnGo);
  pathRow->addWidget(btnNew);
  auto* left = new QVBoxLayout;
  left->addWidget(lblPath);
  left->addLayout(pathRow);
  left->addWidget(lblFolders);
  left->addWidget(ftTree, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(btnExtract);
  right->addWidget(btnCancel);
  right->addWidget(btnHelp);
  right->addWidget(gbOptions);
  right->addWidget(gbFiles);
  right->addStretch(1);
  right->addWidget(new QSizeGrip(this), 0, Qt::AlignRight | Qt::AlignBottom);
  auto* all = new QHBoxLayout(this);
  all->addLayout(left, 1);
  all->addLayout(right);
  setMinimumSize(521, 270);
  resize(604, 362);

  connect(btnGo, &QToolButton::clicked, this, &TfrmExtractAdd::btnGoClick);
  connect(btnNew, &QToolButton::clicked, this, &TfrmExtractAdd::btnNewClick);
  connect(btnExtract, &QPushButton::clicked, this, &TfrmExtractAdd::btnExtractClick);
  // close() goes through the dialog's normal closing into done(), which calls OnCancel; calling
  // OnCancel here as well would report the end twice.
  connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] {
    if (OnHelp) OnHelp();
  });
  // Both signals are needed: a click on the folder that is already current changes nothing in the
  // selection model, yet it must put that folder back into a box edited since. The second
  // connection belongs to the selection model the tree has now, so a later setModel() on the tree
  // would leave it behind.
  connect(ftTree, &QTreeView::clicked, this, [this] { ftTreeChange(); });
  connect(ftTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ftTreeChange(); });
}

// The names are also kept in registryHistory_, because FormShow reuses the path box to load the
// archive manager's history and then builds the final list from both.
void TfrmExtractAdd::LoadRegistryHistory() {
  registryHistory_ = ReadRegistryHistory();
  cboPath->clear();
  for (const QString& name : registryHistory_) cboPath->AddName(name);
}

void TfrmExtractAdd::ftTreeChange() {
  const QString path = TreeSelectedPath();
  // With no folder selected the box keeps its text, so a typed target survives a tree without a
  // selection.
  if (!path.isEmpty()) SetNameInEdit(cboPath->lineEdit(), path);
}

void TfrmExtractAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window. Running FormShow for them would reset the path and options the user has already set.
  if (e->spontaneous()) return;
  // The progress window stays hidden while the dialog is up: message boxes go on top of this.
  if (MainForm() != this) previousMain_ = MainForm();
  SetMainForm(this);
  FormShow();
}

void TfrmExtractAdd::hideEvent(QHideEvent* e) {
  TUnicodeform::hideEvent(e);
  // The role is handed back only if this dialog still holds it, so that a main form set by someone
  // else in the meantime stays.
  if (MainForm() == this) SetMainForm(previousMain_);
}

// Covers destruction while the dialog is still visible: once this destructor is done, the base
// classes' hiding no longer reaches this class's hideEvent, and the main form would stay a
// dangling pointer.
TfrmExtractAdd::~TfrmExtractAdd() {
  if (MainForm() == this) SetMainForm(previousMain_);
}

void TfrmExtractAdd::FormShow() {
  if (LanguageIni) {
    TranslateForms({this}, LanguageIni.get());
    LoadTextTable();
  }
  // This dialog's own targets come first, then the archive manager's that are not among
  // them: a folder chosen here is offered again, and so are the archive manager's.
  QStringList history = registryHistory_;
  if (SettingsIni) {
    cboPath->LoadHistory(*SettingsIni, QStringLiteral("ExtractHistory"));
    // The box serves as a work area here: LoadHistory fills it, and the names not yet known are
    // appended. Registry names A, B and settings names B, C give A, B, C. The cut to ten takes
    // from the end, so the archive manager's names go first.
    for (int i = 0; i < cboPath->count(); ++i)
      if (!history.contains(cboPath->ItemName(i))) history << cboPath->ItemName(i);
  }
  while (history.size() > kMaxHistory) history.removeLast();
  cboPath->clear();
  for (const QString& name : history) cboPath->AddName(name);
  cboPath->setCurrentIndex(-1);
  LoadExtractOptions(ckbOverwrite, ckbFolders, ckbShowFolder);
  // The tree moves before the box is filled, since a change of its current folder writes to the
  // box through ftTreeChange and would overwrite the text set below.
  MoveTree(startFolder_);
  // The tree reaches only folders whose names are UTF-8; any other stays as its bytes.
  SetNameInEdit(cboPath->lineEdit(), IsFolder(startFolder_) && IsUtf8Name(startFolder_)
                                         ? TreeSelectedPath()
                                         : startFolder_);
  // With the whole path selected and focused, the first key typed replaces it.
  if (QLineEdit* edit = cboPath->lineEdit()) edit->selectAll();
  cboPath->setFocus();
}

// With the start folder "/data/in", the text "out" gives "/data/in/out", while "/tmp/out" stays as
// it is. An empty box gives an empty result, not the start folder. The folder need not exist;
// callers that need an existing one check for it themselves.
QString TfrmExtractAdd::destinationFolder() const {
  const QString text = cboPath->EditName().trimmed();
  if (text.isEmpty() || QDir::isAbsolutePath(text)) return text;
  return QDir(startFolder_).absoluteFilePath(text);
}

bool TfrmExtractAdd::useFolderNames() const { return ckbFolders->isChecked(); }

bool TfrmExtractAdd::confirmOverwrite() const { return ckbOverwrite->isChecked(); }

bool TfrmExtractAdd::openFolderAfter() const { return ckbShowFolder->isChecked(); }

void TfrmExtractAdd::btnGoClick() {
  const QString folder = destinationFolder();
  if (IsFolder(folder)) {
    MoveTree(folder);
    ftTree->setFocus();
  } else {
    ShowError(QStringLiteral("Could not find the folder:") + cboPath->currentText());
  }
}

void TfrmExtractAdd::btnNewClick() {
  TfrmCreateFolderAdd dialog(this);
  // The result is not needed: on success the new-folder dialog has already written its folder into
  // this dialog's box and moved the tree.
  ExecModal(&dialog);
}

void TfrmExtractAdd::btnExtractClick() {
  // Set before anything else, so that a done() arriving later, even while OnExtract runs, does not
  // call OnCancel for the same run.
  finished_ = true;
  if (cboPath->EditName().trimmed().isEmpty()) {
    ShowError(txt::St0237);
    hide();
    if (OnCancel) OnCancel();
    return;
  }
  const QString path = destinationFolder();
  // The absolute path is stored, not the typed text: a relative "out" would mean another folder in
  // a later run with another start folder.
  cboPath->AddToHistory(path);
  QStringList history;
  for (int i = 0; i < cboPath->count(); ++i) history << cboPath->ItemName(i);
  WriteRegistryHistory(history);
  // The options are saved before OnExtract, because that callback ends the whole run.
  if (SettingsIni) {
    SettingsIni->WriteBool("ExtractOptions", "Overwrite", ckbOverwrite->isChecked());
    SettingsIni->WriteBool("ExtractOptions", "UseFolders", ckbFolders->isChecked());
    SettingsIni->WriteBool("ExtractOptions", "ShowFolder", ckbShowFolder->isChecked());
    SettingsIni->UpdateFile();
  }
  // Hiding first returns the main form's role to the previous window through hideEvent, so the
  // extraction does not run with this hidden dialog as main form.
  hide();
  if (OnExtract) OnExtract();
}

void TfrmExtractAdd::done(int result) {
  TUnicodeform::done(result);
  // Cancel, Escape and the window's close box end the run alike.
  if (finished_) return;
  finished_ = true;
  if (OnCancel) OnCancel();
}

// ---- TfrmCreateFolderAdd ---------------------------------------------------------------------------

TfrmCreateFolderAdd::TfrmCreateFolderAdd(TfrmExtractAdd* target) : TUnicodeform(target), target_(target) {
  setObjectName(QStringLiteral("frmCreateFolderAdd"));
  setWindowTitle(QStringLiteral("Create Folder"));
  new TFormCenter(this);
  lblFolder = Named<QLabel>(this, "lblFolder", QStringLiteral("Current folder:"));
  lblPath = Named<TPathLabel>(this, "lblPath");
  lblPath->setMinimumWidth(240);
  edtFolder = Named<QLineEdit>(this, "edtFolder");
  lblname = Named<QLabel>(this, "lblname", QStringLiteral("&Name:"));
  lblname->setBuddy(edtFolder);
  lblNote = Named<QLabel>(this, "lblNote",
                          QStringLiteral("A folder typed into the \"Extract to\" box is created by the extraction as well."));
  lblNote->setWordWrap(true);
  btnOk = Named<QPushButton>(this, "btnOk", QStringLiteral("OK"));
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(lblFolder, 0, 0);
  grid->addWidget(lblPath, 0, 1);
  grid->addWidget(lblname, 1, 0);
  grid->addWidget(edtFolder, 1, 1);
  grid->addWidget(lblNote, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  resize(338, 164);
  connect(btnOk, &QPushButton::clicked, this, &TfrmCreateFolderAdd::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfrmCreateFolderAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (e->spontaneous()) return;
  if (LanguageIni) TranslateForms({this}, LanguageIni.get());
  // The box's text decides only which folder is offered: with any text it is the tree's selected
  // folder, not the typed one; with an empty box it is the first history entry. If that comes out
  // empty, btnOkClick refuses every name.
  const bool typed = !target_->cboPath->currentText().isEmpty();
  lblPath->SetCaption(typed ? target_->TreeSelectedPath() : target_->cboPath->ItemName(0));
}

void TfrmCreateFolderAdd::btnOkClick() {
  const QString name = edtFolder->text();
  // OK without a name closes the dialog and creates nothing; the target box stays unchanged.
  if (name.isEmpty()) {
    done(mrOk);
    return;
  }
  // One new folder inside the current one: a name with a separator or a dot name would leave it.
  const QString path = AddBackslashW(lblPath->Caption()) + name;
  // mkdir stands last, so a refused name such as "a/b" leaves nothing on disk. It creates a single
  // level and also fails for a folder that already exists, which ends in the same message with the
  // dialog still open.
  if (lblPath->Caption().isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
      name == QLatin1String("..") || !QDir().mkdir(path)) {
    ShowError(txt::St0234);
    return;
  }
  // The box is filled first, because btnGoClick takes its folder from there; it then checks that
  // the folder exists and gives the tree the focus.
  SetNameInEdit(target_->cboPath->lineEdit(), path);
  target_->MoveTree(path);
  target_->btnGoClick();
  edtFolder->clear();
  done(mrOk);
}

// ---- the verbs -------------------------------------------------------------------------------------

namespace {

void ExtractToVerb(TfrmMainAdd& main) {
  main.Timer1->stop();
  main.lblFile->setVisible(true);
  main.setWindowTitle(QStringLiteral("Quillpack - ") + txt::St0306);
  QStringList archives;
  // The single archive comes from the command line, the others from the list already read into
  // ListItems. Relative names are resolved now, against the current folder at the start of the
  // run.
  if (main.Verb == TShellVerb::ExtractTo) {
    archives << QFileInfo(main.Arguments.value(1)).absoluteFilePath();
  } else {
    for (const std::string& a : main.ListItems) archives << QFileInfo(NameText(a)).absoluteFilePath();
  }
  // Created on the heap, since this function returns while the dialog is still open. The main form
  // owns it as its parent and so outlives the callbacks that refer to it.
  auto* dialog = new TfrmExtractAdd(&main);
  dialog->LoadRegistryHistory();
  // The tree starts in the (first) archive's folder: a list file lies in a private temporary
  // folder that goes at the end of the run.
  dialog->SetStartFolder(archives.isEmpty() ? QDir::currentPath() : FolderOf(archives.first()));
  dialog->OnHelp = [] { ShowShellHelp(QStringLiteral("::/Extracting_with_Quillpack.htm")); };
  dialog->OnCancel = [&main] {
    main.TaskFailed = true;
    main.CloseAndTerminate();
  };
  // The archive list is captured by copy, because the local one is gone by the time Extract is
  // pressed.
  dialog->OnExtract = [&main, dialog, archives] {
    const QString path = dialog->destinationFolder();
    main.ReaderUseStoredDirs = dialog->useFolderNames();
    main.ReaderConfirmOverwrites = dialog->confirmOverwrite();
    for (const QString& archive : archives) {
      // Reset for each archive, so that "yes to all" given for one does not silently overwrite
      // files for the next.
      main.ForgetYesToAll();
      // The first archive that returns false ends the loop, and the ones after it are not
      // extracted.
      if (!main.ExtractOne(NameBytes(archive), NameBytes(AddBackslashW(path)))) break;
      if (main.TerminateRequested()) break;
    }
    // Also reached when the loop stopped early at an archive; only a requested termination keeps
    // the folder from being opened.
    if (dialog->openFolderAfter() && !main.TerminateRequested() && !main.OpenDocument(NameBytes(AddBackslashW(path))))
      ShowError(txt::St0062);
    main.CloseAndTerminate();
  };
  dialog->show();
}

}  // namespace

// Both verbs share one handler, which tells them apart by main.Verb.
void RegisterExtractToVerbs() {
  RegisterVerbHandler(TShellVerb::ExtractTo, ExtractToVerb);
  RegisterVerbHandler(TShellVerb::ExtractToList, ExtractToVerb);
}

}  // namespace qp::shell
