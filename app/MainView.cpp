// Viewing, running and editing entries: the View command (associated program, viewer window
// or a viewer program), open for editing with the caution window and the edit watch that
// offers a changed file back into its zip archive, Install, and the properties commands.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardItem>
#include <QTimer>
#include <QTreeView>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/Checkout.h"
#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/SelViewer.h"
#include "app/CautionWindow.h"
#include "app/View.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/SettingsFile.h"
#include "common/TerminationSignals.h"
#include "common/SourceView.h"
#include "common/UiTextNames.h"
#include "engine/base/Gbls.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/component/Base.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/write/CompBase.h"
#include "platform/launch.h"
#include "platform/tempfiles.h"

namespace qp {

namespace {

// A name's extension with its dot ("" without one).
QString DotExtension(const QString& name) {
  const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : file.mid(dot);
}

// A new folder "<TempFolder><prefix><n>" made for this use only (no other user or earlier
// run can have put anything there); empty when it cannot be made.
QString NewEntryFolder(const QString& prefix) {
  return NameText(platform::CreateTempFolderIn(NameBytes(RemoveBackslashW(TempFolder)), NameBytes(prefix)));
}

// True when a stored name, joined to a folder, stays inside it.
bool StaysInside(const QString& folder, const QString& name) {
  const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + name);
  return !name.startsWith(QLatin1Char('/')) && joined.startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

QString WithFile(QString text, const QString& file) { return text.replace(QLatin1String("%s"), file); }

}  // namespace

// The program's own viewer window with the file.
void TfrmMain::ShowInViewerWindow(const QString& file, const QString& label) {
  ViewerFileName = file;
  auto* view = qobject_cast<TfrmView*>(StartForm(QStringLiteral("TfrmView")));
  if (!view) return;
  const QString syntax = SyntaxForFile(file);
  if (!syntax.isEmpty()) {
    view->SynEdit->SetHighlighter(view->RulesFor(syntax));
    ViewerHighlighter = syntax;
  }
  view->lblFn->setText(label);
  ExecModal(view);
}

// "Show with Viewer": the viewer program of the options; the default one ("Notepad") is the
// desktop's text viewer, and where the desktop has none that runs without a terminal the
// program's own viewer window shows the file, so Yes always shows it.
bool TfrmMain::StartViewer(const QString& viewer, const QString& file) {
  if (seams_.ShellExecuteProgram && seams_.ShellExecuteProgram(viewer, {file})) return true;
  if (viewer.compare(QLatin1String("Notepad"), Qt::CaseInsensitive) != 0 || !NameIsFile(file)) return false;
  const QString label = ShownName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1));
  if (IsUtf8Name(file)) {
    ShowInViewerWindow(file, label);
    return true;
  }
  // The window reads through Qt, which cannot reach a name that is not UTF-8: it shows a
  // copy of its own, the file itself stays as the edit watch knows it.
  const QString folder = NewEntryFolder(QStringLiteral("qv_"));
  if (folder.isEmpty()) return false;
  TempItems.append(AddBackslashW(folder));
  const QString copy = folder + QLatin1Char('/') + label;
  std::error_code error;
  if (!std::filesystem::copy_file(NameBytes(file), NameBytes(copy), error)) return false;
  ShowInViewerWindow(copy, label);
  return true;
}

// ---- View ----------------------------------------------------------------------------------

