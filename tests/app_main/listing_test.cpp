// Listing archives into the window: rows against the engine's listing and the standard
// tools, explorer-style navigation, sorting by every column, totals and selection texts,
// other archive types through the engine's table, large and bad archives, open routes and
// the search commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QDockWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "app/FolderTree.h"
#include "app/Main.h"
#include "app/MainHelpers.h"
#include "app/tools/Encrypt.h"
#include "common/ByteNames.h"
#include "common/DialogInterfaces.h"
#include "common/DialogSeam.h"
#include "common/FormRegistry.h"
#include "common/MainState.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "engine/base/Err_Msgs.h"
#include "engine/detect/ArcType.h"
#include "engine/formats/Formats.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "tests/app_main/main_test_util.h"
#include "tests/app_main/window_probe.h"
#include "tests/outside/outside_util.h"

using namespace qp;
using qptest::MakeZip;
using qptest::RowTexts;
using qptest::Screenshot;
using qptest::StartWindow;
using qptest::TProgramFolder;

namespace {

const char* const kClassic = "[Ui]\nStyle=0\nTree=0\n";

struct TEngineEntry {
  int64_t unpacked, packed;
  double date;
  std::string method;
  int ratio;
  uint32_t crc;
  bool encrypted;
};

// The engine's own listing of an archive, by stored name (folders left out).
std::map<std::string, TEngineEntry> EngineListing(const std::string& path, int* count = nullptr) {
  std::map<std::string, TEngineEntry> out;
  TArcDir dir;
  dir.SetArchiveFile(path);
  dir.SetFileSpec({"*"});
  dir.SetShowEmptyDirs(true);  // as the window lists
  dir.OnCorruptZipHeader = [](TObject*, THeaderTypeState, bool& c) { c = false; };
  dir.OnRead = [&](TObject*, int64_t, int) {
    std::string n = dir.EntryName();
    for (char& c : n)
      if (c == '\\') c = '/';
    if (!n.empty() && n.back() == '/') return;
    out[n] = {dir.UnpackedSize(), dir.PackedSize(), dir.EntryDate(), dir.MethodName(), dir.Ratio(), dir.EntryCrc(),
              dir.Encrypted()};
  };
  dir.Activate();
  if (count) *count = dir.FileCount();
  return out;
}

// Compares every entry row of the window with the engine's listing.
void ExpectRowsMatchEngine(TfrmMain& w, const std::string& path) {
  const auto engine = EngineListing(path);
  const TFileListModel* m = qp::Probe(w).elvFiles()->Model();
  int entries = 0;
  for (int r = 0; r < m->Count(); ++r) {
    const TZipData& row = *m->Row(r);
    if (row.IsFolderRow()) continue;
    ++entries;
    auto it = engine.find(row.StoredName.toStdString());
    ASSERT_NE(it, engine.end()) << row.StoredName.toStdString();
    const TEngineEntry& e = it->second;
    EXPECT_EQ(row.Size, QLocale().toString(static_cast<qlonglong>(e.unpacked))) << it->first;
    EXPECT_EQ(row.Packed, QLocale().toString(static_cast<qlonglong>(e.packed))) << it->first;
    EXPECT_EQ(row.Method, QString::fromStdString(e.method)) << it->first;
    EXPECT_EQ(row.Ratio, QString::number(e.ratio) + QLatin1Char('%')) << it->first;
    EXPECT_EQ(row.Crc, QStringLiteral("%1").arg(e.crc, 8, 16, QLatin1Char('0')).toUpper()) << it->first;
    EXPECT_EQ(row.Encrypted, e.encrypted ? QStringLiteral("Yes") : QStringLiteral("No"));
    EXPECT_EQ(row.Modified, DateTimeText(QLocale(), DateTimeOfDays(e.date))) << it->first;
    const QString name = row.StoredName.mid(row.StoredName.lastIndexOf(QLatin1Char('/')) + 1);
    EXPECT_EQ(row.Name, e.encrypted ? name + QLatin1Char('*') : name);
    EXPECT_EQ(row.Path, row.StoredName.left(row.StoredName.lastIndexOf(QLatin1Char('/')) + 1));
  }
  if (!qp::Probe(w).tbPath()->isVisible()) {
    EXPECT_EQ(entries, static_cast<int>(engine.size()));
  }
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::set<std::string> StoredNames(TfrmMain& w) {
  std::set<std::string> out;
  for (int r = 0; r < qp::Probe(w).elvFiles()->Model()->Count(); ++r)
    if (!qp::Probe(w).elvFiles()->Model()->Row(r)->IsFolderRow()) out.insert(qp::Probe(w).elvFiles()->Model()->Row(r)->StoredName.toStdString());
  return out;
}

QStringList Names(TfrmMain& w) { return RowTexts(w, {colName}); }

// Files of the given sizes (their first letter repeated) below a new folder; returns it.
std::string WriteTree(const std::string& root, const std::vector<std::pair<std::string, size_t>>& files) {
  for (const auto& [name, size] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
    qp::test::WriteFile(root + "/" + name, std::string(size, name.back() == '/' ? 'x' : name[name.rfind('/') + 1]));
  }
  return root;
}

// Header clicks flip a column's direction; click until it sorts as asked.
void SortBy(TfrmMain& w, int column, bool ascending) {
  for (int i = 0; i < 2; ++i) {
    w.elvFilesColumnClick(column);
    if ((qp::Probe(w).elvFiles()->ColumnDirection(column) == 1) == ascending) return;
  }
}

}  // namespace

TEST(Listing, ZipRowsMatchEngineAndUnzip) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string zip = f.Sub("t.zip");
  MakeZip(zip, {"a/x.txt=100", "a/b/c.bin=5000", "y.txt=2", "Setup.exe=10", "e/"});
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack - [ t.zip ]"));
  ExpectRowsMatchEngine(*w, zip);
  // The names are the ones unzip lists (folders aside).
  std::string out;
  ASSERT_EQ(qptest::Run({"/usr/bin/unzip", "-Z1", zip}, &out), 0);
  std::set<std::string> unzip = Lines(out);
  unzip.erase("e/");
  EXPECT_EQ(StoredNames(*w), unzip);
  // The fixture's own dates show in the locale's short form, without seconds.
  const TZipData* first = nullptr;
  for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
    if (qp::Probe(*w).elvFiles()->Model()->Row(r)->StoredName == QLatin1String("a/x.txt")) first = qp::Probe(*w).elvFiles()->Model()->Row(r);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Modified.startsWith(QStringLiteral("3/4/21 5:06"))) << first->Modified.toStdString();
  // Totals: five entries (the folder counts), sizes in KB.
  int count = 0;
  EngineListing(zip, &count);
  EXPECT_EQ(w->Document().ListedEntryCount, count);
  EXPECT_TRUE(qp::Probe(*w).lblStatus2()->text().startsWith(QStringLiteral("Total 5 file(s)/folder(s), 5 KB - ["))) << qp::Probe(*w).lblStatus2()->text().toStdString();
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), ui::St0013);
  // An entry named Setup.exe switches CheckOut to Install.
  EXPECT_EQ(qp::Probe(*w).CheckoutOrInstallImage(), 18);
  EXPECT_TRUE(w->Act(QStringLiteral("actInstall"))->isEnabled());
  EXPECT_EQ(qp::Probe(*w).MruHolder().value(0), QString::fromStdString(zip));
  Screenshot(w.get(), "zip_classic_style");
}

