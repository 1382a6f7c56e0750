/*
 * Lets the user pick files and folders and set how they are packed. The constructor only builds
 * the controls. Each showing then runs showEvent, which picks a start folder, passes it to Browse
 * and calls FormActivate to load the stored options, find the document's writer and fill the
 * compression levels. A 7z name goes through SevenZipSetup, which locks some options and enables
 * others. btnAddClick turns the tree selection into two lists, which choices() returns together
 * with the state of the controls. Closing goes through done(), which stores the options for the
 * next showing.
 */
#include "app/dialogs/AddDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "app/AddLevels.h"
#include "app/ArchiveDocument.h"
#include "app/HelpTopic.h"
#include "app/dialogs/DialogCommon.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/formats/Formats.h"
#include "engine/write/CompBase.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

QToolButton* IconButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& hint) {
  auto* b = Named<QToolButton>(parent, name);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(hint);
  return b;
}

// The row of the table of formats that writes archives of this name: the longest written
// extension the name ends with, compared as written (an upper-case ".ZIP" finds none).
QString RowForNewName(const QString& name) {
  QString best;
  int bestLength = 0;
  for (const TFormatInfo& f : EngineFormats()) {
    if (!f.CreateWriter) continue;
    for (const std::string& ext : f.WriteExtensions) {
      const QString e = QString::fromStdString(ext);
      // The strict comparison makes a longer extension win: if one row writes ".gz" and another
      // ".tar.gz", "a.tar.gz" takes the second, 7 characters against 3. On equal length the
      // earlier row stays. A name that is nothing but the extension matches no row.
      if (e.size() > bestLength && name.size() > e.size() && name.endsWith(e, Qt::CaseSensitive)) {
        best = QString::fromLatin1(f.Name);
        bestLength = static_cast<int>(e.size());
      }
    }
  }
  return best;
}

// By the folder's bytes: Qt's listing leaves out names that are not UTF-8, and a folder
// holding only such files would be taken as empty and added without them.
bool EmptyFolder(const QString& path) {
  std::error_code error;
  // The error_code overload reports a failure in error instead of throwing, so an unreadable
  // folder does not abort btnAddClick halfway through the selection.
  const bool empty = std::filesystem::is_empty(NameBytes(path), error);
  return empty || error;  // one that cannot be read is taken as itself, as before
}

// False also when there is no settings file. Callers rely on this both to leave a box as it stands
// and to use SettingsIni afterwards without a null check of their own.
bool KeyExists(const char* key) { return SettingsIni && SettingsIni->ValueExists("AddOptions", key); }

}  // namespace