void TfrmMain::actViewerExecute() {
  // The first selected row is the one viewed.
  const QList<int> selected = elvFiles->SelectedRows();
  if (!selected.isEmpty() && elvFiles->FocusedRow() != selected.first()) elvFiles->SetFocusedRow(selected.first());
  const int focused = elvFiles->FocusedRow();
  if (OpenArchiveName().isEmpty() || selected.isEmpty() || focused < 0 ||
      elvFiles->Model()->Row(focused)->IsFolderRow()) {
    ShowInfo(ui::St0114);
    return;
  }
  const TZipData* row = elvFiles->Model()->Row(focused);
  ResetPreview();
  // A preview refresh still pending would clear what the viewer window reads on activation.
  VTimer->stop();
  DKTimer->stop();
  ViewerHighlighter.clear();
  ViewerFileName.clear();
  // Which viewer: asked when the options say so.
  const TViewerOptions options = ViewerOptions();
  auto* sel = qobject_cast<TfrmSelViewer*>(StartForm(QStringLiteral("TfrmSelViewer")));
  int choice = 0;
  if (options.PromptView && sel) {
    QString entry = row->Path + row->Name;
    entry.remove(QLatin1Char('*'));
    const QString ext = DotExtension(entry).mid(1);
    QString caption = ui::St0115;
    if (!ext.isEmpty()) {
      const QString mime = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension).name();
      // The program as the desktop names it to the user; its entry's file name only when the
      // entry gives no name.
      QString program = QString::fromStdString(platform::DefaultApplicationName(mime.toStdString()));
      if (!program.isEmpty()) caption += QStringLiteral(" [") + program.replace(QLatin1Char('&'), QStringLiteral("&&")) + QLatin1Char(']');
    }
    sel->SetAssociatedCaption(caption);
    if (ExecModal(sel) != QDialog::Accepted) return;
    choice = sel->ViewChoice();
  }
  // Extracted whatever the choice.
  const QString file = ExtractEntryFlat(row->StoredName, etPreview, 60);
  // Not extracted (a password declined, a damaged entry; reported by the run): nothing to open.
  if (file.isEmpty() || !NameIsFile(file)) {
    ApplicationWaiting();
    return;
  }
  QString viewer = sel ? sel->ViewerProgram() : QString();
  if (viewer.isEmpty()) viewer = QStringLiteral("Notepad");
  switch (choice) {
    case 0:  // the desktop's handler, the viewer program when it has none
      if (!seams_.OpenWithAssociation(file) &&
          ShowMessageBox(ui::St0116, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
          !StartViewer(viewer, file))
        ShowError(ui::St0117);
      break;
    case 1:  // the program's own viewer window
      ShowInViewerWindow(file, ShownName(QFileInfo(row->StoredName).fileName()));
      break;
    case 2:  // the viewer program
      if (!StartViewer(viewer, file)) ShowError(ui::St0117);
      break;
    default:
      break;
  }
  DisplayTotals(1);
  ApplicationWaiting();
}

// ---- open for editing and the edit watch ---------------------------------------------------

