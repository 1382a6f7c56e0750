// Commands that change entries without adding files or act on the archive file as a whole:
// delete entries, rename an entry, rename, copy, move and delete the archive file, make a
// self-extractor; the decoding of an opened UU-encoded file; and the wiring of the entry
// commands, timers and panes of this share of the window.
#include <sys/stat.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ArchiverProgress.h"
#include "app/Checkout.h"
#include "app/DiscBurner.h"
#include "app/CommandIcons.h"
#include "app/FolderTree.h"
#include "app/ListingCache.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/dialogs/Progress.h"
#include "app/SelViewer.h"
#include "app/CautionWindow.h"
#include "app/View.h"
#include "app/UUEncoder.h"
#include "app/ZipComment.h"
#include "common/ByteNames.h"
#include "common/Browse.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MailClient.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/uue/UUDecode.h"
#include "engine/base/DriverHelpers.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/write/CompBase.h"
#include "platform/fileops.h"
#include "platform/launch.h"
#include "platform/paths.h"

namespace qp {

namespace {

// The types that get the caution window before they are opened: the fixed list, and the
// types this desktop may run when they are opened.
const char* const kUnsafeTypes[] = {
    ".ade", ".adp", ".app", ".asp", ".bas", ".bat", ".cer", ".chm", ".cmd", ".com", ".cpl", ".crt", ".csh", ".exe",
    ".fxp", ".hlp", ".hta", ".inf", ".ins", ".isp", ".its", ".js", ".jse", ".ksh", ".lnk", ".mad", ".maf", ".mag",
    ".mam", ".maq", ".mar", ".mas", ".mat", ".mau", ".mav", ".maw", ".mda", ".mdb", ".mde", ".mdt", ".mdw", ".mdz",
    ".msc", ".msi", ".msp", ".mst", ".ops", ".pcd", ".pif", ".prf", ".prg", ".pst", ".reg", ".scf", ".scr", ".sct",
    ".shb", ".shs", ".tmp", ".url", ".vb", ".vbe", ".vbs", ".vsmacros", ".vss", ".vst", ".vsw", ".ws", ".wsc", ".wsf",
    ".wsh"};

// Desktop entries, scripts and installers of this system: they always get the caution window,
// also when the options' list (which knows only the fixed types) has replaced the one above.
const char* const kDesktopRunTypes[] = {".appimage", ".bin", ".deb", ".desktop", ".jar", ".pl",
                                        ".py",       ".rpm", ".run", ".sh"};

// A program start: "Notepad" (the default viewer of the options) is the desktop's text
// viewer; any other name a program on PATH or a path.
bool StartViewerProgram(const QString& program, const QStringList& args) {
  std::vector<std::string> a;
  // A file name goes to the program as its bytes, UTF-8 or not.
  for (const QString& s : args) a.push_back(NameBytes(s));
  const QString base = QFileInfo(program).fileName();
  if (base.compare(QLatin1String("Notepad"), Qt::CaseInsensitive) == 0 ||
      base.compare(QLatin1String("Notepad.exe"), Qt::CaseInsensitive) == 0) {
    if (a.size() != 1) return false;
    std::vector<std::string> cmd = platform::TextViewerCommand(a.front());
    if (cmd.empty()) return false;
    const std::string exe = cmd.front();
    cmd.erase(cmd.begin());
    return platform::StartProgram(exe, cmd);
  }
  return platform::StartProgram(NameBytes(program), a);
}

// Asks for a text (the window's input box); false when cancelled.
bool InputBox(QWidget* parent, const QString& caption, const QString& prompt, QString& value) {
  QInputDialog box(parent);
  box.setObjectName(QStringLiteral("InputBox"));
  box.setWindowTitle(caption);
  box.setLabelText(prompt);
  box.setTextValue(value);
  if (ExecModal(&box) != QDialog::Accepted) return false;
  value = box.textValue();
  return true;
}

}  // namespace

// ---- wiring --------------------------------------------------------------------------------

void RegisterEntryForms() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterForm(QStringLiteral("TdlgArchiverProgress"), [](QWidget* p) { return new TdlgArchiverProgress(p); });
  RegisterForm(QStringLiteral("TfrmUnsafe"), [](QWidget* p) { return new TfrmUnsafe(p); });
  RegisterForm(QStringLiteral("TfrmSelViewer"), [](QWidget* p) { return new TfrmSelViewer(p); });
  RegisterForm(QStringLiteral("TfrmView"), [](QWidget* p) { return new TfrmView(p); });
  RegisterForm(QStringLiteral("TfrmDvd"), [](QWidget* p) { return new TfrmDvd(p); });
  RegisterForm(QStringLiteral("TfrmZipComment"), [](QWidget* p) { return new TfrmZipComment(p); });
  RegisterForm(QStringLiteral("TfrmCheckout"), [](QWidget* p) { return new TfrmCheckout(p); });
  RegisterForm(QStringLiteral("TfrmUUEncode"), [](QWidget* p) { return new TfrmUUEncode(p); });
}