TfrmUAdd::TfrmUAdd(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmUAdd", QStringLiteral("Add"));
  setMinimumSize(537, 572);
  setSizeGripEnabled(true);
  desktopFolder_ = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  documentsFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

  cboShell = Named<QComboBox>(this, "cboShell");
  cboShell->setEditable(true);
  // A typed path is used to browse but does not become a list entry.
  cboShell->setInsertPolicy(QComboBox::NoInsert);
  model_ = new QFileSystemModel(this);
  // Hidden and system entries are listed whatever ckbSys says; that box is only handed on through
  // choices().
  model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  // The model reads no folders until a root path is set. Taking the top of the file system lets
  // Browse show any folder through the same model.
  model_->setRootPath(QStringLiteral("/"));
  elvList = Named<QTreeView>(this, "elvList");
  elvList->setModel(model_);
  elvList->setRootIsDecorated(false);
  // Together with the missing root decoration this makes the tree a flat list of one folder.
  // Folders are entered by double click, which calls Browse.
  elvList->setItemsExpandable(false);
  elvList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  elvList->setSortingEnabled(true);
  elvList->sortByColumn(0, Qt::AscendingOrder);
  btnLevelup = IconButton(this, "btnLevelup", QStyle::SP_FileDialogToParent, QStringLiteral("Level up"));
  btnNew = IconButton(this, "btnNew", QStyle::SP_FileDialogNewFolder, QStringLiteral("New Folder"));
  btnDesk = IconButton(this, "btnDesk", QStyle::SP_DesktopIcon, QStringLiteral("Desktop"));
  btnDoc = IconButton(this, "btnDoc", QStyle::SP_DirHomeIcon, QStringLiteral("Documents"));
  btnDrives = IconButton(this, "btnDrives", QStyle::SP_DriveHDIcon, QStringLiteral("Drives"));
  edtName = Named<QLineEdit>(this, "edtName", QStringLiteral("*.*"));
  edtName->setEnabled(false);
  cboSwitch = Named<QComboBox>(this, "cboSwitch");
  cboSwitch->addItems({QStringLiteral("Add (and replace) files"), QStringLiteral("Move"),
                       QStringLiteral("Freshen existing files")});
  cboDeflate = Named<QComboBox>(this, "cboDeflate");
  cboPath = Named<QComboBox>(this, "cboPath");
  cboPath->addItems({QStringLiteral("No path information"), QStringLiteral("Relative path"), QStringLiteral("Full path")});
  cboSpann = Named<QComboBox>(this, "cboSpann");
  lblSpann = dialogs::Caption(this, "lblSpann", QStringLiteral("Multiple &disk spanning:"), cboSpann);
  cboSpann->setEditable(true);
  cboSpann->addItems({QStringLiteral("Automatic"), QStringLiteral("No spanning")});
  lblSpann->setEnabled(false);
  cboSpann->setEnabled(false);
  ckbSubfolders = Named<QCheckBox>(this, "ckbSubfolders", QStringLiteral("&Include subfolders"));
  ckbSys = Named<QCheckBox>(this, "ckbSys", QStringLiteral("Include s&ystem and hidden files"));
  ckbArchive = Named<QCheckBox>(this, "ckbArchive", QStringLiteral("Inc&lude only if archive attribute is set"));
  ckbEncrypt = Named<QCheckBox>(this, "ckbEncrypt", QStringLiteral("QPE-encrypt after compression"));
  ckbZipEncrypt = Named<QCheckBox>(this, "ckbZipEncrypt", QStringLiteral("Encrypt"));
  ckbLZMA = Named<QCheckBox>(this, "ckbLZMA", QStringLiteral("Use LZMA2 (LZMA is default)"));
  ckbPPMd = Named<QCheckBox>(this, "ckbPPMd", QStringLiteral("Use PPMd"));
  ckbSolid = Named<QCheckBox>(this, "ckbSolid", QStringLiteral("Solid Archive"));
  ckbHeader = Named<QCheckBox>(this, "ckbHeader", QStringLiteral("Header Compression"));
  ckbMulti = Named<QCheckBox>(this, "ckbMulti", QStringLiteral("Multi-Threading"));
  ckbSubfolders->setChecked(true);
  ckbSys->setChecked(true);
  for (QCheckBox* b : {ckbSolid, ckbHeader, ckbMulti}) b->setChecked(true);
  // These five belong to 7z and stay grey until SevenZipSetup enables them. Their ticks still
  // count: choices() and done() read them whether or not they are enabled.
  for (QCheckBox* b : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) b->setEnabled(false);
  btnAdd = Button(this, "btnAdd", QStringLiteral("&Add"));
  btnAdd->setDefault(true);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Button(this, "btnHelp", QStringLiteral("&Help"));

  auto* top = new QHBoxLayout;
  top->addWidget(Named<QLabel>(this, "Label1", QStringLiteral("Folder:")));
  top->addWidget(cboShell, 1);
  for (QToolButton* b : {btnLevelup, btnNew, btnDesk, btnDoc, btnDrives}) top->addWidget(b);
  auto* options = new QFormLayout;
  options->addRow(Named<QLabel>(this, "Label2", QStringLiteral("Name:")), edtName);
  options->addRow(dialogs::Caption(this, "Label3", QStringLiteral("&Action:"), cboSwitch), cboSwitch);
  options->addRow(dialogs::Caption(this, "Label4", QStringLiteral("&Compression:"), cboDeflate), cboDeflate);
  options->addRow(dialogs::Caption(this, "Label5", QStringLiteral("Save path in&formation:"), cboPath), cboPath);
  options->addRow(lblSpann, cboSpann);
  auto* boxes = new QGridLayout;
  int r = 0;
  for (QCheckBox* b : {ckbSubfolders, ckbSys, ckbArchive, ckbEncrypt, ckbZipEncrypt}) boxes->addWidget(b, r++, 0);
  r = 0;
  for (QCheckBox* b : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) boxes->addWidget(b, r++, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(elvList, 1);
  v->addLayout(options);
  v->addLayout(boxes);
  v->addLayout(buttons);

  // This signal covers entries chosen from the list. A typed path that is not in the list raises
  // no such signal under NoInsert, so Enter gets its own handler below.
  connect(cboShell, &QComboBox::activated, this, [this] { Browse(cboShell->currentText()); });
  dialogs::OnEnter(cboShell, [this] { Browse(cboShell->currentText()); });
  connect(elvList, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    if (model_->isDir(i)) Browse(model_->filePath(i));
  });
  connect(elvList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateName(); });
  // cdUp() fails when there is no parent to go to, and the shown folder then stays.
  connect(btnLevelup, &QToolButton::clicked, this, [this] {
    QDir d(currentFolder_);
    if (d.cdUp()) Browse(d.absolutePath());
  });
  connect(btnDesk, &QToolButton::clicked, this, [this] { Browse(desktopFolder_); });
  connect(btnDoc, &QToolButton::clicked, this, [this] { Browse(documentsFolder_); });
  connect(btnDrives, &QToolButton::clicked, this, [this] { Browse(QStringLiteral("/")); });
  connect(btnNew, &QToolButton::clicked, this, [this] {
    QString name = QStringLiteral("New Folder");
    // Counts up to the first free name: with "New Folder" and "New Folder (2)" present, the result
    // is "New Folder (3)".
    for (int n = 2; QFileInfo::exists(QDir(currentFolder_).filePath(name)); ++n)
      name = QStringLiteral("New Folder (%1)").arg(n);
    const QModelIndex made = model_->mkdir(model_->index(currentFolder_), name);
    // mkdir returns an invalid index on failure, and the selection is then left alone.
    if (made.isValid()) elvList->setCurrentIndex(made);
  });
  // PPMd and LZMA2 exclude each other, but both may be off. The handlers cannot chase each other,
  // because unticking raises toggled(false), which neither acts on.
  connect(ckbPPMd, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ckbLZMA->setChecked(false);
  });
  connect(ckbLZMA, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ckbPPMd->setChecked(false);
  });
  connect(btnAdd, &QPushButton::clicked, this, &TfrmUAdd::btnAddClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmUAdd::btnCancelClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Compressing_with_Quillpack.htm")); });
}