void TfrmMain::OpenEntryForEditing(bool singleClick) {
  const QList<int> selected = elvFiles->SelectedRows();
  if (selected.isEmpty()) return;
  if (singleClick && elvFiles->FocusedRow() < 0) elvFiles->SetFocusedRow(selected.first());
  const int focused = elvFiles->FocusedRow() >= 0 ? elvFiles->FocusedRow() : selected.first();
  const TZipData* row = elvFiles->Model()->Row(focused);
  // A folder row opens that folder in the tree.
  if (row->IsFolderRow()) {
    KeepCaptionOnClose = true;
    OpenFolderRow(row->Name);
    return;
  }
  // The entry's name as stored (its case kept: names differ by case here).
  ModTimer->stop();
  // A change of the file watched so far that was never offered stays the user's.
  NoteUntakenEdit();
  WatchedArchive.clear();
  QString entryName = row->StoredName;
  const QString ext = DotExtension(entryName).toLower();
  // Types the options mark unsafe are opened only after the caution window.
  const bool caution = !SettingsIni || !SettingsIni->ValueExists("Misc", "Caution") ||
                       SettingsIni->ReadBool("Misc", "Caution", true);
  if (caution && !ext.isEmpty() && (UnsaveHolder.contains(ext) || RunsWhenOpened(ext))) {
    auto* unsafe = qobject_cast<TfrmUnsafe*>(StartForm(QStringLiteral("TfrmUnsafe")));
    if (unsafe) {
      unsafe->lblType->setText(ext.toUpper() + QLatin1Char(':'));
      unsafe->lblName->setText(ShownName(entryName));
      if (ExecModal(unsafe) != QDialog::Accepted) return;
    }
  }
  if (OpenArchiveName().isEmpty() || elvFiles->SelectedRows().isEmpty()) {
    ShowInfo(ui::St0114);
    return;
  }
  // A folder of its own for the entry, so that the edit watch sees only it.
  const QString folder = NewEntryFolder(QStringLiteral("QP_"));
  if (folder.isEmpty()) return;
  // The entry is extracted with its stored path.
  const QString archive = OpenArchiveName();
  if (IsSevenZipArchive(archive)) {
    SevenZipFileList = SelectionToSevenZipList();
    if (!SevenZipFileList.isEmpty()) entryName = SevenZipFileList.first();
    SevenZipExtract(archive, true, true, folder, SevenZipFileList);
    SevenZipFileList.clear();
  } else {
    TUnBase* x = EntryExtractor(doc_->ArcDir1->ArcType(), etPreview);
    if (!x) {
      ShowError(ui::St0060);
      TempItems.append(AddBackslashW(folder));
      return;
    }
    x->SetArchiveFile(NameBytes(archive));
    x->SetExtractDir(NameBytes(AddBackslashW(folder)));
    x->SetUseStoredDirs(true);
    x->SetConfirmOverwrites(false);
    x->SetOverwriteMode(omOverwrite);
    x->SetRestoreFileAttr(false);
    // The entry by its own bytes (UTF-8 or not), and no other entry its mask would match.
    const std::string stored = NameBytes(entryName);
    x->SetFileSpec({PathNameMask(stored)});
    x->SetExcludeSpec({});
    doc_->EntryWanted = [stored](const std::string& entry) { return BackslashToSlash(entry) == stored; };
    const auto unfilter = OnScopeExit([this] { doc_->EntryWanted = nullptr; });
    ApplicationBusy();
    try {
      x->Extract();
    } catch (...) {
    }
  }
  const int slash = entryName.lastIndexOf(QLatin1Char('/'));
  WatchedEntryFolder = slash < 0 ? QString() : entryName.left(slash);
  // A name that leads out of the folder was not written; nothing outside is ever opened. The
  // path carries the entry's bytes: the copy has the entry's very name, so that a changed
  // file goes back under it, and every use below goes by those bytes.
  QString filePath = folder + QLatin1Char('/') + entryName;
  const bool inside = StaysInside(folder, entryName);
  // Not extracted (a damaged entry, a password declined, a name the system refuses; reported
  // by the run): there is nothing to open or to watch.
  if (inside && !NameIsFile(filePath)) {
    TempItems.append(AddBackslashW(folder));
    ApplicationWaiting();
    return;
  }
  WatchedFileAge = NameModified(filePath);
  // An entry that is itself an archive this program reads (the tar of a ".tar.gz") opens in
  // this window; handing it to the desktop would start nothing, or another program.
  if (inside && DotExtension(filePath).compare(QLatin1String(".exe"), Qt::CaseInsensitive) != 0 &&
      NameIsFile(filePath)) {
    bool isArchive = IsSevenZipArchive(filePath);
    if (!isArchive) {
      TArcDir probe;
      probe.SetArchiveFile(NameBytes(filePath));
      isArchive = IsArchiveType(probe.ArcType());
    }
    // The window opens archives by Qt paths: one whose name is not UTF-8 is given one that
    // is, beside it (it is not watched, so its name does not matter).
    if (isArchive && !IsUtf8Name(filePath)) {
      const QString plain = folder + QLatin1Char('/') + ShownName(entryName.mid(slash + 1));
      if (::rename(NameBytes(filePath).c_str(), NameBytes(plain).c_str()) == 0) filePath = plain;
      else isArchive = false;
    }
    if (isArchive) {
      TempItems.append(AddBackslashW(folder));
      DisplayTotals(1);
      ApplicationWaiting();
      OpenArchiveFile(filePath);
      return;
    }
  }
  // The desktop's handler opens it; when it cannot, the viewer program if the user wants.
  QString viewer = ViewerOptions().ViewerPath;
  if (viewer.isEmpty()) viewer = QStringLiteral("Notepad");
  bool opened = false;
  if (inside) {
    opened = seams_.OpenWithAssociation(filePath);
    if (seams_.Pause) seams_.Pause(350);
    if (!opened && ShowMessageBox(ui::St0128, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) ==
                       QMessageBox::Yes) {
      const bool started = StartViewer(viewer, filePath);
      if (seams_.Pause) seams_.Pause(350);
      if (!started) ShowError(ui::St0129);
    }
  }
  DisplayTotals(1);
  ApplicationWaiting();
  // The watch: a changed file goes back into the archive.
  WatchedFile = inside ? filePath : QString();
  WatchedFolder = AddBackslashW(folder);
  // Only plain zip archives are updated from the watch.
  if (opened && doc_->ArcDir1->ArcType() == atZip && !IsSevenZipArchive(archive)) {
    WatchedArchive = archive;
    ModTimer->start();
  } else {
    TempItems.append(WatchedFolder);
  }
}

void TfrmMain::NoteUntakenEdit() {
  if (WatchedArchive.isEmpty() || WatchedFile.isEmpty()) return;
  const QDateTime age = NameModified(WatchedFile);
  if (age.isValid() && age != WatchedFileAge) UntakenEdits.insert(WatchedFile, WatchedFolder);
}

