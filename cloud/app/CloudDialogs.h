// The companion's profiles dialog and about box.
#pragma once

#include <QDialog>
#include <QStringList>

#include "common/UnicodeIni.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qp::cloud {

// Works directly on the caller's settings: Save and Delete take effect at once, and Close only
// ends the dialog.
class TfrmConf : public QDialog {
 public:
  TfrmConf(TUnicodeIniFile& Settings, QWidget* MainWindow);
  // Typed access for the window and the tests.
  QStringList Profiles() const;
  QString CurrentProfile() const;
  void SetCurrentProfile(const QString& Section);
  QString ProfileName() const;
  void SetProfileName(const QString& Name);
  QString Provider() const;
  void SetProvider(const QString& Provider);  // "Box", "Dropbox", "Google Drive", "OneDrive"
  bool DetailsEnabled() const;

  void btnNewClick();
  void btnSaveClick();
  void btnDeleteClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FillProfiles(bool Sorted);
  void DetailsIdle();
  // A reference, not a copy: the settings object must outlive the dialog.
  TUnicodeIniFile& FSettings;
  // May be null; the dialog is then not moved.
  QWidget* FMain;
  QComboBox* cboProfile;
  QComboBox* cboProvider;
  QLineEdit* edtName;
  QLabel* lblName;
  QLabel* lblProvider;
  QPushButton* btnSave;
};

class TfrmAbout : public QDialog {
 public:
  explicit TfrmAbout(QWidget* MainWindow);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* FMain;
};

// Dialog must already have its final size. Neither coordinate of the result is below 1, also when
// MainWindow stands partly off the screen.
void CenterOver(QWidget* Dialog, QWidget* MainWindow);

}  // namespace qp::cloud
