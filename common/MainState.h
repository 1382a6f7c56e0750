// Process-wide state of the archive manager that its dialogs share with the main window:
// the temporary folder and items, the last add folder, the pending check-out, the backup
// script handed over on the command line and whether an archive operation runs.
#pragma once

#include <QString>
#include <QStringList>

namespace qp {

extern QString TempFolder;      // the program's temporary folder, with a trailing "/"
extern QString LastAddFolder;   // last folder files were added from
extern QStringList TempItems;   // temporary files and folders deleted when the main window closes
extern QStringList CheckoutItems;  // 0: folder of the last check-out, 1: its program-group folder
// What the last check-out made itself, the only things its clean-up removes: the folders it
// created, and its shortcut files where the group folder was there before.
extern QStringList CheckoutCreated;
extern bool CheckoutPending;
extern QString BackupScriptPath;
extern bool BackupFromCommandLine;
extern bool BackupRunSilent;
extern bool BackupInteractive;
extern bool OperationRunning;   // between the busy and the idle state of the main window
// The main window's command-line parameters (without the program's name); the forms made at
// its start read them (an encrypted file for the decryption dialog).
extern QStringList StartParameters;

}  // namespace qp
