/*
 * Runs the favourites browser and its two helper windows, one for the folder list and one for
 * searching a whole file system. Fill turns the chosen type into the scanner's extensions, a scan
 * collects full paths in Holder, and AddHolderRows makes the rows from Holder, in that order. The
 * search window runs its own scanner but fills the same Holder and rows. Opening a row goes
 * through the dialog host, after which the archive's folder may join the favourites. The folder
 * list lives in the options window, which reads it from the settings when made and writes it back.
 */
#include "app/Favorites.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <sys/stat.h>

#include "app/DialogHost.h"
#include "app/HelpTopic.h"
#include "app/tools/FormBuild.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"

namespace qp {

namespace {

QString WithSlash(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// The root folder "/" keeps its slash, since taking it off would leave an empty name.
QString WithoutSlash(QString folder) {
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder;
}

// The icon of a file type, by the name alone (no disk access).
QIcon GetFileIconIndex(const QString& name) {
  static QMimeDatabase db;
  const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : icon;
}

// Short date and long time, without a time-zone name.
QString DateText(const QDateTime& t) {
  const QLocale l;
  QString timeFormat = l.timeFormat(QLocale::LongFormat);
  // In a Qt time format "t" stands for the time zone: "HH:mm:ss t" becomes "HH:mm:ss " here, and
  // trimmed() drops the blank left at the end.
  timeFormat.remove(QLatin1Char('t'));
  return l.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') + l.toString(t.time(), timeFormat.trimmed());
}

// Rows compare by the shown text as locale text, so dates sort as text.
class TFavItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    // The column comes from the header's sort indicator; an item that is in no tree compares by
    // its first column.
    const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
    return QString::localeAwareCompare(text(c), other.text(c)) < 0;
  }
};

constexpr const char* kFavorites = "Favorites";

}  // namespace

// ---- options ----------------------------------------------------------------------------------