TEST(Listing, EncryptedEntryAndExactMasks) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string src = f.Sub("src"), zip = f.Sub("enc.zip");
  ::mkdir(src.c_str(), 0700);
  qp::test::WriteFile(src + "/a.txt", "secret text");
  qp::test::WriteFile(src + "/a.txt.bak", "older");
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-P", "pw", "-j", zip, src + "/a.txt"}, &out), 0) << out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", "-j", zip, src + "/a.txt.bak"}, &out), 0) << out;
  auto w = StartWindow({QString::fromStdString(zip)});
  ExpectRowsMatchEngine(*w, zip);
  const TFileListModel* m = qp::Probe(*w).elvFiles()->Model();
  int enc = -1;
  for (int r = 0; r < m->Count(); ++r)
    if (m->Row(r)->Name == QLatin1String("a.txt*")) enc = r;
  ASSERT_GE(enc, 0);
  EXPECT_EQ(m->Row(enc)->Encrypted, QStringLiteral("Yes"));
  EXPECT_EQ(m->Row(enc)->IconIndex, IconIndexOf(QStringLiteral("x.txt")));
  TListColours& colours = qp::Probe(*w).elvFiles()->Model()->Colours();
  EXPECT_EQ(CellColour(*m->Row(enc), colType, colours), colours.Colors[0]);  // not the Text colour
  // The selected encrypted entry names itself only, never a.txt.bak as well.
  qp::Probe(*w).elvFiles()->SelectRow(enc);
  EXPECT_EQ(w->SelectionToFileSpec(), QStringList({"a.txt"}));
}

// A name that is not UTF-8 (Latin-1 bytes from a Linux folder) is carried byte for byte from
// the listing to the selection: a tar holds such bytes, and so may a zip whose UTF-8 flag is
// wrong. A lossy conversion turned the byte into U+FFFD and the selected row named no entry.
TEST(Listing, NamesThatAreNotUtf8SelectTheirEntries) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string tar = f.Sub("names.tar"), zip = f.Sub("flagged.zip");
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3", "-c",
                                  "import sys, io, struct, tarfile, zlib\n"
                                  "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT,\n"
                                  "                  encoding='utf-8', errors='surrogateescape') as t:\n"
                                  "  for n in ('caf\\udce9.txt', 'other.txt'):\n"
                                  "    i = tarfile.TarInfo(n); i.size = 3; t.addfile(i, io.BytesIO(b'abc'))\n"
                                  "out = b''; cen = b''\n"
                                  "for n in (b'caf\\xe9.txt', b'other.txt'):\n"
                                  "  c = zlib.crc32(b'abc'); o = len(out)\n"
                                  "  out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0x800, 0, 0, 0x21, c, 3, 3, len(n), 0) + n + b'abc'\n"
                                  "  cen += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x0B14, 20, 0x800, 0, 0, 0x21, c, 3, 3,\n"
                                  "                     len(n), 0, 0, 0, 0, 0x20, o) + n\n"
                                  "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(cen), len(out), 0)\n"
                                  "open(sys.argv[2], 'wb').write(out + cen + end)\n",
                                  tar, zip},
                                 &out),
            0)
      << out;
  for (const std::string& archive : {tar, zip}) {
    SCOPED_TRACE(archive);
    auto w = StartWindow({QString::fromStdString(archive)});
    const TFileListModel* m = qp::Probe(*w).elvFiles()->Model();
    int row = -1;
    for (int r = 0; r < m->Count(); ++r)
      if (m->Row(r)->Name == NameText("caf\xE9.txt")) row = r;
    ASSERT_GE(row, 0);
    qp::Probe(*w).elvFiles()->SelectRow(row);
    Screenshot(w.get(), archive == tar ? "listing_latin1_name_tar" : "listing_latin1_name_zip");
    const auto wanted = w->SelectionFilter();
    EXPECT_TRUE(wanted("caf\xE9.txt"));
    EXPECT_FALSE(wanted("other.txt"));
    TArcDir probe;
    probe.SetArchiveFile(archive);
    std::unique_ptr<TUnBase> x = CreateExtractorOf(probe.ArcType());
    ASSERT_TRUE(x);
    w->ChooseSelectedEntries(*x, w->SelectionToFileSpec());
    EXPECT_EQ(x->FileSpec(), std::vector<std::string>{"caf\xE9.txt"});
  }
}

