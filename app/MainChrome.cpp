// The window's chrome: the command list, the classic menus and the action toolbar, the
// ribbon with its captions from the text table, the path bar, the work area, the status
// bar, and the commands that only change how the window looks.
#include <functional>

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QTabWidget>
#include <QApplication>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/CommandIcons.h"
#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/tools/Arc2Arc.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/Language.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "engine/read/ArcDir.h"

namespace qp {

namespace {

// Gives a command's control its picture and remembers the picture's name.
void SetCommandIcon(QObject* control, const QString& command) {
  // The lookup goes by command name. A command without a picture leaves the control as it was,
  // with neither property set, so an icon assigned earlier stays.
  const QString name = CommandIconName(command);
  if (name.isEmpty()) return;
  control->setProperty("IconName", name);
  control->setProperty("Command", CanonicalCommand(command));
  // Actions and tool buttons are the two kinds that receive the icon itself. Another kind of
  // object would keep the two properties but show no picture.
  if (auto* a = qobject_cast<QAction*>(control)) a->setIcon(ThemeIcon(name));
  else if (auto* b = qobject_cast<QToolButton*>(control)) b->setIcon(ThemeIcon(name));
}

// Status pictures of the status bar.
QPixmap StatusPicture(const char* name) { return ThemeIcon(QString::fromLatin1(name)).pixmap(16, 16); }

// A status text that shows as much of itself as fits, with an ellipsis.
class TStatusLabel : public QLabel {
public:
  using QLabel::QLabel;

protected:
  // Draws the text itself instead of letting QLabel do it. The shortening happens while painting,
  // so text() still returns the full string, and stbBarResize can compare it with a known message.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
  // A minimum width of zero lets the status bar shrink the label below the length of its text, so
  // a long message does not hold the window wide. The height still comes from QLabel, so the line
  // is not cut off.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
};

// Keeps an overlay panel over its parent's whole area.
class TCoverFilter : public QObject {
public:
  // The filter is a child of the cover and is deleted with it, so the caller keeps no pointer. The
  // cover should be a direct child of the watched parent, because it is placed in that parent's
  // coordinates.
  TCoverFilter(QWidget* parent, QWidget* cover) : QObject(cover), cover_(cover) { parent->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    // rect() starts at 0,0 in the parent's own coordinates, which is what a child's geometry
    // expects. The cover is sized on resize events alone, and returning false lets the parent
    // handle the event as usual.
    if (e->type() == QEvent::Resize) cover_->setGeometry(static_cast<QWidget*>(o)->rect());
    return false;
  }

private:
  QWidget* cover_;
};

// Runs a command when a watched widget is clicked.
class TClickFilter : public QObject {
public:
  // The parent given here owns the filter; it need not be the watched widget. One instance can be
  // installed on several widgets, as BuildStatusBar does with three.
  TClickFilter(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // Reacts to the release of any mouse button, without checking where the pointer is. The event
    // is then passed on to the widget.
    if (e->type() == QEvent::MouseButtonRelease) fn_();
    return false;
  }

private:
  std::function<void()> fn_;
};

// Runs a routine each time a widget is shown.
class TShowFilter : public QObject {
public:
  TShowFilter(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // The routine runs before the widget handles its own show event, so a caption set here is in
    // place for the first paint.
    if (e->type() == QEvent::Show) fn_();
    return false;
  }

private:
  std::function<void()> fn_;
};

// The folder tree's pictures: the archive at the top, folders below it, open while expanded.
class TFolderTreeModel : public QStandardItemModel {
public:
  using QStandardItemModel::QStandardItemModel;
  // Clears the tree while the items still exist; the base destructor, which runs after this body,
  // deletes them.
  ~TFolderTreeModel() override { ClearFolderTree(this); }
  // Not owned. While it is null the model still works, but folders are drawn closed, because the
  // open state is known to the view and not to the items.
  QTreeView* View = nullptr;
  // Answers the picture role for the first column and leaves every other request to the standard
  // model, so no icons have to be stored in the items.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DecorationRole || index.column() != 0) return QStandardItemModel::data(index, role);
    if (!index.parent().isValid()) return ThemeIcon(QStringLiteral("application-x-archive"));
    // The picture depends on the view's state, so expanding a folder sends no change signal from
    // the model. BuildWorkArea therefore repaints the row when it is expanded or collapsed.
    const bool open = View && View->isExpanded(index);
    return ThemeIcon(open ? QStringLiteral("folder-open") : QStringLiteral("folder"));
  }
  // A folder's children are made when the view first expands it.
  bool hasChildren(const QModelIndex& parent) const override {
    // A folder whose children are not made yet must already report that it has some, or the view
    // would draw no expander and the user could not open it.
    return QStandardItemModel::hasChildren(parent) || FolderChildrenPending(itemFromIndex(parent));
  }
  bool canFetchMore(const QModelIndex& parent) const override { return FolderChildrenPending(itemFromIndex(parent)); }
  // The view calls this when canFetchMore said yes. Code that walks the tree without the view has
  // to fetch first by itself, as OpenFolderRow does.
  void fetchMore(const QModelIndex& parent) override { FetchFolderChildren(itemFromIndex(parent)); }
};

// One row per command, turned into a QAction by BuildActions. An empty shortcut means no key, and
// flags may hold several letters because each is searched for separately.
struct TActionDef {
  const char* name;
  const char* caption;
  const char* shortcut;
  // 's': the key is shown only (it is shared with other commands, which route it);
  // 'c': checkable; 'd': disabled at start.
  const char* flags;
};

// The commands of the window; captions are the English defaults.
const TActionDef kActions[] = {
    {"actNewX", "&New Archive...", "Ctrl+N", ""},
    {"actOpen", "&Open Archive...", "Ctrl+O", ""},
    {"actClose2", "C&lose Archive", "Shift+L", "s"},
    {"actClose", "&Close", "Shift+L", "s"},
    {"actFav", "&Favorite Archive Folders...", "Shift+F", ""},
    {"actMail", "&Mail Archive...", "Shift+M", ""},
    {"actDvd", "Copy Archive to CD or D&VD...", "Shift+Z", ""},
    {"actFtp", "FT&P Upload...", "", ""},
    {"actPrint", "&Print...", "Ctrl+P", ""},
    {"actProp", "Prop&erties...", "", ""},
    {"actShortcut", "Create &Shortcut", "", ""},
    {"actMove", "&Move Archive...", "F7", ""},
    {"actCopy", "Cop&y Archive...", "F8", ""},
    {"actRename", "&Rename Archive...", "Shift+R", "s"},
    {"actDelArc", "&Delete Archive...", "", ""},
    {"actWiz", "&Wizard", "Shift+W", ""},
    {"actExit", "E&xit", "Alt+F4", ""},
    {"actSelall", "Select All", "Ctrl+A", ""},
    {"actDeSel", "Deselect All", "Ctrl+U", ""},
    {"actInvSel", "Invert Selection", "Ctrl+I", ""},
    {"actFindFirst", "&Find...", "Ctrl+F", ""},
    {"actFindNext", "Find N&ext", "F3", "d"},
    {"actSelect", "S&elect Files...", "", "d"},
    {"actAddEx", "&Add...", "Shift+A", ""},
    {"actAdd", "&Add", "", ""},
    {"actAdd2", "&Add", "", ""},
    {"actDel", "&Delete...", "Shift+D", ""},
    {"actExtract", "&Extract...", "Shift+E", ""},
    {"actRenameFile", "&Rename...", "Shift+R", "s"},
    {"actView", "&View", "", ""},
    {"actViewer", "&View", "Shift+V", ""},
    {"actVirus", "Virus Scan", "", ""},
    {"actMakeExe", "Ma&ke Exe File", "Shift+K", ""},
    {"actMd5", "&Checksum", "Shift+M", "s"},
    {"actUue", "&UUencode", "Shift+U", ""},
    {"actTest", "&Test", "Shift+T", ""},
    {"actComment", "Co&mment", "Shift+G", ""},
    {"actFileComment", "File Comment", "", ""},
    {"actCheckout", "&CheckOut", "Shift+C", ""},
    {"actInstall", "&Install", "Shift+I", "d"},
    {"actOneClick", "1-Click-Extract", "", ""},
    {"actCancel", "&Cancel", "Shift+L", "s"},
    {"actCirrovane", "Cirrovane", "", ""},
    {"actCloudUpload", "Cloud Upload", "", ""},
    {"actAddStd", "Add", "", ""},
    {"actNewStd", "New", "", ""},
    {"actRun", "&Run", "Ctrl+R", "s"},
    {"actFComment", "&File Comment", "Shift+B", ""},
    {"actSig", "&Zip Signature", "", ""},
    // Menu items of their own.
    {"mnuReopen", "&Reopen", "", ""},
    {"mnuRefresh", "Re&fresh", "", ""},
    {"mnuSplit", "S&plit", "Shift+H", ""},
    {"mnuSignature", "&Zip Signature", "", ""},
    {"mnuSort", "&Sort", "", ""},
    {"mnuBackupCreate", "&Create...", "", ""},
    {"mnuBackupEdit", "&Edit...", "", ""},
    {"mnuBackupRun", "&Run...", "", ""},
    {"mnuConverter", "&Archive Converter", "", ""},
    {"mnuBatchCreate", "Batch Co&mpressor", "Ctrl+B", ""},
    {"mnuBatchExtract", "&Batch Extractor", "Ctrl+X", ""},
    {"mnuCreateSpan", "&Create Multi-Volume Set", "", ""},
    {"mnuMergeSpan", "&Merge Multi-Volume Set", "", ""},
    {"mnuEncrypt", "&Encrypt Files", "Ctrl+E", ""},
    {"mnuDecrypt", "&Decrypt Files", "Ctrl+D", ""},
    {"mnuSfx", "&Self-Extractor", "", ""},
    {"mnuHashTool", "Checksum &Tool", "", ""},
    {"mnuUnExe", "UnE&xe Tool", "", ""},
    {"mnuUUEncoder", "&UUEncoder", "", ""},
    {"mnuRepair", "Zip &Repair", "Ctrl+R", "s"},
    {"mnuConfiguration", "&Configuration", "Ctrl+Alt+C", ""},
    {"mnuSwitch", "S&witch Toolbar/Ribbon", "", ""},
    {"mnuToolbar", "&Toolbar", "", "c"},
    {"mnuStatusbar", "Status&bar", "", "c"},
    {"mnuClassic", "Classic Display St&yle", "", "c"},
    {"mnuFolderTree", "E&xplorer Display Style", "", "c"},
    {"mnuShowTree", "&Display Folders", "", "c"},
    {"mnuShowViewer", "Display Pre&view", "", "c"},
    {"mnuColor", "Color Coded File List", "", "c"},
    {"mnuReuse", "&Reuse Quillpack Windows", "", "c"},
    {"mnuClearHistory", "Clear &History", "", ""},
    {"mnuOutput", "View Last &Output", "", ""},
    {"mnuContents", "&Contents", "F1", ""},
    {"mnuTip", "&Tip of the day", "", ""},
    {"mnuWeb", "Quillpack &Website", "", ""},
    {"mnuUpdate", "&Check for Updates...", "", ""},
    {"mnuLicense", "&License", "", ""},
    {"mnuInfo", "&About Quillpack...", "", ""},
    {"mnuCloudUpload", "Cloud Upload", "", ""},
    {"popText", "Show Text", "", "c"},
    {"popHint", "Show Tooltip", "", "c"},
    {"popFix", "Lock Toolbars", "", "c"},
    {"popSelButtons", "Select Buttons", "", ""},
    {"mnuFileProp", "File Properties", "", ""},
};

// View styles by tag: classic menu caption, path-bar menu caption.
// Pictures of the view styles by tag.
const char* const kStyleIcons[6] = {"view-list-icons", "view-grid", "view-list-text",
                                    "view-list-details", "view-file-columns", "image-x-generic"};
// The first index is the style tag, shared with kStyleIcons and with the value compared to
// elvFiles->ViewStyle(). Tag 3, for example, gives "&Report" in the classic menu, "Report" in the
// path bar menu and the picture view-list-details. Reordering one table means reordering the
// other.
const char* const kStyleCaptions[6][2] = {{"&Icons", "Large Icons"}, {"&Small Icons", "Small Icons"},
                                          {"&List", "List"},         {"&Report", "Report"},
                                          {"&Tile", "Tile"},         {"T&humbnail", "Thumbnail"}};

// Sort menu items and their columns.
const struct {
  const char* caption;
  // The list column passed to SortMenuClick, not the position in the menu. The numbers have a gap:
  // there is no item for column 6, so "by &Attribute" is the seventh item but sorts column 7.
  int column;
  const char* icon;
} kSortItems[] = {{"by &Filename", 0, "sort-name"},
                  {"by File&type", 1, "filename-filetype-amarok"},
                  {"by &Date", 2, "view-calendar-day"},
                  {"by &Size", 3, "gnumeric-column-size"},
                  {"by &Ratio", 4, "format-number-percent"},
                  {"by &Packed Size", 5, "format-font-size-less"},
                  {"by &Attribute", 7, "tag"},
                  {"by Pa&th", 8, "edit-copy-path"},
                  {"by &CRC", 9, "view-certificate"},
                  {"by &Offset", 10, "format-indent-more"}};

// For menu items outside the command table: the given name is the theme icon's own name and is
// used directly, without the lookup by command that SetCommandIcon makes.
void SetPicture(QAction* a, const char* name) {
  a->setProperty("IconName", QString::fromLatin1(name));
  a->setProperty("Command", QString::fromLatin1(name));
  a->setIcon(ThemeIcon(QString::fromLatin1(name)));
}

}  // namespace

