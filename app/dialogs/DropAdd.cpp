/*
 * Adds dropped files and folders to an archive. Callers fill the hidden lbxFileBox, and a change
 * of the target name runs SetCombo, which chooses the levels, the usable boxes and the writer from
 * the extension. Each showing then restores the saved choices in FormActivate or refuses and
 * closes by the timer. btnAddClick sends a .7z target to AddThroughSevenZip and any other to the
 * format's writer. done() empties the list, so both routes copy what they need before they close
 * the dialog and start the work.
 */
#include "app/dialogs/DropAdd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <filesystem>

#include "app/AddLevels.h"
#include "app/ArchiveDocument.h"
#include "app/MainHelpers.h"
#include "app/dialogs/DialogCommon.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/component/Base.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/write/CompBase.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

bool IsMask(const QString& name) { return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')); }

bool KeyExists(const char* key) { return SettingsIni && SettingsIni->ValueExists("AddOptions", key); }

// The row of the table of formats that writes this name (a name without extension: zip).
QString RowForName(const QString& name) {
  if (dialogs::Extension(name).isEmpty()) return QStringLiteral("zip");
  const TFormatInfo* f = WriterFormatFor(NameBytes(name));
  // An empty result means that no writer takes the name; SetCombo and btnNewClick both test for
  // it.
  return f ? QString::fromLatin1(f->Name) : QString();
}

// A list item's role holding the folder whose contents the item ("folder/*") stands for.
constexpr int kContentsOf = Qt::UserRole;

// The deepest folder that holds every path of the list (without a trailing "/").
QString CommonFolder(const QStringList& paths) {
  QStringList common;
  bool first = true;
  for (QString p : paths) {
    if (p.endsWith(QLatin1String("/*"))) p.chop(2);
    // By the text, which carries a name's bytes (Qt would look for another name).
    QStringList parts = AbsoluteName(p).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The last part is the item's own name and does not belong to the folder. A path given with a
    // trailing "/" is the folder itself and keeps all its parts, which AddThroughSevenZip relies
    // on.
    if (!p.endsWith(QLatin1Char('/')) && !parts.isEmpty()) parts.removeLast();
    if (first) {
      common = parts;
      first = false;
      continue;
    }
    int n = 0;
    while (n < common.size() && n < parts.size() && common[n] == parts[n]) ++n;
    common = common.mid(0, n);
  }
  return QLatin1Char('/') + common.join(QLatin1Char('/'));
}

}  // namespace

