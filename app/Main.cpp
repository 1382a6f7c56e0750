#include "app/Main.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "app/ArchiveDocument.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"
#include "app/ListingCache.h"
#include "app/MainHelpers.h"
#include "app/OneInstance.h"
#include "common/QtEngineHost.h"
#include "app/StartForms.h"
#include "common/ExceptionDialog.h"
#include "reg/RegArchive.h"
#include "app/Tip.h"
#include "app/ToolbarEditor.h"
#include "app/ViewerPages.h"
#include "app/tools/Tools.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/Language.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/StartKeys.h"
#include "common/TerminationSignals.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "crypto/qcl/qclBase.h"
#include "crypto/qcl/qclRandom.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "platform/tempfiles.h"

namespace qp {

bool TfrmMain::StartPending = false;

namespace {

TfrmMain* g_main = nullptr;

std::string S(const char* s) { return s; }

QString ReadStr(const char* section, const char* key, const QString& def) {
  return QString::fromStdString(SettingsIni->ReadString(section, key, def.toStdString()));
}

// Removes a file, or a folder with what it holds, never following links.
void RemoveItem(const QString& path) {
  const std::string p = NameBytes(path);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return;
  std::error_code error;
  if (S_ISDIR(st.st_mode)) std::filesystem::remove_all(p, error);
  else ::unlink(p.c_str());
}

}  // namespace

TfrmMain* MainWindow() { return g_main; }

QString HelpFileFor(const QString& languageFile) {
  if (languageFile == QLatin1String("German.lng")) return QStringLiteral("Quillpack_de.chm");
  if (languageFile == QLatin1String("French.lng")) return QStringLiteral("Quillpack_fr.chm");
  return QStringLiteral("Quillpack.chm");
}

void ShowHelpTopic(const QString& topic) {
  const QString help = g_main ? g_main->HelpFile() : QString();
  QFileInfo fi(help);
  if (help.isEmpty() || !fi.exists()) {
    ShowError(ui::St0107);
    return;
  }
  // The help is a folder of pages named after the topics, or a single file opened as it is.
  const QString target = fi.isDir() ? help + QLatin1Char('/') + topic : help;
  QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

// ---- construction --------------------------------------------------------------------------

TfrmMain::TfrmMain(const QStringList& params, QWidget* parent) : QMainWindow(parent), Params(params) {
  g_main = this;
  SetDialogHost(this);
  InstallViewerPages();
  doc_ = std::make_unique<TArchiveDocument>();
  StartParameters = params;
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Quillpack"));
  resize(830, 500);
  SetMainForm(this);
  RegisterMainForms();
  engineHost_ = std::make_unique<TQtEngineHost>();
  SetEngineHost(engineHost_.get());
  InstallShellInfoProviders();

  auto timer = [this](const char* name, int ms, bool single) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(ms);
    t->setSingleShot(single);
    return t;
  };
  StartTimer = timer("StartTimer", 100, true);
  Timer = timer("Timer", 10, false);
  VTimer = timer("VTimer", 300, true);
  ModTimer = timer("ModTimer", 200, false);
  PathTimer = timer("PathTimer", 250, false);
  DropTimer = timer("DropTimer", 100, true);
  connect(StartTimer, &QTimer::timeout, this, &TfrmMain::StartTimerTimer);
  connect(Timer, &QTimer::timeout, this, &TfrmMain::TimerTimer);

  BuildActions();
  BuildMenus();
  BuildRibbon();
  BuildToolbar();
  BuildPathBar();
  BuildWorkArea();
  BuildStatusBar();
  ConnectCommands();
  ConnectArchiveCommands();
  ConnectEntryCommands();
  ConnectToolCommands();
  ConnectChromeCommands();

  doc_->SetView(this);

  OneInst = new TOneInstanceEx(this);
  OneInst->Enabled = false;
  OneInst->OnSwitch = [this](const QStringList& p) { OneInstSwitch(p); };
  // The main window's association test: the 34 types of the offer at start.
  seams_.AllAssociated = [] {
    TRegArchive RegArc;
    RegArc.SetActivateOnStartup(false);
    RegArc.SetArcExtensions(MainWindowArcExtensions());
    RegArc.SetExtDescription("Quillpack");
    RegArc.SetFileDescription("Quillpack File");
    return RegArc.AllAssociated();
  };

  FormCreate();
}

TfrmMain::~TfrmMain() {
  if (!closing_) FormClose();
  // The base classes' destructors delete the widgets, which still send events and signals;
  // the window's own handlers must not see them once this part of it is gone.
  delete dragDropFilter_;
  QObject::disconnect(qApp, nullptr, this, nullptr);
  for (QObject* o : findChildren<QObject*>()) QObject::disconnect(o, nullptr, this, nullptr);
  SetEngineHost(nullptr);
  if (MainForm() == this) SetMainForm(nullptr);
  if (g_main == this) g_main = nullptr;
  if (DialogHost() == this) SetDialogHost(nullptr);
}

QAction* TfrmMain::Act(const QString& name) const { return actions_.value(name); }
QToolButton* TfrmMain::RibbonButton(const QString& name) const { return ribbonButtons_.value(name); }
TRibbonTab* TfrmMain::RibbonTab(const QString& name) const { return ribbonTabs_.value(name); }

QWidget* TfrmMain::StartForm(const QString& className) const {
  for (QWidget* w : startForms_)
    if (w && w->property("FormClass").toString() == className) return w;
  return nullptr;
}

void TfrmMain::CreateStartForms() {
  if (!startForms_.isEmpty()) return;
  for (const QString& cls : StartFormClasses()) {
    QWidget* w = CreateForm(cls, this);
    if (!w) continue;
    w->setProperty("FormClass", cls);
    if (w->objectName().isEmpty()) w->setObjectName(FormNameOf(cls));
    w->setWindowFlag(Qt::Dialog);
    w->hide();
    startForms_.append(w);
    PrepareForm(w);
  }
  if (Params.size() >= 2 && Params[0] == QLatin1String("-a")) OfferCommandLineAdd(Params);
}

// "-a archive paths": the archive is listed and the paths offered for adding. An archive that
// does not exist yet is the new one the add makes: nothing to list.
void TfrmMain::OfferCommandLineAdd(const QStringList& params) {
  auto* drop = DialogAs<TDropAddDialog>(StartForm(QStringLiteral("TfrmDropAdd")));
  if (!drop) return;
  drop->clearPaths();
  drop->setArchiveFile(params[1]);
  if (NameExists(params[1])) {
    doc_->ArcDir1->SetArchiveFile(NameBytes(params[1]));
    RefreshList(params[1]);
  }
  const QStringList lines = params.size() > 2 ? params[2].split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
  for (QString line : lines) drop->addPath(line.remove(QLatin1Char('\r')));
  commandLineForm_ = StartForm(QStringLiteral("TfrmDropAdd"));
  commandLineForm_->show();
}

int TfrmMain::ShowOnDemandForm(const QString& className, const std::function<void(QWidget*)>& prepare) {
  // A closed window asks nothing more: the code that was running when it closed ends quietly.
  if (endRequested_) return QDialog::Rejected;
  QWidget* w = CreateForm(className, this);
  auto* dialog = qobject_cast<QDialog*>(w);
  if (!dialog) {
    delete w;
    return -1;
  }
  PrepareForm(dialog);
  if (prepare) prepare(dialog);
  const int result = ExecModal(dialog);
  delete dialog;
  return result;
}

void TfrmMain::TerminateProgram(int status) {
  terminated_ = true;
  endRequested_ = true;
  terminateStatus_ = status;
  close();
  QCoreApplication::exit(status);
}

// ---- creation ------------------------------------------------------------------------------

void TfrmMain::FormCreate() {
  // The preview context stays hidden until an entry is previewed.
  if (TRibbonTab* t = RibbonTab(QStringLiteral("rtabView"))) dxRibbon->SetTabVisible(t, false);
  imgLights->setPixmap(imgGreen->pixmap());
  // Cipher library.
  qcl::InitCipherLibrary();
  qcl::ReseedRandom();
  // Language files and the ribbon's language menu.
  LanguageNames = FindLanguageFiles(QString::fromStdString(ProgramFolder()));
  rbtnLanguageMenu->clear();
  for (int i = 0; i < LanguageNames.size(); ++i) {
    QAction* a = rbtnLanguageMenu->addAction(LanguageNames[i]);
    a->setData(i);
    connect(a, &QAction::triggered, this, [this, a] {
      if (!qp::OperationRunning) LanguageItemClick(a->text());
    });
  }
  // Settings file.
  OpenSettingsIni();
  InstallToolHost();
  // List settings.
  ReadListSettings();
  // Toolbar skin and quick-access bar.
  if (SettingsIni->ValueExists("Toolbar", "Theme")) SelectSkin(ReadStr("Toolbar", "Theme", QStringLiteral("Default")));
  if (SettingsIni->SectionExists("QuickAccess")) {
    dxRibbon->ClearQuickAccess();
    const int n = static_cast<int>(SettingsIni->ReadSection("QuickAccess").size());
    for (int k = 0; k < n; ++k) dxRibbon->AddQuickAccessLink(SettingsIni->ReadInteger("QuickAccess", std::to_string(k), -1));
  }
  // Start state.
  StartPending = true;
  IgnoreCorruptHeaders = false;
  imgShield->hide();
  TempItems.clear();
  CheckoutItems.clear();
  CheckoutCreated.clear();
  SignatureCheckRunning = false;
  CancelRequested = false;
  FolderFilterActive = false;
  pnlComment->hide();
  FileSpecExtension = QStringLiteral(".*");
  qp::OperationRunning = false;
  LoadMruList();
  CheckoutPending = false;
  // A bitmap strip for the action toolbar's images.
  if (SettingsIni->ValueExists("Toolbar", "SkinPath")) {
    const QString strip = ReadStr("Toolbar", "SkinPath", {});
    QPixmap pm;
    if (QFileInfo(strip).isFile() && pm.load(strip) && pm.height() > 0) {
      const int h = pm.height();
      const QList<QToolButton*> buttons = tbAction->findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^tbb")));
      for (QToolButton* b : buttons) {
        const int tag = b->property("Tag").toInt();
        if ((tag + 1) * h <= pm.width()) b->setIcon(QIcon(pm.copy(tag * h, 0, h, h)));
      }
      tbAction->setIconSize(QSize(h, h));
    }
  }
  // The add dialog's last folder; the menu item shows whether the toolbar is on.
  LastAddFolder = ReadStr("Path", "LastAddFolder", QDir::currentPath());
  Act(QStringLiteral("mnuToolbar"))->setChecked(tbAction->isVisibleTo(this));
  // [Ui] Status, Style, Tree.
  if (SettingsIni->ValueExists("Ui", "Status")) {
    const bool on = SettingsIni->ReadBool("Ui", "Status", true);
    stbBar->setVisible(on);
    Act(QStringLiteral("mnuStatusbar"))->setChecked(on);
  }
  if (SettingsIni->ValueExists("Ui", "Style")) tbPath->setVisible(SettingsIni->ReadBool("Ui", "Style", true));
  if (SettingsIni->ValueExists("Ui", "Tree")) {
    const bool on = SettingsIni->ReadBool("Ui", "Tree", true);
    Act(QStringLiteral("mnuFolderTree"))->setChecked(on);
    if (on) {
      pnlFolders->show();
      FolderFilterActive = false;
      SelectedTreeFolder.clear();
    } else {
      pnlFolders->hide();
    }
  }
  // Where the helper programs find this program and its settings.
  WriteMainKeys(*SettingsIni, PortableMode, ProgramPath());
  // Reuse window.
  const bool reuse = SettingsIni->ReadBool("Misc", "Reuse", false);
  Act(QStringLiteral("mnuReuse"))->setChecked(reuse);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnReuse"))) b->setChecked(reuse);
  OneInst->Enabled = reuse;
  // Toolbar options. The shrink mode by its exact name; other values change nothing.
  const QString shrink = ReadStr("Toolbar", "Shrink", QString());
  if (shrink == QLatin1String("Chevron") || shrink == QLatin1String("Wrap") || shrink == QLatin1String("None"))
    tbAction->setProperty("ShrinkMode", shrink);
  if (SettingsIni->ValueExists("Toolbar", "Fix")) ApplyToolbarFix(SettingsIni->ReadBool("Toolbar", "Fix", false));
  if (SettingsIni->ValueExists("Toolbar", "Text")) ApplyToolbarText(SettingsIni->ReadBool("Toolbar", "Text", true));
  // Temporary folder: [Path] TempPath, else the process's private folder.
  const QString systemTemp = NormalizePathCase(QString::fromStdString(platform::PrivateTempDir()));
  // The settings file holds the folder's bytes.
  QString temp = NormalizePathCase(NameText(SettingsIni->ReadString("Path", "TempPath", NameBytes(systemTemp))));
  if (temp.isEmpty()) temp = systemTemp;
  TempFolder = AddBackslashW(temp);
  // Status bar.
  imgShield->hide();
  btnComm->hide();
  btnSel->hide();
  btnDesel->hide();
  sp040->hide();
  SetStatus1(ui::St0011);
  stbBarResize();
  // Language.
  LoadConfiguredLanguage();
  // Write test.
  WriteFirstStart(*SettingsIni, ui::St0029);
  EnableMenus();
}

void TfrmMain::ReadListSettings() {
  TListColours& c = elvFiles->Model()->Colours();
  if (SettingsIni->ValueExists("Listview", "Color")) {
    const bool on = SettingsIni->ReadBool("Listview", "Color", true);
    Act(QStringLiteral("mnuColor"))->setChecked(on);
    if (QToolButton* b = RibbonButton(QStringLiteral("rbtnColor"))) b->setChecked(on);
    c.Enabled = on;
  }
  SortColumn = SettingsIni->ReadInteger("Listview", "SortCol", 0);
  if (SortColumn < 0 || SortColumn >= colFolderMark) SortColumn = 0;
  elvFiles->SetColumnDirection(SortColumn, SettingsIni->ReadBool("Listview", "Ascending", true) ? 1 : 2);
  static const char* keys[10] = {"Base", "Ratio1", "Ratio2", "Ratio3", "Program",
                                 "Source", "Text", "Web", "Media", "Image"};
  static const int defaults[10] = {0xEBFBFF, 0xA7DCFD, 0x3EC7FF, 0x1DA7FC, 0x869DF6,
                                   0xC0DCC0, 0xC0C0C0, 0xF8E9CE, 0xFEDCDC, 0x82D0D5};
  const bool section = SettingsIni->SectionExists("ListviewColor");
  for (int i = 0; i < 10; ++i) {
    // Colours are stored as 0x00BBGGRR.
    const int v = section ? SettingsIni->ReadInteger("ListviewColor", keys[i], defaults[i]) : defaults[i];
    c.Colors[static_cast<size_t>(i)] = QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  }
  QTreeView* r = elvFiles->Report();
  if (SettingsIni->ValueExists("Listview", "Grid"))
    r->setProperty("GridLines", SettingsIni->ReadBool("Listview", "Grid", false));
  if (SettingsIni->ValueExists("Listview", "Row")) {
    c.FullRowSelect = SettingsIni->ReadBool("Listview", "Row", true);
    r->setSelectionBehavior(c.FullRowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  }
  if (SettingsIni->ValueExists("Listview", "Hot")) r->setMouseTracking(SettingsIni->ReadBool("Listview", "Hot", false));
  ApplyColumnLayout(SettingsIni->ValueExists("Listview", "Order") ? ReadStr("Listview", "Order", {}) : QString(),
                    SettingsIni->ValueExists("Listview", "Width") ? ReadStr("Listview", "Width", {}) : QString(),
                    SettingsIni->ValueExists("Listview", "Visible") ? ReadStr("Listview", "Visible", {}) : QString());
}

void TfrmMain::ApplyColumnLayout(const QString& order, const QString& width, const QString& visible) {
  QHeaderView* h = elvFiles->Header();
  // Only the 13 saved columns; the folder mark keeps its design settings.
  const QStringList w = width.isEmpty() ? QStringList() : width.split(QLatin1Char(','));
  for (int i = 0; i < w.size() && i < colFolderMark; ++i) {
    bool ok = false;
    const int v = w[i].trimmed().toInt(&ok);
    if (ok) {
      h->resizeSection(i, v);
      columnWidths_[static_cast<size_t>(i)] = v;
    }
  }
  const QStringList v = visible.isEmpty() ? QStringList() : visible.split(QLatin1Char(','));
  // The name column is never hidden: no command could bring it back.
  for (int i = 0; i < v.size() && i < colFolderMark; ++i)
    h->setSectionHidden(i, i != colName && v[i].trimmed() != QLatin1String("1"));
  const QStringList o = order.isEmpty() ? QStringList() : order.split(QLatin1Char(','));
  // Positions: place the columns in the order of their wanted position.
  std::vector<std::pair<int, int>> wanted;  // position, column
  for (int i = 0; i < o.size() && i < colFolderMark; ++i) {
    bool ok = false;
    const int pos = o[i].trimmed().toInt(&ok);
    if (ok && pos >= 0 && pos < colFolderMark) wanted.emplace_back(pos, i);
  }
  std::stable_sort(wanted.begin(), wanted.end());
  for (const auto& [pos, column] : wanted) elvFiles->SetColumnPosition(column, pos);
}

void TfrmMain::LoadConfiguredLanguage() {
  const QString name = ReadStr("Language", "Language", QStringLiteral("English"));
  const QString file = name + QStringLiteral(".lng");
  HelpFileName = QString::fromStdString(ProgramFolder()) + HelpFileFor(file);
  HelpWindowSpec = HelpFileName + QStringLiteral(">NewWindow");
  LoadLanguage(name, {this});
  UpdateColumnCaptions();
  UpdateRibbonCaptions();
}

void TfrmMain::LanguageItemClick(const QString& name) {
  actClose2Execute();
  SettingsIni->WriteString("Language", "Language", name.toStdString());
  SettingsIni->UpdateFile();
  LoadLanguage(name, {this});
  HelpFileName = QString::fromStdString(ProgramFolder()) + HelpFileFor(name + QStringLiteral(".lng"));
  HelpWindowSpec = HelpFileName + QStringLiteral(">NewWindow");
  UpdateColumnCaptions();
  UpdateRibbonCaptions();
}

void TfrmMain::UpdateColumnCaptions() {
  QAbstractItemModel* m = elvFiles->Model();
  Q_UNUSED(m);
  for (int i = 0; i < colFolderMark; ++i)
    elvFiles->Model()->SetCaption(i, UiText(QStringLiteral("Col%1").arg(i + 1, 2, 10, QLatin1Char('0'))));
}

// ---- show and activation -------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
    // Window systems without a window manager never activate the window; the start work
    // must run anyway.
    QTimer::singleShot(0, this, [this] {
      if (!activatedOnce_) FormActivate();
    });
  }
}

