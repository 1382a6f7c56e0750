// The 7z route: extraction, test, pack, delete and self-extractors of 7z archives through the
// 7-Zip driver, each call run by the archiver progress window, whose relay feeds the main
// window's bar and status text and the progress window.
#include <filesystem>
#include <unistd.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QToolButton>

#include "app/ArchiverProgress.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Gbls.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/read/ArcDir.h"
#include "platform/fileops.h"
#include "platform/paths.h"

namespace qp {

namespace {

// [Misc] ShowProgress exists and is on.
bool ProgressWindowChoice() {
  return SettingsIni && SettingsIni->ValueExists("Misc", "ShowProgress") &&
         SettingsIni->ReadBool("Misc", "ShowProgress", false);
}

const int kOutputSize = 8192000;

// Shows the progress window with its operation text.
void ShowProgressWindow(TfrmMain* main, const QString& operation) {
  QWidget* w = main->StartForm(QStringLiteral("TfrmProgress"));
  if (!w) return;
  if (auto* p = DialogAs<TProgressDialog>(w)) p->setOperation(operation);
  w->show();
  w->repaint();
}

void CloseProgressWindow(TfrmMain* main) {
  if (QWidget* w = main->StartForm(QStringLiteral("TfrmProgress"))) w->hide();
}

// The runner of the calls: the start form, or one of the window's own while none was made.
TdlgArchiverProgress* Runner(TfrmMain* main) {
  auto* runner = qobject_cast<TdlgArchiverProgress*>(main->StartForm(QStringLiteral("TdlgArchiverProgress")));
  if (!runner) runner = main->findChild<TdlgArchiverProgress*>(QStringLiteral("dlgArchiverProgressOwn"));
  if (!runner) {
    runner = new TdlgArchiverProgress(main);
    runner->setObjectName(QStringLiteral("dlgArchiverProgressOwn"));
    runner->setWindowFlag(Qt::Dialog);
    runner->hide();
  }
  main->PrepareForm(runner);
  return runner;
}

// The current folder for the time of a call, restored after it.
struct TWorkingFolder {
  std::string saved = platform::CurrentDir();
  bool changed = false;
  explicit TWorkingFolder(const QString& folder) {
    if (!folder.isEmpty()) changed = ::chdir(NameBytes(folder).c_str()) == 0;
  }
  ~TWorkingFolder() {
    if (changed && !saved.empty()) [[maybe_unused]] int rc = ::chdir(saved.c_str());
  }
};

// A file's name relative to the folder the driver packs from. Paths that are not UTF-8 are
// cut by their text, which carries their bytes (Qt's file classes would look for other names).
QString RelativeName(const QString& base, const QString& file) {
  if (base.isEmpty()) return file;
  if (IsUtf8Name(base) && IsUtf8Name(file)) return QDir(base).relativeFilePath(file);
  const QString folder = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  return file.startsWith(folder) ? file.mid(folder.size()) : file;
}

// Entries chosen in the list are names, never masks: without this an entry named "*" would
// extract or delete every entry.
void ExactSevenZipNames(TArchiverOptions& options) { options.SetUserOptions("-spd"); }

// The names of a pack for the driver. When every file is there, all go as exact names and a
// folder's contents as its entries, so that a file named "*" or "a?.txt" is that file alone
// and no name is looked for again in subfolders (a folder still goes in whole). Otherwise, as
// with a mask a user typed, they stay masks and a folder's contents is "folder/*".
QStringList SevenZipPackNames(const TSevenZipPack& pack, TArchiverOptions& o) {
  QStringList exact, masks;
  bool present = true;
  for (const QString& f : pack.Files) {
    const QString name = RelativeName(pack.BaseFolder, f);
    exact << name;
    masks << name;
    std::error_code error;
    present = present && std::filesystem::exists(std::filesystem::symlink_status(NameBytes(f), error));
  }
  for (const QString& folder : pack.Contents) {
    const QString name = RelativeName(pack.BaseFolder, folder);
    masks << name + QStringLiteral("/*");
    std::error_code error;
    const qsizetype before = exact.size();
    for (std::filesystem::directory_iterator it(NameBytes(folder), error), end; !error && it != end; it.increment(error))
      exact << name + QLatin1Char('/') + NameText(it->path().filename().string());
    if (error) present = false;
    // Emptied since it was chosen: the folder itself, as an empty folder is chosen.
    else if (exact.size() == before) exact << name;
  }
  if (!present) return masks;
  ExactSevenZipNames(o);
  o.Setjc(0);
  return exact;
}

// Driver errors (library missing or failing) reach the user as an error box.
void ReportDriverError(const std::exception& e) { ShowError(QString::fromStdString(e.what())); }

}  // namespace

void TfrmMain::SetArchiverOutput(const QString& text) {
  // The library's banner (its lines up to the first empty line after them) and its last line
  // are not shown.
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines) l.remove(QLatin1Char('\r'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  int first = 0;
  while (first < lines.size() && lines[first].isEmpty()) ++first;
  if (first < lines.size() && lines[first].startsWith(QLatin1String("7-Zip"))) {
    while (first < lines.size() && !lines[first].isEmpty()) ++first;
    while (first < lines.size() && lines[first].isEmpty()) ++first;
  } else {
    first = std::min<int>(2, static_cast<int>(lines.size()));
  }
  lines = lines.mid(first);
  if (!lines.isEmpty()) lines.removeLast();
  if (QPlainTextEdit* log = OutputMemo()) log->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TfrmMain::AskSevenZipPassword(const QString& archive) {
  std::string typed;
  const bool given = AskEntryPassword(ShownName(QFileInfo(archive).fileName()).toStdString(), typed) && !typed.empty();
  doc_->SevenZipPassword.Set(std::move(typed));
  return given;
}

bool TfrmMain::SevenZipRunPassword(const QString& archive, TArchiverOptions& options) {
  if (doc_->SevenZipPasswordArchive != archive || !doc_->SevenZipEncrypted) return true;
  // 7zz cannot ask: without a password every enciphered entry would just fail.
  if (doc_->SevenZipPassword.Empty() && !AskSevenZipPassword(archive)) return false;
  options.Setjob(doc_->SevenZipPassword.Value());
  return true;
}

const std::string* TfrmMain::HeaderPassword(const QString& archive) const {
  if (doc_->SevenZipPasswordArchive != archive || !doc_->SevenZipPasswordProven || doc_->SevenZipPassword.Empty())
    return nullptr;
  return &doc_->SevenZipPassword.Value();
}

void TfrmMain::SevenZipRunDone(const QString& archive, int result) {
  if (doc_->SevenZipPasswordArchive != archive) return;
  // Possibly a wrong password: the next run asks again.
  if (result != 0 && !doc_->SevenZipPasswordProven) doc_->SevenZipPassword.Wipe();
}

void TfrmMain::SevenZipExtract(const QString& archive, bool overwrite, bool keepPaths, const QString& folder,
                               const QStringList& names) {
  const bool choice = ProgressWindowChoice();
  TArchiveFile driver;
  SevenZipErrorSeen = false;
  if (!SevenZipRunPassword(archive, driver.Options())) return;
  int result = 0;
  try {
    driver.SetFileName(NameBytes(archive));
    if (!names.isEmpty()) ExactSevenZipNames(driver.Options());
    driver.Options().Setx(keepPaths ? 1 : 0);
    driver.Options().Setc(overwrite ? 1 : 0);
    driver.SetOutputSize(kOutputSize);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    if (choice) ShowProgressWindow(this, ui::St0001);
    CancelRequested = false;
    ApplicationBusy();
    result = Runner(this)->RunExtract(driver, nullptr, names, folder);
    SetArchiverOutput(QString::fromStdString(driver.GetOutput()));
  } catch (const std::exception& e) {
    SevenZipErrorSeen = true;
    result = -1;
    ReportDriverError(e);
  }
  driver.Options().Setjob("");
  SevenZipRunDone(archive, result);
  if (choice) CloseProgressWindow(this);
  // The window takes input again, as after the readers' extraction.
  ProgressBar1->hide();
  ApplicationWaiting();
  DisplayTotals(0);
  // A failed run is offered as the readers' problems are: the library's output names them.
  if (result != 0 && !CancelRequested) {
    SevenZipErrorSeen = true;
    if (ShowMessageBox(ui::St0086, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
      if (auto* out = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmOutput")))) ExecModal(out);
  }
}

void TfrmMain::SevenZipExtractForDrag(const QString& archive, bool overwrite, const QStringList& names,
                                      const QString& folder) {
  SevenZipExtract(archive, overwrite, true, folder, names);
}

void TfrmMain::SevenZipTest(const QString& archive) {
  const bool choice = ProgressWindowChoice();
  TArchiveFile driver;
  SevenZipErrorSeen = false;
  if (!SevenZipRunPassword(archive, driver.Options())) return;
  int result = 0;
  try {
    driver.SetFileName(NameBytes(archive));
    driver.Options().Setx(1);
    driver.Options().Setjso(10);
    driver.SetOutputSize(kOutputSize);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    CancelRequested = false;
    ApplicationBusy();
    result = Runner(this)->RunExtract(driver, nullptr, {}, QString());
    if (auto* p = DialogAs<TProgressDialog>(StartForm(QStringLiteral("TfrmProgress")))) p->setArchiveProgress(100);
    ProgressBar1->setValue(100);
    SetArchiverOutput(QString::fromStdString(driver.GetOutput()));
    // The library's verdict may be its last line, which the output leaves out, or missing
    // (a password it could not ask for): a failed test says so in the output.
    if (result != 0 && !CancelRequested) {
      SevenZipErrorSeen = true;
      if (QPlainTextEdit* log = OutputMemo())
        log->appendPlainText(QLatin1Char('\n') + ui::St0346 + QLatin1Char(' ') + ShownName(QFileInfo(archive).fileName()));
    }
  } catch (const std::exception& e) {
    SevenZipErrorSeen = true;
    result = -1;
    ReportDriverError(e);
  }
  driver.Options().Setjob("");
  SevenZipRunDone(archive, result);
  if (choice) CloseProgressWindow(this);
  DisplayTotals(0);
  ApplicationWaiting();
}

bool TfrmMain::SevenZipPack(const TSevenZipPack& pack) {
  const bool choice = ProgressWindowChoice();
  // A new archive replaces a file of its name: the old one goes to the trash.
  if (pack.NewArchive && NameExists(pack.Target)) platform::MoveToTrash(NameBytes(pack.Target));
  // The driver's options from the dialog's level, method and switches.
  MinimizedDuringOperation = false;
  bool ok = false;
  {
    TArchiveFile driver;
    try {
      driver.SetFileName(NameBytes(pack.Target));
      driver.SetArchiverType(at7z);
      if (SettingsIni) {
        SettingsIni->WriteInteger("AddOptions", "7z", pack.Level);
        SettingsIni->UpdateFile();
      }
      TArchiverOptions& o = driver.Options();
      o.Setx(1);
      o.Setjc(pack.Subfolders ? 1 : 0);
      o.Setjf(pack.NewArchive && pack.Solid ? -1 : 1);
      static const int ppmd[5] = {8, 7, 6, 5, 0};
      static const int lzma[5] = {4, 3, 2, 1, 0};
      const int level = std::clamp(pack.Level, 0, 4);
      if (pack.PPMd) {
        o.Setjso(static_cast<int8_t>(ppmd[level]));
        o.Setgyo(0);
      } else {
        o.Setjso(static_cast<int8_t>(lzma[level]));
        o.Setgyo(pack.LZMA2 ? 1 : 0);
      }
      o.Setjsl(pack.Multi ? 1 : 0);
      if (!doc_->ArchivePassword.Empty()) o.Setjob(doc_->ArchivePassword.Value());
      else if (const std::string* p = HeaderPassword(pack.Target); p && !pack.NewArchive) o.Setjob(*p);
      o.SetIncludeExtraStreams(false);
      o.Setn(0);
      driver.SetOutputSize(kOutputSize);
      // Names relative to the dialog's base folder, which is the current folder for the call.
      const QStringList names = SevenZipPackNames(pack, o);
      ApplicationBusy();
      ProgressBar1->setRange(0, 100);
      ProgressBar1->setValue(0);
      ProgressBar1->show();
      stbBarResize();
      if (choice) ShowProgressWindow(this, ui::St0038);
      lblStatus1->setText(ui::St0157);
      stbBarResize();
      // The driver packs from the base folder, so that stored names are relative to it.
      CancelRequested = false;
      int result = 0;
      {
        TWorkingFolder cwd(pack.BaseFolder);
        result = Runner(this)->RunPack(driver, nullptr, names, QString());
      }
      o.Setjob("");
      ok = result == 0;
      // 7zz leaves the archive as it was when it fails (a password that does not open its
      // headers, a full disk): said, not passed over.
      if (!ok && !CancelRequested) ShowError(ui::St0346 + QLatin1Char(' ') + ShownName(QFileInfo(pack.Target).fileName()));
    } catch (const std::exception& e) {
      ReportDriverError(e);
    }
    SetArchiverOutput(QString::fromStdString(driver.GetOutput()));
    if (choice) CloseProgressWindow(this);
  }
  if (MinimizedDuringOperation) showNormal();
  doc_->ArchivePassword.Wipe();
  doc_->SevenZipAddMode = false;
  // The archive written is listed; without one the window closes the archive.
  if (NameIsFile(pack.Target)) {
    // From the top of the tree, so that folders the add made are shown.
    FolderFilterActive = false;
    RefreshList(pack.Target);
  } else {
    actClose2Execute();
    ApplicationWaiting();
    SetStatus1(ui::St0011);
    btnSel->hide();
    btnDesel->hide();
    sp040->hide();
    stbBarResize();
  }
  return ok;
}

void TfrmMain::SevenZipDelete() {
  if (doc_->SevenZipSolidState == 1) {
    ShowError(ui::St0065);
    return;
  }
  const bool choice = ProgressWindowChoice();
  const QStringList names = SelectionToSevenZipList();
  const QString archive = OpenArchiveName();
  {
    TArchiveFile driver;
    try {
      driver.SetFileName(NameBytes(archive));
      ExactSevenZipNames(driver.Options());
      // 7zz rewrites enciphered headers only with their password.
      if (const std::string* p = HeaderPassword(archive)) driver.Options().Setjob(*p);
      driver.SetOutputSize(kOutputSize);
      ProgressBar1->setRange(0, 100);
      ProgressBar1->setValue(0);
      ProgressBar1->show();
      if (choice) ShowProgressWindow(this, ui::St0047);
      CancelRequested = false;
      ApplicationBusy();
      const int result = Runner(this)->RunDelete(driver, nullptr, names, QString());
      driver.Options().Setjob("");
      SetArchiverOutput(QString::fromStdString(driver.GetOutput()));
      // A delete that failed left every entry in place: said, not passed over.
      if (result != 0 && !CancelRequested) ShowError(ui::St0346 + QLatin1Char(' ') + ShownName(QFileInfo(archive).fileName()));
    } catch (const std::exception& e) {
      ReportDriverError(e);
    }
  }
  if (choice) CloseProgressWindow(this);
  ListAgainInFolderShown(archive);
  DisplayTotals(0);
  ApplicationWaiting();
}

void TfrmMain::SevenZipMakeSfx() {
  const QString archive = OpenArchiveName();
  // Self-extractors here are Linux programs named ".run".
  const QFileInfo fi(archive);
  const QString target = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".run");
  // A pipe, a socket or a device of that name is neither asked about nor moved to the trash:
  // the driver refuses it.
  if (NameExists(target) && !IsNoFileNorFolder(NameBytes(target))) {
    if (ShowMessageBox(ShownName(QFileInfo(target).fileName()).toUpper() + ui::St0100, QMessageBox::Question,
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    platform::MoveToTrash(NameBytes(target));
  }
  TArchiveFile driver;
  try {
    driver.SetFileName(NameBytes(archive));
    driver.Options().Setx(1);
    driver.Options().Setgw(3);
    driver.SetOutputSize(8192);
    driver.MakeSfx(this, nullptr, "");
  } catch (const std::exception& e) {
    ReportDriverError(e);
  }
}

}  // namespace qp
