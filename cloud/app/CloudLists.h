// The pieces of the companion's window that hold no widget: profile names, the quota texts,
// the flat path lists made from a drive's item tree, and the file list's sort order.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/CloudStorage.h"

namespace qp::cloud {

// The four services in their fixed order (the index the window and the settings use).
enum TServiceIndex { svDropbox = 0, svGDrive = 1, svOneDrive = 2, svBox = 3 };
struct TServiceTexts {
  const char* Suffix;    // of a new profile's section
  const char* Provider;  // the Provider value
  const char* Word;      // marks the service's sections in the profile lists
};
const TServiceTexts& ServiceTexts(int Index);

// Position of Text inside the first entry that holds it, or -1.
int FindTextInList(const std::vector<std::string>& List, const std::string& Text);
// "Cloud N" for the first N (1 .. sections + 1) that no section name contains.
std::string NewProfileName(std::vector<std::string> Sections);
// The sections that name a profile, in the given order.
std::vector<std::string> ProfileSections(const std::vector<std::string>& Sections);
// The one service a profile's section belongs to: by the suffix of its name, else by its
// Provider value; -1 when neither names a service. A profile is never taken for another
// service because its name holds that service's word ("My Box (Dropbox)").
int ProfileService(const std::string& Section, const std::string& Provider);

// Bytes as the quota line shows them ("1.5 GB", "1024 KB"), in the locale's decimal sign.
QString FormatQuotaSize(int64_t Bytes);
QString QuotaLine(const std::string& User, int64_t Used, int64_t Total);
// A file list size: the exact count with the locale's thousands separators.
QString FormatListSize(int64_t Bytes);
// The short date and the time without seconds; empty for day zero (an item without a date).
QString FormatFileDateTime(TDateTime t);
// The type name a file list row shows: the desktop's name for the extension, else
// "<ext> File", or "File" without an extension.
QString FileTypeName(const QString& Name);

// A name as one piece of the paths below: "%", "\\" and blanks or control characters at
// either end written as %XX, so that a name never splits, merges with another or loses its
// blanks; the empty name is a lone "%". NameOfPiece reverses it; ShownPiece and ShownPath
// give what the tree and the path box show, the empty name as "(no name)", as ShownItemName
// does for a list row.
std::string PathPiece(const std::string& Name);
std::string NameOfPiece(const std::string& Piece);
std::string ShownPiece(const std::string& Piece);
std::string ShownPath(const std::string& Path);
QString ShownItemName(const std::string& Name);

// One path entry: "<root>\" + the names joined by "\", each as a piece, with its item.
struct TPathEntry {
  std::string Path;
  TCloudItem* Item = nullptr;
};
void FlattenCloudItems(std::vector<std::string>& Folders, std::vector<TPathEntry>& Items, TCloudItems* Level,
                       const std::string& Prefix);
// The non-empty pieces of a "\"-separated path, trimmed.
std::vector<std::string> SplitPath(const std::string& Text);
// The entries directly in the folder of Key ("\" for the top level, else "A\B\").
std::vector<TPathEntry> EntriesInFolder(const std::vector<TPathEntry>& FileList, const std::string& Key);
// The key of the current folder (the path box's text) and its item (none at the top level).
std::string CurrentFolderKey(const std::string& PathBox);
TCloudItem* CurrentFolderItem(const std::vector<TPathEntry>& FileList, const std::string& PathBox);

// The name a downloaded item gets in the chosen folder: the service's name as one file name,
// each "/" made "_" (Google Drive allows "/" in a name); empty for "", "." and "..", which
// name no file.
QString LocalFileName(const std::string& Name);

// The file list's sort kinds per column: Name, Type text; Modified date; Size, FM number.
enum class TSortKind { Text, Date, Number };
TSortKind ColumnSortKind(int Column);
struct TRowKeys {
  bool Folder = false;
  QString Text[5];       // Name, Type, Modified, Size, FM as shown
  TDateTime Date = 0;    // 0 when not shown
  int64_t Size = -1;     // -1 when not shown
};
// Whether A goes before B in ascending order of Column.
bool RowLess(const TRowKeys& A, const TRowKeys& B, int Column);

}  // namespace qp::cloud