void TfrmMain::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfrmMain::FormShow() {
  if (SettingsIni->SectionExists("Position")) {
    const int top = SettingsIni->ReadInteger("Position", "MainTop", 100);
    const int left = SettingsIni->ReadInteger("Position", "MainLeft", 100);
    const int width = SettingsIni->ReadInteger("Position", "MainWidth", 830);
    const int height = SettingsIni->ReadInteger("Position", "MainHeight", 500);
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    const QRect fitted = FitOnScreens(QRect(left, top, width, height), screens);
    resize(fitted.size());
    MoveFrameTo(this, fitted.topLeft());
  }
  ApplyToolbarHint(SettingsIni->ReadBool("Toolbar", "Hint", true));
  InitToolbarLayout(tbAction, QString(), QStringLiteral("ToolbarButtons"));
  if (SettingsIni->SectionExists("Toolbar")) {
    const QString action = ReadStr("Toolbar", "LastDockAction", QStringLiteral("dckTop"));
    if (action == QLatin1String("dckBottom")) {
      addToolBar(Qt::BottomToolBarArea, tbAction);
    } else if (toolBarArea(tbAction) != Qt::TopToolBarArea) {
      insertToolBar(tbPath, tbAction);  // above the path bar's row
      insertToolBarBreak(tbPath);
    }
    auto dock = [this](QDockWidget* d, const char* key, const char* w, const char* h) {
      const QString where = ReadStr("Toolbar", key, {});
      Qt::DockWidgetArea area = Qt::NoDockWidgetArea;
      if (where == QLatin1String("dckLeft")) area = Qt::LeftDockWidgetArea;
      else if (where == QLatin1String("dckRight")) area = Qt::RightDockWidgetArea;
      else if (where == QLatin1String("dckBottom2")) area = Qt::BottomDockWidgetArea;
      else if (where == QLatin1String("dckTop2")) area = Qt::TopDockWidgetArea;
      if (area != Qt::NoDockWidgetArea) {
        const bool shown = d->isVisibleTo(this);
        addDockWidget(area, d);
        d->setVisible(shown);
      }
      const int width = SettingsIni->ReadInteger("Toolbar", w, 170);
      const int height = SettingsIni->ReadInteger("Toolbar", h, 0);
      if (width > 0) resizeDocks({d}, {width}, Qt::Horizontal);
      if (height > 0) resizeDocks({d}, {height}, Qt::Vertical);
    };
    dock(pnlFolders, "LastDockFolders", "WidthFolders", "HightFolders");
    dock(pnlPreview, "LastDockViewer", "WidthViewer", "HightViewer");
  }
  if (SettingsIni->SectionExists("Listview")) {
    const int style = SettingsIni->ReadInteger("Listview", "ViewStyle", 3);
    if (style >= 0 && style <= 5) elvFiles->SetViewStyle(style);
  }
  LoadConfiguredLanguage();
  stbBarResize();
  SetCaption(QStringLiteral("Quillpack"));
}

