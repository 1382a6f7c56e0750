// Archive listing: from the directory reader's entries to the rows of the file list, the
// folder set, the totals in the status bar, and the prompts the reader raises.
#include <cxxabi.h>
#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSet>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>
#include <cstring>

#include "app/FolderTree.h"
#include "app/ListingCache.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/detect/ArcType.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/outside/SevenZip32.h"
#include "engine/read/ArcDir.h"

namespace qp {

namespace {

QString Fmt(QString text, std::initializer_list<QString> args) {
  // "%d" and "%s" are filled in order.
  for (const QString& a : args) {
    const int d = text.indexOf(QLatin1String("%d")), s = text.indexOf(QLatin1String("%s"));
    // Takes whichever placeholder comes first in the text, so a translated text may mix both
    // kinds, but their order must match that of the arguments. The search restarts at the
    // beginning for each argument, so the values must not contain placeholders themselves.
    int at = d < 0 ? s : (s < 0 ? d : std::min(d, s));
    // Surplus arguments are dropped; placeholders without an argument stay in the text.
    if (at < 0) break;
    text.replace(at, 2, a);
  }
  return text;
}

// Halves go to the even number by default: 1536 bytes show as 2 KB, and so do 2560.
int64_t RoundKb(int64_t v) { return static_cast<int64_t>(std::nearbyint(static_cast<double>(v) / 1024.0)); }

QString LowerClassName(TObject* o) {
  if (!o) return {};
  int status = 0;
  // typeid on the dereferenced pointer gives the object's actual class, not TObject. The demangled
  // text is allocated with malloc, so it is released with free; on failure it is null, which free
  // accepts, and the raw name is used.
  char* d = abi::__cxa_demangle(typeid(*o).name(), nullptr, nullptr, &status);
  QString n = status == 0 && d ? QString::fromLatin1(d) : QString::fromLatin1(typeid(*o).name());
  std::free(d);
  return n.section(QStringLiteral("::"), -1).toLower();
}

}  // namespace

QString TfrmMain::OpenArchiveName() const { return NameText(doc_->ArcDir1->ArchiveFile()); }

bool TfrmMain::IsSevenZipArchive(const QString& path) const {
  // For ".7z" the name alone decides; the file need not exist or be a sound archive.
  if (path.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive)) return true;
  if (!path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) return false;
  // A 7z self-extractor: no archive type of the engine, but the 7-Zip library opens it.
  const QFileInfo fi(path);
  // Size and modification time are part of the key, so a replaced file is probed again, while the
  // many calls for one unchanged file cost a single probe.
  const QString key = path + QLatin1Char('|') + QString::number(fi.size()) + QLatin1Char('|') +
                      QString::number(fi.lastModified().toMSecsSinceEpoch());
  auto it = sevenZipExe_.constFind(key);
  if (it != sevenZipExe_.constEnd()) return *it;
  // A separate reader does the probing, so the archive open in ArcDir1 is not disturbed.
  TArcDir probe;
  probe.SetArchiveFile(NameBytes(path));
  bool yes = false;
  if (!IsArchiveType(probe.ArcType())) {
    try {
      // The library is asked only about files the engine does not recognise. An exception counts
      // as "no", and that answer is remembered like any other.
      yes = CanSevenZipOpen(NameBytes(path));
    } catch (...) {
      yes = false;
    }
  }
  sevenZipExe_.insert(key, yes);
  return yes;
}