TfrmDropAdd::TfrmDropAdd(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmDropAdd", QStringLiteral("Add"));
  lblPath = Named<TPathLabel>(this, "lblPath");
  lblPath->setMinimumWidth(320);
  lbxFileBox = Named<QListWidget>(this, "lbxFileBox");
  lbxFileBox->hide();
  edtArcFile = Named<QLineEdit>(this, "edtArcFile");
  // Read-only, so the target changes only through code that sets a whole name, and SetCombo does
  // not run on half-typed ones.
  edtArcFile->setReadOnly(true);
  btnNew = Button(this, "btnNew", QStringLiteral("&New..."));
  btnOpen = Button(this, "btnOpen", QStringLiteral("&Open..."));
  btnOpen->hide();
  cboAction = Named<QComboBox>(this, "cboAction");
  cboAction->addItems({QStringLiteral("Add (and replace)"), QStringLiteral("Move")});
  cboComp = Named<QComboBox>(this, "cboComp");
  auto* folders = Named<QGroupBox>(this, "GroupBox1", QStringLiteral(" Folders "));
  ckbFullPath = Named<QCheckBox>(folders, "ckbFullPath", QStringLiteral("Save &full path info"));
  auto* attributes = Named<QGroupBox>(this, "GroupBox2", QStringLiteral(" Attributes "));
  ckbArchive = Named<QCheckBox>(attributes, "ckbArchive", QStringLiteral("Include only if archive attribute is set"));
  ckbSys = Named<QCheckBox>(attributes, "ckbSys", QStringLiteral("Include system and hidden files"));
  ckbSys->setChecked(true);
  gb7z = Named<QGroupBox>(this, "gb7z", QStringLiteral(" 7-zip Options "));
  ckbLZMA = Named<QCheckBox>(gb7z, "ckbLZMA", QStringLiteral("Use LZMA2 (LZMA is default)"));
  ckbPPMd = Named<QCheckBox>(gb7z, "ckbPPMd", QStringLiteral("Use PPMd"));
  ckbSolid = Named<QCheckBox>(gb7z, "ckbSolid", QStringLiteral("Solid Archive"));
  ckbHeader = Named<QCheckBox>(gb7z, "ckbHeader", QStringLiteral("Header Compression"));
  ckbMulti = Named<QCheckBox>(gb7z, "ckbMulti", QStringLiteral("Multi-Threading"));
  // These ticks are the defaults; FormActivate replaces them where the settings hold a value.
  for (QCheckBox* b : {ckbSolid, ckbHeader, ckbMulti}) b->setChecked(true);
  for (QCheckBox* b : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) b->setEnabled(false);
  gb7z->setEnabled(false);
  btnAdd = Button(this, "btnAdd", QStringLiteral("&Add"));
  btnAdd->setDefault(true);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnEncrypt = Button(this, "btnEncrypt", QStringLiteral("&Encrypt"));
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(200);
  Timer->setSingleShot(true);

  auto* head = new QFormLayout;
  head->addRow(Named<QLabel>(this, "Label1", QStringLiteral("File(s) dropped:")), lblPath);
  auto* target = new QHBoxLayout;
  target->addWidget(edtArcFile, 1);
  target->addWidget(btnNew);
  target->addWidget(btnOpen);
  head->addRow(dialogs::Caption(this, "Label2", QStringLiteral("A&dd to archive:"), edtArcFile), target);
  head->addRow(dialogs::Caption(this, "Label3", QStringLiteral("Ac&tion:"), cboAction), cboAction);
  head->addRow(dialogs::Caption(this, "Label4", QStringLiteral("&Compression"), cboComp), cboComp);
  (new QVBoxLayout(folders))->addWidget(ckbFullPath);
  auto* attr = new QVBoxLayout(attributes);
  attr->addWidget(ckbArchive);
  attr->addWidget(ckbSys);
  auto* seven = new QVBoxLayout(gb7z);
  for (QCheckBox* b : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) seven->addWidget(b);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnEncrypt);
  buttons->addStretch(1);
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnCancel);
  auto* v = new QVBoxLayout(this);
  v->addLayout(head);
  v->addWidget(folders);
  v->addWidget(attributes);
  v->addWidget(gb7z);
  v->addWidget(lbxFileBox);
  v->addLayout(buttons);

  // Connected after the controls exist, because SetCombo works on the combo box and the 7-zip
  // group.
  connect(edtArcFile, &QLineEdit::textChanged, this, [this] { SetCombo(); });
  connect(btnNew, &QPushButton::clicked, this, &TfrmDropAdd::btnNewClick);
  connect(btnOpen, &QPushButton::clicked, this, [] {
    if (TDialogHost* m = DialogHost()) m->OpenArchiveCommand();
  });
  connect(btnAdd, &QPushButton::clicked, this, &TfrmDropAdd::btnAddClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnEncrypt, &QPushButton::clicked, this, &TfrmDropAdd::btnEncryptClick);
  // PPMd and LZMA2 exclude each other, but both may be off. Clearing the other box sends
  // toggled(false), which does nothing here, so the two handlers do not call each other in a loop.
  connect(ckbPPMd, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ckbLZMA->setChecked(false);
  });
  connect(ckbLZMA, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ckbPPMd->setChecked(false);
  });
  connect(Timer, &QTimer::timeout, this, [this] {
    Timer->stop();
    done(2);
  });
}

