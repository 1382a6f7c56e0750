/*
 * Defines the shared state as plain globals without locking, which start out empty or false.
 */
#include "common/MainState.h"

namespace qp {

QString TempFolder;
QString LastAddFolder;
QStringList TempItems;
QStringList CheckoutItems;
QStringList CheckoutCreated;
bool CheckoutPending = false;
QString BackupScriptPath;
bool BackupFromCommandLine = false;
bool BackupRunSilent = false;
bool BackupInteractive = false;
bool OperationRunning = false;
QStringList StartParameters;

}  // namespace qp