// Walks the archive twice through the 7-Zip driver: once for the sums and the entry count, once to
// build the rows. Both passes share the password kept in doc_, so the second normally opens
// without asking. Folders are collected before the row filter, and a row is made only for the
// folder shown in the tree.
TfrmMain::TSevenZipListing TfrmMain::ListSevenZip() {
  const QString archive = OpenArchiveName();
  const std::string file = NameBytes(archive);
  // A password belongs to one archive.
  if (doc_->SevenZipPasswordArchive != archive) {
    doc_->SevenZipPassword.Wipe();
    doc_->SevenZipPasswordProven = false;
    doc_->SevenZipPasswordArchive = archive;
  }
  // Starts false for each listing and is raised in the first pass by any enciphered member.
  doc_->SevenZipEncrypted = false;
  // False when the archive does not open. Enciphered headers open only with the password, which
  // is asked until it fits or the user gives up.
  TSevenZipListing failure = TSevenZipListing::NotOpened;
  // The whole name of the member in hand: the record's name field is cut at 512 bytes.
  std::string fullName;
  auto walk = [&](const std::function<void(const TArchiverMemberInfo&)>& each) {
    TArchiveFile a;
    a.SetFileName(file);
    for (;;) {
      // The password sits in the driver's options only while the archive is being opened and is
      // cleared straight after, whether or not that worked.
      a.Options().Setjob(doc_->SevenZipPassword.Value());
      const bool failed = a.OpenArchive(nullptr, 0);
      a.Options().Setjob("");
      if (!failed) break;
      // A failure that has nothing to do with a password ends the walk; asking again could not
      // help.
      if (!a.PasswordWanted()) {
        failure = TSevenZipListing::NotOpened;
        return false;
      }
      // A password that did not open the headers proves nothing.
      doc_->SevenZipPasswordProven = false;
      if (!AskSevenZipPassword(archive)) {
        failure = TSevenZipListing::NoPassword;
        return false;
      }
      // Set ahead of the retry. If the new password fails as well, the next turn takes it back, so
      // after the loop the flag stands only for a password that opened the archive.
      doc_->SevenZipPasswordProven = true;
    }
    TArchiverMemberInfo m{};
    for (int r = a.FindFirst("*", m); r == 0; r = a.FindNext(m)) {
      // Must be set before the callback runs, because nameOf reads this variable and not the name
      // field of the record.
      fullName = a.MemberName();
      each(m);
    }
    a.CloseArchive();
    return true;
  };
  // The 64-bit field wins when it is filled; zero there means that the 32-bit field holds the
  // size.
  auto sizeOf = [](uint32_t low, uint64_t wide) { return wide ? static_cast<int64_t>(wide) : static_cast<int64_t>(low); };
  auto nameOf = [&fullName](const TArchiverMemberInfo& m) {
    // Bytes that are no UTF-8 are carried as the other routes carry them, so that the row
    // still names its entry.
    QString n = NameText(fullName);
    // Folder splitting below looks only for "/", so driver names with backslashes are converted
    // first.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A folder record names a folder, as the directory reader's folder entries do.
    if (strnlen(m.Attribute, sizeof m.Attribute) > 0 && std::memchr(m.Attribute, 'D', sizeof m.Attribute) &&
        !n.endsWith(QLatin1Char('/')))
      n += QLatin1Char('/');
    return n;
  };
  // Pass 1: the entries with a name, and the sums the row shading divides by.
  doc_->ListingPackedTotal = doc_->ListingUnpackedTotal = 0;
  int count = 0;
  const bool opened = walk([&](const TArchiverMemberInfo& m) {
    const QString n = nameOf(m);
    // Only entries with a name after the last slash count: "docs/a.txt" does, the folder record
    // "docs/" does not.
    if (!n.mid(n.lastIndexOf(QLatin1Char('/')) + 1).isEmpty()) ++count;
    if (m.Flag & ARC_MEMBER_ENCIPHERED) doc_->SevenZipEncrypted = true;
    doc_->ListingPackedTotal += sizeOf(m.CompressedSize, m.CompressedSize64);
    doc_->ListingUnpackedTotal += sizeOf(m.OriginalSize, m.OriginalSize64);
  });
  // Pass 2: the rows.
  doc_->SevenZipSolidState = 0;
  ProgressBar1->setRange(0, count);
  ProgressBar1->setValue(0);
  doc_->TotalUnpackedSize = 0;
  SevenZipEntryCount = 0;
  // The return comes after the resets, so an archive that fails to open does not keep the figures
  // of the one before it.
  if (!opened) return failure;
  // isVisibleTo asks whether the path bar would show with the window, so the answer also holds
  // before the window itself is on screen.
  const bool explorer = tbPath->isVisibleTo(this);
  const bool listed = walk([&](const TArchiverMemberInfo& m) {
    const QString name = nameOf(m);
    const int64_t original = sizeOf(m.OriginalSize, m.OriginalSize64);
    const int64_t packed = sizeOf(m.CompressedSize, m.CompressedSize64);
    // Summed before the folder filter, so the totals cover the whole archive even when one folder
    // is shown.
    doc_->TotalUnpackedSize += original;
    ++SevenZipEntryCount;
    // Entries of a solid block after its first report no packed size of their own: one
    // such entry with data makes the archive solid; otherwise the first entry with data
    // says it is not.
    if (original > 0) {
      if (packed == 0) doc_->SevenZipSolidState = 1;
      else if (doc_->SevenZipSolidState == 0) doc_->SevenZipSolidState = 2;
    }
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = name.left(slash + 1);
    const QString stripped = folder.startsWith(QLatin1Char('/')) ? folder.mid(1) : folder;
    const QString entry = kRootMark + QLatin1Char('/') + stripped;
    // Keys are lower case, so "Docs/" and "docs/" become one folder, spelled as first met. The set
    // makes the check quick, while Folderholder keeps the order.
    if (!cache_->FolderKeys.contains(entry.toLower())) {
      cache_->FolderKeys.insert(entry.toLower());
      Folderholder.append(entry);
    }
    if (explorer && !SelectedTreeFolder.isEmpty()) {
      // The root is held as kRootMark in the tree, but entries at the top have an empty folder
      // part.
      const QString shown = SelectedTreeFolder == kRootMark ? QString() : SelectedTreeFolder;
      if (folder != shown) return;
    }
    const QString namePart = name.mid(slash + 1);
    // Folder records end here without a row. They had to get this far so that even an empty folder
    // is in Folderholder.
    if (namePart.isEmpty()) return;
    auto row = std::make_unique<TZipData>();
    row->Name = namePart;
    row->Path = stripped;
    const double days = ArcDateToDateTime(m.DosDate, m.DosTime);
    row->Modified = DateTimeText(QLocale(), DateTimeOfDays(days));
    // Cut to the whole minute, as the text shows no seconds; otherwise rows that look equal would
    // have different values.
    row->ModifiedValue = std::floor(days * 1440.0) / 1440.0;
    row->Size = FormatSize(original);
    // Zero means that the driver reported no packed size, as within a solid block, so a question
    // mark is shown rather than a false figure. The ratio follows the same rule.
    row->Packed = packed == 0 ? QStringLiteral("?") : FormatSize(packed);
    row->Method = QString::fromLatin1(m.Method, static_cast<int>(strnlen(m.Method, sizeof m.Method)));
    row->FileType = FileTypeName(namePart);
    row->Offset = QStringLiteral("0");
    row->Ratio = packed == 0 ? QStringLiteral("?%")
                             : QString::number(CompressionRatio(static_cast<double>(original), static_cast<double>(packed))) +
                                   QLatin1Char('%');
    // Padded to eight hex digits: 0x1a2b is shown as "00001A2B".
    row->Crc = QStringLiteral("%1").arg(m.Crc, 8, 16, QLatin1Char('0')).toUpper();
    QString attributes = QString::fromLatin1(m.Attribute, static_cast<int>(strnlen(m.Attribute, sizeof m.Attribute)));
    attributes.remove(QLatin1Char('-')).remove(QLatin1Char('W')).remove(QLatin1Char('U'));
    row->Attributes = attributes;
    // File rows carry "10" and the folder rows made in RefreshList carry "0", which tells the two
    // kinds apart.
    row->FolderMark = QStringLiteral("10");
    row->IconIndex = IconIndexOf(namePart);
    // Path and name together, because Name alone no longer says which folder the entry is in.
    row->StoredName = stripped + namePart;
    elvFiles->Model()->AddRow(std::move(row));
  });
  return listed ? TSevenZipListing::Listed : failure;
}

