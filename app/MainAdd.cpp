// Adding to the open archive and creating new archives: the add and new-archive commands with
// the add dialog, the choice of the writer through the engine's table of formats, the
// [AddOptions] settings, and the handlers that every writer shares.
#include <fcntl.h>
#include <stdio.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>
#include <chrono>

#include "app/AddLevels.h"
#include "app/ArchiveDocument.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/tools/Encrypt.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Masks.h"
#include "engine/base/ScopeExit.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/formats/uue/UUEncode.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"

namespace qp {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString NamePart(const QString& name) {
  const int i = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  return name.mid(i + 1);
}

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Keeps the window answering between entries without pumping for every small file.
void PumpNow() {
  static uint64_t last = 0;
  const uint64_t now = NowMs();
  if (now - last < 40) return;
  last = now;
  QCoreApplication::processEvents();
}

void WriteAddOption(const char* key, int value) {
  SettingsIni->WriteInteger("AddOptions", key, value);
}

std::vector<std::string> ToStd(const QStringList& l) {
  std::vector<std::string> v;
  for (const QString& s : l) v.push_back(s.toStdString());
  return v;
}

// The choices of an add dialog as the commands apply them to a writer.
struct TAddChoices {
  bool Sys = true;
  bool Archive = false;
  int Switch = 0;
  bool SubFolders = true;
  int Path = 1;
  int Level = -1;
  QStringList Items;
  QStringList Paths;  // each item's path, when the dialog gives them
  QString BaseFolder;
  QString LastFolder;
  bool QpeEncrypt = false;
};

TAddChoices ReadChoices(const TAddDialogChoices& d) {
  TAddChoices c;
  c.Sys = d.Sys;
  c.Archive = d.Archive;
  c.SubFolders = d.SubFolders;
  c.QpeEncrypt = d.QpeEncrypt;
  c.Switch = d.Switch;
  c.Path = d.Path;
  c.Level = d.Level;
  c.Items = d.Items;
  c.Paths = d.Paths;
  c.BaseFolder = d.CurrentFolder;
  c.LastFolder = d.LastFolder;
  return c;
}

// The items for the writer, each with its bytes (UTF-8 or not). The writer takes each name as
// a mask: a file or folder chosen as itself goes by its own name, the characters of a mask in it
// standing for themselves.
std::vector<std::string> WriterSpecs(const TAddChoices& c) {
  const bool paired = c.Paths.size() == c.Items.size();
  std::vector<std::string> v;
  for (qsizetype i = 0; i < c.Items.size(); ++i) {
    const std::string item = NameBytes(c.Items[i]);
    v.push_back(paired && c.Items[i] == c.Paths[i] ? PathNameMask(item) : item);
  }
  return v;
}

// Steps the add and new commands share: attributes, the settings, action, recursion, base
// folder, stored names and the attribute set.
void ApplyChoices(TCompBase& w, const TAddChoices& c) {
  TvovFileAttributes ex = w.AttributesEx();
  if (c.Sys) ex = ex - TvovFileAttributes{fsSysFile, fsHidden};
  else ex = ex + TvovFileAttributes{fsSysFile, fsHidden};
  w.SetAttributesEx(ex);
  SettingsIni->WriteBool("AddOptions", "Archive", c.Archive);
  SettingsIni->WriteBool("AddOptions", "Sys", c.Sys);
  WriteAddOption("Add", c.Switch);
  SettingsIni->WriteBool("AddOptions", "SubFolders", c.SubFolders);
  WriteAddOption("Path", c.Path);
  SettingsIni->UpdateFile();
  w.SetSwitch(c.Switch == 1 ? swMove : c.Switch == 2 ? swRefresh : swAdd);
  w.SetRecurseDirs(c.SubFolders);
  w.DefaultDir = NameBytes(c.BaseFolder);
  w.SetStoredDirNames(c.Path == 0 ? sdNone : c.Path == 2 ? sdAbsoluteNoRoot : sdExplorer_UserDefineDefaultDir);
  w.SetAttributes(w.Attributes() +
                  TvovFileAttributes{fsZeroAttr, fsArchive, fsDirectory, fsHidden, fsReadOnly, fsSysFile});
}

}  // namespace

// ---- writers ---------------------------------------------------------------------------------

