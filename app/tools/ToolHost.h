// What the tools need of the main window, as hooks the main window fills at start (tests
// fill them too), and the process-wide values the tools share with it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "common/PasswordPolicy.h"

namespace qp::tools {

// The password rules of the options dialog's Passwords page.
using TPasswordPolicy = qp::TPasswordPolicy;

struct TToolHost {
  // Path of the archive open in the main window; empty when none is open.
  std::function<QString()> OpenArchivePath;
  // The live password rules; unset: read from the settings file's [Password] section.
  std::function<TPasswordPolicy()> PasswordPolicy;
  // Opens a help topic ("Ftp.htm"); unset: the help file is missing (St0107).
  std::function<void(const QString& topic)> ShowHelp;
  // Keeps windows alive inside long work; unset: QCoreApplication::processEvents.
  std::function<void()> ProcessMessages;
  // The temporary folder; unset: the main window's TempFolder (common/MainState.h), else the
  // private temporary folder.
  std::function<QString()> TempFolder;
  // Milliseconds of a monotonic clock for progress throttling; unset: the steady clock.
  std::function<uint64_t()> Clock;
};

TToolHost& ToolHost();

// Convenience wrappers over the hooks with their fall-backs.
QString HostOpenArchive();
TPasswordPolicy HostPasswordPolicy();
void HostShowHelp(const QString& topic);
void HostProcessMessages();
QString HostTempFolder();

// The policy as the settings file holds it ([Password] LowerCase, UpperCase, Number, Punkt,
// Length).
TPasswordPolicy ReadPasswordPolicy();

// Passphrases that the original program built in; each is a setting whose default is the
// old built-in value, so files made elsewhere keep opening.
std::string FtpPassphrase();     // [Passphrases] Settings, default "wrpd1087"
std::string ScriptPassphrase();  // [Passphrases] Script, default "41fm_93xe"

// Milliseconds of the host clock (the tick count of progress throttling).
uint64_t TickCount();

// 8-bit text of a user-interface string: UTF-8 is this host's code page.
inline std::string Ansi(const QString& s) { return s.toStdString(); }
inline QString FromAnsi(const std::string& s) { return QString::fromStdString(s); }

}  // namespace qp::tools
