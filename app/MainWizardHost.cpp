// The window's side of the wizard and of the favourites browser: the commands that show them
// and what they ask of the window.
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileInfo>

#include "app/Main.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/write/CompBase.h"

namespace qp {

void TfrmMain::actWizExecute() {
  auto* wizard = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmWiz")));
  if (!wizard) return;
  hide();
  ExecModal(wizard);
  // The wizard either ended the program or handed back; a form that did neither must not
  // leave the program without a window.
  if (!Terminated() && !isVisible()) show();
}

TArcType TfrmMain::ListArchive(const QString& path) {
  // The folder tree is built anew for what is listed now (another archive, or new folders of
  // the one updated), as every other route that lists an archive does.
  FolderFilterActive = false;
  SelectedTreeFolder.clear();
  RefreshList(path);
  return doc_->ArcDir1->ArcType();
}

int TfrmMain::ExtractListed(const QString& folderIn, bool useStoredDirs, bool confirmOverwrites) {
  const QString archive = OpenArchiveName();
  TUnBase* x = archive.isEmpty() ? nullptr : doc_->ExtractorFor(doc_->ArcDir1->ArcType());
  if (!x) return 0;
  // A relative folder is taken from the archive's folder, as the extract command does.
  QString folder = folderIn;
  if (QFileInfo(folder).isRelative()) folder = QFileInfo(archive).absoluteDir().absoluteFilePath(folder);
  doc_->ActiveExtractor = x;
  x->SetZipCmntBufSize(doc_->ArcDir1->ZipCmntBufSize());
  x->SetArchiveFile(NameBytes(archive));
  x->SetExtractDir(NameBytes(folder));
  x->SetUseStoredDirs(useStoredDirs);
  x->SetConfirmOverwrites(confirmOverwrites);
  x->SetDateAttribute(daFileDate);
  x->SetOverwriteMode(omOverwrite);
  ExtractOpenFolder = false;
  int n = 0;
  ApplicationBusy();
  ++ActiveOperations;
  try {
    n = RunExtraction(false, false);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  --ActiveOperations;
  ApplicationWaiting();
  return n;
}

bool TfrmMain::CompressWith(TCompBase& writer, const std::vector<std::string>& items) {
  PrepareWriterRun(writer, true);
  const bool ok = RunWriter(writer, items);
  ForgetWriterPasswords();
  return ok;
}

void TfrmMain::MailListedArchive() { actMailExecute(); }

bool TfrmMain::OpenFolder(const QString& folder) { return seams_.OpenFolderInShell && seams_.OpenFolderInShell(folder); }

void TfrmMain::ReturnFromWizard() {
  show();
  ApplicationWaiting();
  DisplayTotals(0);
}

void TfrmMain::EndProgram() { TerminateProgram(0); }

TDialogHost::TBrowserOpen TfrmMain::OpenFromBrowser(const QString& path) {
  TBrowserOpen r;
  // The process's current folder stays where it is: names are never resolved against it.
  elvFiles->setUpdatesEnabled(false);
  doc_->ArcDir1->SetFileSpec({});
  RefreshList(path);
  r.Type = doc_->ArcDir1->ArcType();
  Act(QStringLiteral("actComment"))->setEnabled(CanHaveComment(r.Type));
  Act(QStringLiteral("actFileComment"))->setEnabled(true);
  if (r.Type == atUUE) DoUueDecode();
  EnableMenus();
  Act(QStringLiteral("mnuClose"))->setEnabled(true);
  const bool listed = !OpenArchiveName().isEmpty() && !doc_->ArcDir1->FileSpec().empty();
  const QString ext = QStringLiteral(".") + QFileInfo(path).suffix();
  if (IsArchiveType(r.Type) && listed) {
    SetCaption(CaptionWithArchive(path));
    AddToMru(path);
    r.Close = true;
  } else {
    SetCaption(QStringLiteral("Quillpack"));
  }
  if (ext == QLatin1String(".bz2")) {
    RefreshList(path);
    r.Close = true;
  } else if (ext == QLatin1String(".7z")) {
    SetCaption(CaptionWithArchive(path));
    AddToMru(path);
    r.Close = true;
  }
  elvFiles->setUpdatesEnabled(true);
  elvFiles->update();
  return r;
}

}  // namespace qp