void TfrmMain::Zip1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) {
  ArcDir1Error(sender, fileName, extended, code);
  OutputAdd(ui::St0160 + QLatin1Char(' ') + NamePart(Q(fileName)) + QStringLiteral("     ") + Q(LoadEngineMessage(code)));
  if (code != ERR_USER_CANCELED && writerError_.isEmpty()) writerError_ = Q(LoadEngineMessage(code));
}

void TfrmMain::PrepareWriterRun(TCompBase& w, bool emptyFoldersByDefault) {
  // Files that are archives already are stored, not compressed again, unless the options
  // switched that off.
  const bool storeComp = !SettingsIni->ValueExists("Misc", "StoreComp") || SettingsIni->ReadBool("Misc", "StoreComp", true);
  if (storeComp) {
    if (noComp.isEmpty()) {
      std::vector<std::string> list;
      FillArchiveExtensions(list);
      for (const std::string& e : list) noComp << Q(e);
    }
    w.SetStoreFilesOfType(ToStd(noComp));
  } else {
    w.SetStoreFilesOfType({});
  }
  w.SetTempDir(NameBytes(TempFolder));
  w.SetStoreEmptySubDirs(SettingsIni->ValueExists("Misc", "Empty") ? SettingsIni->ReadBool("Misc", "Empty", true)
                                                                   : emptyFoldersByDefault);
}

bool TfrmMain::RunWriter(TCompBase& w) { return RunWriter(w, std::vector<std::string>(w.FileSpec())); }

bool TfrmMain::RunWriter(TCompBase& w, const std::vector<std::string>& items) {
  writerError_.clear();
  CancelRequested = false;
  // One run over the whole list, however long: FileSpec keeps the first masks and the writer
  // takes the rest from WholeSelection.
  w.SetFileSpec(items);
  if (items.size() > MaxSpecMasks) w.WholeSelection = items;
  const auto whole = OnScopeExit([&w] { w.WholeSelection.clear(); });
  ++ActiveOperations;
  int done = 0;
  try {
    done = w.Compress();
  } catch (const std::exception& e) {
    if (writerError_.isEmpty()) writerError_ = QString::fromUtf8(e.what());
  }
  --ActiveOperations;
  w.SetExcludeSpec({});
  // A failed run says why; the archive is as it was.
  if (done == 0 && !writerError_.isEmpty() && !w.GetCancel()) ShowError(writerError_);
  return done > 0;
}

void TfrmMain::ForgetWriterPasswords() {
  for (auto& [row, writer] : doc_->Writers) {
    writer->SetPassword("");
    writer->SetEncryptionMethod(emNone);
  }
}

bool TfrmMain::DefineCompressComponent() {
  doc_->ActiveCompressor = nullptr;
  const TArcType type = doc_->ArcDir1->ArcType();
  if (type == atZipMV) return false;  // a split set is never updated; nothing is said
  const TFormatInfo* f = FormatOf(type);
  if (!CanCompressArcType(type) || !f || !f->CreateWriter) {
    ShowError(ui::St0030);
    return false;
  }
  doc_->ActiveCompressor = doc_->WriterOfRow(QString::fromLatin1(f->Name));
  return doc_->ActiveCompressor != nullptr;
}

// ---- 7z route ---------------------------------------------------------------------------------

// The add dialog's choices for the 7-Zip driver: its files and folders as paths (a folder with
// entries as its contents) below the folder the dialog showed.
TfrmMain::TSevenZipPack TfrmMain::SevenZipPackOf(const TAddDialogChoices& c, const QString& target, bool newArchive) {
  TSevenZipPack p;
  p.Target = target;
  p.NewArchive = newArchive;
  p.Level = c.Level;
  p.PPMd = c.PPMd;
  p.LZMA2 = c.LZMA2;
  p.Multi = c.Multi;
  p.Solid = c.Solid;
  p.Subfolders = c.SubFolders;
  p.BaseFolder = c.CurrentFolder;
  // A folder's "folder/*" is its contents, carried as the folder: a file named "*" is a file.
  const bool paired = c.Paths.size() == c.Items.size();
  for (qsizetype i = 0; i < c.Items.size(); ++i) {
    QString item = c.Items[i];
    if (paired && item != c.Paths[i]) {
      p.Contents << c.Paths[i];
      continue;
    }
    if (item.endsWith(QLatin1String("/*.*"))) item.chop(4);
    p.Files << item;
  }
  return p;
}