TfrmFavOpt::TfrmFavOpt(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmFavOpt"));
  setWindowTitle(QStringLiteral("Quillpack Favorite Options"));
  new TFormCenter(this);
  lbxFiles = tools::Named<QListWidget>(this, "lbxFiles");
  lbxFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  btnAddFolders = tools::Named<QPushButton>(this, "btnAddFolders", QStringLiteral("&Add Folder..."));
  btnRemoveFolders = tools::Named<QPushButton>(this, "btnRemoveFolders", QStringLiteral("&Remove"));
  auto* group = tools::Named<QGroupBox>(this, "gbMode",
                                QStringLiteral("When an archive from a folder that is not a favorite is opened"));
  rbAuto = tools::Named<QRadioButton>(group, "rbAuto", QStringLiteral("Add the folder au&tomatically"));
  rbAsk = tools::Named<QRadioButton>(group, "rbAsk", QStringLiteral("As&k before adding the folder"));
  rbNot = tools::Named<QRadioButton>(group, "rbNot", QStringLiteral("&Do not add the folder"));
  // This choice stands when there is no settings file or the stored mode is not 0, 1 or 2.
  rbAsk->setChecked(true);
  auto* g = new QVBoxLayout(group);
  g->addWidget(rbAuto);
  g->addWidget(rbAsk);
  g->addWidget(rbNot);
  btnOk = tools::Named<QPushButton>(this, "btnOk", QStringLiteral("OK"));
  btnCancel = tools::Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnOk->setDefault(true);

  auto* v = new QVBoxLayout(this);
  v->addWidget(tools::Named<QLabel>(this, "lblFolders", QStringLiteral("Favorite archive folders:")));
  auto* h = new QHBoxLayout;
  h->addWidget(lbxFiles, 1);
  auto* side = new QVBoxLayout;
  side->addWidget(btnAddFolders);
  side->addWidget(btnRemoveFolders);
  side->addStretch(1);
  h->addLayout(side);
  v->addLayout(h, 1);
  v->addWidget(group);
  auto* b = new QHBoxLayout;
  b->addStretch(1);
  b->addWidget(btnOk);
  b->addWidget(btnCancel);
  v->addLayout(b);
  resize(460, 360);

  connect(btnAddFolders, &QPushButton::clicked, this, &TfrmFavOpt::btnAddFoldersClick);
  connect(btnRemoveFolders, &QPushButton::clicked, this, &TfrmFavOpt::btnRemoveFoldersClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmFavOpt::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

  // FormCreate: the list and the mode from the settings file. The folders are kept as their
  // bytes there: a name that is not UTF-8 still names its folder.
  if (!SettingsIni) return;
  if (SettingsIni->SectionExists(kFavorites))
    for (const std::string& key : SettingsIni->ReadSection(kFavorites)) {
      // The keys give no more than the order; an entry with an empty value is passed over.
      const QString folder = NameText(SettingsIni->ReadString(kFavorites, key, ""));
      if (!folder.isEmpty()) SetNameOfItem(new QListWidgetItem(lbxFiles), folder);
    }
  switch (SettingsIni->ReadInteger("FavMode", "Mode", 1)) {
    case 0: rbAuto->setChecked(true); break;
    case 1: rbAsk->setChecked(true); break;
    case 2: rbNot->setChecked(true); break;
    default: break;
  }
}

QStringList TfrmFavOpt::Folders() const {
  QStringList list;
  for (int i = 0; i < lbxFiles->count(); ++i) list << NameOfItem(lbxFiles->item(i));
  return list;
}

// These numbers are what the settings file stores and what the constructor reads back: 0 adds the
// folder, 1 asks first, 2 does not add it. Both places have to change together.
int TfrmFavOpt::Mode() const { return rbAuto->isChecked() ? 0 : rbNot->isChecked() ? 2 : 1; }

void TfrmFavOpt::AddFolder(const QString& folder) {
  // Names are compared as exact text, so "/data/zips" and "/data/zips/" would count as two
  // folders. The callers here strip the closing slash first. A new folder goes to the top; for a
  // known one the list stays as it is and the first row becomes current either way.
  if (!Folders().contains(folder)) {
    auto* item = new QListWidgetItem;
    SetNameOfItem(item, folder);
    lbxFiles->insertItem(0, item);
  }
  lbxFiles->clearSelection();
  if (lbxFiles->count() > 0) lbxFiles->setCurrentRow(0);
}

void TfrmFavOpt::SaveFolders() const {
  if (!SettingsIni) return;
  SettingsIni->BeginUpdate();
  // The keys are row numbers, so old ones have to go first. If five folders shrink to three, keys
  // 0 to 2 are written again, but 3 and 4 would stay and come back as folders the next time the
  // window is made.
  SettingsIni->EraseSection(kFavorites);
  const QStringList folders = Folders();
  for (int i = 0; i < folders.size(); ++i)
    SettingsIni->WriteString(kFavorites, std::to_string(i), NameBytes(folders[i]));
  SettingsIni->EndUpdate();
  SettingsIni->UpdateFile();
}

void TfrmFavOpt::btnAddFoldersClick() {
  TfrmBrowse browse(this);
  QString folder;
  if (BrowseForFolder(&browse, folder)) AddFolder(WithoutSlash(folder));
}

void TfrmFavOpt::btnRemoveFoldersClick() {
  // Runs from the last row up, because taking a row out moves the later ones down by one and a
  // forward loop would skip some. takeItem gives up ownership of the item, hence the delete.
  for (int i = lbxFiles->count() - 1; i >= 0; --i)
    if (lbxFiles->item(i)->isSelected()) delete lbxFiles->takeItem(i);
  lbxFiles->clearSelection();
  if (lbxFiles->count() > 0) lbxFiles->setCurrentRow(0);
}

void TfrmFavOpt::btnOkClick() {
  // The callback comes before the saving and may do so, since the browser's rescan takes the
  // folders from this window's list and not from the settings file.
  if (OnApply) OnApply();
  SaveFolders();
  if (SettingsIni) {
    // The mode is written here and not in SaveFolders, which the browser also calls when it adds a
    // folder by itself.
    SettingsIni->WriteInteger("FavMode", "Mode", Mode());
    SettingsIni->UpdateFile();
  }
  done(QDialog::Accepted);
}

// ---- search -----------------------------------------------------------------------------------

TfrmSearch::TfrmSearch(TfrmFav* browser) : TUnicodeform(browser), browser_(browser) {
  setObjectName(QStringLiteral("frmSearch"));
  setWindowTitle(QStringLiteral("Quillpack Search"));
  new TFormCenter(this);
  cboDrive = tools::Named<QComboBox>(this, "cboDrive");
  lblPath = tools::Named<TPathLabel>(this, "lblPath");
  lblFound = tools::Named<QLabel>(this, "lblFound");
  btnOk = tools::Named<QPushButton>(this, "btnOk", QStringLiteral("&Search"));
  btnCancel = tools::Named<QPushButton>(this, "btnCancel", QStringLiteral("Cancel"));
  btnOk->setDefault(true);
  auto* v = new QVBoxLayout(this);
  v->addWidget(tools::Named<QLabel>(this, "lblDrive", QStringLiteral("Search for archives on:")));
  v->addWidget(cboDrive);
  v->addWidget(lblPath);
  v->addWidget(lblFound);
  auto* b = new QHBoxLayout;
  b->addStretch(1);
  b->addWidget(btnOk);
  b->addWidget(btnCancel);
  v->addLayout(b);
  setMinimumWidth(420);
  // The mount points are read once, when the browser makes this window; SetDrives replaces the
  // list.
  SetDrives(MountPoints());
  connect(btnOk, &QPushButton::clicked, this, &TfrmSearch::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmSearch::btnCancelClick);
}

QStringList TfrmSearch::MountPoints() {
  // File systems that hold no user files are not offered.
  static const std::set<QString> pseudo = {
      "autofs",  "binfmt_misc", "bpf",     "cgroup",    "cgroup2", "configfs", "debugfs", "devpts",
      "devtmpfs", "efivarfs",   "fusectl", "hugetlbfs", "mqueue",  "nsfs",     "proc",    "pstore",
      "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",  "tracefs"};
  QStringList points;
  QFile f(QStringLiteral("/proc/self/mountinfo"));
  // The root folder is offered when the table cannot be read, and also below when no entry is
  // left, so this function never returns an empty list.
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("/")};
  for (const QByteArray& line : f.readAll().split('\n')) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const QList<QByteArray> parts = line.split(' ');
    // The number of optional fields varies, so the type is found from the lone dash. In "41 28
    // 8:17 / /media/my\040disk rw shared:5 - ext4 /dev/sdb1 rw" the dash is part 7, the type is
    // part 8, "ext4", and part 4 gives the mount point "/media/my disk".
    const int dash = static_cast<int>(parts.indexOf("-"));
    // The last line break leaves an empty line, which has no dash and is dropped here. The tests
    // also keep the reads of parts[4] and parts[dash + 1] within the list.
    if (parts.size() < 5 || dash < 0 || dash + 1 >= parts.size()) continue;
    if (pseudo.count(QString::fromLatin1(parts[dash + 1]))) continue;
    // Spaces and such are octal escapes in the file; the bytes between are the name's own.
    QByteArray bytes = parts[4];
    // The backslash has to be decoded last. A folder whose name really contains "\040" is written
    // as "\134040"; decoding "\134" first would produce "\040", and the next step would turn that
    // into a blank.
    bytes.replace("\\040", " ").replace("\\011", "\t").replace("\\012", "\n").replace("\\134", "\\");
    const QString point = NameText(bytes.toStdString());
    if (!points.contains(point)) points << point;
  }
  return points.isEmpty() ? QStringList{QStringLiteral("/")} : points;
}

