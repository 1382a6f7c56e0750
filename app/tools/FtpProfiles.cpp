/*
 * Keeps FTP logins as text lines in one shared in-memory list and converts each line to and from a
 * profile record. LoadFtpProfiles fills the list from the settings, and changes to it stay in
 * memory until SaveFtpProfiles writes the whole list back. A password travels either enciphered in
 * the line's third field or in the secret store, and an empty third field sends the reader to the
 * store.
 */
#include "app/tools/FtpProfiles.h"

#include "app/tools/ToolHost.h"
#include "common/SecretStore.h"
#include "common/SettingsFile.h"
#include "filetools/SettingCipher.h"

namespace qp::tools {

QStringList& FtpHolder() {
  static QStringList holder;
  return holder;
}

QStringList SplitProfileLine(const QString& Line) { return Line.split(kProfileSeparator); }

QString ProfileName(const QString& Line) {
  const qsizetype at = Line.indexOf(kProfileSeparator);
  return at < 0 ? Line : Line.left(at);
}

int FindProfileLine(const QString& Name) {
  const QStringList& h = FtpHolder();
  for (qsizetype i = 0; i < h.size(); ++i)
    if (ProfileName(h[i]) == Name) return static_cast<int>(i);
  return -1;
}

// The key is made of user, host, port and name, as in "ftp:anna@host:21/Work", so changing one of
// them leads to a different entry.
std::string ProfileSecretKey(const TFtpProfile& Profile) {
  return Ansi("ftp:" + Profile.User + "@" + Profile.Host + ":" + Profile.Port + "/" + Profile.Name);
}

QString MakeProfileLine(const TFtpProfile& p) {
  QString stored;
  const std::string pw = Ansi(p.Password);
  TSecretStore& store = SecretStore();
  // The tests run left to right, so the store is written only for a non-empty password and an
  // available store. After a successful write the field stays empty.
  if (pw.empty() || !store.Available() || !store.Write(ProfileSecretKey(p), pw))
    stored = FromAnsi(EncryptSettingString(FtpPassphrase(), pw));
  return QStringList{p.Name, p.Host, stored, p.User, p.Port, p.Folder, BoolToStr(p.Anonymous), BoolToStr(p.Passive)}
      .join(kProfileSeparator);
}

bool StrToBool(const QString& S) {
  if (S.compare("true", Qt::CaseInsensitive) == 0) return true;
  if (S.compare("false", Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const long long v = S.trimmed().toLongLong(&ok);
  return ok && v != 0;
}

bool ParseProfileLine(const QString& Line, TFtpProfile& Profile) {
  const QStringList f = SplitProfileLine(Line);
  if (f.size() != 8) return false;
  TFtpProfile p;
  p.Name = f[0];
  p.Host = f[1];
  p.User = f[3];
  p.Port = f[4];
  p.Folder = f[5];
  p.Anonymous = StrToBool(f[6]);
  p.Passive = StrToBool(f[7]);
  if (!f[2].isEmpty()) {
    p.Password = FromAnsi(DecryptSettingString(FtpPassphrase(), Ansi(f[2])));
  } else if (SecretStore().Available()) {
    // The key needs name, host, user and port, so those fields are filled before this lookup.
    // Without an entry the password stays empty.
    if (auto s = SecretStore().Read(ProfileSecretKey(p))) p.Password = FromAnsi(*s);
  }
  Profile = p;
  return true;
}

void ForgetProfileSecret(const QString& Line) {
  const QStringList f = SplitProfileLine(Line);
  if (f.size() != 8 || !f[2].isEmpty() || !SecretStore().Available()) return;
  TFtpProfile p;
  p.Name = f[0];
  p.Host = f[1];
  p.User = f[3];
  p.Port = f[4];
  SecretStore().Remove(ProfileSecretKey(p));
}

void LoadFtpProfiles() {
  // A missing section leaves the current list as it is instead of emptying it.
  if (!SettingsIni || !SettingsIni->SectionExists("Ftp")) return;
  QStringList& h = FtpHolder();
  h.clear();
  for (const std::string& key : SettingsIni->ReadSection("Ftp")) h << FromAnsi(SettingsIni->ReadString("Ftp", key, ""));
}

void SaveFtpProfiles() {
  if (!SettingsIni) return;
  SettingsIni->BeginUpdate();
  // Erasing first removes keys beyond the new end: after going from five lines to three, keys "3"
  // and "4" would otherwise come back on loading.
  if (SettingsIni->SectionExists("Ftp")) SettingsIni->EraseSection("Ftp");
  const QStringList& h = FtpHolder();
  for (qsizetype i = 0; i < h.size(); ++i) SettingsIni->WriteString("Ftp", std::to_string(i), Ansi(h[i]));
  SettingsIni->EndUpdate();
}

QStringList ProfileNames() {
  QStringList names;
  for (const QString& l : FtpHolder()) names << ProfileName(l);
  return names;
}

}  // namespace qp::tools
