/*
 * Asks whether to burn the open archive, copies it to a staging folder and hands that folder to
 * the desktop. The window reaches the system through the functions in DiscBurner(), which find the
 * recorder by parsing the kernel's drive table. BurnStagingFolder is set when a window is made, so
 * StartBurnWizard needs one to have been made before.
 */
#include "app/DiscBurner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/MainHelpers.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/UiTextNames.h"
#include "engine/base/DriverHelpers.h"
#include "platform/launch.h"

namespace qp {

QString BurnStagingFolder;

namespace {

QString CdromInfo() {
  QFile f(QStringLiteral("/proc/sys/dev/cdrom/info"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

// With "drive name: sr1 sr0" and "Can write CD-R: 0 1" the second column is marked and drive
// becomes "/dev/sr0". When no drive can write, drive is left as it was.
bool RecorderFromCdromInfo(const QString& infoText, QString& drive) {
  // Columns: one per drive, in the order of the "drive name:" line.
  QStringList names;
  QList<bool> writes;
  for (const QString& line : infoText.split(QLatin1Char('\n'))) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    const QString key = line.left(colon).trimmed();
    const QStringList values = line.mid(colon + 1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (key == QLatin1String("drive name")) {
      names = values;
      writes = QList<bool>(names.size(), false);
    } else if (key.startsWith(QLatin1String("Can write")) && !key.contains(QLatin1String("MRW")) &&
               !key.contains(QLatin1String("RAM"))) {
      // A row may have more or fewer values than there are drives, so both sizes bound the loop.
      // Rows for MRW and RAM do not reach this point, so those abilities alone do not make a drive
      // a recorder.
      for (int i = 0; i < values.size() && i < writes.size(); ++i)
        if (values[i] == QLatin1String("1")) writes[i] = true;
    }
  }
  for (int i = 0; i < names.size(); ++i)
    if (writes[i]) {
      drive = QStringLiteral("/dev/") + names[i];
      return true;
    }
  return false;
}

TDiscBurner& DiscBurner() {
  // The one instance lives until the program ends, and callers get a reference, so a function
  // replaced in it stays replaced.
  static TDiscBurner b{
      [] { return QFileInfo::exists(QStringLiteral("/proc/sys/dev/cdrom/info")); },
      [](QString& drive) { return RecorderFromCdromInfo(CdromInfo(), drive); },
      [](const QString& folder) { return platform::OpenWithDesktop(folder.toStdString()); },
      [] {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Quillpack/Disc Staging");
      }};
  return b;
}

TfrmDvd::TfrmDvd(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmDvd"));
  setWindowTitle(QStringLiteral("Quillpack"));
  new TFormCenter(this);
  auto* v = new QVBoxLayout(this);
  lblQuestion = new QLabel(QStringLiteral("Copy Archive to CD or DVD Burner?"), this);
  lblQuestion->setObjectName(QStringLiteral("Label1"));
  v->addWidget(lblQuestion);
  auto* row = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("&Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  row->addStretch(1);
  row->addWidget(btnOk);
  row->addWidget(btnCancel);
  v->addLayout(row);
  connect(btnOk, &QPushButton::clicked, this, &TfrmDvd::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmDvd::btnCancelClick);
  BurnStagingFolder = DiscBurner().StagingFolder();
  // The message appears while the window is still being built, before its question is shown.
  if (!DiscBurner().Available()) ShowError(ui::St0236);
}

bool TfrmDvd::GetBurnDriveLetter(QString& drive) {
  try {
    // RecorderDrive is not asked when the service is missing. An exception from either function
    // counts as having no recorder.
    return DiscBurner().Available() && DiscBurner().RecorderDrive(drive);
  } catch (...) {
    return false;
  }
}

bool TfrmDvd::StartBurnWizard() { return DiscBurner().Burn(BurnStagingFolder); }

void TfrmDvd::btnOkClick() {
  QString drive;
  if (GetBurnDriveLetter(drive)) {
    const QString archive = archive_;
    QDir().mkpath(BurnStagingFolder);
    // A copy that failed is said, and no wizard starts for a staging folder without the
    // archive (a No to replacing an older copy is no failure).
    if (!archive.isEmpty() && !ShellCopyFiles(NameBytes(archive), NameBytes(BurnStagingFolder))) {
      ShowError(FillText(kStagingCopyFailed, BurnStagingFolder));
      accept();
      return;
    }
    // The recorder is looked up a second time because the copy may take a while; if the drive has
    // gone by then, nothing is started.
    if (GetBurnDriveLetter(drive)) StartBurnWizard();
  } else {
    ShowError(ui::St0235);
  }
  accept();
}

}  // namespace qp
