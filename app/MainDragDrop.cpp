// Drag and drop: files dropped on the window open an archive (one archive file) or go to the
// drop-add dialog; entries dragged out of the file list are extracted into a new folder of
// the temporary folder at the moment the drop target asks for them, so that it receives
// real files (text/uri-list).
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDrag>
#include <QLineEdit>
#include <QToolButton>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <filesystem>

#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/MultiViewer.h"
#include "common/UiTextNames.h"
#include "engine/base/ScopeExit.h"
#include "engine/detect/ArcType.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "platform/tempfiles.h"

namespace qp {

namespace {

// Archive extensions that open on a single drop.
const char* const kDropArchiveExts[] = {".ACE", ".ARC", ".ARJ", ".BH",  ".BZ",  ".BZ2", ".CAB", ".ENC", ".GZ",  ".HA",
                                        ".JAR", ".LHA", ".LZH", ".MIM", ".PAK", ".PK3", ".PK_", ".RAR", ".TAR", ".TBZ",
                                        ".TGZ", ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZIPX", ".ZOO", ".VOV"};

QString ExtOfPath(const QString& path) {
  const QString file = QFileInfo(path).fileName();
  const int dot = file.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : file.mid(dot);
}

bool InDropTable(const QString& ext) {
  for (const char* e : kDropArchiveExts)
    if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Whether a folder holds a file at any depth (by its bytes: the name need not be UTF-8).
bool HoldsFiles(const QString& folder) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator
           it(NameBytes(folder), std::filesystem::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error))
    if (!it->is_directory(error)) return true;
  return false;
}

bool IsFolder(const QString& path) {
  std::error_code error;
  return std::filesystem::is_directory(NameBytes(path), error);
}

// The local paths of a drop, each with its bytes (a name need not be UTF-8).
QStringList DroppedPaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) paths << LocalPathOf(u);
  return paths;
}

// A stored path (relative, "/" separated) that stays below its folder.
bool SafeRelative(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
  for (const QString& part : name.split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

}  // namespace

// The entries offered to a drop target: extracted when the target first asks for them.
class TfrmMain::TDragMimeData : public QMimeData {
public:
  explicit TDragMimeData(TfrmMain* main) : main_(main) {}
  QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
  bool hasFormat(const QString& mime) const override { return mime == QLatin1String("text/uri-list"); }

protected:
  QVariant retrieveData(const QString& mime, QMetaType type) const override {
    if (mime != QLatin1String("text/uri-list")) return {};
    if (!extracted_) {
      extracted_ = true;
      accepted_ = main_ && main_->DropFileDrop();
    }
    if (!accepted_) return {};
    QList<QUrl> urls;
    // Each file by its bytes: a name that is not UTF-8 reaches the target as the same name.
    for (const QString& f : main_->DropFileList) urls << FileUrlOf(f);
    if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
      QByteArray text;
      for (const QUrl& u : urls) text += u.toEncoded() + "\r\n";
      return text;
    }
    QVariantList list;
    for (const QUrl& u : urls) list << u;
    return list;
  }

private:
  TfrmMain* main_;
  mutable bool extracted_ = false;
  mutable bool accepted_ = false;
};

// The drop and mouse events of the window, the file list and the panes that refuse drops.
class TfrmMain::TDragDropFilter : public QObject {
public:
  TDragDropFilter(TfrmMain* main) : QObject(main), main_(main) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    const bool list = o == main_->elvFiles->Report()->viewport() || o == main_->elvFiles->Icons()->viewport();
    const bool refuse = o == main_->vstTree->viewport() || (main_->ATViewer && main_->ATViewer->isAncestorOf(
                                                                                  qobject_cast<QWidget*>(o)));
    switch (e->type()) {
      case QEvent::DragEnter: {
        auto* d = static_cast<QDragEnterEvent*>(e);
        if (refuse) {
          // Taken, so it goes to no pane behind, and then refused at every move.
          d->setDropAction(Qt::IgnoreAction);
          d->accept();
          return true;
        }
        if (!d->mimeData()->hasUrls()) {
          d->ignore();
          return false;
        }
        d->setDropAction(Qt::CopyAction);
        d->accept();
        return true;
      }
      case QEvent::DragMove: {
        auto* d = static_cast<QDragMoveEvent*>(e);
        if (refuse) {
          d->ignore();
          return true;
        }
        d->setDropAction(Qt::CopyAction);
        d->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (refuse) {
          d->ignore();
          return true;
        }
        if (qp::OperationRunning) {
          d->ignore();
          return true;
        }
        if (list) {
          if (main_->elvFilesOLEDragDrop(d->mimeData())) d->acceptProposedAction();
        } else {
          const QStringList paths = DroppedPaths(d->mimeData());
          if (!paths.isEmpty()) {
            main_->DroppyDrop(paths, true);
            d->acceptProposedAction();
          }
        }
        return true;
      }
      case QEvent::MouseButtonPress:
        if (list) {
          const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
          main_->DragStartX = p.x();
          main_->DragStartY = p.y();
        }
        return false;
      case QEvent::MouseButtonRelease:
        if (list) main_->DragStartX = main_->DragStartY = -1;
        return false;
      case QEvent::MouseMove:
        if (list && !qp::OperationRunning) {
          auto* m = static_cast<QMouseEvent*>(e);
          return main_->elvFilesMouseMove(m->buttons(), m->modifiers(), m->position().toPoint());
        }
        return false;
      default:
        return false;
    }
  }