TEST(Listing, ExplorerNavigation) {
  TProgramFolder f;
  const std::string zip = f.Sub("nav.zip");
  MakeZip(zip, {"docs/img/a.png=10", "docs/readme.txt=5", "y.txt=3", "A/q.txt=1", "a/r.txt=1"});
  auto w = StartWindow({QString::fromStdString(zip)});
  // The top level: folder rows first, then the entries stored there.
  EXPECT_EQ(Names(*w), QStringList({"A", "docs", "y.txt"}));
  EXPECT_EQ(qp::Probe(*w).edtPath()->text(), QStringLiteral("/"));
  EXPECT_TRUE(qp::Probe(*w).FolderFilterActive());
  EXPECT_FALSE(qp::Probe(*w).btnLevelup()->isEnabled());
  // The folder set, each folder once ("a/" folds into "A/"), in the order met.
  EXPECT_EQ(qp::Probe(*w).Folderholder(), QStringList({"<root>/docs/img/", "<root>/docs/", "<root>/", "<root>/A/"}));
  QStandardItem* archive = qp::Probe(*w).TreeModel()->item(0);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(NodeText(archive), QStringLiteral("[nav.zip]"));
  EXPECT_EQ(qp::Probe(*w).lblStatus2()->text().left(31), QStringLiteral("Total 5 file(s)/folder(s), 20 b"));
  ExpectRowsMatchEngine(*w, zip);
  Screenshot(w.get(), "explorer_top_level");
  const int reads = qp::Probe(*w).ListingReads();
  EXPECT_EQ(reads, 1);  // the tree-driven listing shows the entries just read

  // Into a folder: its sub-folder as a folder row, then its entries.
  QStandardItem* docs = nullptr;
  for (int r = 0; r < archive->rowCount(); ++r)
    if (archive->child(r)->data(nrPath).toString() == QLatin1String("docs")) docs = archive->child(r);
  ASSERT_NE(docs, nullptr);
  w->SelectNode(docs);
  EXPECT_EQ(Names(*w), QStringList({"img", "readme.txt"}));
  EXPECT_EQ(qp::Probe(*w).edtPath()->text(), QStringLiteral("docs/"));
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("docs/"));
  EXPECT_TRUE(qp::Probe(*w).btnLevelup()->isEnabled());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack - [ nav.zip ]"));
  Screenshot(w.get(), "explorer_docs_folder");
  // A folder row selected for extraction gives the folder's mask.
  qp::Probe(*w).elvFiles()->SelectRow(0);
  EXPECT_EQ(w->SelectionToFileSpec(), QStringList({"docs/img/*"}));

  // Go to: an exact path box text finds its node; another case finds nothing.
  qp::Probe(*w).edtPath()->setText(QStringLiteral("docs/img/"));
  w->btnPath1Click();
  EXPECT_EQ(Names(*w), QStringList({"a.png"}));
  qp::Probe(*w).edtPath()->setText(QStringLiteral("Docs/img/"));
  w->btnPath1Click();
  EXPECT_EQ(Names(*w), QStringList({"a.png"}));
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("docs/img/"));
  // Level up, and up again to the archive, where the button is off.
  w->btnLevelUp1Click();
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("docs/"));
  w->btnLevelUp1Click();
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("<root>"));
  EXPECT_FALSE(qp::Probe(*w).btnLevelup()->isEnabled());
  // Folder changes never read the unchanged archive again ...
  EXPECT_EQ(qp::Probe(*w).ListingReads(), reads);
  // ... but a changed one is read afresh.
  struct utimbuf later {time(nullptr) + 100, time(nullptr) + 100};
  ::utime(zip.c_str(), &later);
  w->SelectNode(docs);
  EXPECT_EQ(qp::Probe(*w).ListingReads(), reads + 1);

  // Classic style: every entry with its path, no tree.
  w->btnViewStyleClick();
  EXPECT_FALSE(qp::Probe(*w).tbPath()->isVisible());
  EXPECT_EQ(qp::Probe(*w).TreeModel()->rowCount(), 0);
  EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 5);
  EXPECT_TRUE(w->Act(QStringLiteral("mnuClassic"))->isChecked());
  Screenshot(w.get(), "classic_after_switch");
}

// The switch to classic style empties the tree; the focus leaving the removed archive node was
// taken for a visit of it, and its folders stayed on as folder rows of the classic list.
TEST(Listing, StyleSwitchFromTheTopLevelLeavesNoFolderRows) {
  TProgramFolder f;
  const std::string zip = f.Sub("switch.zip");
  MakeZip(zip, {"src/a.txt=2", "src/sub/b.txt=3", "top.txt=1"});
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_EQ(Names(*w), QStringList({"src", "top.txt"}));
  w->btnViewStyleClick();
  Screenshot(w.get(), "classic_after_switch_from_top_level");
  EXPECT_EQ(Names(*w), QStringList({"a.txt", "b.txt", "top.txt"}));
  w->btnViewStyleClick();
  EXPECT_EQ(Names(*w), QStringList({"src", "top.txt"}));
}

TEST(Listing, TopLevelOnlyArchive) {
  TProgramFolder f;
  const std::string zip = f.Sub("flat.zip");
  MakeZip(zip, {"one=1", "two=2"});
  auto w = StartWindow({QString::fromStdString(zip)});
  EXPECT_EQ(qp::Probe(*w).Folderholder(), QStringList({"<root>/"}));
  ASSERT_EQ(qp::Probe(*w).TreeModel()->rowCount(), 1);
  EXPECT_EQ(qp::Probe(*w).TreeModel()->item(0)->rowCount(), 0);
  EXPECT_EQ(qp::Probe(*w).edtPath()->text(), QStringLiteral("/"));
}

// The tree makes a folder's nodes when the folder is first expanded or shown: opening costs
// the top level only, and going to a deep folder makes the nodes on the way.
TEST(Listing, FolderNodesAreMadeWhenFirstNeeded) {
  TProgramFolder f;
  const std::string zip = f.Sub("lazy.zip");
  MakeZip(zip, {"p/q/r/s/t.txt=1", "p/q/o/v/u.txt=1", "p/x.txt=2", "z/k/w.txt=3", "y.txt=4"});
  auto w = StartWindow({QString::fromStdString(zip)});
  QStandardItemModel* m = qp::Probe(*w).TreeModel();
  QTreeView* tree = qp::Probe(*w).vstTree();
  auto count = [m] {
    int n = 0;
    std::function<void(QStandardItem*)> walk = [&](QStandardItem* i) {
      ++n;
      for (int r = 0; r < i->rowCount(); ++r) walk(i->child(r));
    };
    for (int r = 0; r < m->rowCount(); ++r) walk(m->item(r));
    return n;
  };
  EXPECT_EQ(count(), 3);  // the archive, p and z
  QStandardItem* archive = m->item(0);
  ASSERT_EQ(archive->rowCount(), 2);
  QStandardItem* z = archive->child(1);
  // A node whose children are not made yet still shows that it can be opened.
  EXPECT_TRUE(m->hasChildren(z->index()));
  tree->expand(z->index());
  ASSERT_EQ(z->rowCount(), 1);
  EXPECT_EQ(z->child(0)->data(nrPath).toString(), QStringLiteral("k"));
  EXPECT_FALSE(m->hasChildren(z->child(0)->index()));
  Screenshot(w.get(), "explorer_lazy_expanded");

  // Go to a folder whose parents were never opened: it is made, selected and shown open.
  qp::Probe(*w).edtPath()->setText(QStringLiteral("p/q/r/s/"));
  w->btnPath1Click();
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("p/q/r/s/"));
  EXPECT_EQ(Names(*w), QStringList({"t.txt"}));
  QStandardItem* s = w->SelectedNode();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GetNodePath(s), QStringLiteral("p/q/r/s/"));
  for (QStandardItem* up = s->parent(); up; up = up->parent()) EXPECT_TRUE(tree->isExpanded(up->index()));
  EXPECT_EQ(count(), 8);  // and q, o, r, s on the way
  Screenshot(w.get(), "explorer_lazy_goto_deep");

  // Keys walk the tree as it is made: a folder shown has its sub-folders made for its rows.
  auto key = [tree](Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(tree, &press);
  };
  tree->setFocus();
  key(Qt::Key_Up);
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("p/q/r/"));
  key(Qt::Key_Up);
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("p/q/o/"));
  EXPECT_EQ(Names(*w), QStringList({"v"}));
  EXPECT_EQ(count(), 9);
  key(Qt::Key_Right);
  key(Qt::Key_Down);
  EXPECT_EQ(qp::Probe(*w).SelectedTreeFolder(), QStringLiteral("p/q/o/v/"));
  EXPECT_EQ(Names(*w), QStringList({"u.txt"}));
  Screenshot(w.get(), "explorer_lazy_keys");
}