// The window owns the action, and actions_ makes it available under its name. An empty shortcut is
// skipped, so BuildActions can tell actions with a key from those without by asking the action.
QAction* TfrmMain::NewAction(const QString& name, const QString& caption, const QString& shortcut) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
  actions_.insert(name, a);
  return a;
}

// Has to run before the menus, toolbar and ribbon are built, since they fetch their commands by
// name and the ribbon uses the result without a null check. A name used there must have a row in
// kActions.
void TfrmMain::BuildActions() {
  for (const TActionDef& d : kActions) {
    const QString flags = QString::fromLatin1(d.flags);
    QAction* a = NewAction(QString::fromLatin1(d.name), QString::fromUtf8(d.caption), QString::fromLatin1(d.shortcut));
    SetCommandIcon(a, a->objectName());
    if (flags.contains(QLatin1Char('c'))) a->setCheckable(true);
    if (flags.contains(QLatin1Char('d'))) a->setEnabled(false);
    if (flags.contains(QLatin1Char('s'))) {
      // Shift+L, for example, stands in the table for closing and for cancelling. Were several of
      // these active in the window, Qt would find the key ambiguous and trigger none of them.
      // Widget scope keeps the text visible in the menus while the QShortcut objects below take
      // the key.
      a->setShortcutContext(Qt::WidgetShortcut);  // shown in the menus; the key is routed below
    } else if (!a->shortcut().isEmpty()) {
      // Adding the action to the window keeps its key alive while the classic menu bar is hidden,
      // which is the case whenever the ribbon is shown.
      addAction(a);  // the key works whichever interface is shown
    }
  }
  // A second name for the same object, not a copy: enabling or disabling mnuClose and actClose2
  // comes to the same thing.
  actions_.insert(QStringLiteral("mnuClose"), Act(QStringLiteral("actClose2")));
  // Starting states of the checkable commands. setChecked emits toggled but not triggered, and the
  // commands are wired to triggered, so nothing is executed here.
  Act(QStringLiteral("mnuColor"))->setChecked(true);
  Act(QStringLiteral("popText"))->setChecked(true);
  Act(QStringLiteral("mnuStatusbar"))->setChecked(true);
  Act(QStringLiteral("mnuFolderTree"))->setChecked(true);
  Act(QStringLiteral("mnuShowTree"))->setChecked(true);
  Act(QStringLiteral("popHint"))->setChecked(true);
  // Visibility belongs to the action, so these four stay out of every menu they are added to,
  // although BuildMenus still lists some of them.
  Act(QStringLiteral("actSig"))->setVisible(false);
  Act(QStringLiteral("mnuSignature"))->setVisible(false);
  Act(QStringLiteral("mnuSfx"))->setVisible(false);
  Act(QStringLiteral("mnuCloudUpload"))->setVisible(false);

  // Keys that several commands declare: one routing each.
  auto route = [this](const char* key, std::function<void()> fn) {
    // One shortcut per key, owned by the window and active in all of it. The function passed in
    // decides at the moment of the key press which command is meant.
    auto* s = new QShortcut(QKeySequence(QString::fromLatin1(key)), this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, fn);
  };
  // During an operation the key cancels; otherwise it closes the archive. Both go through trigger,
  // so a disabled command ignores the key.
  route("Shift+L", [this] {
    (qp::OperationRunning ? Act(QStringLiteral("actCancel")) : Act(QStringLiteral("actClose2")))->trigger();
  });
  route("Shift+R", [this] {
    // An entry is renamed when the list view has the keyboard and at least one row is selected.
    // With the focus elsewhere, or nothing selected, the same key renames the archive.
    const bool entry = elvFiles->ActiveView()->hasFocus() && !elvFiles->SelectedRows().isEmpty();
    Act(entry ? QStringLiteral("actRenameFile") : QStringLiteral("actRename"))->trigger();
  });
  route("Ctrl+R", [this] { Act(QStringLiteral("mnuRepair"))->trigger(); });
}

void TfrmMain::BuildMenus() {
  // Created without a parent. BuildRibbon later puts it in the layout of the top panel, which
  // makes that panel its owner, so BuildRibbon must run after this method.
  tbMenu = new QMenuBar;
  tbMenu->setObjectName(QStringLiteral("tbMenu"));
  auto menu = [this](const char* name, const char* caption) {
    QMenu* m = tbMenu->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  // A null entry in the list stands for a separator. The menus hold the shared action objects, so
  // a change of state or caption shows in each menu that lists the command.
  auto add = [this](QMenu* m, std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (!n) m->addSeparator();
      else m->addAction(Act(QString::fromLatin1(n)));
    }
  };
  QMenu* file = menu("mnuFile", "&File");
  add(file, {"actNewX", "actOpen"});
  // A submenu with its own menu action, separate from the mnuReopen command in the table. It
  // borrows that command's picture.
  mnuReopen = file->addMenu(QStringLiteral("&Reopen"));
  mnuReopen->setObjectName(QStringLiteral("mnuReopenMenu"));
  SetCommandIcon(mnuReopen->menuAction(), QStringLiteral("mnuReopen"));
  Mrulist2 = mnuReopen;
  // Filled each time it opens, so the entries match the recent list at that moment and need no
  // update when the list changes.
  connect(mnuReopen, &QMenu::aboutToShow, this, [this] { FillMruMenu(Mrulist2); });
  add(file, {"actFav", "actClose2", nullptr, "actMail", "actDvd", "actFtp", "mnuCloudUpload", nullptr, "actPrint",
             nullptr, "actProp", nullptr, "actShortcut", nullptr, "actMove", "actCopy", "actRename", "actDelArc",
             nullptr, "actWiz", nullptr, "actExit"});
  // The table gives actFtp no key, so BuildActions did not add it to the window. The key is set
  // here, and without the addAction that follows it would stop working while the menu bar is
  // hidden.
  Act(QStringLiteral("actFtp"))->setShortcut(QKeySequence(QStringLiteral("Shift+P")));
  addAction(Act(QStringLiteral("actFtp")));
  QMenu* edit = menu("mnuEdit", "&Edit");
  add(edit, {"actSelall", "actDeSel", "actInvSel", nullptr, "actFindFirst", "actFindNext", nullptr, "actSelect"});
  QMenu* actions = menu("mnuActions", "&Actions");
  add(actions, {"actAddEx", "actDel", "actExtract", "actRenameFile", "actViewer", nullptr, "actMakeExe", "actMd5",
                "actUue", "mnuSplit", "actTest", "actComment", "actCheckout", "actInstall", nullptr, "mnuSignature",
                nullptr, "mnuRefresh"});
  QMenu* backup = menu("mnuBackup", "&Backup");
  add(backup, {"mnuBackupCreate", "mnuBackupEdit", "mnuBackupRun"});
  QMenu* tools = menu("mnuTools", "&Tools");
  add(tools, {"mnuConverter", nullptr, "mnuBatchCreate", "mnuBatchExtract", nullptr});
  QMenu* spans = tools->addMenu(QStringLiteral("Multi-&Volume Sets"));
  spans->setObjectName(QStringLiteral("mnuSpans"));
  SetCommandIcon(spans->menuAction(), QStringLiteral("mnuSpans"));
  add(spans, {"mnuCreateSpan", "mnuMergeSpan"});
  add(tools, {nullptr, "mnuEncrypt", "mnuDecrypt", nullptr, "mnuSfx", nullptr, "mnuHashTool", nullptr, "mnuUnExe",
              nullptr, "mnuUUEncoder", nullptr, "mnuRepair"});
  mnuOptions = menu("mnuOptions", "&Options");
  add(mnuOptions, {"mnuConfiguration", nullptr});
  mnuLanguage = mnuOptions->addMenu(QStringLiteral("&Language"));
  mnuLanguage->setObjectName(QStringLiteral("mnuLanguage"));
  SetCommandIcon(mnuLanguage->menuAction(), QStringLiteral("rbtnLanguage"));
  connect(mnuLanguage, &QMenu::aboutToShow, this, [this] {
    // Rebuilt on each opening from LanguageNames. clear also deletes the old actions, because the
    // menu owns them, and their connections go with them.
    mnuLanguage->clear();
    for (const QString& name : LanguageNames) {
      QAction* a = mnuLanguage->addAction(name);
      connect(a, &QAction::triggered, this, [this, name] {
        // These items are not wired through Command and so miss its busy check. They make the
        // check themselves, which also covers a menu that was already open when an operation
        // began.
        if (!qp::OperationRunning) LanguageItemClick(name);
      });
    }
  });
  mnuOptions->addSeparator();
  QMenu* sort = mnuOptions->addMenu(QStringLiteral("&Sort"));
  sort->setObjectName(QStringLiteral("mnuSortMenu"));
  SetCommandIcon(sort->menuAction(), QStringLiteral("mnuSort"));
  // Gives the mnuSort command the submenu as its own, so that wherever this action is placed it
  // opens the sort items.
  Act(QStringLiteral("mnuSort"))->setMenu(sort);
  popSortEx = new QMenu(this);
  popSortEx->setObjectName(QStringLiteral("popSortEx"));
  for (const auto& item : kSortItems) {
    // Each sort item is made twice, once for the Options menu and once for the popup that
    // BuildWorkArea opens from the list header, because the two menus stand alone.
    for (QMenu* m : {sort, popSortEx}) {
      QAction* a = m->addAction(QString::fromUtf8(item.caption));
      SetPicture(a, item.icon);
      const int column = item.column;
      connect(a, &QAction::triggered, this, [this, column] {
        if (!qp::OperationRunning) SortMenuClick(column);
      });
    }
  }
  mnuOptions->addSeparator();
  mnuIcons = mnuOptions->addMenu(QStringLiteral("&Icons"));
  mnuIcons->setObjectName(QStringLiteral("mnuIcons"));
  SetCommandIcon(mnuIcons->menuAction(), QStringLiteral("rbtnViewStyle"));
  mnuIcons2 = new QMenu(this);
  mnuIcons2->setObjectName(QStringLiteral("mnuIcons2"));
  auto* styles = new QActionGroup(this);
  // The order shown to the user: Thumbnail, Tile, Icons, Small Icons, List, Report. The numbers
  // are tags into the style tables, so the order can change here without touching those tables.
  for (int tag : {5, 4, 0, 1, 2, 3}) {
    QAction* a = mnuIcons->addAction(QString::fromUtf8(kStyleCaptions[tag][0]));
    SetPicture(a, kStyleIcons[tag]);
    a->setData(tag);
    a->setCheckable(true);
    // The classic menu's items form an exclusive group, so checking one unchecks the rest. Their
    // counterparts in mnuIcons2 are not in it; that menu has a handler of its own on opening.
    styles->addAction(a);
    connect(a, &QAction::triggered, this, [this, tag] { View1Click(tag); });
    QAction* b = mnuIcons2->addAction(QString::fromUtf8(kStyleCaptions[tag][1]));
    SetPicture(b, kStyleIcons[tag]);
    b->setObjectName(QStringLiteral("mnuIcons2Style%1").arg(tag));
    b->setData(tag);
    b->setCheckable(true);
    connect(b, &QAction::triggered, this, [this, tag] { View1Click(tag); });
  }
  connect(mnuIcons2, &QMenu::aboutToShow, this, &TfrmMain::mnuIcons2Popup);
  connect(mnuIcons, &QMenu::aboutToShow, this, [this] {
    // The check mark is taken from the list when the menu opens, so it is right even after the
    // style was changed from the path bar menu.
    for (QAction* a : mnuIcons->actions()) a->setChecked(a->data().toInt() == elvFiles->ViewStyle());
  });
  add(mnuOptions, {nullptr, "mnuSwitch", nullptr, "mnuToolbar", "mnuStatusbar", nullptr, "mnuClassic",
                   "mnuFolderTree", nullptr, "mnuShowTree", "mnuShowViewer", nullptr, "mnuColor", nullptr, "mnuReuse",
                   nullptr, "mnuClearHistory", nullptr, "mnuOutput"});
  connect(mnuOptions, &QMenu::aboutToShow, this, [this] {
    // The folder panel can be switched from this menu only while the path bar is showing; the test
    // is made anew each time the menu opens.
    Act(QStringLiteral("mnuShowTree"))->setEnabled(tbPath->isVisible());
  });
  QMenu* help = menu("mnuHelp", "&Help");
  add(help, {"mnuContents", "mnuTip", nullptr, "mnuWeb", "mnuUpdate", "mnuLicense", nullptr, "mnuInfo"});
  // The menus that EnableTopMenus and DisableTopMenus switch around an operation. A new top menu
  // has to be added here too, or it stays open to the user during a run.
  TopMenus = {file, actions, mnuOptions, tools, help, edit, backup};

  // Popups.
  popSel = new QMenu(this);
  popSel->setObjectName(QStringLiteral("popSel"));
  add(popSel, {"actDel", "actExtract", "actRenameFile", "actViewer", nullptr, "actSelall", "actDeSel", "actInvSel",
               nullptr, "actFindFirst", "actFindNext", nullptr, "actSelect", nullptr, "mnuFileProp"});
  // Shown when no archive is open. It gets no entries here, and the context menu handler in
  // BuildWorkArea does not pop up an empty menu.
  popDum = new QMenu(this);
  popDum->setObjectName(QStringLiteral("popDum"));
  popToolbar = new QMenu(this);
  popToolbar->setObjectName(QStringLiteral("popToolbar"));
  add(popToolbar, {"popText", "popHint", nullptr, "popFix", nullptr, "popSelButtons"});
  mruList = new QMenu(this);
  mruList->setObjectName(QStringLiteral("mruList"));
  connect(mruList, &QMenu::aboutToShow, this, [this] { FillMruMenu(mruList); });
}

