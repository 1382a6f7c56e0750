/*
 * Unpacks a list of archives one by one on the GUI thread and logs the result of each.
 * btnExtractClick walks the list and hands each archive to ExtractOne, which picks the target
 * folder, detects the type and runs either an engine reader or the 7-Zip driver. The reader
 * reports back through handlers set in ConnectReader, which collect errors in FErrors and
 * FFailedEntries, and the outcome is worked out from these once the reader returns. FCancel stops
 * the whole batch, while a cancel set on the reader ends only the archive at work.
 */
#include "app/dialogs/Batch.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include "app/dialogs/BatchRun.h"
#include "app/dialogs/DialogCommon.h"
#include "common/ByteNames.h"
#include "common/DialogInterfaces.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "engine/detect/ArcType.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/read/ArcDir.h"
#include "engine/formats/Formats.h"
#include "engine/read/UnBase.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {


// The last part of a path, for showing.
QString ShownFileName(const QString& path) { return ShownName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)); }

// "<size> bytes, <date>" of the overwrite question.
QString SizeAndDate(qint64 size, const QDateTime& when) {
  // An invalid time is shown as midnight on 1 January 1980, so the text has a date part whatever
  // the caller knows.
  const QDateTime at = when.isValid() ? when : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
  return QLocale().toString(size) + QLatin1Char(' ') + ui::St0033 + QLatin1Char(' ') +
         QLocale().toString(at, QLocale::ShortFormat);
}

}  // namespace

// Builds the widgets, then the layout, then the connections. List, lbLog, stbStatus, lblStatus,
// btnCancel and box are inherited and only placed or used here. ProgressBar2 starts hidden and
// appears when an archive begins.
TfrmBatch::TfrmBatch(QWidget* parent) : TBatchForm(parent, false), ArcDir1(std::make_unique<TArcDir>()) {
  FormCenter1 = tools::StartForm(this, "frmBatch", QStringLiteral("Batch Extractor"));
  ArcDir1->SetTranslateOemChar(false);
  btnAdd = Button(this, "btnAdd", QStringLiteral("&Add"));
  btnRemove = Button(this, "btnRemove", QStringLiteral("&Remove"));
  btnExtract = Button(this, "btnExtract", QStringLiteral("Extract"));
  btnExtract->setDefault(true);
  btnClose = Button(this, "btnClose", QStringLiteral("&Close"));
  gbOutput = Named<QGroupBox>(this, "gbOutput", QStringLiteral(" Output directory "));
  rbSubFolder = Named<QRadioButton>(gbOutput, "rbSubFolder", QStringLiteral("Extract to filename\\subfolder"));
  rbSubFolder->setChecked(true);
  rbCustom = Named<QRadioButton>(gbOutput, "rbCustom", QStringLiteral("Extract to:"));
  edtExtract = Named<QLineEdit>(gbOutput, "edtExtract");
  btnBrowse = Named<QToolButton>(gbOutput, "btnBrowse");
  btnBrowse->setText(QStringLiteral("..."));
  gbOptions = Named<QGroupBox>(this, "gbOptions", QStringLiteral(" Options "));
  ckbFolder = Named<QCheckBox>(gbOptions, "ckbFolder", QStringLiteral("&Use folder names"));
  ckbFolder->setChecked(true);
  ckbOverwrite = Named<QCheckBox>(gbOptions, "ckbOverwrite", QStringLiteral("&Confirm file overwrites"));
  ckbOverwrite->setChecked(true);
  ProgressBar2 = Named<QProgressBar>(stbStatus, "ProgressBar2");
  ProgressBar2->setRange(0, 100);
  ProgressBar2->hide();
  stbStatus->addPermanentWidget(ProgressBar2);

  auto* out = new QGridLayout(gbOutput);
  out->addWidget(rbSubFolder, 0, 0, 1, 3);
  out->addWidget(rbCustom, 1, 0);
  out->addWidget(edtExtract, 1, 1);
  out->addWidget(btnBrowse, 1, 2);
  auto* opts = new QVBoxLayout(gbOptions);
  opts->addWidget(ckbFolder);
  opts->addWidget(ckbOverwrite);
  auto* groups = new QHBoxLayout;
  groups->addWidget(gbOutput, 2);
  groups->addWidget(gbOptions, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnAdd, btnRemove}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (QPushButton* b : {btnExtract, btnCancel, btnClose}) buttons->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addWidget(List, 1);
  v->addLayout(groups);
  v->addWidget(lbLog);
  v->addLayout(buttons);
  v->addWidget(stbStatus);
  v->addWidget(box);
  resize(620, 460);
  SetReadingOrder({List, rbSubFolder, rbCustom, edtExtract, btnBrowse, ckbFolder, ckbOverwrite, lbLog, btnAdd, btnRemove,
                   btnExtract, btnCancel, btnClose});

  // Mouse presses on the group box are caught in eventFilter, since QGroupBox has no signal for a
  // plain press.
  gbOutput->installEventFilter(this);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmBatch::btnAddClick);
  connect(btnRemove, &QPushButton::clicked, List, &TBatchList::RemoveSelected);
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmBatch::btnBrowseClick);
  connect(btnExtract, &QPushButton::clicked, this, &TfrmBatch::btnExtractClick);
  connect(btnCancel, &QPushButton::clicked, this, &TBatchForm::btnCancelClick);
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

