/*
 * Keeps the batch dialogs' list of paths and drives the parts of a run they share. A path enters
 * through AddPath, from a caller or a drop, and is stored twice: as a visible row and as text in
 * the hidden box, which serves the duplicate check. Paths() rebuilds the full names from the rows.
 * During a run FCancel links the two sides: btnCancelClick sets it, and the progress handler that
 * RunDriver installs hands it to the driver. FCancel and FErrors are not cleared here, so a run
 * has to reset them before it starts.
 */
#include "app/dialogs/BatchList.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>

#include <sys/stat.h>

#include "app/dialogs/DialogCommon.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "engine/component/Base.h"
#include "engine/base/Err_Msgs.h"
#include "engine/outside/ARCHIVES.h"

namespace qp {

namespace {
// Must give back exactly the text that AddPath put in the box, because RemoveSelected looks it up
// by exact match. The test for the slash is for the root: "/" and "a" give "/a", while "/home" and
// "a" give "/home/a".
QString FullPathOf(const QTreeWidgetItem* row) {
  const QString folder = NameOfItem(row, 2);
  return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + NameOfItem(row, 0);
}
}  // namespace

TBatchList::TBatchList(QListWidget* box, QWidget* parent) : QTreeWidget(parent), box_(box) {
  setObjectName(QStringLiteral("List"));
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setHeaderLabels({QStringLiteral("File name"), QStringLiteral("Size"), QStringLiteral("Folder")});
  header()->setStretchLastSection(true);
  setColumnWidth(0, 200);
  setColumnWidth(1, 100);
}

bool TBatchList::AddPath(const QString& path) {
  // Looked at by its bytes: Qt's file classes would miss a name that is not UTF-8, and its
  // file dialogs give such a name with U+FFFD (matched back to the folder's own entry).
  const QString full = AbsoluteName(NameOnDisk(path));
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder, and a link whose target is gone
  // is refused like a missing file.
  if (full.isEmpty() || ::stat(NameBytes(full).c_str(), &st) != 0) return false;
  const bool folder = S_ISDIR(st.st_mode);
  if (folder && !AllowFolders) return false;
  if (!box_->findItems(full, Qt::MatchExactly).isEmpty()) return false;
  box_->addItem(full);
  // "/home/a.txt" splits at 5 into "/home" and "a.txt". For "/a.txt" the slash is at 0, and the
  // folder column gets "/" instead of an empty text.
  const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
  const QString name = full.mid(slash + 1);
  static QFileIconProvider icons;
  auto* row = new QTreeWidgetItem(this);
  // The icon of the file's type, by its name only (the file is not opened).
  row->setIcon(0, folder ? icons.icon(QFileIconProvider::Folder) : icons.icon(QFileInfo(ShownName(name))));
  SetNameOfItem(row, 0, name);
  row->setText(1, folder ? QString() : QLocale().toString(static_cast<qint64>(st.st_size)));
  row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  SetNameOfItem(row, 2, slash > 0 ? full.left(slash) : QStringLiteral("/"));
  return true;
}

int TBatchList::AddPaths(const QStringList& paths) {
  int added = 0;
  for (const QString& p : paths) added += AddPath(p) ? 1 : 0;
  return added;
}

QStringList TBatchList::Paths() const {
  QStringList out;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = topLevelItem(i);
    out << FullPathOf(row);
  }
  return out;
}

void TBatchList::RemoveSelected() {
  QList<int> rows;
  for (QTreeWidgetItem* r : selectedItems()) rows << indexOfTopLevelItem(r);
  // Highest index first: taking out row 3 before row 1 leaves index 1 valid, while the other way
  // round row 3 would have moved to 2.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int i : rows) {
    const QTreeWidgetItem* r = topLevelItem(i);
    // The path has to be read before the row is deleted; deleting a box item also takes it out of
    // the box.
    const QString full = FullPathOf(r);
    for (QListWidgetItem* b : box_->findItems(full, Qt::MatchExactly)) delete b;
    delete takeTopLevelItem(i);
  }
}

void TBatchList::ClearAll() {
  clear();
  box_->clear();
}

void TBatchList::AcceptFileDrops(bool on) {
  setAcceptDrops(on);
  // The viewport covers the rows and is the widget the drag reaches, so it needs the setting as
  // well as the tree.
  viewport()->setAcceptDrops(on);
  setDropIndicatorShown(on);
}

void TBatchList::dragEnterEvent(QDragEnterEvent* e) {
  if (acceptDrops() && e->mimeData()->hasUrls()) e->acceptProposedAction();
  else e->ignore();
}

void TBatchList::dragMoveEvent(QDragMoveEvent* e) {
  if (acceptDrops() && e->mimeData()->hasUrls()) e->acceptProposedAction();
  else e->ignore();
}

