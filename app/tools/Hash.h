// The checksum tool ("Checksum Tool"): digest of a file, saved to a checksum file, and a file
// verified against a checksum file.
#pragma once

#include "common/UnicodeForm.h"
#include "filetools/ChecksumFile.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace qp {
class TFormCenter;
}

namespace qp::tools {

// The file's size, -1 when there is no such file.
int64_t FindFileSize(const std::string& Path);

class TfrmHash : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmHash(QWidget* Parent = nullptr);

  QTabWidget* Page;
  QWidget *tbHash, *tbVerify;
  QLineEdit* boxInputFile;
  QToolButton* btnBrowseFiles;
  QComboBox* cboAlgo;
  QPushButton* btnHash;
  QLineEdit* edtOutput;
  QPushButton *btnSave, *btnClip, *Button1;
  QProgressBar* Bar;
  QLineEdit* edtMD5;
  QToolButton* SpeedButton1;
  QPushButton* btnVerify;
  QLabel *lblMd5, *lblMd52;
  QPushButton* Button2;
  QProgressBar* Bar2;
  TFormCenter* FormCenter1;

  void btnHashClick();
  void btnSaveClick();
  void btnClipClick();
  void btnVerifyClick();
  void btnBrowseFilesClick();
  void SpeedButton1Click();

 protected:
  void showEvent(QShowEvent* E) override;
  void done(int R) override;

 private:
  // Digest with the page's bar; raises EToolError when the file cannot be read.
  std::string Digest(const std::string& Path, TChecksumAlgo Algo, QProgressBar* B);
  bool FBusy = false;
  // Set when the window closes during a digest; the digest stops at its next message round.
  bool FCancel = false;
  struct TDigestCancelled {};
  // What the output shows: the digest, its algorithm and the file it belongs to.
  TChecksumAlgo FOutputAlgo = TChecksumAlgo::MD5;
  std::string FOutputFile;
};

}  // namespace qp::tools
