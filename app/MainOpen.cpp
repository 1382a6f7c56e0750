// Opening, closing and recent archives: the Open command with its dialog, the second open
// route of the drop-add dialog, the recent lists, Refresh and the two kinds of close.
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "app/FolderTree.h"
#include "app/ListingCache.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/tools/Tools.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/Ribbon.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"

namespace qp {

namespace {

// AddToMru trims to this length after it puts a new path in front. LoadMruList can bring in ten
// entries, keys 0 to 9, and these stay until the next new path causes a trim.
constexpr int kMruMax = 9;
constexpr int kMruMenuMax = 10;


}  // namespace

// ---- open dialog ---------------------------------------------------------------------------

QString TfrmMain::OpenDialogStartFolder() const {
  // An empty result means "leave the dialog's own folder alone". StartTo 0 gives the current
  // directory; any other stored value uses StartPath, or the current directory when that folder no
  // longer exists.
  if (!SettingsIni->ValueExists("Path", "StartTo")) return {};
  if (SettingsIni->ReadInteger("Path", "StartTo", 0) == 0) return QDir::currentPath();
  if (!SettingsIni->ValueExists("Path", "StartPath")) return {};
  const QString start = QString::fromStdString(SettingsIni->ReadString("Path", "StartPath", ""));
  return QFileInfo(start).isDir() ? start : QDir::currentPath();
}

// Shared by both open routes. Returns the absolute path of the chosen file, or an empty string
// when the dialog is cancelled, so callers need only test isEmpty(). filterIndex counts from 1.
QString TfrmMain::RunOpenDialog(const QString& filter, int filterIndex) {
  QFileDialog dialog(this, ui::St0045.isEmpty() ? QStringLiteral("Open Archive") : ui::St0045);
  dialog.setObjectName(QStringLiteral("odOpen"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(QStringLiteral("zip"));
  const QStringList filters = NameFilters(filter);
  dialog.setNameFilters(filters);
  // Index 22 selects filters[21]; an index past the end of a shorter list falls back to the last
  // filter.
  dialog.selectNameFilter(filters.value(std::clamp(filterIndex - 1, 0, static_cast<int>(filters.size()) - 1)));
  const QString start = OpenDialogStartFolder();
  if (!start.isEmpty()) dialog.setDirectory(start);
  if (ExecModal(&dialog) != QDialog::Accepted) return {};
  const QString file = dialog.selectedFiles().value(0);
  if (file.isEmpty()) return {};
  // The dialog remembers the folder of the chosen archive when the options ask for it.
  if (SettingsIni->ReadInteger("Path", "StartTo", 0) == 1) {
    SettingsIni->WriteString("Path", "StartPath", AddBackslashW(QFileInfo(file).absolutePath()).toStdString());
    SettingsIni->UpdateFile();
  }
  return QFileInfo(file).absoluteFilePath();
}

// The folder filter is dropped before the dialog runs, so it is gone even after a cancel. The two
// extensions handled by the tools return before OpenArchiveFile, so the archive already open is
// not closed by this method.
void TfrmMain::actOpenExecute() {
  FolderFilterActive = false;
  SelectedTreeFolder.clear();
  const QString file = RunOpenDialog(ui::od01, 22);
  if (file.isEmpty()) return;
  const QString ext = ExtOf(file);
  if (ext == QLatin1String(".qpb")) {
    tools::ShowBackupWizard(file, false);
    return;
  }
  if (ext == QLatin1String(".qpe")) {
    EnableMenus();
    tools::ShowDecryptDialog(file);
    return;
  }
  OpenArchiveFile(file);
}

// Closes the current archive first, then checks the new file, then reads it. A file that fails the
// check therefore leaves the window with no archive, not with the previous one.
void TfrmMain::OpenArchiveFile(const QString& file) {
  btnComm->hide();
  imgShield->hide();
  actClose2Execute();
  // An archive this test accepts skips ProbeArchive; every other file must be probed as a known
  // type before RefreshList sees it.
  if (!IsSevenZipArchive(file)) {
    if (!IsArchiveType(doc_->ProbeArchive(NameBytes(file)))) {
      ShowError(ui::St0006);
      actClose2Execute();
      EmptyFolderTree();
      stbBarResize();
      ApplicationWaiting();
      return;
    }
  }
  RefreshList(file);
  // ArcType() describes the new archive only after RefreshList, so the settings that depend on the
  // type come after it.
  Act(QStringLiteral("actComment"))->setEnabled(CanHaveComment(doc_->ArcDir1->ArcType()));
  setAcceptDrops(doc_->ArcDir1->ArcType() != atZipMV);
  EnableMenus();
  Act(QStringLiteral("mnuClose"))->setEnabled(!OpenArchiveName().isEmpty());
  BigArchiveCheck();
}

// Unlike actOpenExecute, this route empties the tree and the path box before the dialog appears,
// and hands the file to RefreshList without a probe or actClose2Execute. It also sets the caption
// itself.
void TfrmMain::actOpen2Execute() {
  FolderFilterActive = false;
  SelectedTreeFolder.clear();
  NodeHolder.clear();
  EmptyFolderTree();
  edtPath->clear();
  UpdatePathBarButtons(edtPath, btnPath);
  const QString file = RunOpenDialog(ui::od02, 7);
  if (file.isEmpty()) {
    SetCaption(QStringLiteral("Quillpack"));
    return;
  }
  btnComm->hide();
  imgShield->hide();
  btnComm->setEnabled(false);
  // Emptied ahead of RefreshList, so the FileSpec() test for the caption below sees only what has
  // been set since.
  doc_->ArcDir1->SetFileSpec({});
  RefreshList(file);
  const TArcType t = doc_->ArcDir1->ArcType();
  Act(QStringLiteral("actComment"))->setEnabled(CanHaveComment(t));
  if (CanHaveComment(t)) Act(QStringLiteral("actFComment"))->setEnabled(true);
  // btnComm was disabled above; of the types handled here, only a zip or zip-exe with a non-empty
  // comment enables it again.
  if (t == atZip || t == atZipExe) {
    if (!doc_->ArcDir1->ArchiveComment().empty()) {
      btnComm->setEnabled(true);
    } else {
      btnComm->hide();
      imgShield->hide();
      btnComm->setEnabled(false);
    }
  }
  // The decode runs before EnableMenus and the mnuClose test, so both see the state it leaves
  // behind. t keeps the type read before decoding, and the caption below is chosen by that.
  if (t == atUUE) DoUueDecode();
  EnableMenus();
  Act(QStringLiteral("mnuClose"))->setEnabled(!OpenArchiveName().isEmpty());
  SetCaption(IsArchiveType(t) && !doc_->ArcDir1->FileSpec().empty() ? CaptionWithArchive(file) : QStringLiteral("Quillpack"));
  stbBarResize();
}

// ---- recent archives -----------------------------------------------------------------------

void TfrmMain::mruListClick(const QString& path) {
  // The close comes before the test for the file, so choosing an entry whose file has gone also
  // leaves no archive open.
  actClose2Execute();
  if (!NameIsFile(path)) {
    ShowError(QString(ui::St0066).replace(QLatin1String("%s"), ShownName(QFileInfo(path).fileName())));
    // Walks backwards because removeAt shifts the later entries down: after removing index 3 the
    // next one to check is still index 2. The loop does not stop at a match, so spellings that
    // differ only in case all go.
    for (int i = MruHolder.size() - 1; i >= 0; --i)
      if (MruHolder[i].compare(path, Qt::CaseInsensitive) == 0) MruHolder.removeAt(i);
    SaveMruList();
    EnableMenus();
    return;
  }
  RefreshList(path);
  Act(QStringLiteral("actComment"))->setEnabled(CanHaveComment(doc_->ArcDir1->ArcType()));
  if (doc_->ArcDir1->ArcType() == atUUE) DoUueDecode();
  EnableMenus();
  Act(QStringLiteral("mnuClose"))->setEnabled(!OpenArchiveName().isEmpty());
  BigArchiveCheck();
}

void TfrmMain::mnuRefresh1Click() {
  // Reads the archive again under its present name, without a close in between.
  RefreshList(OpenArchiveName());
  BigArchiveCheck();
}

// Changes only MruHolder, newest first; SaveMruList does the writing. The test for an empty
// TempFolder matters because every path starts with an empty string, and without it no archive
// would be recorded.
void TfrmMain::AddToMru(const QString& path) {
  // Archives opened from inside another one live in the session's temporary folder, which
  // is gone after the program ends: they are no recent archives.
  if (path.isEmpty() || (!TempFolder.isEmpty() && path.startsWith(TempFolder))) return;
  for (int i = 0; i < MruHolder.size(); ++i)
    if (MruHolder[i].compare(path, Qt::CaseInsensitive) == 0) {
      // A known path moves to the front and keeps its stored spelling: opening C from A, B, C
      // gives C, A, B. The length does not change, so no trim is needed.
      MruHolder.move(i, 0);
      return;
    }
  MruHolder.prepend(path);
  while (MruHolder.size() > kMruMax) MruHolder.removeLast();
}

void TfrmMain::SaveMruList() {
  if (!SettingsIni) return;
  SettingsIni->BeginUpdate();
  // The section is erased because a shorter list would leave old keys behind: going from nine
  // entries to eight, key 8 would survive and LoadMruList would read it back.
  SettingsIni->EraseSection("Mru");
  for (int i = 0; i < MruHolder.size(); ++i)
    SettingsIni->WriteString("Mru", std::to_string(i), NameBytes(MruHolder[i]));
  SettingsIni->EndUpdate();
  SettingsIni->UpdateFile();
}

void TfrmMain::LoadMruList() {
  MruHolder.clear();
  if (!SettingsIni->SectionExists("Mru")) return;
  // Missing keys are skipped without leaving a gap, so keys 0 and 2 alone become positions 0 and
  // 1.
  for (int k = 0; k <= 9; ++k)
    if (SettingsIni->ValueExists("Mru", std::to_string(k)))
      MruHolder.append(NameText(SettingsIni->ReadString("Mru", std::to_string(k), "")));
}

void TfrmMain::FillMruMenu(QMenu* menu) {
  // The menu owns the actions it creates, so clear() deletes them together with their connections
  // and refilling does not pile up handlers.
  menu->clear();
  for (int i = 0; i < MruHolder.size() && i < kMruMenuMax; ++i) {
    const QString path = MruHolder[i];
    QAction* a = menu->addAction(style()->standardIcon(QStyle::SP_FileIcon), ShownName(path));
    // path is captured by value because mruListClick may remove entries from MruHolder.
    // OperationRunning is tested at the click, not when the menu is filled.
    connect(a, &QAction::triggered, this, [this, path] {
      if (!qp::OperationRunning) mruListClick(path);
    });
  }
}

// ---- closing -------------------------------------------------------------------------------

void TfrmMain::actCloseExecute() {
  // The lighter close: the folder tree, NodeHolder, the path box and the listing cache are left as
  // they are, which actClose2Execute does not do.
  ApplicationBusy();
  // The checkout question comes while ArcDir1 still names the archive; the name is emptied two
  // steps later.
  if (CheckoutPending) AskDeleteCheckout();
  ModTimer->stop();
  doc_->ArcDir1->SetArchiveFile("");
  EnableMenus();
  Act(QStringLiteral("actFindNext"))->setEnabled(false);
  // KeepCaptionOnClose holds for one close only, since it is reset whether or not it was set.
  if (!KeepCaptionOnClose) SetCaption(QStringLiteral("Quillpack"));
  KeepCaptionOnClose = false;
  if (tbbCheckOut && tbbCheckOut->isVisible()) tbbCheckOut->setText(ui::St0051);
  // While a folder filter is active, the comment and selection buttons and the status texts stay
  // as they are.
  if (!FolderFilterActive) {
    btnComm->hide();
    imgShield->hide();
    btnComm->setEnabled(false);
    SetStatus1(ui::St0011);
    btnSel->hide();
    btnDesel->hide();
    sp040->hide();
    lblStatus2->clear();
    stbBarResize();
  }
  Act(QStringLiteral("actClose"))->setEnabled(false);
  Act(QStringLiteral("actClose2"))->setEnabled(false);
  elvFiles->Model()->Clear();
  doc_->SevenZipSolidState = 0;
  ResetPreview();
  ArchiveComment.clear();
  IgnoreCorruptHeaders = false;
  ApplicationWaiting();
}

// The full close. OpenArchiveFile and mruListClick run it before opening, and a failed probe runs
// it a second time, so it must work with nothing open.
void TfrmMain::actClose2Execute() {
  ApplicationBusy();
  if (CheckoutPending) AskDeleteCheckout();
  ModTimer->stop();
  doc_->ArcDir1->SetArchiveFile("");
  // Marks the cached listing as stale; the cache object itself is kept and may not exist yet.
  if (cache_) cache_->Valid = false;
  EnableMenus();
  Act(QStringLiteral("actFindNext"))->setEnabled(false);
  SetCaption(QStringLiteral("Quillpack"));
  if (TRibbonTab* t = RibbonTab(QStringLiteral("rtabView"))) dxRibbon->SetTabVisible(t, false);
  if (tbbCheckOut && tbbCheckOut->isVisible()) tbbCheckOut->setText(ui::St0051);
  btnComm->hide();
  imgShield->hide();
  btnComm->setEnabled(false);
  btnSel->hide();
  btnDesel->hide();
  sp040->hide();
  lblStatus2->clear();
  if (auto* drop = DialogAs<TDropAddDialog>(StartForm(QStringLiteral("TfrmDropAdd")))) drop->setArchiveFile({});
  for (const char* n : {"rbtnUp", "rbtnDown", "rbtnOri", "rbtnWrap"})
    if (QToolButton* b = RibbonButton(QString::fromLatin1(n))) b->setEnabled(false);
  Act(QStringLiteral("actClose"))->setEnabled(false);
  Act(QStringLiteral("actClose2"))->setEnabled(false);
  elvFiles->Model()->Clear();
  EmptyFolderTree();
  NodeHolder.clear();
  edtPath->clear();
  edtPath->setEnabled(false);
  btnLevelup->setEnabled(false);
  btnPath->setEnabled(false);
  SelectedTreeFolder.clear();
  ResetPreview();
  IgnoreCorruptHeaders = false;
  FolderFilterActive = false;
  doc_->SevenZipSolidState = 0;
  // Called once the path box has been emptied and disabled, so the buttons are worked out from its
  // final state.
  UpdatePathBarButtons(edtPath, btnPath);
  lblStatus2->clear();
  SetStatus1(ui::St0011);
  ApplicationWaiting();
}

}  // namespace qp