// Makes a folder the shown one, and clears the selection. The path is made absolute and tidied
// first, so "/home/a/../b" becomes "/home/b"; a relative entry is resolved against the process's
// working directory, not the folder on view. Anything that is not a folder is ignored, and the
// current folder stays.
void TfrmUAdd::Browse(const QString& folder) {
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (!QFileInfo(path).isDir()) return;
  // Every folder is recorded as itself (also the root and removable drives), so that names
  // are stored relative to a folder that exists.
  currentFolder_ = lastFolder_ = path;
  const bool top = path == QLatin1String("/");
  btnLevelup->setEnabled(!top);
  btnNew->setEnabled(!top);
  elvList->setRootIndex(model_->index(path));
  elvList->clearSelection();
  cboShell->setEditText(path);
  // Must come after clearSelection(), whose change signal runs UpdateName and would leave the
  // field empty.
  edtName->setText(QStringLiteral("*.*"));
}

// Replaces the selection with the given paths; those the model does not know are skipped. Call it
// after the dialog is shown, because showEvent goes through Browse and clears the selection.
void TfrmUAdd::SelectPaths(const QStringList& paths) {
  QItemSelection selection;
  for (const QString& p : paths) {
    const QModelIndex i = model_->index(QFileInfo(p).absoluteFilePath());
    if (i.isValid()) selection.select(i, i);
  }
  // The Rows flag widens each index to its full row. selectedRows(), on which UpdateName and
  // btnAddClick depend, reports only rows selected in full.
  elvList->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Called directly as well, since the selection model sends no signal when the new selection
  // equals the old one.
  UpdateName();
}

