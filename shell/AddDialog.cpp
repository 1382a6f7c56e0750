/*
 * Runs the dialog that collects the choices for adding files to an archive: name, type, action,
 * compression level and flags. A static table describes each archive type, and its row number
 * serves at once as TAddType value and as index in the type box. The widgets hold the state:
 * callers fill them through the setters, showing the dialog applies the stored settings, and the
 * const accessors read the result back. Name and type are kept in step both ways, since a known
 * extension selects the type and a chosen type rewrites the extension. Both paths end in
 * cboArcTypeChange, which refills the levels and decides which controls are enabled.
 */
#include "shell/AddDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/SettingsFile.h"
#include "shell/PasswordAdd.h"
#include "shell/ShellForms.h"
#include "shell/ShellTexts.h"

namespace qp::shell {

namespace {

// Three row builders for the level table: M names a compression method, D means deflate with one
// of its variants, and N carries only a label, its first flag false, so the method fields behind
// it are mere fillers.
constexpr TAddLevel M(const char* text, TCompressMethod m) { return {text, true, m, false, dtDeflateN}; }
constexpr TAddLevel D(const char* text, TDeflateType d) { return {text, true, cmDeflate, true, d}; }
constexpr TAddLevel N(const char* text) { return {text, false, cmDeflate, false, dtDeflateN}; }

// Rows must stand in the order of TAddType, because AddTypeInfo indexes them by its value. The
// order of levels inside a row matters too: settings store a level as its position, so inserting
// one shifts what users have remembered.
const std::vector<TAddTypeInfo>& Types() {
  static const std::vector<TAddTypeInfo> types = {
      {"BH", ".bh", "bh", "Bh", 4,
       {D("cbo06", dtDeflateX), D("cbo03", dtDeflateN), D("cbo04", dtDeflateF), D("cbo07", dtDeflateS),
        M("Fuse", cmFuse), M("cbo05", cmStore)},
       true},
      {"CAB", ".cab", "cab", "Cab", 0, {M("MsZip", cmMsZip), M("Lzx", cmLzx), M("cbo05", cmStore)}, false},
      {"JAR", ".jar", "jar", "Jar", 1,
       {D("cbo06", dtDeflateX), D("cbo03", dtDeflateN), D("cbo04", dtDeflateF), D("cbo07", dtDeflateS),
        M("cbo05", cmStore)},
       true},
      {"Lha", ".lzh", "lha", "lha", 1, {M("cbo12", cmFrozen6), M("cbo13", cmFrozen5), M("cbo05", cmStore)}, false},
      {"TBZ", ".tbz", "tar.bz2", nullptr, 0, {N("cbo16")}, false},
      {"TGZ", ".tgz", "tar.gz", nullptr, 0, {N("cbo14")}, false},
      {"ZIP/ZIPX", ".zip", "zip", "Zip", 1,
       {M("cbo19", cmPPMDi), M("cbo20", cmBz2), D("cbo06", dtDeflateX), D("cbo03", dtDeflateN),
        D("cbo04", dtDeflateF), M("cbo05", cmStore)},
       true},
      {"7-ZIP", ".7z", "7z", "7z", 1, {N("cbo01"), N("cbo02"), N("cbo03"), N("cbo04"), N("cbo05")}, true},
  };
  return types;
}

// The entry holds a pointer to its text, so the text is read at the time of the call. A key
// without an entry is its own label, which lets the table mix keys such as "cbo05" with plain
// words.
QString LevelText(const char* key) {
  for (const TUiTextEntry& e : ShellTextEntries())
    if (std::strcmp(e.Name, key) == 0) return *e.Text;
  return QString::fromLatin1(key);
}

// A dot counts only behind the last slash, so a dot in a folder name is left alone: "/a.b/c" has
// its slash at 4 and its dot at 2 and becomes "/a.b/c.zip". Only the last extension goes:
// "x.tar.gz" becomes "x.tar.zip". With neither slash nor dot both are -1 and the extension is
// appended.
QString ChangeExt(const QString& name, const char* ext) {
  const int slash = name.lastIndexOf(QLatin1Char('/'));
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot > slash ? name.left(dot) : name) + QLatin1String(ext);
}

// "Desc|*.a;*.b|..." as the file dialog's filters.
QStringList NameFiltersOf(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Parts are taken in pairs, and a last part without a partner is dropped. "Zip|*.zip;*.zipx"
  // gives "Zip (*.zip *.zipx)".
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i].trimmed() + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified() +
               QLatin1Char(')');
  if (out.isEmpty()) out << QStringLiteral("All files (*)");
  return out;
}

}  // namespace