void TfrmMain::FormActivate() {
  // The [Ui] choices are applied when the window first becomes active; later activations
  // keep what the user chose since (they are saved at close).
  const bool first = !activatedOnce_;
  activatedOnce_ = true;
  if (first) {
    if (SettingsIni->SectionExists("Ui")) {
      const bool preview = SettingsIni->ReadBool("Ui", "Preview", false);
      btnShowViewer->setChecked(preview);
      Act(QStringLiteral("mnuShowViewer"))->setChecked(preview);
      if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowViewer"))) b->setChecked(preview);
      pnlPreview->setVisible(preview);
      const bool tree = SettingsIni->ReadBool("Ui", "Tree", true);
      btnShowTree->setChecked(tree);
      Act(QStringLiteral("mnuShowTree"))->setChecked(tree);
      if (QToolButton* b = RibbonButton(QStringLiteral("rbtnShowTree"))) b->setChecked(tree);
    } else {
      btnShowViewer->setChecked(pnlPreview->isVisibleTo(this));
      Act(QStringLiteral("mnuShowViewer"))->setChecked(pnlPreview->isVisibleTo(this));
      btnShowTree->setChecked(pnlFolders->isVisibleTo(this));
      Act(QStringLiteral("mnuShowTree"))->setChecked(pnlFolders->isVisibleTo(this));
    }
  }
  if (elvFiles->Model()->Count() == 0) pnlComment->hide();
  if (StartPending) StartTimer->start();
  if (first) {
    ApplyRibbonState(SettingsIni->ReadBool("Ui", "Ribbon", true));
    Act(QStringLiteral("mnuToolbar"))->setChecked(tbAction->isVisibleTo(this));
    if (SettingsIni->ReadBool("Ui", "Style", true)) tbPath->show();
  }
}