QString TfrmMain::CaptionWithArchive(const QString& path) const {
  return QStringLiteral("Quillpack - [ ") + ShownName(QFileInfo(path).fileName()) + QStringLiteral(" ]");
}

void TfrmMain::SetCaption(const QString& caption) { setWindowTitle(caption); }

void TfrmMain::PumpListing() {
  // True at every 512th entry (512, 1024, ...). Handling events there keeps the window alive
  // during a long read and gives a cancel request the chance to arrive, at little cost per entry.
  if ((++readCount_ & 511) == 0) QCoreApplication::processEvents();
}

// ---- RefreshList ---------------------------------------------------------------------------

bool TfrmMain::CloseWhenArchiveGone(const QString& path) {
  // An empty path means that nothing is open, which is not the same as an archive that vanished.
  if (path.isEmpty() || NameExists(path)) return false;
  actClose2Execute();
  // Cleared after the close, so that the totals do not go on describing the lost archive.
  doc_->ListedEntryCount = 0;
  doc_->ListingPackedTotal = doc_->ListingUnpackedTotal = 0;
  ShowError(QString(ui::St0066).replace(QLatin1String("%s"), ShownName(QFileInfo(path).fileName())));
  return true;
}

// Lists an archive afresh: closes the current one, reads the new one or replays it from the cache,
// adds folder rows, then sets caption, tree, menus, totals and comment. Archives for the 7-Zip
// driver pass through the first part without rows and get them from ListSevenZip. BeginUpdate
// needs its EndUpdate on both ways out, the early return included.
void TfrmMain::RefreshList(const QString& archivePathIn) {
  const QString archivePath = archivePathIn;  // callers pass the open archive, which the close clears
  if (CloseWhenArchiveGone(archivePath)) return;
  if (!cache_) cache_ = std::make_unique<TListingCache>();
  // Counts this refresh as running until the function is left, by whichever return or exception.
  struct TRunning {
    int& n;
    explicit TRunning(int& v) : n(v) { ++n; }
    ~TRunning() { --n; }
  } running(ActiveOperations);
  ApplicationBusy();
  TFileListModel* model = elvFiles->Model();
  model->BeginUpdate();
  model->Clear();
  CancelRequested = false;
  Act(QStringLiteral("actFindNext"))->setEnabled(false);
  actCloseExecute();
  // Without a file pattern the reader gets "*", so that all entries are listed.
  if (doc_->ArcDir1->FileSpec().empty()) doc_->ArcDir1->SetFileSpec({"*"});
  if (!archivePath.isEmpty()) {
    try {
      const std::string path = NameBytes(archivePath);
      // While this is off, ArcDir1Read still adds up sizes but makes no rows, so events raised by
      // the settings below cannot fill the list.
      ListingRowsEnabled = false;
      doc_->ArcDir1->SetArchiveFile(path);
      doc_->ArcDir1->SetShowEmptyDirs(false);
      doc_->ArcDir1->SetShowEmptyDirs(true);
      ListingRowsEnabled = true;
      doc_->ArcDir1->SetArchiveFile("");
      doc_->ArcDir1->SetArchiveFile(path);
      // Archives for the 7-Zip driver are not replayed; their rows come from ListSevenZip further
      // down.
      if (!IsSevenZipArchive(archivePath) && cache_->Matches(archivePath)) {
        // Unchanged on disk since it was read: the entries are shown again as read.
        replaying_ = true;
        // In a replay the reader is not activated, so its events are called by hand in the usual
        // order: start, each entry, end.
        ArcDir1Activate();
        // A null sender with a negative offset names a cached entry: -1 is entry 0, -2 is entry 1.
        // Real offsets come with a sender, so the two cannot be confused.
        for (size_t i = 0; i < cache_->Entries.size(); ++i) ArcDir1Read(nullptr, -1 - static_cast<int64_t>(i));
        // The replay skips the size tests that would set this flag, so it is restored from the
        // cache.
        ListingZip64 = cache_->Zip64;
        ArcDir1Deactivate();
        replaying_ = false;
        doc_->ListedEntryCount = cache_->EntryCount;
      } else {
        cache_->Begin(archivePath);
        ListingZip64 = false;
        ++ListingReads;
        // A password asked while reading belongs to this archive only.
        doc_->CachedArchivePassword.Wipe();
        const bool ok = doc_->ArcDir1->Activate();
        doc_->ListedEntryCount = doc_->ArcDir1->FileCount();
        const TZipDirInfo& dir = doc_->ArcDir1->FDir;
        // Small archives can be Zip64 as well: the end records decide here, where ArcDir1Read goes
        // by the sizes of single entries.
        if (IsZipFamilyType(doc_->ArcDir1->ArcType()) &&
            (dir.HeaderState.Contains(htEnding64) || dir.HeaderState.Contains(htLocator)))
          ListingZip64 = true;
        cache_->Recording = false;
        // Only a complete reading without errors may be replayed. After a cancel or a reported
        // error the next refresh reads the file again.
        cache_->Valid = ok && !cache_->Failed && !doc_->ArcDir1->GetCancel() && !CancelRequested;
        cache_->EntryCount = doc_->ListedEntryCount;
        cache_->Zip64 = ListingZip64;
        // Thrown only after the cache flags are settled, so that the handler below can report it
        // without leaving the cache marked valid.
        if (!ok) throw std::runtime_error("listing failed");
        // What the listing reported would otherwise sit unseen in the error list: a file that
        // is no archive of its type would just look empty.
        if (cache_->Failed) ShowErrorList();
      }
      // Inserted at the positions from 0 up, so the folders stand above the files in the order of
      // NodeHolder.
      for (int i = 0; i < NodeHolder.size(); ++i) {
        auto row = std::make_unique<TZipData>();
        row->Name = NodeHolder[i];
        row->FileType = ui::St0035;
        row->FolderMark = QStringLiteral("0");
        row->IconIndex = FolderIconIndex(NodeHolder[i]);
        model->InsertRow(i, std::move(row));
      }
      if (NameExists(archivePath) && GetUrlZone(archivePath) > 0) imgShield->show();
    } catch (...) {
      // The error is shown and the function goes on, so caption, menus and totals still get set.
      ShowError(ui::St0036);
    }
    SetStatus1(ui::St0037);
  }
  if (IsSevenZipArchive(archivePath)) {
    SetCaption(CaptionWithArchive(archivePath));
    AddToMru(OpenArchiveName());
    SaveMruList();
  }
  if (IsSevenZipArchive(OpenArchiveName())) {
    // Starts as Listed so that an exception from the driver, caught below, does not lead into the
    // branch that closes the archive.
    TSevenZipListing listing = TSevenZipListing::Listed;
    try {
      // With the filter active the refresh only changes which folder is shown, so the folder set
      // behind the existing tree is kept.
      if (!FolderFilterActive) {
        Folderholder.clear();
        cache_->FolderKeys.clear();
      }
      listing = ListSevenZip();
    } catch (const std::exception&) {
      // The 7-Zip driver is missing or failed: what was listed stays.
      ShowError(ui::St0036);
    }
    if (listing != TSevenZipListing::Listed) {
      // Nothing could be read: the archive is not left open as an empty one, whose commands
      // would act on nothing and whose add or delete would rewrite it without its entries.
      model->EndUpdate();
      // The list update is ended before this close, since the return below skips the EndUpdate at
      // the bottom.
      actClose2Execute();
      ShowError(listing == TSevenZipListing::NoPassword ? ui::St0036 : ui::St0006);
      ApplicationWaiting();
      return;
    }
    if (tbPath->isVisibleTo(this)) {
      SetStatus1(ui::St0058);
      if (!FolderFilterActive) {
        // Has to wait for ListSevenZip, which fills Folderholder.
        QStandardItem* archive = RebuildFolderTree();
        if (archive) {
          vstTree->expand(archive->index());
          SelectNode(archive);
        }
        // From here on a refresh keeps this tree and only filters the rows by the selected folder.
        FolderFilterActive = true;
      }
    }
  } else {
    if (IsArchiveType(doc_->ArcDir1->ArcType()) && !doc_->ArcDir1->FileSpec().empty()) {
      SetCaption(CaptionWithArchive(OpenArchiveName()));
      AddToMru(OpenArchiveName());
      SaveMruList();
    } else {
      SetCaption(QStringLiteral("Quillpack"));
    }
  }
  EnableMenus();
  DisplayTotals(0);
  if (TreeModel->rowCount() > 0 && !FolderFilterActive) SelectNode(TreeModel->item(0));
  // Comment.
  pnlComment->hide();
  if (!ArchiveComment.isEmpty()) {
    btnComm->show();
    btnComm->setEnabled(true);
    // The panel opens only when the setting is stored and true; by default just the button
    // appears.
    if (SettingsIni->ValueExists("Misc", "ShowComment") && SettingsIni->ReadBool("Misc", "ShowComment", false)) {
      memComment->setPlainText(ArchiveComment);
      pnlComment->show();
    }
  } else {
    btnComm->setEnabled(false);
    btnComm->hide();
    SetStatus1(ui::St0037);
  }
  stbBarResize();
  // Sorted while updates are still held back, so the list appears once and in its final order.
  RefreshSort();
  model->EndUpdate();
  DisplayTotals(0);
  // Reading the list again closed the archive for a moment; edits of it are still watched.
  ResumeEditWatch();
  ApplicationWaiting();
}