// There is no range check: type must be a real row, so callers holding a combo box index test it
// for -1 first.
const TAddTypeInfo& AddTypeInfo(TAddType type) { return Types()[static_cast<size_t>(type)]; }

// Gives -1 when no extension fits. The comparison is case-sensitive, so "a.ZIP" gives -1, and so
// does "a.tar.gz", as only ".tgz" is listed. The order of the table does not matter, since no
// listed ending is the tail of another.
int AddTypeOfName(const QString& name) {
  static const struct {
    const char* ext;
    TAddType type;
  } table[] = {{".bh", atyBH},  {".cab", atyCAB}, {".jar", atyJAR},  {".lha", atyLha},  {".lzh", atyLha},
               {".tbz", atyTBZ}, {".tgz", atyTGZ}, {".zip", atyZIP}, {".zipx", atyZIP}, {".7z", aty7z}};
  for (const auto& t : table)
    if (name.endsWith(QLatin1String(t.ext))) return t.type;
  return -1;
}

// The level to preselect: the stored index if there is one, else the type's default. Types with a
// null Key have a single level and nothing to remember.
int RememberedLevel(TAddType type) {
  const TAddTypeInfo& t = AddTypeInfo(type);
  int i = t.DefaultLevel;
  if (t.Key && SettingsIni && SettingsIni->ValueExists("AddOptions", t.Key))
    i = SettingsIni->ReadInteger("AddOptions", t.Key, t.DefaultLevel);
  // The settings file may hold any number, so it is forced into the row: a stored 9 for CAB, which
  // has three levels, becomes 2. This needs at least one level in each row.
  return std::clamp(i, 0, static_cast<int>(t.Levels.size()) - 1);
}