void TfrmMain::BuildToolbar() {
  tbAction = new QToolBar(QStringLiteral("Toolbar"), this);
  tbAction->setObjectName(QStringLiteral("tbAction"));
  tbAction->setIconSize(QSize(32, 32));
  tbAction->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbAction->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
  tbAction->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tbAction, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popToolbar->popup(tbAction->mapToGlobal(p)); });
  // action names the command a button runs; it is null for tbbViewStyle, which is wired by hand
  // further down. shown is the visibility at start, so a false row still creates its button, ready
  // to be switched on.
  const struct {
    const char* name;
    const char* caption;
    const char* action;
    bool shown;
  } buttons[] = {
      {"tbbNew", "New", "actNewX", true},
      {"tbbOpen", "Open", "actOpen", true},
      {"tbbFav", "Favorites", "actFav", true},
      {"tbbAdd", "Add", "actAddEx", true},
      {"tbbExtract", "Extract", "actExtract", true},
      {"tbbMail", "Mail", "actMail", true},
      {"tbbEncrypt", "Encrypt", "mnuEncrypt", true},
      {"tbbView", "View", "actViewer", true},
      {"tbbCheckOut", "CheckOut", "actCheckout", false},
      {"tbbWiz", "Wizard", "actWiz", true},
      {"tbbViewStyle", "View Style", nullptr, true},
      {"tbbHelp", "Help", "mnuContents", false},
      {"tbbExit", "Exit", "actExit", false},
      {"tbbDel", "Delete", "actDel", false},
      {"tbbVirus", "Virus Scan", "actVirus", false},
      {"tbbTest", "Test", "actTest", false},
      {"tbbExe", "Make Exe", "actMakeExe", false},
      {"tbbUUE", "UUencode", "actUue", false},
      {"tbbProp", "Info", "actProp", false},
      {"tbbPrint", "Print", "actPrint", false},
  };
  int tag = 0;
  for (const auto& b : buttons) {
    auto* tb = new QToolButton(tbAction);
    tb->setObjectName(QString::fromLatin1(b.name));
    tb->setText(QString::fromLatin1(b.caption));
    SetCommandIcon(tb, QString::fromLatin1(b.action ? b.action : b.name));
    // Position in the table above, counted from 0. Hidden buttons take a number as well:
    // tbbCheckOut is 8 although it is not shown, and tbbWiz after it is 9.
    tb->setProperty("Tag", tag++);
    tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tb->setIconSize(QSize(32, 32));
    tb->setAutoRaise(true);
    if (b.action) BindButton(tb, Act(QString::fromLatin1(b.action)));
    QAction* holder = tbAction->addWidget(tb);
    // In a QToolBar the visibility of an added widget is governed by the action that addWidget
    // returns; hiding the button directly has no lasting effect. The next line stores that action
    // on the button so the two can be found together.
    holder->setVisible(b.shown);
    tb->setProperty("ToolbarAction", QVariant::fromValue(static_cast<QObject*>(holder)));
  }
  tbbOpen = tbAction->findChild<QToolButton*>(QStringLiteral("tbbOpen"));
  tbbCheckOut = tbAction->findChild<QToolButton*>(QStringLiteral("tbbCheckOut"));
  tbbViewStyle = tbAction->findChild<QToolButton*>(QStringLiteral("tbbViewStyle"));
  connect(tbbViewStyle, &QToolButton::clicked, this, [this] {
    // This button has no command behind it and so no busy check from Command; it makes its own.
    if (!qp::OperationRunning) btnViewStyleClick();
  });
  addToolBar(Qt::TopToolBarArea, tbAction);
  tbAction->hide();
  // The toolbar's own close (its context menu) unchecks the menu item.
  connect(tbAction, &QToolBar::visibilityChanged, this, [this](bool visible) {
    // The signal also comes when the whole window is hidden or minimised. The item is unchecked
    // only if the window is visible and the toolbar itself has been hidden, so minimising does not
    // lose the setting.
    if (isVisible() && !visible && !tbAction->isVisibleTo(this)) Act(QStringLiteral("mnuToolbar"))->setChecked(false);
  });
}

QToolButton* TfrmMain::AddRibbonButton(TRibbonBar* bar, const QString& name, const QString& caption, bool large,
                                       const QString& action) {
  QToolButton* b = bar->AddButton(name, caption, QIcon(), large);
  // Without a command the button's own name is used to find the picture, as for rbtnViewStyle and
  // the preview buttons.
  SetCommandIcon(b, action.isEmpty() ? name : action);
  if (!action.isEmpty()) BindButton(b, Act(action));
  ribbonButtons_.insert(name, b);
  // Registered so that the ribbon can give the button an index; the quick-access links at the end
  // of BuildRibbon are made from such indexes.
  dxRibbon->RegisterItem(b);
  return b;
}

// Couples the two both ways: the button copies the action's check and enabled state now and on
// later changes, and a click on the button triggers the action. A null on either side makes no
// connection, so the caller need not test first.
void TfrmMain::BindButton(QToolButton* button, QAction* action) {
  if (!button || !action) return;
  button->setCheckable(action->isCheckable());
  button->setChecked(action->isChecked());
  button->setEnabled(action->isEnabled());
  connect(action, &QAction::toggled, button, &QToolButton::setChecked);
  // changed reports any change of the action, captions included, but only the enabled state is
  // copied. The button thus keeps the ribbon caption set by UpdateRibbonCaptions when a menu
  // caption changes.
  connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
  connect(button, &QToolButton::clicked, action, [button, action] {
    // A checkable button has toggled itself; the command follows its state.
    if (action->isCheckable() && action->isChecked() == button->isChecked()) return;
    // Example: both are off and the user clicks. The button has already turned itself on, the
    // states differ, and trigger turns the action on as well. If they were equal already,
    // triggering would turn the action away from what the button shows.
    action->trigger();  // a checkable command toggles to the button's new state
    // The command may have set its own check mark to something else while it ran, as
    // mnuClassic1Click does, so the button is matched to the action once more.
    if (action->isCheckable()) button->setChecked(action->isChecked());
  });
}

