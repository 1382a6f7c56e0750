/*
 * Asks where the open archive goes, which files are taken and with what options, and can make a
 * new folder on the way. Showing the dialog fills the controls from the settings, the open archive
 * and the configured folder choice; the Extract button saves them and accepts, and the getters
 * then read the answers straight from the widgets. The path box holds the destination, and the
 * folder tree is one way to fill it. The new-folder dialog works through its Target pointer, set
 * before it is shown, and puts the folder it made into that box and tree.
 */
#include "app/dialogs/Extract.h"

#include <sys/stat.h>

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
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "app/dialogs/DialogCommon.h"
#include "common/HistoryCombo.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/NameEdit.h"
#include "common/ExtractOptions.h"
#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

// A symbolic link to a folder counts as a folder, since QFileInfo::isDir() follows links.
bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

// ---- TfrmExtract ---------------------------------------------------------------------------

TfrmExtract::TfrmExtract(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmExtract", QStringLiteral("Extract"));
  setMinimumSize(521, 270);
  cboPath = Named<THistoryComboBox>(this, "cboPath");
  ftTree = Named<TShellFolderTree>(this, "ftTree");
  // The tree stays disabled until FormActivate() enables it on showing.
  ftTree->setEnabled(false);
  btnGo = Named<QToolButton>(this, "btnGo");
  btnGo->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  btnNew = Named<QToolButton>(this, "btnNew");
  btnNew->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  gbFiles = Named<QGroupBox>(this, "gbFiles", QStringLiteral(" Files "));
  rbSel = Named<QRadioButton>(gbFiles, "rbSel", QStringLiteral("&Selected files"));
  rbAll = Named<QRadioButton>(gbFiles, "rbAll", QStringLiteral("&All files"));
  gbOptions = Named<QGroupBox>(this, "gbOptions", QStringLiteral(" Options "));
  ckbConfirm = Named<QCheckBox>(gbOptions, "ckbConfirm", QStringLiteral("&Confirm file overwrites"));
  ckbFolderNames = Named<QCheckBox>(gbOptions, "ckbFolderNames", QStringLiteral("&Use folder names"));
  ckbShowFolder = Named<QCheckBox>(gbOptions, "ckbShowFolder", QStringLiteral("&Open folder after extracting"));
  ckbConfirm->setChecked(true);
  ckbFolderNames->setChecked(true);
  btnExtract = Button(this, "btnExtract", QStringLiteral("Extract"));
  btnExtract->setDefault(true);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Button(this, "btnHelp", QStringLiteral("&Help"));

  auto* files = new QVBoxLayout(gbFiles);
  files->addWidget(rbSel);
  files->addWidget(rbAll);
  auto* options = new QVBoxLayout(gbOptions);
  options->addWidget(ckbConfirm);
  options->addWidget(ckbFolderNames);
  options->addWidget(ckbShowFolder);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(cboPath, 1);
  pathRow->addWidget(btnGo);
  pathRow->addWidget(btnNew);
  auto* left = new QVBoxLayout;
  left->addWidget(dialogs::Caption(this, "Label1", QStringLiteral("E&xtract to:"), cboPath));
  left->addLayout(pathRow);
  left->addWidget(dialogs::Caption(this, "Label2", QStringLiteral("&Folders and drives:"), ftTree));
  left->addWidget(ftTree, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(btnExtract);
  right->addWidget(btnCancel);
  right->addWidget(btnHelp);
  right->addWidget(gbFiles);
  right->addWidget(gbOptions);
  right->addStretch(1);
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 1);
  main->addLayout(right);

  connect(btnExtract, &QPushButton::clicked, this, &TfrmExtract::btnExtractClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    unsetCursor();
    // The result 2 is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so a cancelled
    // dialog is told from a confirmed one by testing for Accepted, not for Rejected.
    done(2);
  });
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Extracting_with_Quillpack.htm")); });
  connect(btnGo, &QToolButton::clicked, this, &TfrmExtract::btnGoClick);
  connect(btnNew, &QToolButton::clicked, this, &TfrmExtract::btnNewClick);
  // The clicked signal comes from the mouse, not from MoveTree(), so moving the tree in code does
  // not overwrite what stands in the path box.
  connect(ftTree, &QTreeView::clicked, this, &TfrmExtract::ftTreeClick);
  // setChecked() does not emit clicked, so FormActivate() can check rbSel, and rbSelClick() can
  // switch to rbAll, without calling the handler again.
  connect(rbSel, &QRadioButton::clicked, this, &TfrmExtract::rbSelClick);
}

// The folder is remembered even if it does not exist; the tree moves only to an existing one.
void TfrmExtract::SetTreeFolder(const QString& folder) {
  treeFolder_ = folder;
  if (IsFolder(folder)) MoveTree(folder);
}

