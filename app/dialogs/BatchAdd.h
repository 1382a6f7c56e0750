// The batch compressor ("Batch Compressor"): every file (or folder) of a list packed into an
// archive of its own, all of one format and compression, in one output folder, with a log
// line per archive. One item that fails is logged and the batch goes on; a cancelled item
// leaves no archive behind.
#pragma once

#include <QStringList>
#include <memory>

#include "app/dialogs/BatchList.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class TCompBase;

namespace qp {

class TFormCenter;

class TfrmBatchAdd : public TBatchForm {
  Q_OBJECT
 public:
  explicit TfrmBatchAdd(QWidget* parent = nullptr);
  ~TfrmBatchAdd() override;

  QPushButton *btnAdd, *btnAddFolder, *btnRemove, *btnComp, *btnClose;
  QComboBox *cboArctype, *cboComp;
  QLineEdit* edtOutput;
  QToolButton* btnBrowse;
  QProgressBar* pbrAll;
  TFormCenter* FormCenter1;

  // Positions of cboArctype.
  enum TBatchFormat { bfBH, bfCAB, bfLHA, bfTAR, bfZIP, bf7Z, bfJAR };

  // Typed faces for the caller and tests.
  int addPaths(const QStringList& paths);  // rows added (duplicates and missing paths skipped)
  QStringList paths() const;
  void setOutputFolder(const QString& folder);
  void setFormat(int format, int compression = -1);  // -1: the format's default entry
  // The archive an item becomes: output folder + the item's name + the extension.
  QString ArchiveNameFor(const QString& item) const;
  QString Extension() const;  // of the chosen format and compression (".zip", ".tgz", ...)

  void cboArctypeChange();
  void btnAddClick();
  void btnAddFolderClick();
  void btnBrowseClick();
  void btnCompClick();

 signals:
  // An item of the batch begins (index in the list).
  void ItemStarted(int index, const QString& item);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  enum TOutcome { ocDone, ocFailed, ocCancelled };
  TOutcome CompressOne(const QString& item, const QString& archive);
  TOutcome CompressWithWriter(const QString& item, const QString& archive);
  TOutcome CompressSevenZip(const QString& item, const QString& archive);
  // The row of the table of formats that the chosen entry writes ("zip", "tar.gz", ...).
  QString WriterRow() const;
  void SetRunning(bool running);

};

}  // namespace qp