void TfrmMain::AddThroughSevenZip(const QString& archive, bool newArchive) {
  std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmUAdd"), this));
  auto* dialog = qobject_cast<QDialog*>(form.get());
  auto* add = DialogAs<TAddDialog>(form.get());
  if (!dialog || !add || ExecModal(dialog) != QDialog::Accepted) {
    doc_->ArchivePassword.Wipe();
    doc_->SevenZipAddMode = false;
    return;
  }
  SevenZipPack(SevenZipPackOf(add->choices(), archive, newArchive));
}

// ---- commands --------------------------------------------------------------------------------

void TfrmMain::actAddExExecute() {
  if (IsSevenZipArchive(OpenArchiveName()) && doc_->SevenZipSolidState == 1) {
    ShowError(ui::St0124);
    return;
  }
  actAddStdExecute();
}

void TfrmMain::actNewXExecute() { actNewStdExecute(); }

void TfrmMain::actAddStdExecute() {
  AddIntoFolderPrefix.clear();
  if (tbPath->isVisibleTo(this)) {
    AddIntoFolderActive = true;
    QString prefix = edtPath->text();
    while (prefix.startsWith(QLatin1Char('/'))) prefix.remove(0, 1);
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
    AddIntoFolderPrefix = NameBytes(prefix);
  }
  const QString archive = OpenArchiveName();
  if (archive.isEmpty()) {
    ShowError(ui::St0158);
    AddIntoFolderActive = false;
    return;
  }
  if (IsSevenZipArchive(archive)) {
    doc_->SevenZipAddMode = true;
    AddIntoFolderActive = false;
    AddThroughSevenZip(archive, false);
    return;
  }
  if (!DefineCompressComponent()) {
    AddIntoFolderActive = false;
    return;
  }
  TCompBase* w = doc_->ActiveCompressor;
  w->SetArchiveFile(NameBytes(archive));
  w->SetFileSpec({});
  doc_->SevenZipAddMode = false;
  NewArchiveMode = false;
  // A password given in the dialog is for this add only: it leaves the writer however the
  // command ends.
  const auto forget = OnScopeExit([this] { ForgetWriterPasswords(); });

  std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmUAdd"), this));
  auto* dialog = qobject_cast<QDialog*>(form.get());
  auto* add = DialogAs<TAddDialog>(form.get());
  if (!dialog || !add || ExecModal(dialog) != QDialog::Accepted) {
    AddIntoFolderActive = false;
    return;
  }
  const TAddChoices c = ReadChoices(add->choices());
  form.reset();
  w = doc_->ActiveCompressor ? doc_->ActiveCompressor : w;

  // The level of the dialog's list; the tar entries may choose the tar.gz or tar.bz2 writer.
  const QString row = doc_->RowOfWriter(w);
  if (const TLevelList* list = AddDialogLevels(row)) {
    const QString runRow = ApplyLevel(*w, *list, c.Level);
    if (list->Key) WriteAddOption(list->Key, c.Level);
    SettingsIni->UpdateFile();
    if (runRow != row)
      if (TCompBase* other = doc_->WriterOfRow(runRow)) {
        other->SetArchiveFile(NameBytes(archive));
        w = doc_->ActiveCompressor = other;
      }
  }
  ApplyChoices(*w, c);
  w->SetExcludeSpec({});
  PrepareWriterRun(*w, true);
  if (!c.Items.isEmpty()) {
    SetStatus1(ui::St0156);
    RunWriter(*w, WriterSpecs(c));
    LastAddFolder = c.LastFolder;
  }
  ForgetWriterPasswords();
  FolderFilterActive = false;
  RefreshList(archive);
  DisplayTotals(0);
  if (c.QpeEncrypt)
    if (auto* enc = qobject_cast<tools::TfrmEncrypt*>(StartForm(QStringLiteral("TfrmEncrypt")))) {
      enc->setInputFile(archive);
      ExecModal(enc);
    }
  AddIntoFolderActive = false;
}