TEST(Listing, SortByEveryColumn) {
  TProgramFolder f;
  const std::string zip = f.Sub("sort.zip");
  MakeZip(zip, {"dir2/x=1", "dir1/y=1", "b.txt=1024", "a.txt=512", "A.txt=512", "c.dat=3000", "z.log=0"});
  auto w = StartWindow({QString::fromStdString(zip)});
  ASSERT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 7);  // two folder rows, five entries
  const TFileListModel* m = qp::Probe(*w).elvFiles()->Model();
  for (int c = 0; c < colFolderMark; ++c) {
    SortBy(*w, c, true);
    QStringList ascending = RowTexts(*w, {colName});
    const int kind = SortKindOf(c);
    for (int r = 1; r < m->Count(); ++r) {
      const TZipData &a = *m->Row(r - 1), &b = *m->Row(r);
      if (kind == 0) {
        if (a.IsFolderRow() != b.IsFolderRow()) {
          EXPECT_TRUE(a.IsFolderRow()) << "column " << c;
        }
      } else if (kind == 3) {
        EXPECT_LE(DigitsOf(a.Field(c)), DigitsOf(b.Field(c))) << "column " << c;
      } else if (kind == 2) {
        EXPECT_LE(a.ModifiedValue, b.ModifiedValue) << "column " << c;
      }
    }
    EXPECT_EQ(SettingsIni->ReadInteger("Listview", "SortCol", -1), c);
    EXPECT_TRUE(SettingsIni->ReadBool("Listview", "Ascending", false));
    w->elvFilesColumnClick(c);  // descending: the exact reverse, equal keys included
    QStringList descending = RowTexts(*w, {colName});
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(descending, ascending) << "column " << c;
    EXPECT_FALSE(SettingsIni->ReadBool("Listview", "Ascending", true));
  }
  // Name ascending: folders first, lower case before upper case.
  SortBy(*w, colName, true);
  EXPECT_EQ(Names(*w), QStringList({"dir1", "dir2", "a.txt", "A.txt", "b.txt", "c.dat", "z.log"}));
  Screenshot(w.get(), "sorted_by_name");
  // Size ascending: folder rows first, 512 before 1,024, equal sizes in their previous order.
  SortBy(*w, colSize, true);
  EXPECT_EQ(Names(*w), QStringList({"dir1", "dir2", "z.log", "a.txt", "A.txt", "b.txt", "c.dat"}));
  // The Sort menu's commands sort as a header click does: the first choice of a column
  // ascending, the next one descending.
  QMenu* sortMenu = w->findChild<QMenu*>(QStringLiteral("mnuSortMenu"));
  ASSERT_TRUE(sortMenu);
  const auto choose = [&](const char* caption) {
    for (QAction* a : sortMenu->actions())
      if (a->text() == QLatin1String(caption)) {
        a->trigger();
        return true;
      }
    return false;
  };
  const struct {
    const char* caption;
    int column;
    bool ascending;
    QStringList names;
  } choices[] = {
      {"by &Filename", colName, true, {"dir1", "dir2", "a.txt", "A.txt", "b.txt", "c.dat", "z.log"}},
      {"by &Filename", colName, false, {"z.log", "c.dat", "b.txt", "A.txt", "a.txt", "dir2", "dir1"}},
      // Equal sizes keep the order they had (the name's, descending).
      {"by &Size", colSize, true, {"dir2", "dir1", "z.log", "A.txt", "a.txt", "b.txt", "c.dat"}},
  };
  for (const auto& c : choices) {
    ASSERT_TRUE(choose(c.caption)) << c.caption;
    EXPECT_EQ(Names(*w), c.names) << c.caption;
    EXPECT_EQ(qp::Probe(*w).elvFiles()->FocusedColumn(), c.column);
    EXPECT_EQ(SettingsIni->ReadInteger("Listview", "SortCol", -1), c.column);
    EXPECT_EQ(SettingsIni->ReadBool("Listview", "Ascending", !c.ascending), c.ascending);
    Screenshot(w.get(), std::string("sort_menu_") + (c.column == colName ? "name_" : "size_") +
                            (c.ascending ? "ascending" : "descending"));
  }
}

TEST(Listing, TotalsAndSelectionTexts) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string zip = f.Sub("sel.zip");
  MakeZip(zip, {"k2=2048", "b1000=1000", "c=1"});
  auto w = StartWindow({QString::fromStdString(zip)});
  auto select = [&w](const char* name) {
    qp::Probe(*w).elvFiles()->Selection()->clearSelection();
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
      if (qp::Probe(*w).elvFiles()->Model()->Row(r)->Name == QLatin1String(name)) qp::Probe(*w).elvFiles()->SelectRow(r);
  };
  select("k2");
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 1 files, 2 KB"));
  select("b1000");
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 1 file, 1,000 bytes"));
  w->actSelallExecute();
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 3 files, 3 KB"));
  Screenshot(w.get(), "selection_totals");
  w->actDeSelExecute();
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), ui::St0013);
  w->actInvSelExecute();
  EXPECT_EQ(qp::Probe(*w).elvFiles()->SelectedRows().size(), 3);

  // Many rows: the count alone; small archives in bytes.
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("f" + std::to_string(i) + (i < 500 ? "=1" : "=0"));
  const std::string big = f.Sub("many.zip");
  MakeZip(big, many, true);
  w->mruListClick(QString::fromStdString(big));
  EXPECT_TRUE(qp::Probe(*w).lblStatus2()->text().startsWith(QStringLiteral("Total 1000 file(s)/folder(s), 500 bytes - [")));
  EXPECT_TRUE(qp::Probe(*w).lblStatus2()->text().endsWith(QStringLiteral(" bytes]")));
  for (int r : {3, 7, 9}) qp::Probe(*w).elvFiles()->SelectRow(r);
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 3 file(s)"));
}