// Relies on BuildActions for the commands and on BuildMenus for tbMenu, which is stacked under the
// ribbon at the end. Buttons are created with English captions; UpdateRibbonCaptions replaces them
// by name.
void TfrmMain::BuildRibbon() {
  dxRibbon = new TRibbon(this);
  QMenu* app = dxRibbon->ApplicationMenu();
  const struct {
    const char* name;
    const char* caption;
    const char* action;
  } appItems[] = {{"rbtnNew2", "New Archive...", "actNewX"},  {"rbtnOpen2", "Open Archive...", "actOpen"},
                  {"rbtnFav", "Favorite Archive Folders...", "actFav"}, {nullptr, nullptr, nullptr},
                  {"rbtnClose", "Close Archive", "actClose2"}, {nullptr, nullptr, nullptr},
                  {"rbtnPrint", "Print...", "actPrint"},      {nullptr, nullptr, nullptr},
                  {"rbtnProp", "Properties...", "actProp"},   {nullptr, nullptr, nullptr},
                  {"rbtnWiz", "Wizard", "actWiz"},            {nullptr, nullptr, nullptr},
                  {"rbtnExit", "Exit", "actExit"}};
  for (const auto& i : appItems) {
    if (!i.name) {
      app->addSeparator();
      continue;
    }
    // A separate action that forwards to the real command, so it can have a ribbon caption of its
    // own without changing the text in the classic menus.
    QAction* a = app->addAction(QString::fromLatin1(i.caption));
    a->setObjectName(QString::fromLatin1(i.name));
    QAction* target = Act(QString::fromLatin1(i.action));
    SetCommandIcon(a, target->objectName());
    a->setEnabled(target->isEnabled());
    connect(a, &QAction::triggered, target, &QAction::trigger);
    // Forwarding does not carry the enabled state over, so it is mirrored on each change of the
    // command.
    connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
    // Registered under its ribbon name because UpdateRibbonCaptions looks these items up through
    // Act.
    actions_.insert(a->objectName(), a);
  }
  // Heading for the recent archives. It is the last fixed entry of the menu, so the items that
  // rbMenuPopup appends end up below it.
  QAction* recent = app->addSection(QStringLiteral("Recent Files"));
  recent->setObjectName(QStringLiteral("rbMenuRecent"));
  connect(app, &QMenu::aboutToShow, this, &TfrmMain::rbMenuPopup);
  // The counterpart to rbMenuPopup, which disables the status bar when the menu opens. Without it
  // the bar would stay disabled after the menu closes.
  connect(app, &QMenu::aboutToHide, this, [this] { stbBar->setEnabled(true); });
  connect(dxRibbon, &TRibbon::HelpButtonClicked, this, [this] { Act(QStringLiteral("mnuContents"))->trigger(); });

  auto tab = [this](const char* name, const char* caption, bool contextual = false) {
    TRibbonTab* t = dxRibbon->AddTab(QString::fromLatin1(name), QString::fromLatin1(caption), contextual);
    ribbonTabs_.insert(t->objectName(), t);
    return t;
  };
  auto button = [this](TRibbonBar* bar, const char* name, const char* caption, bool large, const char* action) {
    return AddRibbonButton(bar, QString::fromLatin1(name), QString::fromLatin1(caption), large,
                           action ? QString::fromLatin1(action) : QString());
  };
  TRibbonTab* home = tab("rtabHome", "Home");
  TRibbonBar* b = home->AddGroup(QStringLiteral("rgrpArchive"), QStringLiteral("Archive"), QStringLiteral("tbArchive"),
                                 QStringLiteral("Archive"))->Bar();
  button(b, "rbtnNew", "New", true, "actNewX");
  QToolButton* open = button(b, "rbtnOpen", "Open", true, "actOpen");
  // Owned by the Open button but not attached here. EnableMenus attaches it when there are recent
  // archives and takes it off when there are none.
  rmnuOpen = new QMenu(open);
  rmnuOpen->setObjectName(QStringLiteral("rmnuOpen"));
  connect(rmnuOpen, &QMenu::aboutToShow, this, &TfrmMain::rmnuOpenPopup);
  button(b, "rbtnAdd", "Add", true, "actAddEx");
  button(b, "rbtnExtract", "Extract", true, "actExtract");
  b->AddSeparator();
  button(b, "rbtnOneClick", "1-Click-Extract", false, "actOneClick");
  button(b, "rbtnCheckout", "CheckOut", false, "actCheckout");
  button(b, "rbtnInstall", "Extract and Install", false, "actInstall");
  b = home->AddGroup(QStringLiteral("rgrpSend"), QStringLiteral("Send"), QStringLiteral("tbSend"),
                     QStringLiteral("Send"))->Bar();
  button(b, "rbtnMail", "Attach to Mail", true, "actMail");
  b->AddSeparator();
  button(b, "rbtnBurn", "Burn to CD/DVD", false, "actDvd");
  button(b, "rbtnUpload", "FTP Upload", false, "actFtp");
  button(b, "rbtnCloud", "Cloud Upload", false, "actCloudUpload");
  b = home->AddGroup(QStringLiteral("rgrpViewer"), QString(), QStringLiteral("tbViewer"), QStringLiteral("Viewer"))->Bar();
  button(b, "rbtnView", "Open with", true, "actViewer");
  b = home->AddGroup(QStringLiteral("rgrpEdit"), QString(), QStringLiteral("tbEdit"), QStringLiteral("Edit"))->Bar();
  // The button itself runs Find, while the arrow beside it opens the selection menu built next.
  // Its enabled state comes from the table in CommandStates, not just from the find command.
  QToolButton* select = button(b, "rbtnSelect", "Find", false, "actFindFirst");
  auto* selMenu = new QMenu(select);
  selMenu->setObjectName(QStringLiteral("rmnuSelect"));
  const struct {
    const char* name;
    const char* caption;
    const char* action;
  } selItems[] = {{"rbtnSelAll", "Select All", "actSelall"},       {"rbtnDeSelAll", "Deselect All", "actDeSel"},
                  {"rbtnInvert", "Invert Selection", "actInvSel"}, {nullptr, nullptr, nullptr},
                  {"rbtnFindFirst", "Find...", "actFindFirst"},    {"rbtnFindNext", "Find Next", "actFindNext"},
                  {nullptr, nullptr, nullptr},                     {"rbtnSelFiles", "Select Files...", "actSelect"}};
  for (const auto& i : selItems) {
    // A row without a name is a separator, as in the application menu above.
    if (!i.name) {
      selMenu->addSeparator();
      continue;
    }
    QAction* a = selMenu->addAction(QString::fromLatin1(i.caption));
    a->setObjectName(QString::fromLatin1(i.name));
    QAction* target = Act(QString::fromLatin1(i.action));
    SetCommandIcon(a, target->objectName());
    a->setEnabled(target->isEnabled());
    connect(a, &QAction::triggered, target, &QAction::trigger);
    connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
    actions_.insert(a->objectName(), a);
  }
  select->setMenu(selMenu);
  // Splits the button in two, so that a click still runs the bound command and the arrow opens the
  // menu.
  select->setPopupMode(QToolButton::MenuButtonPopup);
  button(b, "rbtnDelete", "Delete", false, "actDel");
  button(b, "rbtnRename", "Rename", false, "actRenameFile");
  button(b, "rbtnComment", "Comment", false, "actComment");

  TRibbonTab* backupTab = tab("rtabBackup", "Backup");
  b = backupTab->AddGroup(QStringLiteral("rgrpBackup"), QStringLiteral("Backup"), QStringLiteral("tbBackup"),
                          QStringLiteral("Backup"))->Bar();
  button(b, "rbtnCreateBackup", "Create", true, "mnuBackupCreate");
  button(b, "rbtnEditBackup", "Edit", true, "mnuBackupEdit");
  button(b, "rbtnRunBackup", "Run", true, "mnuBackupRun");

  TRibbonTab* tools = tab("rtabTools", "Tools");
  b = tools->AddGroup(QStringLiteral("rgrpEncryption"), QStringLiteral("Encryption"), QStringLiteral("tbEncryption"),
                      QStringLiteral("Encryption"))->Bar();
  button(b, "rbtnEncrypt", "QPE-Encrypt", true, "mnuEncrypt");
  button(b, "rbtnDecrypt", "QPE-Decrypt", true, "mnuDecrypt");
  b->AddSeparator();
  button(b, "rbtnUue", "UUEncode", false, "actUue");
  button(b, "rbtnMd5", "Checksum", false, "actMd5");
  b = tools->AddGroup(QStringLiteral("rgrpTools"), QStringLiteral("Extras"), QStringLiteral("tbTools"),
                      QStringLiteral("Extras"))->Bar();
  button(b, "rbtnCirrovane", "Cirrovane", true, "actCirrovane");
  button(b, "rbtnSFX", "Make Exe File", true, "actMakeExe");
  button(b, "rbtnTest", "Check Archive", true, "actTest");
  button(b, "rbtnRepair", "Repair Zip File", true, "mnuRepair");
  button(b, "rbtnSplit", "Split Archive", true, "mnuSplit");
  b->AddSeparator();
  button(b, "rbtnBatchCreate", "Batch Create", false, "mnuBatchCreate");
  button(b, "rbtnBatchExtract", "Batch Extract", false, "mnuBatchExtract");
  button(b, "rbtnConvert", "Convert Archives", false, "mnuConverter");

  TRibbonTab* options = tab("rtabOptions", "Options");
  b = options->AddGroup(QStringLiteral("rgrpGeneral"), QStringLiteral("Gerneral"), QStringLiteral("tbGeneral"),
                        QStringLiteral("General"))->Bar();
  button(b, "rbtnConfig", "Configuration", true, "mnuConfiguration");
  b = options->AddGroup(QStringLiteral("rgrpAddi"), QString(), QStringLiteral("tbAddi"), QStringLiteral("Additional"))->Bar();
  button(b, "rbtnReuse", "Reuse Window", true, "mnuReuse");
  button(b, "rbtnClearHistory", "Clear History", false, "mnuClearHistory");
  button(b, "rbtnOutput", "View Last Output", false, "mnuOutput");
  b = options->AddGroup(QStringLiteral("rgrpView"), QStringLiteral("View"), QStringLiteral("tbView"),
                        QStringLiteral("View"))->Bar();
  button(b, "rbtnColor", "Color Coded File List", true, "mnuColor");
  button(b, "rbtnShowViewer", "Preview", true, "mnuShowViewer");
  button(b, "rbtnShowTree", "Folder Tree", false, "mnuShowTree");
  button(b, "rbtnSwitch", "Toolbar Style", false, "mnuSwitch");
  QToolButton* viewStyle = button(b, "rbtnViewStyle", "Display Style", false, nullptr);
  // Passed on to the toolbar button, which carries the busy check. click does nothing on a
  // disabled button, and ApplicationBusy disables the whole toolbar, so this route is closed
  // during an operation too.
  connect(viewStyle, &QToolButton::clicked, this, [this] { tbbViewStyle->click(); });
  b = options->AddGroup(QStringLiteral("rgrpLanguage"), QStringLiteral("Localisation"), QStringLiteral("tbLanguage"),
                        QStringLiteral("Localisation"))->Bar();
  QToolButton* language = button(b, "rbtnLanguage", "Change Language", true, nullptr);
  rbtnLanguageMenu = new QMenu(language);
  rbtnLanguageMenu->setObjectName(QStringLiteral("rbtnLanguageMenu"));
  language->setMenu(rbtnLanguageMenu);
  // The button has no command, so a press opens the menu straight away.
  language->setPopupMode(QToolButton::InstantPopup);

  TRibbonTab* helpTab = tab("rtabHelp", "Help");
  b = helpTab->AddGroup(QStringLiteral("rgrpHelp"), QString(), QStringLiteral("tbHelp"), QStringLiteral("Help"))->Bar();
  button(b, "rbtnHelp", "Contents", true, "mnuContents");
  button(b, "rbtnUpdate", "Check for Updates", true, "mnuUpdate");
  button(b, "rbtnTip", "Tip of the Day", false, "mnuTip");
  button(b, "rbtnWeb", "Quillpack Website", false, "mnuWeb");
  button(b, "rbtnAbout", "About Quillpack", false, "mnuInfo");

  // A contextual tab: it carries an extra caption in the ContextCaption property, which
  // UpdateRibbonCaptions also renews.
  TRibbonTab* preview = tab("rtabView", "Manage Preview", true);
  preview->setProperty("ContextCaption", QStringLiteral("Preview"));
  b = preview->AddGroup(QStringLiteral("rgrpPreview"), QStringLiteral("Preview Options"), QStringLiteral("tbManage"),
                        QStringLiteral("Preview"))->Bar();
  // n + 4 steps over the letters "rbtn", so rbtnUp starts out with the caption "Up".
  // UpdateRibbonCaptions puts the text from the table in its place. With a null command the
  // buttons get their pictures by their own names.
  for (const char* n : {"rbtnUp", "rbtnDown", "rbtnOri", "rbtnWrap", "rbtnMode"}) button(b, n, n + 4, false, nullptr);
  auto* modeMenu = new QMenu(RibbonButton(QStringLiteral("rbtnMode")));
  for (const char* n : {"rmnuAlways", "rmnuSmart", "rmnuDisabled"}) {
    QAction* a = modeMenu->addAction(QString::fromLatin1(n + 5));
    a->setObjectName(QString::fromLatin1(n));
    actions_.insert(a->objectName(), a);
  }
  RibbonButton(QStringLiteral("rbtnMode"))->setMenu(modeMenu);
  RibbonButton(QStringLiteral("rbtnMode"))->setPopupMode(QToolButton::InstantPopup);
  // Home is made active after all tabs exist, whatever tab the ribbon selected while they were
  // being added.
  dxRibbon->SetActiveTab(home);

  // Quick-access bar: New, Mail, Open.
  for (const char* n : {"rbtnNew", "rbtnMail", "rbtnOpen"})
    dxRibbon->AddQuickAccessLink(dxRibbon->IndexOfItem(RibbonButton(QString::fromLatin1(n))));

  // One panel holds the ribbon and the classic menu bar, one above the other, and is set as the
  // window's menu widget. Switching the interface then means showing one and hiding the other,
  // without rebuilding either.
  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("dckMenu"));
  auto* v = new QVBoxLayout(top);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(dxRibbon);
  v->addWidget(tbMenu);
  tbMenu->hide();
  setMenuWidget(top);
}