// Shows the selection as quoted entries, with a folder as a "*.*" mask. The text is for display:
// btnAddClick reads the selection itself and builds its masks with a plain "*".
void TfrmUAdd::UpdateName() {
  QString text;
  for (const QModelIndex& i : elvList->selectionModel()->selectedRows()) {
    const QString p = model_->filePath(i);
    text += QLatin1Char('"') + (model_->isDir(i) ? AddBackslashW(p) + QStringLiteral("*.*") : p) +
            QStringLiteral("\" ");
  }
  edtName->setText(text);
}

void TfrmUAdd::setSpanning(bool enabled, const QString& reason) {
  cboSpann->setEnabled(enabled);
  lblSpann->setEnabled(enabled);
  // Index 0 is "Automatic". When spanning is off, the editable box shows the reason in place of a
  // choice.
  if (enabled) cboSpann->setCurrentIndex(0);
  else cboSpann->setEditText(reason);
  cboSpann->setToolTip(reason);
}

// Items and Paths are those gathered by the last btnAddClick, not the live selection. Level is an
// index into the list filled for the format, and is -1 when that list is empty. Solid and Multi
// start ticked, so they can be true for formats other than 7z too.
TAddDialogChoices TfrmUAdd::choices() const {
  TAddDialogChoices c;
  c.Sys = ckbSys->isChecked();
  c.Archive = ckbArchive->isChecked();
  c.SubFolders = ckbSubfolders->isChecked();
  c.QpeEncrypt = ckbEncrypt->isChecked();
  c.Switch = cboSwitch->currentIndex();
  c.Path = cboPath->currentIndex();
  c.Level = cboDeflate->currentIndex();
  c.PPMd = ckbPPMd->isChecked();
  c.LZMA2 = ckbLZMA->isChecked();
  c.Multi = ckbMulti->isChecked();
  c.Solid = ckbSolid->isChecked();
  c.Items = selectedItems_;
  c.Paths = selectedPaths_;
  c.CurrentFolder = currentFolder_;
  c.LastFolder = lastFolder_;
  return c;
}

void TfrmUAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. Going on would reset the folder and options in the middle of the user's work.
  if (e->spontaneous()) return;
  const QString archive = dialogs::OpenArchive();
  if (archive.endsWith(QLatin1String(".zip")) || archive.endsWith(QLatin1String(".zipx"))) {
    cboSpann->setEnabled(false);
    cboSpann->setEditText(ui::St0309);
  }
  const TFolderChoice choice = dialogs::AddFolderChoice();
  QString start;
  // Mode 0 starts beside the open archive; with no archive open it falls through to the last
  // branch, the last used folder or else the desktop. The check after the chain falls back to the
  // home folder if the result is no folder.
  if (choice.Mode == 0 && !archive.isEmpty()) start = QFileInfo(archive).absolutePath();
  else if (choice.Mode == 2) start = QFileInfo(choice.Folder).isDir() ? choice.Folder : QDir::currentPath();
  else start = QFileInfo(LastAddFolder).isDir() ? LastAddFolder : desktopFolder_;
  if (!QFileInfo(start).isDir()) start = QDir::homePath();
  Browse(start);
  addButtonUsed_ = false;
  // The activation steps run once per showing: run again when the password dialog closes,
  // they would throw away the password just set and the choices made meanwhile.
  FormActivate();
}