TEST(Listing, BzipNameTotals) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string bz = f.Sub("data.tbz");
  qp::test::WriteFile(f.Sub("data"), std::string(5000, 'q'));
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/bin/sh", "-c", "bzip2 -c '" + f.Sub("data") + "' > '" + bz + "'"}, &out), 0);
  auto w = StartWindow();
  w->RefreshList(QString::fromStdString(bz));
  EXPECT_EQ(qp::Probe(*w).lblStatus2()->text(),
            QStringLiteral("Total 1 file, ?? bytes - [%1 bytes]").arg(QLocale().toString(QFileInfo(QString::fromStdString(bz)).size())));
}

TEST(Listing, OtherArchiveTypesThroughTheEngine) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string src = WriteTree(f.Sub("src"), {{"one.txt", 3000}, {"sub/two.bin", 100}});
  const std::string tgz = f.Sub("t.tar.gz");
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/bin/tar", "-czf", tgz, "-C", src, "one.txt", "sub/two.bin"}, &out), 0) << out;
  // The engine lists a gzip file as its one member (the tar inside is opened by extraction).
  std::string gz;
  ASSERT_EQ(qp::test::RunProgram({"/bin/gzip", "-lq", tgz}, &gz), 0);
  std::istringstream gzLine(gz);
  std::string packed, unpacked, ratio, member;
  gzLine >> packed >> unpacked >> ratio >> member;
  struct {
    std::string path;
    std::set<std::string> names;  // as the standard tool lists them; empty: not checked
    const char* name;
  } cases[] = {
      {tgz, {member.substr(member.rfind('/') + 1)}, "tar.gz"},
      // MS-DOS LHA stores the name in capitals ("lhasa l" shows it in lower case).
      {std::string(QP_FIXTURES) + "/lh5.lzh", {"GPL-2"}, "lha"},
      {std::string(QP_FIXTURES) + "/cab_1.cab", {"empty", "dir1/file1", "dir2/file2"}, "cab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TArcDir probe;
    probe.SetArchiveFile(c.path);
    // Every type here has its row in the engine's table: the window lists it, nothing is skipped.
    ASSERT_TRUE(ListsArcType(probe.ArcType()));
    auto w = StartWindow({QString::fromStdString(c.path)});
    ASSERT_FALSE(w->OpenArchiveName().isEmpty());
    ExpectRowsMatchEngine(*w, c.path);
    EXPECT_EQ(StoredNames(*w), c.names);
    if (c.path == tgz) {
      ASSERT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 1);
      EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Row(0)->Size, QLocale().toString(std::stoll(unpacked)));
    }
    EXPECT_FALSE(w->Act(QStringLiteral("actComment"))->isEnabled());
    Screenshot(w.get(), std::string("listing_") + c.name);
  }
}

TEST(Listing, LargeZipIsModelBasedAndTriggersTheNotice) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string zip = f.Sub("big.zip");
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                  "for i in range(70000): z.writestr('d%03d/f%05d.txt' % (i % 300, i), b'')\n"
                                  "z.close()\n",
                                  zip},
                                 &out),
            0)
      << out;
  auto w = StartWindow();
  {
    TScriptedReplies replies;
    replies.Answer(QMessageBox::No, [](QWidget* d) {
      Screenshot(d, "large_zip_notice");
      auto* notice = DialogAs<TBigFilesDialog>(d);
      ASSERT_TRUE(notice);
      EXPECT_FALSE(notice->neverShowAgain());
    });
    w->mruListClick(QString::fromStdString(zip));
    EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 70000);
    EXPECT_EQ(w->Document().ListedEntryCount, 70000);
    int notices = 0;
    for (const TDialogRequest& q : replies.Requests()) notices += q.name == QLatin1String("frmBigFiles");
    EXPECT_EQ(notices, 1);
  }
  // No: adding, deleting, comments, renaming, splitting, self-extractors, signatures are off.
  for (const char* n : {"actAdd", "actAdd2", "actAddEx", "actDel", "actComment", "actRenameFile", "mnuSplit",
                        "actMakeExe", "mnuSignature"})
    EXPECT_FALSE(w->Act(QString::fromLatin1(n))->isEnabled()) << n;
  EXPECT_TRUE(w->Act(QStringLiteral("actExtract"))->isEnabled());
  // One view over the rows: no widget per row.
  EXPECT_LT(qp::Probe(*w).elvFiles()->findChildren<QWidget*>().size(), 60);
  qp::Probe(*w).elvFiles()->Report()->scrollToBottom();
  Screenshot(w.get(), "large_zip_bottom");
  // Never again once ticked.
  SettingsIni->WriteBool("Misc", "BigFile", false);
  TScriptedReplies quiet;
  w->mnuRefresh1Click();
  EXPECT_TRUE(quiet.Requests().empty());
}

TEST(Listing, BadInputLeavesTheWindowUsable) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string damaged = f.Sub("damaged.zip"), hostile = f.Sub("hostile.zip");
  // A local header, then garbage: no directory at all.
  std::string bytes = std::string("PK\x03\x04", 4) + std::string(26, '\xff') + std::string(64, 'z');
  qp::test::WriteFile(damaged, bytes);
  MakeZip(hostile, {"../../evil.txt=3", "/abs/path=2", "ok=1"});
  {
    TScriptedReplies replies;
    replies.fallback = QMessageBox::No;
    auto w = StartWindow({QString::fromStdString(damaged)});
    EXPECT_FALSE(w->Terminated());
    EXPECT_FALSE(OperationRunning);
    EXPECT_TRUE(w->Act(QStringLiteral("actOpen"))->isEnabled());
    EXPECT_TRUE(qp::Probe(*w).elvFiles()->isEnabled());
    EXPECT_GE(replies.Requests().size(), 1u);  // the header question or the listing error
    Screenshot(w.get(), "damaged_zip");
  }
  {
    // Hostile names are only listed.
    auto w = StartWindow({QString::fromStdString(hostile)});
    ExpectRowsMatchEngine(*w, hostile);
    EXPECT_FALSE(qp::test::Exists(f.Path() + "/../evil.txt"));
  }
  {
    // The open dialog with a file that is no archive: the error, and nothing stays open.
    const std::string text = f.Sub("plain.txt");
    qp::test::WriteFile(text, "no archive");
    auto w = StartWindow({QString::fromStdString(hostile)});
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    replies.Answer(QDialog::Accepted, [&text](QWidget* d) {
      auto* fd = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(fd, nullptr);
      fd->selectFile(QString::fromStdString(text));
    });
    w->actOpenExecute();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[1].text, ui::St0006);
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
    EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack"));
  }
}

