/*
 * Packs each listed file or folder into an archive of its own in one output folder. The chosen
 * format and compression entry index the table in FormatRows, from which WriterRow derives the
 * writer and Extension the archive's ending. btnCompClick walks the items, and CompressOne sends
 * each to the 7-Zip driver or to an engine writer. Both paths leave their error texts in FErrors,
 * which is cleared per item and written to the log after a failure. FCancel ends the batch between
 * items as well as the item at work.
 */
#include "app/dialogs/BatchAdd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AddLevels.h"
#include "app/dialogs/BatchRun.h"
#include "app/dialogs/DialogCommon.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/NameEdit.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/base/Masks.h"
#include "engine/formats/Formats.h"
#include "engine/formats/cab/MakeCab.h"
#include "engine/formats/tar/Tar.h"
#include "engine/formats/tar/TarBZ.h"
#include "engine/formats/tar/TarGZ.h"
#include "engine/outside/ARCHIVES.h"
#include "engine/write/CompBase.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The last part of a path (its bytes carried).
QString LastPart(const QString& path) {
  // Trailing slashes go first, so "/home/docs/" gives "docs" and not an empty name. The size test
  // stops at a lone "/". A path without a slash is returned whole, as lastIndexOf gives -1 and the
  // cut starts at 0.
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// The formats in the order of cboArctype: the compression list of each (text keys and what
// each entry makes of the writer, as the add dialogs define them) and its default entry.
struct TBatchFormatRow {
  // Only shown in cboArctype; the writer is looked up by the row name in Levels.
  const char* Caption;
  TLevelList Levels;
  QStringList Texts;  // shown in place of the keys' texts when not empty
};

// The position of a row is its index in cboArctype, and callers of setFormat and the bfZIP
// constant rely on it, so a reordering must change them too. The number closing each level list is
// the default entry counted from 0: 4 in the BH row selects "cbo08", 1 in the ZIP row selects
// "cbo03".
const std::vector<TBatchFormatRow>& FormatRows() {
  static const std::vector<TBatchFormatRow> rows = {
      {"BH", {"bh", nullptr, {"cbo06", "cbo03", "cbo04", "cbo07", "cbo08", "cbo05"}, 4}, {}},
      {"CAB", {"cab", nullptr, {"cbo09", "cbo10", "cbo05"}, 0}, {}},
      {"LHA", {"lha", nullptr, {"cbo12", "cbo13", "cbo05"}, 1}, {}},
      // The tar entries choose the writer: plain, gzip or bzip2 compressed.
      {"TAR",
       {"tar", nullptr, {"cbo14", "cbo15", "cbo16"}, 0},
       {QStringLiteral("Tarred"), QStringLiteral("GZip Tar"), QStringLiteral("BZip2 Tar")}},
      {"ZIP", {"zip", nullptr, {"cbo06", "cbo03", "cbo04", "cbo07", "cbo05"}, 1}, {}},
      {"7-Zip", {"7z", nullptr, {"cbo01", "cbo02", "cbo03", "cbo04", "cbo05"}, 2}, {}},
      {"JAR", {"jar", nullptr, {"cbo06", "cbo03", "cbo04", "cbo07", "cbo05"}, 1}, {}},
  };
  return rows;
}

// Finds an engine format by its exact name, or returns null. Callers handle "7z" before they come
// here and must check for null.
const TFormatInfo* FormatRow(const QString& row) {
  for (const TFormatInfo& f : EngineFormats())
    if (row == QLatin1String(f.Name)) return &f;
  return nullptr;
}

}  // namespace

