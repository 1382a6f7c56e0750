// The tools of the main window and how the main window reaches them.
//
// Set-up (once, after the settings file and the text table exist): fill ToolHost()
// (ToolHost.h) with the main window's hooks and call InitTools(). At close: ReleaseTools().
// The dialogs are also in the form registry (TfrmEncrypt, TfrmDecrypt, TfrmHash, TfrmFtp,
// TfrmFtpConfig, TfrmUpload, TfrmBackup, TfrmFilter; rank 1) once the program links this
// library whole, or after RegisterToolForms(). Backup scripts read the process-wide
// BackupScriptPath, BackupFromCommandLine and BackupRunSilent of common/MainState.h.
//
// Menu commands:
//   Encrypt file ........ ShowEncryptDialog()
//   Decrypt file ........ ShowDecryptDialog()          (empty fields)
//   Open of a ".qpe" .... ShowDecryptDialog(path)      (also a second instance's ".qpe")
//   Checksum tool ....... ShowChecksumTool()
//   FTP upload .......... ShowFtpUpload()              (the open archive, ToolHost().OpenArchivePath)
//   Backup scripts ...... ShowBackupWizard(script, BackupFromCommandLine-style overview or not)
//   FTP profiles ........ FtpHolder(), LoadFtpProfiles(), SaveFtpProfiles() (FtpProfiles.h);
//                         the profile editor is TfrmFtpConfig (Ftp.h)
//   Stored passwords .... EncryptSettingString / DecryptSettingString (SettingCipher.h) with
//                         FtpPassphrase() (ToolHost.h)
//
// Command-line forms (the start-up dispatcher; each returns when its window closed):
//   qparc file.qpe ...... ShowDecryptDialog(path), then the empty main window
//   qparc -md5 file ..... ShowChecksumTool(file), then end the program (status 0)
//   qparc script.qpb .... status = RunBackupScriptFromCommandLine(path), then end the program
//                         with that status (0 the backup ran or the wizard was closed, 1 a
//                         silent run failed or was declined). A silent script that this user's
//                         wizard did not save runs only after the user confirms it.
#pragma once

#include <QString>
#include <functional>

namespace qp::tools {

class TfrmBackup;
class TfrmDecrypt;
class TfrmEncrypt;
class TfrmFtp;
class TfrmHash;

void InitTools();
void RegisterToolForms();
void ReleaseTools();

// The windows, made on first use and kept (their controls keep state between showings).
TfrmEncrypt* EncryptForm();
TfrmDecrypt* DecryptForm();
TfrmHash* HashForm();
TfrmFtp* FtpForm();
TfrmBackup* BackupForm();

int ShowEncryptDialog();
int ShowDecryptDialog(const QString& Input = {});
int ShowChecksumTool(const QString& File = {});
int ShowFtpUpload();
// The wizard on a script (created when it does not exist); Overview opens on the overview page.
int ShowBackupWizard(const QString& Script, bool Overview);
// BeforeSilentRun runs when a silent script is about to run (the main window hides itself).
int RunBackupScriptFromCommandLine(const QString& Script, const std::function<void()>& BeforeSilentRun = {});

}  // namespace qp::tools
