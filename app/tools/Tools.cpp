#include "app/tools/Tools.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>

#include "app/tools/Backup.h"
#include "app/tools/Encrypt.h"
#include "app/tools/Ftp.h"
#include "app/tools/FtpProfiles.h"
#include "app/tools/Hash.h"
#include "app/tools/ToolHost.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/NameEdit.h"
#include "common/UiTextNames.h"
#include "filetools/EncryptedFile.h"

namespace qp::tools {

namespace {
QPointer<TfrmEncrypt> encryptForm;
QPointer<TfrmDecrypt> decryptForm;
QPointer<TfrmHash> hashForm;
QPointer<TfrmFtp> ftpForm;
QPointer<TfrmBackup> backupForm;

// The main window made one of each at its start (the form registry): that one is used,
// so the window's commands and these routines show the same dialog with the same state.
template <class T>
T* Form(QPointer<T>& P) {
  if (!P && MainForm()) P = MainForm()->findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
  if (!P) P = new T(MainForm());
  return P;
}
}  // namespace

void InitTools() {
  EnsureCipherLibrary();
  if (!EncryptCipherClass) SetEncryptCipherIndex(0);
  LoadFtpProfiles();
}

void ReleaseTools() {
  delete encryptForm;
  delete decryptForm;
  delete hashForm;
  delete ftpForm;
  delete backupForm;
}

TfrmEncrypt* EncryptForm() { return Form(encryptForm); }
TfrmDecrypt* DecryptForm() { return Form(decryptForm); }
TfrmHash* HashForm() { return Form(hashForm); }
TfrmFtp* FtpForm() { return Form(ftpForm); }
TfrmBackup* BackupForm() { return Form(backupForm); }

int ShowEncryptDialog() {
  EnsureCipherLibrary();
  return ExecModal(EncryptForm());
}

int ShowDecryptDialog(const QString& Input) {
  EnsureCipherLibrary();
  TfrmDecrypt* f = DecryptForm();
  if (!Input.isEmpty()) f->setInputFile(Input);
  return ExecModal(f);
}

int ShowChecksumTool(const QString& File) {
  TfrmHash* f = HashForm();
  if (!File.isEmpty()) SetNameInEdit(f->boxInputFile, File);
  return ExecModal(f);
}

int ShowFtpUpload() {
  UploadFromBackup = 0;
  return ExecModal(FtpForm());
}

int ShowBackupWizard(const QString& Script, bool Overview) {
  BackupScriptPath = Script;
  BackupFromCommandLine = Overview;
  BackupRunSilent = false;
  return ExecModal(BackupForm());
}

// A name of thousands of characters would make the box wider than the screen: its middle
// gives way, so that both ends (the file's own name) stay readable.
static QString BoxName(const QString& Name) {
  const QFontMetrics fm(QApplication::font("QMessageBox"));
  return fm.elidedText(Name, Qt::ElideMiddle, 60 * fm.averageCharWidth());
}

static QString ConfirmText(const QString& Script, const TBackupScript& S) {
  QString t = QStringLiteral("The backup script\n%1\nwas not saved by this user's Script Wizard. Running it reads the files it lists "
                             "and writes the archive\n%2")
                  .arg(BoxName(ShownName(Script)), BoxName(ShownName(NameText(S.Archive))));
  if (!S.Ftp.empty()) t += QStringLiteral("\nand uploads it to the FTP profile \"%1\"").arg(BoxName(FromAnsi(S.Ftp)));
  // What it reads, so the user sees what would leave the machine.
  QString files;
  for (std::size_t k = 0; k < S.Files.size() && k < 10; ++k) files += QStringLiteral("\n  ") + BoxName(ShownName(NameText(S.Files[k])));
  if (S.Files.size() > 10) files += QStringLiteral("\n  ...");
  if (!files.isEmpty()) t += QStringLiteral(".\n\nFiles and folders:") + files;
  return t + QStringLiteral("\n\nRun it now?");
}

int RunBackupScriptFromCommandLine(const QString& Script, const std::function<void()>& BeforeSilentRun) {
  // By the path's bytes: a script's name need not be UTF-8.
  const QString path = AbsoluteName(Script);
  // A script that is gone would read as an empty one, and its wizard would ask for an archive
  // name: the user is told what is missing instead.
  if (!NameIsFile(path)) {
    ShowError(QString(ui::St0066).replace(QLatin1String("%s"), ShownName(path)));
    return 1;
  }
  const TBackupScript s = ReadBackupScript(NameBytes(path));
  BackupScriptPath = path;
  BackupFromCommandLine = true;
  BackupRunSilent = s.RunSilent;
  // A script from outside (a download, a mail) must not run unseen.
  if (BackupRunSilent && !IsTrustedBackupScript(NameBytes(path)) && AskYesNo(ConfirmText(path, s)) != QMessageBox::Yes)
    BackupRunSilent = false;
  const bool declined = s.RunSilent && !BackupRunSilent;
  TfrmBackup* w = BackupForm();
  if (BackupRunSilent && BeforeSilentRun) BeforeSilentRun();
  ExecModal(w);
  BackupRunSilent = false;
  if (w->RunFinished) return w->RunSucceeded ? 0 : 1;
  return declined || s.RunSilent ? 1 : 0;
}

}  // namespace qp::tools