// Builds the form in the same order as the batch extractor: widgets, layout, connections. The
// list, log, status bar and Cancel button are inherited.
TfrmBatchAdd::TfrmBatchAdd(QWidget* parent) : TBatchForm(parent, true) {
  FormCenter1 = tools::StartForm(this, "frmBatchAdd", QStringLiteral("Batch Compressor"));
  List->AcceptFileDrops(true);
  btnAdd = Button(this, "btnAdd", QStringLiteral("&Add"));
  btnAddFolder = Button(this, "btnAddFolder", QStringLiteral("Add &Folder..."));
  btnRemove = Button(this, "btnRemove", QStringLiteral("&Remove"));
  btnComp = Button(this, "btnComp", QStringLiteral("&Compress"));
  btnComp->setDefault(true);
  btnClose = Button(this, "btnClose", QStringLiteral("C&lose"));
  cboArctype = Named<QComboBox>(this, "cboArctype");
  for (const TBatchFormatRow& r : FormatRows()) cboArctype->addItem(QString::fromLatin1(r.Caption));
  cboComp = Named<QComboBox>(this, "cboComp");
  QHBoxLayout* outRow = tools::BrowseRow(this, "edtOutput", "btnBrowse", edtOutput, btnBrowse);
  pbrAll = Named<QProgressBar>(stbStatus, "pbrAll");
  pbrAll->hide();
  stbStatus->addPermanentWidget(pbrAll);

  auto* form = new QFormLayout;
  form->addRow(dialogs::Caption(this, "Label1", QStringLiteral("Archive format:"), cboArctype), cboArctype);
  form->addRow(dialogs::Caption(this, "Label2", QStringLiteral("Compression:"), cboComp), cboComp);
  form->addRow(dialogs::Caption(this, "Label3", QStringLiteral("Output directory:"), edtOutput), outRow);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnAdd, btnAddFolder, btnRemove}) buttons->addWidget(b);
  buttons->addStretch(1);
  for (QPushButton* b : {btnComp, btnCancel, btnClose}) buttons->addWidget(b);
  auto* v = new QVBoxLayout(this);
  v->addWidget(List, 1);
  v->addLayout(form);
  v->addWidget(lbLog);
  v->addLayout(buttons);
  v->addWidget(stbStatus);
  v->addWidget(box);
  resize(620, 480);
  SetReadingOrder({List, cboArctype, cboComp, edtOutput, btnBrowse, lbLog, btnAdd, btnAddFolder, btnRemove, btnComp,
                   btnCancel, btnClose});

  connect(cboArctype, &QComboBox::currentIndexChanged, this, &TfrmBatchAdd::cboArctypeChange);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmBatchAdd::btnAddClick);
  connect(btnAddFolder, &QPushButton::clicked, this, &TfrmBatchAdd::btnAddFolderClick);
  connect(btnRemove, &QPushButton::clicked, List, &TBatchList::RemoveSelected);
  connect(btnBrowse, &QToolButton::clicked, this, &TfrmBatchAdd::btnBrowseClick);
  connect(btnComp, &QPushButton::clicked, this, &TfrmBatchAdd::btnCompClick);
  connect(btnCancel, &QPushButton::clicked, this, &TBatchForm::btnCancelClick);
  connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  // Must come after the connections: cboComp is still empty, and it is the change signal that
  // fills it. Adding the items above had already made the first row current, before anyone was
  // listening.
  cboArctype->setCurrentIndex(bfZIP);
}

TfrmBatchAdd::~TfrmBatchAdd() = default;

int TfrmBatchAdd::addPaths(const QStringList& paths) { return List->AddPaths(paths); }
QStringList TfrmBatchAdd::paths() const { return List->Paths(); }
void TfrmBatchAdd::setOutputFolder(const QString& folder) { SetNameInEdit(edtOutput, folder); }

void TfrmBatchAdd::setFormat(int format, int compression) {
  // The format goes first, because a change of format refills cboComp and would undo a compression
  // chosen earlier. A negative compression keeps what the list then shows, which for a newly
  // chosen format is its default.
  cboArctype->setCurrentIndex(format);
  if (compression >= 0) cboComp->setCurrentIndex(compression);
}

void TfrmBatchAdd::showEvent(QShowEvent* e) {
  TBatchForm::showEvent(e);
  // Only a show made by the program resets the form; one from the window system, such as a
  // restore, must not overwrite the status of a running batch.
  if (e->spontaneous()) return;
  pbrAll->hide();
  lblStatus->setText(ui::St0229);
}

void TfrmBatchAdd::cboArctypeChange() {
  const int i = cboArctype->currentIndex();
  // The index is -1 when nothing is selected, which must not reach the table.
  if (i < 0 || i >= static_cast<int>(FormatRows().size())) return;
  const TBatchFormatRow& r = FormatRows()[static_cast<size_t>(i)];
  cboComp->clear();
  // Texts replaces the key texts but not the entries: the index chosen here is later used on
  // Levels.Items, so both lists need the same length and order, as the three tar entries have.
  cboComp->addItems(r.Texts.isEmpty() ? LevelTexts(r.Levels) : r.Texts);
  cboComp->setCurrentIndex(r.Levels.Default);
}