// ---- start work ----------------------------------------------------------------------------

void TfrmMain::StartTimerTimer() {
  StartTimer->stop();
  if (!StartPending) return;
  StartPending = false;
  const QString p1 = Params.value(0);
  const QString ext = ExtOf(p1);
  if (ext != QLatin1String(".qpe") && ext != QLatin1String(".qpb")) {
    if (Params.size() == 1 && NameIsFile(p1)) {
      const QString path = AbsoluteName(p1);
      if (!IsSevenZipArchive(path)) {
        if (!IsArchiveType(doc_->ProbeArchive(NameBytes(path))) && ext != QLatin1String(".exe")) {
          ShowError(ui::St0006);
          stbBarResize();
          ApplicationWaiting();
          TerminateProgram();
          return;
        }
      }
      RefreshList(path);
      // Closed (or told to end) while the listing asked something: the start work ends here.
      if (endRequested_) return;
      Act(QStringLiteral("actComment"))->setEnabled(doc_->ArcDir1->ArcType() == atZip);
      Act(QStringLiteral("actClose2"))->setEnabled(!OpenArchiveName().isEmpty());
      DisplayTotals(0);
      stbBarResize();
    }
  }
  // Association offer.
  if (!PortableMode && !(seams_.AllAssociated && seams_.AllAssociated()) && SettingsIni->ReadBool("Asso", "Asso", true))
    ShowOnDemandForm(QStringLiteral("TfrmAss"));
  if (endRequested_) return;
  // Tip of the day.
  const int tip = SettingsIni->ReadInteger("Tip", "Tip", 1);
  const int tipNo = SettingsIni->ReadInteger("Tip", "TipNo", 0);
  if (tip == 0 || (tip == 1 && OpenArchiveName().isEmpty())) ShowTipOfTheDay(tip, tipNo);
  if (endRequested_) return;
  // The dialog of "-a" showed before the window and its questions, which opened over it.
  FrontCommandLineForm();
  if (ext == QLatin1String(".qpe")) {
    EnableMenus();
    return;
  }
  BackupRunSilent = false;
  BackupInteractive = false;
  if (ext == QLatin1String(".qpb")) {
    EnableMenus();
    // Hidden only when the script really runs (one parameter, and confirmed unless this
    // user's wizard saved it).
    TUnicodeIniFile script(NameBytes(p1));
    if (script.ReadBool("Main", "RunSilent", false))
      BackupRunSilent = true;
    else
      BackupInteractive = true;
  }
  BackupFromCommandLine = false;
  if (Params.size() == 2 && p1 == QLatin1String("-md5")) {
    tools::ShowChecksumTool(Params[1]);
    TerminateProgram();
    return;
  }
  if (Params.size() == 1 && ext == QLatin1String(".qpb")) {
    // The wizard on the script's overview, or the silent run; the process ends with the
    // script's status.
    const int status = tools::RunBackupScriptFromCommandLine(p1, [this] { hide(); });
    TerminateProgram(status);
  }
}