void TfrmMain::ResumeEditWatch() {
  if (!WatchedArchive.isEmpty() && OpenArchiveName() == WatchedArchive && doc_->ArcDir1->ArcType() == atZip)
    ModTimer->start();
}

void TfrmMain::FollowMovedArchive(const QString& from, const QString& to) {
  // The watch belongs to the archive, not to its name: its edits go to it under the new one.
  if (!WatchedArchive.isEmpty() && WatchedArchive == from) WatchedArchive = to;
}

void TfrmMain::KeepUntakenEdits() {
  ModTimer->stop();
  NoteUntakenEdit();
  WatchedArchive.clear();
  // The process's own temporary folder goes at exit: an edited copy the archive does not hold
  // moves out of it, into a new private folder beside it, and the user is told where.
  const QString own = RemoveBackslashW(NameText(platform::PrivateTempDir()));
  QStringList shown;
  for (auto it = UntakenEdits.cbegin(); it != UntakenEdits.cend(); ++it) {
    const QString file = it.key(), folder = RemoveBackslashW(it.value());
    if (!NameIsFile(file) || !file.startsWith(folder + QLatin1Char('/'))) continue;
    TempItems.removeAll(AddBackslashW(folder));
    QString kept = file;
    if (!own.isEmpty() && folder.startsWith(own + QLatin1Char('/'))) {
      const QString target = NameText(platform::CreateTempFolderIn(NameBytes(QFileInfo(own).path()), "QP_"));
      // Renaming onto the new, empty folder takes its place; the name stays one of ours.
      if (target.isEmpty() || ::rename(NameBytes(folder).c_str(), NameBytes(target).c_str()) != 0) continue;
      kept = target + file.mid(folder.size());
    }
    KeptEdits.append(kept);
    shown.append(ShownName(kept));
  }
  UntakenEdits.clear();
  // An end asked for by a signal (logout, kill) does not wait for a click; the copies stay.
  if (!shown.isEmpty() && !TerminationRequested())
    ShowInfo(QStringLiteral("These edited files are not in their archive. They are kept here:\n") +
             shown.join(QLatin1Char('\n')));
}

void TfrmMain::ModTimerTimer() {
  if (WatchAsking || WatchedFile.isEmpty() || !NameModified(WatchedFile).isValid()) return;
  // Another run works on the archive (its messages are pumped): the change waits for its end,
  // as a second writer on the half-written archive would lose the one or the other.
  if (qp::OperationRunning || ActiveOperations > 0) return;
  const QDateTime age = NameModified(WatchedFile);
  if (age == WatchedFileAge) return;
  // A changed file: the user decides whether the archive takes it.
  ModTimer->stop();
  // A listing while a question is open starts the timer again: its ticks wait for the answer.
  auto ask = [this](const QString& text) {
    WatchAsking = true;
    const auto done = OnScopeExit([this] { WatchAsking = false; });
    return AskYesNo(text);
  };
  if (ask(WithFile(ui::St0130, ShownName(WatchedFile))) == QMessageBox::Yes) {
    WatchedFileAge = age;
    TCompBase* zip = EntryWriter(atZip);
    if (!zip) return;
    zip->SetArchiveFile(NameBytes(OpenArchiveName()));
    zip->SetAttributes(zip->Attributes() + TvovFileAttributes{fsZeroAttr, fsReadOnly, fsHidden, fsSysFile,
                                                              fsDirectory, fsArchive});
    zip->SetSwitch(swAdd);
    zip->SetDeflateType(dtDeflateN);
    zip->SetFileSpec({});
    if (!WatchedEntryFolder.isEmpty()) {
      StoredNameBaseFolder = NameBytes(AddBackslashW(WatchedEntryFolder));
      zip->SetStoredDirNames(sdExplorer_Auto);
    } else {
      zip->SetStoredDirNames(sdNone);
    }
    zip->SetTempDir(NameBytes(TempFolder));
    zip->SetStoreEmptySubDirs(false);
    ApplicationBusy();
    // The writer takes a file name as a mask: the characters of one in the name stand for
    // themselves. A failed run says why (the archive is as it was).
    const bool taken = RunWriter(*zip, {PathNameMask(NameBytes(WatchedFile))});
    StoredNameBaseFolder.clear();
    RefreshList(OpenArchiveName());
    // The edited copy goes at close only once the archive holds it; else it is the user's only
    // copy.
    if (taken && !TempItems.contains(WatchedFolder)) TempItems.append(WatchedFolder);
    if (taken) UntakenEdits.remove(WatchedFile);
    if (!taken) {
      TempItems.removeAll(WatchedFolder);
      UntakenEdits.insert(WatchedFile, WatchedFolder);
    }
    DisplayTotals(1);
    ApplicationWaiting();
    ModTimer->start();
    return;
  }
  // Declined: the edited copy is deleted when the user agrees, and the watch goes on.
  WatchedFileAge = age;
  if (ask(WithFile(ui::St0131, ShownName(WatchedFile))) == QMessageBox::Yes) {
    if (!TempItems.contains(WatchedFolder)) TempItems.append(WatchedFolder);
    ::unlink(NameBytes(WatchedFile).c_str());
    UntakenEdits.remove(WatchedFile);
    DisplayTotals(1);
    ModTimer->start();
    return;
  }
  // Declined both: the watch ends and the edited copy is kept.
  ModTimer->stop();
  WatchedArchive.clear();
  UntakenEdits.insert(WatchedFile, WatchedFolder);
}