// Returns the name of the writer to use. A compression entry may name another row, which is how
// one TAR format leads to plain, gzip or bzip2 writers; otherwise the format's own row counts.
// Without a valid format the result is empty.
QString TfrmBatchAdd::WriterRow() const {
  const int i = cboArctype->currentIndex();
  if (i < 0 || i >= static_cast<int>(FormatRows().size())) return {};
  const TLevelList& l = FormatRows()[static_cast<size_t>(i)].Levels;
  const int c = cboComp->currentIndex();
  if (c >= 0 && c < static_cast<int>(l.Items.size())) {
    const QString other = LevelSetting(l.Items[static_cast<size_t>(c)]).OtherRow;
    if (!other.isEmpty()) return other;
  }
  return QString::fromLatin1(l.Row);
}

// 7z has a fixed ending here. The other formats use the first of their write extensions, or none
// if the row is unknown or has no such list.
QString TfrmBatchAdd::Extension() const {
  const QString row = WriterRow();
  if (row == QLatin1String("7z")) return QStringLiteral(".7z");
  const TFormatInfo* f = FormatRow(row);
  return f && !f->WriteExtensions.empty() ? Q(f->WriteExtensions.front()) : QString();
}

// The item's own extension stays in the name: with 7-Zip, "/home/a/notes.txt" and output "/out"
// give "/out/notes.txt.7z".
QString TfrmBatchAdd::ArchiveNameFor(const QString& item) const {
  return AddBackslashW(NameInEdit(edtOutput)) + LastPart(item) + Extension();
}

void TfrmBatchAdd::btnAddClick() {
  QFileDialog dlg(this, ui::St0338, QString(), tools::QtFilter(ui::St0318));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setFileMode(QFileDialog::ExistingFiles);
  if (ExecModal(&dlg) == QDialog::Accepted) List->AddPaths(dlg.selectedFiles());
}

void TfrmBatchAdd::btnAddFolderClick() {
  const QString folder = AskFolder();
  if (!folder.isEmpty()) List->AddPath(folder);
}

void TfrmBatchAdd::btnBrowseClick() {
  const QString folder = AskFolder();
  if (!folder.isEmpty()) SetNameInEdit(edtOutput, folder);
}

void TfrmBatchAdd::SetRunning(bool running) {
  // The format, compression and output controls are locked too, because they are read anew for
  // each item: a change halfway would mix formats within one batch. btnCancel is not in the list.
  TBatchForm::SetRunning(running,
                         {btnAdd, btnAddFolder, btnRemove, btnComp, btnClose, btnBrowse, cboArctype, cboComp, edtOutput});
}

// Packs the items one after another inside the click handler, with one log line for each. An item
// that fails does not stop the rest.
void TfrmBatchAdd::btnCompClick() {
  pbrAll->show();
  const QString out = NameInEdit(edtOutput);
  // The output folder has to exist already; it is not created here.
  if (out.isEmpty() || !NameIsFolder(out)) {
    ShowError(ui::St0230);
    return;
  }
  const QStringList items = List->Paths();
  lbLog->clear();
  FCancel = false;
  SetRunning(true);
  // The bar is set to the item's index, so the maximum is the last index: five items run from 0 to
  // 4. The lower bound of 1 matters for one item or none, since Qt shows a range of 0 to 0 as a
  // busy indicator.
  pbrAll->setRange(0, std::max(1, static_cast<int>(items.size()) - 1));
  pbrAll->setValue(0);
  bool allDone = true;
  for (int i = 0; i < items.size() && !FCancel; ++i) {
    emit ItemStarted(i, items[i]);
    // A slot connected to ItemStarted may have cancelled, so this is checked before the item is
    // begun.
    if (FCancel) break;
    const QString archive = ArchiveNameFor(items[i]);
    FErrors.clear();
    // Taken before the writer starts, so that after a cancel an archive that was there before is
    // told apart from a new one.
    const TBatchSnapshot before(NameBytes(archive));
    const TOutcome o = CompressOne(items[i], archive);
    if (o == ocCancelled) {
      before.RemoveNew();
      Log(archive, ui::St0192);
    } else if (o == ocFailed) {
      Log(archive, ui::St0187.trimmed() + (FErrors.isEmpty() ? QString() : QLatin1Char(' ') + FErrors.join(QStringLiteral("; "))));
    } else {
      Log(archive, ui::St0175);
    }
    allDone = allDone && o == ocDone;
    pbrAll->setValue(i);
  }
  if (FCancel) lbLog->addItem(ui::St0192);
  pbrAll->setValue(0);
  SetRunning(false);
  lblStatus->setText(ui::St0229);
  // A clean batch closes the dialog; a log with failures stays for the user to read.
  if (allDone && !FCancel) done(QDialog::Accepted);
}

