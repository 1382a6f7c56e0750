/*
 * Writes the start-up keys into the settings file and reports whether the writes and the flush
 * succeeded.
 */
#include "common/StartKeys.h"

#include "common/DialogSeam.h"
#include "common/UnicodeIni.h"

namespace qp {

bool WriteMainKeys(TUnicodeIniFile& ini, bool portable, const std::string& appPath) {
  bool ok = ini.WriteBool("Main", "Usb", portable);
  ok = ini.WriteString("Main", "AppPath", appPath) && ok;
  // UpdateFile stands on the left so that the flush runs even after a failed write.
  return ini.UpdateFile() && ok;
}

bool WriteFirstStart(TUnicodeIniFile& ini, const QString& failureText) {
  if (ini.ValueExists("Start", "First")) return ini.WriteBool("Start", "First", false) && ini.UpdateFile();
  if (ini.WriteBool("Start", "First", true) && ini.UpdateFile()) return true;
  ShowError(failureText);
  return false;
}

}  // namespace qp