// ---- listing component events --------------------------------------------------------------

void TfrmMain::ArcDir1Activate() {
  // ArcDir1Read only ever adds to these sums, so they must be zero before the first entry arrives.
  doc_->ListingPackedTotal = doc_->ListingUnpackedTotal = 0;
  ListingInProgress = true;
  ArchiveComment = ZipMainCommentText(*doc_->ArcDir1);
  ApplicationBusy();
  // 11 stands for check-out. ArcDir1Read changes it to 18 when it meets a "setup.exe", and
  // ArcDir1Deactivate turns the result into enabled buttons.
  CheckoutOrInstallImage = 11;
  // With a folder selected the tree stays as it is, and so must the set it was built from.
  if (!FolderFilterActive) {
    Folderholder.clear();
    if (cache_) cache_->FolderKeys.clear();
  }
  SetStatus1(ui::St0037);
}

// Takes one entry, either from the reader or, when sender is null, from the cache, and adds a row
// if it lies in the folder shown. The steps run from general to narrow: record, sum up, collect
// the folder, filter, build the row. Moving a filter up would leave gaps in the cache, the totals
// or the tree.
void TfrmMain::ArcDir1Read(TObject* sender, int64_t offset) {
  if (IsSevenZipArchive(OpenArchiveName())) return;
  // Points at either fresh or a cached entry; both outlive the use made of it here.
  const TEntryView* view = nullptr;
  TEntryView fresh;
  if (sender) {
    auto* dir = dynamic_cast<TArcDir*>(sender);
    if (!dir) return;
    // Byte-exact: a name that is not UTF-8 must still select its entry when it comes back.
    QString name = NameText(dir->EntryName());
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    fresh.Name = name;
    fresh.Packed = dir->PackedSize();
    fresh.Unpacked = dir->UnpackedSize();
    fresh.Date = dir->EntryDate();
    fresh.Method = QString::fromStdString(dir->MethodName());
    fresh.Ratio = dir->Ratio();
    fresh.Volume = QString::fromStdString(dir->VolumeName());
    fresh.Crc = dir->EntryCrc();
    fresh.Attributes = QString::fromStdString(dir->GetAttrString(dir->ExternalAttr(), ' ')).remove(QLatin1Char(' '));
    fresh.Encrypted = dir->Encrypted();
    fresh.Offset = offset;
    // 0xFFFFFFFF is the largest number the classic four-byte zip fields can hold, so anything
    // above it needs Zip64.
    if (fresh.Unpacked > 0xFFFFFFFFLL || fresh.Packed > 0xFFFFFFFFLL || fresh.Offset > 0xFFFFFFFFLL)
      ListingZip64 = true;
    // Stored before any filter, so that a replay can later show a different folder than the one
    // selected now.
    if (cache_ && cache_->Recording) cache_->Entries.push_back(fresh);
    view = &fresh;
    // Passes the user's wish on to the reader; the entry in hand is still handled to its end.
    if (CancelRequested) dir->SetCancel(true);
    PumpListing();
  } else {
    // Undoes the coding used by RefreshList: offset -3 is entry 2.
    view = &cache_->Entries[static_cast<size_t>(-1 - offset)];
  }
  doc_->ListingPackedTotal += view->Packed;
  doc_->ListingUnpackedTotal += view->Unpacked;
  if (!ListingRowsEnabled) return;
  const TEntryView& e = *view;
  const int slash = e.Name.lastIndexOf(QLatin1Char('/'));
  const QString folder = e.Name.left(slash + 1);
  const QString namePart = e.Name.mid(slash + 1);
  // Looks at the last part of the name only, so a "setup.exe" in any folder counts, as long as its
  // entry gets past the rows switch.
  if (namePart.compare(QLatin1String("setup.exe"), Qt::CaseInsensitive) == 0) CheckoutOrInstallImage = 18;
  const bool explorer = tbPath->isVisibleTo(this);
  // Folders are collected only until the tree has been built; afterwards its filter is active and
  // the set is complete.
  if (explorer && !FolderFilterActive) {
    const QString entry = kRootMark + QLatin1Char('/') + folder;
    if (!cache_->FolderKeys.contains(entry.toLower())) {
      cache_->FolderKeys.insert(entry.toLower());
      Folderholder.append(entry);
    }
  }
  if (explorer) {
    // With nothing selected in the tree the top level is shown.
    if (SelectedTreeFolder.isEmpty()) SelectedTreeFolder = kRootMark;
    const QString shown = SelectedTreeFolder == kRootMark ? QString() : SelectedTreeFolder;
    // An exact comparison, so only direct members pass: with "docs/" selected, "docs/a.txt" is
    // listed and "docs/old/b.txt" is not.
    if (folder != shown) return;
  }
  CurrentEntryName = namePart;
  // Folder entries leave no row here; their folder has been collected above.
  if (namePart.isEmpty()) return;
  auto row = std::make_unique<TZipData>();
  row->Name = namePart;
  // The star is for display only. The icon and StoredName below are taken from the unmarked name.
  if (e.Encrypted && !row->Name.endsWith(QLatin1Char('*'))) row->Name += QLatin1Char('*');
  row->Path = folder;
  // Neighbouring entries often share a date, so the last formatted text is used again instead of
  // asking the locale for each row.
  if (e.Date != cache_->LastDate) {
    cache_->LastDate = e.Date;
    cache_->LastDateText = DateTimeText(QLocale(), DateTimeOfDays(e.Date));
  }
  row->Modified = cache_->LastDateText;
  row->ModifiedValue = std::floor(e.Date * 1440.0) / 1440.0;  // the minute the text shows
  row->Size = FormatSize(e.Unpacked);
  row->Packed = FormatSize(e.Packed);
  row->Method = e.Method;
  row->FileType = GetFileTypeNameOf(e.Name);
  row->Offset = QString::number(e.Offset);
  row->Ratio = QString::number(e.Ratio) + QLatin1Char('%');
  row->VolumeId = e.Volume;
  row->Crc = QStringLiteral("%1").arg(e.Crc, 8, 16, QLatin1Char('0')).toUpper();
  row->Attributes = e.Attributes.toUpper();
  row->Encrypted = e.Encrypted ? QStringLiteral("Yes") : QStringLiteral("No");
  row->FolderMark = QStringLiteral("10");
  row->IconIndex = IconIndexOf(namePart);
  // The full name without the display star, so that the entry can be found again from its row.
  row->StoredName = e.Name;
  elvFiles->Model()->AddRow(std::move(row));
}