void TfrmSearch::SetDrives(const QStringList& mountPoints) {
  cboDrive->clear();
  // The row shows a readable form while its data holds the name itself; the search starts from the
  // data, not from the shown text.
  for (const QString& point : mountPoints) cboDrive->addItem(ShownName(point), point);
  cboDrive->setCurrentIndex(mountPoints.isEmpty() ? -1 : 0);
}

void TfrmSearch::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // The window is used again for later searches, so the texts of the last one are cleared.
  lblFound->clear();
  lblPath->clear();
}

void TfrmSearch::ShowCounts() {
  lblFound->setText(QString::number(folders_) + QLatin1Char(' ') + ui::St0239 + QLatin1Char(' ') +
                    QString::number(files_) + QLatin1Char(' ') + ui::St0240);
}

void TfrmSearch::btnOkClick() {
  // The scan handles window events while it runs, so a second click can arrive in the middle of
  // it; running_ is set then and the click is ignored.
  if (running_ || cboDrive->currentText().isEmpty()) return;
  folders_ = files_ = 0;
  TfrmFav& b = *browser_;
  b.lvList->clear();
  b.Holder.clear();
  // Has to run before the extensions are copied below, since it sets them from the type chosen in
  // the browser.
  b.Fill();
  // A scanner of its own leaves the browser's one, with its callbacks and its flat scan, as it
  // was.
  TDADirScan scan;
  scan.StartFolder = NameBytes(cboDrive->itemData(cboDrive->currentIndex()).toString());
  scan.Extensions = b.Scanner.Extensions;
  scan.Recursive = true;
  scan.Levels = 50;
  // Without this the window would neither repaint nor notice a click on Cancel until the walk
  // ended. It runs once per folder, so a cancel takes effect from one folder to the next.
  scan.OnNextDir = [] { QCoreApplication::processEvents(); };
  scan.OnDirFound = [this](const std::string& folder) {
    if (!isVisible()) return;
    ++folders_;
    static_cast<TPathLabel*>(lblPath)->SetCaption(ShownName(NameText(folder)));
    ShowCounts();
  };
  scan.OnFileFound = [this, &b](const std::string& path) {
    const QString name = NameText(path);
    // Stored before the visibility test: if the window is closed during the walk, the counts stop
    // but the files found are still collected.
    if (!b.Holder.contains(name)) b.Holder << name;
    if (!isVisible()) return;
    ++files_;
    ShowCounts();
  };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Points to a local object, so it has to be reset before this method returns. Meanwhile it tells
  // btnCancelClick that there is a scan to stop.
  running_ = &scan;
  btnOk->setEnabled(false);
  scan.Execute();
  running_ = nullptr;
  btnOk->setEnabled(true);
  // Runs after a cancelled search too, so what was found up to then is listed.
  b.AddHolderRows();
  QApplication::restoreOverrideCursor();
  done(scan.Cancelled() ? QDialog::Rejected : QDialog::Accepted);
}

