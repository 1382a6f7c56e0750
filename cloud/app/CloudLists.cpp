/*
 * Turns the settings' section names and a drive's item tree into the plain values that the window
 * shows, compares and sorts. Names are first encoded as pieces that hold no backslash, the pieces
 * are joined into full paths, and the folder lookups then work on those paths by text alone. Paths
 * are decoded again for display. No call leaves anything behind that changes the result of a later
 * one.
 */
#include "cloud/app/CloudLists.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <algorithm>
#include <cmath>

namespace qp::cloud {

// The rows must stay in the order of TServiceIndex. An index out of range is clamped: -1 gives the
// Dropbox row, 7 the Box row.
const TServiceTexts& ServiceTexts(int Index) {
  static const TServiceTexts kTexts[] = {{" (Dropbox)", "Dropbox", "Dropbox"},
                                         {" (Google Drive)", "GDrive", "Google Drive"},
                                         {" (OneDrive)", "OneDrive", "OneDrive"},
                                         {" (Box)", "BoxDrive", "Box"}};
  return kTexts[std::clamp(Index, 0, 3)];
}

// The result is a position inside an entry, not the entry's index, so 0 is a hit; compare with -1.
int FindTextInList(const std::vector<std::string>& List, const std::string& Text) {
  for (const auto& s : List) {
    const auto p = s.find(Text);
    if (p != std::string::npos) return int(p);
  }
  return -1;
}

// A number counts as taken when a section merely contains the text: with "Cloud 10 (Box)" as the
// one section, "Cloud 1" is found in it and the result is "Cloud 2".
std::string NewProfileName(std::vector<std::string> Sections) {
  std::sort(Sections.begin(), Sections.end());
  for (size_t n = 1; n <= Sections.size() + 1; ++n) {
    const std::string name = "Cloud " + std::to_string(n);
    if (FindTextInList(Sections, name) == -1) return name;
  }
  return "Cloud 1";  // not reached: N sections cannot hold N + 1 distinct numbers
}

// The service's word may stand anywhere in the name, in exactly this case. The break keeps a
// section that holds two of the words from being listed twice.
std::vector<std::string> ProfileSections(const std::vector<std::string>& Sections) {
  std::vector<std::string> out;
  for (const auto& s : Sections)
    for (int i = 0; i < 4; ++i)
      if (s.find(ServiceTexts(i).Word) != std::string::npos) {
        out.push_back(s);
        break;
      }
  return out;
}

int ProfileService(const std::string& Section, const std::string& Provider) {
  for (int i = 0; i < 4; ++i) {
    const std::string suffix = ServiceTexts(i).Suffix;
    // The length is tested first: for a shorter name the unsigned subtraction would wrap and
    // compare would throw.
    if (Section.size() >= suffix.size() && Section.compare(Section.size() - suffix.size(), suffix.size(), suffix) == 0)
      return i;
  }
  for (int i = 0; i < 4; ++i)
    if (Provider == ServiceTexts(i).Provider) return i;
  return -1;
}

// The limits are exclusive: 1024 shows as "1024 bytes", 1025 as "1 KB". 1610612736 is divided by
// 1073741824 to 1.5, written as "1.50" and stripped to "1.5 GB".
QString FormatQuotaSize(int64_t Bytes) {
  double divisor = 1;
  const char* unit = " bytes";
  if (Bytes > 1073741824) {
    divisor = 1073741824;
    unit = " GB";
  } else if (Bytes > 1048576) {
    divisor = 1048576;
    unit = " MB";
  } else if (Bytes > 1024) {
    divisor = 1024;
    unit = " KB";
  }
  QLocale l;
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  QString s = l.toString(std::round(double(Bytes) / divisor * 100) / 100, 'f', 2);
  // "#.##": at most two decimals, no trailing zeros.
  const QString dec = l.decimalPoint();
  // Zeros are cut only behind a decimal sign, and the sign stops the loop, so "1024.00" becomes
  // "1024" and "0.00" becomes "0".
  if (s.contains(dec)) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(dec)) s.chop(dec.size());
  }
  return s + QLatin1String(unit);
}

