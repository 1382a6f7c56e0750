// The main window's small routines: ratio, wildcard match, type names, sizes, the status
// bar widths, the command-enabling rules per archive type, the folder tree, the sort order
// and the colour rules of the list.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QListView>
#include <QStandardItemModel>
#include <algorithm>
#include <functional>

#include "app/FileList.h"
#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/OneInstance.h"
#include "tests/app_main/main_test_util.h"

using namespace qp;

TEST(MainHelpers, CompressionRatio) {
  struct {
    double original, packed;
    int ratio;
  } cases[] = {
      {1000, 999, 1},         // 0.1 % rounds to 0 and shows 1
      {100, 100, 0},          // nothing saved
      {0, 5, 0},              // nothing to pack
      {5, 0, 0},              // no packed size (solid 7z entries)
      {100, 150, 0},          // grew
      {250000, 50000, 80},    // both divided by 100 first
      {200, 100, 50},         //
      {8, 7, 12},             // 12.5 rounds to the even 12
      {8, 5, 38},             // 37.5 rounds to the even 38
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompressionRatio(c.original, c.packed), c.ratio) << c.original << " / " << c.packed;
}

TEST(MainHelpers, WildcardMatch) {
  struct {
    const char *mask, *name;
    bool match;
  } cases[] = {
      {"a?c", "abc", true},      {"a?c", "ac", false},        {"*", "x", true},
      {"*", "", false},          {"", "x", false},            {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false}, {"*a*b", "xaxxb", true}, {"*a*b", "xaxxbc", false},
      {"a*", "a", true},         {"*.*", "readme", false},    {"?", "ab", false},
      {"a*b*c", "aXbYbZc", true}, {"abc", "ABC", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(QString::fromLatin1(c.mask), QString::fromLatin1(c.name)), c.match)
        << c.mask << " ~ " << c.name;
  EXPECT_TRUE(WildcardMatch(QStringLiteral("b?"), QStringLiteral("abc"), 2));
}

TEST(MainHelpers, TypeNamesWithoutADesktopName) {
  qptest::EnsureApp();
  // No desktop knows these extensions: the extension (in capitals on the 7z route) + " File".
  EXPECT_EQ(FileTypeName(QStringLiteral("a.qqzzy")), QStringLiteral("QQZZY File"));
  EXPECT_EQ(GetFileTypeNameOf(QStringLiteral("dir/a.qqzzy")), QStringLiteral("qqzzy File"));
  EXPECT_EQ(FileTypeName(QStringLiteral("README")), QStringLiteral("File"));
  EXPECT_EQ(GetFileTypeNameOf(QStringLiteral("dir.d/README")), QStringLiteral("File"));
}

TEST(MainHelpers, SizesAndDigits) {
  qptest::EnsureApp();
  // Sizes print exactly, also beyond what a single-precision number holds.
  EXPECT_EQ(FormatSize(16777217), QStringLiteral("16,777,217"));
  EXPECT_EQ(FormatSize(4294967295LL), QStringLiteral("4,294,967,295"));
  EXPECT_EQ(FormatSize(0), QStringLiteral("0"));
  EXPECT_EQ(DigitsOf(QStringLiteral("1,024")), 1024);
  EXPECT_EQ(DigitsOf(QStringLiteral("45%")), 45);
  EXPECT_EQ(DigitsOf(QStringLiteral("?")), -1);
  EXPECT_EQ(DigitsOf(QString()), -1);
}

TEST(MainHelpers, DateTimeText) {
  qptest::EnsureApp();
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QDateTime t(QDate(2021, 3, 4), QTime(17, 6, 59));
  // Seconds never show; the date comes first, one blank, then the time.
  const QString text = DateTimeText(us, t);
  EXPECT_TRUE(text.startsWith(QStringLiteral("3/4/21 "))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("59"))) << text.toStdString();
  // Day numbers and date-times convert both ways; day zero is 30 December 1899.
  EXPECT_EQ(DateTimeOfDays(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
  EXPECT_EQ(DateTimeOfDays(DaysOfDateTime(t)), t);
}

TEST(MainHelpers, StatusTextWidths) {
  struct {
    int bar;
    bool comment;
    int images;
    bool progress, noArchive;
    int first, second;
  } cases[] = {
      {800, false, 0, false, true, 744, 0},    // no archive: the first text takes the width
      {800, false, 0, false, false, 342, 342},  // shared equally
      {800, true, 2, true, false, 272, 272},    // 22 + 42 + 75 taken off
      {801, false, 1, false, false, 332, 332},  // rounds toward zero
      {100, false, 0, false, false, -8, -8},    // narrower than the fixed parts
  };
  for (const auto& c : cases) {
    const TStatusWidths w = StatusTextWidths(c.bar, c.comment, c.images, c.progress, c.noArchive);
    EXPECT_EQ(w.First, c.first) << c.bar;
    EXPECT_EQ(w.Second, c.second) << c.bar;
  }
}

TEST(MainHelpers, HelpFileByLanguage) {
  EXPECT_EQ(HelpFileFor(QStringLiteral("German.lng")), QStringLiteral("Quillpack_de.chm"));
  EXPECT_EQ(HelpFileFor(QStringLiteral("French.lng")), QStringLiteral("Quillpack_fr.chm"));
  EXPECT_EQ(HelpFileFor(QStringLiteral("Deutsch.lng")), QStringLiteral("Quillpack.chm"));
  EXPECT_EQ(HelpFileFor(QStringLiteral("English.lng")), QStringLiteral("Quillpack.chm"));
}

TEST(MainHelpers, ParametersOfTheOldProtocol) {
  EXPECT_EQ(TOneInstanceEx::SplitParameters(QStringLiteral("a|b|")), QStringList({"a", "b"}));
  EXPECT_EQ(TOneInstanceEx::SplitParameters(QStringLiteral("a||")), QStringList({"a", ""}));
  EXPECT_EQ(TOneInstanceEx::SplitParameters(QStringLiteral("a|rest")), QStringList({"a"}));
  EXPECT_TRUE(TOneInstanceEx::SplitParameters(QString()).isEmpty());
}

// ---- command enabling ----------------------------------------------------------------------

namespace {
// Commands in the order of the expectation strings below.
const char* const kCommands[] = {"actAddEx", "actDel",   "actExtract", "actTest",      "actCheckout", "actComment",
                                 "mnuSplit", "actRenameFile", "actFComment", "actMakeExe", "actMail", "actClose2",
                                 "actUue",   "actVirus", "rbtnOneClick", "rbtnSplit"};

std::string States(const QHash<QString, bool>& s) {
  std::string out;
  for (const char* c : kCommands) out += s.value(QString::fromLatin1(c)) ? '1' : '0';
  return out;
}
}  // namespace

TEST(CommandEnabling, TruthTablePerArchiveType) {
  struct {
    TArcType type;
    bool open;
    int entries;
    bool zip64;
    bool sevenZip;
    int solid;
    const char* expected;  // kCommands, in order
  } cases[] = {
      {atNA, false, 0, false, false, 0, "0000000000000000"},
      {atZip, true, 3, false, false, 0, "1111111111111011"},
      {atZip, true, 0, false, false, 0, "1001010110110000"},          // empty zip: test stays on
      {atZip, true, 70000, false, false, 0, "1111100010111010"},      // large zip
      {atZip, true, 10, true, false, 0, "1111100010111010"},          // Zip64 marker
      {atZipMV, true, 3, false, false, 0, "0011100000111010"},        // spanned: read only
      {atZipExe, true, 3, false, false, 0, "0011100000111010"},
      {atJar, true, 3, false, false, 0, "1111100001111010"},
      {atTarGz, true, 3, false, false, 0, "1111100000111010"},
      {atGZip, true, 1, false, false, 0, "0011100000111010"},
      {atCab, true, 3, false, false, 0, "0011100000111010"},
      {atBz2, true, 1, false, false, 0, "0011100000111010"},
      {atLha, true, 3, false, false, 0, "1111100001111010"},
      {atUnknown, true, 0, false, true, 2, "1111000001111010"},        // 7z: the driver's commands
      {atUnknown, true, 5, false, true, 1, "0111000001111010"},        // solid 7z: no add
  };
  for (const auto& c : cases) {
    TEnableInputs in;
    in.Type = c.type;
    in.Open = c.open;
    in.EntryCount = c.entries;
    in.Zip64 = c.zip64;
    in.SevenZip = c.sevenZip;
    in.SevenZipSolidState = c.solid;
    EXPECT_EQ(States(CommandStates(in)), c.expected) << "type " << static_cast<int>(c.type) << ", " << c.entries;
  }
  // A virus scanner enables its command for extractable types, never for 7z.
  TEnableInputs in;
  in.Type = atZip;
  in.Open = true;
  in.EntryCount = 1;
  in.ScannerPathEmpty = false;
  EXPECT_TRUE(CommandStates(in).value(QStringLiteral("actVirus")));
  in.SevenZip = true;
  EXPECT_FALSE(CommandStates(in).value(QStringLiteral("actVirus")));
}

// ---- folder tree ---------------------------------------------------------------------------

TEST(FolderTree, BuildsFromTheFolderSet) {
  qptest::EnsureApp();
  QStandardItemModel m;
  // One folder deep only through an intermediate part.
  QStandardItem* a = BuildFolderTree(&m, {"<root>/", "<root>/docs/img/"}, QStringLiteral("t.zip"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(NodeText(a), QStringLiteral("[t.zip]"));
  ASSERT_EQ(a->rowCount(), 1);
  QStandardItem* docs = a->child(0);
  EXPECT_EQ(docs->data(nrIndex).toInt(), -1);
  EXPECT_EQ(GetNodePath(docs), QStringLiteral("docs/"));
  // A folder's children are made when asked for, not before.
  EXPECT_EQ(docs->rowCount(), 0);
  EXPECT_TRUE(FolderHasChildren(docs));
  FetchFolderChildren(docs);
  ASSERT_EQ(docs->rowCount(), 1);
  QStandardItem* img = docs->child(0);
  EXPECT_EQ(img->data(nrIndex).toInt(), 1);
  EXPECT_EQ(GetNodePath(img), QStringLiteral("docs/img/"));
  EXPECT_FALSE(FolderHasChildren(img));
  EXPECT_EQ(GetNodePath(a), QString());
  // The Index is that of the path whose last part made the node, also when made late.
  a = BuildFolderTree(&m, {"<root>/x/y/", "<root>/x/", "<root>/p/", "<root>/p/q/"}, QStringLiteral("t.zip"));
  FetchFolderChildren(a->child(0));
  FetchFolderChildren(a->child(1));
  EXPECT_EQ(a->child(0)->data(nrIndex).toInt(), 2);           // p
  EXPECT_EQ(a->child(0)->child(0)->data(nrIndex).toInt(), 3);  // p/q
  EXPECT_EQ(a->child(1)->data(nrIndex).toInt(), -1);           // x
  EXPECT_EQ(a->child(1)->child(0)->data(nrIndex).toInt(), 0);  // x/y

  // Children sorted by character codes with a-z taken as A-Z; blanks trimmed, empty parts dropped.
  a = BuildFolderTree(&m, {"<root>/b/", "<root>/_x/", "<root>/A/", "<root>/ c //d/"}, QStringLiteral("z"));
  QStringList order;
  for (int r = 0; r < a->rowCount(); ++r) order << a->child(r)->data(nrPath).toString();
  EXPECT_EQ(order, QStringList({"A", "b", "c", "_x"}));
  FetchFolderChildren(a->child(2));
  EXPECT_EQ(GetNodePath(a->child(2)->child(0)), QStringLiteral("c/d/"));

  // Many siblings in any order come out sorted, and a later path finds its folder among them.
  QStringList many;
  for (int i = 2999; i >= 0; --i) many << QStringLiteral("<root>/f%1/").arg(i, 4, 10, QLatin1Char('0'));
  many << QStringLiteral("<root>/f1234/sub/") << QStringLiteral("<root>/F1234/");
  a = BuildFolderTree(&m, many, QStringLiteral("z"));
  ASSERT_EQ(a->rowCount(), 3001);
  for (int r = 0; r < 3000; ++r)
    ASSERT_EQ(a->child(r + (r > 1234 ? 1 : 0))->data(nrPath).toString(), QStringLiteral("f%1").arg(r, 4, 10, QLatin1Char('0')));
  FetchFolderChildren(a->child(1234));
  EXPECT_EQ(a->child(1234)->rowCount(), 1);
  EXPECT_EQ(a->child(1235)->data(nrPath).toString(), QStringLiteral("F1234"));  // after its equal key

  // An empty set leaves the tree empty.
  EXPECT_EQ(BuildFolderTree(&m, {}, QStringLiteral("z")), nullptr);
  EXPECT_EQ(m.rowCount(), 0);
}

TEST(FolderTree, FindsFoldersAsAWalkInTreeOrderWould) {
  qptest::EnsureApp();
  QStandardItemModel m;
  QStandardItem* a = BuildFolderTree(&m, {"<root>/A/x/", "<root>/a/y/", "<root>/b/"}, QStringLiteral("t.zip"));
  const struct {
    const char* Path;
    Qt::CaseSensitivity Cs;
    const char* Found;  // GetNodePath of the node found; "/" the archive node, null none
  } cases[] = {
      {"/", Qt::CaseSensitive, "/"},          {"a/y/", Qt::CaseSensitive, "a/y/"},
      {"a/x/", Qt::CaseSensitive, nullptr},   {"a/x/", Qt::CaseInsensitive, "A/x/"},
      {"A/Y/", Qt::CaseInsensitive, "a/y/"},  {"B/", Qt::CaseInsensitive, "b/"},
      {"b", Qt::CaseSensitive, nullptr},      {"b//", Qt::CaseSensitive, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const QStandardItem* n = FindFolderNode(&m, QString::fromUtf8(c.Path), c.Cs);
    if (!c.Found) {
      EXPECT_EQ(n, nullptr);
      continue;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n == a ? QStringLiteral("/") : GetNodePath(n), QString::fromUtf8(c.Found));
  }
}

// A hostile archive's folder 25,000 levels deep: Qt's own sort and delete of items recurse
// once per level and ran out of stack, and full paths kept on every node took gigabytes.
TEST(FolderTree, AFolderTensOfThousandsOfLevelsDeep) {
  qptest::EnsureApp();
  constexpr int kDepth = 25000;
  QString deep;
  for (int i = 0; i < kDepth; ++i) deep += QStringLiteral("d/");
  {
    QStandardItemModel m;
    QStandardItem* a = BuildFolderTree(&m, {"<root>/" + deep, "<root>/c/"}, QStringLiteral("t.zip"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->rowCount(), 2);
    EXPECT_EQ(a->child(0)->data(nrPath).toString(), QStringLiteral("c"));
    QStandardItem* n = a->child(1);
    int depth = 1;
    for (FetchFolderChildren(n); n->rowCount() > 0; FetchFolderChildren(n)) {
      n = n->child(0);
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(n->data(nrIndex).toInt(), 0);
    EXPECT_EQ(GetNodePath(n), deep);
    EXPECT_EQ(FindFolderNode(&m, deep, Qt::CaseInsensitive), n);
    ClearFolderTree(&m);
    EXPECT_EQ(m.rowCount(), 0);
    BuildFolderTree(&m, {"<root>/" + deep}, QStringLiteral("t.zip"));
    BuildFolderTree(&m, {"<root>/" + deep}, QStringLiteral("t.zip"));  // the old tree goes first
    ClearFolderTree(&m);  // as the window's model does when it goes
  }
}

// ---- sort order ----------------------------------------------------------------------------

namespace {
std::unique_ptr<TZipData> Row(const char* name, const char* size, double date = 0, bool folder = false) {
  auto r = std::make_unique<TZipData>();
  r->Name = QString::fromLatin1(name);
  r->Size = QString::fromLatin1(size);
  r->Packed = r->Size;
  r->Modified = folder ? QString() : QStringLiteral("x");
  r->ModifiedValue = date;
  r->Offset = folder ? QString() : QString::fromLatin1(size).remove(QLatin1Char(','));
  r->FolderMark = folder ? QStringLiteral("0") : QStringLiteral("10");
  return r;
}

QStringList Names(const TFileListModel& m, const std::vector<int>& order) {
  QStringList out;
  for (int i : order) out << m.Row(i)->Name;
  return out;
}
}  // namespace

TEST(FileListSort, KindsDirectionsAndEqualKeys) {
  qptest::EnsureApp();
  TFileListModel m;
  m.AddRow(Row("b.txt", "1,024", 3));
  m.AddRow(Row("A.txt", "512", 2));
  m.AddRow(Row("dirB", "", 0, true));
  m.AddRow(Row("a.txt", "512", 1));
  m.AddRow(Row("dirA", "", 0, true));
  struct {
    int column;
    bool ascending;
    QStringList names;
  } cases[] = {
      // Text: folder rows first, then lower case before upper case.
      {colName, true, {"dirA", "dirB", "a.txt", "A.txt", "b.txt"}},
      {colName, false, {"b.txt", "A.txt", "a.txt", "dirB", "dirA"}},
      // Size: folder rows (no size) smallest; equal sizes keep their order ascending ...
      {colSize, true, {"dirB", "dirA", "A.txt", "a.txt", "b.txt"}},
      // ... and are reversed descending.
      {colSize, false, {"b.txt", "a.txt", "A.txt", "dirA", "dirB"}},
      // Date: folder rows count as day zero.
      {colModified, true, {"dirB", "dirA", "a.txt", "A.txt", "b.txt"}},
      {colModified, false, {"b.txt", "A.txt", "a.txt", "dirA", "dirB"}},
      // Whole numbers: an empty text counts as -1.
      {colOffset, true, {"dirB", "dirA", "A.txt", "a.txt", "b.txt"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Names(m, m.SortedOrder(c.column, SortKindOf(c.column), c.ascending)), c.names)
        << "column " << c.column << (c.ascending ? " ascending" : " descending");
  // Packed "?" of 7z rows sorts first by size.
  m.AddRow(Row("solid.bin", "?", 4));
  EXPECT_EQ(Names(m, m.SortedOrder(colPacked, 3, true)).first(), QStringLiteral("dirB"));
  EXPECT_EQ(Names(m, m.SortedOrder(colPacked, 3, true)).at(2), QStringLiteral("solid.bin"));
}

TEST(FileListSort, SortKeepsTheSelectionOnItsRows) {
  qptest::EnsureApp();
  TFileListView v;
  TFileListModel& m = *v.Model();
  m.AddRow(Row("c", "3"));
  m.AddRow(Row("a", "1"));
  m.AddRow(Row("b", "2"));
  v.SelectRow(0);  // "c"
  m.Sort(colName, 0, true);
  ASSERT_EQ(v.SelectedRows().size(), 1);
  EXPECT_EQ(m.Row(v.SelectedRows().first())->Name, QStringLiteral("c"));
  EXPECT_EQ(v.SelectedRows().first(), 2);
}

// Many rows that do not touch: the selection is read, added to and inverted row-exactly,
// each as one change of the selection model; the icon views' own selection (the name cell
// only) counts its rows too.
TEST(FileListSelection, ManyDisjointRowsAsOneChange) {
  qptest::EnsureApp();
  TFileListView v;
  TFileListModel& m = *v.Model();
  const int n = 3000;
  for (int i = 0; i < n; ++i) m.AddRow(Row(qPrintable(QStringLiteral("r%1").arg(i)), "1"));
  int changes = 0;
  QObject::connect(v.Selection(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
  auto every = [&](int step, int from) {
    QList<int> rows;
    for (int r = from; r < n; r += step) rows.append(r);
    return rows;
  };
  struct TCase {
    const char* what;
    std::function<void()> act;
    QList<int> rows;
    int maxChanges;
  };
  QList<int> tensAndThrees = every(10, 0);
  for (int r : every(3, 0)) tensAndThrees.append(r);
  std::sort(tensAndThrees.begin(), tensAndThrees.end());
  tensAndThrees.erase(std::unique(tensAndThrees.begin(), tensAndThrees.end()), tensAndThrees.end());
  QList<int> rest;
  for (int r = 0; r < n; ++r)
    if (!tensAndThrees.contains(r)) rest.append(r);
  auto vec = [](const QList<int>& rows) { return std::vector<int>(rows.begin(), rows.end()); };
  std::vector<int> tensBackwards = vec(every(10, 30));
  std::reverse(tensBackwards.begin(), tensBackwards.end());
  const std::vector<TCase> cases = {
      {"every other row", [&] { v.SelectRows(vec(every(2, 1)), true); }, every(2, 1), 2},
      {"every tenth replaces it",
       [&] {
         v.SelectRows({0, 10, 20}, true);
         v.SelectRows(tensBackwards);
       },
       every(10, 0), 4},
      {"every third added, repeats and strays ignored",
       [&] {
         v.SelectRows({-1, n, 3, 3, 0});
         v.SelectRows(vec(every(3, 0)));
       },
       tensAndThrees, 4},
      {"inverted", [&] { v.InvertSelection(); }, rest, 2},
      {"inverted back", [&] { v.InvertSelection(); }, tensAndThrees, 2},
  };
  for (const TCase& c : cases) {
    changes = 0;
    c.act();
    EXPECT_EQ(v.SelectedRows(), c.rows) << c.what;
    EXPECT_LE(changes, c.maxChanges) << c.what;
  }
  // The icon view selects the name cell only.
  v.SetViewStyle(TFileListView::vsIcon);
  v.Selection()->select(m.index(7, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(v.SelectedRows(), QList<int>({7}));
  v.Icons()->selectAll();
  EXPECT_EQ(v.SelectedRows().size(), n);
}

// ---- colour rules --------------------------------------------------------------------------

TEST(FileListColours, CellRules) {
  TListColours c;
  for (int i = 0; i < 10; ++i) c.Colors[static_cast<size_t>(i)] = QColor(i, i, i);
  c.PackedTotal = 1000;
  c.UnpackedTotal = 0;  // a total of 0 counts as 1
  TZipData r;
  r.Name = QStringLiteral("a.txt");
  r.Packed = QStringLiteral("300");
  r.Size = QStringLiteral("0");
  r.Ratio = QStringLiteral("80%");
  EXPECT_FALSE(CellColour(r, colName, c).isValid());  // the name column keeps its colour
  EXPECT_EQ(CellColour(r, colType, c), c.Colors[6]);  // Text list
  EXPECT_EQ(CellColour(r, colPacked, c), c.Colors[1]);  // 30 %
  EXPECT_EQ(CellColour(r, colSize, c), c.Colors[0]);
  EXPECT_EQ(CellColour(r, colRatio, c), c.Colors[3]);  // 80 %
  EXPECT_EQ(CellColour(r, colPath, c), c.Colors[0]);
  r.Name = QStringLiteral("a.txt*");  // an encrypted entry's extension is not in a list
  EXPECT_EQ(CellColour(r, colType, c), c.Colors[0]);
  r.Name = QStringLiteral("A.TXT");  // compared as written
  EXPECT_EQ(CellColour(r, colType, c), c.Colors[0]);
  r.Name = QStringLiteral("p.png");
  EXPECT_EQ(CellColour(r, colType, c), c.Colors[9]);
  c.Enabled = false;
  EXPECT_FALSE(CellColour(r, colType, c).isValid());
}