void TfrmSearch::btnCancelClick() {
  // During a search this just asks the scan to stop; btnOkClick then gets control back from
  // Execute and closes the window itself.
  if (running_) running_->Cancel();
  else done(QDialog::Rejected);
}

// ---- browser ----------------------------------------------------------------------------------

const std::vector<TfrmFav::TFilter>& TfrmFav::Filters() {
  // The order matters: the constructor fills the combo box in this order, Fill uses the box's
  // index to look up the entry, and showEvent picks the first one.
  static const std::vector<TFilter> list = {
      {"All archives",
       {".zip", ".ace", ".arj", ".arc", ".bh", ".cab", ".gz", ".tar.gz", ".tar.z", ".z", ".tar.bz2", ".tar.bz", ".bz",
        ".tgz", ".tbz", ".tbz2", ".jar", ".lha", ".lzh", ".pak", ".rar", ".tar", ".zoo", ".7z"}},
      {"Encoded files", {".uue", ".xxe", ".enc"}},
      {"Zip files", {".zip"}},
      {"Ace files", {".ace"}},
      {"Arc files", {".arc"}},
      {"Arj files", {".arj"}},
      {"Bh files", {".bh"}},
      {"Cab files", {".cab"}},
      {"GZip files", {".gz", ".z", ".tgz", ".tar.gz", ".tar.z"}},
      {"Jar files", {".jar"}},
      {"Lha files", {".lha", ".lzh"}},
      {"Pak files", {".pak"}},
      {"Rar files", {".rar"}},
      {"Tar files", {".tar"}},
      {"Zoo files", {".zoo"}},
      {"BZip2 files", {".bz2", ".bz", ".tbz", ".tbz2", ".tar.bz2", ".tar.bz"}},
      {"7-Zip files", {".7z"}},
  };
  return list;
}