QString QuotaLine(const std::string& User, int64_t Used, int64_t Total) {
  return QStringLiteral("User: ") + QString::fromStdString(User) + QStringLiteral(" - Quota: ") +
         FormatQuotaSize(Used) + QStringLiteral(" of ") + FormatQuotaSize(Total) + QStringLiteral(" used");
}

QString FormatListSize(int64_t Bytes) { return QLocale().toString(qlonglong(Bytes)); }

QString FormatFileDateTime(TDateTime t) {
  // Day zero is what an item without a date holds: it shows no date rather than 30 Dec 1899.
  if (t == 0) return QString();
  // The value is a wall-clock time: counted from a base in UTC, so that no daylight-saving
  // change between 1899 and the date moves its hour.
  const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  // Whole days plus a fraction for the time of day: 1.5 is 129600000 ms, which is 31 Dec 1899 at
  // 12:00. Rounding keeps an inexact fraction from falling into the minute before.
  const QDateTime dt = base.addMSecs(qint64(std::llround(t * 86400000.0)));
  const QLocale l;
  return l.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + l.toString(dt.time(), QLocale::ShortFormat);
}

QString FileTypeName(const QString& Name) {
  static const QMimeDatabase db;
  // Matching by extension needs no file on disk; the name belongs to an item on the drive.
  const QMimeType t = db.mimeTypeForFile(Name, QMimeDatabase::MatchExtension);
  if (t.isValid() && !t.isDefault() && !t.comment().isEmpty()) return t.comment();
  const QString ext = QFileInfo(Name).suffix();
  return ext.isEmpty() ? QStringLiteral("File") : ext + QStringLiteral(" File");
}