void TfrmDropAdd::AddPath(const QString& path) {
  // Looked at by its bytes: a path of the command line need not be UTF-8.
  std::error_code error;
  const bool folder = NameIsFolder(path);
  if (folder && !std::filesystem::is_empty(NameBytes(path), error) && !error) {
    lbxFileBox->addItem(AddBackslashW(RemoveBackslashW(path)) + QLatin1Char('*'));
    // The role marks the item just appended as a folder's contents. Without it btnAddClick and
    // AddThroughSevenZip would take the text for a plain name.
    lbxFileBox->item(lbxFileBox->count() - 1)->setData(kContentsOf, RemoveBackslashW(path));
  } else {
    lbxFileBox->addItem(folder ? RemoveBackslashW(path) : path);
  }
  ShowCount();
}

void TfrmDropAdd::setArchiveFile(const QString& path) { SetNameInEdit(edtArcFile, path); }

void TfrmDropAdd::clearPaths() { lbxFileBox->clear(); }

void TfrmDropAdd::addItem(const QString& item, const QString& shownPath) {
  lbxFileBox->addItem(item);
  // A folder's contents is told from a file named "*" by the path it came from.
  const QString folder = RemoveBackslashW(shownPath);
  if (item != shownPath && item == folder + QStringLiteral("/*"))
    lbxFileBox->item(lbxFileBox->count() - 1)->setData(kContentsOf, folder);
  lblPath->SetCaption(ShownName(shownPath));
}

QStringList TfrmDropAdd::paths() const {
  QStringList items;
  for (int i = 0; i < lbxFileBox->count(); ++i) items << lbxFileBox->item(i)->text();
  return items;
}

void TfrmDropAdd::ShowCount() {
  const int n = lbxFileBox->count();
  lblPath->SetCaption(n == 1 ? ShownName(lbxFileBox->item(0)->text()) : QString::number(n));
}

void TfrmDropAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous show comes from the window system, such as restoring a minimised window, and
  // must not reset what the user has chosen.
  if (e->spontaneous()) return;
  cboComp->clear();
  cboAction->setCurrentIndex(0);
  // Called directly, because textChanged is silent when the target is the same as at the last
  // showing, and the levels have just been cleared.
  SetCombo();
  // Once per showing: run again after the password dialog it would reset the choices.
  FormActivate();
}

void TfrmDropAdd::Refuse(const QString& text) {
  ShowError(text);
  // This runs inside showEvent, so the closing is left to the timer, which ends the dialog with
  // the same result as Cancel.
  Timer->start();
}

void TfrmDropAdd::FormActivate() {
  const TArchiveDocument* m = DialogHost() ? &DialogHost()->Document() : nullptr;
  const QString archive = dialogs::OpenArchive();
  if (m && !archive.isEmpty() && !archive.endsWith(QLatin1String(".7z")) && !CanCompressArcType(m->ArcDir1->ArcType())) {
    Refuse(ui::St0311);
    return;
  }
  if (m && m->SevenZipSolidState == 1) {
    Refuse(ui::St0124);
    return;
  }
  // An open archive takes the place of any target set before the showing.
  if (!archive.isEmpty()) SetNameInEdit(edtArcFile, archive);
  if (lbxFileBox->count() > 1) ShowCount();
  const struct {
    const char* key;
    QCheckBox* box;
  } keys[] = {{"Archive", ckbArchive}, {"Sys", ckbSys},       {"FullPath", ckbFullPath}, {"Solid", ckbSolid},
              {"Multi", ckbMulti},     {"Header", ckbHeader}, {"PPMD", ckbPPMd},         {"LZMA", ckbLZMA}};
  // A key that is absent leaves its box as it stands. The order matters for the last two: if both
  // are stored as on, LZMA is set last and its handler clears PPMd.
  for (const auto& k : keys)
    if (KeyExists(k.key)) k.box->setChecked(SettingsIni->ReadBool("AddOptions", k.key, k.box->isChecked()));
  const int action = SettingsIni ? SettingsIni->ReadInteger("AddOptions", "Add", 0) : 0;
  // An action this dialog does not offer ("Freshen" of the other add dialog) means add.
  cboAction->setCurrentIndex(action == 1 ? 1 : 0);
}

