// File and entry names are bytes, and a Linux name need not be valid UTF-8. Inside the
// programs they travel as QString; these two carry every byte there and back, so a name read
// from an archive or a command line still names its file or entry when it comes back.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>

namespace qp {

// Valid UTF-8 is decoded as usual; every byte that is not part of a valid sequence becomes
// the lone low surrogate U+DC00 + byte, which no decoded text can hold.
QString NameText(const std::string& bytes);

// The exact inverse of NameText.
std::string NameBytes(const QString& text);

// A program's arguments after its own path, each through NameText (Qt's own decoding of
// them would replace each stray byte).
QStringList NameArguments(int argc, char** argv);

// True when the text carries no byte outside UTF-8: only then do Qt's file classes and
// programs that take text reach the file it names.
bool IsUtf8Name(const QString& text);

// The text for showing: every byte carried outside UTF-8 as U+FFFD. Also a name, valid
// UTF-8, for a copy whose own name does not matter.
QString ShownName(const QString& text);

// The file URL of a local path with the path's own bytes percent-encoded ("caf%E9.txt"), as
// file managers give and take names that are not UTF-8.
QUrl FileUrlOf(const QString& path);

// The local path of a file URL, its bytes carried as NameText carries them; empty for a URL
// that names no local file.
QString LocalPathOf(const QUrl& url);

// The file system looked at by a name's bytes (Qt's file classes would look for the name
// with each stray byte replaced): whether something of that name exists, and whether it is
// a file (a link followed).
bool NameExists(const QString& path);
bool NameIsFile(const QString& path);
bool NameIsFolder(const QString& path);
// The time the file of that name (a link followed) was last changed, to the millisecond;
// invalid when there is none.
QDateTime NameModified(const QString& path);

// A path as Qt's file classes and file dialogs give it (each byte outside UTF-8 of a name
// turned into U+FFFD) with the names' own bytes: each part that does not exist as written is
// looked up among its folder's entries by its shown form. A part that matches none, or more
// than one, stays as written.
QString NameOnDisk(const QString& path);

// The absolute, cleaned form of a path, a relative one taken from the current folder by its
// bytes (the folder's own name need not be UTF-8 either).
QString AbsoluteName(const QString& path);

}  // namespace qp