// A zip whose directory breaks off at a damaged record: the window lists the entries behind
// it from their local headers, as extraction reads them, without a question to answer.
TEST(Listing, ADirectoryBrokenInTheMiddleListsEveryEntry) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string zip = f.Sub("broken.zip");
  MakeZip(zip, {"one.txt=10", "two.txt=20", "three.txt=30", "four.txt=40"});
  std::string bytes = qp::test::ReadFile(zip);
  const std::size_t first = bytes.find(std::string("PK\x01\x02", 4));
  const std::size_t second = bytes.find(std::string("PK\x01\x02", 4), first + 4);
  ASSERT_NE(second, std::string::npos);
  bytes[second] = 'X';
  qp::test::WriteFile(zip, bytes);
  TScriptedReplies replies;
  replies.fallback = QMessageBox::No;
  auto w = StartWindow({QString::fromStdString(zip)});
  Screenshot(w.get(), "directory_broken_in_the_middle");
  EXPECT_EQ(StoredNames(*w), (std::set<std::string>{"one.txt", "two.txt", "three.txt", "four.txt"}));
  EXPECT_TRUE(replies.Requests().empty());
  ExpectRowsMatchEngine(*w, zip);
}

// An archive deleted or moved on disk while it is open: whatever the user does next (a
// refresh, another folder, a command), the window shows nothing of it and says it is gone.
TEST(Listing, AnArchiveGoneFromDiskLeavesNothingOnShow) {
  TProgramFolder f;
  const struct {
    const char* name;
    bool moved;
    std::function<void(TfrmMain&)> act;
  } cases[] = {
      {"refresh", false, [](TfrmMain& w) { w.Act(QStringLiteral("mnuRefresh"))->trigger(); }},
      {"refresh_after_move", true, [](TfrmMain& w) { w.Act(QStringLiteral("mnuRefresh"))->trigger(); }},
      {"another_folder", false,
       [](TfrmMain& w) { w.SelectNode(qp::Probe(w).TreeModel()->item(0)->child(0)); }},
      {"test_command", false, [](TfrmMain& w) { w.Act(QStringLiteral("actTest"))->trigger(); }},
      {"select_all", true, [](TfrmMain& w) { w.Act(QStringLiteral("actSelall"))->trigger(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = f.Sub(std::string(c.name) + ".zip");
    MakeZip(zip, {"docs/a.txt=10", "b.txt=2000"});
    auto w = StartWindow({QString::fromStdString(zip)});
    ASSERT_EQ(Names(*w), QStringList({"docs", "b.txt"}));
    ASSERT_FALSE(qp::Probe(*w).lblStatus2()->text().isEmpty());
    if (c.moved) std::filesystem::rename(zip, zip + ".elsewhere");
    else std::filesystem::remove(zip);
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    c.act(*w);
    ASSERT_FALSE(replies.Requests().empty());
    EXPECT_EQ(replies.Requests().back().text,
              QString(ui::St0066).replace(QStringLiteral("%s"), QString::fromStdString(std::string(c.name) + ".zip")));
    EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 0);
    EXPECT_EQ(qp::Probe(*w).TreeModel()->rowCount(), 0);
    EXPECT_TRUE(qp::Probe(*w).lblStatus2()->text().isEmpty());
    EXPECT_TRUE(w->OpenArchiveName().isEmpty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack"));
    EXPECT_FALSE(w->Act(QStringLiteral("actExtract"))->isEnabled());
    EXPECT_FALSE(OperationRunning);
    Screenshot(w.get(), std::string("archive_gone_") + c.name);
  }
}

// Random bytes behind the start of an archive type: the listing's error shows in the error
// list over the window instead of an empty list without a word, and the window stays usable.
TEST(Listing, AFileThatIsNoArchiveOfItsTypeShowsItsError) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  for (const auto& [name, start] : {std::pair<const char*, std::string>{"noise.arj", std::string("\x60\xea", 2)},
                                    {"noise.lzh", std::string("\x25\x7f-lh5-", 7)},
                                    {"noise.cab", "MSCF"}}) {
    SCOPED_TRACE(name);
    const std::string file = f.Sub(name);
    const std::vector<uint8_t> noise = qp::test::RandomBytes(4000, 7);
    qp::test::WriteFile(file, start + std::string(noise.begin(), noise.end()));
    TScriptedReplies replies;
    replies.fallback = QMessageBox::Ok;
    auto w = StartWindow({QString::fromStdString(file)});
    EXPECT_FALSE(w->Terminated());
    EXPECT_TRUE(qp::Probe(*w).elvFiles()->isEnabled());
    EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 0);
    auto* errors = DialogAs<TErrorListDialog>(w->StartForm(QStringLiteral("TfrmErrorMsgs")));
    ASSERT_NE(errors, nullptr);
    QWidget* shown = w->StartForm(QStringLiteral("TfrmErrorMsgs"));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(errors->errorList()->headerItem()->text(3), QStringLiteral("Error No."));
    ASSERT_GE(errors->errorList()->topLevelItemCount(), 1);
    EXPECT_EQ(errors->errorList()->topLevelItem(0)->text(3), QStringLiteral("25114"));
    EXPECT_EQ(errors->errorList()->topLevelItem(0)->text(4), QString::fromStdString(LoadEngineMessage(25114)));
    Screenshot(shown, std::string("no_archive_errors_") + name);
  }
}

TEST(OpenRoutes, DialogRoutesAndStartFolder) {
  TProgramFolder f;
  f.WriteSettings(std::string(kClassic) + "[Path]\nStartTo=1\n");
  const std::string dir = f.Sub("archives");
  ::mkdir(dir.c_str(), 0700);
  const std::string zip = dir + "/o.zip";
  MakeZip(zip, {"x=1"});
  auto w = StartWindow();
  auto pick = [](const std::string& file) {
    return [file](QWidget* d) { qobject_cast<QFileDialog*>(d)->selectFile(QString::fromStdString(file)); };
  };
  {
    TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, pick(zip));
    w->actOpenExecute();
    EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));
    EXPECT_EQ(f.ReadSetting("Path", "StartPath"), dir + "/");
    EXPECT_TRUE(w->Act(QStringLiteral("actComment"))->isEnabled());
  }
  {
    // The next dialog starts there.
    TScriptedReplies replies;
    QString start;
    replies.Answer(QDialog::Rejected, [&start](QWidget* d) { start = qobject_cast<QFileDialog*>(d)->directory().absolutePath(); });
    w->actOpenExecute();
    EXPECT_EQ(start, QString::fromStdString(dir));
    EXPECT_EQ(w->OpenArchiveName(), QString::fromStdString(zip));  // cancelled: the archive stays
  }
  {
    // Backup scripts and encrypted files chosen in the dialog go to their dialogs.
    const std::string script = dir + "/s.qpb", enc = dir + "/e.qpe";
    qp::test::WriteFile(script, "[Main]\nArchive=/tmp/x.zip\n");
    qp::test::WriteFile(enc, "x");
    TScriptedReplies replies;
    QString input;
    replies.Answer(QDialog::Accepted, pick(script)).Answer(QDialog::Rejected);
    replies.Answer(QDialog::Accepted, pick(enc)).Answer(QDialog::Rejected, [&input](QWidget* d) {
      if (auto* form = qobject_cast<tools::TFileCipherForm*>(d)) input = form->inputFile();
    });
    w->actOpenExecute();
    EXPECT_EQ(BackupScriptPath, QString::fromStdString(script));
    w->actOpenExecute();
    EXPECT_EQ(input, QString::fromStdString(enc));
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  // The close commands.
  w->actClose2Execute();
  EXPECT_TRUE(w->OpenArchiveName().isEmpty());
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), ui::St0011);
  EXPECT_FALSE(w->Act(QStringLiteral("actClose2"))->isEnabled());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack"));
}