TfrmAdd::TfrmAdd(QWidget* parent) : TUnicodeform(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmAdd"));
  setWindowTitle(QStringLiteral("Quillpack - Add to..."));
  lblFiles = Named<QLabel>(this, "lblFiles", QStringLiteral("File(s) dropped:"));
  lblPath = Named<TPathLabel>(this, "lblPath");
  lblPath->setMinimumWidth(280);
  lblArc = Named<QLabel>(this, "lblArc", QStringLiteral("Archive:"));
  edtArcFile = Named<QLineEdit>(this, "edtArcFile");
  lblArc->setBuddy(edtArcFile);
  SpeedButton1 = Named<QToolButton>(this, "SpeedButton1");
  SpeedButton1->setText(QStringLiteral("..."));
  lbltype = Named<QLabel>(this, "lbltype", QStringLiteral("Archive&type:"));
  cboArcType = Named<QComboBox>(this, "cboArcType");
  for (const TAddTypeInfo& t : Types()) cboArcType->addItem(QString::fromLatin1(t.Name));
  // Adding the first item selects it, so the selection is taken back; -1 stands for no type chosen
  // yet.
  cboArcType->setCurrentIndex(-1);
  lbltype->setBuddy(cboArcType);
  lblAction = Named<QLabel>(this, "lblAction", QStringLiteral("Ac&tion:"));
  cboAction = Named<QComboBox>(this, "cboAction");
  cboAction->addItems({QStringLiteral("Add (and replace)"), QStringLiteral("Move")});
  lblAction->setBuddy(cboAction);
  lblComp = Named<QLabel>(this, "lblComp", QStringLiteral("&Compression"));
  cboComp = Named<QComboBox>(this, "cboComp");
  lblComp->setBuddy(cboComp);
  gbFolders = Named<QGroupBox>(this, "gbFolders", QStringLiteral(" Folders "));
  ckbFullPath = Named<QCheckBox>(gbFolders, "ckbFullPath", QStringLiteral("Save &full path info"));
  (new QVBoxLayout(gbFolders))->addWidget(ckbFullPath);
  gbAttributes = Named<QGroupBox>(this, "gbAttributes", QStringLiteral(" Attributes "));
  ckbArchive = Named<QCheckBox>(gbAttributes, "ckbArchive", QStringLiteral("Inc&lude only if archive attribute is set"));
  ckbSys = Named<QCheckBox>(gbAttributes, "ckbSys", QStringLiteral("Include s&ystem and hidden files"));
  ckbSys->setChecked(true);
  auto* attributes = new QVBoxLayout(gbAttributes);
  attributes->addWidget(ckbArchive);
  attributes->addWidget(ckbSys);
  gb7z = Named<QGroupBox>(this, "gb7z", QStringLiteral(" 7-Zip Options "));
  ckbLZMA = Named<QCheckBox>(gb7z, "ckbLZMA", QStringLiteral("Use LZMA2 (LZMA is default)"));
  ckbPPMd = Named<QCheckBox>(gb7z, "ckbPPMd", QStringLiteral("Use PPMd"));
  ckbSolid = Named<QCheckBox>(gb7z, "ckbSolid", QStringLiteral("Solid Archive"));
  ckbHeader = Named<QCheckBox>(gb7z, "ckbHeader", QStringLiteral("Header Compression"));
  ckbMulti = Named<QCheckBox>(gb7z, "ckbMulti", QStringLiteral("Multi-threading"));
  auto* sevenZip = new QGridLayout(gb7z);
  sevenZip->addWidget(ckbLZMA, 0, 0);
  sevenZip->addWidget(ckbPPMd, 1, 0);
  sevenZip->addWidget(ckbSolid, 2, 0);
  sevenZip->addWidget(ckbHeader, 0, 1);
  sevenZip->addWidget(ckbMulti, 1, 1);
  for (QCheckBox* c : {ckbSolid, ckbHeader, ckbMulti}) c->setChecked(true);
  // The 7-Zip boxes start disabled, and cboArcTypeChange enables them when that type is selected.
  for (QCheckBox* c : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) c->setEnabled(false);
  btnAdd = Named<QPushButton>(this, "btnAdd", QStringLiteral("Add"));
  btnAdd->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnPassword = Named<QPushButton>(this, "btnPassword", QStringLiteral("Encrypt"));
  lbxFileBox = Named<QListWidget>(this, "lbxFileBox");
  // Never shown to the user: this list is just the store behind SetItems and items().
  lbxFileBox->hide();

  auto* grid = new QGridLayout;
  grid->addWidget(lblFiles, 0, 0);
  grid->addWidget(lblPath, 0, 1, 1, 2);
  grid->addWidget(lblArc, 1, 0);
  grid->addWidget(edtArcFile, 1, 1);
  grid->addWidget(SpeedButton1, 1, 2);
  grid->addWidget(lbltype, 2, 0);
  grid->addWidget(cboArcType, 2, 1, 1, 2);
  grid->addWidget(lblAction, 3, 0);
  grid->addWidget(cboAction, 3, 1, 1, 2);
  grid->addWidget(lblComp, 4, 0);
  grid->addWidget(cboComp, 4, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnPassword);
  buttons->addStretch(1);
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnCancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addWidget(gbFolders);
  all->addWidget(gbAttributes);
  all->addWidget(gb7z);
  all->addStretch(1);
  all->addLayout(buttons);
  all->addWidget(lbxFileBox);
  resize(410, 481);

  // The activated signal comes from a user's choice only, not from setCurrentIndex, so code that
  // sets the index has to call cboArcTypeChange itself.
  connect(cboArcType, &QComboBox::activated, this, [this] { cboArcTypeChange(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { Button4Click(); });
  connect(btnPassword, &QPushButton::clicked, this, [this] { btnPasswordClick(); });
  // LZMA2 and PPMd exclude each other.
  connect(ckbLZMA, &QCheckBox::clicked, this, [this](bool on) {
    if (on) ckbPPMd->setChecked(false);
  });
  // The clicked signal is not sent by setChecked, so these two handlers cannot set each other off.
  // For the same reason settings loaded by FormActivate can leave both boxes checked; lzma2()
  // settles that case.
  connect(ckbPPMd, &QCheckBox::clicked, this, [this](bool on) {
    if (on) ckbLZMA->setChecked(false);
  });
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TfrmAdd::SetArchiveName(const QString& name) { edtArcFile->setText(name); }

void TfrmAdd::SetItems(const QStringList& items) {
  lbxFileBox->clear();
  lbxFileBox->addItems(items);
}

// Set the archive name first: with an empty name the extension is not adapted and the levels are
// not filled. FormShow lets a known extension override the type set here, so a name "a.zip" set
// afterwards turns 7-ZIP back into ZIP.
void TfrmAdd::SetArchiveType(TAddType type) {
  cboArcType->setCurrentIndex(type);
  cboArcTypeChange();
}

QString TfrmAdd::archiveName() const { return edtArcFile->text(); }

QStringList TfrmAdd::items() const {
  QStringList l;
  for (int i = 0; i < lbxFileBox->count(); ++i) l << lbxFileBox->item(i)->text();
  return l;
}

int TfrmAdd::archiveType() const { return cboArcType->currentIndex(); }
// A disabled action box always means add, whatever index it shows.
bool TfrmAdd::moveFiles() const { return cboAction->isEnabled() && cboAction->currentIndex() == 1; }
// The position in the type's Levels, or -1 while the box is empty.
int TfrmAdd::level() const { return cboComp->currentIndex(); }
bool TfrmAdd::fullPath() const { return ckbFullPath->isChecked(); }
bool TfrmAdd::archiveAttributeOnly() const { return ckbArchive->isChecked(); }
bool TfrmAdd::includeSystemAndHidden() const { return ckbSys->isChecked(); }
// PPMd wins when both boxes are checked.
bool TfrmAdd::lzma2() const { return ckbLZMA->isChecked() && !ckbPPMd->isChecked(); }
bool TfrmAdd::ppmd() const { return ckbPPMd->isChecked(); }
// The box keeps its check mark while disabled, so the enabled state has to be asked as well: it is
// off for other types and for an existing 7z archive.
bool TfrmAdd::solid() const { return ckbSolid->isChecked() && ckbSolid->isEnabled(); }
bool TfrmAdd::multiThreading() const { return ckbMulti->isChecked(); }

void TfrmAdd::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored; reloading the settings then would discard what the user has chosen.
  if (e->spontaneous()) return;
  FormShow();
  FormActivate();
}

// The order counts: texts are loaded before the level box is filled from them, and the stored
// action is set before cboArcTypeChange, which may force it back to add.
void TfrmAdd::FormShow() {
  if (LanguageIni) LoadTextTable();
  if (SettingsIni) cboAction->setCurrentIndex(std::clamp(SettingsIni->ReadInteger("AddOptions", "Add", 0), 0, 1));
  const QStringList list = items();
  // One item is shown by its path, several by their number.
  lblPath->SetCaption(list.size() == 1 ? list.front() : QString::number(list.size()));
  edtArcFile->selectAll();
  ChooseTypeFromName();
  cboArcTypeChange();
}

void TfrmAdd::FormActivate() {
  if (!SettingsIni) return;
  const struct {
    const char* key;
    QCheckBox* box;
  } boxes[] = {{"Archive", ckbArchive}, {"Sys", ckbSys},       {"FullPath", ckbFullPath}, {"Solid", ckbSolid},
               {"Multi", ckbMulti},     {"Header", ckbHeader}, {"PPMD", ckbPPMd},         {"LZMA", ckbLZMA}};
  // Keys that are missing leave the constructor's defaults standing, so the false passed to
  // ReadBool does not uncheck a box that was never stored.
  for (const auto& b : boxes)
    if (SettingsIni->ValueExists("AddOptions", b.key)) b.box->setChecked(SettingsIni->ReadBool("AddOptions", b.key, false));
  // The type may have forced "Add (and replace)".
  if (cboAction->isEnabled()) cboAction->setCurrentIndex(std::clamp(SettingsIni->ReadInteger("AddOptions", "Add", 0), 0, 1));
}

void TfrmAdd::ChooseTypeFromName() {
  const int type = AddTypeOfName(edtArcFile->text());
  if (type >= 0) cboArcType->setCurrentIndex(type);
}

void TfrmAdd::cboArcTypeChange() {
  const int type = cboArcType->currentIndex();
  if (!edtArcFile->text().isEmpty() && type >= 0) {
    // Every change starts from the state for ordinary types, which the 7z branch below then
    // reverses; without this, switching away from 7z would leave its restrictions in force.
    for (QCheckBox* c : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) c->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cboAction, ckbFullPath, ckbArchive, ckbSys}) w->setEnabled(true);
    const TAddTypeInfo& t = AddTypeInfo(static_cast<TAddType>(type));
    // A ".zipx" name stays: it is the zip type's own name for PPMd and bzip2 archives.
    if (!(type == atyZIP && edtArcFile->text().endsWith(QLatin1String(".zipx"))))
      edtArcFile->setText(ChangeExt(edtArcFile->text(), t.Extension));
    cboComp->clear();
    for (const TAddLevel& l : t.Levels) cboComp->addItem(LevelText(l.Text));
    // Refilling drops the level picked for the previous type, and the remembered one of the new
    // type takes its place.
    cboComp->setCurrentIndex(RememberedLevel(static_cast<TAddType>(type)));
    // The name already carries its new extension here, so the test for an existing file below
    // looks at the 7z name and not at the one typed before.
    if (type == aty7z) {
      cboAction->setCurrentIndex(0);
      for (QWidget* w : std::initializer_list<QWidget*>{cboAction, ckbFullPath, ckbArchive, ckbSys}) w->setEnabled(false);
      for (QCheckBox* c : {ckbLZMA, ckbPPMd, ckbSolid, ckbHeader, ckbMulti}) c->setEnabled(true);
      // A solid archive cannot take more files: an existing one is added to as it is.
      if (QFileInfo::exists(edtArcFile->text())) ckbSolid->setEnabled(false);
    }
  }
  // Stands outside the block above so that the button is also right while the name is empty or no
  // type is chosen.
  btnPassword->setEnabled(type >= 0 && AddTypeInfo(static_cast<TAddType>(type)).Encrypts);
}