void TfrmExtract::RefreshTree() {
  // The model watches the folders it shows; re-reading the selected one picks up new ones.
  const QString path = TreeSelectedPath();
  if (!path.isEmpty()) ftTree->FolderModel()->setRootPath(QStringLiteral("/"));
}

// A spontaneous event, such as the window being restored after minimizing, leaves the folder and
// options the user has entered alone.
void TfrmExtract::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // The activation steps run once per showing: when they ran again after the new-folder
  // dialog closed they would put the folder of the options back over the one just made.
  if (!e->spontaneous()) FormActivate();
}

// The order matters: the history is loaded first, the folder choice then replaces the text, an
// empty box falls back to the tree's selection, and last the tree follows the box.
void TfrmExtract::FormActivate() {
  ftTree->setEnabled(true);
  if (SettingsIni) {
    cboPath->LoadHistory(*SettingsIni, QStringLiteral("ExtractHistory"));
    LoadExtractOptions(ckbConfirm, ckbFolderNames, ckbShowFolder);
  }
  const QString archive = dialogs::OpenArchive();
  // Disabling the group does not uncheck its buttons: the choice made below still stands, and
  // selectedOnly() reports it.
  gbFiles->setEnabled(!IsBzip2Name(NameBytes(archive)));
  const TFolderChoice choice = dialogs::ExtractFolderChoice();
  // With an empty history the box is left as it is, so the fallback to the tree's selection can
  // still apply.
  const auto newest = [this] {
    if (cboPath->count() > 0) cboPath->setCurrentIndex(0);
  };
  // Mode 0 takes the folder holding the archive: for /home/a/x.7z the box gets /home/a. Mode 2
  // takes the configured folder if it exists. Any other case, including mode 2 with a missing
  // folder, takes the newest history entry.
  if (choice.Mode == 0) {
    // The archive's folder keeps its bytes; the box shows it with U+FFFD where not UTF-8.
    if (!archive.isEmpty()) SetNameInEdit(cboPath->lineEdit(), QFileInfo(archive).absolutePath());
  } else if (choice.Mode == 2 && NameIsFolder(choice.Folder)) {
    SetNameInEdit(cboPath->lineEdit(), choice.Folder);
  } else {
    newest();
  }
  if (cboPath->currentText().isEmpty()) cboPath->setEditText(TreeSelectedPath());
  if (dialogs::SelectedEntries() > 0) rbSel->setChecked(true);
  else rbAll->setChecked(true);
  // A destination that does not exist yet leaves the tree where it is.
  if (IsFolder(cboPath->currentText())) MoveTree(cboPath->currentText());
  if (cboPath->lineEdit()) cboPath->lineEdit()->selectAll();
  cboPath->setFocus();
  ftTree->setEnabled(true);
}

// An empty box shows the error and keeps the dialog open. Whether the folder exists is not
// checked, because a new name may be typed here, as the note in the new-folder dialog tells the
// user.
void TfrmExtract::btnExtractClick() {
  const QString folder = cboPath->EditName();
  if (folder.isEmpty()) {
    ShowError(ui::St0237);
    if (cboPath->lineEdit()) cboPath->lineEdit()->selectAll();
  }
  // The history and the options are saved in both cases.
  if (SettingsIni) {
    cboPath->SaveHistory(*SettingsIni, QStringLiteral("ExtractHistory"));
    // The name read at the start is put back after the history is saved, so destinationFolder()
    // returns what the user entered whatever the save did to the box.
    SetNameInEdit(cboPath->lineEdit(), folder);
    SettingsIni->WriteBool("ExtractOptions", "Overwrite", ckbConfirm->isChecked());
    SettingsIni->WriteBool("ExtractOptions", "UseFolders", ckbFolderNames->isChecked());
    SettingsIni->WriteBool("ExtractOptions", "ShowFolder", ckbShowFolder->isChecked());
    SettingsIni->UpdateFile();
  }
  if (!folder.isEmpty()) accept();
}

// Spaces around the name are dropped: " /tmp/out " is returned as "/tmp/out".
QString TfrmExtract::destinationFolder() const { return cboPath->EditName().trimmed(); }

bool TfrmExtract::useFolderNames() const { return ckbFolderNames->isChecked(); }

bool TfrmExtract::openFolderAfter() const { return ckbShowFolder->isChecked(); }

bool TfrmExtract::confirmOverwrite() const { return ckbConfirm->isChecked(); }

bool TfrmExtract::selectedOnly() const { return rbSel->isChecked(); }