void TfrmDropAdd::SetCombo() {
  cboComp->clear();
  gb7z->setEnabled(false);
  const QString name = NameInEdit(edtArcFile);
  const QString ext = dialogs::Extension(name).toLower();
  const bool sevenZip = ext == QLatin1String(".7z");
  TDialogHost* m = DialogHost();
  // An empty row (an extension no writer takes) clears ActiveCompressor below, so a writer chosen
  // for an earlier name is not used for this one.
  const QString row = sevenZip ? QStringLiteral("7z") : RowForName(name);
  // Without a level list the combo box stays empty and its index is -1.
  if (const TLevelList* list = DropAddLevels(row)) {
    cboComp->addItems(LevelTexts(*list));
    cboComp->setCurrentIndex(StoredLevelIndex(*list));
  }
  if (m && !sevenZip) m->Document().ActiveCompressor = row.isEmpty() ? nullptr : m->Document().WriterOfRow(row);
  // The 7-Zip route reads none of these four controls, so they are off for a .7z target.
  for (QWidget* w : {static_cast<QWidget*>(ckbFullPath), static_cast<QWidget*>(ckbArchive),
                     static_cast<QWidget*>(ckbSys), static_cast<QWidget*>(cboAction)})
    w->setEnabled(!sevenZip);
  for (QCheckBox* b : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) b->setEnabled(sevenZip);
  gb7z->setEnabled(sevenZip);
  // Has to follow the loop that enables all five boxes: the solid choice applies only to an
  // archive that does not exist yet.
  if (sevenZip && NameExists(name)) ckbSolid->setEnabled(false);
}

QString TfrmDropAdd::FileSpecKind() const {
  int masks = 0;
  const int n = lbxFileBox->count();
  for (int i = 0; i < n; ++i)
    if (IsMask(lbxFileBox->item(i)->text())) ++masks;
  if (masks == n) return QStringLiteral("folder");
  if (masks == 0) return QStringLiteral("file");
  return QStringLiteral("mix");
}

