/*
 * Builds a freedesktop link entry for a local file and saves it in a folder, named after the last
 * part of the target's path.
 */
#include "app/DesktopLink.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace qp {

namespace {

// A value of a desktop entry: backslashes and control characters escaped, a leading blank
// kept.
QString EscapeValue(const QString& v) {
  QString out;
  for (int i = 0; i < v.size(); ++i) {
    const QChar c = v[i];
    if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
    else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
    else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
    else if (c == QLatin1Char('\t')) out += QLatin1String("\\t");
    else if (c == QLatin1Char(' ') && i == 0) out += QLatin1String("\\s");
    else out += c;
  }
  return out;
}

}  // namespace

QString DesktopLinkText(const QString& name, const QString& target) {
  const QString url = QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath()).toEncoded());
  // Both places are filled in one arg() call, so a file name that itself holds "%2" is not
  // replaced by the URL.
  return QStringLiteral("[Desktop Entry]\nType=Link\nName=%1\nURL=%2\nIcon=application-x-archive\n")
      .arg(EscapeValue(name), url);
}

QString WriteDesktopLink(const QString& folder, const QString& target) {
  const QString name = QFileInfo(target).fileName();
  // A target that ends in a slash has no file name and is refused here.
  if (folder.isEmpty() || name.isEmpty() || !QDir().mkpath(folder)) return {};
  const QString path = QDir(folder).filePath(name + QStringLiteral(".desktop"));
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  // The result of write() needs no check: QSaveFile remembers a failed write, and commit() then
  // returns false and leaves an older file of that name untouched.
  f.write(DesktopLinkText(name, target).toUtf8());
  return f.commit() ? path : QString();
}

QString DesktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

}  // namespace qp