void TfrmMain::ArcDir1Deactivate() {
  ListingInProgress = false;
  // In a replay the reader has not been activated, so the count comes from the cache.
  const int counted = replaying_ ? cache_->EntryCount : doc_->ArcDir1->FileCount();
  // With no entries the tree and the check-out and install commands stay as they are.
  if (counted == 0) return;
  if (!FolderFilterActive && pnlFolders->isVisibleTo(this)) {
    SetStatus1(ui::St0037);
    QStandardItem* archive = RebuildFolderTree();
    if (archive) {
      vstTree->expand(archive->index());
      // select() sends its signals before it returns, so the flag must be up before the call and
      // down right after it.
      programmaticTreeSelect_ = true;
      vstTree->selectionModel()->select(archive->index(), QItemSelectionModel::ClearAndSelect);
      programmaticTreeSelect_ = false;
    }
  }
  // Check-out and install exclude each other: an archive with a "setup.exe" offers install, others
  // check-out. Actions, ribbon buttons and the toolbar text are set together so that they agree.
  const bool install = CheckoutOrInstallImage == 18;
  Act(QStringLiteral("actCheckout"))->setEnabled(!install);
  Act(QStringLiteral("actInstall"))->setEnabled(install);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnCheckout"))) b->setEnabled(!install);
  if (QToolButton* b = RibbonButton(QStringLiteral("rbtnInstall"))) b->setEnabled(install);
  if (tbbCheckOut && tbbCheckOut->isVisible()) tbbCheckOut->setText(install ? ui::St0052 : ui::St0051);
  ProgressBar1->setMaximum(100);
}