// Needs BuildMenus first, because the view style button takes mnuIcons2 as its menu, and
// BuildToolbar first, so that the break puts this bar on a row below the action toolbar.
void TfrmMain::BuildPathBar() {
  tbPath = new QToolBar(QStringLiteral("Pathbar"), this);
  tbPath->setObjectName(QStringLiteral("tbPath"));
  tbPath->setMovable(false);
  tbPath->setFloatable(false);
  tbPath->setIconSize(QSize(16, 16));
  auto* label = new QLabel(QStringLiteral("Path:"), tbPath);
  label->setObjectName(QStringLiteral("lblPath"));
  tbPath->addWidget(label);
  edtPath = new QLineEdit(tbPath);
  edtPath->setObjectName(QStringLiteral("edtPath"));
  // The field and the Go and Level up buttons start disabled. ApplicationWaiting reads the field's
  // state when it decides whether Level up may be used.
  edtPath->setEnabled(false);
  tbPath->addWidget(edtPath);
  auto tool = [this](const char* name, const char* text) {
    auto* b = new QToolButton(tbPath);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(text));
    SetCommandIcon(b, b->objectName());
    b->setAutoRaise(true);
    tbPath->addWidget(b);
    return b;
  };
  btnPath = tool("btnPath", "Go");
  btnPath->setEnabled(false);
  btnLevelup = tool("btnLevelup", "Level up");
  btnLevelup->setEnabled(false);
  btnViewStyleMenu = tool("btnViewStyle", "View Style");
  btnViewStyleMenu->setMenu(mnuIcons2);
  // Opens the style menu on a press, since the button has no command of its own.
  btnViewStyleMenu->setPopupMode(QToolButton::InstantPopup);
  btnShowTree = tool("btnShowTree", "Display folder tree");
  btnShowTree->setCheckable(true);
  btnShowViewer = tool("btnShowViewer", "Display preview");
  btnShowViewer->setCheckable(true);
  // imgGreen and imgRed stay hidden and serve as stores for the two light pictures.
  // ApplicationBusy and ApplicationWaiting copy the pixmap from them to imgLights in the status
  // bar.
  imgGreen = new QLabel(tbPath);
  imgGreen->setObjectName(QStringLiteral("imgGreen"));
  imgRed = new QLabel(tbPath);
  imgRed->setObjectName(QStringLiteral("imgRed"));
  auto light = [](const QColor& c) {
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(c.darker());
    // A 12 pixel circle in a 14 pixel picture: the margin of one pixel leaves room for the
    // smoothed outline, which would otherwise be cut at the edge.
    p.drawEllipse(1, 1, 12, 12);
    return pm;
  };
  imgGreen->setPixmap(light(QColor(0x2e, 0xb8, 0x2e)));
  imgRed->setPixmap(light(QColor(0xd8, 0x2a, 0x2a)));
  imgGreen->hide();
  imgRed->hide();
  // Starts a new row, so the path bar gets the full width instead of sharing it with the action
  // toolbar.
  addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, tbPath);
  connect(btnPath, &QToolButton::clicked, this, [this] {
    if (!qp::OperationRunning) btnPath1Click();
  });
  // Enter goes to the folder typed, whatever state the Go button was left in.
  connect(edtPath, &QLineEdit::returnPressed, this, [this] {
    if (!qp::OperationRunning && !edtPath->text().isEmpty()) btnPath1Click();
  });
  connect(btnLevelup, &QToolButton::clicked, this, [this] {
    // Path bar buttons call their handlers directly rather than through Command, so the busy check
    // is made here.
    if (!qp::OperationRunning) btnLevelUp1Click();
  });
  connect(btnShowTree, &QToolButton::clicked, this, [this] { btnShowTree1Click(); });
  connect(btnShowViewer, &QToolButton::clicked, this, [this] { btnShowViewer1Click(); });
}

// Builds the list with the comment panel below it, the folder dock with its cover, and the preview
// dock, then connects their events. The connections come last because they use the objects made
// before.
void TfrmMain::BuildWorkArea() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pnlMain"));
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  auto* split = new QSplitter(Qt::Vertical, central);
  elvFiles = new TFileListView(split);
  split->addWidget(elvFiles);
  pnlComment = new QWidget(split);
  pnlComment->setObjectName(QStringLiteral("pnlComment"));
  auto* cv = new QVBoxLayout(pnlComment);
  cv->setContentsMargins(2, 2, 2, 2);
  auto* commentCaption = new QLabel(QStringLiteral("Comment"), pnlComment);
  commentCaption->setObjectName(QStringLiteral("lblComment"));
  memComment = new QPlainTextEdit(pnlComment);
  memComment->setObjectName(QStringLiteral("memComment"));
  memComment->setReadOnly(true);
  cv->addWidget(commentCaption);
  cv->addWidget(memComment);
  split->addWidget(pnlComment);
  // The comment panel's caption follows the language file when it shows.
  pnlComment->installEventFilter(new TShowFilter(pnlComment, [this, commentCaption] {
    // Show events that arrive before the main window is visible are skipped. Later ones read the
    // caption again, so a change of language is picked up the next time the panel appears.
    if (!isVisible()) return;
    const QString caption = LanguageIni ? QString::fromStdString(LanguageIni->ReadString(
                                              "frmMain", "frmMain.pnlComment.Caption", "Comment"))
                                        : QStringLiteral("Comment");
    // An entry that exists but is empty would leave the panel without a heading, so it falls back
    // to English just like a missing language file.
    commentCaption->setText(caption.isEmpty() ? QStringLiteral("Comment") : caption);
  }));
  // Extra height goes to the list; the comment panel keeps the default stretch of 0 and so holds
  // its size when the window grows.
  split->setStretchFactor(0, 4);
  pnlComment->hide();
  v->addWidget(split);
  setCentralWidget(central);

  // Folder panel with the tree and the cover that takes its clicks while busy.
  pnlFolders = new QDockWidget(QStringLiteral("Folders"), this);
  pnlFolders->setObjectName(QStringLiteral("pnlFolders"));
  auto* holder = new QWidget(pnlFolders);
  auto* tv = new QVBoxLayout(holder);
  tv->setContentsMargins(0, 0, 0, 0);
  vstTree = new QTreeView(holder);
  vstTree->setObjectName(QStringLiteral("vstTree"));
  vstTree->setHeaderHidden(true);
  vstTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vstTree->setSelectionMode(QAbstractItemView::SingleSelection);
  vstTree->setContextMenuPolicy(Qt::PreventContextMenu);
  auto* treeModel = new TFolderTreeModel(this);
  // The model asks the view which folders are expanded in order to choose between the open and the
  // closed picture.
  treeModel->View = vstTree;
  TreeModel = treeModel;
  TreeModel->setObjectName(QStringLiteral("TreeModel"));
  // setModel gives the tree a new selection model. The connection to currentChanged further down
  // has to come after it, or it would listen to an object the view no longer uses.
  vstTree->setModel(TreeModel);
  // Redraws the row so that its folder picture changes between open and closed; the model sends no
  // signal for this.
  for (auto signal : {&QTreeView::expanded, &QTreeView::collapsed})
    connect(vstTree, signal, vstTree, [this](const QModelIndex& i) { vstTree->update(i); });
  tv->addWidget(vstTree);
  // The cover is a sibling of the tree in the same holder and has no background, so the tree stays
  // visible through it. ApplicationBusy raises and shows it, and ApplicationWaiting hides it.
  pnlTree = new QWidget(holder);
  pnlTree->setObjectName(QStringLiteral("pnlTree"));
  pnlTree->setAttribute(Qt::WA_NoSystemBackground);
  pnlTree->hide();
  // Not kept in a variable, because the filter becomes a child of pnlTree and is deleted with it.
  new TCoverFilter(holder, pnlTree);
  pnlFolders->setWidget(holder);
  addDockWidget(Qt::LeftDockWidgetArea, pnlFolders);
  connect(pnlFolders, &QDockWidget::visibilityChanged, this, [this] {
    // Skipped while the main window is not visible, as with the comment panel; afterwards the
    // title is read from the language file each time the dock's visibility changes.
    if (!isVisible()) return;
    const QString caption = LanguageIni ? QString::fromStdString(LanguageIni->ReadString(
                                              "frmMain", "frmMain.pnlFolders.Caption", "Folders"))
                                        : QStringLiteral("Folders");
    pnlFolders->setWindowTitle(caption.isEmpty() ? QStringLiteral("Folders") : caption);
  });
  connect(vstTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { vstTreeFocusChanged(); });

  pnlPreview = new QDockWidget(QStringLiteral("Preview"), this);
  pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
  auto* pv = new QWidget(pnlPreview);
  auto* pl = new QVBoxLayout(pv);
  pl->setContentsMargins(0, 0, 0, 0);
  tbPreview = new QToolBar(pv);
  tbPreview->setObjectName(QStringLiteral("tbPreview"));
  pl->addWidget(tbPreview);
  auto* empty = new QLabel(pv);
  empty->setObjectName(QStringLiteral("ATViewer"));
  empty->setAlignment(Qt::AlignCenter);
  pl->addWidget(empty, 1);
  pnlPreview->setWidget(pv);
  addDockWidget(Qt::RightDockWidgetArea, pnlPreview);
  pnlPreview->hide();
  connect(pnlFolders, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    // Tells a panel the user closed from one that vanished with the window: the panel must be
    // hidden in its own right while the window is still visible. Minimising does not count as
    // closing.
    if (!visible && !pnlFolders->isVisibleTo(this) && isVisible()) pnlFoldersClose();
  });

  // The list's events.
  connect(elvFiles, &TFileListView::ColumnClicked, this, [this](int c) {
    if (!qp::OperationRunning) elvFilesColumnClick(c);
  });
  connect(elvFiles->Selection(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Totals follow the selection, but not during a bulk change, which would recount for each
    // step, nor without an archive or during an operation.
    if (!BulkSelectionRunning && !OpenArchiveName().isEmpty() && !qp::OperationRunning) DisplayTotals(1);
  });
  // Takes the present widths as the starting values. The six columns listed next are then set to
  // 50, and the connection after that records what the user changes.
  for (int i = 0; i < kListColumns; ++i) columnWidths_[static_cast<size_t>(i)] = elvFiles->Header()->sectionSize(i);
  for (int i : {colMethod, colAttributes, colCrc, colOffset, colEncrypted, colVolumeId})
    columnWidths_[static_cast<size_t>(i)] = 50;
  connect(elvFiles->Header(), &QHeaderView::sectionResized, this, [this](int i, int, int size) {
    // Hiding a column reports its size as 0. Ignoring that keeps the last real width, so the
    // column can get it back when it is shown again.
    if (size > 0 && i >= 0 && i < kListColumns) columnWidths_[static_cast<size_t>(i)] = size;
  });
  connect(elvFiles->Header(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popSortEx->popup(elvFiles->Header()->mapToGlobal(p)); });
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(elvFiles->Report()),
                                  static_cast<QAbstractItemView*>(elvFiles->Icons())}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
      QMenu* m = OpenArchiveName().isEmpty() ? popDum : popSel;
      // The point is in the view's coordinates and has to be mapped to the screen. An empty menu
      // is not opened, which is the case for popDum as BuildMenus leaves it.
      if (!m->isEmpty()) m->popup(view->viewport()->mapToGlobal(p));
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view);
    // Widget scope ties Escape to the view that has the keyboard; each of the two views therefore
    // gets a shortcut of its own.
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, [this] { Act(QStringLiteral("actCancel"))->trigger(); });
  }
}