TEST(Search, FindFindNextAndSelectFiles) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string zip = f.Sub("find.zip");
  MakeZip(zip, {"a.doc=10", "b.txt=20", "c.txt=30", "d.bin=20"});
  auto w = StartWindow({QString::fromStdString(zip)});
  SortBy(*w, colName, true);
  // The dialog as the user fills it: a mask, and a size relation with its size.
  auto search = [](QWidget* d, const char* mask, bool sizeLimit, int relation, const char* size) {
    auto* find = DialogAs<TFindDialog>(d);
    ASSERT_TRUE(find);
    TFindCriteria c = find->criteria();
    c.Mask = QString::fromLatin1(mask);
    c.SizeLimit = sizeLimit;
    if (sizeLimit) {
      c.Relation = relation;
      c.Size = QString::fromLatin1(size);
    }
    find->setCriteria(c);
  };
  auto criteria = [search](const char* mask, int relation = -1, const char* size = "") {
    return [=](QWidget* d) { search(d, mask, relation >= 0, relation, size); };
  };
  TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  replies.Answer(QDialog::Accepted, criteria("*.txt"));
  w->actFindFirstExecute();
  EXPECT_EQ(RowTexts(*w, {colName}).at(qp::Probe(*w).elvFiles()->FocusedRow()), QStringLiteral("b.txt"));
  EXPECT_TRUE(w->Act(QStringLiteral("actFindNext"))->isEnabled());
  // The status bar counts the row found, as for a row the user picks.
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 1 file, 20 bytes"));
  Screenshot(w.get(), "find_first_match");
  w->actFindNextExecute();
  EXPECT_EQ(RowTexts(*w, {colName}).at(qp::Probe(*w).elvFiles()->FocusedRow()), QStringLiteral("c.txt"));
  EXPECT_EQ(qp::Probe(*w).elvFiles()->SelectedRows().size(), 1);
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 1 file, 30 bytes"));
  Screenshot(w.get(), "find_next_match");
  w->actFindNextExecute();  // no more
  EXPECT_EQ(replies.Requests().back().text, ui::St0154);
  // Select Files adds to the selection: a.doc by hand, then every ".txt".
  qp::Probe(*w).elvFiles()->Selection()->clearSelection();
  qp::Probe(*w).elvFiles()->SelectRow(0);
  replies.Answer(QDialog::Accepted, criteria("*.txt"));
  w->actSelectExecute();
  QStringList selected;
  for (int r : qp::Probe(*w).elvFiles()->SelectedRows()) selected << qp::Probe(*w).elvFiles()->Model()->Row(r)->Name;
  EXPECT_EQ(selected, QStringList({"a.doc", "b.txt", "c.txt"}));
  // Size relation ">" includes the size itself; "=" an exact size.
  replies.Answer(QDialog::Accepted, criteria("*", 0, "30"));
  w->actFindFirstExecute();
  EXPECT_EQ(RowTexts(*w, {colName}).at(qp::Probe(*w).elvFiles()->FocusedRow()), QStringLiteral("c.txt"));
  replies.Answer(QDialog::Accepted, criteria("*", 2, "20"));
  w->actFindFirstExecute();
  EXPECT_EQ(RowTexts(*w, {colName}).at(qp::Probe(*w).elvFiles()->FocusedRow()), QStringLiteral("b.txt"));
  // No relation chosen: nothing passes.
  replies.Answer(QDialog::Accepted, criteria("*", -1));
  replies.Answer(QDialog::Accepted, [search](QWidget* d) { search(d, "*", true, -1, ""); });
  w->actFindFirstExecute();
  w->actFindFirstExecute();
  EXPECT_EQ(replies.Requests().back().text, ui::St0153);
}

