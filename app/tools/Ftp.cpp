/*
 * Keeps a list of FTP server profiles and sends one file to the chosen server, with a progress
 * window that can stop the transfer. The main form creates the profile editor and the progress
 * window once and a new client for each upload. Profiles are held as text lines: the editor
 * appends a line, and the main form finds lines by name and removes them. The client's callbacks
 * update the progress window and pump messages, so a click can arrive while btnUploadClick is
 * still running; FBusy and the cancel flags exist for that case.
 */
#include "app/tools/Ftp.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

#include "app/tools/FormBuild.h"
#include "app/tools/ToolHost.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/NameEdit.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"

namespace qp::tools {

int UploadFromBackup = 0;
double FtpUploadSpeed = 0;

static const QString kPlaceholderMail = QStringLiteral("anonymous@example.com");

QString SpeedText(double SpeedKBs) { return QString::asprintf("%.2f KB/s", SpeedKBs); }

// Divides the bytes still to send by the average speed and shows the result as hours, minutes and
// seconds. With 10485760 bytes left at 100 KB/s, 10240 / 100 is 102.4, cut to 102 seconds, shown
// as 00:01:42. The negated test also catches a speed that is not a number, and without a speed the
// text stays empty.
QString RemainingText(int64_t Max, int64_t Count, double SpeedKBs) {
  if (!(SpeedKBs > 0)) return {};
  const uint16_t left = static_cast<uint16_t>(static_cast<int64_t>((Max - Count) / 1024.0 / SpeedKBs));
  return ui::St0254 + " " + QString::asprintf("%.2d:%.2d:%.2d", left / 3600, left / 60 % 60, left % 60);
}

// ---- profile editor -------------------------------------------------------------------------

TfrmFtpConfig::TfrmFtpConfig(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmFtpConfig", "Profile");
  auto* group = Named<QGroupBox>(this, "GroupBox1", " Login Profile ");
  auto* form = new QFormLayout(group);
  edtName = Named<QLineEdit>(group, "edtName", "New Server");
  edtHost = Named<QLineEdit>(group, "edtHost");
  edtPort = Named<QLineEdit>(group, "edtPort", "21");
  edtUser = Named<QLineEdit>(group, "edtUser");
  edtPwd = Named<QLineEdit>(group, "edtPwd");
  edtPwd->setEchoMode(QLineEdit::Password);
  edtFolder = Named<QLineEdit>(group, "edtFolder", "/");
  ckbAno = Named<QCheckBox>(group, "ckbAno", "Anonymous Login");
  ckbPassive = Named<QCheckBox>(group, "ckbPassive", "Passive");
  ckbPassive->setChecked(true);
  form->addRow(Named<QLabel>(group, "lblName", "Name:"), edtName);
  form->addRow(Named<QLabel>(group, "lblHost", "Host:"), edtHost);
  form->addRow(Named<QLabel>(group, "lblPort", "Port:"), edtPort);
  form->addRow(Named<QLabel>(group, "lblUser", "User:"), edtUser);
  form->addRow(Named<QLabel>(group, "lblPwd", "Password:"), edtPwd);
  form->addRow(Named<QLabel>(group, "lblFolder", "Default Folder:"), edtFolder);
  form->addRow(ckbAno);
  form->addRow(ckbPassive);
  btnSave = Named<QPushButton>(this, "btnSave", "&Save");
  btnCancel = Named<QPushButton>(this, "btnCancel", "&Cancel");
  btnHelp = Named<QPushButton>(this, "btnHelp", "&Help");
  btnSave->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  auto* all = new QVBoxLayout(this);
  all->addWidget(group);
  all->addLayout(buttons);
  connect(btnSave, &QPushButton::clicked, this, &TfrmFtpConfig::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { HostShowHelp("Ftp.htm"); });
  // Connected to clicked, which Qt emits for the user's action but not for setChecked. Fill and
  // ResetFields can therefore set the box without ckbAnoClick overwriting the user and password;
  // they set the enabled state of both edits themselves.
  connect(ckbAno, &QCheckBox::clicked, this, &TfrmFtpConfig::ckbAnoClick);
}

// The same editor object serves every new and edited profile, so each field left from the last use
// has to be put back here.
void TfrmFtpConfig::ResetFields(const QString& Name) {
  edtName->setText(Name);
  edtHost->clear();
  edtUser->clear();
  edtPwd->clear();
  // Another profile's port would be saved with the new server unseen.
  edtPort->setText("21");
  edtFolder->setText("/");
  ckbAno->setChecked(false);
  edtUser->setEnabled(true);
  edtPwd->setEnabled(true);
  ckbPassive->setChecked(true);
}

void TfrmFtpConfig::Fill(const TFtpProfile& p) {
  edtName->setText(p.Name);
  edtHost->setText(p.Host);
  edtPwd->setText(p.Password);
  edtUser->setText(p.User);
  edtPort->setText(p.Port);
  edtFolder->setText(p.Folder);
  ckbAno->setChecked(p.Anonymous);
  edtUser->setEnabled(!p.Anonymous);
  edtPwd->setEnabled(!p.Anonymous);
  ckbPassive->setChecked(p.Passive);
}

TFtpProfile TfrmFtpConfig::Profile() const {
  TFtpProfile p;
  p.Name = edtName->text();
  p.Host = edtHost->text();
  p.Password = edtPwd->text();
  p.User = edtUser->text();
  p.Port = edtPort->text();
  p.Folder = edtFolder->text();
  p.Anonymous = ckbAno->isChecked();
  p.Passive = ckbPassive->isChecked();
  return p;
}

// Appends a line even when an existing profile is being edited; removing the old line is left to
// btnEditClick, which does so only after the dialog was accepted.
void TfrmFtpConfig::btnSaveClick() {
  FtpHolder().append(MakeProfileLine(Profile()));
  SaveFtpProfiles();
  accept();
}

// Ticking fills in the anonymous login and locks both edits. Unticking empties them: what the user
// had typed before is not brought back.
void TfrmFtpConfig::ckbAnoClick() {
  const bool ano = ckbAno->isChecked();
  edtUser->setEnabled(!ano);
  edtPwd->setEnabled(!ano);
  edtUser->setText(ano ? QStringLiteral("anonymous") : QString());
  edtPwd->setText(ano ? kPlaceholderMail : QString());
}

// ---- progress window ------------------------------------------------------------------------

TfrmUpload::TfrmUpload(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmUpload", "Quillpack Ftp Uploader");
  lblFilename = Named<TPathLabel>(this, "lblFilename");
  ProgressBar1 = Named<QProgressBar>(this, "ProgressBar1");
  ProgressBar1->setTextVisible(false);
  lblSpeed = Named<QLabel>(this, "lblSpeed", "Upload speed:");
  lblleft = Named<QLabel>(this, "lblleft", "Time remaining:");
  btnCancel = Named<QPushButton>(this, "btnCancel", "&Cancel");
  auto* all = new QVBoxLayout(this);
  all->addWidget(Named<QLabel>(this, "Label1", "Uploading:"));
  all->addWidget(lblFilename);
  all->addWidget(ProgressBar1);
  all->addWidget(lblSpeed);
  all->addWidget(lblleft);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(btnCancel);
  all->addLayout(row);
  resize(420, sizeHint().height());
  connect(btnCancel, &QPushButton::clicked, this, &TfrmUpload::reject);
}

// The Cancel button and Esc both end here. OnCancel runs only while the window is on screen and
// before the base class hides it, so a reject of a hidden window stops no transfer.
void TfrmUpload::reject() {
  if (isVisible() && OnCancel) OnCancel();
  TUnicodeform::reject();
}

// The caption is taken from SourcePath at the moment of showing, so the path must be assigned
// before show().
void TfrmUpload::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  lblFilename->SetCaption(SourcePath);
}