// Opens a subfolder of the folder now selected in the tree by finding the child whose stored path
// equals the given name. With nothing selected, or with no match, the selection stays as it is.
void TfrmMain::OpenFolderRow(QString name) {
  QStandardItem* node = SelectedNode();
  if (!node) return;
  // Children are made on demand, so a folder that was never expanded may have no rows yet and the
  // search below would find nothing.
  FetchFolderChildren(node);
  for (int r = 0; r < node->rowCount(); ++r)
    if (node->child(r)->data(nrPath).toString() == name) {
      SelectNode(node->child(r));
      // Leaves the loop right after selecting, so nothing more is read from the node once the
      // selection has changed.
      return;
    }
}

// Normal widgets are added from the left and permanent ones sit at the right. The sizes of the two
// texts are not left to the layout alone: stbBarResize computes their limits from the bar's width
// and from what else is shown.
void TfrmMain::BuildStatusBar() {
  stbBar = new QStatusBar(this);
  stbBar->setObjectName(QStringLiteral("stbBar"));
  stbBar->setSizeGripEnabled(true);
  auto line = [this] {
    auto* f = new QFrame(stbBar);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
  };
  auto tool = [this](const char* name, const char* tip, const char* command) {
    auto* b = new QToolButton(stbBar);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QString::fromLatin1(tip));
    SetCommandIcon(b, QString::fromLatin1(command));
    b->setAutoRaise(true);
    return b;
  };
  btnSel = tool("btnSel", "Select All", "actSelall");
  btnDesel = tool("btnDesel", "Deselect All", "actDeSel");
  // Kept in a member and named, unlike the other divider lines, so that it can be reached later on
  // its own.
  sp040 = line();
  sp040->setObjectName(QStringLiteral("sp040"));
  btnComm = tool("btnComm", "Comment", "actComment");
  lblStatus1 = new TStatusLabel(stbBar);
  lblStatus1->setObjectName(QStringLiteral("lblStatus1"));
  lblStatus2 = new TStatusLabel(stbBar);
  lblStatus2->setObjectName(QStringLiteral("lblStatus2"));
  // Both texts may take up free room; stbBarResize then caps them so that they share it evenly.
  for (QLabel* l : {lblStatus1, lblStatus2}) l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  ProgressBar1 = new QProgressBar(stbBar);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedWidth(70);
  ProgressBar1->setMaximum(100);
  ProgressBar1->hide();
  auto image = [this](const char* name, const char* hint) {
    auto* l = new QLabel(stbBar);
    l->setObjectName(QString::fromLatin1(name));
    l->setToolTip(QString::fromLatin1(hint));
    return l;
  };
  imgLimited = image("imgLimited", "Limited User Mode");
  imgLimited->setPixmap(StatusPicture("dialog-warning"));
  imgLimited->setVisible(LimitedMode);
  imgUsb = image("imgUsb", "Portable Mode");
  imgUsb->setPixmap(StatusPicture("drive-removable-media"));
  imgUsb->hide();
  imgShield = image("imgShield", "Click here for security zone info");
  imgShield->setPixmap(StatusPicture("security-medium"));
  imgShield->hide();
  // Gets no picture here. ApplicationBusy and ApplicationWaiting set the red or the green light.
  imgLights = image("imgLights", "Status light is red when busy , light is green when not busy ");
  stbBar->addWidget(btnSel);
  stbBar->addWidget(btnDesel);
  stbBar->addWidget(sp040);
  stbBar->addWidget(btnComm);
  stbBar->addWidget(line());
  stbBar->addWidget(lblStatus1);
  stbBar->addWidget(line());
  stbBar->addWidget(lblStatus2);
  stbBar->addPermanentWidget(line());
  stbBar->addPermanentWidget(ProgressBar1);
  stbBar->addPermanentWidget(line());
  stbBar->addPermanentWidget(imgLimited);
  stbBar->addPermanentWidget(imgUsb);
  stbBar->addPermanentWidget(imgShield);
  stbBar->addPermanentWidget(imgLights);
  setStatusBar(stbBar);
  // A click on either status text or on the shield shows the archive's properties.
  auto* clicks = new TClickFilter(this, [this] { Act(QStringLiteral("actProp"))->trigger(); });
  // The three widgets share one filter, which the window owns.
  for (QWidget* w : {static_cast<QWidget*>(lblStatus1), static_cast<QWidget*>(lblStatus2),
                     static_cast<QWidget*>(imgShield)})
    w->installEventFilter(clicks);
  // Goes through the action instead of calling the method, so the button does nothing while the
  // command is disabled, and the busy check in Command applies.
  connect(btnSel, &QToolButton::clicked, this, [this] { Act(QStringLiteral("actSelall"))->trigger(); });
  connect(btnDesel, &QToolButton::clicked, this, [this] { Act(QStringLiteral("actDeSel"))->trigger(); });
  connect(btnComm, &QToolButton::clicked, this, [this] { Act(QStringLiteral("actComment"))->trigger(); });
}

// ---- command wiring ------------------------------------------------------------------------

void TfrmMain::Command(const QString& name, std::function<void()> fn, bool whileBusy) {
  QAction* a = Act(name);
  // An unknown name is passed over silently, so a misspelt one shows up as a command that does
  // nothing when chosen.
  if (!a) return;
  connect(a, &QAction::triggered, this, [this, fn = std::move(fn), whileBusy] {
    // While an operation pumps messages, no other command may start or close anything.
    if ((qp::OperationRunning || ActiveOperations > 0) && !whileBusy) return;
    fn();
    // The command may have begun an operation that is still running, or may be closing the window.
    // In those cases the archive check and the change of focus below must not happen.
    if (qp::OperationRunning || ActiveOperations > 0 || closing_ || terminated_) return;
    // A command that found the archive gone from disk leaves nothing of it on show.
    CloseWhenArchiveGone(OpenArchiveName());
    // The keyboard goes back to the list when a command, and any dialog it showed, is done.
    if (!QApplication::activeModalWidget() && elvFiles->isEnabled()) elvFiles->setFocus(Qt::OtherFocusReason);
  });
}

// The third argument marks commands that may run during an operation. It is set for cancelling,
// help, the about box and a few display options; the others are ignored until the window is idle.
void TfrmMain::ConnectCommands() {
  Command(QStringLiteral("actOpen"), [this] { actOpenExecute(); });
  Command(QStringLiteral("actClose2"), [this] { actClose2Execute(); });
  Command(QStringLiteral("actClose"), [this] { actCloseExecute(); });
  Command(QStringLiteral("actExit"), [this] { close(); });
  Command(QStringLiteral("actSelall"), [this] { actSelallExecute(); });
  Command(QStringLiteral("actDeSel"), [this] { actDeSelExecute(); });
  Command(QStringLiteral("actInvSel"), [this] { actInvSelExecute(); });
  Command(QStringLiteral("actFindFirst"), [this] { actFindFirstExecute(); });
  Command(QStringLiteral("actFindNext"), [this] { actFindNextExecute(); });
  Command(QStringLiteral("actSelect"), [this] { actSelectExecute(); });
  // Must be allowed while busy, since that is when there is something to cancel.
  Command(QStringLiteral("actCancel"), [this] { actCancelExecute(); }, true);
  Command(QStringLiteral("mnuRefresh"), [this] { mnuRefresh1Click(); });
  Command(QStringLiteral("mnuReuse"), [this] { mnuReuse1Click(); }, true);
  Command(QStringLiteral("mnuSwitch"), [this] { rbtnSwitchClick(); });
  Command(QStringLiteral("mnuToolbar"), [this] { mnuToolbar1Click(); });
  Command(QStringLiteral("mnuStatusbar"), [this] { mnuStatusbar1Click(); });
  Command(QStringLiteral("mnuClassic"), [this] { mnuClassic1Click(); });
  Command(QStringLiteral("mnuFolderTree"), [this] { mnuFolderTreeClick(); });
  Command(QStringLiteral("mnuShowTree"), [this] {
    // A click on the path bar button changes its check before the handler runs. The menu command
    // brings the button to the same state first, so btnShowTree1Click finds it as after a click.
    btnShowTree->setChecked(Act(QStringLiteral("mnuShowTree"))->isChecked());
    btnShowTree1Click();
  });
  Command(QStringLiteral("mnuShowViewer"), [this] { btnShowViewer1Click(); }, true);
  Command(QStringLiteral("mnuColor"), [this] { mnuColorClick(); }, true);
  Command(QStringLiteral("mnuClearHistory"), [this] { ClearHistory12Click(); });
  Command(QStringLiteral("popText"), [this] { popTextClick(); }, true);
  Command(QStringLiteral("popHint"), [this] { popHintClick(); }, true);
  Command(QStringLiteral("popFix"), [this] { popFixClick(); }, true);
  Command(QStringLiteral("mnuContents"), [this] { mnuContents1Click(); }, true);
  Command(QStringLiteral("mnuTip"), [this] { mnuTip1Click(); });
  Command(QStringLiteral("mnuInfo"), [this] { ShowOnDemandForm(QStringLiteral("TfrmAbout")); }, true);
  Command(QStringLiteral("mnuConfiguration"), [this] {
    mnuConfigurationClick();
    const QString name = QString::fromStdString(SettingsIni->ReadString("Language", "Language", "English"));
    // The language is loaded again after the dialog, whether or not it was changed. The ribbon and
    // column captions are renewed further down for the same reason.
    LoadLanguage(name, {this});
    const QString file = name + QStringLiteral(".lng");
    // The help file follows the language for these three alone. With another choice, HelpFileName
    // and HelpWindowSpec keep the values they had before.
    if (file == QLatin1String("English.lng") || file == QLatin1String("German.lng") ||
        file == QLatin1String("French.lng")) {
      HelpFileName = QString::fromStdString(ProgramFolder()) + HelpFileFor(file);
      HelpWindowSpec = HelpFileName + QStringLiteral(">NewWindow");
    }
    UpdateColumnCaptions();
    UpdateRibbonCaptions();
    // Totals are written again in the new language when there is a listing or a folder tree;
    // otherwise there is nothing to count.
    if (elvFiles->Model()->Count() > 0 || TreeModel->rowCount() > 0)
      DisplayTotals(elvFiles->SelectedRows().isEmpty() ? 0 : 1);
  });
  // Commands whose dialogs other libraries supply: shown through the registry when present
  // (the tools' commands are in MainTools.cpp).
  const struct {
    const char* action;
    const char* form;
    // Chooses the way to open the form: true takes it from StartForm and runs it as a modal
    // dialog, false hands the name to ShowNamedForm. The wizard is picked out first and has its
    // own method.
    bool atStart;
  } forms[] = {{"actWiz", "TfrmWiz", true},
               {"mnuUpdate", "TfrmUpdate", true},     {"mnuOutput", "TfrmOutput", true},
               {"actFav", "TfrmFav", false},
               {"mnuConverter", "TfrmArc2Arc", false}, {"mnuBatchCreate", "TfrmBatchAdd", false},
               {"mnuBatchExtract", "TfrmBatch", false}, {"mnuCreateSpan", "TfrmWriteSpan", false},
               {"mnuMergeSpan", "TfrmReadSpan", false}, {"mnuUnExe", "TfrmUnSFX", false},
               {"mnuRepair", "TfrmRepair", false}};
  for (const auto& f : forms) {
    const QString form = QString::fromLatin1(f.form);
    const bool atStart = f.atStart;
    Command(QString::fromLatin1(f.action), [this, form, atStart] {
      if (form == QLatin1String("TfrmWiz")) {
        actWizExecute();
      } else if (atStart) {
        // The cast gives null both for a missing form and for one that is not a dialog; either way
        // the user gets the error message.
        if (auto* d = qobject_cast<QDialog*>(StartForm(form))) ExecModal(d);
        else ShowError(ui::St0349);  // no library of this build supplies it
      } else if (form == QLatin1String("TfrmArc2Arc")) {
        // The converter starts from the archive open here, when there is one.
        ShowNamedForm(form, [this](QWidget* d) {
          if (auto* converter = qobject_cast<tools::TfrmArc2Arc*>(d); converter && !OpenArchiveName().isEmpty())
            converter->SetSourceArchive(OpenArchiveName());
        });
      } else {
        ShowNamedForm(form);
      }
    });
  }
}