void TBatchList::dropEvent(QDropEvent* e) {
  if (!acceptDrops() || !e->mimeData()->hasUrls()) {
    e->ignore();
    return;
  }
  QStringList paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << LocalPathOf(u);
  const int added = AddPaths(paths);
  e->acceptProposedAction();
  // Sent even when nothing was added (duplicates, missing files, folders not allowed), with 0 as
  // the count.
  emit PathsDropped(added);
}

TBatchForm::TBatchForm(QWidget* parent, bool folders) : TUnicodeform(parent) {
  // The box comes before the list, which keeps the pointer and searches it on each AddPath.
  box = dialogs::Named<QListWidget>(this, "box");
  box->hide();
  List = new TBatchList(box, this);
  List->AllowFolders = folders;
  lbLog = dialogs::Named<QListWidget>(this, "lbLog");
  lbLog->setMaximumHeight(110);
  stbStatus = dialogs::Named<QStatusBar>(this, "stbStatus");
  stbStatus->setSizeGripEnabled(false);
  lblStatus = dialogs::Named<QLabel>(stbStatus, "lblStatus");
  stbStatus->addWidget(lblStatus, 1);
  btnCancel = dialogs::Button(this, "btnCancel", QStringLiteral("Cancel"));
  btnCancel->setEnabled(false);
}

QStringList TBatchForm::log() const {
  QStringList lines;
  for (int i = 0; i < lbLog->count(); ++i) lines << lbLog->item(i)->text();
  return lines;
}

void TBatchForm::Log(const QString& item, const QString& text) {
  lbLog->addItem(ShownName(QFileInfo(item).fileName()) + QStringLiteral(": ") + text);
  lbLog->scrollToBottom();
}

void TBatchForm::btnCancelClick() {
  FCancel = true;
  // FWork is null while no reader or writer is at work; FCancel alone then carries the request.
  if (FWork) FWork->SetCancel(true);
  lblStatus->setText(ui::St0192);
}

void TBatchForm::SetReadingOrder(const QList<QWidget*>& order) {
  // The controls were made in another order than they are laid out.
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  firstField_ = order.isEmpty() ? nullptr : order.first();
}

void TBatchForm::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // The dialog lives on between showings: each one starts at the top again.
  if (!e->spontaneous() && firstField_) firstField_->setFocus(Qt::TabFocusReason);
}

void TBatchForm::done(int r) {
  // Closing is turned into a cancel request and the dialog stays open, so the list is not emptied
  // under a run that may still read it.
  if (FRunning) {
    btnCancelClick();
    return;
  }
  List->ClearAll();
  TUnicodeform::done(r);
}

QString TBatchForm::AskFolder() {
  TfrmBrowse browse(this);
  QString folder;
  return BrowseForFolder(&browse, folder) ? folder : QString();
}

void TBatchForm::SetRunning(bool running, std::initializer_list<QWidget*> controls) {
  FRunning = running;
  for (QWidget* w : controls) w->setEnabled(!running);
  btnCancel->setEnabled(running);
}

// Message "M", detail "D" and file "/a/b/" give "M D (b)"; an empty detail or name leaves its part
// out.
QString TBatchForm::EngineErrorText(const std::string& fileName, const std::string& ext, int code) {
  QString text = QString::fromStdString(LoadEngineMessage(code));
  if (!ext.empty()) text += QLatin1Char(' ') + QString::fromStdString(ext);
  // A folder comes with its trailing slash, which left its name out.
  QString name = NameText(fileName);
  while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) name.chop(1);
  if (!name.isEmpty()) text += QStringLiteral(" (") + ShownName(QFileInfo(name).fileName()) + QLatin1Char(')');
  return text;
}

bool TBatchForm::RunDriver(TArchiveFile& driver, const std::function<int()>& call,
                           const std::function<void(const TExtractingInfoEx*)>& progress) {
  // The handler stays on the driver after RunDriver returns and holds this form, so the driver
  // must not be run once the form is gone.
  driver.OnProgress = [this, progress](TObject*, int, LPEXTRACTINGINFOEX info, bool& abort) {
    if (progress && info) progress(info);
    // The call runs on the window's own thread, so a click on Cancel arrives only here. FCancel is
    // read afterwards, so that the click counts in this same step.
    QCoreApplication::processEvents();
    abort = FCancel;
  };
  int result = 0;
  try {
    result = call();
  } catch (const std::exception& e) {
    FErrors << QString::fromLocal8Bit(e.what());
    return false;
  }
  // Tested before the result: a cancelled call is false even if the driver returned 0, and it adds
  // no error text.
  if (FCancel) return false;
  if (result == 0) return true;
  // FErrors may already hold texts of the same item. Comparing with the earlier count shows
  // whether this call added an "ERROR" line; if not, the bare result code is logged, so a failure
  // always leaves a text.
  const auto before = FErrors.size();
  for (const QString& l : QString::fromStdString(driver.GetOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (l.startsWith(QLatin1String("ERROR"))) FErrors << l.trimmed();
  if (FErrors.size() == before) FErrors << QStringLiteral("7-Zip: ") + QString::number(result);
  return false;
}

}  // namespace qp