void TfrmMain::ShowTipOfTheDay(int tip, int tipNo) {
  ShowOnDemandForm(QStringLiteral("TfrmTip"), [tip, tipNo](QWidget* w) {
    if (auto* t = qobject_cast<TfrmTip*>(w)) {
      t->cboTip->setCurrentIndex(tip);
      t->TipNo = tipNo & 0xFF;
    }
  });
}

void TfrmMain::FrontCommandLineForm() {
  QWidget* form = commandLineForm_;
  if (!form || !form->isVisible()) return;
  form->raise();
  form->activateWindow();
}

void TfrmMain::mnuTip1Click() {
  ShowTipOfTheDay(SettingsIni->ReadInteger("Tip", "Tip", 1), SettingsIni->ReadInteger("Tip", "TipNo", 0));
}

void TfrmMain::mnuContents1Click() { ShowHelpTopic(QStringLiteral("Introduction_to_Quillpack.htm")); }

// ---- hand-over from a second start ---------------------------------------------------------

bool TfrmMain::HandOverToRunningInstance(const QStringList& params) { return OneInst->Loaded(params); }

void TfrmMain::OneInstSwitch(const QStringList& parameters) {
  if (parameters.isEmpty()) return;
  const QString p0 = parameters[0];
  const QString ext = ExtOf(p0);
  if (ext == QLatin1String(".qpe")) {
    EnableMenus();
    tools::ShowDecryptDialog(p0);
    return;
  }
  if (ext == QLatin1String(".qpb")) {
    ShowError(ui::St0132);
    stbBarResize();
    return;
  }
  if (p0 == QLatin1String("-md5") && parameters.size() >= 2) {
    tools::ShowChecksumTool(parameters[1]);
    return;
  }
  if (qp::OperationRunning) {
    // Nothing of the running operation's state may change under it.
    ShowBusyNotice();
    return;
  }
  FolderFilterActive = false;
  if (tbPath->isVisible()) {
    actClose2Execute();
    if (TreeModel->rowCount() > 0) SelectNode(TreeModel->item(0));
  }
  // "-a" from a second start is its add, as at a first start: never a file named "-a".
  if (p0 == QLatin1String("-a") && parameters.size() >= 2) {
    OfferCommandLineAdd(parameters);
    FrontCommandLineForm();
    return;
  }
  const QString path = AbsoluteName(p0);
  if (!IsSevenZipArchive(path)) {
    if (!IsArchiveType(doc_->ProbeArchive(NameBytes(path)))) {
      actClose2Execute();
      ShowError(ui::St0006);
      stbBarResize();
      ApplicationWaiting();
      return;
    }
  }
  RefreshList(path);
  if (TreeModel->rowCount() > 0) SelectNode(TreeModel->item(0));
  if (doc_->ArcDir1->ArcType() == atZip) {
    QAction* sig = Act(QStringLiteral("actSig"));
    sig->setEnabled(true);
    SignatureCheckRunning = true;
    sig->trigger();
    SignatureCheckRunning = false;
  }
}