void TfrmMain::actNewStdExecute() {
  NewArchiveMode = true;
  // The name: a save dialog over the main window.
  QFileDialog od(this, ui::St0162);
  od.setObjectName(QStringLiteral("odOpen"));
  od.setOption(QFileDialog::DontUseNativeDialog);
  od.setOption(QFileDialog::DontConfirmOverwrite);
  od.setAcceptMode(QFileDialog::AcceptSave);
  od.setFileMode(QFileDialog::AnyFile);
  od.setDefaultSuffix(QStringLiteral("zip"));
  od.setDirectory(QDir::currentPath());
  const QStringList filters = NameFilters(ui::od03);
  od.setNameFilters(filters);
  od.selectNameFilter(filters.value(std::min<int>(10, static_cast<int>(filters.size()) - 1)));
  if (ExecModal(&od) != QDialog::Accepted || od.selectedFiles().value(0).isEmpty()) {
    ApplicationWaiting();
    return;
  }
  // The dialog shows names that are not UTF-8 with U+FFFD: the folder is the one on disk.
  QString name = NameOnDisk(QFileInfo(od.selectedFiles().value(0)).absoluteFilePath());
  if (ExtOf(name).isEmpty()) name += QStringLiteral(".zip");
  doc_->NewArchiveName = name;
  doc_->ArcDir1->SetArchiveFile(NameBytes(name));
  if (ExtOf(name) == QLatin1String(".qpb")) {
    BackupScriptPath = name;
    if (QWidget* wizard = StartForm(QStringLiteral("TfrmBackup"))) ExecModal(qobject_cast<QDialog*>(wizard));
    ApplicationWaiting();
    return;
  }
  const auto confirmReplace = [](const QString& path) {
    return !NameExists(path) ||
           ShowMessageBox(ShownName(QFileInfo(path).fileName()).toUpper() + ui::St0100, QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  if (!confirmReplace(name)) {
    doc_->ArcDir1->SetArchiveFile("");
    ApplicationWaiting();
    return;
  }
  elvFiles->Model()->Clear();
  doc_->ActiveCompressor = nullptr;
  doc_->ActiveExtractor = nullptr;
  actCloseExecute();
  actClose2Execute();
  if (lblStatus1->text() == ui::St0011) {
    SetStatus1(ui::St0163);
    stbBarResize();
  }
  const bool sevenZip = IsSevenZipArchive(name);
  doc_->SevenZipAddMode = sevenZip;

  const auto forget = OnScopeExit([this] { ForgetWriterPasswords(); });

  std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmUAdd"), this));
  auto* dialog = qobject_cast<QDialog*>(form.get());
  auto* add = DialogAs<TAddDialog>(form.get());
  if (!dialog || !add) return;
  // The spanning row: zip names on a removable drive only.
  const QString ext = ExtOf(name);
  const bool zipName = ext == QLatin1String(".zip") || ext == QLatin1String(".zipx");
  const bool removable = zipName && IsOnRemovableDrive(NameBytes(QFileInfo(name).absolutePath()));
  add->setSpanning(removable, removable ? QString() : (zipName ? ui::St0164 : ui::St0165));
  const int result = ExecModal(dialog);
  if (result == QDialog::Accepted && sevenZip) {
    SevenZipPack(SevenZipPackOf(add->choices(), name, true));
    form.reset();
    EnableMenus();
    ApplicationWaiting();
    return;
  }
  if (result != QDialog::Accepted) {
    form.reset();
    EnableMenus();
    ApplicationWaiting();
    return;
  }
  const TAddChoices c = ReadChoices(add->choices());
  form.reset();
  if (ext == QLatin1String(".zip")) doc_->ActiveCompressor = doc_->WriterOfRow(QStringLiteral("zip"));
  TCompBase* w = doc_->ActiveCompressor;
  if (!w) {
    // No writer makes archives of that name.
    ShowError(ui::St0030);
    EnableMenus();
    ApplicationWaiting();
    return;
  }
  // An existing file of that name goes to the trash first; when it cannot, nothing is
  // written (the writer would otherwise add to the old archive).
  if (NameExists(name) && !seams_.MoveToTrash(name)) {
    ShowError(QString(ui::St0123).replace(QLatin1String("%s"), ShownName(name)));
    ApplicationWaiting();
    return;
  }
  w->SetArchiveFile(NameBytes(name));
  const QString row = doc_->RowOfWriter(w);
  if (const TLevelList* list = AddDialogLevels(row)) {
    ApplyLevel(*w, *list, c.Level);
    if (list->Key && row != QLatin1String("tar")) WriteAddOption(list->Key, c.Level);
    SettingsIni->UpdateFile();
  }
  ApplyChoices(*w, c);
  if (row == QLatin1String("zip") && (w->CompressMethod() == cmPPMDi || w->CompressMethod() == cmBz2) &&
      ExtOf(name).compare(QLatin1String(".zipx"), Qt::CaseInsensitive) != 0) {
    // PPMd and bzip2 zips are ".zipx" archives; a ".zipx" that exists is never added to.
    name = name.left(name.size() - ExtOf(name).size()) + QStringLiteral(".zipx");
    if (!confirmReplace(name) || (NameExists(name) && !seams_.MoveToTrash(name))) {
      if (NameExists(name)) ShowError(QString(ui::St0123).replace(QLatin1String("%s"), ShownName(name)));
      ApplicationWaiting();
      return;
    }
    w->SetArchiveFile(NameBytes(name));
  }
  SetStatus1(ui::St0156);
  stbBarResize();
  PrepareWriterRun(*w, false);
  w->SetExcludeSpec({});
  w->SetFileSpec(WriterSpecs(c));
  if (auto* text = dynamic_cast<TUUEncode*>(w)) {
    // A text encoding holds one file: the first file chosen goes into the name given.
    QString first;
    for (const QString& item : c.Items)
      if (NameIsFile(item)) {
        first = item;
        break;
      }
    if (first.isEmpty()) {
      ShowError(ui::St0013);
    } else {
      text->SetArchiveFile(NameBytes(first));
      text->SetOutFilename(NameBytes(name));
      text->SetOverwriteMode(omOverwrite);
      RunWriter(*w);
      text->SetArchiveFile(NameBytes(name));
      LastAddFolder = c.LastFolder;
    }
  } else if (!c.Items.isEmpty()) {
    RunWriter(*w, WriterSpecs(c));
    LastAddFolder = c.LastFolder;
  }
  ForgetWriterPasswords();
  // The writer may have given the name its default extension. A writer that names its output
  // after the one file it compressed (bzip2) made that file: it takes the name chosen.
  const QString written = NameText(w->ArchiveFile());
  if (written != name && !NameExists(name) && QFileInfo(written).absolutePath() == QFileInfo(name).absolutePath() &&
      w->FilesDone() == 1 && NameExists(written) &&
      ::renameat2(AT_FDCWD, NameBytes(written).c_str(), AT_FDCWD, NameBytes(name).c_str(), RENAME_NOREPLACE) == 0)
    w->SetArchiveFile(NameBytes(name));
  name = NameText(w->ArchiveFile());
  doc_->ArcDir1->SetFileSpec({"*"});
  doc_->ArcDir1->SetArchiveFile(NameBytes(name));
  EnableMenus();
  Act(QStringLiteral("actClose"))->setEnabled(true);
  if (IsArchiveType(doc_->ArcDir1->ArcType()) && !doc_->ArcDir1->FileSpec().empty()) {
    RefreshList(name);
  } else {
    SetCaption(QStringLiteral("Quillpack"));
    actCloseExecute();
  }
  if (c.QpeEncrypt)
    if (auto* enc = qobject_cast<tools::TfrmEncrypt*>(StartForm(QStringLiteral("TfrmEncrypt")))) {
      enc->setInputFile(name);
      ExecModal(enc);
    }
  ApplicationWaiting();
}

// ---- writer events ---------------------------------------------------------------------------

void TfrmMain::Zip1Activate(TObject* sender) {
  auto* w = dynamic_cast<TCompressClass*>(sender);
  const TSwitch sw = w ? w->Switch() : swAdd;
  CancelRequested = false;
  lastProgressDraw_ = 0;
  QWidget* progress = ProgressWindow();
  if (progress && ProgressWindowAllowed && sw != swDelete && ShowProgressOption()) progress->show();
  auto* face = DialogAs<TProgressDialog>(progress);
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  ApplicationBusy();
  OutputClear();
  const QString archive = w ? ShownName(NameText(w->ArchiveFile())) : QString();
  const QString quoted = QLatin1Char('"') + archive + QLatin1Char('"');
  if (sw == swAdd || sw == swRefresh) {
    OutputAdd(ui::St0037 + archive + QLatin1Char('"'));
    if (face) face->setOperation(ui::St0038);
  } else if (sw == swMove) {
    OutputAdd(ui::St0039 + QLatin1Char(' ') + quoted);
    if (face) face->setOperation(ui::St0040);
  } else if (sw == swDelete) {
    ProgressBar1->setMaximum(std::max<int>(1, static_cast<int>(w->FileSpec().size())));
    ProgressBar1->setValue(0);
    SetStatus1(ui::St0041);
    OutputAdd(ui::St0042 + QLatin1Char(' ') + quoted);
    if (face) face->setOperation(ui::St0047);
  }
}

void TfrmMain::Zip1Begin(TObject* sender, const std::string& fileName) {
  auto* w = dynamic_cast<TCompressClass*>(sender);
  if (CancelRequested && w && !w->GetCancel()) w->SetCancel(true);
  const QString full = Q(fileName);
  QWidget* wizard = StartForm(QStringLiteral("TfrmWiz"));
  if (auto* w2 = DialogAs<TWizardProgressDialog>(wizard); w2 && wizard->isVisible()) {
    w2->setAddingText(ui::St0044 + QLatin1Char(' ') + full);
    return;
  }
  const QString verb = w && w->Switch() == swDelete ? ui::St0047 : ui::St0044;
  const QString line = w && w->Switch() == swDelete ? verb + NamePart(full) : verb + QLatin1Char(' ') + NamePart(full);
  SetStatus1(line);
  if (auto* p = DialogAs<TProgressDialog>(ProgressWindow())) p->setFileName(full);
  OutputAdd(line);
  PumpNow();
}

void TfrmMain::Zip1DeleteFile(const std::string& fileName) {
  SetStatus1(ui::St0047 + Q(fileName));
  ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, ProgressBar1->maximum()));
  PumpNow();
}

