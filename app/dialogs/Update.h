// The update check: compares the installed version with the one on the maker's information
// page and downloads the published file to a name the user chooses (TfrmUpdate); the
// download's progress with a Cancel button (TfrmDl). The downloaded file is never started.
#pragma once

#include <QString>
#include <functional>

#include "common/UnicodeForm.h"
#include "filetools/WebUpdate.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qp {

class TFormCenter;

class TfrmDl : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmDl(QWidget* parent = nullptr);

  QProgressBar* ProgressBar;
  QLabel* lbl_File;
  QPushButton* btnCancel;
  TFormCenter* FormCenter1;

  void btnCancelClick();
  // Called by Cancel; the update window sets it to stop its transfer.
  std::function<void()> OnCancel;

 protected:
  void reject() override { btnCancelClick(); }
};

class TfrmUpdate : public TUnicodeform {
  Q_OBJECT
 public:
  explicit TfrmUpdate(QWidget* parent = nullptr);

  QLabel *lblYourVersionCaption, *lblWebVersionCaption;
  QLabel *lbl_YourVersion, *lbl_WebVersion, *lblInfo;
  QPushButton *btn_Update, *btnDl, *btn_Exit;
  TFormCenter* FormCenter1;
  TfrmDl* frmDl;

  // The update component: its page address comes from [Update] Host and Page.
  tools::TWebUpdate& WebUpdate() { return web_; }
  static QString InformationPageUrl();
  // Set by the download window's Cancel (and by a cancelled file choice).
  bool CancelRequested() const { return cancel_; }

  void btn_UpdateClick();
  void btnDlClick();
  void btn_ExitClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  tools::TWebUpdate web_;
  bool cancel_ = false;
  bool downloading_ = false;
};

}  // namespace qp
