// FTP login profiles: one line each in the settings file's [Ftp] section, eight fields
// joined by "*|*": name, host, password, user, port, default folder, anonymous ("-1"/"0"),
// passive ("-1"/"0"). The password field holds the password enciphered by the settings
// string cipher, or is empty when the password lives in the desktop keyring.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace qp::tools {

inline const QString kProfileSeparator = QStringLiteral("*|*");

struct TFtpProfile {
  QString Name;
  QString Host;
  QString Password;  // in clear, in memory only
  QString User;
  QString Port = QStringLiteral("21");
  QString Folder = QStringLiteral("/");
  bool Anonymous = false;
  bool Passive = true;
};

// The main window's profile list, in [Ftp] order.
QStringList& FtpHolder();

QStringList SplitProfileLine(const QString& Line);
// The text before the first "*|*" (the whole line without one).
QString ProfileName(const QString& Line);
// Index of the first line whose name is exactly Name; -1 when none.
int FindProfileLine(const QString& Name);

// The key of a profile's password in the keyring.
std::string ProfileSecretKey(const TFtpProfile& Profile);
// Builds the line; the password goes to the keyring when one answers, else into the line.
QString MakeProfileLine(const TFtpProfile& Profile);
// Fills Profile from a line of exactly eight fields (password deciphered or fetched from the
// keyring); false, and Profile unchanged, for any other line.
bool ParseProfileLine(const QString& Line, TFtpProfile& Profile);
// Forgets the keyring entry of a line that is being removed.
void ForgetProfileSecret(const QString& Line);

// [Ftp] into FtpHolder (values in file order; only when the section exists).
void LoadFtpProfiles();
// FtpHolder into [Ftp]: the section is erased, then keys "0".."n-1" written.
void SaveFtpProfiles();
// The names of FtpHolder, as the lists show them.
QStringList ProfileNames();

// "-1" / "0".
inline QString BoolToStr(bool B) { return B ? QStringLiteral("-1") : QStringLiteral("0"); }
// A number is true unless 0; "True"/"False" are accepted.
bool StrToBool(const QString& S);

}  // namespace qp::tools