// ---- Install and the properties ------------------------------------------------------------

void TfrmMain::actInstallExecute() {
  InstallFileName = QStringLiteral("setup.exe");
  if (ShowMessageBox(ui::St0108, QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
    ApplicationWaiting();
    return;
  }
  // Nothing to run without an archive.
  const QString archive = OpenArchiveName();
  if (archive.isEmpty()) {
    ApplicationWaiting();
    return;
  }
  TUnBase* x = EntryExtractor(doc_->ArcDir1->ArcType(), etInstall);
  if (!x) {
    ShowError(ui::St0060);
    return;
  }
  const QString folder = NewEntryFolder(QStringLiteral("qp_"));
  if (folder.isEmpty()) return;
  x->SetArchiveFile(NameBytes(archive));
  x->SetExtractDir(NameBytes(AddBackslashW(folder)));
  x->SetUseStoredDirs(true);
  x->SetConfirmOverwrites(false);
  x->SetRestoreFileAttr(false);
  x->SetFileSpec({"*"});
  x->SetExcludeSpec({});
  ApplicationBusy();
  try {
    x->Extract();
  } catch (...) {
  }
  TempItems.append(AddBackslashW(folder));
  if (!seams_.OpenWithAssociation(AddBackslashW(folder) + InstallFileName)) ShowError(ui::St0109);
  ApplicationWaiting();
}

void TfrmMain::actPropExecute() {
  // The figures on show are those of the last listing: an archive gone since has none.
  if (CloseWhenArchiveGone(OpenArchiveName())) return;
  if (elvFiles->Model()->Count() > 0) ShowOnDemandForm(QStringLiteral("TfrmProp"));
}

void TfrmMain::actPrintExecute() {
  const TFileListModel* m = elvFiles->Model();
  if (m->Count() == 0) return;
  TPrintListing listing;
  listing.ArchiveFile = OpenArchiveName();
  listing.Rows.reserve(static_cast<size_t>(m->Count()));
  for (int i = 0; i < m->Count(); ++i) {
    const TZipData* r = m->Row(i);
    listing.Rows.push_back({r->Name, r->Modified, r->Size, r->Ratio, r->Packed});
  }
  listing.TotalSize = doc_->ListingUnpackedTotal;
  listing.TotalPacked = doc_->ListingPackedTotal;
  if (ShowOnDemandForm(QStringLiteral("TfrmPrintList"), [&listing](QWidget* d) {
        if (auto* print = DialogAs<TListingPrintDialog>(d)) print->setListing(listing);
      }) < 0)
    ShowError(ui::St0349);
}

void TfrmMain::TBXItem7Click() {
  if (CloseWhenArchiveGone(OpenArchiveName())) return;
  const QList<int> selected = elvFiles->SelectedRows();
  if (elvFiles->FocusedRow() < 0 && !selected.isEmpty()) elvFiles->SetFocusedRow(selected.first());
  const int focused = elvFiles->FocusedRow();
  if (focused < 0 || elvFiles->Model()->Row(focused)->IsFolderRow()) return;
  ShowOnDemandForm(QStringLiteral("TfrmFileProp"));
}

void TfrmMain::actCommentExecute() {
  ShowOnDemandForm(QStringLiteral("TfrmZipComment"));
  RefreshList(OpenArchiveName());
}

void TfrmMain::actCheckoutExecute() {
  if (OpenArchiveName().isEmpty() || doc_->ListedEntryCount == 0) {
    ShowError(ui::St0106);
    return;
  }
  TCheckoutChoice choice;
  const int result = ShowOnDemandForm(QStringLiteral("TfrmCheckout"), [this, &choice](QWidget* d) {
    auto* form = qobject_cast<TfrmCheckout*>(d);
    if (!form) return;
    connect(form, &QDialog::accepted, form, [form, &choice] { choice = form->Choice(); });
  });
  if (result == QDialog::Accepted && !choice.Folder.isEmpty()) RunCheckout(choice);
}

void TfrmMain::RunCheckout(const TCheckoutChoice& choice) {
  QString dest = choice.Folder;
  if (choice.Group.trimmed().isEmpty()) return;  // the dialog refuses it
  if (NameIsFolder(dest)) dest += QLatin1Char('/') + choice.Group;
  // The clean-up removes only what the check-out made: a folder or shortcut that was there
  // before is the user's and stays (one made by an earlier check-out of this run counts).
  const auto isNew = [](const QString& path) {
    struct stat st {};
    return ::lstat(NameBytes(path).c_str(), &st) != 0 || CheckoutCreated.contains(path);
  };
  const bool destIsNew = isNew(dest);
  const QString archive = OpenArchiveName();
  if (!IsSevenZipArchive(archive)) {
    TUnBase* x = EntryExtractor(doc_->ArcDir1->ArcType(), etCheckout);
    if (!x) return;  // the box was shown
    x->SetArchiveFile(NameBytes(archive));
    x->SetExtractDir(NameBytes(AddBackslashW(dest)));
    x->SetUseStoredDirs(true);
    x->SetDateAttribute(daFileDate);
    x->SetConfirmOverwrites(true);
    x->SetFileSpec(doc_->ArcDir1->FileSpec());
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    ApplicationBusy();
    try {
      x->Extract();
    } catch (...) {
    }
    ProgressBar1->hide();
    if (QAction* out = Act(QStringLiteral("mnuOutput"))) out->setEnabled(true);
    DisplayTotals(0);
    ApplicationWaiting();
  } else {
    SevenZipExtract(archive, false, true, dest, {});
  }
  bool ok = false;
  const int max = choice.IconsText.trimmed().toInt(&ok);
  if (!ok) {
    // Extracted, but nothing made and nothing recorded for the clean-up.
    ShowError(QStringLiteral("'%1' is not a valid integer value").arg(choice.IconsText));
    return;
  }
  const int generic = IconIndexOf(QStringLiteral("x"));
  const QString groupFolder = ProgramsMenuFolder() + choice.Group;
  const bool groupIsNew = isNew(groupFolder);
  std::error_code error;
  std::filesystem::create_directories(NameBytes(groupFolder), error);
  QStringList created;
  if (destIsNew && NameIsFolder(dest)) created << dest;
  if (groupIsNew) created << groupFolder;
  TFileListModel* rows = elvFiles->Model();
  const int n = rows->Count();
  int made = 0;
  for (int i = 0; i < n; ++i) {
    const TZipData* row = rows->Row(i);
    const QString caption = SafeComponent(ShownName(row->Name));
    if (choice.DocumentsOnly) {
      const int icon = n < max ? row->IconIndex : IconIndexOf(row->Name);
      if (icon == generic) continue;
    }
    // A folder row has no path of its own: it lies in the folder the list shows.
    const QString path = row->IsFolderRow() && row->Path.isEmpty() && SelectedTreeFolder != kRootMark ? SelectedTreeFolder : row->Path;
    const QString target = dest + QLatin1Char('/') + path + row->Name;
    const QString link = groupFolder + QLatin1Char('/') + caption + QStringLiteral(".desktop");
    const bool linkIsNew = isNew(link);
    if (WriteShortcut(link, row->Name, target)) {
      ++made;
      if (!groupIsNew && linkIsNew) created << link;
    }
    if (n >= max && made > max) break;
  }
  if (choice.OpenGroup) platform::OpenWithDesktop(NameBytes(groupFolder));
  CheckoutPending = true;
  CheckoutItems = QStringList{dest, groupFolder};
  CheckoutCreated = created;
  ApplicationWaiting();
  DisplayTotals(0);
}

}  // namespace qp