void TfrmMain::actUueExecute() { ShowOnDemandForm(QStringLiteral("TfrmUUEncode")); }

void TfrmMain::mnuUUEncoder1Click() {
  // The tool item starts with empty fields, whatever archive is open.
  ShowOnDemandForm(QStringLiteral("TfrmUUEncode"), [](QWidget* d) {
    if (auto* f = qobject_cast<TfrmUUEncode*>(d)) f->Tag = 1;
  });
}

bool RunsWhenOpened(const QString& ext) {
  for (const char* t : kDesktopRunTypes)
    if (ext == QLatin1String(t)) return true;
  return false;
}

void TfrmMain::ConnectEntryCommands() {
  RegisterEntryForms();
  if (UnsaveHolder.isEmpty()) {
    for (const char* t : kUnsafeTypes) UnsaveHolder << QString::fromLatin1(t);
    for (const char* t : kDesktopRunTypes) UnsaveHolder << QString::fromLatin1(t);
  }
  seams_.Pause = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
  seams_.OpenWithAssociation = [](const QString& file) { return platform::OpenWithDesktop(NameBytes(file)); };
  seams_.ShellExecuteProgram = &StartViewerProgram;
  seams_.SendMail = [this](const platform::TMailMessage& message, std::function<void()> failed) {
    return StartMailProgram(this, platform::MailArguments(message), std::move(failed));
  };

  // The preview pane's viewers take the place of the placeholder.
  QWidget* holder = pnlPreview->widget();
  auto* layout = qobject_cast<QVBoxLayout*>(holder->layout());
  ATViewer = new TMultiViewer(holder);
  ATViewer->setObjectName(QStringLiteral("ATViewer"));
  SynEdit = new TSourceView(holder);
  SynEdit->setObjectName(QStringLiteral("SynEdit"));
  SynEdit->hide();
  if (QLabel* placeholder = holder->findChild<QLabel*>(QStringLiteral("ATViewer"))) {
    if (layout) layout->removeWidget(placeholder);
    delete placeholder;
  }
  if (layout) {
    layout->addWidget(ATViewer, 1);
    layout->addWidget(SynEdit, 1);
  }
  ATViewer->OnFileLoad = [this] {
    if (ATViewer->Mode() == vmodeMedia) ATViewer->update();
  };
  // The pane's own buttons show the pictures of their ribbon twins.
  auto pane = [this](const char* name, const char* caption, const char* twin) {
    QAction* a = tbPreview->addAction(CommandIcon(QString::fromLatin1(twin)), QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(false);
    return a;
  };
  connect(pane("btnUp", "Zoom In", "rbtnUp"), &QAction::triggered, this, &TfrmMain::btnUpClick);
  connect(pane("btnDown", "Zoom Out", "rbtnDown"), &QAction::triggered, this, &TfrmMain::btnDownClick);
  connect(pane("btnOri", "Normal Size", "rbtnOri"), &QAction::triggered, this, &TfrmMain::btnOriClick);
  QAction* wrap = pane("btnWrap", "Word Wrap", "rbtnWrap");
  wrap->setCheckable(true);
  wrap->setChecked(SettingsIni && SettingsIni->ReadBool("Viewer", "Wrap", false));
  connect(wrap, &QAction::triggered, this, &TfrmMain::btnWrapClick);
  auto* modeButton = new QToolButton(tbPreview);
  modeButton->setObjectName(QStringLiteral("btnModeButton"));
  modeButton->setText(QStringLiteral("View Mode"));
  modeButton->setIcon(CommandIcon(QStringLiteral("rbtnMode")));
  modeButton->setPopupMode(QToolButton::InstantPopup);
  auto* modeMenu = new QMenu(modeButton);
  auto* modes = new QActionGroup(modeMenu);
  const char* modeNames[3][2] = {{"btnAlways", "Always"}, {"btnSmart", "Smart"}, {"btnDisabled", "Disabled"}};
  for (int i = 0; i < 3; ++i) {
    QAction* a = modeMenu->addAction(QString::fromLatin1(modeNames[i][1]));
    a->setObjectName(QString::fromLatin1(modeNames[i][0]));
    a->setCheckable(true);
    modes->addAction(a);
    connect(a, &QAction::triggered, this, [this, i] { SetPreviewMode(i); });
    if (QAction* r = Act(QStringLiteral("rmnu") + QString::fromLatin1(modeNames[i][1]))) {
      r->setCheckable(true);
      connect(r, &QAction::triggered, this, [this, i] { SetPreviewMode(i); });
    }
  }
  connect(modeMenu, &QMenu::aboutToShow, this, &TfrmMain::btnModePopup);
  if (QToolButton* r = RibbonButton(QStringLiteral("rbtnMode")))
    if (r->menu()) connect(r->menu(), &QMenu::aboutToShow, this, &TfrmMain::btnModePopup);
  modeButton->setMenu(modeMenu);
  tbPreview->addWidget(modeButton);
  connect(pane("btnViewerHelp", "Help", "mnuContents"), &QAction::triggered, this,
          [] { ShowHelpTopic(QStringLiteral("Built-In_Text_Viewer.htm")); });
  tbPreview->findChild<QAction*>(QStringLiteral("btnViewerHelp"))->setEnabled(true);
  for (const char* r : {"rbtnUp", "rbtnDown", "rbtnOri", "rbtnWrap"}) {
    QToolButton* b = RibbonButton(QString::fromLatin1(r));
    if (!b) continue;
    const QString twin = QStringLiteral("btn") + QString::fromLatin1(r + 4);
    if (twin == QLatin1String("btnWrap")) {
      b->setCheckable(true);
      connect(b, &QToolButton::clicked, this, [this, wrap](bool on) {
        wrap->setChecked(on);
        btnWrapClick();
      });
    } else {
      connect(b, &QToolButton::clicked, tbPreview->findChild<QAction*>(twin), &QAction::trigger);
    }
  }
  // The pane's close button is the Display preview command.
  class TCloseFilter : public QObject {
  public:
    explicit TCloseFilter(TfrmMain* m) : QObject(m), m_(m) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::Close) return false;
      e->ignore();
      m_->pnlPreviewClose();
      return true;
    }

  private:
    TfrmMain* m_;
  };
  pnlPreview->installEventFilter(new TCloseFilter(this));
  if (auto* tabs = dxRibbon->findChild<QTabBar*>())
    connect(tabs, &QTabBar::currentChanged, this, [this] { dxRibbonTabChanged(); });

  // Timers.
  DKTimer = new QTimer(this);
  DKTimer->setObjectName(QStringLiteral("DKTimer"));
  DKTimer->setInterval(120);
  DKTimer->setSingleShot(true);
  connect(VTimer, &QTimer::timeout, this, &TfrmMain::VTimerTimer);
  connect(DKTimer, &QTimer::timeout, this, &TfrmMain::DKTimerTimer);
  connect(ModTimer, &QTimer::timeout, this, &TfrmMain::ModTimerTimer);
  connect(DropTimer, &QTimer::timeout, this, &TfrmMain::DropTimerTimer);
  connect(elvFiles->Selection(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!BulkSelectionRunning) elvFilesFocusChange();
  });

  // The list's clicks: a folder row opens that folder, a file opens for editing (the click
  // only in single-click mode). One handler decides from the row clicked: opening a folder
  // fills the list anew, and the index no longer names that row afterwards.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(elvFiles->Report()),
                                  static_cast<QAbstractItemView*>(elvFiles->Icons())}) {
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
      if (qp::OperationRunning || !i.isValid() || i.row() >= elvFiles->Model()->rowCount()) return;
      const TZipData* row = elvFiles->Model()->Row(i.row());
      if (row->IsFolderRow()) OpenFolderRow(row->Name);
      else OpenEntryForEditing(false);
    });
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
      if (qp::OperationRunning || !i.isValid() || !SettingsIni || !SettingsIni->ReadBool("Listview", "Hot", false))
        return;
      OpenEntryForEditing(true);
    });
  }
  InstallDragDrop();

  // Commands.
  Command(QStringLiteral("actDel"), [this] { actDelExecute(); });
  Command(QStringLiteral("actRenameFile"), [this] { actRenameFileExecute(); });
  Command(QStringLiteral("actRename"), [this] { actRenameExecute(); });
  Command(QStringLiteral("actCopy"), [this] { actCopyExecute(); });
  Command(QStringLiteral("actMove"), [this] { actMoveExecute(); });
  Command(QStringLiteral("actDelArc"), [this] { actDelArcExecute(); });
  Command(QStringLiteral("actMakeExe"), [this] { actMakeExeExecute(); });
  Command(QStringLiteral("mnuSfx"), [this] { mnuExtractor1Click(); });
  Command(QStringLiteral("actViewer"), [this] { actViewerExecute(); });
  Command(QStringLiteral("actView"), [this] { actViewerExecute(); });
  Command(QStringLiteral("actInstall"), [this] { actInstallExecute(); });
  Command(QStringLiteral("actProp"), [this] { actPropExecute(); });
  Command(QStringLiteral("actPrint"), [this] { actPrintExecute(); });
  Command(QStringLiteral("mnuFileProp"), [this] { TBXItem7Click(); });
  Command(QStringLiteral("actComment"), [this] { actCommentExecute(); });
  Command(QStringLiteral("actCheckout"), [this] { actCheckoutExecute(); });
  Command(QStringLiteral("actUue"), [this] { actUueExecute(); });
  Command(QStringLiteral("mnuUUEncoder"), [this] { mnuUUEncoder1Click(); });
  Command(QStringLiteral("actDvd"), [this] { ShowOnDemandForm(QStringLiteral("TfrmDvd")); });
}

