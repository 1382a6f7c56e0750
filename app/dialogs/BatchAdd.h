// The batch compressor ("Batch Compressor"): every file (or folder) of a list packed into an
// archive of its own, all of one format and compression, in one output folder, with a log
// line per archive. One item that fails is logged and the batch goes on; a cancelled item
// leaves no archive behind.
#pragma once

#include <QStringList>
#include <memory>

#include "common/UnicodeForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class TCompBase;

namespace qp {

class TBatchList;
class TFormCenter;

class TfrmBatchAdd : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmBatchAdd(QWidget* parent = nullptr);
  ~TfrmBatchAdd() override;

  TBatchList* List;
  QListWidget* box;
  QPushButton *btnAdd, *btnAddFolder, *btnRemove, *btnComp, *btnClose, *btnCancel;
  QComboBox *cboArctype, *cboComp;
  QLineEdit* edtOutput;
  QToolButton* btnBrowse;
  QListWidget* lbLog;
  QStatusBar* stbStatus;
  QLabel* lblStatus;
  QProgressBar* pbrAll;
  TFormCenter* FormCenter1;

  // Positions of cboArctype.
  enum TBatchFormat { bfBH, bfCAB, bfLHA, bfTAR, bfZIP, bf7Z, bfJAR };

  // Typed faces for the caller and tests.
  int addPaths(const QStringList& paths);  // rows added (duplicates and missing paths skipped)
  QStringList paths() const;
  void setOutputFolder(const QString& folder);
  void setFormat(int format, int compression = -1);  // -1: the format's default entry
  QStringList log() const;
  // The archive an item becomes: output folder + the item's name + the extension.
  QString ArchiveNameFor(const QString& item) const;
  QString Extension() const;  // of the chosen format and compression (".zip", ".tgz", ...)

  void cboArctypeChange();
  void btnAddClick();
  void btnAddFolderClick();
  void btnBrowseClick();
  void btnCompClick();
  void btnCancelClick();

 signals:
  // An item of the batch begins (index in the list).
  void ItemStarted(int index, const QString& item);

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  enum TOutcome { ocDone, ocFailed, ocCancelled };
  TOutcome CompressOne(const QString& item, const QString& archive);
  TOutcome CompressWithWriter(const QString& item, const QString& archive);
  TOutcome CompressSevenZip(const QString& item, const QString& archive);
  // The row of the table of formats that the chosen entry writes ("zip", "tar.gz", ...).
  QString WriterRow() const;
  void SetRunning(bool running);
  void Log(const QString& archive, const QString& text);

  bool FCancel = false;
  bool FRunning = false;
  TCompBase* FWriter = nullptr;  // the writer at work (for Cancel)
  QStringList FErrors;           // error texts of the item at work
};

}  // namespace qp