// ---- interface switch and skins ------------------------------------------------------------

bool TfrmMain::RibbonVisible() const { return dxRibbon->isVisibleTo(this); }

// Sets one interface or the other outright, whereas rbtnSwitchClick turns the current one over.
// The ribbon takes the place of the menu bar and toolbar, so those two get the opposite
// visibility.
void TfrmMain::ApplyRibbonState(bool ribbon) {
  dxRibbon->setVisible(ribbon);
  tbMenu->setVisible(!ribbon);
  tbAction->setVisible(!ribbon);
  if (ribbon) {
    SelectSkin(QStringLiteral("Ribbon2013"));
    tbPreview->setVisible(SettingsIni && SettingsIni->ReadBool("Misc", "PrevBar", false));
  } else {
    SelectSkin(QStringLiteral("Default"));
    tbPreview->setVisible(true);
  }
  // Keeps the menu's check mark in step with the toolbar. This does not start mnuToolbar1Click,
  // because commands listen to triggered and setChecked does not emit it.
  Act(QStringLiteral("mnuToolbar"))->setChecked(tbAction->isVisibleTo(this));
}

void TfrmMain::rbtnSwitchClick() {
  // isVisibleTo asks whether the ribbon is hidden in its own right, so the answer does not depend
  // on the window being on screen.
  const bool ribbon = !dxRibbon->isVisibleTo(this);
  dxRibbon->setVisible(ribbon);
  if (TRibbonTab* home = RibbonTab(QStringLiteral("rtabHome"))) dxRibbon->SetActiveTab(home);
  const bool pathShown = tbPath->isVisibleTo(this);
  // The path bar is taken away while the toolbar above it appears or disappears and comes back at
  // the end, but only if it was showing before.
  if (pathShown) tbPath->hide();
  tbMenu->setVisible(!ribbon);
  tbAction->setVisible(!ribbon);
  Act(QStringLiteral("mnuToolbar"))->setChecked(tbAction->isVisibleTo(this));
  if (ribbon) {
    SelectSkin(QStringLiteral("Ribbon2013"));
    tbPreview->setVisible(SettingsIni->ReadBool("Misc", "PrevBar", false));
  } else {
    SelectSkin(QStringLiteral("Default"));
    tbPreview->setVisible(true);
  }
  if (pathShown) tbPath->show();
}

void TfrmMain::SelectSkin(const QString& name) {
  // Initialised once, on the first call, before this method has changed the style. It therefore
  // keeps the style the program started with, to which the Default skin returns.
  static const QString platformStyle = QApplication::style()->name();
  struct TSkin {
    const char* name;
    const char* style;
    // For the other rows a plain red-green-blue value is enough, since QColor::fromRgb ignores the
    // alpha part and yields an opaque colour.
    QRgb window;  // 0: the style's own palette
  };
  static const TSkin skins[] = {{"Default", nullptr, 0},
                                {"Ribbon2013", "Fusion", 0},
                                {"Aluminium", "Fusion", 0xd8d8d8},
                                {"Athen", "Fusion", 0xe8e4da},
                                {"BlitzByte", "Fusion", 0xdce6f0},
                                {"Office 2007 Blue", "Fusion", 0xd5e3f4},
                                {"Office 2007 Silver", "Fusion", 0xe3e6ea},
                                {"Office 2007 Black", "Fusion", 0xc8c8c8},
                                {"Xito", "Fusion", 0xeef0e8}};
  for (const TSkin& s : skins) {
    // If no row matches, the loop ends with style, palette and currentSkin_ unchanged.
    if (name != QLatin1String(s.name)) continue;
    const QString style = s.style ? QString::fromLatin1(s.style) : platformStyle;
    // The style is replaced only when its name differs. If the factory does not know the wanted
    // style it returns null, the present style stays, and the palette is still applied.
    if (QApplication::style()->name().compare(style, Qt::CaseInsensitive) != 0)
      if (QStyle* st = QStyleFactory::create(style)) QApplication::setStyle(st);
    // Starts from the style's own palette, not the application's current one, so the window colour
    // of the previous skin does not carry over.
    QPalette pal = QApplication::style()->standardPalette();
    if (s.window) {
      pal.setColor(QPalette::Window, QColor::fromRgb(s.window));
      pal.setColor(QPalette::Button, QColor::fromRgb(s.window));
    }
    QApplication::setPalette(pal);
    currentSkin_ = name;
    return;
  }
}

// ---- view commands -------------------------------------------------------------------------

void TfrmMain::mnuToolbar1Click() {
  // The action has toggled by the time its command runs, so isChecked already gives the state the
  // user wants.
  const bool on = Act(QStringLiteral("mnuToolbar"))->isChecked();
  const bool pathShown = tbPath->isVisibleTo(this);
  if (pathShown) tbPath->hide();
  tbAction->setVisible(on);
  if (pathShown) tbPath->show();
}

void TfrmMain::mnuStatusbar1Click() { stbBar->setVisible(Act(QStringLiteral("mnuStatusbar"))->isChecked()); }

void TfrmMain::mnuClassic1Click() {
  // The path bar's visibility stands for the display style: while it is shown, this uses the view
  // style button to switch away from it.
  if (tbPath->isVisibleTo(this)) tbbViewStyle->click();
  // The check is taken from the result, not from the toggle the click made. If the path bar was
  // hidden already, nothing is switched and the item ends up checked again.
  Act(QStringLiteral("mnuClassic"))->setChecked(!tbPath->isVisibleTo(this));
}

void TfrmMain::mnuColorClick() {
  const bool on = Act(QStringLiteral("mnuColor"))->isChecked();
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnColor"))) b->setChecked(on);
  elvFiles->Model()->Colours().Enabled = on;
  // The list model's data is the same as before, so a repaint is enough to show or drop the
  // colours.
  elvFiles->ActiveView()->viewport()->update();
}

void TfrmMain::ClearHistory12Click() {
  MruHolder.clear();
  SaveMruList();
  // With the list empty, EnableMenus takes the drop-down menu off both Open buttons.
  EnableMenus();
}

// The three Apply methods set the check mark and the toolbar but write nothing to the settings.
// The click handlers below call them and then save, so a stored value can be applied without being
// written back.
void TfrmMain::ApplyToolbarFix(bool fixed) {
  Act(QStringLiteral("popFix"))->setChecked(fixed);
  tbAction->setMovable(!fixed);
  tbAction->setFloatable(!fixed);
}

void TfrmMain::ApplyToolbarText(bool text) {
  Act(QStringLiteral("popText"))->setChecked(text);
  const Qt::ToolButtonStyle style = text ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
  tbAction->setToolButtonStyle(style);
  // The buttons were added as widgets and given a style of their own, so they do not follow the
  // toolbar's setting and have to be changed one by one.
  for (QToolButton* b : tbAction->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
    b->setToolButtonStyle(style);
}

void TfrmMain::ApplyToolbarHint(bool hint) {
  Act(QStringLiteral("popHint"))->setChecked(hint);
  for (QToolBar* bar : {tbAction, tbPath})
    for (QToolButton* b : bar->findChildren<QToolButton*>()) b->setProperty("ShowTip", hint);
  // A duration of -1 lets Qt choose how long the tip stays; 1 millisecond makes it vanish
  // practically at once. The buttons carry the choice in their ShowTip property instead.
  tbAction->setToolTipDuration(hint ? -1 : 1);
  tbPath->setToolTipDuration(hint ? -1 : 1);
}

void TfrmMain::popTextClick() {
  const bool on = Act(QStringLiteral("popText"))->isChecked();
  ApplyToolbarText(on);
  SettingsIni->WriteBool("Toolbar", "Text", on);
}

void TfrmMain::popHintClick() {
  const bool on = Act(QStringLiteral("popHint"))->isChecked();
  ApplyToolbarHint(on);
  SettingsIni->WriteBool("Toolbar", "Hint", on);
}

void TfrmMain::popFixClick() {
  const bool on = Act(QStringLiteral("popFix"))->isChecked();
  ApplyToolbarFix(on);
  SettingsIni->WriteBool("Toolbar", "Fix", on);
}

void TfrmMain::rmnuOpenPopup() {
  rmnuOpen->clear();
  for (int i = 0; i < MruHolder.size(); ++i) {
    const QString path = MruHolder[i];
    // Numbered from 1, with the number as the access key: the first archive, if named docs.zip, is
    // shown as "&1 docs.zip". The name is filled in last, so a percent sign in it is not taken for
    // a placeholder.
    QAction* a = rmnuOpen->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(ShownName(QFileInfo(path).fileName())));
    a->setToolTip(ShownName(path));
    a->setIcon(ThemeIcon(QStringLiteral("application-x-archive")));
    // The path is copied into the handler, so it does not depend on the position in MruHolder,
    // which may have changed by the time of the click.
    connect(a, &QAction::triggered, this, [this, path] {
      if (!qp::OperationRunning) mruListClick(path);
    });
  }
}