// Loads the stored options, then settles which writer and level list apply. The boxes are set only
// if their key exists and otherwise keep their state, while the two lists fall back to a default
// index.
void TfrmUAdd::FormActivate() {
  if (SettingsIni) {
    if (KeyExists("Archive")) ckbArchive->setChecked(SettingsIni->ReadBool("AddOptions", "Archive", false));
    if (KeyExists("Sys")) ckbSys->setChecked(SettingsIni->ReadBool("AddOptions", "Sys", true));
    if (KeyExists("ZipEncrypt")) ckbZipEncrypt->setChecked(SettingsIni->ReadBool("AddOptions", "ZipEncrypt", false));
    if (KeyExists("QpeEncrypt")) ckbEncrypt->setChecked(SettingsIni->ReadBool("AddOptions", "QpeEncrypt", false));
    // Clamped to the three entries of the list, so a stored 7 selects entry 2 instead of clearing
    // the choice.
    cboSwitch->setCurrentIndex(std::clamp(SettingsIni->ReadInteger("AddOptions", "Add", 0), 0, 2));
    cboPath->setCurrentIndex(std::clamp(SettingsIni->ReadInteger("AddOptions", "Path", 1), 0, 2));
    if (KeyExists("SubFolders")) ckbSubfolders->setChecked(SettingsIni->ReadBool("AddOptions", "SubFolders", true));
  }
  TDialogHost* m = DialogHost();
  if (!m) return;
  TArchiveDocument& doc = m->Document();
  TCompBase* writer = doc.ActiveCompressor;
  // A writer that already has an archive file is kept with its password and encryption method.
  // Only a new archive gets a writer chosen by name, with both reset.
  if (!writer || writer->ArchiveFile().empty()) {
    // A new archive: the writer follows the name's extension.
    cboDeflate->clear();
    const QString name = doc.NewArchiveName;
    const QString ext = dialogs::Extension(name);
    // A new 7z archive is finished here: SevenZipSetup fills the levels itself, and
    // ActiveCompressor is not changed.
    if (ext == QLatin1String(".7z")) {
      SevenZipSetup(true);
      return;
    }
    const QString row = ext.isEmpty() || ext == QLatin1String(".zip") || ext == QLatin1String(".zipx")
                            ? QStringLiteral("zip")
                            : RowForNewName(name);
    // A name no row can write clears ActiveCompressor, and the level list then stays empty.
    writer = doc.ActiveCompressor = row.isEmpty() ? nullptr : m->Document().WriterOfRow(row);
    if (writer) {
      writer->SetPassword("");
      writer->SetEncryptionMethod(emNone);
    }
  }
  if (writer) FillLevels(writer);
  const QString archive = dialogs::OpenArchive();
  // Runs after FillLevels on purpose, as it replaces the levels with those of the 7z row.
  if (archive.endsWith(QLatin1String(".7z")) && QFileInfo::exists(archive)) SevenZipSetup(false);
}

void TfrmUAdd::FillLevels(TCompBase* writer) {
  writer->SetFileSpec({});
  cboDeflate->clear();
  if (const TLevelList* list = AddDialogLevels(dialogs::WriterRow(writer))) {
    cboDeflate->addItems(LevelTexts(*list));
    cboDeflate->setCurrentIndex(StoredLevelIndex(*list));
  }
}