TfrmFav::TfrmFav(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmFav"));
  setWindowTitle(QStringLiteral("Favorite Archive Folders"));
  new TFormCenter(this);
  cboArctype = tools::Named<QComboBox>(this, "cboArctype");
  for (const TFilter& f : Filters()) cboArctype->addItem(QString::fromLatin1(f.Caption));
  lvList = tools::Named<QTreeWidget>(this, "lvList");
  lvList->setColumnCount(3);
  lvList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Path")});
  lvList->setColumnWidth(0, 140);
  lvList->setColumnWidth(1, 90);
  lvList->setColumnWidth(2, 170);
  lvList->setRootIsDecorated(false);
  lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvList->setSelectionMode(QAbstractItemView::SingleSelection);
  lvList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvList->header()->setSectionsClickable(true);
  lvList->header()->setSortIndicatorShown(true);
  lblPath = tools::Named<QLabel>(this, "lblPath");
  btnOpen = tools::Named<QPushButton>(this, "btnOpen", QStringLiteral("&Open"));
  btnOptions = tools::Named<QPushButton>(this, "btnOptions", QStringLiteral("O&ptions..."));
  btnSearch = tools::Named<QPushButton>(this, "btnSearch", QStringLiteral("&Search..."));
  btnHelp = tools::Named<QPushButton>(this, "btnHelp", QStringLiteral("&Help"));
  btnClose = tools::Named<QPushButton>(this, "btnClose", QStringLiteral("Close"));
  btnOpen->setDefault(true);

  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(tools::Named<QLabel>(this, "lblType", QStringLiteral("Show:")));
  top->addWidget(cboArctype, 1);
  v->addLayout(top);
  v->addWidget(lvList, 1);
  v->addWidget(lblPath);
  auto* b = new QHBoxLayout;
  for (QPushButton* p : {btnOpen, btnOptions, btnSearch, btnHelp}) b->addWidget(p);
  b->addStretch(1);
  b->addWidget(btnClose);
  v->addLayout(b);
  resize(520, 380);

  // The other two windows live as long as the browser.
  frmFavOpt = new TfrmFavOpt(this);
  // Runs while the options window is still open, so the list behind it is already renewed when it
  // closes.
  frmFavOpt->OnApply = [this] { cboArctypeChange(); };
  frmSearch = new TfrmSearch(this);

  // The activated signal comes from a choice by the user and not from setCurrentIndex, so
  // showEvent can reset the box without starting a second scan.
  connect(cboArctype, &QComboBox::activated, this, [this] { cboArctypeChange(); });
  connect(lvList, &QTreeWidget::itemDoubleClicked, this, [this] { lvListDblClick(); });
  connect(lvList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    lblPath->setText(item ? item->text(0) : QString());
  });
  connect(lvList->header(), &QHeaderView::sectionClicked, this, &TfrmFav::lvListColumnClick);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmFav::lvListDblClick);
  connect(btnOptions, &QPushButton::clicked, this, &TfrmFav::btnOptionsClick);
  connect(btnSearch, &QPushButton::clicked, this, &TfrmFav::btnSearchClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Favorite_Archive_Folders.htm")); });
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void TfrmFav::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored; the list and the chosen type are kept then.
  if (e->spontaneous()) return;
  cboArctype->setCurrentIndex(0);
  cboArctypeChange();
}

QStringList TfrmFav::Listed() const {
  QStringList names;
  for (int i = 0; i < lvList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvList->topLevelItem(i);
    // The path column ends with a slash, so "/data/" and "a.zip" join to the full name.
    names << NameOfItem(item, 2) + NameOfItem(item, 0);
  }
  return names;
}

void TfrmFav::Fill() {
  lvList->clear();
  Scanner.Extensions.clear();
  Scanner.Recursive = false;
  const int index = cboArctype->currentIndex();
  // Without a valid choice the extensions stay empty, and the scanner then accepts no file at all.
  if (index >= 0 && index < static_cast<int>(Filters().size())) Scanner.Extensions = Filters()[index].Extensions;
}

void TfrmFav::scan() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Holder.clear();
  // Found names keep their bytes: an archive whose name is not UTF-8 is still the file opened.
  Scanner.OnFileFound = [this](const std::string& path) {
    const QString name = NameText(path);
    // A folder that stands twice in the settings still gives one row per file.
    if (!Holder.contains(name)) Holder << name;
  };
  Scanner.OnDirFound = nullptr;
  Scanner.OnNextDir = nullptr;
  for (const QString& folder : frmFavOpt->Folders()) {
    // The scanner works on the bytes of the name. A folder that no longer exists reports nothing,
    // and the loop goes on with the next one.
    Scanner.StartFolder = NameBytes(WithSlash(folder));
    Scanner.Execute();
  }
  AddHolderRows();
  QApplication::restoreOverrideCursor();
}