// 7z is packed by the driver and not by an engine writer, so it branches off before a writer is
// looked up.
TfrmBatchAdd::TOutcome TfrmBatchAdd::CompressOne(const QString& item, const QString& archive) {
  if (WriterRow() == QLatin1String("7z")) return CompressSevenZip(item, archive);
  return CompressWithWriter(item, archive);
}

// Creates a writer, sets it up for one item and runs it. FWork points to the local writer
// meanwhile, so each return after it is set must clear it first.
TfrmBatchAdd::TOutcome TfrmBatchAdd::CompressWithWriter(const QString& item, const QString& archive) {
  const TFormatInfo* f = FormatRow(WriterRow());
  std::unique_ptr<TCompBase> w = f && f->CreateWriter ? f->CreateWriter() : nullptr;
  if (!w) {
    FErrors << ui::St0030;
    return ocFailed;
  }
  // The index is valid here: without a selected format WriterRow is empty, no writer is found and
  // the method has already returned. The levels come from the format's row, even where the entry
  // led to another writer.
  const TBatchFormatRow& row = FormatRows()[static_cast<size_t>(cboArctype->currentIndex())];
  ApplyLevel(*w, row.Levels, cboComp->currentIndex());
  FWork = w.get();
  w->SetSwitch(swAdd);
  w->SetRelativeDir(byItem);
  w->SetDeleteOptions(doAllowUndo);
  // Only tar writers have these owner names; both are fixed to root.
  if (auto* tar = dynamic_cast<TTar*>(w.get())) {
    tar->SetUnixUName("root");
    tar->SetUnixGName("root");
  }
  // Without a settings file, empty folders are stored, the same as when the key is absent.
  w->SetStoreEmptySubDirs(SettingsIni ? SettingsIni->ReadBool("Misc", "Empty", true) : true);
  if (NameIsFolder(item)) {
    // A folder is packed whole, under its own name.
    w->SetFileSpec({NameBytes(AddBackslashW(item)) + "*"});
    w->SetRecurseDirs(true);
    w->SetIncludeHiddenDirs(true);
    w->SetStoredDirNames(sdRelativeStoreStart);
  } else {
    // The file's name as a mask of itself: "q?.txt" must not bring "q1.txt" along.
    w->SetFileSpec({PathNameMask(NameBytes(item))});
    w->SetRecurseDirs(false);
    w->SetStoredDirNames(sdRelative);
  }
  w->OnBegin = [this](TObject*, const std::string& fileName, int, bool&) {
    lblStatus->setText(ui::St0044 + QLatin1Char(' ') + ShownName(LastPart(NameText(fileName))));
  };
  w->OnDeactivate = [this](TObject*) { lblStatus->setText(ui::St0229); };
  // Packing runs on the GUI thread, so Cancel can only be noticed if events are processed here.
  w->OnProgress = [](TObject*, uint8_t, uint8_t) { QCoreApplication::processEvents(); };
  w->OnError = [this](TObject*, const std::string& fileName, const std::string& ext, const std::string&, int code) {
    // The same error of one item (a folder refused when set and again when the run starts)
    // is logged once.
    const QString text = EngineErrorText(fileName, ext, code);
    if (!FErrors.contains(text)) FErrors << text;
  };
  // A target folder that cannot be written to stops the writer through its cancel flag. The text
  // put in FErrors is what later tells this case from a cancel by the user.
  w->OnLimitedUser = [this](TObject*, const std::string& folder, std::string&, bool& cancel) {
    ShowError(ShownName(NameText(folder)) + QStringLiteral("\n\n") + ui::St0166);
    FErrors << ui::St0166;
    cancel = true;
  };
  // A compressed tar or a cabinet is written whole, never added to: an archive of that name
  // would be replaced by this item alone. It is kept, and the item fails.
  struct stat st {};
  const bool wholeOnly =
      dynamic_cast<TTarGZ*>(w.get()) || dynamic_cast<TTarBZ*>(w.get()) || dynamic_cast<TMakeCab*>(w.get());
  // lstat also finds a link whose target is gone, so that name counts as taken too. The test
  // stands before the writer is given the archive's name.
  if (wholeOnly && ::lstat(NameBytes(archive).c_str(), &st) == 0) {
    FErrors << EngineErrorText(NameBytes(archive), "", ERR_UNSUPPORTED_OPERATION);
    FWork = nullptr;
    return ocFailed;
  }
  w->SetArchiveFile(NameBytes(archive));
  int count = 0;
  try {
    count = w->Compress();
  } catch (const std::exception& e) {
    // An exception is kept as an error text, so it fails this item and the batch goes on.
    FErrors << QString::fromLocal8Bit(e.what());
  }
  const bool cancelled = FCancel || w->GetCancel();
  FWork = nullptr;
  // A cancel raised by OnLimitedUser falls through to a failure, so the log shows its reason
  // instead of a cancel.
  if (cancelled && !FErrors.contains(ui::St0166)) return ocCancelled;
  // A run that packed nothing and reported nothing still needs a reason; adding one also makes the
  // next line return ocFailed.
  if (count <= 0 && FErrors.isEmpty()) FErrors << Q(LoadEngineMessage(ERR_NOTHING_TO_DO));
  return FErrors.isEmpty() && !cancelled ? ocDone : ocFailed;
}

