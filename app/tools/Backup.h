// The backup wizard ("Quillpack Script Wizard") and its filter dialog ("Backup Filters").
#pragma once

#include <QStringList>
#include <memory>

#include "app/tools/BackupScript.h"
#include "common/MainState.h"
#include "common/UnicodeForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TZip;

namespace qp {
class TFormCenter;
class TPathLabel;
}  // namespace qp

namespace qp::tools {

// A script whose password is kept in a keyring that does not hold it.
inline constexpr const char* kBackupPasswordMissing =
    "The password of this backup script is not in the keyring (was the script moved?). Enter it again "
    "in the backup wizard.";


class TfrmFtp;

// Process-wide state of the wizard (the script, command-line and silent flags are the main
// window's: BackupScriptPath, BackupFromCommandLine, BackupRunSilent in common/MainState.h).
extern QString BackupArchiveName;
extern bool BackupDiskPrompted;

class TfrmFilter : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmFilter(QWidget* Parent = nullptr);
  QRadioButton *rbInclude, *rbExclude;
  QListWidget* FList;
  QLineEdit* edtFilter;
  QPushButton *btnAdd, *btnDel, *btnClose;
  TFormCenter* FormCenter1;
  QStringList Masks() const;
  void btnAddClick();
  void btnDelClick();
};

// What the overview page shows for a script.
QString BackupOverviewText(const QString& ScriptPath, const QString& ArchiveShown, const TBackupScript& Script,
                           bool FtpTicked);

class TfrmBackup : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmBackup(QWidget* Parent = nullptr);
  ~TfrmBackup() override;

  QStackedWidget* Wiz;
  // page 0
  QLineEdit* edtArcFile;
  QToolButton* btnOutputPath;
  QListWidget* lbList;
  QPushButton *btnFilter, *btnAddFiles, *btnAddFolders, *btnRemove;
  // page 1
  QCheckBox* ckbUseComp;
  QComboBox* cbType;
  QCheckBox *ckbPath, *ckbTimestamp, *ckbMessage, *ckbRun, *ckbFtp;
  QComboBox* cboProfile;
  QLabel* lblProfile;
  QCheckBox* ckbPassword;
  QLabel* lblPassword;
  QLineEdit* edtPassword;
  // page 2
  QPlainTextEdit* memBackup;
  // page 3
  QProgressBar* prbArchive;
  QLabel* lblAction;
  TPathLabel* lblFN;
  // buttons
  QPushButton *btnHelp, *btnBack, *btnNext, *btnClose;
  TFormCenter* FormCenter1;
  TfrmFilter* Filter;
  std::unique_ptr<TZip> Zip1;
  int ProgressCounter = 0;
  // The run's outcome: the archive written is valid (and uploaded when asked).
  bool RunSucceeded = false;
  bool RunFinished = false;
  // The upload window the run drives (made on first use).
  TfrmFtp* FtpWindow = nullptr;

  // The controls as a script, and back.
  TBackupScript Script() const;
  void LoadScript(const TBackupScript& S);

  void FormActivate();
  void btnNextClick();
  void btnBackClick();
  void btnCloseClick();
  void WizPageChanged();
  void btnOutputPathClick();
  void btnAddFilesClick();
  void btnAddFoldersClick();
  void btnRemoveClick();
  void btnFilterClick();
  void ckbUseCompClick();
  void ckbPasswordClick();
  void ckbFtpClick();
  // Adds dropped paths (folders with a trailing "/"), duplicates included.
  void DropFiles(const QStringList& Paths);

 protected:
  void showEvent(QShowEvent* E) override;
  // Escape while the writer runs: Close is disabled then, and so is this way out.
  void reject() override;
  void dragEnterEvent(QDragEnterEvent* E) override;
  void dropEvent(QDropEvent* E) override;

 private:
  void WireWriterEvents();
  void NormaliseArchiveName();
  void Run();
  void SaveScript(bool Run);
  // The listed files and folders, each with its bytes (shown with U+FFFD where not UTF-8).
  QStringList Items() const;
  void AddItem(const QString& Path);

  // The first error the writer reported in the running backup (its file and text), and
  // whether a box of the run has shown it already.
  QString RunError;
  bool RunErrorShown = false;
  bool PasswordMissing = false;  // the loaded script's password is not in the keyring
  bool Running = false;          // the writer (or the upload) of a run is at work
};

}  // namespace qp::tools
