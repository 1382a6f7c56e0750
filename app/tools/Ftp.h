// FTP upload: the upload window (profile choice, source and destination), the profile
// editor and the small progress window.
#pragma once

#include <QDateTime>
#include <memory>

#include "app/tools/FtpProfiles.h"
#include "common/UnicodeForm.h"
#include "filetools/FtpClient.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qp {
class TFormCenter;
class TPathLabel;
}  // namespace qp

namespace qp::tools {

// 1 while the backup wizard drives the upload window.
extern int UploadFromBackup;
// KB/s of the running upload.
extern double FtpUploadSpeed;
// Uploads of this size or more are refused.
inline constexpr int64_t kMaxUploadSize = int64_t(1) << 31;

// "<St0254> hh:mm:ss" of the time left, seconds counted in 16 bits as the original did.
QString RemainingText(int64_t Max, int64_t Count, double SpeedKBs);
// "0.00 KB/s".
QString SpeedText(double SpeedKBs);

class TfrmFtpConfig : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmFtpConfig(QWidget* Parent = nullptr);
  QLineEdit *edtName, *edtHost, *edtPort, *edtUser, *edtPwd, *edtFolder;
  QCheckBox *ckbAno, *ckbPassive;
  QPushButton *btnSave, *btnCancel, *btnHelp;
  TFormCenter* FormCenter1;

  // The design values: a new profile.
  void ResetFields(const QString& Name);
  void Fill(const TFtpProfile& Profile);
  TFtpProfile Profile() const;

  void btnSaveClick();
  void ckbAnoClick();
};

class TfrmUpload : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmUpload(QWidget* Parent = nullptr);
  TPathLabel* lblFilename;
  QProgressBar* ProgressBar1;
  QLabel *lblSpeed, *lblleft;
  QPushButton* btnCancel;
  TFormCenter* FormCenter1;
  QString SourcePath;
  std::function<void()> OnCancel;

  // Escape and the title bar's close stop the upload as Cancel does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* E) override;
};

class TfrmFtp : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmFtp(QWidget* Parent = nullptr);
  ~TfrmFtp() override;

  QComboBox* cboName;
  QPushButton *btnNew, *btnEdit, *btnDelete;
  QLineEdit *edtSource, *edtDest;
  QPushButton *btnUpload, *btnCancel, *btnHelp;
  TFormCenter* FormCenter1;
  TfrmFtpConfig* Editor;
  TfrmUpload* UploadWindow;

  // Set by the backup wizard before it drives the window (UploadFromBackup = 1).
  QString BackupSource;
  QString BackupProfile;

  int UploadCancelled = 0;
  QDateTime TransferStart;
  // Whether the last upload reached the server complete.
  bool LastUploadOk = false;

  void FormActivate();
  void PrepareUpload();
  // Configures the client from the chosen profile; false for a line that is not a profile.
  bool ApplyProfile(TFtpClient& Client);
  void DeleteProfile();
  void IndyError(const TFtpError& Error);

  void btnNewClick();
  void btnEditClick();
  void btnDeleteClick();
  void btnUploadClick();
  void btnCancelClick();
  // Escape and the title bar's close are Cancel: during an upload they stop it.
  void reject() override;

  // The client of the running upload (tests watch it); null between uploads.
  TFtpClient* Client() const { return FClient.get(); }

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  void ReloadLists();
  void WorkBegin(int64_t Max);
  void Work(int64_t Count);
  void WorkEnd();
  std::unique_ptr<TFtpClient> FClient;
  bool FBusy = false;
  bool FCancelRequested = false;  // the window's Cancel during the running upload
};

}  // namespace qp::tools