void TfrmMain::rbMenuPopup() {
  // Undone when the menu hides, through the connection made in BuildRibbon.
  stbBar->setEnabled(false);
  QMenu* app = dxRibbon->ApplicationMenu();
  // Removes the items of the last opening, told apart by their RecentItem property, so the fixed
  // commands stay. actions() returns a copy of the list, which lets the loop take items out of the
  // menu as it goes.
  for (QAction* a : app->actions())
    if (a->property("RecentItem").toBool()) {
      app->removeAction(a);
      a->deleteLater();
    }
  // Appended in the order of MruHolder, below the Recent Files heading.
  for (const QString& path : MruHolder) {
    QAction* a = app->addAction(ShownName(QFileInfo(path).fileName()));
    a->setProperty("RecentItem", true);
    a->setToolTip(ShownName(path));
    a->setData(path);
    connect(a, &QAction::triggered, this, [this, path] {
      if (!qp::OperationRunning) mruListClick(path);
    });
  }
}

void TfrmMain::TimerTimer() {
  // Without a request the timer keeps ticking; it is stopped once a requested close has been
  // carried out.
  if (!CloseArchiveWhenIdle) return;
  actClose2Execute();
  CloseArchiveWhenIdle = false;
  actClose2Execute();
  stbBarResize();
  Timer->stop();
}

// ---- status bar ----------------------------------------------------------------------------

TStatusWidths StatusTextWidths(int barWidth, bool commentButton, int imagesShown, bool progressShown,
                               bool noArchiveText) {
  // Width taken by the other parts. With the comment button, one image and the progress bar that
  // is 22 + 21 + 75 = 118. On a bar 800 wide, the no-archive text then gets 800 - 118 - 56 = 626.
  const int used = (commentButton ? 22 : 0) + 21 * imagesShown + (progressShown ? 75 : 0);
  if (noArchiveText) return {barWidth - used - 56, 0};
  // With an archive open the two texts share the rest: (800 - 118 - 116) / 2 = 283 each. On a
  // narrow bar the result can be negative, for example (200 - 118 - 116) / 2 = -17; stbBarResize
  // turns that into 0.
  const int each = (barWidth - used - 116) / 2;
  return {each, each};
}

void TfrmMain::SetStatus1(const QString& text) {
  lblStatus1->setText(text);
  // A new text can change the layout: the message for no archive gives the first label all the
  // room and hides the second.
  stbBarResize();
}

void TfrmMain::stbBarResize() {
  int images = 0;
  // isVisibleTo counts the images that are not hidden themselves, which gives the right number
  // even before the window is shown.
  for (QLabel* l : {imgShield, imgUsb, imgLimited})
    if (l->isVisibleTo(stbBar)) ++images;
  const TStatusWidths w = StatusTextWidths(stbBar->width(), btnComm->isVisibleTo(stbBar), images,
                                           ProgressBar1->isVisibleTo(stbBar), lblStatus1->text() == ui::St0011);
  // Widths follow the bar; they never hold the window wider than the user made it.
  lblStatus1->setMaximumWidth(std::max(0, w.First));
  lblStatus2->setMaximumWidth(std::max(0, w.Second));
  // At least 40 pixels when there is that much room, otherwise just what there is: a width of 283
  // gives 40, 25 gives 25, and a negative one gives 0. The minimum thus never exceeds the maximum.
  lblStatus1->setMinimumWidth(std::max(0, std::min(w.First, 40)));
  // A width of 0 is the answer for the no-archive text, and a negative one comes from a bar that
  // is too narrow; both hide the second label.
  lblStatus2->setVisible(w.Second > 0);
  stbBar->update();
}

void TfrmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  edtPath->setMinimumWidth(80);
  // Leaves 190 pixels of the bar for the label and the buttons: a bar of 600 allows 410. At 250
  // only 60 would remain, so the lower limit of 80 applies and matches the minimum set above.
  edtPath->setMaximumWidth(std::max(80, tbPath->width() - 190));
  stbBarResize();
}

// ---- ribbon captions -----------------------------------------------------------------------

void TfrmMain::UpdateRibbonCaptions() {
  auto text = [](const char* family, int n, int width) {
    // Builds the key from the family and the number, padded with zeros: family rib, number 2 and
    // width 3 give "rib002", and rbs with 1 and width 2 gives "rbs01".
    return UiText(QString::fromLatin1(family) + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0')));
  };
  QList<QAction*> qat = dxRibbon->QuickAccessMenuActions();
  // Keys go by position in the quick-access menu, so the order of its actions must match the
  // numbering of the rbs texts.
  for (int i = 0; i < qat.size(); ++i) qat[i]->setText(text("rbs", i + 1, 2));
  dxRibbon->ApplicationButton()->setText(text("rib", 1, 3));
  const struct {
    const char* name;
    int n;
  } buttons[] = {{"rbtnNew", 2},          {"rbtnOpen", 3},         {"rbtnAdd", 4},           {"rbtnExtract", 5},
                 {"rbtnOneClick", 6},     {"rbtnCheckout", 7},     {"rbtnInstall", 8},       {"rbtnMail", 9},
                 {"rbtnBurn", 10},        {"rbtnUpload", 11},      {"rbtnCloud", 12},        {"rbtnView", 13},
                 {"rbtnSelect", 14},      {"rbtnRename", 15},      {"rbtnDelete", 16},       {"rbtnComment", 17},
                 {"rbtnCreateBackup", 23}, {"rbtnEditBackup", 24}, {"rbtnRunBackup", 25},    {"rbtnEncrypt", 27},
                 {"rbtnDecrypt", 28},     {"rbtnUue", 29},         {"rbtnMd5", 30},          {"rbtnSFX", 31},
                 {"rbtnTest", 32},        {"rbtnRepair", 33},      {"rbtnSplit", 34},        {"rbtnBatchCreate", 35},
                 {"rbtnBatchExtract", 36}, {"rbtnConvert", 37},    {"rbtnConfig", 41},       {"rbtnReuse", 42},
                 {"rbtnClearHistory", 43}, {"rbtnOutput", 44},     {"rbtnColor", 45},        {"rbtnShowViewer", 46},
                 {"rbtnShowTree", 47},    {"rbtnSwitch", 48},      {"rbtnViewStyle", 49},    {"rbtnLanguage", 50},
                 {"rbtnHelp", 56},        {"rbtnUpdate", 58},      {"rbtnTip", 59},          {"rbtnWeb", 60},
                 {"rbtnAbout", 61},       {"rbtnNew2", 63},        {"rbtnOpen2", 64},        {"rbtnFav", 65},
                 {"rbtnClose", 66},       {"rbtnPrint", 67},       {"rbtnProp", 68},         {"rbtnWiz", 69},
                 {"rbtnExit", 70}};
  for (const auto& b : buttons) {
    const QString name = QString::fromLatin1(b.name);
    // Caption and tooltip share a number in two families: rbtnNew takes rib002 and rbh002.
    const QString caption = text("rib", b.n, 3), hint = text("rbh", b.n, 3);
    // A ribbon button is looked for first. The application menu items, such as rbtnNew2, are
    // actions and not buttons, so they are reached through Act.
    if (QToolButton* t = RibbonButton(name)) {
      t->setText(caption);
      t->setToolTip(hint);
    } else if (QAction* a = Act(name)) {
      a->setText(caption);
      a->setToolTip(hint);
    }
  }
  auto group = [this](const char* tabName, const char* groupName, int n, bool groupCaption) {
    TRibbonTab* t = RibbonTab(QString::fromLatin1(tabName));
    if (!t) return;
    for (TRibbonGroup* g : t->Groups()) {
      if (g->objectName() != QLatin1String(groupName)) continue;
      const QString caption = UiText(QStringLiteral("rib%1").arg(n, 3, 10, QLatin1Char('0')));
      if (groupCaption) g->SetCaption(caption);
      // The bar inside the group has a caption separate from the group's own, and both get the
      // same text here.
      if (g->Bar()) g->Bar()->SetCaption(caption);
    }
  };
  auto tab = [this](const char* tabName, int n) {
    if (TRibbonTab* t = RibbonTab(QString::fromLatin1(tabName)))
      t->SetCaption(UiText(QStringLiteral("rib%1").arg(n, 3, 10, QLatin1Char('0'))));
  };
  tab("rtabHome", 18);
  group("rtabHome", "rgrpArchive", 19, true);
  group("rtabHome", "rgrpSend", 20, true);
  group("rtabHome", "rgrpViewer", 21, true);
  group("rtabHome", "rgrpEdit", 22, true);
  tab("rtabBackup", 26);
  group("rtabBackup", "rgrpBackup", 72, true);
  // Runs after the group call above and replaces the bar's caption with the tab's text, while the
  // group itself keeps rib072. Swapping the two steps would undo this.
  if (TRibbonTab* t = RibbonTab(QStringLiteral("rtabBackup")))
    for (TRibbonGroup* g : t->Groups())
      if (g->Bar()) g->Bar()->SetCaption(UiText(QStringLiteral("rib026")));
  tab("rtabTools", 38);
  group("rtabTools", "rgrpEncryption", 39, true);
  group("rtabTools", "rgrpTools", 40, true);
  tab("rtabOptions", 51);
  group("rtabOptions", "rgrpGeneral", 52, true);
  group("rtabOptions", "rgrpAddi", 53, true);
  group("rtabOptions", "rgrpView", 54, true);
  group("rtabOptions", "rgrpLanguage", 55, true);
  tab("rtabHelp", 62);
  group("rtabHelp", "rgrpHelp", 73, true);
  // The same as for Backup: the bar takes the tab's caption and the group keeps rib073.
  if (TRibbonTab* t = RibbonTab(QStringLiteral("rtabHelp")))
    for (TRibbonGroup* g : t->Groups())
      if (g->Bar()) g->Bar()->SetCaption(UiText(QStringLiteral("rib062")));
  if (TRibbonTab* t = RibbonTab(QStringLiteral("rtabView"))) {
    t->setProperty("ContextCaption", UiText(QStringLiteral("rib074")));
    t->SetCaption(UiText(QStringLiteral("rib075")));
    for (TRibbonGroup* g : t->Groups()) g->SetCaption(UiText(QStringLiteral("rib076")));
  }
  const struct {
    const char* name;
    int n;
  } preview[] = {{"rbtnUp", 77}, {"rbtnDown", 78}, {"rbtnOri", 79}, {"rbtnWrap", 80}, {"rbtnMode", 81}};
  for (const auto& p : preview)
    if (QToolButton* t = RibbonButton(QString::fromLatin1(p.name))) {
      // The preview buttons have no hint texts of their own, so the caption doubles as the
      // tooltip.
      const QString s = text("rib", p.n, 3);
      t->setText(s);
      t->setToolTip(s);
    }
  const struct {
    const char* name;
    int n;
  } modes[] = {{"rmnuAlways", 82}, {"rmnuSmart", 83}, {"rmnuDisabled", 84}};
  for (const auto& m : modes)
    if (QAction* a = Act(QString::fromLatin1(m.name))) a->setText(text("rib", m.n, 3));
  // The position gives the text number: rbtnSelAll takes rmu001 and rbtnSelFiles rmu006. Moving a
  // name changes its caption, and a further name also needs the loop's limit raised.
  const char* sel[] = {"rbtnSelAll", "rbtnDeSelAll", "rbtnInvert", "rbtnFindFirst", "rbtnFindNext", "rbtnSelFiles"};
  for (int i = 0; i < 6; ++i)
    if (QAction* a = Act(QString::fromLatin1(sel[i]))) a->setText(text("rmu", i + 1, 3));
}

}  // namespace qp