// ---- delete and rename entries -------------------------------------------------------------

void TfrmMain::actDelExecute() {
  const QList<int> selected = elvFiles->SelectedRows();
  if (selected.isEmpty() || OpenArchiveName().isEmpty()) {
    ShowError(ui::St0063);
    return;
  }
  if (elvFiles->FocusedRow() < 0) elvFiles->SetFocusedRow(selected.first());
  if (AskYesNo(ui::St0064) != QMessageBox::Yes) return;
  // A 7z archive deletes through the 7-Zip driver.
  const QString archive = OpenArchiveName();
  if (IsSevenZipArchive(archive)) {
    SevenZipDelete();
    return;
  }
  // Sets spread over several files are not updated.
  const TArcType type = doc_->ArcDir1->ArcType();
  if (type == atZipMV || type == atZipDS) return;
  TCompBase* writer = EntryWriter(type);
  if (!writer) {
    ShowError(ui::St0030);
    return;
  }
  // The writer keeps the archive comment through the rewrite.
  elvFiles->setCursor(Qt::WaitCursor);
  writer->SetArchiveFile(NameBytes(archive));
  const std::vector<std::string> saved = writer->FileSpec();
  writer->SetFileSpec({});
  writer->SetExcludeSpec({});
  // The path box shows the folder without a leading "/" ("docs/"), the top level as "/".
  QString folder = edtPath->text();
  if (folder.startsWith(QLatin1Char('/'))) folder.remove(0, 1);
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  // Each row's masks name that row only: the characters of a mask in a stored name stand for
  // themselves. The writer keeps a limited number of masks, so a longer selection goes to it
  // whole as the selection's own test, and the archive is rewritten once, not once for each
  // hundred names.
  std::vector<std::string> masks;
  bool beyond = false;  // masks past what the writer keeps
  const auto add = [&masks, &beyond](std::initializer_list<std::string> more) {
    if (beyond || masks.size() + more.size() > MaxSpecMasks) beyond = true;
    else masks.insert(masks.end(), more);
  };
  const auto unfilter = OnScopeExit([writer] { writer->DeleteAlso = nullptr; });
  // The masks are stored names: the add dialog's relative mode would put its folder in front
  // of every name without one, and the delete would find nothing. The next add keeps its mode.
  const TStoredDirNames storedMode = writer->StoredDirNames();
  const auto restoreMode = OnScopeExit([writer, storedMode] { writer->SetStoredDirNames(storedMode); });
  writer->SetStoredDirNames(sdRelative);
  for (int r : selected) {
    const TZipData* row = elvFiles->Model()->Row(r);
    if (row->IsFolderRow()) {
      const std::string name = EscapedMask(NameBytes(folder + row->Name));
      add({name + "/*", name + "/"});
    } else if (!row->StoredName.isEmpty()) {
      // The entry's own name: the "*" of an encrypted entry is no part of it.
      add({EscapedMask(NameBytes(row->StoredName))});
    }
  }
  if (beyond) writer->DeleteAlso = SelectionFilter();
  // The writer deletes what the masks name.
  writer->SetSwitch(swDelete);
  writer->SetTempDir(NameBytes(TempFolder));
  ApplicationBusy();
  // A delete the archive cannot take says why (the archive is as it was).
  if (!masks.empty()) RunWriter(*writer, masks);
  ApplicationWaiting();
  // The writer's own file masks come back for the next add.
  writer->SetFileSpec(saved);
  ListAgainInFolderShown(archive);
  DisplayTotals(0);
  elvFiles->unsetCursor();
}