// Packs one item with the 7-Zip driver. No writer events exist on this path, so the right to write
// is tested up front and the status is set by hand.
TfrmBatchAdd::TOutcome TfrmBatchAdd::CompressSevenZip(const QString& item, const QString& archive) {
  const QString full = AbsoluteName(archive);
  // The lower bound keeps the root folder: "/a.7z" has its last slash at 0, yet one character is
  // kept, giving "/". For "/out/a.7z" the slash is at 4 and the folder is "/out".
  const QString folder = full.left(std::max<qsizetype>(1, full.lastIndexOf(QLatin1Char('/'))));
  if (::access(NameBytes(folder).c_str(), W_OK) != 0) {
    ShowError(ShownName(folder) + QStringLiteral("\n\n") + ui::St0166);
    FErrors << ui::St0166;
    return ocFailed;
  }
  // Indexed by the entry in cboComp, so it must keep the order of the five entries in the 7-Zip
  // row.
  static const int8_t levels[5] = {4, 3, 2, 1, 0};  // Ultra, Maximum, Normal, Fast, None
  lblStatus->setText(ui::St0044 + QLatin1Char(' ') + ShownName(LastPart(item)));
  TArchiveFile driver;
  const bool ok = RunDriver(driver, [&] {
    driver.SetFileName(NameBytes(archive));
    TArchiverOptions& o = driver.Options();
    o.Setx(1);
    // The clamp keeps the index inside the table: no selection, -1, is treated as entry 0 and
    // gives 4, while entry 3 gives 1.
    o.Setjso(levels[std::clamp(cboComp->currentIndex(), 0, 4)]);
    o.Setgyo(0);
    o.Setn(0);
    o.SetIncludeExtraStreams(false);
    // The item is a name, never a wildcard: a file called "q?.txt" brings no "q1.txt" along.
    o.SetUserOptions("-spd");
    driver.SetOutputSize(65536);
    // A full path is stored from its last part: the file's name, or the folder with its tree.
    return driver.Pack(nullptr, nullptr, {NameBytes(AbsoluteName(item))}, std::string());
  });
  // The user's cancel is looked at before the driver's result, so a run that was broken off is
  // cleaned up by the caller and not logged as a failure.
  if (FCancel) return ocCancelled;
  return ok ? ocDone : ocFailed;
}

namespace {
// Registers the form under its class name while the program loads; the value itself is not read.
const bool registered =
    RegisterFormAtLoad(QStringLiteral("TfrmBatchAdd"), [](QWidget* p) { return new TfrmBatchAdd(p); });
}

}  // namespace qp