private:
  TfrmMain* main_;
};

void TfrmMain::InstallDragDrop() {
  TfrmMain* main = this;
  auto* filter = new TDragDropFilter(main);
  dragDropFilter_ = filter;
  main->setAcceptDrops(true);
  main->installEventFilter(filter);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(main->elvFiles->Report()),
                               static_cast<QAbstractItemView*>(main->elvFiles->Icons())}) {
    v->setDragEnabled(false);  // dragging out is ours
    v->viewport()->setAcceptDrops(true);
    v->viewport()->installEventFilter(filter);
  }
  main->vstTree->viewport()->setAcceptDrops(true);
  main->vstTree->viewport()->installEventFilter(filter);
  if (main->ATViewer) {
    main->ATViewer->setAcceptDrops(true);
    main->ATViewer->installEventFilter(filter);
  }
}

// ---- drops onto the window -----------------------------------------------------------------

void TfrmMain::DroppyDrop(const QStringList& paths, bool windowDrop) {
  auto* drop = DialogAs<TDropAddDialog>(StartForm(QStringLiteral("TfrmDropAdd")));
  if (drop) drop->clearPaths();
  // Files of our own temporary folder are entries just dragged out of this window.
  const QString own = AddBackslashW(QDir::cleanPath(TempFolder));
  int queued = 0;
  for (const QString& path : paths) {
    // Whether the dropped file is an archive by its content.
    const bool archiveType = IsArchiveType(doc_->ProbeArchive(NameBytes(path)));
    // One archive dropped alone is opened in place of the open one.
    if (paths.size() == 1) {
      const QString ext = ExtOfPath(path);
      const bool sevenZip = IsSevenZipArchive(path);
      if (sevenZip || (ext == QLatin1String(".exe") && archiveType) || (InDropTable(ext) && archiveType)) {
        actClose2Execute();
        EmptyFolderTree();
        NodeHolder.clear();
        edtPath->clear();
        UpdatePathBarButtons(edtPath, btnPath);
        FolderFilterActive = false;
        SelectedTreeFolder.clear();
        RefreshList(AbsoluteName(path));
        if (!sevenZip && !(ext == QLatin1String(".exe"))) {
          BigArchiveCheck();
          if (doc_->ArcDir1->ArcType() == atZip) {
            QAction* sig = Act(QStringLiteral("actSig"));
            sig->setEnabled(true);
            SignatureCheckRunning = true;
            sig->trigger();
            SignatureCheckRunning = false;
          }
        }
        return;
      }
    }
    if (QDir::cleanPath(path).startsWith(own)) continue;
    // Everything else goes to the drop-add dialog; a folder with files as "folder/*".
    QString item = path;
    if (!(windowDrop && !ExtOfPath(path).isEmpty()) && IsFolder(path)) {
      item = RemoveBackslashW(path);
      if (HoldsFiles(path)) item += QStringLiteral("/*");
    }
    if (drop) drop->addItem(item, path);
    ++queued;
  }
  if (queued == 0) return;
  // A solid 7z archive takes nothing more; an archive that cannot be updated neither.
  if (doc_->SevenZipSolidState == 1 && IsSevenZipArchive(OpenArchiveName())) {
    ShowError(ui::St0124);
  } else if (OpenArchiveName().isEmpty() || Act(QStringLiteral("actAdd"))->isEnabled()) {
    DropTimer->start();
  } else {
    ShowError(ui::St0030);
  }
}

bool TfrmMain::elvFilesOLEDragDrop(const QMimeData* mime) {
  const QStringList paths = DroppedPaths(mime);
  if (paths.isEmpty()) return false;
  DroppyDrop(paths, false);
  return true;
}