void TfrmMain::ShowErrorList() {
  QWidget* errors = StartForm(QStringLiteral("TfrmErrorMsgs"));
  if (!errors) return;
  errors->show();
  errors->raise();
  errors->activateWindow();
}

void TfrmMain::ArcDir1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) {
  // Noted before the early return below, so a failed reading stays out of the cache even when the
  // error window cannot be had.
  if (cache_ && cache_->Recording) cache_->Failed = true;
  auto* errors = DialogAs<TErrorListDialog>(StartForm(QStringLiteral("TfrmErrorMsgs")));
  QTreeWidget* list = errors ? errors->errorList() : nullptr;
  if (!list) return;
  // Only a TZipCommon knows its archive; for another sender that column stays empty.
  auto* zc = dynamic_cast<TZipCommon*>(sender);
  auto* item = new QTreeWidgetItem;
  item->setText(0, LowerClassName(sender));
  item->setText(1, zc ? QString::fromStdString(zc->ArchiveFile()).toLower() : QString());
  item->setText(2, QFileInfo(QString::fromStdString(fileName)).fileName().toLower());
  item->setText(3, QString::number(code));
  item->setText(4, QString::fromStdString(LoadEngineMessage(code)));
  item->setText(5, QString::fromStdString(extended));
  // Put at the top, so the newest error comes first. The tree owns the item from here on.
  list->insertTopLevelItem(0, item);
}