// ---- upload window --------------------------------------------------------------------------

TfrmFtp::TfrmFtp(QWidget* Parent) : TUnicodeform(Parent) {
  FormCenter1 = StartForm(this, "frmFtp", "Quillpack FTP Uploader");
  auto* gProfile = Named<QGroupBox>(this, "GroupBox1", " FTP Profile ");
  cboName = Named<QComboBox>(gProfile, "cboName");
  cboName->setMinimumWidth(220);
  btnNew = Named<QPushButton>(gProfile, "btnNew", "New Profile");
  btnEdit = Named<QPushButton>(gProfile, "btnEdit", "Edit Frofile");
  btnDelete = Named<QPushButton>(gProfile, "btnDelete", "Delete Profile");
  auto* pl = new QHBoxLayout(gProfile);
  pl->addWidget(cboName, 1);
  pl->addWidget(btnNew);
  pl->addWidget(btnEdit);
  pl->addWidget(btnDelete);
  auto* gFile = Named<QGroupBox>(this, "GroupBox2", " File ");
  edtSource = Named<QLineEdit>(gFile, "edtSource");
  edtDest = Named<QLineEdit>(gFile, "edtDest");
  auto* fl = new QFormLayout(gFile);
  fl->addRow(Named<QLabel>(gFile, "Label1", "Source File:"), edtSource);
  fl->addRow(Named<QLabel>(gFile, "Label2", "Destination File:"), edtDest);
  btnUpload = Named<QPushButton>(this, "btnUpload", "Upload");
  // Enter in a file field uploads; left to Qt, it would make a new profile.
  btnUpload->setDefault(true);
  btnCancel = Named<QPushButton>(this, "btnCancel", "Cancel");
  btnHelp = Named<QPushButton>(this, "btnHelp", "Help");
  auto* bl = new QHBoxLayout;
  bl->addStretch();
  bl->addWidget(btnUpload);
  bl->addWidget(btnCancel);
  bl->addWidget(btnHelp);
  auto* all = new QVBoxLayout(this);
  all->addWidget(gProfile);
  all->addWidget(gFile);
  all->addLayout(bl);
  Editor = new TfrmFtpConfig(this);
  UploadWindow = new TfrmUpload(this);
  // Records the cancel as well as aborting at once: Work looks at the flag on each progress report
  // and repeats the abort. The client exists only during an upload, hence the null test.
  UploadWindow->OnCancel = [this] {
    UploadCancelled = 1;
    if (FClient) FClient->Abort();
  };
  connect(btnNew, &QPushButton::clicked, this, &TfrmFtp::btnNewClick);
  connect(btnEdit, &QPushButton::clicked, this, &TfrmFtp::btnEditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmFtp::btnDeleteClick);
  connect(btnUpload, &QPushButton::clicked, this, &TfrmFtp::btnUploadClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmFtp::btnCancelClick);
  connect(btnHelp, &QPushButton::clicked, this, [] { HostShowHelp("Ftp.htm"); });
}

