// The keys every start writes into the settings file.
#pragma once

#include <QString>
#include <string>

namespace qp {

class TUnicodeIniFile;

// [Main] Usb := portable, [Main] AppPath := the program's full path, then flush.
// Returns false when the file refused the write (reported by the file object).
bool WriteMainKeys(TUnicodeIniFile& ini, bool portable, const std::string& appPath);

// The first-start write test: [Start] First becomes 0 when it exists, else 1. When
// writing 1 fails, an error box with `failureText` is shown and start-up goes on.
// Returns whether the write succeeded.
bool WriteFirstStart(TUnicodeIniFile& ini, const QString& failureText);

}  // namespace qp