// Select Files whose mask picks every other row of a long list, then Invert Selection: each
// is one change of the selection, not one per row (each of which compared every range made
// before it), and the status bar counts the rows.
TEST(Search, SelectFilesAndInvertOnManyRowsChangeTheSelectionOnce) {
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string zip = f.Sub("many.zip");
  std::vector<std::string> entries;
  for (int i = 0; i < 1200; ++i) entries.push_back("n" + std::to_string(10000 + i) + (i % 2 ? ".odd=1" : ".even=1"));
  MakeZip(zip, entries);
  auto w = StartWindow({QString::fromStdString(zip)});
  SortBy(*w, colName, true);
  TFileListView* list = qp::Probe(*w).elvFiles();
  ASSERT_EQ(list->Model()->Count(), 1200);
  int changes = 0;
  QObject::connect(list->Selection(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
  TScriptedReplies replies;
  replies.fallback = QMessageBox::Ok;
  replies.Answer(QDialog::Accepted, [](QWidget* d) {
    auto* find = DialogAs<TFindDialog>(d);
    ASSERT_TRUE(find);
    TFindCriteria c = find->criteria();
    c.Mask = QStringLiteral("*.odd");
    find->setCriteria(c);
  });
  w->actSelectExecute();
  EXPECT_LE(changes, 2);
  const QList<int> odd = list->SelectedRows();
  ASSERT_EQ(odd.size(), 600);
  for (int r : odd) EXPECT_TRUE(list->Model()->Row(r)->Name.endsWith(QLatin1String(".odd"))) << r;
  EXPECT_EQ(qp::Probe(*w).lblStatus1()->text(), QStringLiteral("Selected 600 file(s)"));
  Screenshot(w.get(), "select_files_every_other_row");
  changes = 0;
  w->actInvSelExecute();
  EXPECT_LE(changes, 2);
  const QList<int> even = list->SelectedRows();
  ASSERT_EQ(even.size(), 600);
  for (int r : even) EXPECT_TRUE(list->Model()->Row(r)->Name.endsWith(QLatin1String(".even"))) << r;
  EXPECT_EQ(w->SelectionToFileSpec().size(), 600);
  Screenshot(w.get(), "select_files_inverted");
}

// Entry names that look like 7zz's own listing fields or lines, bytes that are no UTF-8 and
// a path longer than the library's member record holds: each row names its entry whole.
TEST(Listing, SevenZipHostileNamesListWhole) {
  if (::access("/usr/bin/7zz", X_OK) != 0) GTEST_SKIP() << "7zz (package 7zip) is not installed";
  if (::access(QP_BIN_DIR "/libqp7z.so", R_OK) != 0) GTEST_SKIP() << "libqp7z.so is not built";
  const qp::test::TLibraryFolder libraries(QP_BIN_DIR "/");
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string deep = std::string(200, 'P') + "/" + std::string(200, 'Q') + "/" + std::string(200, 'R') + ".txt";
  const std::string src = WriteTree(f.Sub("src"), {{"a\nPath = ../x", 1}, {"-dash", 2}, {"bad\xff\xfename", 3}, {deep, 4}});
  const std::string archive = f.Sub("names.7z");
  qp::test::RunOptions in;
  in.Cwd = src;
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/7zz", "a", "-bso0", "-bsp0", "--", archive, "."}, &out, in), 0) << out;
  auto w = StartWindow({QString::fromStdString(archive)});
  ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(archive));
  std::set<std::string> names;
  for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
    if (!qp::Probe(*w).elvFiles()->Model()->Row(r)->IsFolderRow())
      names.insert(qp::NameBytes(qp::Probe(*w).elvFiles()->Model()->Row(r)->StoredName));
  // 7zz shows a line break in a name as "_" (and extracts it as the line break it is).
  EXPECT_EQ(names, std::set<std::string>({"a_Path = ../x", "-dash", "bad\xff\xfename", deep}));
  Screenshot(w.get(), "listing_7z_hostile_names");
}

TEST(Listing, SevenZipRouteThroughTheDriver) {
  if (::access("/usr/bin/7zz", X_OK) != 0) GTEST_SKIP() << "7zz (package 7zip) is not installed";
  if (::access(QP_BIN_DIR "/libqp7z.so", R_OK) != 0) GTEST_SKIP() << "libqp7z.so is not built";
  const qp::test::TLibraryFolder libraries(QP_BIN_DIR "/");
  TProgramFolder f;
  f.WriteSettings(kClassic);
  const std::string src = WriteTree(f.Sub("src"), {{"dir/a.txt", 3000}, {"b.txt", 2000}, {"c.txt", 1000}});
  qp::test::RunOptions in;
  in.Cwd = src;
  std::string out;
  const std::string solid = f.Sub("solid.7z"), plain = f.Sub("plain.7z");
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/7zz", "a", "-ms=on", solid, "dir", "b.txt", "c.txt"}, &out, in), 0) << out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/7zz", "a", "-ms=off", plain, "dir", "b.txt", "c.txt"}, &out, in), 0) << out;
  {
    auto w = StartWindow({QString::fromStdString(solid)});
    ASSERT_EQ(w->OpenArchiveName(), QString::fromStdString(solid));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack - [ solid.7z ]"));
    EXPECT_EQ(StoredNames(*w), std::set<std::string>({"dir/a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(w->Document().SevenZipSolidState, 1);
    int unknownPacked = 0;
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r) {
      const TZipData& row = *qp::Probe(*w).elvFiles()->Model()->Row(r);
      if (row.Packed == QLatin1String("?")) {
        ++unknownPacked;
        EXPECT_EQ(row.Ratio, QStringLiteral("?%"));
      }
      if (row.Name == QLatin1String("a.txt")) {
        EXPECT_EQ(row.Size, QStringLiteral("3,000"));
        EXPECT_EQ(row.Path, QStringLiteral("dir/"));
        EXPECT_EQ(row.FileType, FileTypeName(QStringLiteral("a.txt")));
      }
    }
    EXPECT_EQ(unknownPacked, 2);  // a solid block's later entries have no packed size of their own
    EXPECT_EQ(qp::Probe(*w).elvFiles()->Model()->Count(), 3);  // the folder record is a folder, not an entry
    EXPECT_TRUE(qp::Probe(*w).lblStatus2()->text().startsWith(QStringLiteral("Total 4 file(s)/folder(s), 6 KB - [")))
        << qp::Probe(*w).lblStatus2()->text().toStdString();
    // Solid: adding to it is refused, the other 7z commands are on.
    EXPECT_FALSE(w->Act(QStringLiteral("actAddEx"))->isEnabled());
    EXPECT_TRUE(w->Act(QStringLiteral("actAdd"))->isEnabled());
    EXPECT_TRUE(w->Act(QStringLiteral("actExtract"))->isEnabled());
    EXPECT_FALSE(w->Act(QStringLiteral("actCheckout"))->isEnabled());
    Screenshot(w.get(), "listing_7z_solid");
  }
  {
    f.WriteSettings("");
    auto w = StartWindow({QString::fromStdString(plain)});
    EXPECT_EQ(w->Document().SevenZipSolidState, 2);
    EXPECT_EQ(Names(*w), QStringList({"dir", "b.txt", "c.txt"}));  // explorer style: the top level
    EXPECT_EQ(qp::Probe(*w).Folderholder(), QStringList({"<root>/dir/", "<root>/"}));
    for (int r = 0; r < qp::Probe(*w).elvFiles()->Model()->Count(); ++r)
      EXPECT_NE(qp::Probe(*w).elvFiles()->Model()->Row(r)->Packed, QStringLiteral("?"));
    EXPECT_TRUE(w->Act(QStringLiteral("actAddEx"))->isEnabled());
  }
}
