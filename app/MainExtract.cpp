// Extraction and testing: the extract command with its dialog, one-click extraction, the
// integrity test, and the handlers that every extractor and the test component share (status
// line, progress bars and window, output log, error list, overwrite and password prompts).
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "app/ArchiveDocument.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"
#include "app/ListingCache.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/DateTime.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Gbls.h"
#include "engine/base/ScopeExit.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "platform/fileops.h"

namespace qp {

namespace {

const QString kUnderscores(48, QLatin1Char('_'));

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The file name part of a stored or output name ("/" or "\" separated).
QString NamePart(const QString& name) {
  const int i = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  return name.mid(i + 1);
}

QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

QString FillS(QString text, const QString& value) { return text.replace(QLatin1String("%s"), value); }

QString DateTimeTextOf(const QDateTime& dt) { return QLocale().toString(dt, QLocale::ShortFormat); }

// The extraction options the command hands to the run.
struct TExtractSetup {
  QString Folder;
  bool UseFolders = true;
  bool OpenFolder = false;
  bool Confirm = true;
  bool Selected = false;
};

}  // namespace

// ---- components ----------------------------------------------------------------------------

void TfrmMain::ConnectArchiveCommands() {
  seams_.OpenFolderInShell = [](const QString& folder) { return QDesktopServices::openUrl(FileUrlOf(folder)); };
  // Qt's trash cannot reach a name that is not UTF-8; such a name goes by its bytes.
  seams_.MoveToTrash = [](const QString& path) {
    return IsUtf8Name(path) ? QFile::moveToTrash(path) : platform::MoveToTrash(NameBytes(path));
  };


  // The entry being written, shown four times a second rather than at every entry.
  connect(PathTimer, &QTimer::timeout, this, [this] {
    if (auto* p = DialogAs<TProgressDialog>(ProgressWindow())) p->setFileName(CurrentExtractFile);
    SetStatus1(ui::St0001 + QLatin1Char(' ') + CurrentExtractFile);
  });

  Command(QStringLiteral("actExtract"), [this] { actExtractExecute(); });
  Command(QStringLiteral("actOneClick"), [this] { actOneClickExecute(); });
  Command(QStringLiteral("actTest"), [this] { actTestExecute(); });
  Command(QStringLiteral("actAddEx"), [this] { actAddExExecute(); });
  Command(QStringLiteral("actAddStd"), [this] { actAddStdExecute(); });
  Command(QStringLiteral("actNewX"), [this] { actNewXExecute(); });
  Command(QStringLiteral("actNewStd"), [this] { actNewStdExecute(); });
}

// ---- output window and progress window -------------------------------------------------------

QPlainTextEdit* TfrmMain::OutputMemo() const {
  auto* out = DialogAs<TOutputDialog>(StartForm(QStringLiteral("TfrmOutput")));
  return out ? out->log() : nullptr;
}

void TfrmMain::OutputClear() {
  if (QPlainTextEdit* m = OutputMemo()) {
    m->clear();
    m->setProperty("LineCount", 0);
  }
}

void TfrmMain::OutputAdd(const QString& line) {
  QPlainTextEdit* m = OutputMemo();
  if (!m) return;
  // An empty log has one empty block: the first line goes into it, every later one into a
  // block of its own, so that empty lines count as lines.
  // One edit per line: a block and its text inserted apart make a hidden log lay out every
  // line again, and a run over 100,000 entries took minutes.
  const int lines = m->property("LineCount").toInt();
  QTextCursor c(m->document());
  c.beginEditBlock();
  c.movePosition(QTextCursor::End);
  if (lines > 0 || !m->document()->isEmpty()) c.insertBlock();
  c.insertText(line);
  c.endEditBlock();
  m->setProperty("LineCount", lines + 1);
}

QWidget* TfrmMain::ProgressWindow() const { return StartForm(QStringLiteral("TfrmProgress")); }

namespace {

TWizardProgressDialog* VisibleWizard(const TfrmMain* main) {
  QWidget* w = main->StartForm(QStringLiteral("TfrmWiz"));
  return w && w->isVisible() ? DialogAs<TWizardProgressDialog>(w) : nullptr;
}

// Moves a bar forward; false when the value would move it back.
bool Advance(QProgressBar* bar, int value) {
  if (!bar) return true;
  if (value < bar->value()) return false;
  bar->setValue(value);
  return true;
}

// The same for a dialog's bar, given by its current value (-1: none) and its setter.
template <class Set>
bool Advance(int current, int value, Set set) {
  if (current < 0) return true;
  if (value < current) return false;
  set(value);
  return true;
}

}  // namespace

// ---- the commands ----------------------------------------------------------------------------

int TfrmMain::RunExtraction(bool selected, bool oneClick) {
  TUnBase& x = *doc_->ActiveExtractor;
  x.SetCancel(false);
  CancelRequested = false;
  if (!selected) {
    x.SetFileSpec(doc_->ArcDir1->FileSpec());
    x.SetPasswords({});
    x.SetCreateStoredDirs(true);
    return x.Extract();
  }
  const QStringList chosen = SelectionToFileSpec();
  if (chosen.isEmpty())
    x.SetFileSpec(doc_->ArcDir1->FileSpec());
  else
    ChooseSelectedEntries(x, chosen);
  const auto unfilter = OnScopeExit([this] { doc_->EntryWanted = nullptr; });
  x.SetCreateStoredDirs(false);
  const int n = x.Extract();
  if (chosen.isEmpty() && !oneClick) {
    OutputClear();
    OutputAdd(ui::St0061 + QLatin1Char(' ') + Quoted(ShownName(NameText(x.ExtractDir()))));
  }
  return n;
}

void TfrmMain::actExtractExecute() {
  if (OpenArchiveName().isEmpty()) return;
  const QString archive = OpenArchiveName();
  std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmExtract"), this));
  auto* dialog = qobject_cast<QDialog*>(form.get());
  auto* choices = DialogAs<TExtractDialog>(form.get());
  if (!dialog || !choices) return;
  // The first extraction of the session starts the folder tree at the archive's folder.
  choices->setTreeFolder(doc_->ActiveExtractor ? QString() : QFileInfo(archive).absolutePath());
  if (ExecModal(dialog) != QDialog::Accepted) return;
  TExtractSetup s;
  s.Folder = choices->destinationFolder();
  s.UseFolders = choices->useFolderNames();
  s.OpenFolder = choices->openFolderAfter();
  s.Confirm = choices->confirmOverwrite();
  s.Selected = choices->selectedOnly();
  form.reset();

  // A relative folder is taken from the archive's folder: the window never changes the
  // process's current folder.
  if (QFileInfo(s.Folder).isRelative()) s.Folder = QFileInfo(archive).absoluteDir().absoluteFilePath(s.Folder);
  if (IsSevenZipArchive(archive)) {
    // The zip extractor carries the target folder for the windows that read it.
    if ((doc_->ActiveExtractor = doc_->ExtractorFor(atZip))) doc_->ActiveExtractor->SetExtractDir(NameBytes(s.Folder));
    // With "selected" on and nothing selected, nothing is extracted.
    const QStringList names = s.Selected ? SelectionToSevenZipList() : QStringList();
    // 7z goes to the driver, which cannot ask per file: with "confirm" on, existing files stay.
    if (!s.Selected || !names.isEmpty()) SevenZipExtract(archive, !s.Confirm, s.UseFolders, s.Folder, names);
    if (s.OpenFolder && !seams_.OpenFolderInShell(s.Folder)) ShowError(ui::St0062);
    return;
  }
  TUnBase* x = doc_->ExtractorFor(doc_->ArcDir1->ArcType());
  if (!x) {
    ShowError(ui::St0060);
    return;
  }
  doc_->ActiveExtractor = x;
  if (doc_->ArcDir1->ArcType() == atGZip && SettingsIni->ValueExists("Misc", "Ascii"))
    x->SetAsciiTranslation(SettingsIni->ReadBool("Misc", "Ascii", false));
  x->SetZipCmntBufSize(doc_->ArcDir1->ZipCmntBufSize());
  x->SetArchiveFile(NameBytes(archive));
  x->SetExtractDir(NameBytes(s.Folder));
  x->SetUseStoredDirs(s.UseFolders);
  ExtractOpenFolder = s.OpenFolder;
  x->SetDateAttribute(daFileDate);
  x->SetConfirmOverwrites(s.Confirm);
  // Every run starts from "overwrite": a No of an earlier run must not skip files silently.
  x->SetOverwriteMode(omOverwrite);

  ProgressBar1->setValue(0);
  ProgressBar1->show();
  ApplicationBusy();
  SetStatus1(QLatin1Char(' ') + ui::St0001 + QLatin1Char(' '));
  ++ActiveOperations;
  try {
    RunExtraction(s.Selected, false);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  --ActiveOperations;
  ProgressBar1->hide();
  ApplicationWaiting();
  DisplayTotals(0);
  if (ExtractOpenFolder && !seams_.OpenFolderInShell(NameText(x->ExtractDir()))) ShowError(ui::St0062);
}

void TfrmMain::actOneClickExecute() {
  if (OpenArchiveName().isEmpty()) return;
  const QString archive = OpenArchiveName();
  const bool sevenZip = IsSevenZipArchive(archive);
  TUnBase* x = doc_->ExtractorFor(sevenZip ? atZip : doc_->ArcDir1->ArcType());
  if (!x) {
    ShowError(ui::St0060);
    return;
  }
  doc_->ActiveExtractor = x;
  const QFileInfo fi(archive);
  const QString suffix = fi.suffix();
  QString target = fi.absoluteFilePath();
  if (!suffix.isEmpty()) target.chop(suffix.size() + 1);
  if (sevenZip) {
    x->SetExtractDir(NameBytes(target));
    // Existing files are kept (the driver cannot ask), folders are kept.
    SevenZipExtract(archive, false, true, target, SelectionToSevenZipList());
    if (!seams_.OpenFolderInShell(target)) ShowError(ui::St0062);
    return;
  }
  if (doc_->ArcDir1->ArcType() == atGZip && SettingsIni->ValueExists("Misc", "Ascii"))
    x->SetAsciiTranslation(SettingsIni->ReadBool("Misc", "Ascii", false));
  x->SetZipCmntBufSize(doc_->ArcDir1->ZipCmntBufSize());
  x->SetArchiveFile(NameBytes(archive));
  x->SetExtractDir(NameBytes(target));
  x->SetUseStoredDirs(true);
  x->SetDateAttribute(daFileDate);
  x->SetConfirmOverwrites(true);
  x->SetOverwriteMode(omOverwrite);
  ExtractOpenFolder = true;

  ProgressBar1->setValue(0);
  ProgressBar1->show();
  ApplicationBusy();
  SetStatus1(QLatin1Char(' ') + ui::St0001 + QLatin1Char(' '));
  ++ActiveOperations;
  try {
    RunExtraction(!elvFiles->SelectedRows().isEmpty(), true);
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
  --ActiveOperations;
  ProgressBar1->hide();
  ApplicationWaiting();
  DisplayTotals(0);
  // The target folder is opened even when nothing was extracted.
  if (!seams_.OpenFolderInShell(NameText(x->ExtractDir()))) ShowError(ui::St0062);
}

void TfrmMain::actTestExecute() {
  QAction* test = Act(QStringLiteral("actTest"));
  ApplicationBusy();
  test->setEnabled(false);
  TestErrorCount = 0;
  if (OpenArchiveName().isEmpty()) {
    ApplicationWaiting();
    test->setEnabled(true);
    return;
  }
  if (IsSevenZipArchive(OpenArchiveName())) {
    // The verdict is shown as for every other type, not only kept in the output.
    SevenZipTest(OpenArchiveName());
    ApplicationWaiting();
    test->setEnabled(true);
    if (auto* out = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmOutput")))) ExecModal(out);
    DisplayTotals(1);
    return;
  }
  QPlainTextEdit* memo = OutputMemo();
  if (memo) memo->viewport()->setCursor(Qt::WaitCursor);
  OutputClear();
  doc_->ZipCheck->SetFileSpec(doc_->ArcDir1->FileSpec());
  doc_->ZipCheck->SetArchiveFile(NameBytes(OpenArchiveName()));
  const TFormatInfo* row = FormatOf(doc_->ZipCheck->ArcType());
  ++ActiveOperations;
  if (doc_->ZipCheck->CanTest(doc_->ZipCheck->ArcType()) && row && row->CreateExtractor) {
    try {
      doc_->ZipCheck->Activate();
    } catch (const std::exception& e) {
      ShowError(QString::fromUtf8(e.what()));
    }
  } else {
    OutputAdd(ui::St0092);
  }
  --ActiveOperations;
  if (memo) memo->viewport()->unsetCursor();
  ApplicationWaiting();
  test->setEnabled(true);
  if (auto* out = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmOutput")))) ExecModal(out);
  DisplayTotals(1);
}

// ---- extractor events -----------------------------------------------------------------------

void TfrmMain::UnZIP1Activate(TObject* sender) {
  OverwriteAllConfirmed = false;
  ExtractErrorsLogged = false;
  MinimizedDuringOperation = false;
  lastProgressDraw_ = 0;
  if (SignatureCheckRunning) return;
  auto* x = dynamic_cast<TZipCommon*>(sender);
  if (x && x->FileSpec().size() == 1 && x->FileSpec()[0] == "qp_sig.qps") return;
  QWidget* progress = ProgressWindow();
  if (progress && ProgressWindowAllowed && ShowProgressOption()) progress->show();
  OutputClear();
  if (auto* p = DialogAs<TProgressDialog>(progress)) p->setOperation(ui::St0001);
  if (x) {
    OutputAdd(ui::St0061 + QLatin1Char(' ') + Quoted(ShownName(NameText(x->ExtractDir()))));
    OutputAdd(x->UseStoredDirs() ? ui::St0068 : ui::St0069);
    OutputAdd(x->ConfirmOverwrites() ? ui::St0070 : ui::St0071);
  }
  OutputAdd(QString());
  PathTimer->start();
  ApplicationBusy();
}

void TfrmMain::UnZIP1Begin(TObject* sender, const std::string& fileName) {
  if (CancelRequested)
    if (auto* x = dynamic_cast<TZipCommon*>(sender); x && !x->GetCancel()) x->SetCancel(true);
  if (TWizardProgressDialog* wizard = VisibleWizard(this)) {
    wizard->setExtractingText(QStringLiteral("Extracting:") + Q(fileName));
    return;
  }
  CurrentExtractFile = Q(fileName);
}

void TfrmMain::UnZIP1Progress(TObject* sender, uint8_t, uint8_t byArchive) {
  auto* component = dynamic_cast<TZipCommon*>(sender);
  // A Cancel stops the run within the entry, not only at the next one.
  if (CancelRequested && component && !component->GetCancel()) component->SetCancel(true);
  // The screen follows at most every 40 ms: often enough to see it move, rarely enough that
  // drawing never slows the run (the engine pumps messages before each call).
  const uint64_t now = NowMs();
  if (lastProgressDraw_ != 0 && now - lastProgressDraw_ < 40) return;
  lastProgressDraw_ = now;
  const int value = byArchive;
  if (TWizardProgressDialog* wizard = VisibleWizard(this)) {
    if (!Advance(wizard->extractProgress(), value, [wizard](int v) { wizard->setExtractProgress(v); })) return;
  }
  QWidget* progress = ProgressWindow();
  auto* writer = dynamic_cast<TCompressClass*>(sender);
  if (auto* p = DialogAs<TProgressDialog>(progress);
      p && progress->isVisible() && !(writer && writer->Switch() == swDelete)) {
    if (!Advance(p->archiveProgress(), value, [p](int v) { p->setArchiveProgress(v); })) return;
  }
  Advance(ProgressBar1, value);
}

void TfrmMain::UnZIP1FileExists(TObject* sender, const std::string& fileName, std::string& newFileName,
                                TOverwriteMode& mode) {
  auto* x = dynamic_cast<TDecompressClass*>(sender);
  // The file found is named by its bytes (an entry's name need not be UTF-8), which Qt's file
  // classes cannot reach: looked at by those bytes, shown as text.
  const QString existing = ShownName(NameText(fileName));
  struct stat found {};
  const bool exists = ::stat(fileName.c_str(), &found) == 0;
  // The entry's size and date as the listing read them; an entry the listing does not hold
  // shows its size from the header and the first DOS date.
  int64_t size = x ? x->CurrentEntry().UnpackedSize : 0;
  QDateTime date(QDate(1980, 1, 1), QTime(0, 0));
  if (x && cache_) {
    const QString stored = NameText(BackslashToSlash(x->CurrentFileName()));
    for (const TEntryView& e : cache_->Entries)
      if (e.Name == stored) {
        size = e.Unpacked;
        date = DateTimeOfDays(e.Date);
        break;
      }
  }
  newFileName = fileName;
  int answer = 6;
  if (!OverwriteAllConfirmed) {
    QWidget* form = StartForm(QStringLiteral("TfrmOverwrite"));
    auto* dialog = qobject_cast<QDialog*>(form);
    if (auto* question = DialogAs<TOverwriteDialog>(form); dialog && question) {
      question->setFiles(existing,
                         QString::number(exists ? found.st_size : 0) + QLatin1Char(' ') + ui::St0033 + QLatin1Char(' ') +
                             DateTimeTextOf(exists ? QDateTime::fromSecsSinceEpoch(found.st_mtime) : QDateTime()),
                         x ? Q(x->CurrentFileName()) : existing,
                         QString::number(size) + QLatin1Char(' ') + ui::St0033 + QLatin1Char(' ') + DateTimeTextOf(date));
      answer = ExecModal(dialog);
      // Stand-ins answer with the message-box codes.
      if (answer == QMessageBox::Yes) answer = 6;
      else if (answer == QMessageBox::No) answer = 7;
    }
  }
  switch (answer) {
    case 2:
      CancelRequested = true;
      if (x && !x->GetCancel()) x->SetCancel(true);
      return;
    case 6: mode = omOverwrite; break;
    case 7: mode = omSkip; return;
    case 10:
      mode = omOverwrite;
      OverwriteAllConfirmed = true;
      break;
    default: return;
  }
  // The existing file is replaced: it loses its read-only state (a file the user keeps keeps it).
  struct stat own {};
  if (::lstat(fileName.c_str(), &own) == 0 && !S_ISLNK(own.st_mode) && ::access(fileName.c_str(), W_OK) != 0)
    ::chmod(fileName.c_str(), (own.st_mode & 07777) | S_IWUSR);
}

bool TfrmMain::AskEntryPassword(const std::string& fileName, std::string& password) {
  std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmUnPass"), MainForm()));
  auto* dialog = qobject_cast<QDialog*>(form.get());
  auto* prompt = DialogAs<TEntryPasswordDialog>(form.get());
  if (!dialog || !prompt) return false;
  prompt->setEntryName(Q(fileName));
  if (ExecModal(dialog) != QDialog::Accepted) return false;
  password = prompt->takePassword().toStdString();
  return true;
}

void TfrmMain::UnZIP1End(TObject* sender, const std::string& fileName, bool crcPass) {
  const QString name = Q(fileName);
  if (!NamePart(name).isEmpty()) OutputAdd(ui::St0001 + QLatin1Char(' ') + name);
  auto* x = dynamic_cast<TZipCommon*>(sender);
  if (!name.endsWith(QLatin1Char('/')) && !crcPass && !(x && x->GetCancel())) {
    OutputAdd(FillS(ui::St0347, name));
    ExtractErrorsLogged = true;
  }
}

void TfrmMain::UnZIP1Error(TObject* sender, const std::string& fileName, const std::string& extended, int code) {
  ArcDir1Error(sender, fileName, extended, code);
  OutputAdd(ui::St0160 + QLatin1Char(' ') + NamePart(Q(fileName)) + QStringLiteral("     ") +
            Q(LoadEngineMessage(code)));
  ExtractErrorsLogged = true;
}

void TfrmMain::UnZIP1Deactivate(TObject* sender) {
  // A run the user stopped has no problems to report: the cancel itself is no error.
  auto* component = dynamic_cast<TZipCommon*>(sender);
  const bool cancelled = CancelRequested || (component && component->GetCancel());
  CancelRequested = false;
  OverwriteAllConfirmed = false;
  PathTimer->stop();
  DisplayTotals(1);
  if (MinimizedDuringOperation) showNormal();
  if (QWidget* p = ProgressWindow(); p && p->isVisible()) p->hide();
  DisplayTotals(1);
  if (ExtractErrorsLogged && !cancelled &&
      ShowMessageBox(ui::St0086, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    if (auto* out = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmOutput")))) ExecModal(out);
  ExtractErrorsLogged = false;
}

// ---- test events ----------------------------------------------------------------------------

void TfrmMain::ZipCheckActivate() {
  QWidget* progress = ProgressWindow();
  if (progress && ShowProgressOption() && ProgressWindowAllowed) {
    if (auto* p = DialogAs<TProgressDialog>(progress)) p->setOperation(ui::St0002);
    progress->show();
  }
  CancelRequested = false;
  lastProgressDraw_ = 0;
  Act(QStringLiteral("mnuOutput"))->setEnabled(true);
  OutputAdd(QString());
  OutputAdd(ui::St0078 + ShownName(NameText(doc_->ZipCheck->ArchiveFile())) + QStringLiteral(" - ") +
            DateTimeTextOf(QDateTime::currentDateTime()));
  OutputAdd(QString());
  OutputAdd(kUnderscores);
  OutputAdd(QString());
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  ApplicationBusy();
  TestErrorCount = 0;
  testInterrupted_ = false;
}

void TfrmMain::ZipCheckBegin(const std::string& fileName) {
  TestErrorsLogged = false;
  failedTestEntry_.clear();
  if (CancelRequested && !doc_->ZipCheck->GetCancel()) doc_->ZipCheck->SetCancel(true);
  SetStatus1(ui::St0072 + QLatin1Char(' ') + Q(fileName));
  if (auto* p = DialogAs<TProgressDialog>(ProgressWindow())) p->setFileName(Q(fileName));
}

void TfrmMain::ZipCheckStatus(const std::string& fileName, bool passed) {
  if (TestErrorsLogged) {
    // A skipped entry has its line already; untested, it still keeps the summary from "No errors".
    if (!passed) ++TestErrorCount;
    return;
  }
  if (passed) {
    OutputAdd(FillS(ui::St0076, Q(fileName)));
  } else {
    OutputAdd(FillS(ui::St0077, Q(fileName)));
    ++TestErrorCount;
    failedTestEntry_ = Q(fileName);
  }
}

void TfrmMain::ZipCheckError(TObject* sender, const std::string& fileName, const std::string& extended, int code) {
  ArcDir1Error(sender, fileName, extended, code);
  const QString text = Q(LoadEngineMessage(code));
  if (code == ERR_USER_CANCELED) {
    testInterrupted_ = true;
    ShowError(ui::St0093);
  } else if (code == ERR_INVALID_PASSWORD) {
    OutputAdd(ui::St0094 + Q(fileName) + QStringLiteral("     ") + text);
    TestErrorsLogged = true;
  } else {
    OutputAdd(ui::St0095 + Q(fileName) + QStringLiteral("     ") + text);
    // The CRC report of an entry whose status said "Failed" is the same error: counted once.
    if (!(code == ERR_CRC_CHECK && failedTestEntry_ == Q(fileName))) ++TestErrorCount;
  }
}

void TfrmMain::ZipCheckCorruptZipHeader(THeaderTypeState intact, bool& cancel) {
  ++TestErrorCount;  // the entries are still tested, but the archive is damaged
  if (!intact.Contains(htLocal)) OutputAdd(ui::St0073);
  if (!intact.Contains(htCentral)) OutputAdd(ui::St0074);
  if (!intact.Contains(htEnding)) OutputAdd(ui::St0075);
  OutputAdd(QString());
  cancel = false;
}

void TfrmMain::ZipCheckDeactivate() {
  const QString archive = ShownName(NameText(doc_->ZipCheck->ArchiveFile()));
  if (TestErrorCount > 0)
    if (QPlainTextEdit* m = OutputMemo()) {
      QStringList lines = m->toPlainText().split(QLatin1Char('\n'));
      if (!lines.isEmpty()) lines.removeFirst();
      m->setPlainText(lines.join(QLatin1Char('\n')));
      m->setProperty("LineCount", static_cast<int>(lines.size()));
    }
  OutputAdd(ui::St0079);
  OutputAdd(QString());
  OutputAdd(kUnderscores);
  OutputAdd(QString());
  // An interrupted test found no errors only in what it reached: it says that it was stopped.
  if (testInterrupted_ || doc_->ZipCheck->GetCancel()) {
    OutputAdd(ui::St0093);
  } else if (TestErrorCount == 0) {
    OutputAdd(ui::St0080 + QLatin1Char(' ') + archive);
  } else {
    OutputAdd(ui::St0081 + QLatin1Char(' ') + QString::number(TestErrorCount) + QLatin1Char(' ') + ui::St0082 +
              QLatin1Char(' ') + archive);
    OutputAdd(kUnderscores);
  }
  ProgressBar1->hide();
  Act(QStringLiteral("mnuOutput"))->setEnabled(true);
  DisplayTotals(0);
  CancelRequested = false;
  testInterrupted_ = false;
  if (QWidget* p = ProgressWindow(); p && p->isVisible()) p->hide();
  ApplicationWaiting();
}

}  // namespace qp
