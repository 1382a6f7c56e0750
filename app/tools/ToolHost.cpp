/*
 * Gives the tools one route to services the main window may supply: each wrapper calls its hook
 * when one is set and otherwise takes a local fall-back. Hooks are tested on every call, so one
 * set or cleared later takes effect at once.
 */
#include "app/tools/ToolHost.h"

#include <QCoreApplication>
#include <chrono>

#include "common/DialogSeam.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "platform/tempfiles.h"

namespace qp::tools {

// Built on the first call, so static initialisers elsewhere can use it too; assigning hooks is not
// synchronised between threads.
TToolHost& ToolHost() {
  static TToolHost host;
  return host;
}

QString HostOpenArchive() { return ToolHost().OpenArchivePath ? ToolHost().OpenArchivePath() : QString(); }

TPasswordPolicy HostPasswordPolicy() {
  return ToolHost().PasswordPolicy ? ToolHost().PasswordPolicy() : ReadPasswordPolicy();
}

void HostShowHelp(const QString& topic) {
  if (ToolHost().ShowHelp)
    ToolHost().ShowHelp(topic);
  else
    ShowError(ui::St0107);
}

void HostProcessMessages() {
  if (ToolHost().ProcessMessages)
    ToolHost().ProcessMessages();
  else
    QCoreApplication::processEvents();
}

QString HostTempFolder() {
  // A set hook decides alone: even an empty path from it is returned, without trying the
  // fall-backs below.
  if (ToolHost().TempFolder) return ToolHost().TempFolder();
  if (!qp::TempFolder.isEmpty()) return qp::TempFolder;
  return QString::fromStdString(platform::PrivateTempDir());
}

TPasswordPolicy ReadPasswordPolicy() {
  TPasswordPolicy p;
  // Before the settings exist, the caller gets a default-constructed policy.
  if (!SettingsIni) return p;
  p.LowerCase = SettingsIni->ReadBool("Password", "LowerCase", false);
  p.UpperCase = SettingsIni->ReadBool("Password", "UpperCase", false);
  p.Number = SettingsIni->ReadBool("Password", "Number", false);
  p.Symbol = SettingsIni->ReadBool("Password", "Punkt", false);
  p.MinLength = SettingsIni->ReadInteger("Password", "Length", 0);
  return p;
}

static std::string Passphrase(const char* key, const char* def) {
  if (!SettingsIni) return def;
  return SettingsIni->ReadString("Passphrases", key, def);
}

std::string FtpPassphrase() { return Passphrase("Settings", "wrpd1087"); }
std::string ScriptPassphrase() { return Passphrase("Script", "41fm_93xe"); }

uint64_t TickCount() {
  if (ToolHost().Clock) return ToolHost().Clock();
  using namespace std::chrono;
  // The steady clock's epoch is arbitrary, so only the difference between two readings has
  // meaning.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qp::tools