QString LocalFileName(const std::string& Name) {
  QString name = QString::fromStdString(Name);
  if (name == QLatin1String(".") || name == QLatin1String("..")) return QString();
  return name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

const char kNoName[] = "(no name)";

// " a%" becomes "%20a%25". Blanks are escaped at the ends, where SplitPath would trim them;
// control characters are escaped wherever they stand. The unsigned type keeps UTF-8 bytes above
// 127 from counting as control characters.
std::string PathPiece(const std::string& Name) {
  static const char kHex[] = "0123456789ABCDEF";
  // An empty name would make no piece at all: its folder's contents would pass for the
  // level above. A lone "%" comes from no other name.
  if (Name.empty()) return "%";
  std::string out;
  for (size_t i = 0; i < Name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Name[i]);
    const bool atEnd = i == 0 || i + 1 == Name.size();
    if (c == '%' || c == '\\' || c < ' ' || (c == ' ' && atEnd)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Decodes "%" followed by two upper-case hex digits, as PathPiece writes them: "%20a%25" gives "
// a%". Any other "%" is copied as it stands.
std::string NameOfPiece(const std::string& Piece) {
  if (Piece == "%") return std::string();
  const auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1; };
  std::string out;
  for (size_t i = 0; i < Piece.size(); ++i) {
    if (Piece[i] == '%' && i + 2 < Piece.size() && hex(Piece[i + 1]) >= 0 && hex(Piece[i + 2]) >= 0) {
      out += char(hex(Piece[i + 1]) * 16 + hex(Piece[i + 2]));
      i += 2;
    } else {
      out += Piece[i];
    }
  }
  return out;
}

std::string ShownPiece(const std::string& Piece) { return Piece == "%" ? kNoName : NameOfPiece(Piece); }

QString ShownItemName(const std::string& Name) {
  return QString::fromStdString(Name.empty() ? std::string(kNoName) : Name);
}

// Splits at the backslashes first and decodes afterwards, so "A%5CB\C" shows as "A\B\C". The
// result is for display and cannot be split back into its pieces.
std::string ShownPath(const std::string& Path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = Path.find('\\', start);
    out += ShownPiece(Path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    out += '\\';
    start = end + 1;
  }
}

// Walks depth first, a folder before its contents. An item "c" reached with Prefix "A\B\" is
// stored as "<root>\A\B\c"; folders go into both lists. The entries point into Level's tree and
// are valid only while it lives.
void FlattenCloudItems(std::vector<std::string>& Folders, std::vector<TPathEntry>& Items, TCloudItems* Level,
                       const std::string& Prefix) {
  if (!Level) return;
  for (const auto& i : *Level) {
    const std::string path = "<root>\\" + Prefix + PathPiece(i->FileName());
    if (i->IsFolder()) {
      Folders.push_back(path);
      Items.push_back({path, i.get()});
      if (i->Folder()) FlattenCloudItems(Folders, Items, i->Folder(), Prefix + PathPiece(i->FileName()) + "\\");
    } else {
      Items.push_back({path, i.get()});
    }
  }
}

// " A \\B\" gives "A" and "B": empty pieces are dropped, so leading, doubled and trailing
// backslashes do not matter.
std::vector<std::string> SplitPath(const std::string& Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find('\\', start);
    if (end == std::string::npos) end = Text.size();
    std::string piece = Text.substr(start, end - start);
    const auto blank = [](unsigned char c) { return c <= ' '; };
    while (!piece.empty() && blank(piece.front())) piece.erase(piece.begin());
    while (!piece.empty() && blank(piece.back())) piece.pop_back();
    if (!piece.empty()) parts.push_back(piece);
    start = end + 1;
  }
  return parts;
}

// "<root>\A\B\c" loses its 6 leading characters, then the name behind the last backslash, then the
// first backslash, which leaves "A\B\". For "<root>\c" the single "\" stays and matches the
// top-level key.
std::vector<TPathEntry> EntriesInFolder(const std::vector<TPathEntry>& FileList, const std::string& Key) {
  std::vector<TPathEntry> out;
  for (const auto& e : FileList) {
    std::string s = e.Path.size() >= 6 ? e.Path.substr(6) : std::string();
    const auto slash = s.rfind('\\');
    s = slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
    if (s.size() > 1) s.erase(0, 1);
    if (s == Key) out.push_back(e);
  }
  return out;
}

// "A\B\" becomes "<root>\A\B", the form in which the path lists hold that folder. "\" becomes
// "<root>\" and keeps its 7 characters; it equals no entry, because no piece is empty.
std::string CurrentFolderKey(const std::string& PathBox) {
  std::string key = PathBox;
  if (key.empty() || key[0] != '\\') key.insert(0, "\\");
  key.insert(0, "<root>");
  if (key.size() > 7 && key.back() == '\\') key.pop_back();
  return key;
}

// Null means the top level or a folder not in the list. Of several folders with the same path the
// last one is returned.
TCloudItem* CurrentFolderItem(const std::vector<TPathEntry>& FileList, const std::string& PathBox) {
  const std::string key = CurrentFolderKey(PathBox);
  TCloudItem* found = nullptr;
  // A file may bear the folder's name beside it (Google Drive allows that): it is no folder to
  // upload into or to make a folder in.
  for (const auto& e : FileList)
    if (e.Path == key && e.Item && e.Item->IsFolder()) found = e.Item;
  return found;
}

TSortKind ColumnSortKind(int Column) {
  switch (Column) {
    case 0:
    case 1:
      return TSortKind::Text;
    case 2:
      return TSortKind::Date;
    default:
      return TSortKind::Number;
  }
}

// Text columns put folders before files. Values that are not shown sort first, as date 0 or size
// -1. Equal rows must give false both ways, as sorting needs a strict order.
bool RowLess(const TRowKeys& A, const TRowKeys& B, int Column) {
  switch (ColumnSortKind(Column)) {
    case TSortKind::Text:
      if (A.Folder != B.Folder) return A.Folder;  // FolderMark "0" before "10"
      return QString::localeAwareCompare(A.Text[Column], B.Text[Column]) < 0;
    case TSortKind::Date:
      return A.Date < B.Date;
    case TSortKind::Number:
      if (Column == 4) return (A.Folder ? 0 : 10) < (B.Folder ? 0 : 10);
      return A.Size < B.Size;
  }
  return false;
}

}  // namespace qp::cloud