void TfrmDropAdd::btnNewClick() {
  TDialogHost* m = DialogHost();
  if (!m) return;
  QFileDialog od(this, ui::St0162);
  od.setObjectName(QStringLiteral("odOpen"));
  od.setOption(QFileDialog::DontUseNativeDialog);
  // The question is asked further down, once the name is matched to the disk and its format is
  // known to be writable.
  od.setOption(QFileDialog::DontConfirmOverwrite);
  od.setAcceptMode(QFileDialog::AcceptSave);
  od.setFileMode(QFileDialog::AnyFile);
  od.setDirectory(QDir::currentPath());
  const QStringList filters = NameFilters(ui::od15);
  od.setNameFilters(filters);
  od.selectNameFilter(filters.last());
  // value(0) gives an empty text when nothing was selected, so an empty list needs no test of its
  // own.
  if (ExecModal(&od) != QDialog::Accepted || od.selectedFiles().value(0).isEmpty()) return;
  // The dialog shows names that are not UTF-8 with U+FFFD: the folder is the one on disk.
  const QString name = NameOnDisk(QFileInfo(od.selectedFiles().value(0)).absoluteFilePath());
  const bool sevenZip = dialogs::Extension(name).toLower() == QLatin1String(".7z");
  // Any name the engine writes (by its table of formats); 7z goes to the 7-Zip route.
  if (!sevenZip && RowForName(name).isEmpty()) {
    ShowError(ui::St0030);
    return;
  }
  if (NameExists(name) &&
      ShowMessageBox(ShownName(QFileInfo(name).fileName()).toUpper() + ui::St0100, QMessageBox::Question,
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // The old file goes to the trash; when it cannot, nothing is added to it.
  if (!m->StartNewArchive(name)) return;
  // Setting the name runs SetCombo, which picks the writer for it. Only after that is
  // ActiveCompressor the right one to be given the archive file.
  SetNameInEdit(edtArcFile, name);
  TArchiveDocument& doc = m->Document();
  if (!sevenZip && doc.ActiveCompressor) doc.ActiveCompressor->SetArchiveFile(NameBytes(name));
  m->NewArchiveNamed(name);
}

void TfrmDropAdd::btnEncryptClick() {
  TDialogHost* m = DialogHost();
  // A 7z target keeps the password for the 7-Zip route, every other for its writer.
  if (m) m->Document().SevenZipAddMode = dialogs::Extension(NameInEdit(edtArcFile)).toLower() == QLatin1String(".7z");
  QWidget* form = m ? m->StartForm(QStringLiteral("TfrmPassword")) : nullptr;
  // Holds the form only when the host has none to offer, and deletes it after the modal call; a
  // form of the host stays the host's.
  std::unique_ptr<QWidget> own;
  if (!form) {
    own.reset(CreateForm(QStringLiteral("TfrmPassword"), this));
    form = own.get();
  }
  if (auto* d = qobject_cast<QDialog*>(form)) ExecModal(d);
}

// Every choice is read from the controls and handed to the writer before done(), and the run
// itself comes last. A missing target or writer shows an error and closes with result 2.
void TfrmDropAdd::btnAddClick() {
  TDialogHost* m = DialogHost();
  if (!m) return;
  TArchiveDocument& doc = m->Document();
  // Set before the routes part, so that it holds the current folder for the 7-Zip route as well.
  AddIntoFolderPrefix = NameBytes(m->AddIntoFolder());
  const QString target = NameInEdit(edtArcFile);
  if (target.isEmpty()) {
    ShowError(ui::St0158);
    done(2);
    return;
  }
  if (dialogs::Extension(target).toLower() == QLatin1String(".7z")) {
    AddThroughSevenZip(*m, target);
    return;
  }
  const QString row = RowForName(target);
  // SetCombo has normally chosen the writer already; the lookup by row is for when none is active.
  TCompBase* w = doc.ActiveCompressor ? doc.ActiveCompressor : m->Document().WriterOfRow(row);
  if (!w) {
    ShowError(ui::St0030);
    done(2);
    return;
  }
  doc.ActiveCompressor = w;
  // From here on EndAdd runs however the method is left: after RunAdd has returned, or on the
  // early return for an empty list.
  const auto forget = OnScopeExit([m] { m->EndAdd(); });
  // A copy, because CommonFolder and the masks need the same texts, and done() clears the list
  // box.
  QStringList items;
  for (int i = 0; i < lbxFileBox->count(); ++i) items << lbxFileBox->item(i)->text();
  m->SetListBusy(true);
  w->SetArchiveFile(NameBytes(target));
  std::vector<std::string> masks;
  // Dropped names go to the writer as their bytes, UTF-8 or not. The writer takes a name as a
  // mask: a dropped file or (empty) folder goes by its own name, the characters of a mask in
  // it standing for themselves; a folder's contents ("folder/*") stays a mask.
  for (int i = 0; i < lbxFileBox->count(); ++i) {
    const QString& s = items[i];
    const bool contents = !lbxFileBox->item(i)->data(kContentsOf).toString().isEmpty();
    masks.push_back(!contents && NameExists(s) ? PathNameMask(NameBytes(s)) : NameBytes(s));
  }
  if (items.isEmpty()) {
    m->SetListBusy(false);
    done(2);
    return;
  }
  w->SetSwitch(cboAction->currentIndex() == 1 ? swMove : swAdd);
  // The sets start from what the writer holds already, which may come from an earlier add. All six
  // attributes are put back first, so that what the archive box takes away below does not last
  // into an add made without it.
  w->SetAttributes(w->Attributes() +
                   TvovFileAttributes{fsZeroAttr, fsArchive, fsDirectory, fsHidden, fsReadOnly, fsSysFile});
  // AttributesEx works as the set to leave out: ticking the box takes system and hidden files out
  // of it, clearing the box puts them in.
  if (ckbSys->isChecked()) w->SetAttributesEx(w->AttributesEx() - TvovFileAttributes{fsSysFile, fsHidden});
  else w->SetAttributesEx(w->AttributesEx() + TvovFileAttributes{fsSysFile, fsHidden});
  if (ckbArchive->isChecked())
    w->SetAttributes(w->Attributes() - TvovFileAttributes{fsDirectory, fsHidden, fsReadOnly, fsSysFile});
  if (SettingsIni) {
    // The values are saved under the keys that FormActivate reads at the next showing.
    SettingsIni->BeginUpdate();
    SettingsIni->WriteBool("AddOptions", "Solid", ckbSolid->isChecked());
    SettingsIni->WriteBool("AddOptions", "Archive", ckbArchive->isChecked());
    SettingsIni->WriteBool("AddOptions", "Sys", ckbSys->isChecked());
    SettingsIni->WriteInteger("AddOptions", "Add", cboAction->currentIndex());
    SettingsIni->WriteBool("AddOptions", "FullPath", ckbFullPath->isChecked());
    SettingsIni->WriteBool("AddOptions", "PPMD", ckbPPMd->isChecked());
    SettingsIni->WriteBool("AddOptions", "LZMA", ckbLZMA->isChecked());
    if (const TLevelList* list = DropAddLevels(dialogs::WriterRow(w))) {
      ApplyLevel(*w, *list, cboComp->currentIndex());
      // A level list without a key of its own has its level applied but not stored.
      if (list->Key) SettingsIni->WriteInteger("AddOptions", list->Key, cboComp->currentIndex());
    }
    SettingsIni->EndUpdate();
    SettingsIni->UpdateFile();
  }
  // Worked out while the list box is still filled; after done() it would see no items.
  const QString kind = FileSpecKind();
  const bool full = ckbFullPath->isChecked();
  if (kind == QLatin1String("folder")) {
    w->SetRecurseDirs(true);
    w->SetStoredDirNames(full ? sdAbsoluteNoRoot : sdRelative);
  } else {
    // Files, or files and folders together: the folders' own files only, named from the
    // folder that holds what was dropped.
    w->SetRecurseDirs(false);
    w->SetStoredDirNames(full ? sdAbsoluteNoRoot : sdExplorer_UserDefineDefaultDir);
  }
  w->DefaultDir = NameBytes(CommonFolder(items));
  // The dialog is closed before the add begins. RunAdd gets only the host's writer and local
  // copies, and no control is read after this point.
  hide();
  done(QDialog::Accepted);
  m->RunAdd(*w, target, masks);
}

void TfrmDropAdd::AddThroughSevenZip(TDialogHost& m, const QString& target) {
  const QStringList items = paths();
  if (items.isEmpty()) {
    done(2);
    return;
  }
  TSevenZipPack pack;
  pack.Target = target;
  // The solid choice counts for a new archive only (an open solid one was refused).
  pack.NewArchive = !NameExists(target);
  // The index is -1 when the combo box is empty; the pack then gets level 0.
  pack.Level = std::max(0, cboComp->currentIndex());
  pack.PPMd = ckbPPMd->isChecked();
  pack.LZMA2 = ckbLZMA->isChecked();
  pack.Multi = ckbMulti->isChecked();
  pack.Solid = ckbSolid->isChecked();
  pack.Subfolders = true;
  // A folder's contents goes as the folder, so that a file named "*" is that file (held by
  // its own folder, given with a trailing "/").
  QStringList held;
  for (int i = 0; i < lbxFileBox->count(); ++i) {
    const QString text = lbxFileBox->item(i)->text();
    const QString folder = lbxFileBox->item(i)->data(kContentsOf).toString();
    if (!folder.isEmpty()) pack.Contents << folder;
    else pack.Files << text;
    const bool star = folder.isEmpty() && text.endsWith(QLatin1String("/*")) && NameExists(text);
    held << (star ? text.chopped(1) : text);
  }
  // Names are relative to the folder that holds everything dropped, so none is empty and
  // none is cut at a look-alike folder name.
  pack.BaseFolder = CommonFolder(held);
  // The pack is complete by now, so clearing the list in done() takes nothing from it.
  hide();
  done(QDialog::Accepted);
  m.RunSevenZipAdd(pack);
}

void TfrmDropAdd::done(int r) {
  // Emptied on each close, whatever the result, so that the next drop does not add to the paths of
  // this one.
  lbxFileBox->clear();
  TUnicodeform::done(r);
}

}  // namespace qp
