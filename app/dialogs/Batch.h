// The batch extractor ("Batch Extractor"): a list of archives extracted one after another,
// each into a folder named after it or all into one folder, with a log line per archive.
// One archive that fails is logged and the batch goes on; a cancelled archive leaves
// nothing it had begun to write.
#pragma once

#include <QStringList>
#include <memory>

#include "app/dialogs/BatchList.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class TArcDir;
class TUnBase;

namespace qp {

class TFormCenter;

class TfrmBatch : public TBatchForm {
  Q_OBJECT
 public:
  explicit TfrmBatch(QWidget* parent = nullptr);
  ~TfrmBatch() override;

  QPushButton *btnAdd, *btnRemove, *btnExtract, *btnClose;
  QGroupBox* gbOutput;
  QRadioButton *rbSubFolder, *rbCustom;
  QLineEdit* edtExtract;
  QToolButton* btnBrowse;
  QGroupBox* gbOptions;
  QCheckBox *ckbFolder, *ckbOverwrite;
  QProgressBar* ProgressBar2;
  TFormCenter* FormCenter1;
  std::unique_ptr<TArcDir> ArcDir1;

  // Typed faces for the caller and tests.
  int addArchives(const QStringList& paths);  // rows added (duplicates and missing files skipped)
  QStringList archives() const;
  void setOutputFolder(const QString& folder);  // "Extract to:" that folder
  // The folder an archive goes to under "Extract to filename\subfolder".
  static QString SubFolderOf(const QString& archive);

  void btnAddClick();
  void btnBrowseClick();
  void btnExtractClick();

 signals:
  // An archive of the batch begins (index in the list).
  void ArchiveStarted(int index, const QString& archive);

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  enum TOutcome { ocDone, ocFailed, ocSkipped, ocCancelled };
  TOutcome ExtractOne(const QString& archive);
  TOutcome ExtractWithReader(TUnBase& reader, const QString& archive, const QString& folder);
  TOutcome ExtractSevenZip(const QString& archive, const QString& folder);
  void ConnectReader(TUnBase& reader);
  void SetRunning(bool running);
  void Status(const QString& text);

  QString FArchive;            // the archive at work
  int FFailedEntries = 0;
};

}  // namespace qp
