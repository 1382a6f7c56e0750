/*
 * Turns raw values from archives, the file system and the desktop into what the window shows:
 * sizes, dates, type names, icons, file filters and frame positions. Type names and icons both
 * start from the lower-cased extension and a MIME lookup that never reads the file; the results
 * are kept in function-local statics for the life of the process. An icon travels as an index:
 * IconIndexOf hands it out and IconAt builds the picture when it is first asked for. Day numbers
 * and sizes have matching pairs that convert to and from display values.
 */
#include "app/MainHelpers.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStyle>
#include <cmath>
#include <vector>

#include "common/ByteNames.h"
#include "engine/base/Consts.h"
#include "engine/read/ArcDir.h"
#include "platform/codepage.h"
#include "platform/shellinfo.h"

namespace qp {

bool IsXpOrLater() { return true; }
bool IsMajorVersionAbove9() { return true; }

QString GetSpecialFolderPath(int /*folder*/) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Copies character by character and skips a "/" that follows a "/" already written: "//a///b/"
// becomes "/a/b/". A single trailing slash stays.
QString NormalizePathCase(const QString& path) {
  QString out;
  out.reserve(path.size());
  for (QChar c : path)
    if (!(c == QLatin1Char('/') && out.endsWith(QLatin1Char('/')))) out += c;
  return out;
}

uint64_t GetFileSize64(const QString& path) {
  // By the name's bytes: an archive's own name need not be UTF-8.
  struct stat st {};
  // A failed stat, a folder or a device all give 0, so 0 does not tell an empty file from a
  // missing one. stat follows links, so a link reports the size of its target.
  if (path.isEmpty() || ::stat(NameBytes(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int GetUrlZone(const QString& path) {
  char buf[4096];
  const std::string p = NameBytes(path);
  // getxattr writes no terminating zero, so the text is built from the returned length. A value
  // longer than the buffer makes the call fail and counts as no origin.
  const ssize_t n = ::getxattr(p.c_str(), "user.xdg.origin.url", buf, sizeof buf - 1);
  if (n <= 0) return 0;
  const QString url = QString::fromUtf8(buf, static_cast<int>(n)).trimmed();
  // An origin on this machine is no download, whatever the letter case of its scheme.
  if (url.isEmpty() || url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return 0;
  return 3;
}

int CompressionRatio(double original, double packed) {
  if (packed == 0 || original == 0 || packed >= original) return 0;
  // For 1,000,000 and 250,000 the difference of 750,000 scales both to 10,000 and 2,500, and the
  // ratio is 75.
  if (original - packed > 100000) {
    original = std::nearbyint(original / 100);
    packed = std::nearbyint(packed / 100);
  }
  // nearbyint follows the current rounding mode, by default halves to even: 200 packed to 195
  // saves 2.5 percent and gives 2.
  const int r = static_cast<int>(std::nearbyint((original - packed) * 100 / original));
  return r == 0 && original > packed ? 1 : r;
}

QString DateTimeText(const QLocale& locale, const QDateTime& value) {
  QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  // Some locales carry seconds even in their short format; they are cut from the pattern before
  // the time is formatted.
  timeFormat.remove(QLatin1String(":ss")).remove(QLatin1String(".ss"));
  return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(value.time(), timeFormat);
}

namespace {
const QDate kDayZero(1899, 12, 30);
}

// Floor, not truncation, keeps the time of day counting forward before day zero: -1.25 is day -2
// plus 0.75, so 28 December 1899, 18:00. DaysOfDateTime turns that back into -1.25.
QDateTime DateTimeOfDays(double days) {
  const double whole = std::floor(days);
  // Rounding hides the binary error of the fraction. Should it reach a full day, addMSecs carries
  // into the next date, where a QTime built from the same number would be invalid.
  const qint64 ms = std::llround((days - whole) * 86400000.0);
  return QDateTime(kDayZero.addDays(static_cast<qint64>(whole)), QTime(0, 0)).addMSecs(ms);
}

double DaysOfDateTime(const QDateTime& value) {
  return static_cast<double>(kDayZero.daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
}

// ---- type names and icons ------------------------------------------------------------------

namespace {

// A dot counts only after the last slash, so "v1.2/readme" has no extension. The dot is part of
// the result: ".profile" is all extension and "name." gives ".".
QString ExtensionOf(const QString& name) {
  const int slash = name.lastIndexOf(QLatin1Char('/'));
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? name.mid(dot) : QString();
}

// Desktop type name by lower-case extension ("" when the desktop has none).
QString ShellTypeNameOf(const QString& name) {
  static QHash<QString, QString> cache;
  const QString ext = ExtensionOf(name).toLower();
  if (ext.isEmpty()) return {};
  auto it = cache.constFind(ext);
  if (it != cache.constEnd()) return *it;
  static QMimeDatabase db;
  // The made-up stem "x" is enough because only the extension is matched; nothing is opened on
  // disk.
  const QMimeType mt = db.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
  // An unknown extension yields the default MIME type. It is stored as an empty text, so the
  // lookup is not repeated and the callers fall back to FallbackTypeName.
  QString comment = mt.isValid() && !mt.isDefault() ? mt.comment().left(80) : QString();
  cache.insert(ext, comment);
  return comment;
}

QString FallbackTypeName(const QString& name, bool upper) {
  QString ext = ExtensionOf(name);
  // A size of 1 is the lone dot of a name such as "name.", which has nothing to print before "
  // File".
  if (ext.size() <= 1) return QStringLiteral("File");
  ext = ext.mid(1);
  return (upper ? ext.toUpper() : ext) + QStringLiteral(" File");
}

// names and icons run in parallel and must grow together. Entries are only appended, so an index
// already stored in a row stays valid.
struct TIconList {
  std::vector<QString> names;  // theme name per index; index 0 file, 1 folder
  std::vector<QIcon> icons;    // made on first use
  QHash<QString, int> byExt;
  TIconList() {
    names = {QStringLiteral("text-x-generic"), QStringLiteral("folder")};
    icons.resize(2);
  }
};
TIconList& Icons() {
  static TIconList list;
  return list;
}

}  // namespace

QString FileTypeName(const QString& name) {
  const QString t = ShellTypeNameOf(name);
  return t.isEmpty() ? FallbackTypeName(name, true) : t;
}

QString GetFileTypeNameOf(const QString& name) {
  const QString t = ShellTypeNameOf(name);
  return t.isEmpty() ? FallbackTypeName(name, false) : t;
}

int IconIndexOf(const QString& name) {
  TIconList& l = Icons();
  QString n = name;
  // ArcDir1Read marks encrypted rows with a trailing "*"; left on, "a.txt*" would be looked up as
  // ".txt*".
  if (n.endsWith(QLatin1Char('*'))) n.chop(1);
  const QString ext = ExtensionOf(n).toLower();
  if (ext.isEmpty()) return 0;
  auto it = l.byExt.constFind(ext);
  if (it != l.byExt.constEnd()) return *it;
  static QMimeDatabase db;
  const QMimeType mt = db.mimeTypeForFile(QStringLiteral("x") + ext, QMimeDatabase::MatchExtension);
  int index = 0;
  if (mt.isValid() && !mt.isDefault()) {
    index = static_cast<int>(l.names.size());
    // Both theme names go into one string, the specific one first; IconAt splits it at "|" and
    // tries them in that order.
    l.names.push_back(mt.iconName() + QLatin1Char('|') + mt.genericIconName());
    l.icons.emplace_back();
  }
  // Unknown extensions are remembered too, with the plain file index 0.
  l.byExt.insert(ext, index);
  return index;
}

int FolderIconIndex(const QString& /*path*/) { return 1; }

QIcon IconAt(int index) {
  TIconList& l = Icons();
  if (index < 0 || index >= static_cast<int>(l.names.size())) index = 0;
  // A reference into the list, so the icon made below is kept for the next call.
  QIcon& icon = l.icons[static_cast<size_t>(index)];
  // Without an application object there is no style to ask; the empty icon is returned and a later
  // call tries again.
  if (icon.isNull() && qApp) {
    const QStringList names = l.names[static_cast<size_t>(index)].split(QLatin1Char('|'));
    for (const QString& n : names)
      if (icon.isNull() && !n.isEmpty()) icon = QIcon::fromTheme(n);
    if (icon.isNull())
      icon = QApplication::style()->standardIcon(index == 1 ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
  }
  return icon;
}

void InstallShellInfoProviders() {
  // These texts cross over as UTF-8. The type provider returns an empty text when the desktop has
  // no name, without the " File" fallback.
  qp::platform::SetTypeNameProvider(
      [](const std::string& n) { return ShellTypeNameOf(QString::fromStdString(n)).toStdString(); });
  qp::platform::SetIconIndexProvider([](const std::string& n) { return IconIndexOf(QString::fromStdString(n)); });
}

// ---- matching ------------------------------------------------------------------------------

bool WildcardMatch(const QString& mask, const QString& name, int start) {
  if (mask.isEmpty() || name.isEmpty() || start < 1) return false;
  qsizetype n = start - 1, m = 0;
  // starM is the last "*" met and starN the place in the name where its run ends. On a mismatch
  // that run grows by one character and matching resumes after the star. With "*ab" on "aab", the
  // first try fails at the second "a", then the run takes one "a" and "ab" fits.
  qsizetype starM = -1, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == QLatin1Char('?') || (mask[m] != QLatin1Char('*') && mask[m] == name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == QLatin1Char('*')) {
      starM = m++;
      starN = n;
    } else if (starM >= 0) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == QLatin1Char('*')) ++m;
  return m == mask.size();
}

QString ZipMainCommentText(TArcDir& dir) {
  if (dir.ArcType() != atZip) return {};
  const std::string raw = dir.ArchiveComment();
  if (raw.empty()) return {};
  // The comment carries no mark of its character set: UTF-8 when its bytes are, else the
  // OEM code page, the rule of the writer's comment holder too.
  std::string utf8 = raw;
  // If neither reading works the raw bytes stay, and fromUtf8 puts replacement characters where
  // they are invalid.
  if (!platform::IsValidUtf8(raw) && !platform::OemToUtf8(raw, utf8)) utf8 = raw;
  QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
  // Pairs must go first: a lone-CR pass before this would turn one CR LF into two line breaks.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // A final line break leaves an empty last piece; dropping it keeps the loop below from adding a
  // blank line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QString out;
  for (const QString& l : lines) out += l + QLatin1String("\r\n");
  return out;
}

void UpdatePathBarButtons(QLineEdit* edtPath, QAbstractButton* btnPath) {
  const bool on = edtPath && !edtPath->text().isEmpty();
  if (edtPath) edtPath->setEnabled(on);
  if (btnPath) btnPath->setEnabled(on);
}

QString FormatSize(int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

// Reads back what FormatSize wrote: "1,234" gives 1234. A minus sign is dropped like any other
// character, so -1 can only mean that no digit was found.
int64_t DigitsOf(const QString& text) {
  int64_t v = 0;
  bool any = false;
  for (QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      v = v * 10 + (c.unicode() - '0');
      any = true;
    }
  }
  return any ? v : -1;
}

QString ExtOf(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? path.mid(dot) : QString();
}

namespace {

// The wildcard patterns of a filter's pattern part or of a bracketed group: blanks, ";" and ","
// separate them, brackets are dropped, each pattern once.
QStringList FilterPatterns(const QString& text, bool* onlyPatterns = nullptr) {
  QString t = text;
  t.replace(QLatin1Char('('), QLatin1Char(' ')).replace(QLatin1Char(')'), QLatin1Char(' '));
  t.replace(QLatin1Char(';'), QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char(' '));
  QStringList out;
  bool only = true;
  for (QString p : t.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (!p.contains(QLatin1Char('*')) && !p.contains(QLatin1Char('?'))) {
      only = false;
      continue;
    }
    // In Qt's matching "*.*" would demand a dot; "*" also shows names without an extension.
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    if (!out.contains(p)) out << p;
  }
  if (onlyPatterns) *onlyPatterns = only && !out.isEmpty();
  return out;
}

}  // namespace

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Parts are taken in pairs of description and patterns; a last part without a partner is
  // ignored.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // Descriptions often name their patterns already ("Zip files (*.zip)"): that group goes,
    // the pattern part is shown once.
    QString description = parts[i].trimmed();
    while (description.endsWith(QLatin1Char(')'))) {
      const int open = description.lastIndexOf(QLatin1Char('('));
      bool onlyPatterns = false;
      if (open < 0) break;
      FilterPatterns(description.mid(open), &onlyPatterns);
      // A group with any plain word is real description and stays: "Files (old)" is kept, "Zip
      // files (*.zip)" loses its group.
      if (!onlyPatterns) break;
      description = description.left(open).trimmed();
    }
    QStringList patterns = FilterPatterns(parts[i + 1]);
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    out << description.simplified() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  if (out.isEmpty()) out << QStringLiteral("All files (*)");
  return out;
}

QRect FitOnScreens(const QRect& frame, const QList<QRect>& screens) {
  if (screens.isEmpty()) return frame;
  QRect best = screens.first();
  qint64 bestArea = 0;
  for (const QRect& s : screens) {
    if (s.contains(frame)) return frame;
    const QRect cut = s.intersected(frame);
    const qint64 area = cut.isEmpty() ? 0 : qint64(cut.width()) * cut.height();
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  // The size is cut first, so the upper limits below cannot fall under the lower ones, which
  // std::clamp requires.
  QRect out(frame.topLeft(), frame.size().boundedTo(best.size()));
  // QRect's right edge is left + width - 1, hence the + 1. On a screen 1920 wide starting at 0, a
  // frame 800 wide at 1800 moves to 1120.
  out.moveLeft(std::clamp(out.left(), best.left(), best.right() - out.width() + 1));
  out.moveTop(std::clamp(out.top(), best.top(), best.bottom() - out.height() + 1));
  return out;
}

}  // namespace qp