void TfrmFav::AddHolderRows() {
  // With sorting off the rows stay in Holder's order while they are added; SortRows then orders
  // them in one go.
  lvList->setSortingEnabled(false);
  lvList->clear();
  for (const QString& full : Holder) {
    const int slash = full.lastIndexOf(QLatin1Char('/'));
    const QString name = full.mid(slash + 1);
    // For "/data/a.zip" the slash is at 5 and the folder is "/data". For "/a.zip" it is at 0, and
    // the text before it would be empty, so the root is named outright.
    const QString folder = slash <= 0 ? QStringLiteral("/") : full.left(slash);
    struct stat st {};
    const bool found = ::stat(NameBytes(full).c_str(), &st) == 0;
    auto* item = new TFavItem(lvList);
    item->setIcon(0, GetFileIconIndex(ShownName(name)));
    SetNameOfItem(item, 0, name);
    // A file that has vanished since the scan, or cannot be examined, keeps its row with an empty
    // date.
    item->setText(1, found ? DateText(QDateTime::fromSecsSinceEpoch(st.st_mtime)) : QString());
    SetNameOfItem(item, 2, WithSlash(folder));
  }
  // With the name column ascending, the rows stay as the scan found them: favourite by favourite,
  // with the files of each folder sorted. Another column or direction chosen earlier is applied
  // again to the new rows.
  if (sortColumn_ != 0 || descending_) SortRows();
  // The date and time need more than the column's first width in most locales: the column
  // grows to its longest text rather than cut the time off.
  const int dateWidth = lvList->columnWidth(1);
  lvList->resizeColumnToContents(1);
  lvList->setColumnWidth(1, std::max(dateWidth, lvList->columnWidth(1)));
  lvList->setFocus();
  // Makes a row current and selected, which lvListDblClick asks for, so the Open button works at
  // once.
  if (lvList->topLevelItemCount() > 0) lvList->setCurrentItem(lvList->topLevelItem(0));
  else lblPath->clear();
}

void TfrmFav::cboArctypeChange() {
  Fill();
  scan();
}

void TfrmFav::lvListColumnClick(int column) {
  // A click on the current sort column turns the direction round; a click on another one starts
  // ascending.
  if (column == sortColumn_) {
    descending_ = !descending_;
  } else {
    sortColumn_ = column;
    descending_ = false;
  }
  SortRows();
}

void TfrmFav::SortRows() {
  // The rows compare by the indicator's column, so it is set first.
  const Qt::SortOrder order = descending_ ? Qt::DescendingOrder : Qt::AscendingOrder;
  lvList->header()->setSortIndicator(sortColumn_, order);
  lvList->sortItems(sortColumn_, order);
}

void TfrmFav::lvListDblClick() {
  QTreeWidgetItem* item = lvList->currentItem();
  // The current row need not be selected, as a Ctrl+click can deselect it; nothing is opened then.
  if (!item || !item->isSelected()) return;
  const QString folder = NameOfItem(item, 2), name = NameOfItem(item, 0);
  const QString full = WithSlash(folder) + name;
  // The rows are as old as the last scan, so the file may have been moved or deleted since.
  if (!NameIsFile(full)) {
    ShowError(QString(ui::St0066).replace(QLatin1String("%s"), ShownName(full)));
    return;
  }
  TDialogHost* host = DialogHost();
  if (!host) return;
  const TDialogHost::TBrowserOpen r = host->OpenFromBrowser(full);
  // The folder of a zip joins the favourites by the options' mode.
  const QString bare = WithoutSlash(folder);
  // Other archive types do not add their folder. The slash is taken off first because the
  // favourites are kept without it, and the comparison is by exact text.
  if ((r.Type == atZip || r.Type == atZipExe) && !frmFavOpt->Folders().contains(bare)) {
    const int mode = frmFavOpt->Mode();
    // The question appears in mode 1 alone: mode 0 is settled before it and mode 2 fails both
    // tests. The folder is saved at once, so it is kept without a visit to the options window.
    if (mode == 0 || (mode == 1 && AskYesNo(ui::St0238) == QMessageBox::Yes)) {
      frmFavOpt->AddFolder(bare);
      frmFavOpt->SaveFolders();
    }
  }
  if (r.Close) done(QDialog::Accepted);
}

// Nothing needs refreshing afterwards: OK in that window has already rescanned through OnApply.
void TfrmFav::btnOptionsClick() { ExecModal(frmFavOpt); }

// The search puts its results straight into this window's list, so its return value is not needed.
void TfrmFav::btnSearchClick() { ExecModal(frmSearch); }

}  // namespace qp
