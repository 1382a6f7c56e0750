// What the two batch dialogs share: the list (one row per file with its icon, name, size and
// folder, each full path listed once, in the order added; the hidden "box" holds the full
// paths), the log of the items, the status bar and Cancel.
#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "common/UnicodeForm.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class TArchiveFile;
class TZipCommon;
struct TExtractingInfoEx;

namespace qp {

class TBatchList : public QTreeWidget {
  Q_OBJECT
 public:
  // Rows come and go together with their paths in `box`.
  TBatchList(QListWidget* box, QWidget* parent);

  // Lists a file (or, where folders are allowed, a folder); false when it is missing, a
  // folder that is not allowed, or listed already.
  bool AddPath(const QString& path);
  int AddPaths(const QStringList& paths);
  QStringList Paths() const;
  void RemoveSelected();
  void ClearAll();

  // Folders are taken by AddPath and from drops (batch compression of folders).
  bool AllowFolders = false;
  // Files dropped from the file manager are listed (batch compression).
  void AcceptFileDrops(bool on);

 signals:
  void PathsDropped(int added);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QListWidget* box_;
};

class TBatchForm : public TUnicodeform {
  Q_OBJECT
 public:
  QListWidget* box;
  TBatchList* List;
  QListWidget* lbLog;
  QStatusBar* stbStatus;
  QLabel* lblStatus;
  QPushButton* btnCancel;

  // The log lines of the last run ("name: result").
  QStringList log() const;

  // Stops the run: the item at work is taken back, the items after it are not begun.
  void btnCancelClick();

 protected:
  // Makes the shared controls; `folders`: the list takes folders too.
  TBatchForm(QWidget* parent, bool folders);

  void Log(const QString& item, const QString& text);
  // The folder picker; empty when cancelled.
  QString AskFolder();
  // Cancel is the only button while a run lasts.
  void SetRunning(bool running, std::initializer_list<QWidget*> controls);
  // An engine error event as a log text: the message, its detail and the file's name.
  static QString EngineErrorText(const std::string& fileName, const std::string& ext, int code);
  // Runs a call of the 7-Zip driver (set-up included) with Cancel and the window alive; false
  // when it failed (its errors in FErrors) or was cancelled.
  bool RunDriver(TArchiveFile& driver, const std::function<int()>& call,
                 const std::function<void(const TExtractingInfoEx*)>& progress = {});

  // Tab walks `order` (the controls as they read, top to bottom and left to right); each
  // showing starts in the first of them.
  void SetReadingOrder(const QList<QWidget*>& order);
  void showEvent(QShowEvent* e) override;

  // Closing during a run asks the run to stop; the run's end closes the dialog.
  void done(int r) override;

  bool FCancel = false;
  bool FRunning = false;
  QStringList FErrors;             // error texts of the item at work
  TZipCommon* FWork = nullptr;     // the reader or writer at work

 private:
  QWidget* firstField_ = nullptr;
};

}  // namespace qp