// Sets the dialog up for 7z: action and path form are fixed to the first and second entry, and the
// 7z boxes become available. For an existing archive ckbSolid stays grey, though its stored tick
// is still loaded below, and the stored LZMA choice is not loaded.
void TfrmUAdd::SevenZipSetup(bool newArchive) {
  cboSwitch->setCurrentIndex(0);
  cboSwitch->setEnabled(false);
  for (QCheckBox* b : {ckbPPMd, ckbLZMA, ckbMulti, ckbHeader}) b->setEnabled(true);
  ckbSolid->setEnabled(newArchive);
  ckbSys->setEnabled(false);
  ckbArchive->setEnabled(false);
  cboPath->setCurrentIndex(1);
  cboPath->setEnabled(false);
  const struct {
    const char* key;
    QCheckBox* box;
  } keys[] = {{"Solid", ckbSolid}, {"Multi", ckbMulti}, {"Header", ckbHeader}, {"PPMD", ckbPPMd}, {"LZMA", ckbLZMA}};
  // Order matters for the exclusive pair: if both PPMD and LZMA are stored as true, LZMA comes
  // last and its handler unticks PPMd.
  for (const auto& k : keys)
    if ((newArchive || k.box != ckbLZMA) && KeyExists(k.key))
      k.box->setChecked(SettingsIni->ReadBool("AddOptions", k.key, k.box->isChecked()));
  cboDeflate->clear();
  if (const TLevelList* list = AddDialogLevels(QStringLiteral("7z"))) {
    cboDeflate->addItems(LevelTexts(*list));
    cboDeflate->setCurrentIndex(StoredLevelIndex(*list));
  }
  cboSpann->setEditText(ui::St0309);
}

void TfrmUAdd::btnAddClick() {
  if (ckbZipEncrypt->isChecked()) {
    // Holds the password form only if it had to be created here; one supplied by the host is not
    // deleted. It is run before the selection is read.
    std::unique_ptr<QWidget> own;
    QWidget* form = DialogHost() ? DialogHost()->StartForm(QStringLiteral("TfrmPassword")) : nullptr;
    if (!form) {
      own.reset(CreateForm(QStringLiteral("TfrmPassword"), this));
      form = own.get();
    }
    if (auto* d = qobject_cast<QDialog*>(form)) ExecModal(d);
  }
  addButtonUsed_ = true;
  selectedItems_.clear();
  selectedPaths_.clear();
  const QModelIndexList rows = elvList->selectionModel()->selectedRows();
  if (rows.isEmpty()) {
    // The dialog stays open, so the user can select something and press Add again.
    ShowError(ui::St0013);
    return;
  }
  for (const QModelIndex& i : rows) {
    const QString p = model_->filePath(i);
    selectedPaths_ << p;
    // A folder with content becomes a "*" mask, while an empty one is passed as itself, since a
    // mask would find nothing in it. selectedPaths_ keeps the plain path in both cases.
    if (!model_->isDir(i) || EmptyFolder(p)) selectedItems_ << p;
    else selectedItems_ << AddBackslashW(p) + QLatin1Char('*');
  }
  accept();
}

void TfrmUAdd::btnCancelClick() {
  if (TDialogHost* m = DialogHost()) m->RestoreStatus();
  // 2 differs from both QDialog::Accepted (1) and Rejected (0), so the caller can tell this button
  // from the Escape key.
  done(2);
}

// accept(), reject() and btnCancelClick all end here, so the options are stored even when the
// dialog is cancelled. If btnAddClick has not run since the showing, the list's busy state is also
// lifted.
void TfrmUAdd::done(int r) {
  if (!addButtonUsed_)
    if (TDialogHost* m = DialogHost()) m->SetListBusy(false);
  if (SettingsIni) {
    SettingsIni->BeginUpdate();
    SettingsIni->WriteInteger("AddOptions", "Add", cboSwitch->currentIndex());
    SettingsIni->WriteInteger("AddOptions", "Path", cboPath->currentIndex());
    const struct {
      const char* key;
      QCheckBox* box;
    } keys[] = {{"SubFolders", ckbSubfolders}, {"Archive", ckbArchive}, {"Sys", ckbSys},   {"Solid", ckbSolid},
                {"PPMD", ckbPPMd},             {"LZMA", ckbLZMA},       {"Multi", ckbMulti}, {"Header", ckbHeader}};
    for (const auto& k : keys) SettingsIni->WriteBool("AddOptions", k.key, k.box->isChecked());
    SettingsIni->EndUpdate();
    SettingsIni->UpdateFile();
  }
  // Comes last because it ends the modal run: the options are already stored when the caller goes
  // on.
  TUnicodeform::done(r);
}

}  // namespace qp