void TfrmMain::ListAgainInFolderShown(const QString& archive) {
  // The archive is listed again from the top of its tree.
  const QString shown = SelectedTreeFolder;
  FolderFilterActive = false;
  SelectedTreeFolder.clear();
  RefreshList(archive);
  // The user stays in the folder shown, or the nearest one above it that still exists.
  if (tbPath->isVisibleTo(this) && shown != kRootMark) {
    QStringList parts = SplitFolderPath(shown);
    while (!parts.isEmpty() && SelectedTreeFolder != parts.join(QLatin1Char('/')) + QLatin1Char('/')) {
      edtPath->setText(parts.join(QLatin1Char('/')) + QLatin1Char('/'));
      GoToFolder(edtPath->text());
      if (SelectedTreeFolder != edtPath->text()) parts.removeLast();
    }
    if (parts.isEmpty()) edtPath->setText(QStringLiteral("/"));
  }
}

void TfrmMain::actRenameFileExecute() {
  // Large zip archives are not rewritten for a rename.
  if (doc_->ArcDir1->ArcType() == atZip && (ListingZip64 || doc_->ListedEntryCount >= 65536)) {
    ShowError(ui::St0120);
    return;
  }
  const QList<int> selected = elvFiles->SelectedRows();
  if (selected.isEmpty() || OpenArchiveName().isEmpty()) {
    ShowError(ui::St0121);
    return;
  }
  // The focused entry is the one renamed; a folder row is not.
  if (elvFiles->FocusedRow() < 0) elvFiles->SetFocusedRow(selected.first());
  const TZipData* row = elvFiles->Model()->Row(elvFiles->FocusedRow());
  if (row->IsFolderRow()) {
    ShowError(ui::St0121);
    return;
  }
  // An encrypted entry (its name marked with "*") keeps its name.
  const QString oldName = row->StoredName;
  if (row->Name.endsWith(QLatin1Char('*'))) {
    ShowError(ui::St0122);
    return;
  }
  QString answer = row->Name;
  if (!InputBox(this, QStringLiteral("Rename file"), row->Name, answer) || answer.isEmpty()) return;
  // A name stays in its folder: no separator of either kind (the writer takes a backslash for one),
  // and no name that stands for a folder.
  if (answer.contains(QLatin1Char('/')) || answer.contains(QLatin1Char('\\')) || answer == QLatin1String(".") ||
      answer == QLatin1String("..")) {
    ShowError(FillText(kBadEntryName, answer));
    return;
  }
  const QString newName = row->Path + answer;
  if (newName == oldName) return;
  // The new name must not be taken in the folder, by an entry or by a folder: two entries
  // of one name, or a file beside a folder of its name, cannot both be extracted.
  QStringList names;
  if (cache_ && cache_->Path == OpenArchiveName() && !cache_->Recording)
    for (const TEntryView& e : cache_->Entries) names.append(e.Name);
  TFileListModel* rows = elvFiles->Model();
  for (int r = 0; r < rows->Count(); ++r) {
    const TZipData* other = rows->Row(r);
    names.append(other->IsFolderRow() ? row->Path + other->Name + QLatin1Char('/')
                                      : (other->StoredName.isEmpty() ? other->Path + other->Name : other->StoredName));
  }
  const QString asFolder = newName + QLatin1Char('/');
  for (const QString& n : names)
    if (n == newName || n.startsWith(asFolder)) {
      ShowError(QString(ui::St0123).replace(QLatin1String("%s"), answer));
      return;
    }
  // The archive is rewritten with the entry renamed; its comment stays.
  if (TCompBase* writer = EntryWriter(doc_->ArcDir1->ArcType())) {
    writer->SetArchiveFile(NameBytes(OpenArchiveName()));
    try {
      writer->RenameEntries({{NameBytes(oldName), NameBytes(newName)}});
    } catch (...) {
    }
  }
  RefreshList(OpenArchiveName());
}