void TfrmAdd::Button4Click() {
  // Created at first use and owned by this dialog, so it is reused. Title and filters are set
  // again at each call, to follow texts that have changed since.
  if (!odOpen) {
    odOpen = new QFileDialog(this, txt::St0162);
    odOpen->setObjectName(QStringLiteral("odOpen"));
    odOpen->setOption(QFileDialog::DontUseNativeDialog);
    // Naming an existing archive is normal here, since files can be added to it, so no question
    // about replacing it is asked.
    odOpen->setOption(QFileDialog::DontConfirmOverwrite);
    odOpen->setAcceptMode(QFileDialog::AcceptSave);
    odOpen->setFileMode(QFileDialog::AnyFile);
  }
  odOpen->setWindowTitle(txt::St0162);
  odOpen->setNameFilters(NameFiltersOf(txt::od15));
  // On an empty list value(0) gives an empty string, where indexing would be invalid.
  if (ExecModal(odOpen) != QDialog::Accepted || odOpen->selectedFiles().value(0).isEmpty()) return;
  edtArcFile->setText(odOpen->selectedFiles().value(0));
  // An unknown extension keeps the selected type and is then replaced: "b.txt" with ZIP selected
  // becomes "b.zip".
  ChooseTypeFromName();
  cboArcTypeChange();
}

