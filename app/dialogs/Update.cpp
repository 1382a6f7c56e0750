/*
 * Checks for a newer version of the program and downloads it. TfrmUpdate holds the component web_,
 * whose callbacks write the results into the window, ask for the target file and move the progress
 * bar; TfrmDl is a child window that shows the transfer and reports Cancel through a hook.
 * Download becomes available only after a check has found an update. The transfer runs inside
 * btnDlClick, and the events handled during OnDownload let the buttons work meanwhile, with
 * cancel_ and downloading_ carrying the state between the handlers.
 */
#include "app/dialogs/Update.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/About.h"
#include "app/dialogs/DialogCommon.h"
#include "app/dialogs/Properties.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UnicodeIni.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

namespace {

// No title-bar buttons: the windows close through their own buttons.
constexpr Qt::WindowFlags kNoTitleButtons = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Programs built here are named ".run" where the original offered ".exe".
const char* const kDefaultClientName = "qpsetup.run";
const char* const kSaveFilter = "Executable Files (*.run);;Zip Files (*.zip);;All Files (*)";

}  // namespace

TfrmDl::TfrmDl(QWidget* parent) : TUnicodeform(parent, kNoTitleButtons) {
  setObjectName(QStringLiteral("frmDl"));
  setWindowTitle(QStringLiteral("Download Update"));
  FormCenter1 = new TFormCenter(this);
  ProgressBar = Named<QProgressBar>(this, "ProgressBar");
  ProgressBar->setTextVisible(false);
  lbl_File = Named<QLabel>(this, "lbl_File", QStringLiteral("0"));
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  auto* v = new QVBoxLayout(this);
  v->addWidget(ProgressBar);
  v->addWidget(lbl_File);
  auto* h = new QHBoxLayout;
  h->addStretch();
  h->addWidget(btnCancel);
  v->addLayout(h);
  setMinimumWidth(360);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmDl::btnCancelClick);
}

void TfrmDl::btnCancelClick() {
  // The hook may be empty, since this form can also be created alone through the registry. It only
  // requests the stop: the transfer may still be running when the window disappears.
  if (OnCancel) OnCancel();
  hide();
}

