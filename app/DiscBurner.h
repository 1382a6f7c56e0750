// The disc window: copies the open archive into the disc staging folder and hands that
// folder to the desktop, whose burning program writes it. There is no burning service of the
// system here: a recorder is a drive the kernel reports as able to write discs
// (/proc/sys/dev/cdrom/info), the staging folder is "Disc Staging" in the program's data
// folder, and "burning" opens the staging folder with the desktop's handler.
#pragma once

#include <functional>

#include "common/UnicodeForm.h"

class QLabel;
class QPushButton;

namespace qp {

// The staging folder, taken when the window is made.
extern QString BurnStagingFolder;

// The recorder query and the burn start; tests replace them.
struct TDiscBurner {
  // Whether the burning service exists (the window shows St0236 when not).
  std::function<bool()> Available;
  // Whether a recorder exists, and its drive text.
  std::function<bool(QString& drive)> RecorderDrive;
  // Starts writing the staging folder.
  std::function<bool(const QString& stagingFolder)> Burn;
  std::function<QString()> StagingFolder;
};
TDiscBurner& DiscBurner();

// The kernel's list of optical drives: the first drive that can write a disc.
bool RecorderFromCdromInfo(const QString& infoText, QString& drive);

class TfrmDvd : public TUnicodeform {
  Q_OBJECT
public:
  explicit TfrmDvd(QWidget* parent = nullptr);

  QLabel* lblQuestion;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  static bool GetBurnDriveLetter(QString& drive);
  static bool StartBurnWizard();
  // The archive to burn (the window's open archive).
  void SetArchive(const QString& archive) { archive_ = archive; }
  void btnOkClick();
  void btnCancelClick() { reject(); }

private:
  QString archive_;
};

}  // namespace qp
