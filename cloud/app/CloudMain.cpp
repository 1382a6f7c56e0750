/*
 * Runs the main window: it connects one of four cloud clients for a profile, shows the drive as a
 * folder tree and a file list, and transfers, creates and deletes items. Connect loads the
 * client's item tree and flattens it into path lists; the folder tree is built from these, and a
 * change of its current node fills the file list. Operations run between Busy and Waiting, with
 * their work inside Guarded, which turns exceptions into a message. Rows and list entries hold
 * plain pointers into the client's item tree, so they must be dropped whenever that tree goes.
 */
#include "cloud/app/CloudMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <climits>

#include "cloud/BoxNet.h"
#include "cloud/DropBox.h"
#include "cloud/GDrive.h"
#include "cloud/SkyDrive.h"
#include "cloud/app/CloudDialogs.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"

namespace qp::cloud {

// Called from the constructor for each client, so it has to be set before a window is created.
std::function<void(TCloudStorageWin&, int)> TfrmCloudMain::ClientSetup;

namespace {

// What a tree node carries: its index in FFolderList or -1, its full path without "<root>\", and
// its own piece. Both texts are in the encoded form of PathPiece, unlike the text that is shown.
enum { kIndexRole = Qt::UserRole, kFullPathRole, kPathRole };

// Tree nodes sort by their own name, ignoring case.
class TNodeItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& o) const override {
    return QString::compare(text(0), o.text(0), Qt::CaseInsensitive) < 0;
  }
};

// A file list row with the keys its columns sort by.
class TRowItem : public QTreeWidgetItem {
 public:
  // Sorting uses these values and not the shown texts, by which "1,000" would come before "9".
  TRowKeys Keys;
  // Belongs to the client's item tree; the row does not own it.
  TCloudItem* Item = nullptr;
  // The cast relies on the file list holding no rows but TRowItem.
  bool operator<(const QTreeWidgetItem& o) const override {
    const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
    return RowLess(Keys, static_cast<const TRowItem&>(o).Keys, col);
  }
};

QIcon Light(const QColor& c) {
  QPixmap p(12, 12);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(c);
  g.setPen(c.darker());
  g.drawEllipse(1, 1, 10, 10);
  return QIcon(p);
}

// The selected rows in list order, taken before an operation starts: its requests serve the
// event loop, and a click in the tree or the list meanwhile must not change what it works on.
struct TChosenRow {
  // Points into the client's item tree, so it is valid until that tree is loaded again.
  TCloudItem* Item;
  QString Shown;
  bool Folder;
};
// Copies what an operation needs out of the rows, because the rows themselves are deleted when
// another folder is selected.
std::vector<TChosenRow> ChosenRows(const QTreeWidget* Files) {
  std::vector<TChosenRow> out;
  for (int i = 0; i < Files->topLevelItemCount(); ++i) {
    const auto* row = static_cast<const TRowItem*>(Files->topLevelItem(i));
    if (row->isSelected()) out.push_back({row->Item, row->Keys.Text[0], row->Keys.Folder});
  }
  return out;
}