// Defined here, where TArcDir is a complete type: the header only declares it, and the unique_ptr
// needs the full type to delete it.
TfrmBatch::~TfrmBatch() = default;

int TfrmBatch::addArchives(const QStringList& paths) { return List->AddPaths(paths); }
QStringList TfrmBatch::archives() const { return List->Paths(); }

void TfrmBatch::setOutputFolder(const QString& folder) {
  // The radio button is switched too, because ExtractOne ignores the edit as long as rbSubFolder
  // is checked.
  rbCustom->setChecked(true);
  SetNameInEdit(edtExtract, folder);
}

QString TfrmBatch::SubFolderOf(const QString& archive) {
  // By the path's text, which carries its bytes: the folder is named after the archive's own
  // name, UTF-8 or not.
  const QString full = AbsoluteName(archive);
  // Only the last extension goes: "/home/a/data.tar.gz" has its last slash at 7 and the name's
  // last dot at 8, which gives "/home/a/data.tar". The test is dot > 0, not >= 0, so that a name
  // such as ".backup" does not become an empty folder name.
  const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
  const QString name = full.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return full.left(slash) + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name);
}

void TfrmBatch::showEvent(QShowEvent* e) {
  TBatchForm::showEvent(e);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Resetting on those would wipe the status and the bar of a running batch.
  if (e->spontaneous()) return;
  ProgressBar2->hide();
  Status(ui::St0226);
}

bool TfrmBatch::eventFilter(QObject* watched, QEvent* e) {
  // The enabled test matters because an event filter sees presses before the widget does, even on
  // a disabled box, and SetRunning hands the box over to be locked. The press is still passed on
  // afterwards.
  if (watched == gbOutput && e->type() == QEvent::MouseButtonPress && gbOutput->isEnabled()) btnBrowseClick();
  return TUnicodeform::eventFilter(watched, e);
}

void TfrmBatch::Status(const QString& text) { lblStatus->setText(text); }

void TfrmBatch::btnAddClick() {
  QFileDialog dlg(this, ui::St0338, QString(), tools::QtFilter(ui::od12));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFiles);
  const QStringList filters = tools::QtFilter(ui::od12).split(QStringLiteral(";;"));
  // The eleventh filter is preselected, so the order of the entries in od12 matters here. With a
  // shorter list the dialog keeps its own first choice.
  if (filters.size() >= 11) dlg.selectNameFilter(filters[10]);
  if (ExecModal(&dlg) != QDialog::Accepted) return;
  List->AddPaths(dlg.selectedFiles());
}

