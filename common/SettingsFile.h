// Where a program's settings file lives, and the one settings object of the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/SettingsLocation.h"
#include "common/UnicodeIni.h"

namespace qp {

// Folder of the running program (from /proc/self/exe) with a trailing "/";
// SetProgramFolder overrides it (tests, and programs that were told otherwise).
std::string ProgramFolder();
std::string ProgramPath();
void SetProgramFolder(const std::string& folder);

// The process-wide settings object and where it lies.
extern std::unique_ptr<TUnicodeIniFile> SettingsIni;
extern bool PortableMode;
extern bool LimitedMode;

// Opens SettingsIni by the rule for the running program; returns the location used.
TSettingsLocation OpenSettingsIni(const TSettingsRule& rule = {}, const TSystemView& sys = {});

}  // namespace qp
