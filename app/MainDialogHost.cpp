// The window's side of the dialog host: what its dialogs ask of it.
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include "app/ArchiverProgress.h"
#include "app/Checkout.h"
#include "app/DiscBurner.h"
#include "app/Main.h"
#include "app/UUEncoder.h"
#include "app/View.h"
#include "app/ZipComment.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/formats/uue/UUEncode.h"
#include "engine/read/ArcDir.h"
#include "engine/write/CompBase.h"

namespace qp {

namespace {
// Keeps one process-wide pointer to the dialog host and supplies what the main window gives its
// dialogs. PrepareForm recognises a form by its type and fills it with archive data and callbacks
// that capture the window, so the window has to outlive their use. The remaining methods report on
// the file list, reset the status line and carry the steps of creating or adding to an archive.
// Those steps share the window's state: AddIntoFolder raises AddIntoFolderActive, and EndAdd
// lowers it again.
TDialogHost* g_host = nullptr;
}

TDialogHost* DialogHost() { return g_host; }

// Stores the bare pointer without taking ownership, so a host must be replaced or set to null here
// before it is destroyed.
void SetDialogHost(TDialogHost* host) { g_host = host; }

void TfrmMain::PrepareForm(QWidget* form) {
  if (auto* progress = DialogAs<TProgressDialog>(form))
    progress->setActions([this] { actCancelExecute(); },
                         [this] {
                           showMinimized();
                           MinimizedDuringOperation = true;
                         });
  if (auto* view = qobject_cast<TfrmView*>(form)) {
    // Runs at each call, so the view gets the file name and highlighter current at that moment,
    // not those at preparation.
    view->Source = [this] { return TfrmView::TSource{ViewerFileName, ViewerHighlighter}; };
    view->ApplyTypeLists = [this](TMultiViewer& viewer) { ApplyViewerTypeLists(viewer); };
  }
  if (auto* runner = qobject_cast<TdlgArchiverProgress*>(form)) {
    runner->CancelRequested = [this] { return CancelRequested; };
    // Resets the same flag that the callback above reads; a cancel left from an earlier run would
    // otherwise still be reported.
    runner->ClearCancel = [this] { CancelRequested = false; };
    runner->ShowEntryProgress = [this](const QString& entry, int percent) {
      auto* progress = DialogAs<TProgressDialog>(StartForm(QStringLiteral("TfrmProgress")));
      // The dialog may be absent, so both uses are guarded while the window's own label and bar
      // are updated regardless.
      if (progress) progress->setFileName(entry);
      lblStatus1->setText(ui::St0157 + QLatin1Char(' ') + QFileInfo(entry).fileName());
      ProgressBar1->setValue(percent);
      if (progress) progress->setArchiveProgress(percent);
    };
  }
  // The name is read once, here; a form that stays open keeps it until it is prepared again.
  if (auto* dvd = qobject_cast<TfrmDvd*>(form)) dvd->SetArchive(OpenArchiveName());
  if (auto* checkout = qobject_cast<TfrmCheckout*>(form)) checkout->SetArchive(OpenArchiveName());
  if (auto* comment = qobject_cast<TfrmZipComment*>(form)) {
    // Cleared before the dialog gets its source, so a later true means that a save was reported
    // since this point.
    CommentChanged = false;
    TfrmZipComment::TSource source;
    source.Archive = OpenArchiveName();
    source.Comment = ArchiveComment;
    // The comment writer handles zip archives without large-archive records.
    source.Writable = doc_->ArcDir1->ArcType() == atZip && doc_->ListingPackedTotal < (int64_t(1) << 32) &&
                      doc_->ListedEntryCount <= 65535;
    // The same count takes part in Writable above: 65535 entries still pass, 65536 do not, and the
    // packed total must stay below 4294967296.
    source.ListedEntries = doc_->ListedEntryCount;
    source.OnError = [this](TObject* s, const std::string& f, const std::string& x, int c) { ArcDir1Error(s, f, x, c); };
    source.OnSaved = [this] { CommentChanged = true; };
    comment->SetSource(std::move(source));
  }
  if (auto* encode = qobject_cast<TfrmUUEncode*>(form)) {
    encode->OpenArchive = OpenArchiveName();
    encode->WindowEncoder = [this] { return doc_->WriterOfRow(QStringLiteral("uue")); };
    encode->RunEncoder = [this](TCompBase& writer) {
      // The encoder can end without output and without an error event (its output renamed
      // into a folder that cannot take it): a run that wrote nothing is said all the same.
      if (!RunWriter(writer) && writerError_.isEmpty() && !writer.GetCancel() && !CancelRequested) {
        // For another kind of writer the cast gives null, and the message then ends without a file
        // name.
        auto* uue = dynamic_cast<TUUEncode*>(&writer);
        const QString out = uue ? ShownName(NameText(uue->OutFilename())) : QString();
        ShowError(QString::fromStdString(LoadEngineMessage(ERR_WRITING_FILE)) + QLatin1Char(' ') + out);
      }
    };
  }
}

int TfrmMain::ListedRows() const { return elvFiles->Model()->Count(); }

int TfrmMain::SelectedRows() const { return static_cast<int>(elvFiles->SelectedRows().size()); }

// Returns null when nothing is selected, so callers must test the result.
const TZipData* TfrmMain::FirstSelectedRow() const {
  const QList<int> selected = elvFiles->SelectedRows();
  return selected.isEmpty() ? nullptr : elvFiles->Model()->Row(selected.first());
}

void TfrmMain::SetListBusy(bool busy) {
  if (busy) elvFiles->setCursor(Qt::WaitCursor);
  else elvFiles->unsetCursor();
}

void TfrmMain::RestoreStatus() {
  if (ListedRows() > 0) {
    DisplayTotals(0);
  } else {
    btnComm->hide();
    lblStatus1->setText(ui::St0011);
  }
}

void TfrmMain::OpenArchiveCommand() { actOpen2Execute(); }

// The list and both active engines are dropped before the existing file is moved, so a false
// result still leaves the list empty. A name that does not exist yet skips the move and succeeds.
bool TfrmMain::StartNewArchive(const QString& name) {
  elvFiles->Model()->Clear();
  doc_->ActiveCompressor = nullptr;
  doc_->ActiveExtractor = nullptr;
  if (NameExists(name) && !seams_.MoveToTrash(name)) {
    ShowError(QString(ui::St0123).replace(QLatin1String("%s"), ShownName(name)));
    return false;
  }
  return true;
}

void TfrmMain::NewArchiveNamed(const QString& name) {
  doc_->ArcDir1->SetArchiveFile(NameBytes(name));
  doc_->ArcDir1->SetFileSpec({"*"});
  setWindowTitle(QStringLiteral("Quillpack - [ ") + ShownName(QFileInfo(name).fileName()) + QStringLiteral(" ]"));
  EnableMenus();
  // Comes after EnableMenus so that the close command ends up enabled whatever that call decided.
  if (QAction* close = Act(QStringLiteral("actClose"))) close->setEnabled(true);
}

// Turns the path bar's text into a prefix for stored names: "/docs/img" becomes "docs/img/", and
// "/" becomes empty. With the path bar hidden it returns early and leaves AddIntoFolderActive as
// it was.
QString TfrmMain::AddIntoFolder() {
  if (!tbPath->isVisibleTo(this)) return {};
  AddIntoFolderActive = true;
  QString prefix = edtPath->text();
  while (prefix.startsWith(QLatin1Char('/'))) prefix.remove(0, 1);
  // The empty test keeps the archive root as an empty prefix instead of a lone slash.
  if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  return prefix;
}

void TfrmMain::RunAdd(TCompBase& writer, const QString& target, const std::vector<std::string>& items) {
  PrepareWriterRun(writer, true);
  lblStatus1->setText(ui::St0156);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  RunWriter(writer, items);
  // Dropped before the relisting, so that RefreshList does not run with the old folder filter
  // active.
  FolderFilterActive = false;
  // The run's result is not consulted; a target that does not exist afterwards is simply not
  // listed.
  if (NameExists(target)) RefreshList(target);
  DisplayTotals(0);
  SetListBusy(false);
}

// Ends what must not outlast one add: passwords and both mode flags would otherwise carry over
// into the next operation.
void TfrmMain::EndAdd() {
  ForgetWriterPasswords();
  doc_->ArchivePassword.Wipe();
  doc_->SevenZipAddMode = false;
  AddIntoFolderActive = false;
}

}  // namespace qp
