// Small routines of the main window that the start-up, the listing, the folder tree, the
// path bar and the search commands share. None keeps state except the per-extension caches
// of type names and icons.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>

class TArcDir;
class QLineEdit;
class QAbstractButton;

namespace qp {

// Messages of the window that the text table has no entry for ("%s" is filled in).
inline constexpr const char* kSameFile = "The source and the target are the same file: %s";
inline constexpr const char* kNoCheckoutGroup = "You need to specify a program group.";
inline constexpr const char* kStagingCopyFailed = "The archive could not be copied into the staging folder %s.";
inline constexpr const char* kBadEntryName = "\"%s\" is not a valid name for a file in this folder of the archive.";
// Types this desktop runs when they are opened (".sh", ".desktop", ...), lower case with the
// dot: opening one always asks through the caution window (while cautions are on).
bool RunsWhenOpened(const QString& ext);
// The text with its "%s" replaced.
inline QString FillText(const char* text, const QString& value) {
  return QString::fromUtf8(text).replace(QLatin1String("%s"), value);
}

// There is one system here; the version tests answer for it.
bool IsXpOrLater();
bool IsMajorVersionAbove9();

// Per-user application-data folder (the only special folder asked for), without "/".
QString GetSpecialFolderPath(int folder);

// The path with each component as the file system spells it. Names are case-sensitive
// here, so an existing component already has its stored spelling and a missing one keeps
// its own: only the separators are tidied (no doubled "/").
QString NormalizePathCase(const QString& path);

// 64-bit size of a file; 0 when there is none.
uint64_t GetFileSize64(const QString& path);

// Security zone of a file from the origin a browser recorded (extended attribute
// user.xdg.origin.url): 3 (internet) for a download, 0 otherwise.
int GetUrlZone(const QString& path);

// Ratio of the 7z route: 0 when either size is 0 or packed >= original; sizes above a
// 100,000-byte difference are first divided by 100; halves round to even; a ratio that
// rounds to 0 while packed < original is 1.
int CompressionRatio(double original, double packed);

// Date, one blank, time without seconds, both in the locale's short formats.
QString DateTimeText(const QLocale& locale, const QDateTime& value);
// The date-time of a day number (days since 30 December 1899, fraction the time of day).
QDateTime DateTimeOfDays(double days);
double DaysOfDateTime(const QDateTime& value);

// The desktop's type name for a name by its extension; when it has none, the extension
// without its dot + " File" ("File" alone without an extension). FileTypeName writes the
// extension in capitals, GetFileTypeNameOf as written.
QString FileTypeName(const QString& name);
QString GetFileTypeNameOf(const QString& name);
// Installs the type-name and icon providers that the engine's GetFileTypeName and
// GetSysIconIndex ask.
void InstallShellInfoProviders();

// Index of a name's icon in the program's icon list (by extension; the file need not
// exist), the folder icon, and the icon of an index.
int IconIndexOf(const QString& name);
int FolderIconIndex(const QString& path);
QIcon IconAt(int index);

// "*" any run of characters (none included), "?" one character, anything else itself;
// the name is compared from the 1-based position `start` to its end with the whole mask.
// An empty mask or name never matches.
bool WildcardMatch(const QString& mask, const QString& name, int start = 1);

// The main comment of a listed zip archive, each line ended by CR LF; empty for other types.
QString ZipMainCommentText(TArcDir& dir);

// Path box and Go button are enabled exactly when the box holds text.
void UpdatePathBarButtons(QLineEdit* edtPath, QAbstractButton* btnPath);

// Extension with its dot, as written ("" without one).
QString ExtOf(const QString& path);
// The filter of an open or save dialog ("Zip files|*.zip|All files|*.*") as Qt's name
// filters ({"Zip files (*.zip)", "All files (*)"}).
QStringList NameFilters(const QString& filter);

// A restored window frame placed on the screens: kept as it is when it lies wholly on one;
// otherwise moved onto the screen that shows most of it (the first one when none does) and
// made no larger than that screen's work area. Positions saved under another scale factor
// or screen layout would leave the window (or its title bar) out of reach.
QRect FitOnScreens(const QRect& frame, const QList<QRect>& screens);

// Text of a size: the whole number with the locale's group separators.
QString FormatSize(int64_t value);
// The digits of a text as a number (every other character dropped); -1 when there are none.
int64_t DigitsOf(const QString& text);

}  // namespace qp