TfrmFtp::~TfrmFtp() = default;

// Spontaneous show events come from the window system, for instance when a minimized window is
// restored. They are skipped, as FormActivate would reset the chosen profile and the source file.
void TfrmFtp::showEvent(QShowEvent* E) {
  TUnicodeform::showEvent(E);
  if (!E->spontaneous()) FormActivate();
}

// Reads the profiles again, so changes to the holder have to be saved before this call. The box is
// sorted while the holder keeps its own order; a position in the box is therefore no index into
// the holder, and the handlers search by name with FindProfileLine.
void TfrmFtp::ReloadLists() {
  LoadFtpProfiles();
  QStringList names = ProfileNames();
  names.sort();
  cboName->clear();
  cboName->addItems(names);
  if (cboName->count()) cboName->setCurrentIndex(0);
}

void TfrmFtp::FormActivate() {
  ReloadLists();
  if (UploadFromBackup) {
    cboName->setCurrentText(BackupProfile);
    PrepareUpload();
  }
  PrepareUpload();
}

// Sets the source edit again after each profile action, replacing what was typed there: with the
// backup file while UploadFromBackup is 1, otherwise with the open archive.
void TfrmFtp::PrepareUpload() {
  if (UploadFromBackup == 1) {
    SetNameInEdit(edtSource, BackupSource);
    // A profile the list does not hold leaves no name chosen: the backup is never sent to
    // whichever server happens to be listed first.
    cboName->setCurrentIndex(cboName->findText(BackupProfile));
  } else {
    SetNameInEdit(edtSource, HostOpenArchive());
  }
}