// ---- the archive file ----------------------------------------------------------------------

void TfrmMain::actRenameExecute() {
  ApplicationBusy();
  const QString archive = OpenArchiveName();
  const QFileInfo fi(archive);
  QString answer = fi.fileName();
  if (!archive.isEmpty() && InputBox(this, ui::St0090, fi.fileName(), answer) && !answer.isEmpty()) {
    const QString target = fi.path() + QLatin1Char('/') + answer;
    // Renamed inside its own folder, and never over another file.
    if (answer.contains(QLatin1Char('/')) || answer == QLatin1String(".") || answer == QLatin1String("..")) {
      ShowError(QString(ui::St0123).replace(QLatin1String("%s"), answer));
    } else if (!platform::RenameNoReplace(NameBytes(archive), NameBytes(target))) {
      const int e = errno;
      ShowError(e == EEXIST ? QString(ui::St0123).replace(QLatin1String("%s"), answer)
                            : QString::fromLocal8Bit(strerror(e)) + QStringLiteral(": ") + ShownName(target));
    } else {
      FollowMovedArchive(archive, target);
      RefreshList(target);
      SetCaption(CaptionWithArchive(OpenArchiveName()));
    }
  }
  ApplicationWaiting();
}

namespace {

// Copy or move of the archive file into a folder the user picks.
void CopyOrMoveArchive(TfrmMain* main, bool move) {
  const QString archive = main->OpenArchiveName();
  if (archive.isEmpty()) return;
  const QString name = QFileInfo(archive).fileName();
  TfrmBrowse browse(main);
  const QString word = move ? ui::St0105 : ui::St0103;
  browse.setWindowTitle(word);
  browse.lblTitle->setText(word + QStringLiteral(" \"") + ShownName(name) + QStringLiteral("\" ") + ui::St0104);
  if (ExecModal(&browse) != QDialog::Accepted) return;
  // The picker shows names that are not UTF-8 with U+FFFD; the folder is the one on disk.
  const QString folder = NameOnDisk(browse.lblPath->Caption());
  if (folder.isEmpty()) return;
  // Its own folder: a copy or move onto itself would delete the archive to replace it.
  const QString target = AddBackslashW(folder) + name;
  struct stat a {}, b {};
  if (::stat(NameBytes(archive).c_str(), &a) == 0 && ::stat(NameBytes(target).c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    ShowError(FillText(kSameFile, ShownName(target)));
    return;
  }
  // The copy asks before it replaces a file.
  if (!move) {
    ShellCopyFiles(NameBytes(archive), NameBytes(folder));
  } else if (ShellMoveFiles(NameBytes(archive), NameBytes(folder)) && !NameExists(archive) && NameExists(target)) {
    // The window, and the edit watch, follow the archive to its new place.
    main->FollowMovedArchive(archive, target);
    main->RefreshList(target);
  }
}

}  // namespace

void TfrmMain::actCopyExecute() { CopyOrMoveArchive(this, false); }

void TfrmMain::actMoveExecute() { CopyOrMoveArchive(this, true); }

void TfrmMain::actDelArcExecute() {
  const QString archive = OpenArchiveName();
  if (archive.isEmpty()) return;
  if (ShowMessageBox(ui::St0102 + QStringLiteral("\n") + ShownName(archive), QMessageBox::Warning,
                     QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  actCloseExecute();
  if (!platform::MoveToTrash(NameBytes(archive)))
    ShowError(QStringLiteral("The archive could not be moved to the trash: ") + ShownName(archive));
}

QString TfrmMain::SfxBuilderPath() const {
  return AddBackslashW(QString::fromStdString(ProgramFolder())) + QStringLiteral("qpsfx");
}

void TfrmMain::actMakeExeExecute() {
  const QString archive = OpenArchiveName();
  if (archive.isEmpty()) return;
  if (doc_->ArcDir1->ArcType() == atZip && !IsSevenZipArchive(archive)) {
    if (!seams_.ShellExecuteProgram(SfxBuilderPath(), {archive})) ShowError(ui::St0096);
  } else if (archive.endsWith(QLatin1String(".7z"))) {
    SevenZipMakeSfx();
  } else {
    // The command is offered for every type with a stub, but the builder takes zip and 7z only.
    ShowMessageBox(QStringLiteral("Only zip and 7z archives can be made into a self-extracting file."),
                   QMessageBox::Information, QMessageBox::Ok);
  }
}

void TfrmMain::mnuExtractor1Click() {
  if (!seams_.ShellExecuteProgram(SfxBuilderPath(), {})) ShowError(ui::St0101);
}

// ---- UU-encoded files ----------------------------------------------------------------------

void TfrmMain::DoUueDecode() {
  // Only an entry that is no archive itself is decoded.
  const std::string current = doc_->ArcDir1->CurrentFileName();
  if (current.empty()) return;
  const std::string ext = QFileInfo(QString::fromStdString(current)).suffix().isEmpty()
                              ? std::string()
                              : "." + QFileInfo(QString::fromStdString(current)).suffix().toStdString();
  if (IndexOfArchiveExt(ext) > 0) return;
  ProgressBar1->show();
  ApplicationBusy();
  const QString encoded = OpenArchiveName();
  QString decoded;
  // The encoded file decodes into the temporary folder.
  if (TUnBase* x = EntryExtractor(atUUE, etPreview)) {
    x->SetArchiveFile(NameBytes(encoded));
    x->SetExtractDir(NameBytes(AddBackslashW(TempFolder)));
    x->SetFileSpec({"*"});
    try {
      x->Extract();
      decoded = NameText(x->CurrentFileName());
    } catch (...) {
    }
  }
  // A decoded file is listed in place of the encoded one and removed at the end.
  if (!decoded.isEmpty()) {
    if (QFileInfo(decoded).isRelative()) decoded = AddBackslashW(TempFolder) + decoded;
    if (NameIsFile(decoded)) {
      if (!TempItems.contains(decoded)) TempItems.append(decoded);
      RefreshList(decoded);
      repaint();
    }
  }
  ProgressBar1->hide();
  ApplicationWaiting();
}

void TfrmMain::UUEncode1Activate(const QString& outFileName) {
  ProgressBar1->show();
  ApplicationBusy();
  const QString line = ui::St0119 + QStringLiteral(" \"") + QFileInfo(outFileName).fileName() + QLatin1Char('"');
  if (QPlainTextEdit* log = OutputMemo()) log->setPlainText(line);
}

}  // namespace qp