void TfrmBatch::btnBrowseClick() {
  const QString folder = AskFolder();
  if (!folder.isEmpty()) SetNameInEdit(edtExtract, folder);
}

void TfrmBatch::SetRunning(bool running) {
  // btnCancel is left out of this list on purpose of function: it is the control needed while the
  // batch runs.
  TBatchForm::SetRunning(running, {btnAdd, btnRemove, btnExtract, btnClose, btnBrowse, gbOutput, gbOptions});
}

// Runs the batch from start to end inside the click handler. The window stays responsive only
// because the progress handlers process events, so anything the user can touch during the run must
// be in the SetRunning list.
void TfrmBatch::btnExtractClick() {
  // No folder means no place: refused as the batch compressor refuses one.
  if (rbCustom->isChecked() && NameInEdit(edtExtract).trimmed().isEmpty()) {
    ShowError(ui::St0230);
    return;
  }
  // A copy of the paths, so the loop and the indexes it emits do not depend on later changes to
  // the list.
  const QStringList list = List->Paths();
  lbLog->clear();
  // Cleared for each run, as a cancelled run leaves it set and the loop would then not start.
  FCancel = false;
  SetRunning(true);
  ProgressBar2->setValue(0);
  bool allDone = true;
  for (int i = 0; i < list.size() && !FCancel; ++i) {
    emit ArchiveStarted(i, list[i]);
    // A slot connected to ArchiveStarted may have cancelled the batch, so the flag is looked at
    // again before anything is written.
    if (FCancel) break;
    const TOutcome o = ExtractOne(list[i]);
    // Skipped and cancelled archives count against a clean batch just as failed ones do, so the
    // dialog stays open with its log.
    allDone = allDone && o == ocDone;
  }
  if (FCancel) lbLog->addItem(ui::St0192);
  Status(QString());
  ProgressBar2->setValue(0);
  ProgressBar2->hide();
  SetRunning(false);
  // A clean batch closes the dialog; a log with failures stays for the user to read.
  if (allDone && !FCancel) done(QDialog::Accepted);
  else Status(ui::St0226);
}

// Extracts one archive and logs its result. Error state is reset first, because the handlers add
// to it and the outcome is read from it.
TfrmBatch::TOutcome TfrmBatch::ExtractOne(const QString& archive) {
  FArchive = archive;
  FErrors.clear();
  FFailedEntries = 0;
  const QString folder = rbSubFolder->isChecked() ? SubFolderOf(archive) : NameInEdit(edtExtract);
  ArcDir1->SetFileSpec({"*.*"});
  ArcDir1->SetArchiveFile(std::string());
  ArcDir1->SetArchiveFile(NameBytes(archive));
  const TArcType type = ArcDir1->ArcType();
  // Must be taken before either extraction path runs: the cleanup below tells new items from those
  // already there by this state.
  TBatchSnapshot before(NameBytes(folder));
  TOutcome outcome;
  // A type reported by ArcDir1 wins over the file name. The name is asked only when no archive
  // type was found, and only 7z takes this path.
  if (!IsArchiveType(type) && ArchiverTypeFromFileName(NameBytes(archive), true) == at7z) {
    outcome = ExtractSevenZip(archive, folder);
  } else {
    std::unique_ptr<TUnBase> reader = CanExtractArcType(type) ? CreateExtractorOf(type) : nullptr;
    if (!reader) {
      ShowError(ui::St0060);
      Log(archive, ui::St0060);
      // Leaves before the cleanup and the second log line: nothing was written and the reason is
      // already logged.
      return ocSkipped;
    }
    outcome = ExtractWithReader(*reader, archive, folder);
  }
  // Only done, failed and cancelled can arrive here, so the default branch stands for success.
  switch (outcome) {
    case ocCancelled:
      before.RemoveNew();
      Log(archive, ui::St0192);
      break;
    case ocFailed:
      // An archive that gave nothing leaves no empty folder behind.
      before.RemoveIfNewAndEmpty();
      Log(archive, ui::St0176 + (FErrors.isEmpty() ? QString() : QLatin1Char(' ') + FErrors.join(QStringLiteral("; "))));
      break;
    default:
      Log(archive, ui::St0177);
  }
  return outcome;
}