// Also reached from TfrmCreateFolder::btnOkClick(), which clicks btnGo in code. A folder that
// NameIsFolder() accepts but IsFolder() does not find neither moves the tree nor shows an error.
void TfrmExtract::btnGoClick() {
  ftTree->setFocus();
  const QString folder = cboPath->EditName();
  if (IsFolder(folder)) {
    MoveTree(folder);
    RefreshTree();
  } else if (!NameIsFolder(folder)) {
    ShowError(ui::St0237 + QLatin1Char(' ') + ShownName(folder));
  }
}

// The form comes from the dialog host if there is one and it supplies the right type; otherwise a
// local one is made, which is destroyed on return.
void TfrmExtract::btnNewClick() {
  TfrmCreateFolder* form = nullptr;
  std::unique_ptr<TfrmCreateFolder> own;
  if (TDialogHost* host = DialogHost()) form = qobject_cast<TfrmCreateFolder*>(host->StartForm(QStringLiteral("TfrmCreateFolder")));
  if (!form) {
    own = std::make_unique<TfrmCreateFolder>(this);
    form = own.get();
  }
  // Target has to be set before the form runs, because its showEvent() reads it, and is cleared
  // afterwards because a form from the host can outlive this dialog.
  form->Target = this;
  ExecModal(form);
  form->Target = nullptr;
}

void TfrmExtract::ftTreeClick() {
  const QString path = TreeSelectedPath();
  if (!path.isEmpty()) cboPath->setEditText(path);
}

// With no entries selected the choice jumps back to all files. Both buttons share the parent
// gbFiles, so checking one unchecks the other.
void TfrmExtract::rbSelClick() {
  if (dialogs::SelectedEntries() == 0) rbAll->setChecked(true);
}

// ---- TfrmCreateFolder ----------------------------------------------------------------------

TfrmCreateFolder::TfrmCreateFolder(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmCreateFolder", QStringLiteral("Create Folder"));
  lblPath = Named<TPathLabel>(this, "lblPath");
  edtFolder = Named<QLineEdit>(this, "edtFolder");
  lblNote = Named<QLabel>(this, "lblNote",
                          QStringLiteral("You can also type the name of a new folder into the \"Extract to\" box: "
                                         "the extraction creates a folder that does not exist."));
  lblNote->setWordWrap(true);
  btnOk = Button(this, "btnOk", QStringLiteral("OK"));
  btnOk->setDefault(true);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(Named<QLabel>(this, "Label1", QStringLiteral("Current folder:")), 0, 0);
  grid->addWidget(lblPath, 0, 1);
  grid->addWidget(dialogs::Caption(this, "Label2", QStringLiteral("&Name:"), edtFolder), 1, 0);
  grid->addWidget(edtFolder, 1, 1);
  grid->addWidget(lblNote, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  setMinimumWidth(380);
  connect(btnOk, &QPushButton::clicked, this, &TfrmCreateFolder::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

void TfrmCreateFolder::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (e->spontaneous()) return;
  // A "Custom.ini" language file beside the program translates this dialog. It is applied
  // to this dialog only: the language the user chose stays in force for every other window.
  if (auto custom = OpenLanguageFile(QStringLiteral("Custom.ini"))) TranslateForms({this}, custom.get());
  // Without a Target the label keeps its caption.
  if (!Target) return;
  const QString text = Target->cboPath->currentText();
  // The parent is the folder selected in the tree, not the text in the box: with "/tmp/new" typed
  // and the tree on /tmp, the new folder is made in /tmp. If the box is empty, the first history
  // entry is used, which is an empty string when there is none.
  lblPath->SetCaption(!text.isEmpty() ? Target->TreeSelectedPath() : Target->cboPath->itemText(0));
}

// An empty name closes the dialog as accepted without making anything.
void TfrmCreateFolder::btnOkClick() {
  const QString name = edtFolder->text();
  if (name.isEmpty()) {
    done(QDialog::Accepted);
    return;
  }
  // The tree shows names that are not UTF-8 with U+FFFD; the folder is made in the one on disk.
  const QString path = AddBackslashW(NameOnDisk(lblPath->Caption())) + name;
  // The name must be a single component, as mkdir() makes one level only. An existing folder, "."
  // and ".." also fail, and the dialog then stays open with the name kept for another try. The
  // mode 0777 is narrowed by the process's umask.
  if (name.contains(QLatin1Char('/')) || ::mkdir(NameBytes(path).c_str(), 0777) != 0) {
    ShowError(ui::St0234);
    return;
  }
  // The box is filled first because the click on btnGo runs btnGoClick() at once, and that reads
  // the folder from the box. The tree is refreshed before it is moved, so that it can know the new
  // folder.
  if (Target) {
    SetNameInEdit(Target->cboPath->lineEdit(), path);
    Target->RefreshTree();
    Target->MoveTree(path);
    Target->btnGo->click();
  }
  // The form may be one the host hands out again, so the name is cleared for the next showing.
  edtFolder->clear();
  done(QDialog::Accepted);
}

}  // namespace qp