void TfrmMain::ShowBusyNotice() {
  QWidget* w = CreateForm(QStringLiteral("TfrmBusy"), this);
  if (!w) return;
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->show();
}

void TfrmMain::mnuReuse1Click() {
  QAction* a = Act(QStringLiteral("mnuReuse"));
  const bool on = a->isChecked();
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnReuse"))) b->setChecked(on);
  SettingsIni->WriteBool("Misc", "Reuse", on);
  OneInst->Enabled = on;
}

// ---- closing -------------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* e) {
  endRequested_ = true;
  if (qp::OperationRunning && !terminated_) {
    // An operation is pumping messages: the window closes when it has ended.
    closeWhenIdle_ = true;
    e->ignore();
    return;
  }
  if (!closing_) FormClose();
  e->accept();
}

void TfrmMain::FormClose() {
  if (closing_) return;
  closing_ = true;
  if (CheckoutPending) AskDeleteCheckout();
  if (SettingsIni) {
    TUnicodeIniFile& ini = *SettingsIni;
    ini.BeginUpdate();
    ini.WriteBool("Ui", "Preview", Act(QStringLiteral("mnuShowViewer"))->isChecked());
    ini.WriteInteger("Position", "MainTop", y());
    ini.WriteInteger("Position", "MainLeft", x());
    ini.WriteInteger("Position", "MainWidth", width());
    ini.WriteInteger("Position", "MainHeight", height());
    ini.WriteInteger("Listview", "ViewStyle", elvFiles->ViewStyle());
    ini.WriteBool("Listview", "Color", Act(QStringLiteral("mnuColor"))->isChecked());
    ini.WriteBool("Ui", "Status", stbBar->isVisibleTo(this));
    ini.WriteBool("Ui", "Tree", pnlFolders->isVisibleTo(this));
    ini.WriteBool("Ui", "Style", tbPath->isVisibleTo(this));
    ini.WriteBool("Ui", "Ribbon", dxRibbon->isVisibleTo(this));
    ini.WriteString("Path", "LastAddFolder", LastAddFolder.toStdString());
    SaveToolbarLayout(tbAction);
    FreeToolbarDefaults();
    ini.WriteString("Toolbar", "LastDockAction",
                    toolBarArea(tbAction) == Qt::BottomToolBarArea ? S("dckBottom") : S("dckTop"));
    auto dockName = [this](QDockWidget* d) {
      switch (dockWidgetArea(d)) {
        case Qt::RightDockWidgetArea: return S("dckRight");
        case Qt::BottomDockWidgetArea: return S("dckBottom2");
        case Qt::TopDockWidgetArea: return S("dckTop2");
        default: return S("dckLeft");
      }
    };
    ini.WriteString("Toolbar", "LastDockFolders", dockName(pnlFolders));
    ini.WriteString("Toolbar", "LastDockViewer", dockName(pnlPreview));
    ini.WriteInteger("Toolbar", "WidthFolders", pnlFolders->width());
    ini.WriteInteger("Toolbar", "HightFolders", pnlFolders->height());
    ini.WriteInteger("Toolbar", "PosFolders", 0);
    ini.WriteInteger("Toolbar", "RowFolders", 0);
    ini.WriteInteger("Toolbar", "WidthViewer", pnlPreview->width());
    ini.WriteInteger("Toolbar", "HightViewer", pnlPreview->height());
    ini.WriteInteger("Toolbar", "PosViewer", 0);
    ini.WriteInteger("Toolbar", "RowViewer", 0);
    ini.EraseSection("QuickAccess");
    const QList<int> links = dxRibbon->QuickAccessLinks();
    for (int n = 0; n < links.size(); ++n) ini.WriteInteger("QuickAccess", std::to_string(n), links[n]);
    QStringList visible, order, widths;
    QHeaderView* h = elvFiles->Header();
    for (int i = 0; i < colFolderMark; ++i) {
      visible << (h->isSectionHidden(i) ? QStringLiteral("0") : QStringLiteral("1"));
      order << QString::number(h->visualIndex(i));
      widths << QString::number(h->isSectionHidden(i) ? columnWidths_[static_cast<size_t>(i)] : h->sectionSize(i));
    }
    ini.WriteString("Listview", "Visible", visible.join(QLatin1Char(',')).toStdString());
    ini.WriteString("Listview", "Order", order.join(QLatin1Char(',')).toStdString());
    ini.WriteString("Listview", "Width", widths.join(QLatin1Char(',')).toStdString());
    ini.EndUpdate();
    ini.UpdateFile();
  }
  // Clean-up runs whatever happened to the settings.
  KeepUntakenEdits();
  DeleteTempItems();
  if (CheckoutPending) AskDeleteCheckout();
  TempItems.clear();
  CheckoutItems.clear();
  CheckoutCreated.clear();
}