// The whole text must be a number: "12x", an empty text and a value out of range all give 0.
int64_t ToInt64(const std::string& s) {
  try {
    size_t used = 0;
    const long long v = std::stoll(s, &used);
    return used == s.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// The widgets come before the clients, since the clients' callbacks work on them.
TfrmCloudMain::TfrmCloudMain(const QStringList& Args, const std::string& SettingsFile, QWidget* Parent)
    : QMainWindow(Parent), FSettings(std::make_unique<TUnicodeIniFile>(SettingsFile)), FSettingsFile(SettingsFile),
      FArgs(Args) {
  setObjectName(QStringLiteral("frmCloudMain"));
  setWindowTitle(QStringLiteral("Quillpack Cirrovane"));
  // Errors and questions stand on this window.
  qp::SetMainForm(this);
  // The first argument may name a file to upload. Its absolute name is kept, so that it does not
  // depend on the working directory later.
  if (!Args.isEmpty() && NameIsFile(Args[0])) FLoadN = NameBytes(AbsoluteName(Args[0]));
  BuildUi();
  MakeClients();
}

TfrmCloudMain::~TfrmCloudMain() {
  // Rows point into the clients' trees: drop them first.
  FFiles->clear();
}

// The order of the push_back calls must match TServiceIndex: FClients is indexed by it, and
// SetHosts and ShowQuota cast each client to its class on that ground.
void TfrmCloudMain::MakeClients() {
  auto drop = std::make_unique<TCldDropBox>();
  auto gdrive = std::make_unique<TCldGDrive>();
  gdrive->App().SetCallBackPort(8889);
  auto sky = std::make_unique<TCldSkyDrive>();
  auto box = std::make_unique<TCldBoxNetDrive>();
  box->App().SetCallBackPort(8888);
  FClients.push_back(std::move(drop));
  FClients.push_back(std::move(gdrive));
  FClients.push_back(std::move(sky));
  FClients.push_back(std::move(box));
  for (size_t i = 0; i < FClients.size(); ++i) {
    TCloudStorageWin& c = *FClients[i];
    // Tokens are kept under the settings file's name plus a section, which Connect sets per
    // profile.
    c.PersistTokens().SetKey(FSettingsFile);
    // The flag tells OnAuthFormClose that the sign-in succeeded. The tokens are saved here because
    // Connect reads them back after DoAuth.
    c.OnReceivedAccessToken = [this](TCloudBase* sender) {
      FAuthenticated = true;
      if (auto* s = dynamic_cast<TCloudStorage*>(sender)) s->SaveTokens();
    };
    // A sign-in form closed before a token arrived leaves the window disconnected; after a token,
    // closing it changes nothing.
    c.OnAuthFormClose = [this](TCloudBase*) {
      if (!FAuthenticated) DoDisconnect();
    };
    c.OnUploadProgress = [this](TCloudBase*, const std::string&, int64_t p, int64_t t) { Progress(p, t); };
    c.OnDownloadProgress = c.OnUploadProgress;
    // Runs last, so the hook can replace any of the callbacks set above.
    if (ClientSetup) ClientSetup(c, int(i));
  }
}

// Connect calls this each time, so changed settings apply from the next connection on. The entries
// are named after the Provider value, such as "DropboxKey" and "GDriveSecret".
void TfrmCloudMain::SetCredentials() {
  // The application's registrations are settings: none is built in.
  for (int i = 0; i < 4; ++i) {
    const std::string p = ServiceTexts(i).Provider;
    FClients[size_t(i)]->App().SetKey(FSettings->ReadString("Credentials", p + "Key", ""));
    FClients[size_t(i)]->App().SetSecret(FSettings->ReadString("Credentials", p + "Secret", ""));
  }
  SetHosts();
}

void TfrmCloudMain::SetHosts() {
  // The services' addresses and the trust anchors are settings too ([Hosts]); a missing key
  // keeps the service's own host and the system's certificate store.
  auto host = [this](const std::string& key, const std::string& current) {
    // An entry that is present but empty counts as missing.
    const std::string v = FSettings->ReadString("Hosts", key, "");
    return v.empty() ? current : v;
  };
  auto& drop = static_cast<TCldDropBox&>(*FClients[svDropbox]);
  drop.ApiHost = host("DropboxApiHost", drop.ApiHost);
  drop.ContentHost = host("DropboxContentHost", drop.ContentHost);
  drop.AuthHost = host("DropboxAuthHost", drop.AuthHost);
  auto& gdrive = static_cast<TCldGDrive&>(*FClients[svGDrive]);
  gdrive.SetApiHost(host("GDriveApiHost", gdrive.ApiHost()));
  gdrive.AccountsHost = host("GDriveAccountsHost", gdrive.AccountsHost);
  auto& sky = static_cast<TCldSkyDrive&>(*FClients[svOneDrive]);
  sky.SetApiHost(host("OneDriveApiHost", sky.ApiHost()));
  sky.AuthHost = host("OneDriveAuthHost", sky.AuthHost);
  auto& box = static_cast<TCldBoxNetDrive&>(*FClients[svBox]);
  box.SetApiHost(host("BoxDriveApiHost", box.ApiHost()));
  box.WebHost = host("BoxDriveWebHost", box.WebHost);
  for (auto& c : FClients) c->SetCAFile(host("CAFile", c->CAFile()));
}

// Creates the actions first, since the menus, the tool bar and the file list's context menu share
// them. What changes a drive starts disabled, and ShowActions enables it once a drive is
// connected.
void TfrmCloudMain::BuildUi() {
  // The object name is the key that Action() looks up. ShowActions uses the result without a null
  // test, so an action renamed here must be renamed there too.
  auto add = [this](const char* name, const char* caption, QStyle::StandardPixmap icon) {
    auto* a = new QAction(style()->standardIcon(icon), QString::fromLatin1(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QAction* actClouds = add("actClouds", "Clouds", QStyle::SP_FileDialogDetailedView);
  QAction* actExit = add("mnuClose", "Exit", QStyle::SP_DialogCloseButton);
  actExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  QAction* actDisco = add("actDisco", "Disconnect", QStyle::SP_BrowserStop);
  QAction* actDownload = add("actDownload", "Download", QStyle::SP_ArrowDown);
  QAction* actUpload = add("actUpload", "Upload", QStyle::SP_ArrowUp);
  QAction* actNewFolder = add("actNewFolder", "New Folder", QStyle::SP_FileDialogNewFolder);
  QAction* actDelete = add("actDelete", "Delete", QStyle::SP_TrashIcon);
  QAction* actHelp = add("actHelp", "Help", QStyle::SP_DialogHelpButton);
  QAction* actContent = add("mnuContent", "Content", QStyle::SP_DialogHelpButton);
  QAction* actAbout = add("mnuAbout", "About", QStyle::SP_MessageBoxInformation);
  for (QAction* a : {actDisco, actDownload, actUpload, actNewFolder, actDelete}) a->setEnabled(false);
  connect(actClouds, &QAction::triggered, this, [this] { actCloudsExecute(); });
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  connect(actDisco, &QAction::triggered, this, [this] { DoDisconnect(); });
  connect(actDownload, &QAction::triggered, this, [this] { actDownloadExecute(); });
  connect(actUpload, &QAction::triggered, this, [this] { actUploadExecute(); });
  connect(actNewFolder, &QAction::triggered, this, [this] { actNewFolderExecute(); });
  connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
  connect(actAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });

  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->addAction(actClouds);
  file->addAction(actExit);
  QMenu* actions = menuBar()->addMenu(QStringLiteral("Actions"));
  actions->addActions({actDisco, actDownload, actUpload, actNewFolder, actDelete});
  QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
  help->addAction(actContent);
  help->addAction(actAbout);
  actContent->setEnabled(false);  // no help file ships with the companion
  actHelp->setEnabled(false);

  FMainBar = addToolBar(QStringLiteral("Main"));
  FMainBar->setObjectName(QStringLiteral("tbMain"));
  FMainBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  FMainBar->setMovable(false);
  FProfileMenu = new QMenu(this);
  FProfileMenu->setObjectName(QStringLiteral("popClouds"));
  static const char* kNew[] = {"New Box", "New Dropbox", "New Google Drive", "New OneDrive"};
  // Runs parallel to kNew: entry i is the service that caption i creates.
  static const int kNewService[] = {svBox, svDropbox, svGDrive, svOneDrive};
  for (int i = 0; i < 4; ++i) {
    QAction* a = FProfileMenu->addAction(QString::fromLatin1(kNew[i]));
    const int service = kNewService[i];
    connect(a, &QAction::triggered, this, [this, service] { NewProfile(service); });
  }
  // The entries below this separator are the profiles, rebuilt each time the menu opens; those
  // above it stay.
  FProfileSeparator = FProfileMenu->addSeparator();
  connect(FProfileMenu, &QMenu::aboutToShow, this, [this] { ProfileMenuEntries(); });
  auto* clouds = new QToolButton(FMainBar);
  clouds->setObjectName(QStringLiteral("btnClouds"));
  clouds->setText(QStringLiteral("Cloud Profiles"));
  clouds->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  clouds->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  clouds->setPopupMode(QToolButton::InstantPopup);
  clouds->setMenu(FProfileMenu);
  FMainBar->addWidget(clouds);
  FMainBar->addActions({actDisco, actDownload, actUpload, actNewFolder, actDelete, actHelp});

  addToolBarBreak();
  FPathBar = addToolBar(QStringLiteral("Path"));
  FPathBar->setObjectName(QStringLiteral("tbPath"));
  FPathBar->setMovable(false);
  QAction* up = FPathBar->addAction(style()->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral("Up"));
  connect(up, &QAction::triggered, this, [this] { UpClick(); });
  FPath = new QLineEdit(FPathBar);
  FPath->setObjectName(QStringLiteral("edtPath"));
  FPath->setReadOnly(true);
  FPathBar->addWidget(FPath);
  QAction* all = FPathBar->addAction(QStringLiteral("Select All"));
  QAction* none = FPathBar->addAction(QStringLiteral("Select None"));
  connect(all, &QAction::triggered, this, [this] {
    if (FFiles->topLevelItemCount()) FFiles->selectAll();
    FFiles->setFocus();
  });
  connect(none, &QAction::triggered, this, [this] {
    if (FFiles->topLevelItemCount()) FFiles->clearSelection();
    FFiles->setFocus();
  });

  auto* split = new QSplitter(this);
  FTree = new QTreeWidget(split);
  FTree->setObjectName(QStringLiteral("vstTree"));
  FTree->setHeaderHidden(true);
  FFiles = new QTreeWidget(split);
  FFiles->setObjectName(QStringLiteral("elvFiles"));
  FFiles->setRootIsDecorated(false);
  FFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FFiles->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Modified"),
                           QStringLiteral("Size"), QStringLiteral("FM")});
  FFiles->setColumnWidth(0, 140);
  FFiles->setColumnWidth(1, 90);
  FFiles->setColumnWidth(2, 105);
  FFiles->setColumnWidth(3, 80);
  // The column holds the "0" or "10" that marks folders and files; it is kept for sorting and not
  // shown.
  FFiles->setColumnHidden(4, true);
  FFiles->header()->setSectionsClickable(true);
  FFiles->setContextMenuPolicy(Qt::ActionsContextMenu);
  // With ActionsContextMenu the list's own actions form its context menu.
  FFiles->addActions({actDownload, actNewFolder, actDelete});
  split->addWidget(FTree);
  split->addWidget(FFiles);
  split->setStretchFactor(1, 1);
  split->setSizes({170, 430});
  setCentralWidget(split);
  // The one path by which the file list follows the tree: the Up button, a double click and
  // LoadDrive merely set the current node.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { FolderChanged(); });
  connect(FFiles->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
  connect(FFiles, &QTreeWidget::itemDoubleClicked, this, [this] { FileDoubleClicked(); });

  FLight = new QLabel(this);
  FLight->setPixmap(Light(Qt::green).pixmap(12, 12));
  FStatus = new QLabel(this);
  FStatus->setObjectName(QStringLiteral("lblStatus"));
  FProgress = new QProgressBar(this);
  FProgress->setMaximumWidth(160);
  FProgress->setVisible(false);
  statusBar()->addWidget(FLight);
  statusBar()->addWidget(FStatus, 1);
  statusBar()->addPermanentWidget(FProgress);
  // While a listing or a transfer runs: a drive that lists for hours, or a slow transfer, can
  // be stopped without closing the program.
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FCancel->setObjectName(QStringLiteral("btnCancel"));
  FCancel->setVisible(false);
  statusBar()->addPermanentWidget(FCancel);
  // FCancelPressed marks a cancel by the user, as opposed to one made by closing the window;
  // actDeleteExecute asks for it afterwards.
  connect(FCancel, &QPushButton::clicked, this, [this] {
    if (!FBusy || !FStorage) return;
    FCancelPressed = true;
    FStorage->Cancel();
  });
  move(137, 154);
  resize(600, 400);
}

// Null when no action has that object name.
QAction* TfrmCloudMain::Action(const QString& Name) const { return findChild<QAction*>(Name); }
bool TfrmCloudMain::Connected() const { return FConnected; }
QString TfrmCloudMain::StatusText() const { return FStatus->text(); }
QString TfrmCloudMain::PathText() const { return FPath->text(); }
std::string TfrmCloudMain::PathBox() const { return FPathKey; }
int TfrmCloudMain::FileRowCount() const { return FFiles->topLevelItemCount(); }
// Row must be below FileRowCount(), as the item is used without a test.
QString TfrmCloudMain::FileRowText(int Row, int Column) const { return FFiles->topLevelItem(Row)->text(Column); }
// Asks for visibility relative to this window, so the answer does not depend on the window itself
// being shown.
bool TfrmCloudMain::ProgressVisible() const { return FProgress->isVisibleTo(const_cast<TfrmCloudMain*>(this)); }

// Arguments two and three are left and top and take precedence over the saved position, in which
// case the saved size is not applied either. One that is missing or no number counts as 100: with
// "300" alone the window goes to 300, 100.
void TfrmCloudMain::ShowAtStart() {
  if (FArgs.size() >= 2) {
    bool okLeft = false, okTop = false;
    const int left = FArgs[1].toInt(&okLeft);
    const int top = FArgs.size() >= 3 ? FArgs[2].toInt(&okTop) : 0;
    MoveFrameTo(this, QPoint(okLeft ? left : 100, okTop ? top : 100));
  } else if (FSettings->SectionExists("Position")) {
    resize(FSettings->ReadInteger("Position", "MainWidth", 600), FSettings->ReadInteger("Position", "MainHeight", 400));
    MoveFrameTo(this, QPoint(FSettings->ReadInteger("Position", "MainLeft", 100),
                             FSettings->ReadInteger("Position", "MainTop", 100)));
  }
  show();
}

// Also reached from EndOnTerminationRequest, so a termination request saves the window's position
// as well.
void TfrmCloudMain::closeEvent(QCloseEvent* e) {
  // Closing ends a transfer in work: a service gone quiet must not keep the program running
  // unseen (the partial download goes).
  if (FBusy && FStorage) FStorage->Cancel();
  FSettings->BeginUpdate();
  FSettings->WriteInteger("Position", "MainTop", y());
  FSettings->WriteInteger("Position", "MainLeft", x());
  FSettings->WriteInteger("Position", "MainWidth", frameGeometry().width());
  FSettings->WriteInteger("Position", "MainHeight", frameGeometry().height());
  FSettings->EndUpdate();
  QMainWindow::closeEvent(e);
}

// Cancels before closing, so that the transfer in work can end. The explicit exit ends the event
// loop even when closing the window does not.
void TfrmCloudMain::EndOnTerminationRequest() {
  if (FBusy && FStorage) FStorage->Cancel();
  close();
  QCoreApplication::exit(0);
}

// May be called while already busy: an upload reconnects before its own Waiting. Override cursors
// stack, so the cursor is set on the first call only, matching the single restore in Waiting.
void TfrmCloudMain::Busy() {
  if (!FBusy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A cancel left over from the last operation would stop the new one. Within a running
    // operation it must stay, hence the test for the first call.
    for (auto& c : FClients) c->ClearCancel();
    FCancelPressed = false;
  }
  FCancel->setVisible(true);
  FBusy = true;
  FLight->setPixmap(Light(Qt::red).pixmap(12, 12));
  menuBar()->setEnabled(false);
  FMainBar->setEnabled(false);
  FPathBar->setEnabled(false);
  // The tree and the list stay enabled during an operation, so the actions themselves have to be
  // disabled to cover the list's context menu.
  ShowActions();
}

// Harmless when repeated: the cursor is restored only if FBusy was set, so Guarded and its caller
// may both call it.
void TfrmCloudMain::Waiting() {
  if (FBusy) QApplication::restoreOverrideCursor();
  FBusy = false;
  FLight->setPixmap(Light(Qt::green).pixmap(12, 12));
  menuBar()->setEnabled(true);
  FMainBar->setEnabled(true);
  FPathBar->setEnabled(true);
  FProgress->setVisible(false);
  FCancel->setVisible(false);
  ShowActions();
}

void TfrmCloudMain::ShowActions() {
  for (const char* n : {"actDisco", "actDownload", "actUpload", "actNewFolder", "actDelete"})
    Action(QString::fromLatin1(n))->setEnabled(FConnected && !FBusy);
}

void TfrmCloudMain::DoConnect() {
  FConnected = true;
  ShowActions();
}

// Resets the view and the sign-in flag; stored tokens are not erased and FStorage keeps its
// client. The path is cleared after the tree, because a change of the tree's current node writes
// the path through FolderChanged.
void TfrmCloudMain::DoDisconnect() {
  FAuthenticated = false;
  FTree->clear();
  FFiles->clear();
  FConnected = false;
  ShowActions();
  FPath->clear();
  FPathKey.clear();
  FStatus->clear();
}

// Work may stop at any step, so callers that must know whether it finished set a local flag at its
// end.
void TfrmCloudMain::Guarded(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const ECloudCancelled&) {
    // Cancelled by the user, or because the program is ending: nothing to report.
    FProgress->setVisible(false);
    Waiting();
  } catch (const std::exception& e) {
    FProgress->setVisible(false);
    // The busy state ends before the message appears, so the dialog does not stand under the wait
    // cursor over disabled menus.
    Waiting();
    ShowError(QString::fromStdString(e.what()));
  }
}

// Rebuilds the profile part of the menu from the settings and returns the captions without the
// doubled "&". The loop walks a copy of the action list, so removing entries does not shift its
// indexes.
QStringList TfrmCloudMain::ProfileMenuEntries() {
  const QList<QAction*> all = FProfileMenu->actions();
  for (int i = int(all.indexOf(FProfileSeparator)) + 1; i < all.size(); ++i) {
    FProfileMenu->removeAction(all[i]);
    // Deleted later, not at once, since an action may still be delivering a signal.
    all[i]->deleteLater();
  }
  std::vector<std::string> names = FSettings->ReadSections();
  std::sort(names.begin(), names.end());
  QStringList out;
  for (const auto& s : ProfileSections(names)) {
    const QString caption = QString::fromStdString(s);
    // A menu takes "&" for a shortcut mark: "Tom & Jerry" showed as "Tom  Jerry".
    QAction* a = FProfileMenu->addAction(QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
    connect(a, &QAction::triggered, this, [this, s] { ProfileItemClick(s); });
    out << caption;
  }
  return out;
}

// The section is written before connecting, so the profile stays in the settings even when the
// sign-in fails. With "Cloud 1" and "Cloud 2" taken, Box gives "Cloud 3 (Box)".
void TfrmCloudMain::NewProfile(int Index) {
  const std::string section = NewProfileName(FSettings->ReadSections()) + ServiceTexts(Index).Suffix;
  FSettings->WriteString(section, "Provider", ServiceTexts(Index).Provider);
  Connect(Index, section);
}

void TfrmCloudMain::ProfileItemClick(const std::string& Caption) {
  // One service per profile: a word of another service in the profile's name must not hand
  // this profile's tokens to that service.
  const int index = ProfileService(Caption, FSettings->ReadString(Caption, "Provider", ""));
  // A section that names no service gives -1, and the click does nothing.
  if (index >= 0) Connect(index, Caption);
}

// Drops the old view, then loads the drive with stored tokens, or signs in first when those do not
// pass. FConnected is set at the end of LoadDrive, so an error before that leaves the window
// empty, while one in the quota query leaves the drive usable.
void TfrmCloudMain::Connect(int Index, const std::string& Section) {
  Busy();
  DoDisconnect();
  FServiceIndex = Index;
  FProfileSection = Section;
  // The entries point into an item tree that is about to be replaced.
  FFolderList.clear();
  FFileList.clear();
  Guarded([&] {
    SetCredentials();
    FStorage = FClients[size_t(Index)].get();
    // The section has to be set before LoadTokens, which would otherwise work with the profile
    // used before.
    FStorage->PersistTokens().SetSection(Section);
    FStorage->LoadTokens();
    if (FStorage->TestOrRefreshTokens()) {
      LoadDrive();
      ShowQuota();
    } else {
      FStorage->DoAuth();
      // Reads back what the sign-in saved; when it was given up, TestTokens decides that no drive
      // is loaded.
      FStorage->LoadTokens();
      if (FStorage->TestTokens()) {
        LoadDrive();
        ShowQuota();
      }
    }
  });
  // Clears a tree that was only partly set up when the work was cut short.
  if (!Connected()) {
    FTree->clear();
    FFolderList.clear();
    FFileList.clear();
  }
  Waiting();
}

// The path lists must be complete before the root becomes the current node, because that makes
// FolderChanged fill the file list from them.
void TfrmCloudMain::LoadDrive() {
  FStorage->GetDriveInfo();
  FFolderList.clear();
  FFileList.clear();
  FlattenCloudItems(FFolderList, FFileList, FStorage->Drive(), "");
  FillFolderTree(FProfileSection);
  FTree->setFocus();
  FTree->setCurrentItem(FTree->topLevelItem(0));
  DoConnect();
}

// Runs after LoadDrive, with FServiceIndex telling the class of FStorage for the casts. Box has no
// quota line here.
void TfrmCloudMain::ShowQuota() {
  switch (FServiceIndex) {
    case svDropbox: {
      auto* d = static_cast<TCldDropBox*>(FStorage);
      d->GetAccountInfo();
      const auto& i = d->Info();
      FStatus->setText(QuotaLine(i.UserName, int64_t(std::llround(i.QuotaShared + i.QuotaNormal)),
                                 int64_t(std::llround(i.Quota))));
      break;
    }
    case svGDrive:
    case svOneDrive: {
      std::vector<std::string> q;
      if (FServiceIndex == svGDrive)
        static_cast<TCldGDrive*>(FStorage)->GetQuota(q);
      else
        static_cast<TCldSkyDrive*>(FStorage)->GetQuota(q);
      // Pads a short answer with empty texts, which ToInt64 reads as 0.
      q.resize(std::max<size_t>(q.size(), 3));
      const int64_t total = ToInt64(q[1]);
      // The third value is the used space for Google Drive but the free space for OneDrive: a
      // total of 5000 with 3000 free gives 2000 used.
      const int64_t used = FServiceIndex == svGDrive ? ToInt64(q[2]) : total - ToInt64(q[2]);
      FStatus->setText(QuotaLine(q[0], used, total));
      break;
    }
    default:
      FStatus->clear();
  }
}

// Makes a node for each piece of each folder path, reusing those that exist: "A\B" goes to the
// node "A" under the root and adds "B" below it. The file list finds its entries through the full
// path stored in each node.
void TfrmCloudMain::FillFolderTree(const std::string& RootName) {
  FTree->setUpdatesEnabled(false);
  FTree->clear();
  static const QStyle::StandardPixmap kRootIcon[] = {QStyle::SP_DriveNetIcon, QStyle::SP_DriveNetIcon,
                                                      QStyle::SP_DriveNetIcon, QStyle::SP_DriveNetIcon};
  auto* root = new TNodeItem(FTree);
  root->setText(0, QStringLiteral("[") + QString::fromStdString(RootName) + QStringLiteral("]"));
  root->setData(0, kIndexRole, -1);
  root->setData(0, kPathRole, QString::fromStdString(RootName));
  root->setData(0, kFullPathRole, QString());
  root->setIcon(0, style()->standardIcon(kRootIcon[FServiceIndex]));
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  for (size_t i = 0; i < FFolderList.size(); ++i) {
    const std::string& f = FFolderList[i];
    const auto at = f.find("<root>\\");
    // 7 is the length of "<root>\". Trimming in SplitPath loses nothing, as PathPiece has escaped
    // blanks at the ends of a name.
    std::vector<std::string> parts = SplitPath(at == std::string::npos ? f : f.substr(at + 7));
    QTreeWidgetItem* node = root;
    for (size_t p = 0; p < parts.size(); ++p) {
      const QString name = QString::fromStdString(parts[p]);
      QTreeWidgetItem* next = nullptr;
      // Compares the encoded pieces and not the shown texts: an unnamed folder and one really
      // called "(no name)" look the same but are two nodes.
      for (int c = 0; c < node->childCount() && !next; ++c)
        if (node->child(c)->data(0, kPathRole).toString() == name) next = node->child(c);
      if (!next) {
        next = new TNodeItem(node);
        const QString parentPath = node->data(0, kFullPathRole).toString();
        next->setText(0, QString::fromStdString(ShownPiece(parts[p])));
        next->setIcon(0, folderIcon);
        next->setData(0, kPathRole, name);
        next->setData(0, kFullPathRole, parentPath.isEmpty() ? name : parentPath + QLatin1Char('\\') + name);
        next->setData(0, kIndexRole, -1);
      }
      // Only the last piece stands for this entry; a node made on the way keeps -1 until its own
      // entry comes.
      if (p + 1 == parts.size()) next->setData(0, kIndexRole, int(i));
      node = next;
    }
  }
  root->setExpanded(true);
  // Sorted once at the end, when all nodes are in place; TNodeItem gives the order.
  FTree->sortItems(0, Qt::AscendingOrder);
  FTree->setUpdatesEnabled(true);
}

// The node "A\B" gives the key "A\B\" and the root gives "\", the two forms that EntriesInFolder
// expects. With no current node the path is set and the list stays empty.
void TfrmCloudMain::FolderChanged() {
  FFiles->clear();
  if (!FTree->isEnabled()) return;
  QTreeWidgetItem* node = FTree->currentItem();
  QString p;
  if (node && node->parent()) p = node->data(0, kFullPathRole).toString() + QLatin1Char('\\');
  if (p.isEmpty()) p = QStringLiteral("\\");
  // The box shows the names; the key keeps them as the path lists write them.
  FPathKey = p.toStdString();
  FPath->setText(QString::fromStdString(ShownPath(FPathKey)));
  if (!node) return;
  FillFileList(EntriesInFolder(FFileList, p.toStdString()));
}

// Adds one row per entry; the caller has emptied the list. The texts are for display, and the keys
// beside them are what the columns sort by.
void TfrmCloudMain::FillFileList(const std::vector<TPathEntry>& Entries) {
  FFiles->setUpdatesEnabled(false);
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  const bool box = FServiceIndex == svBox;
  for (const auto& e : Entries) {
    auto* row = new TRowItem;
    row->Item = e.Item;
    TRowKeys& k = row->Keys;
    k.Folder = e.Item->IsFolder();
    k.Text[0] = ShownItemName(e.Item->FileName());
    if (k.Folder) {
      k.Text[1] = QStringLiteral("File folder");
      k.Text[4] = QStringLiteral("0");
    } else {
      k.Text[1] = FileTypeName(k.Text[0]);
      k.Text[4] = QStringLiteral("10");
      // For Box the size and date columns stay blank, and the keys keep -1 and 0, their values for
      // "not shown".
      if (!box) {
        k.Size = e.Item->Size();
        k.Date = e.Item->ModifiedDate();
        k.Text[3] = FormatListSize(k.Size);
        k.Text[2] = FormatFileDateTime(k.Date);
      }
    }
    for (int c = 0; c < 5; ++c) row->setText(c, k.Text[c]);
    row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    row->setIcon(0, k.Folder ? folderIcon : fileIcon);
    // The list takes ownership of the row, so clearing the list deletes it.
    FFiles->addTopLevelItem(row);
  }
  FFiles->sortItems(FLastColClicked, Qt::AscendingOrder);
  FFiles->setUpdatesEnabled(true);
}

// Each click sorts in ascending order; a second click on the same column does not reverse it.
void TfrmCloudMain::SortByColumn(int Column) {
  FFiles->sortItems(Column, Qt::AscendingOrder);
  FFiles->header()->setSortIndicator(Column, Qt::AscendingOrder);
  FFiles->setFocus();
}

// Opens a folder by selecting the matching child in the tree; files are ignored. The item's name
// is encoded for the comparison, since the nodes store pieces.
void TfrmCloudMain::FileDoubleClicked() {
  auto* row = static_cast<TRowItem*>(FFiles->currentItem());
  QTreeWidgetItem* node = FTree->currentItem();
  if (!row || !node || !row->Keys.Folder) return;
  for (int c = 0; c < node->childCount(); ++c)
    if (node->child(c)->data(0, kPathRole).toString().toStdString() == PathPiece(row->Item->FileName())) {
      // This runs FolderChanged, which deletes the rows, so row must not be used afterwards.
      FTree->setCurrentItem(node->child(c));
      return;
    }
}

void TfrmCloudMain::UpClick() {
  QTreeWidgetItem* node = FTree->currentItem();
  if (node && node->parent()) FTree->setCurrentItem(node->parent());
  FTree->setFocus();
}

// FullPath is in encoded form without a trailing backslash; an empty text selects the root. An
// unknown path changes nothing.
void TfrmCloudMain::SelectFolder(const std::string& FullPath) {
  QTreeWidgetItemIterator it(FTree);
  for (; *it; ++it)
    if ((*it)->data(0, kFullPathRole).toString().toStdString() == FullPath) {
      FTree->setCurrentItem(*it);
      return;
    }
}

// Matches the shown names, so rows that share a name are all selected.
void TfrmCloudMain::SelectRows(const QStringList& Names) {
  FFiles->clearSelection();
  for (int i = 0; i < FFiles->topLevelItemCount(); ++i)
    if (Names.contains(FFiles->topLevelItem(i)->text(0))) FFiles->topLevelItem(i)->setSelected(true);
}

void TfrmCloudMain::Progress(int64_t Position, int64_t Total) {
  // The bar holds 32-bit values: larger transfers show in thousandths.
  if (Total > INT_MAX) {
    FProgress->setMaximum(1000);
    // 2500000000 of 5000000000 bytes gives 500 of 1000.
    FProgress->setValue(int(Position * 1000 / Total));
  } else {
    // A total of 0 or less makes the maximum 0, for which Qt shows a busy indicator instead of a
    // share.
    FProgress->setMaximum(int(std::max<int64_t>(Total, 0)));
    FProgress->setValue(int(std::clamp<int64_t>(Position, 0, std::max<int64_t>(Total, 0))));
  }
  if (OnTransferProgress) OnTransferProgress();
}

// Repeats the whole connection, token check included, so the tree is rebuilt and its root is
// selected again.
void TfrmCloudMain::Reconnect() { Connect(FServiceIndex, FProfileSection); }

// Sends the file handed over on the command line if it still exists, else the files chosen in the
// dialog, into the current folder. The first failure ends the loop, so the remaining files are not
// sent.
void TfrmCloudMain::actUploadExecute() {
  if (!FStorage) return;
  std::vector<std::string> files;
  bool handedOver = false;
  if (!FLoadN.empty() && NameIsFile(NameText(FLoadN))) {
    files.push_back(FLoadN);
    handedOver = true;
  } else {
    QFileDialog dialog(this, QStringLiteral("Upload"));
    dialog.setObjectName(QStringLiteral("dlgUpload"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (ExecModal(&dialog) != QDialog::Accepted) return;
    for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
  }
  Busy();
  bool done = false;
  Guarded([&] {
    // Looked up once before the first transfer, so selecting another folder meanwhile does not
    // split the files between two folders. Null stands for the top level.
    TCloudItem* folder = CurrentFolderItem(FFileList, PathBox());
    FProgress->setValue(0);
    FProgress->setVisible(true);
    for (const auto& f : files) {
      // A file that has vanished since it was chosen is skipped without a message.
      if (!NameIsFile(NameText(f))) continue;
      const QString shown = ShownName(QFileInfo(NameText(f)).fileName());
      FStatus->setText(shown);
      // A client that answers without raising still must not pass for a success.
      if (!FStorage->Upload(folder, f))
        throw ECloudError("The file could not be uploaded: " + shown.toStdString());
    }
    done = true;
  });
  // The handed-over file goes once, also when its upload failed.
  if (handedOver) FLoadN.clear();
  FProgress->setVisible(false);
  // Still busy here, so Connect joins the running operation, and the Waiting below then finds
  // nothing left to undo.
  if (done) Reconnect();
  Waiting();
}

// Downloads the selected files one by one into a chosen folder; selected folders are skipped.
// Nothing on the drive changes, so no reconnect follows.
void TfrmCloudMain::actDownloadExecute() {
  if (!FStorage || FFiles->selectedItems().isEmpty()) return;
  QFileDialog dialog(this, QStringLiteral("Download"));
  dialog.setObjectName(QStringLiteral("dlgDownload"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (ExecModal(&dialog) != QDialog::Accepted) return;
  QString target = dialog.selectedFiles().value(0);
  // Used when the dialog was accepted without a selected entry.
  if (target.isEmpty()) target = dialog.directory().absolutePath();
  Busy();
  FProgress->setValue(0);
  FProgress->setVisible(true);
  QStringList leftOut;
  bool done = false;
  Guarded([&] {
    for (const TChosenRow& row : ChosenRows(FFiles)) {
      if (row.Folder) continue;
      FStatus->setText(row.Shown);
      // One file in the chosen folder, whatever the service's name holds; a name that makes
      // no local file name is left out, and the user is told.
      const QString name = LocalFileName(row.Item->FileName());
      if (name.isEmpty()) {
        leftOut << row.Shown;
        continue;
      }
      // A file of that name in the folder is the user's: replaced only when the user says so.
      const QString file = target + QLatin1Char('/') + name;
      const QFileInfo existing(file);
      // exists() follows links and is false for a link whose target is missing, so links are
      // tested separately; they too are replaced only after a yes.
      if ((existing.exists() || existing.isSymLink()) &&
          AskYesNo(QStringLiteral("%1 already exists, overwrite?").arg(file)) != QMessageBox::Yes)
        continue;
      if (!FStorage->Download(row.Item, file.toStdString()))
        throw ECloudError("The file could not be downloaded: " + name.toStdString());
    }
    done = true;
  });
  // Comes before the warning, so that the window is usable again when the message stands.
  Waiting();
  if (done && !leftOut.isEmpty())
    ShowWarning(QStringLiteral("The file was not downloaded, its name cannot be a local file name: ") +
                leftOut.join(QStringLiteral(", ")));
}

// An empty name or a cancelled dialog does nothing; the final Waiting is harmless then.
void TfrmCloudMain::actNewFolderExecute() {
  if (!FStorage) return;
  QInputDialog input(this);
  input.setObjectName(QStringLiteral("dlgNewFolder"));
  input.setWindowTitle(QStringLiteral("Name"));
  input.setLabelText(QStringLiteral("Name for new folder"));
  input.setTextValue(QString());
  const bool ok = ExecModal(&input) == QDialog::Accepted;
  const std::string name = input.textValue().toStdString();
  if (ok && !name.empty()) {
    Busy();
    bool done = false;
    Guarded([&] {
      const bool made = FStorage->CreateFolder(CurrentFolderItem(FFileList, PathBox()), name) != nullptr;
      // Set before the refusal is raised, so the drive is read again even after a refusal. An
      // exception from CreateFolder itself skips the reconnect.
      done = true;
      // A service that refuses without raising must not look like a folder made.
      if (!made) throw ECloudError("The folder could not be created: " + name);
    });
    if (done) Reconnect();
  }
  Waiting();
}

// Goes on past items the service refuses and reports them together at the end, after done is set,
// so that the reconnect takes place in that case too.
void TfrmCloudMain::actDeleteExecute() {
  if (!FStorage || FFiles->selectedItems().isEmpty()) return;
  Busy();
  bool done = false, deleted = false;
  Guarded([&] {
    std::string refused;
    for (const TChosenRow& row : ChosenRows(FFiles)) {
      FStatus->setText(row.Shown);
      if (!FStorage->Delete(row.Item))
        refused += (refused.empty() ? "" : ", ") + row.Shown.toStdString();
      else
        deleted = true;
    }
    done = true;
    // Items the service kept are named: they are still there after the reconnect.
    if (!refused.empty()) throw ECloudError("The item could not be deleted: " + refused);
  });
  // Must come before the reconnect: only when the window is not busy does Busy clear the cancel
  // state, and the reconnect after a cancelled delete would otherwise be stopped as well.
  // FCancelPressed survives until then.
  Waiting();
  // The reconnect rebuilds the item tree, which drops the deleted items; also when the user
  // cancelled after some of them were gone.
  if (done || (deleted && FCancelPressed)) Reconnect();
}

// The dialog works on the window's own settings object, so the profile menu shows its changes the
// next time it opens.
void TfrmCloudMain::actCloudsExecute() {
  TfrmConf conf(*FSettings, this);
  ExecModal(&conf);
}

void TfrmCloudMain::mnuAboutClick() {
  TfrmAbout about(this);
  ExecModal(&about);
}

}  // namespace qp::cloud
