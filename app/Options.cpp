/*
 * Runs the configuration dialog, whose widgets hold the edits until OK. Each showing loads the
 * settings file, lays the main window's own state from window_ over it, and then records the shown
 * choices and texts so that Cancel can put them back. OK writes the file first and applies the
 * temporary folder and the shortcuts only when that succeeded. The typed getters at the end read
 * the widgets, not the file. Shell registration, file associations and FTP profiles take effect as
 * soon as their buttons are used, so Cancel does not undo them.
 */
#include "app/Options.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/Associations.h"
#include "app/DialogHost.h"
#include "app/HelpTopic.h"
#include "app/MainHelpers.h"
#include "app/tools/FormBuild.h"
#include "app/tools/Ftp.h"
#include "app/tools/FtpProfiles.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/Language.h"
#include "common/MainState.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "platform/tempfiles.h"
#include "reg/RegArchive.h"

namespace qp {

using tools::Named;

// ---- tables --------------------------------------------------------------------------------

const QStringList& DefaultUnsafeTypes() {
  // Entries carry their leading dot, the form btnAddUnsafeClick also gives to typed ones. The list
  // fills the box when the settings have no [Unsafe] section and when the user asks for the
  // defaults.
  static const QStringList list = QStringLiteral(
                                      ".ade .adp .app .asp .bas .bat .cer .chm .cmd .com .cpl .crt .csh .exe .fxp .hlp "
                                      ".hta .inf .ins .isp .its .js .jse .ksh .lnk .mad .maf .mag .mam .maq .mar .mas "
                                      ".mat .mau .mav .maw .mda .mdb .mde .mdt .mdw .mdz .msc .msi .msp .mst .ops .pcd "
                                      ".pif .prf .prg .pst .reg .scf .scr .sct .shb .shs .tmp .url .vb .vbe .vbs "
                                      ".vsmacros .vss .vst .vsw .ws .wsc .wsf .wsh")
                                      .split(QLatin1Char(' '));
  return list;
}

const TViewerOptions& DesignViewerOptions() {
  // Built once, on the first call. The extensions are separated by commas and have no dot, unlike
  // the unsafe types. SimpleKeys uses these texts as the defaults of missing keys, so a change
  // here also changes what an incomplete [Viewer] section reads as.
  static const TViewerOptions o = [] {
    TViewerOptions d;
    d.Text = QStringLiteral("ini,bat,cmd,url,txt,nfo,reg,log");
    d.Images = QStringLiteral(
        "bmp,ico,wmf,emf,jpg,jpeg,jpe,jfif,rle,dib,gif,win,vst,vda,tga,icb,tif,tiff,fax,eps,pcx,pcc,rpf,rla,sgi,rgba,"
        "rgb,bw,psd,pdd,ppm,pgm,pbm,cel,pic,pcd,cut,pal,psp,png");
    d.Media = QStringLiteral(
        "avi,mpg,mpeg,mpe,mpv,mp3,mp2,mp1,m1v,m2v,mpv2,mp2v,mpa,m1a,m2a,asf,lsf,lsx,ivf,wav,mid,midi,rmi,kar,aif,aifc,"
        "aiff,au,snd,mov,qt,3gp,3gp2,3g2,3gpp,ra,rm,ram,rmvb,rpm,rt,rp,smi,smil,roq,asx,m3u,pls,wvx,wax,wmx,wmv,wma,wmp,"
        "wm,cda,ac3,dts,vob,ifo,d2v,fli,flc");
    d.Internet = QStringLiteral(
        "htm,html,htx,shtml,xhtml,shtm,stm,xml,xsl,php,php2,php3,asp,pl,vrml,plg,mht,htt,doc,docx,dot,xls,xlt,pot,pps,"
        "ppz,ppt,wbk,wps,csv,odt,ods,odp,odg,odf,odb,odm,ott,oth,ots,otg,otp,sxw,sxc,sxg,sxi,sxd,sxm,stw,stc,std,sti,"
        "pdf,swf,xps");
    d.Cpp = QStringLiteral("h,hpp,hxx,c,cpp,cxx,cc");
    d.Cs = QStringLiteral("cs");
    d.Java = QStringLiteral("java");
    d.Basic = QStringLiteral("bas,vb");
    d.Html = QStringLiteral("htm,html,shtm,shtml,xhtml");
    d.Ruby = QStringLiteral("rb");
    d.Python = QStringLiteral("py");
    d.Php = QStringLiteral("php,php3,php4,phtml");
    d.Pascal = QStringLiteral("pas,pp,dpr,dpk,inc,dfm");
    return d;
  }();
  return o;
}

// The position ties four things together: the key here, the default below, the panel in
// ColorPanels and the value in colors_. A colour added or moved in one has to be added or moved in
// all of them.
const std::array<const char*, 10> kListColorKeys = {"Base",   "Ratio1", "Ratio2", "Ratio3", "Program",
                                                    "Source", "Text",   "Web",    "Media",  "Image"};
const std::array<int, 10> kListColorDefaults = {15465471, 11001085, 4114431,  1943548,  8822262,
                                                12639424, 12632256, 16312782, 16702684, 8573141};

// Red is in the lowest byte, the reverse of the usual RRGGBB notation. The first default,
// 15465471, is 0xEBFBFF and so means red 255, green 251, blue 235. ColorToStored is the inverse;
// transparency is not kept by either.
QColor ColorFromStored(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
int ColorToStored(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// The caption serves as a key as well as a text: FillAssociationList and btnAssociateClick compare
// it with "[Quillpack]" to tell the program's own associations from others. For another program,
// "/usr/bin/GIMP" becomes "[Gimp]".
QString AssociationCaption(const QString& programPath) {
  const QString name = QFileInfo(programPath).completeBaseName().toLower();
  if (programPath.isEmpty() || name.isEmpty()) return QStringLiteral("[not associated]");
  if (name == QLatin1String("qparc")) return QStringLiteral("[Quillpack]");
  return QLatin1Char('[') + name.left(1).toUpper() + name.mid(1) + QLatin1Char(']');
}

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Keys that map one control to one value, in the order OK writes them. Radio buttons are
// only ever switched on by a value (a group keeps one checked).
struct TKey {
  // The texts are borrowed pointers, so what they point to must outlive the table. An entry for a
  // line edit needs a text, because ReadKey passes it on as the default; the other kinds of
  // control leave it null.
  const char* section;
  const char* key;
  QWidget* control;
  int def;             // integers, booleans and item indexes
  const char* text;    // texts
};

// The control's type decides how the value is read. A combo box ignores an index it does not have:
// with 3 items, a stored 7 or -1 leaves the present choice alone.
void ReadKey(TUnicodeIniFile& ini, const TKey& k) {
  if (auto* e = qobject_cast<QLineEdit*>(k.control)) {
    e->setText(Q(ini.ReadString(k.section, k.key, k.text)));
  } else if (auto* r = qobject_cast<QRadioButton*>(k.control)) {
    if (ini.ReadBool(k.section, k.key, k.def != 0)) r->setChecked(true);
  } else if (auto* c = qobject_cast<QCheckBox*>(k.control)) {
    c->setChecked(ini.ReadBool(k.section, k.key, k.def != 0));
  } else if (auto* s = qobject_cast<QSpinBox*>(k.control)) {
    s->setValue(ini.ReadInteger(k.section, k.key, k.def));
  } else if (auto* b = qobject_cast<QComboBox*>(k.control)) {
    const int i = ini.ReadInteger(k.section, k.key, k.def);
    if (i >= 0 && i < b->count()) b->setCurrentIndex(i);
  }
}

bool WriteKey(TUnicodeIniFile& ini, const TKey& k) {
  if (auto* e = qobject_cast<QLineEdit*>(k.control)) return ini.WriteString(k.section, k.key, S(e->text()));
  // QAbstractButton covers check boxes and radio buttons alike, so each radio of a group is stored
  // as its own boolean.
  if (auto* a = qobject_cast<QAbstractButton*>(k.control)) return ini.WriteBool(k.section, k.key, a->isChecked());
  if (auto* s = qobject_cast<QSpinBox*>(k.control)) return ini.WriteInteger(k.section, k.key, s->value());
  if (auto* b = qobject_cast<QComboBox*>(k.control)) return ini.WriteInteger(k.section, k.key, b->currentIndex());
  return true;
}

// The checked radio of a group of three (0..2), -1 when none is.
int CheckedOf(QRadioButton* a, QRadioButton* b, QRadioButton* c) {
  return a->isChecked() ? 0 : b->isChecked() ? 1 : c->isChecked() ? 2 : -1;
}

// SaveOptions picks a name by the index of cboShrink's current item, and LoadOptions looks the
// name up among the items, so this order has to match the box.
const char* const kShrinkNames[3] = {"Chevron", "Wrap", "None"};

QString OwnTempFolder() { return RemoveBackslashW(NormalizePathCase(Q(platform::PrivateTempDir()))); }

// The temporary folder as the box shows it: empty while it is the process's own private
// folder, which ends with the process and must not be stored as the setting.
QString TempFolderText() {
  // Both sides of the comparison have lost their trailing separator; with one left on either side,
  // the private folder would not be recognized and would end up in the settings.
  const QString now = RemoveBackslashW(TempFolder);
  return now == OwnTempFolder() ? QString() : now;
}

// A desktop entry's Exec value for one program path: quoted, with the characters the
// format reserves inside quotes escaped, then escaped again as a string value.
QString ExecValue(const QString& program) {
  // The order of the two passes matters. /opt/a$b first becomes "/opt/a\$b" and then, with the
  // backslash doubled, "/opt/a\\$b"; a backslash in the path itself ends up as four. The %F is
  // added last because it must stand outside the quotes.
  QString quoted;
  for (QChar ch : program) {
    if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') || ch == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += ch;
  }
  quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  return quoted.replace(QLatin1String("\\"), QLatin1String("\\\\")) + QStringLiteral(" %F");
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------

TfrmConf::TfrmConf(QWidget* parent) : TUnicodeform(parent) {
  tools::StartForm(this, "frmConf", QStringLiteral("Configuration"));
  resize(626, 480);
  tbcOptions = Named<QTabWidget>(this, "tbcOptions");
  // The pages have to be complete before the connections and LoadOptions below, which use their
  // widgets.
  BuildViewPages();
  BuildSystemPages();
  BuildSettingPages();
  btnOk = Named<QPushButton>(this, "btnOk", QStringLiteral("OK"));
  btnOk->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnHelp = Named<QPushButton>(this, "btnHelp", QStringLiteral("Help"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnOk, btnCancel, btnHelp}) buttons->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addWidget(tbcOptions, 1);
  v->addLayout(buttons);

  // The folder is joined without a separator, so ProgramFolder has to end with one; the SKINS
  // folder in btnSkinClick relies on the same.
  RegistrarPath = Q(ProgramFolder()) + QStringLiteral("qpreg");
  ProgramFile = Q(ProgramPath());
  DesktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  StartMenuFolder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  // Both lookups are replaceable function objects, and their users check them for being empty
  // before a call.
  AssociatedProgram = [](const QString& ext) { return AssociatedProgramOf(ext); };
  ShellExtensionRegistered = [] { return ContextMenuHandlerRegistered(); };
  // Colours and unsafe types get their defaults before LoadOptions runs, because that returns at
  // once without a settings file and leaves the colours alone when [ListviewColor] is missing.
  for (int i = 0; i < 10; ++i) SetPanelColor(i, ColorFromStored(kListColorDefaults[static_cast<size_t>(i)]));
  for (const QString& t : DefaultUnsafeTypes()) UnsaveList->addItem(t);

  connect(btnOk, &QPushButton::clicked, this, &TfrmConf::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Configuration.htm")); });
  connect(btnHelp2, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Windows_Association.htm")); });
  connect(btnDefaultColumns, &QPushButton::clicked, this, &TfrmConf::btnDefaultColumnsClick);
  connect(btnDefaultColors, &QPushButton::clicked, this, &TfrmConf::btnDefaultColorsClick);
  for (int i = 0; i < 10; ++i)
    connect(ColorPanels[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] {
      QColorDialog dialog(colors_[static_cast<size_t>(i)], this);
      dialog.setObjectName(QStringLiteral("ColorDialog"));
      dialog.setOption(QColorDialog::DontUseNativeDialog);
      if (ExecModal(&dialog) == QDialog::Accepted) SetPanelColor(i, dialog.selectedColor());
    });
  connect(btnButtons, &QPushButton::clicked, this, &TfrmConf::btnButtonsClick);
  connect(btnSkin, &QToolButton::clicked, this, &TfrmConf::btnSkinClick);
  // Folder boxes: the browse buttons of the three groups pick their "Folder:" radio first.
  const struct {
    QToolButton* button;
    QLineEdit* edit;
    QRadioButton* radio;
  } browse[] = {{btnBrowse7, edtExFolder, rbExFolder}, {btnBrowse6, edtAddFolder, rbAddFolder},
                {btnBrowse5, edtStartfolder, rbStartFolder}, {btnBrowse4, edtCheckout, nullptr},
                {btnBrowse3, edtTemp, nullptr}};
  // The entry is captured by value: the array ends with the constructor, while the connections
  // live on.
  for (const auto& b : browse)
    connect(b.button, &QToolButton::clicked, this, [this, b] {
      // The radio is chosen before the picker opens, so "Folder:" stays chosen even when the
      // picker is cancelled.
      if (b.radio) b.radio->setChecked(true);
      TfrmBrowse picker(this);
      QString folder = NameInEdit(b.edit);
      if (BrowseForFolder(&picker, folder)) SetNameInEdit(b.edit, folder);
    });
  // These use clicked, not toggled, so only the user's own choice empties the folder. With
  // toggled, LoadOptions and the restoring after Cancel would wipe folder texts by setting a
  // radio.
  for (QRadioButton* r : {rbAddOpen, rbAddLast})
    connect(r, &QRadioButton::clicked, edtAddFolder, &QLineEdit::clear);
  for (QRadioButton* r : {rbExOpen, rbExLast})
    connect(r, &QRadioButton::clicked, edtExFolder, &QLineEdit::clear);
  for (QRadioButton* r : {rbStartopen, rbStartLast})
    connect(r, &QRadioButton::clicked, edtStartfolder, &QLineEdit::clear);
  connect(btnBrowse1, &QToolButton::clicked, this,
          [this] { tools::BrowseInto(edtViewer, QString(), QStringLiteral("Programs|*|All files|*.*")); });
  // Here toggled is right, since the name box must follow changes made by LoadOptions as well as
  // clicks.
  connect(rbFilename, &QRadioButton::toggled, this, [this](bool on) { edtDefault->setEnabled(!on); });
  connect(btnSelect, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < FList->topLevelItemCount(); ++i) FList->topLevelItem(i)->setCheckState(0, Qt::Checked);
  });
  connect(btnDeselect, &QPushButton::clicked, this, [this] {
    for (int i = 0; i < FList->topLevelItemCount(); ++i) FList->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  });
  connect(btnAssociate, &QPushButton::clicked, this, &TfrmConf::btnAssociateClick);
  connect(btnInstall, &QPushButton::clicked, this, &TfrmConf::btnInstallClick);
  connect(cbShell, &QCheckBox::clicked, this, &TfrmConf::cbShellClick);
  connect(ckbFast, &QCheckBox::clicked, this, &TfrmConf::cbShellClick);
  // Closing empties the association list; the next showing fills it again.
  connect(this, &QDialog::finished, FList, &QTreeWidget::clear);
  connect(btnAddUnsafe, &QPushButton::clicked, this, &TfrmConf::btnAddUnsafeClick);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmConf::btnRemoveClick);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmConf::btnDefaultClick);
  // The check box and the radio pair drive each other without looping, because toggled is sent
  // only on a real change: ticking the box checks rbOn, which sets the box to the state it already
  // has, and the chain stops.
  connect(cbCaution, &QCheckBox::toggled, this, [this](bool on) { (on ? rbOn : rbOff)->setChecked(true); });
  connect(rbOn, &QRadioButton::toggled, cbCaution, &QCheckBox::setChecked);
  connect(btnNew, &QPushButton::clicked, this, &TfrmConf::btnNewClick);
  connect(btnEdit, &QPushButton::clicked, this, &TfrmConf::btnEditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmConf::btnDeleteClick);
  connect(btnRestore, &QPushButton::clicked, this, &TfrmConf::btnRestoreClick);

  // Creation work.
  LoadOptions();
  // LoadOptions has just put the stored TempPath into this box; what counts is the folder in use,
  // so it replaces that text.
  edtTemp->setText(TempFolderText());
  LoadFtpProfiles();
  // The order matters later: row i of the association list belongs to entry i, and
  // btnAssociateClick finds the extension by that index.
  for (const std::string& ext : OptionsArcExtensions()) AssociationExtensions << Q(ext);
  cbDesktop->setChecked(QFileInfo::exists(DesktopFolder + QStringLiteral("/Quillpack.desktop")));
  cbStartMenu->setChecked(QFileInfo::exists(StartMenuFolder + QStringLiteral("/Quillpack.desktop")));
  if (SettingsIni && SettingsIni->ValueExists("Misc", "AutoOpen")) {
    cbAutoOpen->setChecked(SettingsIni->ReadBool("Misc", "AutoOpen", false));
    // The open dialog comes once the start-up forms exist.
    if (cbAutoOpen->isChecked())
      QTimer::singleShot(0, this, [] {
        if (DialogHost()) DialogHost()->OpenArchiveCommand();
      });
  }
  // cbShellClick returns early in portable mode; otherwise its call in FormActivate could enable
  // gbGen and gbContext again.
  if (PortableMode) {
    for (QGroupBox* g : {gbContext, gbShl, gbGen, gbFastmode, gbFormat}) g->setEnabled(false);
    lblDisabled->show();
    lblDisabled2->show();
  }
  const QStringList languages = FindLanguageFiles(Q(ProgramFolder()));
  if (!languages.isEmpty()) {
    // Clearing loses the language LoadOptions chose above; the LoadOptions call at the next
    // showing looks it up among the new items. When no language file is found, the box keeps the
    // items it was built with.
    cboLanguage->clear();
    cboLanguage->addItems(languages);
  }
}

TfrmConf::~TfrmConf() = default;

// colors_ holds the value that SaveOptions writes and windowState returns; the button merely
// displays it. The caption turns white below lightness 110, so the grey default 12632256 (192,
// 192, 192) keeps black text.
void TfrmConf::SetPanelColor(int i, const QColor& c) {
  colors_[static_cast<size_t>(i)] = c;
  QPushButton* p = ColorPanels[static_cast<size_t>(i)];
  QPalette pal = p->palette();
  pal.setColor(QPalette::Button, c);
  pal.setColor(QPalette::Window, c);
  pal.setColor(QPalette::ButtonText, c.lightness() < 110 ? Qt::white : Qt::black);
  p->setPalette(pal);
}

void TfrmConf::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // The order is part of the result. The window's state must come after the file, because both set
  // some of the same boxes and the window's current values should win; the record must come last,
  // or Cancel would bring back values that were not the ones shown.
  LoadOptions();
  FormActivate();
  KeepShownValues();
}

void TfrmConf::KeepShownValues() {
  restoreShown_.clear();
  // Replaying "off" on the checked radio of an exclusive group does nothing; the group is put
  // right when the radio recorded as on is checked, which clears the others.
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (b->isCheckable()) restoreShown_.push_back([b, on = b->isChecked()] { b->setChecked(on); });
  // The line edits inside combo and spin boxes are left out because they are restored through the
  // box that owns them.
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (!qobject_cast<QComboBox*>(e->parentWidget()) && !qobject_cast<QAbstractSpinBox*>(e->parentWidget()))
      restoreShown_.push_back([e, text = e->text()] { e->setText(text); });
  for (QSpinBox* n : findChildren<QSpinBox*>()) restoreShown_.push_back([n, v = n->value()] { n->setValue(v); });
  for (QComboBox* c : findChildren<QComboBox*>())
    restoreShown_.push_back([c, i = c->currentIndex(), t = c->currentText()] {
      // The index comes first because setting it replaces the text; an editable box then gets back
      // a text that may not be among its items.
      c->setCurrentIndex(i);
      if (c->isEditable()) c->setEditText(t);
    });
  // The rows are kept as a copied list of texts, since the items themselves may be deleted by the
  // time of a Cancel.
  QStringList unsafe;
  for (int i = 0; i < UnsaveList->count(); ++i) unsafe << UnsaveList->item(i)->text();
  restoreShown_.push_back([this, unsafe] {
    UnsaveList->clear();
    UnsaveList->addItems(unsafe);
  });
}

// The getters read the widgets, so an edit left standing after Cancel would reach a caller as if
// it had been accepted.
void TfrmConf::done(int r) {
  // Cancel throws the edits away here too, not only at the next showing.
  if (r != QDialog::Accepted) {
    for (const auto& restore : restoreShown_) restore();
  }
  restoreShown_.clear();
  TUnicodeform::done(r);
}

void TfrmConf::FormActivate() {
  FList->clear();
  FillAssociationList();
  lbName->clear();
  LoadFtpProfiles();
  const TOptionsWindowState& w = window_;
  // Box 0 is skipped here, in btnDefaultColumnsClick and in windowState, so the first column's
  // state passes through window_ unchanged.
  for (size_t i = 1; i < ColumnBoxes.size(); ++i) ColumnBoxes[i]->setChecked(w.Columns[i]);
  cbHint->setChecked(w.ShowHint);
  cbText->setChecked(w.ShowText);
  cbFix->setChecked(w.LockToolbars);
  // The box shows whether the handler is registered right now; the settings hold no value for it.
  cbShell->setChecked(ShellExtensionRegistered && ShellExtensionRegistered());
  // setChecked does not send clicked, so the groups that depend on the box are brought up to date
  // by a direct call.
  cbShellClick();
  edtTemp->setText(TempFolderText());
  if (w.Shrink >= 0 && w.Shrink < 3) cboShrink->setCurrentIndex(w.Shrink);
  // The window's state can only switch this box on; otherwise it keeps what LoadOptions read from
  // [Misc].
  if (w.OnTop) cbOnTop->setChecked(true);
  cbGrid->setChecked(w.GridLines);
  cbRow->setChecked(w.FullRowSelect);
  cbHot->setChecked(w.HotTrack);
  // The position in this array is the ViewStyle number, so 3 stands for rbReport. windowState
  // repeats the same order for the way back, and the two must stay alike.
  QRadioButton* styles[6] = {rbIcon, rbSmall, rbList, rbReport, rbTile, rbThumb};
  if (w.ViewStyle >= 0 && w.ViewStyle < 6) styles[w.ViewStyle]->setChecked(true);
  cbDesktop->setChecked(QFileInfo::exists(DesktopFolder + QStringLiteral("/Quillpack.desktop")));
  cbStartMenu->setChecked(QFileInfo::exists(StartMenuFolder + QStringLiteral("/Quillpack.desktop")));
}

// ---- settings ------------------------------------------------------------------------------

namespace {

// Entries of one section have to stay together, because LoadOptions checks whether a section
// exists only when the name changes from one entry to the next. The table is built for the given
// form at each call, and its control pointers are that form's.
std::vector<TKey> SimpleKeys(TfrmConf& f) {
  // A list missing from [Viewer] reads as its design text: other writers (the preview's wrap
  // and mode) make the section long before OK writes the lists.
  static const TViewerOptions& d = DesignViewerOptions();
  // The strings are static because the table keeps bare c_str() pointers into them; local ones
  // would be gone before ReadKey used the defaults. The indexes below follow this order, so
  // lists[4] is the C++ list.
  static const std::array<std::string, 12> lists = {
      d.Text.toStdString(), d.Images.toStdString(), d.Media.toStdString(), d.Internet.toStdString(),
      d.Cpp.toStdString(),  d.Cs.toStdString(),     d.Java.toStdString(),  d.Basic.toStdString(),
      d.Html.toStdString(), d.Ruby.toStdString(),   d.Python.toStdString(), d.Php.toStdString()};
  return {
      {"Viewer", "Text", f.edtViewerText, 0, lists[0].c_str()},
      {"Viewer", "Images", f.edtViewerImages, 0, lists[1].c_str()},
      {"Viewer", "Media", f.edtViewerMedia, 0, lists[2].c_str()},
      {"Viewer", "Internet", f.edtViewerInternet, 0, lists[3].c_str()},
      {"Viewer", "Cpp", f.edtCpp, 0, lists[4].c_str()},
      {"Viewer", "Cs", f.edtCs, 0, lists[5].c_str()},
      {"Viewer", "Java", f.edtjava, 0, lists[6].c_str()},
      {"Viewer", "Basic", f.edtbasic, 0, lists[7].c_str()},
      {"Viewer", "Html", f.edtHtml, 0, lists[8].c_str()},
      {"Viewer", "Ruby", f.edtRuby, 0, lists[9].c_str()},
      {"Viewer", "Python", f.edtPython, 0, lists[10].c_str()},
      {"Viewer", "Php", f.edtPHP, 0, lists[11].c_str()},
      {"Viewer", "UseSyntaxHtml", f.ckbHtml, 0, nullptr},
      {"Viewer", "FileVal", f.seFiles, 10, nullptr},
      {"Viewer", "SolidVal", f.seSolid, 5, nullptr},
      {"Viewer", "ViewMode", f.cboViewMode, 1, nullptr},
      {"Shell", "Icons", f.ckbIcons, 1, nullptr},
      {"Shell", "AddToZip", f.ckbAddtoZip, 1, nullptr},
      {"Shell", "AddTo7z", f.ckbAddTo7z, 1, nullptr},
      {"Shell", "AddTo", f.ckbAddto, 1, nullptr},
      {"Shell", "ExtractTo", f.ckbExtractTo, 1, nullptr},
      {"Shell", "ExtractToHere", f.ckbExtractToHere, 1, nullptr},
      {"Shell", "ExtractToSep", f.ckbSeparate, 1, nullptr},
      {"Shell", "ExtractToFolder", f.ckbExtractToFolder, 1, nullptr},
      {"Shell", "SFX", f.ckbSFX, 1, nullptr},
      {"Shell", "ZipMail", f.ckbZipMail, 1, nullptr},
      {"Shell", "ZipMailEx", f.ckbZipMailEx, 1, nullptr},
      {"Shell", "Mail", f.ckbMail, 1, nullptr},
      {"Shell", "Open", f.ckbOpen, 1, nullptr},
      {"Shell", "SubMenu", f.ckbSubMenu, 1, nullptr},
      {"Shell", "Fast", f.ckbFast, 1, nullptr},
      {"Shell", "Md5", f.ckbMd5, 1, nullptr},
      {"Misc", "ShowComment", f.cbZipComment, 0, nullptr},
      {"Misc", "OnTop", f.cbOnTop, 0, nullptr},
      {"Misc", "PromptView", f.cbPrompt, 1, nullptr},
      {"Misc", "StoreComp", f.cbStoreComp, 1, nullptr},
      {"Misc", "ShowProgress", f.cbShowProgress, 1, nullptr},
      {"Misc", "Ascii", f.cbAscii, 0, nullptr},
      {"Misc", "Update", f.cbUpdate, 1, nullptr},
      {"Misc", "BigFile", f.cbBigfile, 1, nullptr},
      {"Misc", "Caution", f.cbCaution, 1, nullptr},
      {"Misc", "Empty", f.cbEmpty, 1, nullptr},
      {"Misc", "PrevBar", f.cbPrevBar, 0, nullptr},
      {"Misc", "AutoOpen", f.cbAutoOpen, 0, nullptr},
      {"Password", "LowerCase", f.ckbLowercase, 0, nullptr},
      {"Password", "UpperCase", f.ckbUppercase, 0, nullptr},
      {"Password", "Number", f.ckbNumber, 0, nullptr},
      {"Password", "Punkt", f.ckbPunkt, 0, nullptr},
      {"Password", "Length", f.sePassword, 0, nullptr},
  };
}

// The keys of [Md5] after the table's order; Date is read with the box's state as default.
std::vector<TKey> ChecksumKeys(TfrmConf& f) {
  // The default of "Ast" is 1 and it is read before "Space" and "Bar". Since radios are only
  // switched on, a section with none of the three ends at rbAst, while a stored "Space" or "Bar"
  // takes over from it.
  return {{"Md5", "Date", f.ckbDate, f.ckbDate->isChecked() ? 1 : 0, nullptr},
          {"Md5", "UseDefault", f.rbDefault, 0, nullptr},
          {"Md5", "DefaultName", f.edtDefault, 0, "checksum"},
          {"Md5", "Ast", f.rbAst, 1, nullptr},
          {"Md5", "Space", f.rbSpace, 0, nullptr},
          {"Md5", "Bar", f.rbBar, 0, nullptr}};
}

// The index of a radio is the stored mode: 0 for the open folder, 1 for the last one, 2 for the
// folder typed into edit.
struct TPathGroup {
  const char* modeKey;
  const char* folderKey;
  QRadioButton* radios[3];
  QLineEdit* edit;
};

std::vector<TPathGroup> PathGroups(TfrmConf& f) {
  return {{"StartTo", "StartPath", {f.rbStartopen, f.rbStartLast, f.rbStartFolder}, f.edtStartfolder},
          {"ExtractTo", "ExtractPath", {f.rbExOpen, f.rbExLast, f.rbExFolder}, f.edtExFolder},
          {"AddTo", "AddPath", {f.rbAddOpen, f.rbAddLast, f.rbAddFolder}, f.edtAddFolder}};
}

}  // namespace

// A missing section leaves its controls as they are, so what the dialog was built with, or showed
// before, stays. The unsafe types are the exception and fall back to their defaults.
void TfrmConf::LoadOptions() {
  if (!SettingsIni) return;
  TUnicodeIniFile& ini = *SettingsIni;
  if (ini.SectionExists("ListviewColor"))
    for (size_t i = 0; i < 10; ++i)
      SetPanelColor(static_cast<int>(i),
                    ColorFromStored(ini.ReadInteger("ListviewColor", kListColorKeys[i], kListColorDefaults[i])));
  // This state comes from the window, not from the file, which is why SaveOptions has to update
  // window_ too.
  ckbColor->setChecked(window_.ColorCoded);
  std::string section;
  bool exists = false;
  for (const TKey& k : SimpleKeys(*this)) {
    if (section != k.section) {
      section = k.section;
      exists = ini.SectionExists(section);
    }
    // The preview mode is read even without a [Viewer] section.
    if (exists || std::string(k.key) == "ViewMode") ReadKey(ini, k);
  }
  // Both radios are set because toggled is silent when the box already had the loaded state. In an
  // exclusive group the checked radio cannot be switched off directly, so it is the call with true
  // that moves the choice.
  rbOn->setChecked(cbCaution->isChecked());
  rbOff->setChecked(!cbCaution->isChecked());
  if (ini.SectionExists("Md5")) {
    for (const TKey& k : ChecksumKeys(*this)) ReadKey(ini, k);
    // "Use File Name" is the other choice of the pair, not a key of its own.
    if (!ini.ReadBool("Md5", "UseDefault", false)) rbFilename->setChecked(true);
  }
  if (ini.SectionExists("Path")) {
    for (const TPathGroup& g : PathGroups(*this)) {
      // A missing mode counts as 1, the last folder; a number outside 0 to 2 leaves the group
      // untouched. The folder is read for mode 2 only, and in the other modes the edit keeps its
      // text.
      const int mode = ini.ReadInteger("Path", g.modeKey, 1);
      if (mode < 0 || mode > 2) continue;
      g.radios[mode]->setChecked(true);
      // The settings file holds the folders' bytes, which need not be UTF-8.
      if (mode == 2) SetNameInEdit(g.edit, NameText(ini.ReadString("Path", g.folderKey, "")));
    }
    SetNameInEdit(edtCheckout, NameText(ini.ReadString("Path", "CheckOutPath", "")));
    SetNameInEdit(edtTemp, NameText(ini.ReadString("Path", "TempPath", "")));
    SetNameInEdit(edtViewer, NameText(ini.ReadString("Path", "ViewerPath", "")));
  }
  if (ini.SectionExists("Toolbar")) {
    // The mode's name (as the window's start reads it), or an item index.
    const QString shrink = Q(ini.ReadString("Toolbar", "Shrink", "0"));
    // A name is matched without regard to case. A text that is no item is parsed as a number, so
    // "2" selects index 2, and one that is neither falls back to 0.
    int at = cboShrink->findText(shrink, Qt::MatchFixedString);
    if (at < 0) at = IniParseInteger(S(shrink), 0);
    if (at >= 0 && at < 3) cboShrink->setCurrentIndex(at);
  }
  if (ini.SectionExists("Asso")) cbCheck->setChecked(ini.ReadBool("Asso", "Asso", true));
  if (ini.SectionExists("Listview")) {
    cbGrid->setChecked(ini.ReadBool("Listview", "Grid", false));
    cbRow->setChecked(ini.ReadBool("Listview", "Row", true));
    cbHot->setChecked(ini.ReadBool("Listview", "Hot", false));
  }
  if (ini.SectionExists("Language")) {
    // A stored language that is not in the list leaves the present choice standing.
    const int at = cboLanguage->findText(Q(ini.ReadString("Language", "Language", "English")));
    if (at >= 0) cboLanguage->setCurrentIndex(at);
  }
  // Emptied first because this runs at creation and again at each showing; the rows would
  // otherwise pile up.
  UnsaveList->clear();
  if (ini.SectionExists("Unsafe")) {
    for (const std::string& key : ini.ReadSection("Unsafe")) UnsaveList->addItem(Q(ini.ReadString("Unsafe", key, "")));
  } else {
    UnsaveList->addItems(DefaultUnsafeTypes());
  }
}

// Rereads [Viewer] alone, so values of the other sections that are being edited stay as they are.
// Without that section nothing changes.
void TfrmConf::LoadViewerSettings() {
  if (!SettingsIni || !SettingsIni->SectionExists("Viewer")) return;
  for (const TKey& k : SimpleKeys(*this))
    if (std::string(k.section) == "Viewer") ReadKey(*SettingsIni, k);
}

bool TfrmConf::SaveOptions() {
  if (!SettingsIni) return false;
  TUnicodeIniFile& ini = *SettingsIni;
  bool ok = true;
  ini.BeginUpdate();
  // The write stands to the left of && here and in the lines below, so one failure does not keep
  // the remaining values from being written. ok only remembers that something failed.
  for (const TKey& k : SimpleKeys(*this)) ok = WriteKey(ini, k) && ok;
  for (const TKey& k : ChecksumKeys(*this)) ok = WriteKey(ini, k) && ok;
  for (const TPathGroup& g : PathGroups(*this)) {
    const int mode = CheckedOf(g.radios[0], g.radios[1], g.radios[2]);
    // With no radio checked, the stored mode is kept. The folder is written for mode 2 alone, so
    // choosing another mode leaves the last stored folder in the file.
    if (mode < 0) continue;
    ok = ini.WriteInteger("Path", g.modeKey, mode) && ok;
    if (mode == 2) ok = ini.WriteString("Path", g.folderKey, NameBytes(NameInEdit(g.edit))) && ok;
  }
  ok = ini.WriteString("Path", "CheckOutPath", NameBytes(NameInEdit(edtCheckout))) && ok;
  ok = ini.WriteString("Path", "TempPath", NameBytes(NameInEdit(edtTemp))) && ok;
  ok = ini.WriteString("Path", "Viewerpath", NameBytes(NameInEdit(edtViewer))) && ok;
  // An index of -1, meaning no item chosen, is written as the first name instead of reading before
  // the array.
  ok = ini.WriteString("Toolbar", "Shrink", kShrinkNames[std::max(0, cboShrink->currentIndex())]) && ok;
  ok = ini.WriteBool("Asso", "Asso", cbCheck->isChecked()) && ok;
  // The rows are stored under their numbers, so a shorter list would leave old ones behind: going
  // from five rows to three, the keys 3 and 4 would come back at the next load.
  ok = ini.EraseSection("Unsafe") && ok;
  // In row order, so that the next load (in file order) keeps the order.
  for (int i = 0; i < UnsaveList->count(); ++i)
    ok = ini.WriteString("Unsafe", std::to_string(i), S(UnsaveList->item(i)->text())) && ok;
  ok = ini.WriteBool("Listview", "Grid", cbGrid->isChecked()) && ok;
  ok = ini.WriteBool("Listview", "Row", cbRow->isChecked()) && ok;
  ok = ini.WriteBool("Listview", "Hot", cbHot->isChecked()) && ok;
  ok = ini.WriteString("Language", "Language", S(cboLanguage->currentText())) && ok;
  for (size_t i = 0; i < 10; ++i) ok = ini.WriteInteger("ListviewColor", kListColorKeys[i], ColorToStored(colors_[i])) && ok;
  ok = ini.WriteBool("Listview", "Color", ckbColor->isChecked()) && ok;
  window_.ColorCoded = ckbColor->isChecked();
  // EndUpdate is on the left so that the update begun above is closed even when a write has
  // failed.
  return ini.EndUpdate() && ok;
}

// ---- buttons -------------------------------------------------------------------------------

void TfrmConf::btnOkClick() {
  if (!SaveOptions()) return;  // the settings file reported why; the edits stay
  const QString temp = NameInEdit(edtTemp).trimmed();
  // An empty box stands for the process's private folder, the counterpart of TempFolderText, which
  // shows that folder as empty.
  TempFolder = AddBackslashW(temp.isEmpty() ? OwnTempFolder() : temp);
  ApplyShortcut(cbDesktop, DesktopFolder);
  ApplyShortcut(cbStartMenu, StartMenuFolder);
  accept();
}

// An unchecked box removes the entry; a checked one writes it anew each time, so a changed program
// path is picked up. An empty folder means that the system names no such place, and nothing is
// done.
void TfrmConf::ApplyShortcut(QCheckBox* box, const QString& folder) {
  if (folder.isEmpty()) return;
  const QString file = folder + QStringLiteral("/Quillpack.desktop");
  if (!box->isChecked()) {
    if (QFileInfo::exists(file)) QFile::remove(file);
    return;
  }
  QDir().mkpath(folder);
  // QSaveFile replaces the old entry only at commit, so a write that fails midway leaves the old
  // one intact.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) return;
  const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Quillpack\nExec=") +
                       ExecValue(ProgramFile) + QStringLiteral("\nIcon=quillpack\nTerminal=false\n");
  out.write(text.toUtf8());
  if (out.commit())
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

void TfrmConf::btnDefaultColumnsClick() {
  // Modified, Size, Ratio, Packed, Path and Type on; the rest off.
  static const bool on[13] = {true, true, true, true, true, true, false, false, true, false, false, false, false};
  for (size_t i = 1; i < ColumnBoxes.size(); ++i) ColumnBoxes[i]->setChecked(on[i]);
}

void TfrmConf::btnDefaultColorsClick() {
  for (size_t i = 0; i < 10; ++i) SetPanelColor(static_cast<int>(i), ColorFromStored(kListColorDefaults[i]));
}

void TfrmConf::btnAddUnsafeClick() {
  QString ext = edtAddUnsave->text();
  // The dot is added before the comparison, so "xyz" and ".xyz" count as the same entry.
  if (!ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
  for (int i = 0; i < UnsaveList->count(); ++i)
    if (UnsaveList->item(i)->text() == ext) return;
  UnsaveList->addItem(ext);
}

void TfrmConf::btnRemoveClick() {
  const QList<QListWidgetItem*> selected = UnsaveList->selectedItems();
  // Deleting an item also takes its row out of the list. Nothing happens unless exactly one row is
  // selected.
  if (selected.size() == 1) delete selected.first();
}

void TfrmConf::btnDefaultClick() {
  UnsaveList->clear();
  UnsaveList->addItems(DefaultUnsafeTypes());
}

void TfrmConf::btnRestoreClick() {
  // Text and web lists differ from the design: another order, and no "docx".
  const TViewerOptions& d = DesignViewerOptions();
  edtViewerText->setText(QStringLiteral("ini,bat,cmd,url,txt,reg,nfo,log"));
  edtViewerImages->setText(d.Images);
  edtViewerMedia->setText(d.Media);
  // The replacement works on a copy because the design options are shared. Taking ",docx," out and
  // putting "," back leaves "doc,dot" joined by a single comma.
  edtViewerInternet->setText(QString(d.Internet).replace(QLatin1String(",docx,"), QLatin1String(",")));
}

void TfrmConf::cbShellClick() {
  if (PortableMode) return;
  gbGen->setEnabled(cbShell->isChecked());
  gbContext->setEnabled(cbShell->isChecked());
}

// The result is -1 when the registrar is not executable, does not start or crashes. With wait it
// is otherwise the exit code; without wait, 0 says only that the program was started, not that it
// succeeded.
int TfrmConf::RunRegistrar(const QStringList& args, bool wait) {
  if (!QFileInfo(RegistrarPath).isExecutable()) return -1;
  if (!wait) return QProcess::startDetached(RegistrarPath, args) ? 0 : -1;
  QProcess p;
  p.start(RegistrarPath, args);
  if (!p.waitForStarted()) return -1;
  // The dialog stays responsive while the registrar works.
  while (p.state() != QProcess::NotRunning && !p.waitForFinished(100)) QCoreApplication::processEvents();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TfrmConf::btnInstallClick() {
  // "/r" or "/u" follows the box as it stands now. The registrar runs detached, so the message
  // appears only when it could not be started.
  if (RunRegistrar({cbShell->isChecked() ? QStringLiteral("/r") : QStringLiteral("/u")}, false) < 0)
    ShowError(ui::St0232);
}

void TfrmConf::btnAssociateClick() {
  QStringList add, remove;
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = FList->topLevelItem(i);
    const QString ext = AssociationExtensions.value(i);
    if (ext.isEmpty()) continue;
    // An unticked row is sent for removal only when its caption says the extension is this
    // program's, so associations of other programs are left alone. Prepending reverses the order:
    // with a and b ticked, the argument is "/b;a".
    if (row->checkState(0) == Qt::Checked) add.prepend(ext);
    else if (row->text(1) == QLatin1String("[Quillpack]")) remove.prepend(ext);
  }
  // This call waits, because the list is filled again right below and has to show what the
  // registrar has done.
  RunRegistrar({QStringLiteral("/e"), QLatin1Char('/') + add.join(QLatin1Char(';')),
                QLatin1Char('/') + remove.join(QLatin1Char(';'))},
               true);
  FList->clear();
  FillAssociationList();
  // The rows now show the real associations. One that is not this program's is enough to clear
  // cbCheck.
  for (int i = 0; i < FList->topLevelItemCount(); ++i)
    if (FList->topLevelItem(i)->checkState(0) != Qt::Checked) {
      cbCheck->setChecked(false);
      break;
    }
}

// Rows are appended, so callers clear the list first. There is one row for each extension, even
// without a program, to keep row numbers equal to indexes in AssociationExtensions.
void TfrmConf::FillAssociationList() {
  QFileIconProvider icons;
  for (const QString& ext : AssociationExtensions) {
    const QString program = AssociatedProgram ? AssociatedProgram(ext) : QString();
    auto* row = new QTreeWidgetItem(FList);
    row->setText(0, ext.toUpper());
    const QString caption = AssociationCaption(program);
    row->setText(1, caption);
    row->setCheckState(0, caption == QLatin1String("[Quillpack]") ? Qt::Checked : Qt::Unchecked);
    row->setIcon(0, program.isEmpty() ? icons.icon(QFileIconProvider::File) : icons.icon(QFileInfo(program)));
  }
}

void TfrmConf::btnButtonsClick() {
  QWidget* editor = CreateForm(QStringLiteral("TToolbarEditForm"), this);
  if (!editor) {
    ShowError(ui::St0349);
    return;
  }
  // A form that is not a dialog is not shown. Either way the editor is deleted here and created
  // anew at the next click.
  if (auto* d = qobject_cast<QDialog*>(editor)) ExecModal(d);
  delete editor;
}

void TfrmConf::btnSkinClick() {
  const QStringList files =
      tools::AskOpenFiles(QString(), QStringLiteral("Bitmap files|*.bmp"), false, Q(ProgramFolder()) + QStringLiteral("SKINS"));
  // A cancelled picker keeps the path in the box, and the preview is loaded from that text again.
  if (!files.isEmpty()) edtSkin->setText(files.first());
  imgSkin->setPixmap(QPixmap(edtSkin->text()));
}

// ---- FTP profiles --------------------------------------------------------------------------

void TfrmConf::LoadFtpProfiles() {
  // Without an [Ftp] section the list is left as it is, which is why FormActivate and the editor
  // buttons clear it before they call this.
  if (!SettingsIni || !SettingsIni->SectionExists("Ftp")) return;
  tools::LoadFtpProfiles();
  lbName->clear();
  lbName->addItems(tools::ProfileNames());
}

void TfrmConf::btnNewClick() {
  // The editor is created at its first use and then kept, with this dialog as parent, so its
  // fields have to be reset for each new profile.
  if (!ftpEditor_) ftpEditor_ = new tools::TfrmFtpConfig(this);
  ftpEditor_->ResetFields(ui::St0233);
  if (ExecModal(ftpEditor_) != QDialog::Accepted) return;
  lbName->clear();
  tools::SaveFtpProfiles();
  LoadFtpProfiles();
}

void TfrmConf::btnEditClick() {
  if (!ftpEditor_) ftpEditor_ = new tools::TfrmFtpConfig(this);
  QListWidgetItem* current = lbName->currentItem();
  const int at = current ? tools::FindProfileLine(current->text()) : -1;
  // The old line is copied and its index taken before the editor runs. The editor adds its result
  // at the end, so the index still points at the old line afterwards.
  const QString oldLine = at >= 0 ? tools::FtpHolder()[at] : QString();
  tools::TFtpProfile old;
  if (at >= 0 && tools::ParseProfileLine(oldLine, old)) ftpEditor_->Fill(old);
  if (ExecModal(ftpEditor_) != QDialog::Accepted) return;
  // The editor appended the new line; the old one goes.
  if (at >= 0) {
    // With an unchanged key the stored secret belongs to the edited profile too, and forgetting it
    // would lose the password just kept. It is dropped only when the key has changed.
    if (tools::ProfileSecretKey(old) != tools::ProfileSecretKey(ftpEditor_->Profile()))
      tools::ForgetProfileSecret(oldLine);
    tools::FtpHolder().removeAt(at);
  }
  lbName->clear();
  tools::SaveFtpProfiles();
  LoadFtpProfiles();
}

void TfrmConf::DeleteXml() {
  QListWidgetItem* current = lbName->currentItem();
  if (!current) return;
  // The order counts: the profile is looked up by the text of the row before the row is deleted,
  // and its secret is forgotten before the line that identifies it is removed.
  const int at = tools::FindProfileLine(current->text());
  if (at >= 0) {
    tools::ForgetProfileSecret(tools::FtpHolder()[at]);
    tools::FtpHolder().removeAt(at);
  }
  delete current;
  lbName->setCurrentItem(nullptr);
  tools::SaveFtpProfiles();
  LoadFtpProfiles();
}

void TfrmConf::btnDeleteClick() { DeleteXml(); }

// ---- the typed face ------------------------------------------------------------------------

void TfrmConf::showFirstPage() { tbcOptions->setCurrentIndex(0); }

QString TfrmConf::skinStyle() const { return cboStyle->currentText(); }

std::optional<bool> TfrmConf::showProgress() const { return cbShowProgress->isChecked(); }

std::optional<TFolderChoice> TfrmConf::extractFolder() const {
  // With no radio checked, CheckedOf gives -1, which is passed on as 0; addFolder does the same.
  return TFolderChoice{std::max(0, CheckedOf(rbExOpen, rbExLast, rbExFolder)), NameInEdit(edtExFolder)};
}

std::optional<TFolderChoice> TfrmConf::addFolder() const {
  return TFolderChoice{std::max(0, CheckedOf(rbAddOpen, rbAddLast, rbAddFolder)), NameInEdit(edtAddFolder)};
}

std::optional<TViewerOptions> TfrmConf::viewerOptions() const {
  TViewerOptions o;
  o.Mode = cboViewMode->currentIndex();
  o.FileVal = seFiles->value();
  o.SolidVal = seSolid->value();
  o.Text = edtViewerText->text();
  o.Images = edtViewerImages->text();
  o.Media = edtViewerMedia->text();
  o.Internet = edtViewerInternet->text();
  o.Cpp = edtCpp->text();
  o.Cs = edtCs->text();
  o.Java = edtjava->text();
  o.Basic = edtbasic->text();
  o.Html = edtHtml->text();
  o.Ruby = edtRuby->text();
  o.Python = edtPython->text();
  o.Php = edtPHP->text();
  o.Pascal = edtPascal->text();
  o.UseSyntaxHtml = ckbHtml->isChecked();
  o.PromptView = cbPrompt->isChecked();
  o.ViewerPath = NameInEdit(edtViewer);
  return o;
}

// An index the box does not have is ignored. The new mode reaches the settings file only with the
// next SaveOptions.
void TfrmConf::setViewerMode(int mode) {
  if (mode >= 0 && mode < cboViewMode->count()) cboViewMode->setCurrentIndex(mode);
}

std::optional<TPasswordRules> TfrmConf::passwordRules() const {
  TPasswordRules r;
  r.LowerCase = ckbLowercase->isChecked();
  r.UpperCase = ckbUppercase->isChecked();
  r.Number = ckbNumber->isChecked();
  r.Symbol = ckbPunkt->isChecked();
  r.MinLength = sePassword->value();
  return r;
}

std::optional<TChecksumOptions> TfrmConf::checksumOptions() const {
  TChecksumOptions c;
  c.SaveDate = ckbDate->isChecked();
  c.UseDefaultName = rbDefault->isChecked();
  c.DefaultName = edtDefault->text();
  // 2 is the bar, 1 the space, and 0 the asterisk, which is also the answer when no radio is
  // checked.
  c.Delimiter = rbBar->isChecked() ? 2 : rbSpace->isChecked() ? 1 : 0;
  return c;
}

std::optional<QStringList> TfrmConf::unsafeTypes() const {
  QStringList list;
  for (int i = 0; i < UnsaveList->count(); ++i) list << UnsaveList->item(i)->text();
  return list;
}

std::optional<QString> TfrmConf::checkoutFolder() const { return NameInEdit(edtCheckout); }

// Call this before the dialog is shown: except for the style box set here, the widgets take over
// the state in FormActivate.
void TfrmConf::setWindowState(const TOptionsWindowState& state) {
  window_ = state;
  // A skin of the window that the list does not hold (the ribbon's) leaves no item chosen, so
  // OK keeps it.
  cboStyle->setCurrentIndex(cboStyle->findText(state.Skin));
}

std::optional<TOptionsWindowState> TfrmConf::windowState() const {
  // Starting from the state handed in keeps what no widget answers for, such as column 0, or the
  // view style when none of the six radios is checked.
  TOptionsWindowState s = window_;
  for (size_t i = 1; i < ColumnBoxes.size(); ++i) s.Columns[i] = ColumnBoxes[i]->isChecked();
  const QRadioButton* styles[6] = {rbIcon, rbSmall, rbList, rbReport, rbTile, rbThumb};
  for (int i = 0; i < 6; ++i)
    if (styles[i]->isChecked()) s.ViewStyle = i;
  s.GridLines = cbGrid->isChecked();
  s.FullRowSelect = cbRow->isChecked();
  s.HotTrack = cbHot->isChecked();
  s.ShowHint = cbHint->isChecked();
  s.ShowText = cbText->isChecked();
  s.LockToolbars = cbFix->isChecked();
  s.Shrink = cboShrink->currentIndex();
  s.OnTop = cbOnTop->isChecked();
  s.ColorCoded = ckbColor->isChecked();
  s.ListColors = colors_;
  s.PreviewBar = cbPrevBar->isChecked();
  s.Skin = cboStyle->currentText();
  return s;
}

}  // namespace qp