void TfrmMain::Zip1RecurseDir(const std::string& folder) { SetStatus1(ui::St0050 + QLatin1Char(' ') + Q(folder)); }

void TfrmMain::Zip1NonWriteableArchive(const std::string& archive, bool& writeAnyway) {
  writeAnyway = ShowMessageBox(Q(archive) + QLatin1Char(' ') + ui::St0049, QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmMain::Zip1TmpFileMoveBegin() {
  SetStatus1(QLatin1Char(' ') + ui::St0159 + QLatin1Char(' '));
  if (auto* p = DialogAs<TProgressDialog>(ProgressWindow())) {
    p->setOperation(ui::St0159 + QStringLiteral("..."));
    p->setFileName(QString());
  }
}

void TfrmMain::Zip1TmpFileProgress(uint8_t percent) {
  ProgressBar1->setValue(percent);
  QWidget* p = ProgressWindow();
  if (auto* face = DialogAs<TProgressDialog>(p); face && p->isVisible()) face->setArchiveProgress(percent);
  PumpNow();
}

void TfrmMain::Zip1Deactivate(TObject*) {
  CancelRequested = false;
  if (QWidget* p = ProgressWindow(); p && p->isVisible()) p->hide();
  ProgressBar1->setMaximum(100);
  DisplayTotals(0);
  ApplicationWaiting();
  ProgressBar1->hide();
  if (CloseArchiveWhenIdle) Timer->start();
}

void TfrmMain::Zip1InsertDisk(const std::string& volume, bool& cancel) {
  CloseArchiveWhenIdle = false;
  if (volume == "1") {
    cancel = false;
    return;
  }
  if (ShowMessageBox(ui::St0056 + Q(volume), QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel) ==
      QMessageBox::Ok) {
    cancel = false;
  } else {
    CloseArchiveWhenIdle = false;
    cancel = true;
  }
}

void TfrmMain::Zip1DiskError(bool writeProtect, bool& abort) {
  abort = ShowMessageBox(writeProtect ? ui::St0134 : ui::St0133, QMessageBox::Critical,
                         QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok;
}

void TfrmMain::Zip1LimitedUser(const std::string& folder, bool& cancel) {
  ShowError(Q(folder) + QStringLiteral("\n\n") + ui::St0166);
  cancel = true;
}

}  // namespace qp