// Sets the handlers that run while the reader works. They capture this form and use FArchive,
// FWork and FErrors, so those must be set up before Extract is called.
void TfrmBatch::ConnectReader(TUnBase& r) {
  r.OnActivate = [this](TObject*) {
    ProgressBar2->show();
    Status(ui::St0001 + QLatin1Char(' ') + ShownFileName(FArchive));
  };
  r.OnProgress = [this](TObject*, uint8_t, uint8_t byArchive) {
    ProgressBar2->setValue(byArchive);
    // Extraction runs on the GUI thread; without this a click on Cancel would wait until the
    // archive is finished.
    QCoreApplication::processEvents();
  };
  r.OnEnd = [this](TObject*, const std::string& fileName, bool pass) {
    // An entry broken off by a cancel also ends with pass false. It is not counted or shown,
    // otherwise each cancel would bring up a failure message.
    if (pass || FCancel || (FWork && FWork->GetCancel())) return;
    ++FFailedEntries;
    ShowError(ShownName(NameText(fileName)) + QLatin1Char('\n') + ui::St0176);
  };
  r.OnError = [this](TObject*, const std::string& fileName, const std::string& ext, const std::string&, int code) {
    // The same error of one item (a folder refused when set and again when the run starts)
    // is logged once.
    const QString text = EngineErrorText(fileName, ext, code);
    if (!FErrors.contains(text)) FErrors << text;
  };
  r.OnFileExists = [this](TObject* sender, const std::string& fileName, std::string&, TOverwriteMode& mode) {
    auto* reader = static_cast<TUnBase*>(sender);
    std::unique_ptr<QWidget> form(CreateForm(QStringLiteral("TfrmOverwrite"), this));
    auto* dialog = qobject_cast<QDialog*>(form.get());
    auto* ask = DialogAs<TOverwriteDialog>(form.get());
    if (!dialog || !ask) {
      // With no question to ask, the file on disk is kept.
      mode = omSkip;
      return;
    }
    // The file found is named by its bytes, UTF-8 or not: looked at by them, shown as text.
    const QString existing = NameText(fileName);
    struct stat found {};
    // stat follows a link, so the size and date shown are those of its target. If it fails, the
    // question shows size 0 and the 1980 date.
    const bool exists = ::stat(fileName.c_str(), &found) == 0;
    ask->setFiles(ShownName(existing),
                  SizeAndDate(exists ? found.st_size : 0,
                              exists ? QDateTime::fromSecsSinceEpoch(found.st_mtime) : QDateTime()),
                  ShownFileName(existing), SizeAndDate(reader->CurrentEntry().UnpackedSize, QDateTime()));
    const int answer = ExecModal(dialog);
    // Closing the question cancels this reader but leaves FCancel alone: ExtractWithReader returns
    // ocCancelled, the new files are removed, and the batch goes on with the next archive.
    if (answer == 2 || answer == QDialog::Rejected) {
      reader->SetCancel(true);
      mode = omSkip;
      return;
    }
    mode = answer == QMessageBox::No ? omSkip : omOverwrite;
    // Answer 10 replaces this file and ends the questions for the rest of this archive. The next
    // archive starts again from ckbOverwrite.
    if (answer == 10) reader->SetConfirmOverwrites(false);
    // A read-only file is made writable only when the user agreed to replace it.
    struct stat own {};
    // Links are left out because chmod would change the target instead. The mask drops the file
    // type and keeps the permission bits: 0444 becomes 0644.
    if (mode == omOverwrite && ::lstat(fileName.c_str(), &own) == 0 && !S_ISLNK(own.st_mode) &&
        ::access(fileName.c_str(), W_OK) != 0)
      ::chmod(fileName.c_str(), (own.st_mode & 07777) | S_IWUSR);
  };
  r.OnGetPassword = [this](TObject*, const std::string&, std::string& password, TSeedKeyRecord&, TSeedKeyRecord&,
                           bool& tryAgain) {
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("InputBox"));
    ask.setWindowTitle(ui::St0227);
    ask.setLabelText(ui::St0228);
    ask.setTextEchoMode(QLineEdit::Password);
    if (ExecModal(&ask) == QDialog::Accepted) {
      password = ask.textValue().toStdString();
    } else {
      // Dismissing the box ends the asking; an accepted one leaves tryAgain as the reader passed
      // it.
      tryAgain = false;
    }
    ask.setTextValue(QString());
  };
  r.OnCorruptZipHeader = [](TObject*, THeaderTypeState flags, bool& cancel) {
    // For these two flags cancel keeps the value the reader gave it, without a question. For
    // others only Yes clears it.
    if (flags.Contains(htCentral) || flags.Contains(htEnding)) return;
    // Asked as a question: the header text alone gives Yes and No nothing to answer.
    if (ShowMessageBox(ui::St0057 + QStringLiteral("\n\nContinue?"), QMessageBox::Information,
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
      cancel = false;
  };
  // A tar inside the archive is unpacked as well, without asking.
  r.OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = true; };
}