// Whether the settings allow plain FTP for a server: [FtpSecurity] PlainHosts lists the host
// names (blanks or commas between them) whose servers offer no TLS and may get the password
// in the clear.
static bool PlainFtpAllowed(const std::string& Host) {
  if (!SettingsIni) return false;
  const QString hosts = QString::fromStdString(SettingsIni->ReadString("FtpSecurity", "PlainHosts", ""));
  // Each entry has to equal the whole host name, with case ignored; there are no wildcards.
  // "alpha, beta" gives the two entries alpha and beta, and an empty list or missing settings
  // allow no host.
  for (const QString& h : hosts.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts))
    if (h.compare(QString::fromStdString(Host), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Returns false when no line has the chosen name or the line does not parse, leaving the client's
// settings untouched. The caller must then not connect.
bool TfrmFtp::ApplyProfile(TFtpClient& Client) {
  const int at = FindProfileLine(cboName->currentText());
  TFtpProfile p;
  if (at < 0 || !ParseProfileLine(FtpHolder()[at], p)) return false;
  Client.Settings.Host = Ansi(p.Host);
  Client.Settings.User = Ansi(p.User);
  Client.Settings.Password = Ansi(p.Password);
  bool ok = false;
  // Blanks around the number are accepted, so " 2121 " gives 2121. Text that is no number, or an
  // empty field, falls back to port 21.
  Client.Settings.Port = p.Port.trimmed().toInt(&ok);
  if (!ok) Client.Settings.Port = 21;
  Client.Settings.Passive = p.Passive;
  Client.Settings.AllowPlain = PlainFtpAllowed(Client.Settings.Host);
  Client.Settings.CAFile = SettingsIni ? SettingsIni->ReadString("FtpSecurity", "CAFile", "") : std::string();
  return true;
}

// Whether IndyError put up a box for the error.
static bool ErrorWasShown(const TFtpError& Error) {
  return Error.Kind != TFtpErrorKind::None && Error.Kind != TFtpErrorKind::Aborted;
}

// Used as the client's error hook. Which kinds stay silent must agree with ErrorWasShown: if they
// differ, btnUploadClick shows a second box for one failure or none at all.
void TfrmFtp::IndyError(const TFtpError& Error) {
  switch (Error.Kind) {
    case TFtpErrorKind::HostNotFound: ShowError(ui::St0247); break;
    case TFtpErrorKind::PermissionDenied: ShowMessageBox(ui::St0248, QMessageBox::NoIcon); break;
    case TFtpErrorKind::ConnectionReset: ShowError(ui::St0249); break;
    case TFtpErrorKind::ConnectionAborted: ShowError(ui::St0250); break;
    case TFtpErrorKind::ConnectionRefused: ShowError(ui::St0251); break;
    case TFtpErrorKind::TimedOut: ShowError(ui::St0252); break;
    case TFtpErrorKind::Aborted:
    case TFtpErrorKind::None: break;
    case TFtpErrorKind::Other: ShowError(QString::fromStdString(Error.Text)); break;
  }
}

void TfrmFtp::btnNewClick() {
  Editor->ResetFields(ui::St0233);
  if (ExecModal(Editor) == QDialog::Accepted) {
    SaveFtpProfiles();
    ReloadLists();
  }
  PrepareUpload();
}

void TfrmFtp::btnEditClick() {
  const int at = FindProfileLine(cboName->currentText());
  if (at < 0) return;
  const QString oldLine = FtpHolder()[at];
  TFtpProfile old;
  if (ParseProfileLine(oldLine, old)) Editor->Fill(old);
  if (ExecModal(Editor) == QDialog::Accepted) {
    // The editor appended the new line; the old one goes (so an edited profile moves to the end).
    const QString name = Editor->edtName->text();
    // The stored secret is dropped only when the edit changed the profile's key. With an unchanged
    // key the new line shares that secret, and forgetting it would take the password from the
    // profile just saved.
    if (ProfileSecretKey(old) != ProfileSecretKey(Editor->Profile())) ForgetProfileSecret(oldLine);
    // The index found before the dialog still fits, since the editor adds its line at the end and
    // moves none of the earlier ones.
    FtpHolder().removeAt(at);
    SaveFtpProfiles();
    ReloadLists();
    cboName->setCurrentText(name);
  }
  PrepareUpload();
}

void TfrmFtp::DeleteProfile() {
  const int at = FindProfileLine(cboName->currentText());
  if (at >= 0) {
    // The secret is looked up from the profile's line, so this comes before the line is removed.
    ForgetProfileSecret(FtpHolder()[at]);
    FtpHolder().removeAt(at);
  }
  SaveFtpProfiles();
  ReloadLists();
}

void TfrmFtp::btnDeleteClick() {
  DeleteProfile();
  PrepareUpload();
}

void TfrmFtp::btnCancelClick() { reject(); }

void TfrmFtp::reject() {
  // During an upload the client is inside its transfer (the button comes through its message
  // pump): it is asked to stop, not dropped under its own feet.
  if (FBusy) {
    FCancelRequested = true;
    if (FClient) FClient->Abort();
  } else if (FClient && FClient->Connected()) {
    FClient->Disconnect();
  }
  // Also runs during an upload: the form is dismissed at once, while btnUploadClick is still on
  // the stack and frees the client when its call returns.
  TUnicodeform::reject();
}

// The bar counts in int, so larger sizes are capped at INT32_MAX. Work later reads the total back
// from the bar's maximum, which is why it has to be set here first.
void TfrmFtp::WorkBegin(int64_t Max) {
  UploadCancelled = 0;
  TransferStart = QDateTime::currentDateTime();
  UploadWindow->ProgressBar1->setMaximum(static_cast<int>(std::min<int64_t>(Max, INT32_MAX)));
  UploadWindow->ProgressBar1->setValue(0);
  FtpUploadSpeed = 0;
}

void TfrmFtp::Work(int64_t Count) {
  const double t = TransferStart.msecsTo(QDateTime::currentDateTime()) / 1000.0;
  // This is the average since the start, not the momentary speed: 512000 bytes after 2 seconds
  // give 500 / 2 = 250 KB/s. While no time has passed the speed stays 0 from WorkBegin, and
  // RemainingText returns an empty text.
  if (t > 0) FtpUploadSpeed = Count / 1024.0 / t;
  UploadWindow->lblSpeed->setText(ui::St0255 + " " + SpeedText(FtpUploadSpeed));
  UploadWindow->lblleft->setText(RemainingText(UploadWindow->ProgressBar1->maximum(), Count, FtpUploadSpeed));
  if (UploadCancelled && FClient) FClient->Abort();
  UploadWindow->ProgressBar1->setValue(static_cast<int>(std::min<int64_t>(Count, INT32_MAX)));
}

void TfrmFtp::WorkEnd() {
  UploadWindow->ProgressBar1->setValue(0);
  FtpUploadSpeed = 0;
}

void TfrmFtp::btnUploadClick() {
  // Messages are pumped during a transfer, so a second click can get here before the first call
  // has returned. Going on would replace the client that is still in use.
  if (FBusy) return;
  LastUploadOk = false;
  if (cboName->currentText().isEmpty()) return;
  // The file by its bytes: an archive's path need not be UTF-8.
  const QString source = NameInEdit(edtSource);
  struct stat info {};
  const bool found = !source.isEmpty() && ::stat(NameBytes(source).c_str(), &info) == 0;
  // A missing file gets -1, which passes the size limit and ends at the check below without a
  // message. Directories and other non-regular files end there too, before any client is created.
  const int64_t size = found ? info.st_size : -1;
  if (size >= kMaxUploadSize) {
    ShowError(ui::St0253);
    return;
  }
  if (!found || !S_ISREG(info.st_mode)) return;
  FBusy = true;
  FCancelRequested = false;
  FClient = std::make_unique<TFtpClient>();
  // The hooks capture this form and the client is its member, released before this method returns.
  // They have to be set before Connect, which can already report errors and pump messages.
  FClient->ErrorHook = [this](const TFtpError& e) { IndyError(e); };
  FClient->AntiFreeze = [] { HostProcessMessages(); };
  FClient->Clock = [] { return TickCount(); };
  FClient->OnWorkBegin = [this](int64_t m) { WorkBegin(m); };
  FClient->OnWork = [this](int64_t c) { Work(c); };
  FClient->OnWorkEnd = [this] { WorkEnd(); };
  // A line that is no profile never connects (it would reach whatever server came last).
  // A failure the error hook has shown already gets no second box.
  // A cancel while connecting sends nothing and shows nothing.
  if (!ApplyProfile(*FClient) || !FClient->Connect() || FCancelRequested) {
    if (!FCancelRequested && !ErrorWasShown(FClient->LastError())) ShowError(ui::St0250);
    // Each exit after FBusy was set has to clear it again, or later clicks on Upload would return
    // at once.
    FClient.reset();
    FBusy = false;
    return;
  }
  UploadWindow->SourcePath = ShownName(source);
  UploadWindow->show();
  LastUploadOk = FClient->Put(NameBytes(source), Ansi(edtDest->text()));
  FClient->Disconnect();
  FClient.reset();
  // Cleared once a transfer was tried, whatever its result, so the next PrepareUpload offers the
  // open archive. A failed connection returns earlier and keeps the backup as the source.
  UploadFromBackup = 0;
  // Hidden, not closed: a close would count as the user's cancel.
  UploadWindow->hide();
  FBusy = false;
  // A cancel may have dismissed the form already; done is called only if it is still modal or
  // visible. Accepted means that Put reported success.
  if (isModal() || isVisible()) done(LastUploadOk ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace qp::tools