void TfrmAdd::btnPasswordClick() {
  if (!password_) return;
  const int type = archiveType();
  // Both flags are set on each click because the type may have changed since the last one; for
  // other types both are false.
  password_->PasswordFor7z = type == aty7z;
  password_->PasswordForZip = type == atyZIP;
  ExecModal(password_);
}

void TfrmAdd::SaveOptions() const {
  if (!SettingsIni) return;
  SettingsIni->BeginUpdate();
  // Solid is stored only when the user could change it, so adding to an existing 7z archive leaves
  // the stored value untouched.
  if (archiveType() == aty7z && ckbSolid->isEnabled()) SettingsIni->WriteBool("AddOptions", "Solid", ckbSolid->isChecked());
  SettingsIni->WriteBool("AddOptions", "Archive", ckbArchive->isChecked());
  SettingsIni->WriteBool("AddOptions", "Sys", ckbSys->isChecked());
  SettingsIni->WriteInteger("AddOptions", "Add", cboAction->currentIndex());
  SettingsIni->WriteBool("AddOptions", "FullPath", ckbFullPath->isChecked());
  SettingsIni->WriteBool("AddOptions", "PPMD", ckbPPMd->isChecked());
  SettingsIni->WriteBool("AddOptions", "LZMA", ckbLZMA->isChecked());
  const int type = archiveType();
  // The level goes under the type's own key, where RememberedLevel finds it; types without a key
  // store none.
  if (type >= 0 && level() >= 0)
    if (const char* key = AddTypeInfo(static_cast<TAddType>(type)).Key) SettingsIni->WriteInteger("AddOptions", key, level());
  SettingsIni->EndUpdate();
}

// Accepts without a check, so whoever reads the result must allow for an empty name and a type or
// level of -1.
void TfrmAdd::btnAddClick() { accept(); }

}  // namespace qp::shell