// Sets up the reader and runs it. FWork points to it only during this call and must be null again
// before ExtractOne destroys it.
TfrmBatch::TOutcome TfrmBatch::ExtractWithReader(TUnBase& reader, const QString& archive, const QString& folder) {
  FWork = &reader;
  ConnectReader(reader);
  reader.SetTranslateOemChar(false);
  try {
    reader.SetArchiveFile(NameBytes(archive));
    reader.SetExtractDir(NameBytes(folder));
    reader.SetUseStoredDirs(ckbFolder->isChecked());
    reader.SetConfirmOverwrites(ckbOverwrite->isChecked());
    reader.SetFileSpec({"*.*"});
    // The setters stand inside the try as well, so an exception from any of them is logged like
    // one from the extraction.
    if (!FCancel) reader.Extract();
  } catch (const std::exception& e) {
    FErrors << QString::fromLocal8Bit(e.what());
  }
  // A cancel outranks errors collected before it, so the caller removes the partial result.
  const bool cancelled = FCancel || reader.GetCancel();
  FWork = nullptr;
  if (cancelled) return ocCancelled;
  // Both are checked, since an entry can end with pass false without an error text having been
  // reported.
  return FErrors.isEmpty() && FFailedEntries == 0 ? ocDone : ocFailed;
}

TfrmBatch::TOutcome TfrmBatch::ExtractSevenZip(const QString& archive, const QString& folder) {
  ProgressBar2->show();
  Status(ui::St0001 + QLatin1Char(' ') + ShownFileName(archive));
  TArchiveFile driver;
  const bool ok = RunDriver(
      driver,
      [&] {
        driver.SetFileName(NameBytes(archive));
        driver.Options().Setx(ckbFolder->isChecked() ? 1 : 0);
        // Without confirmation every file is replaced; with it, existing files are kept.
        driver.Options().Setc(ckbOverwrite->isChecked() ? 0 : 1);
        driver.SetOutputSize(65536);
        return driver.Extract(nullptr, nullptr, {}, NameBytes(folder));
      },
      [this](const TExtractingInfoEx* info) {
        // The size test avoids a division by zero, and 100.0 makes the sum a floating-point one,
        // so large sizes do not overflow: 50 of 200 bytes gives 25.
        if (info->FileSize > 0) ProgressBar2->setValue(static_cast<int>(100.0 * info->WriteSize / info->FileSize));
      });
  if (FCancel) return ocCancelled;
  return ok ? ocDone : ocFailed;
}

namespace {
// The constant exists for its initializer, which registers the form by name at load time so that
// it can be created without this class being known.
const bool registered = RegisterFormAtLoad(QStringLiteral("TfrmBatch"), [](QWidget* p) { return new TfrmBatch(p); });
}

}  // namespace qp