void TfrmMain::ArcDir1NextVolume(std::string& volumeName, int volumeId, bool exists, bool& cancel) {
  cancel = false;
  // A volume that is already there needs no question.
  if (exists) return;
  QInputDialog box(this);
  box.setWindowTitle(ShownName(QFileInfo(OpenArchiveName()).fileName()));
  box.setLabelText(QStringLiteral("Volume ID: ") + QString::number(volumeId));
  // NameText and NameBytes are used as a pair, so a volume name that is not UTF-8 comes back with
  // its bytes unchanged.
  QString name = NameText(volumeName);
  if (AskNameInBox(box, name))
    volumeName = NameBytes(name);
  else cancel = true;
}

void TfrmMain::ArcDir1GetZipFirstDisk(bool& cancel) {
  if (ShowMessageBox(ui::St0054, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
    cancel = false;
  } else {
    cancel = true;
    // Declining the disk also closes the archive, because its listing cannot be completed.
    actCloseExecute();
    DisplayTotals(0);
  }
}

void TfrmMain::ArcDir1GetZipLastDisk(bool& cancel) {
  if (ShowMessageBox(ui::St0055, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
    cancel = false;
  } else {
    cancel = true;
    // As with the first disk, a refusal both stops the reader and closes the archive.
    actCloseExecute();
  }
}

void TfrmMain::ArcDir1GetZipNextDisk(const std::string& volumeName, bool& cancel) {
  // The name of the wanted volume is added to the message, so the user knows which disk to insert.
  if (ShowMessageBox(ui::St0056 + QString::fromStdString(volumeName), QMessageBox::Information,
                     QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok) {
    cancel = false;
  } else {
    cancel = true;
    actCloseExecute();
  }
}

void TfrmMain::ArcDir1CorruptZipHeader(THeaderTypeState state, bool& cancel) {
  // One "Yes" holds for the damaged headers that follow, so the user is not asked about each of
  // them.
  if (IgnoreCorruptHeaders) {
    cancel = false;
    return;
  }
  // When ArcDir1 has no archive open, the name comes from IsArcOk, the other reader that can raise
  // this event.
  const QString archive = OpenArchiveName().isEmpty() ? NameText(doc_->IsArcOk->ArchiveFile()) : OpenArchiveName();
  // A file of exactly 22 bytes, or a state that includes htCentral or htEnding, brings up no
  // question and leaves cancel as it was passed in.
  if (GetFileSize64(archive) != 22 && !state.Contains(htCentral) && !state.Contains(htEnding)) {
    // Yes and No need a question to answer: the bare notice asks none.
    const QString question = ui::St0057 + QStringLiteral("\n\nRead the archive anyway, skipping what is damaged?");
    if (ShowMessageBox(question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
      IgnoreCorruptHeaders = true;
      cancel = false;
    } else {
      SetCaption(QStringLiteral("Quillpack"));
      actCloseExecute();
    }
  }
}

// ---- totals --------------------------------------------------------------------------------

void TfrmMain::DisplayTotals(int selectionMode) {
  // Writes both status texts: the left one for the selection, the right one for the whole archive.
  // Mode 1 adds up the selected rows; any other mode uses the archive's total.
  const QList<int> selected = elvFiles->SelectedRows();
  const int n = static_cast<int>(selected.size());
  const int rows = elvFiles->Model()->Count();
  if (n == 0) selectionMode = 0;
  const int64_t u = doc_->ListingUnpackedTotal, p = doc_->ListingPackedTotal;
  const int c = doc_->ListedEntryCount;
  int64_t s = 0;
  const bool sevenZip = IsSevenZipArchive(OpenArchiveName());
  if (selectionMode == 1) {
    // The sum is read back from the Size texts, and only in lists under 150 rows. DigitsOf gives
    // -1 for a text without digits, which max turns into 0 so that it cannot lower the sum.
    if (rows < 150 && !sevenZip)
      for (int r : selected) s += std::max<int64_t>(DigitsOf(elvFiles->Model()->Row(r)->Size), 0);
  } else {
    s = u;
  }
  // Below 1024 bytes the exact figures are shown, from there on rounded KB: 1023 stays in bytes,
  // 1024 becomes 1.
  if (u < 1024)
    lblStatus2->setText(Fmt(ui::St0023, {QString::number(c), FormatSize(u), FormatSize(p)}));
  else
    lblStatus2->setText(Fmt(ui::St0024, {QString::number(c), FormatSize(RoundKb(u)), FormatSize(RoundKb(p))}));
  if (n == 0) {
    lblStatus1->setText(ui::St0013);
  } else if (rows < 150) {
    if (n == 1)
      lblStatus1->setText(s < 1024 ? Fmt(ui::St0018, {QString::number(n), FormatSize(s)})
                                   : Fmt(ui::St0019, {QString::number(n), FormatSize(RoundKb(s))}));
    else
      lblStatus1->setText(s < 1024 ? Fmt(ui::St0020, {QString::number(n), FormatSize(s)})
                                   : Fmt(ui::St0021, {QString::number(n), FormatSize(RoundKb(s))}));
  }
  // Comes last so that it replaces the texts above. A sum of 0 also means that none was made, as
  // in long lists or with the 7-Zip driver, and then only the number of selected rows is shown.
  if (s == 0 && n >= 1) lblStatus1->setText(Fmt(ui::St0022, {QString::number(n)}));
  const QString name = OpenArchiveName().toLower();
  // For these endings the entry totals just written are replaced by the size of the archive file
  // alone.
  for (const char* ext : {".bz2", ".bz", ".tbz2", ".tbz"})
    if (name.endsWith(QLatin1String(ext)))
      lblStatus2->setText(Fmt(ui::St0025, {FormatSize(static_cast<int64_t>(GetFileSize64(OpenArchiveName())))}));
  // ListSevenZip keeps its own count and sum. The packed figure is the size of the archive file,
  // because solid entries report no packed size to add up.
  if (sevenZip && SevenZipEntryCount >= 1) {
    const int64_t t = doc_->TotalUnpackedSize, f = static_cast<int64_t>(GetFileSize64(OpenArchiveName()));
    lblStatus2->setText(t < 1024 ? Fmt(ui::St0023, {QString::number(SevenZipEntryCount), FormatSize(t), FormatSize(f)})
                                 : Fmt(ui::St0024, {QString::number(SevenZipEntryCount), FormatSize(RoundKb(t)),
                                                    FormatSize(RoundKb(f))}));
  }
  // Listing is over by now, so the progress bar makes way for the selection buttons.
  ProgressBar1->hide();
  btnSel->show();
  btnDesel->show();
  sp040->show();
  stbBarResize();
}

// ---- large archives ------------------------------------------------------------------------

void TfrmMain::BigArchiveCheck() {
  if (!SettingsIni->ReadBool("Misc", "BigFile", true)) return;
  if (doc_->ArcDir1->ArcType() != atZip) return;
  // 65535 is the most entries the two-byte count of a classic zip can state; larger archives get
  // the notice even if no Zip64 record was seen.
  if (!ListingZip64 && doc_->ListedEntryCount <= 65535) return;
  QWidget* form = StartForm(QStringLiteral("TfrmBigFiles"));
  auto* dialog = qobject_cast<QDialog*>(form);
  auto* notice = DialogAs<TBigFilesDialog>(form);
  if (!dialog || !notice) return;
  notice->setNeverShowAgain(false);
  // Only a "No" switches off the commands named here; the listing stays open for reading.
  if (ExecModal(dialog) == QMessageBox::No)
    for (const char* n : {"actAdd", "actAdd2", "actAddEx", "actDel", "actComment", "actRenameFile", "mnuSplit",
                          "actMakeExe", "mnuSignature"})
      Act(QString::fromLatin1(n))->setEnabled(false);
}

}  // namespace qp