void TfrmMain::DropTimerTimer() {
  DropTimer->stop();
  if (auto* d = qobject_cast<QDialog*>(StartForm(QStringLiteral("TfrmDropAdd")))) ExecModal(d);
}

// ---- dragging entries out ------------------------------------------------------------------

bool TfrmMain::elvFilesMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& pos) {
  // A drag starts from a press on the list, moved at least 10 pixels without a modifier.
  if (DragStartX < 0 || DragStartY < 0) return false;
  if (buttons != Qt::LeftButton && buttons != Qt::RightButton) return false;
  if (modifiers != Qt::NoModifier) return false;
  if (std::abs(pos.x() - DragStartX) < 10 && std::abs(pos.y() - DragStartY) < 10) return false;
  const QList<int> selected = elvFiles->SelectedRows();
  if (selected.isEmpty()) return false;
  DragStartX = DragStartY = -1;
  // A folder of its own for this drag (nobody else can have made it).
  DragTempFolder = NameText(platform::CreateTempFolderIn(NameBytes(RemoveBackslashW(TempFolder)), "QP_"));
  if (DragTempFolder.isEmpty()) return true;
  if (!TempItems.contains(DragTempFolder)) TempItems.append(DragTempFolder);
  // The selected entries as paths below the folder the path bar shows.
  DropFileList.clear();
  QString shown = edtPath->text();
  while (shown.startsWith(QLatin1Char('/'))) shown.remove(0, 1);
  if (!shown.isEmpty() && !shown.endsWith(QLatin1Char('/'))) shown += QLatin1Char('/');
  for (int r : selected) {
    const TZipData* row = elvFiles->Model()->Row(r);
    const QString rel = row->IsFolderRow() ? shown + row->Name : row->StoredName;
    // A name that would lead out of the drag folder is never offered (nor its folder made).
    if (rel.endsWith(QLatin1Char('/')) || !SafeRelative(rel)) continue;
    const QString target = DragTempFolder + QLatin1Char('/') + rel;
    DropFileList.append(target);
    // The folders by their bytes, as the extraction writes them.
    std::error_code error;
    std::filesystem::create_directories(NameBytes(row->IsFolderRow() ? target : QFileInfo(target).path()), error);
  }
  if (!DropFileList.isEmpty()) {
    auto* drag = new QDrag(this);
    drag->setMimeData(new TDragMimeData(this));
    if (seams_.DragExec) seams_.DragExec(drag);
    else drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
  }
  QCoreApplication::processEvents();
  DisplayTotals(elvFiles->SelectedRows().isEmpty() ? 0 : 1);
  return true;
}

bool TfrmMain::DropFileDrop() {
  pnlPreview->setWindowTitle(QStringLiteral("Preview"));
  UpdateViewerControls();
  // The drop target asks for the files: the selection is extracted into the drag's folder.
  const QString archive = OpenArchiveName();
  if (archive.isEmpty() || elvFiles->SelectedRows().isEmpty()) return false;
  bool accepted = true;
  if (!IsSevenZipArchive(archive)) {
    TUnBase* x = EntryExtractor(doc_->ArcDir1->ArcType(), etExtract);
    if (!x) {
      ShowError(ui::St0060);
      return false;
    }
    x->SetArchiveFile(NameBytes(archive));
    x->SetExtractDir(NameBytes(AddBackslashW(DragTempFolder)));
    x->SetUseStoredDirs(true);
    x->SetConfirmOverwrites(false);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    elvFiles->setCursor(Qt::WaitCursor);
    imgShield->hide();
    x->SetPasswords({});
    x->SetCreateStoredDirs(false);
    const QStringList chosen = SelectionToFileSpec();
    ChooseSelectedEntries(*x, chosen);
    if (chosen.isEmpty()) {
      accepted = false;
    } else {
      ApplicationBusy();
      const auto unfilter = OnScopeExit([this] { doc_->EntryWanted = nullptr; });
      try {
        x->Extract();
      } catch (...) {
      }
    }
  } else {
    // A 7z archive goes through the 7-Zip driver.
    elvFiles->setCursor(Qt::WaitCursor);
    SevenZipFileList = SelectionToSevenZipList();
    SevenZipExtractForDrag(archive, true, SevenZipFileList, DragTempFolder);
    SevenZipFileList.clear();
  }
  ProgressBar1->hide();
  if (QAction* out = Act(QStringLiteral("mnuOutput"))) out->setEnabled(true);
  ApplicationWaiting();
  elvFiles->unsetCursor();
  return accepted;
}

}  // namespace qp