TfrmUpdate::TfrmUpdate(QWidget* parent) : TUnicodeform(parent, kNoTitleButtons) {
  setObjectName(QStringLiteral("frmUpdate"));
  setWindowTitle(QStringLiteral("Quillpack Update"));
  FormCenter1 = new TFormCenter(this);
  lblYourVersionCaption = Named<QLabel>(this, "lblYourVersionCaption", QStringLiteral("Installed Version:"));
  lblWebVersionCaption = Named<QLabel>(this, "lblWebVersionCaption", QStringLiteral("Latest Version:"));
  lbl_YourVersion = Named<QLabel>(this, "lbl_YourVersion");
  lbl_WebVersion = Named<QLabel>(this, "lbl_WebVersion");
  lblInfo = Named<QLabel>(this, "lblInfo");
  lblInfo->setWordWrap(true);
  btn_Update = Button(this, "btn_Update", QStringLiteral("Check now"));
  btnDl = Button(this, "btnDl", QStringLiteral("Download now"));
  btn_Exit = Button(this, "btn_Exit", QStringLiteral("Close"));
  // OnUpdateAvailable enables this button, and each new check disables it again first.
  btnDl->setEnabled(false);
  btn_Update->setDefault(true);

  auto* grid = new QGridLayout;
  grid->addWidget(lblYourVersionCaption, 0, 0);
  grid->addWidget(lbl_YourVersion, 0, 1);
  grid->addWidget(lblWebVersionCaption, 1, 0);
  grid->addWidget(lbl_WebVersion, 1, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_Update);
  buttons->addWidget(btnDl);
  buttons->addStretch();
  buttons->addWidget(btn_Exit);
  auto* v = new QVBoxLayout(this);
  v->addLayout(grid);
  v->addWidget(lblInfo);
  v->addLayout(buttons);
  setMinimumWidth(380);

  frmDl = new TfrmDl(this);
  // cancel_ records the user's wish for btnDlClick to read afterwards, while web_.Cancel() passes
  // it to the component.
  frmDl->OnCancel = [this] {
    cancel_ = true;
    web_.Cancel();
  };

  web_.InstalledVersion = GetExeFileVersion().toStdString();
  web_.OnBeforeGetInfo = [this] { lblInfo->setText(ui::St0292); };
  web_.OnAfterGetInfo = [this] {
    lbl_YourVersion->setText(QString::fromStdString(web_.InstalledVersion));
    lbl_WebVersion->setText(QString::fromStdString(web_.PublishedVersion()));
  };
  web_.OnDownloadError = [this] { lblInfo->setText(ui::St0287); };
  web_.OnNoUpdateFound = [this] { lblInfo->setText(ui::St0289); };
  web_.OnUpdateAvailable = [this] {
    lblInfo->setText(ui::St0290);
    btnDl->setEnabled(true);
    btnDl->setFocus();
  };
  // The name comes in as a suggestion, possibly empty, and goes out as the full path chosen. False
  // means that the user gave up, and the name is then unchanged.
  web_.OnGetClientFileName = [this](std::string& name) {
    QFileDialog save(this);
    save.setOption(QFileDialog::DontUseNativeDialog);
    // The overwrite question is the component's own, worded as the program words it.
    save.setOption(QFileDialog::DontConfirmOverwrite);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setFileMode(QFileDialog::AnyFile);
    save.setNameFilter(QString::fromLatin1(kSaveFilter));
    // A name typed without an extension gets this one: "setup" becomes "setup.run".
    save.setDefaultSuffix(QStringLiteral("run"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The home folder serves when the download folder does not exist.
    save.setDirectory(QDir(folder).exists() ? folder : QDir::homePath());
    save.selectFile(name.empty() ? QString::fromLatin1(kDefaultClientName) : QString::fromStdString(name));
    if (ExecModal(&save) != QDialog::Accepted || save.selectedFiles().isEmpty()) return false;
    name = QDir::cleanPath(save.selectedFiles().first()).toStdString();
    return true;
  };
  web_.OnClientFileExists = [](const std::string& name) {
    // The copy is needed because replace() changes the string in place, and St0291 must keep its
    // "%s" for the next question.
    return AskYesNo(QString(ui::St0291).replace(QStringLiteral("%s"), QString::fromStdString(name))) ==
           QMessageBox::Yes;
  };
  web_.OnDownload = [this](int64_t received, int64_t total) {
    // Counts past 2 GiB are shown in KiB on the bar.
    const int shift = total > INT32_MAX ? 10 : 0;
    // A total of 3 GiB is 3,221,225,472 and too large for the bar's int; shifted by 10 it is
    // 3,145,728. With an unknown total of 0 the maximum set by btnDlClick stays.
    if (total > 0) frmDl->ProgressBar->setMaximum(static_cast<int>(total >> shift));
    frmDl->ProgressBar->setValue(static_cast<int>(std::min(received, std::max<int64_t>(total, received)) >> shift));
    frmDl->lbl_File->setText(ui::St0288 + QLatin1Char(' ') + FormatByteCount(received));
    // Download holds the thread until it ends, so this is where the bar is repainted and a click
    // on Cancel or Close is handled.
    QApplication::processEvents();
  };

  connect(btn_Update, &QPushButton::clicked, this, &TfrmUpdate::btn_UpdateClick);
  connect(btnDl, &QPushButton::clicked, this, &TfrmUpdate::btnDlClick);
  connect(btn_Exit, &QPushButton::clicked, this, &TfrmUpdate::btn_ExitClick);
}

// The settings may replace host and page, each with the built-in value as its default, but the
// scheme is always https. A page "a.htm" becomes "/a.htm" and an empty one "/", so that host and
// page cannot run together.
QString TfrmUpdate::InformationPageUrl() {
  std::string host = "quillpack.example.org", page = "/update/updateus.htm";
  if (SettingsIni) {
    host = SettingsIni->ReadString("Update", "Host", host);
    page = SettingsIni->ReadString("Update", "Page", page);
  }
  if (page.empty() || page[0] != '/') page.insert(page.begin(), '/');
  return QStringLiteral("https://") + QString::fromStdString(host) + QString::fromStdString(page);
}

void TfrmUpdate::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  lbl_YourVersion->setText(QString::fromStdString(web_.InstalledVersion));
}

void TfrmUpdate::btn_UpdateClick() {
  lblInfo->setText(ui::St0286);
  // CheckForUpdate keeps the event loop waiting, so the text is painted at once; setText alone
  // would only schedule it.
  lblInfo->repaint();
  btnDl->setEnabled(false);
  // The address is built anew for each check, so changed settings count without reopening the
  // window.
  web_.ProductInfoUrl = InformationPageUrl().toStdString();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  web_.CheckForUpdate();
  QApplication::restoreOverrideCursor();
}

void TfrmUpdate::btnDlClick() {
  // A cancel from an earlier download must not mark this one as cancelled.
  cancel_ = false;
  frmDl->lbl_File->setText(QStringLiteral("0"));
  // The last transfer may have left another maximum, and OnDownload sets a new one only when the
  // total is known.
  frmDl->ProgressBar->setMaximum(100);
  frmDl->ProgressBar->setValue(0);
  frmDl->show();
  frmDl->raise();
  downloading_ = true;
  const bool ok = web_.Download();
  // The component can also report a cancel that did not come through frmDl.
  if (web_.Cancelled()) cancel_ = true;
  // Cancel takes precedence over success. A plain failure writes nothing here, so a message set by
  // OnDownloadError stays visible.
  if (cancel_)
    lblInfo->setText(ui::St0294);
  else if (ok)
    lblInfo->setText(ui::St0293);
  frmDl->hide();
  downloading_ = false;
}

// During a transfer this runs nested inside btnDlClick, which is still waiting for Download to
// return and uses the members afterwards, so the window must not be deleted here.
void TfrmUpdate::btn_ExitClick() {
  // Closing while a transfer runs stops it first; the window goes when it has ended.
  if (downloading_) frmDl->btnCancelClick();
  reject();
}

namespace {
// The constant exists for its side effect: both forms are registered by class name while the
// program loads. Because of the &&, the second is registered only if the first call returns true.
const bool registered = RegisterFormAtLoad(QStringLiteral("TfrmUpdate"), [](QWidget* p) { return new TfrmUpdate(p); }) &&
                        RegisterFormAtLoad(QStringLiteral("TfrmDl"), [](QWidget* p) { return new TfrmDl(p); });
}  // namespace

}  // namespace qp