void TfrmMain::DeleteTempItems() {
  for (const QString& item : TempItems) RemoveItem(item);
  TempItems.clear();
}

void TfrmMain::AskDeleteCheckout() {
  const QString first = CheckoutItems.value(0);
  const QString second = QFileInfo(CheckoutItems.value(1)).fileName();
  const int answer = AskYesNo(ui::St0004 + QLatin1Char(' ') + ShownName(first) + QLatin1Char('\n') + ui::St0005 +
                              QLatin1Char(' ') + ShownName(second));
  // Only what the check-out made goes; links are removed as links, never followed.
  if (answer == QMessageBox::Yes)
    for (const QString& item : CheckoutCreated) RemoveItem(item);
  CheckoutItems.clear();
  CheckoutCreated.clear();
  CheckoutPending = false;
}

// ---- program entry -------------------------------------------------------------------------

namespace {
bool g_startedUp = false;
}  // namespace

int ArchiveManagerMain(int argc, char** argv) {
  IgnoreFileSizeSignal();
  // A fresh copy of the program shows the report of a crashed run.
  if (const int rc = RunCrashReportIfAsked(argc, argv); rc >= 0) return rc;
  TTrackedApplication app(argc, argv);
  InstallExceptionDialog();
  QApplication::setApplicationName(QStringLiteral("Quillpack"));
  SetProgramTitle(QStringLiteral("Quillpack"));
  TextTableInitialization();
  // A termination request (logout, kill) closes the window as the user would. It is caught
  // from the start: one that came while the window was being made would otherwise end the
  // program on the spot and leave its private temporary folder behind.
  CatchTerminationSignals(&app, [] {
    // During start-up (a message shown by the window being made) the window is not closed
    // under its own feet; the start-up ends once it is back.
    if (!g_startedUp) return;
    if (TfrmMain* m = MainWindow()) {
      if (qp::OperationRunning) m->RequestCancel();
      m->close();
    }
    QCoreApplication::quit();
  });
  // The parameters by their bytes (past the options Qt took): a path given by a file manager
  // need not be UTF-8.
  const QStringList params = NameArguments(argc, argv);
  // The window is deleted once the message loop has ended, never from inside it: closed while
  // a question of its own is open, it would otherwise go from under the code that asked.
  auto* main = new TfrmMain(params);
  main->CreateStartForms();
  if (main->HandOverToRunningInstance(params)) {
    // The running instance took the command line: end without showing a window.
    main->EndWithoutClose();
    delete main;
    return 0;
  }
  if (main->Terminated()) return 0;
  if (TerminationRequested()) {
    // Asked to end before the window was shown: it ends as if closed at once.
    delete main;
    TextTableFinalization();
    return 0;
  }
  g_startedUp = true;
  main->show();
  const int rc = app.exec();
  if (TfrmMain* m = MainWindow()) delete m;
  TextTableFinalization();
  return rc;
}

}  // namespace qp
