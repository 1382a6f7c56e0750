// Favourite archive folders over a started main window: the archives of the favourite folders
// by type filter (checked against find), sorting, the options kept in the settings file, the
// search of a whole tree, and opening an archive into the window with the folder offered as a
// new favourite by the options' mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "app/Favorites.h"
#include "app/Main.h"
#include "common/Browse.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/FormRegistry.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UnicodeIni.h"
#include "tests/dialogs/dialog_test_util.h"

using namespace qp;
using namespace qptest;
namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QStringList Sorted(QStringList l) {
  l.sort();
  return l;
}

// Full names of the regular files below a folder that find selects by extension, as the
// filter's names: one level, or the whole tree.
QStringList FindArchives(const std::string& root, const std::vector<std::string>& exts, bool recursive) {
  std::vector<std::string> argv = {"/usr/bin/find", root};
  if (!recursive) argv.insert(argv.end(), {"-maxdepth", "1"});
  argv.insert(argv.end(), {"-type", "f", "("});
  for (size_t i = 0; i < exts.size(); ++i) {
    if (i) argv.push_back("-o");
    argv.insert(argv.end(), {"-iname", "*" + exts[i]});
  }
  argv.push_back(")");
  std::string out;
  EXPECT_EQ(Peer(argv, &out), 0);
  QStringList names = Q(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return Sorted(names);
}

class FavoritesTest : public ::testing::Test {
protected:
  void SetUp() override { UseRealDialogs(); }
  void Start(const std::string& settings) {
    folder.WriteSettings("[Ui]\nStyle=0\nTree=0\n" + settings);
    w = StartWindow();
    fav.reset(qobject_cast<TfrmFav*>(CreateForm(QStringLiteral("TfrmFav"), w.get())));
    ASSERT_NE(fav, nullptr);
  }
  std::string Path(const std::string& rel) const { return work.Sub(rel); }
  std::string Setting(const char* section, const char* key) const { return folder.ReadSetting(section, key); }
  // The keys of a section in the settings file, in file order.
  std::vector<std::string> Keys(const char* section) const {
    TUnicodeIniFile ini(folder.SettingsFile());
    return ini.ReadSection(section);
  }

  TProgramFolder folder;
  qp::test::TempDir work{"qp-fav"};
  std::unique_ptr<TfrmMain> w;
  std::unique_ptr<TfrmFav> fav;
};

const std::vector<std::string> kFiles = {
    "A/a.zip=z", "A/b.bz=b", "A/c.bz2=c", "A/d.tar.bz2=d", "A/e.uue=e", "A/f.txt=f", "A/G.ZIP=g",
    "A/h.TGZ=h", "A/deep/i.zip=i", "B/j.7z=j", "B/k.lzh=k", "B/l.tar.Z=l", "B/m.enc=m"};

}  // namespace

// Each filter lists the accepted files directly in the favourite folders, each once, as find
// selects them; a missing favourite yields nothing.
TEST_F(FavoritesTest, ListsTheArchivesOfTheFavoriteFoldersByType) {
  MakeFiles(work.Path(), kFiles);
  Start("[Favorites]\n0=" + Path("A") + "\n1=" + Path("gone") + "\n2=" + Path("B") + "\n3=" + Path("A") + "/\n");
  fav->show();
  ASSERT_EQ(fav->cboArctype->count(), 17);
  EXPECT_EQ(fav->windowTitle(), QStringLiteral("Favorite Archive Folders"));
  for (int index = 0; index < fav->cboArctype->count(); ++index) {
    const TfrmFav::TFilter& f = TfrmFav::Filters()[index];
    SCOPED_TRACE(f.Caption);
    fav->cboArctype->setCurrentIndex(index);
    fav->cboArctypeChange();
    const QStringList expected = Sorted(FindArchives(Path("A"), f.Extensions, false) + FindArchives(Path("B"), f.Extensions, false));
    EXPECT_EQ(Sorted(fav->Listed()), expected);
    if (index == 0) Screenshot(fav.get(), "favorites_all");
  }
  // The cases the filter table is about.
  fav->cboArctype->setCurrentIndex(0);
  fav->cboArctypeChange();
  const QStringList all = fav->Listed();
  EXPECT_TRUE(all.contains(Q(Path("A/b.bz"))));
  EXPECT_FALSE(all.contains(Q(Path("A/c.bz2"))));
  EXPECT_TRUE(all.contains(Q(Path("A/d.tar.bz2"))));
  EXPECT_FALSE(all.contains(Q(Path("A/e.uue"))));
  EXPECT_FALSE(all.contains(Q(Path("A/deep/i.zip"))));
  EXPECT_EQ(fav->lvList->currentItem(), fav->lvList->topLevelItem(0));
  EXPECT_EQ(fav->lblPath->text(), fav->lvList->topLevelItem(0)->text(0));
  EXPECT_EQ(fav->lvList->topLevelItem(0)->text(2), Q(Path(fav->Listed()[0].contains(Q(Path("B"))) ? "B/" : "A/")));
}

// A click on the sorted column reverses it; another column sorts ascending; rows compare as
// text, dates included.
TEST_F(FavoritesTest, SortsByTheClickedColumn) {
  MakeFiles(work.Path(), {"A/b.zip=1", "A/a.zip=2", "A/c.zip=3"});
  // Dates whose text order differs from their time order.
  const std::vector<std::pair<std::string, std::string>> stamps = {
      {"A/a.zip", "2021-02-01 10:00"}, {"A/b.zip", "2021-01-15 10:00"}, {"A/c.zip", "2020-12-31 10:00"}};
  for (const auto& [f, t] : stamps) ASSERT_EQ(Peer({"/usr/bin/touch", "-d", t, Path(f)}), 0);
  Start("[Favorites]\n0=" + Path("A") + "\n");
  fav->show();
  auto names = [&] {
    QStringList n;
    for (int i = 0; i < fav->lvList->topLevelItemCount(); ++i) n << fav->lvList->topLevelItem(i)->text(0);
    return n;
  };
  auto byText = [&](int column, bool descending) {
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < fav->lvList->topLevelItemCount(); ++i)
      rows.push_back({fav->lvList->topLevelItem(i)->text(column), fav->lvList->topLevelItem(i)->text(0)});
    std::sort(rows.begin(), rows.end(), [&](const auto& x, const auto& y) {
      const int c = QString::localeAwareCompare(x.first, y.first);
      return descending ? c > 0 : c < 0;
    });
    QStringList n;
    for (const auto& r : rows) n << r.second;
    return n;
  };
  struct TClick {
    int column;
    bool descending;
  };
  for (const TClick& c : {TClick{0, true}, TClick{1, false}, TClick{1, true}, TClick{0, false}}) {
    SCOPED_TRACE(c.column * 10 + c.descending);
    fav->lvList->header()->sectionClicked(c.column);
    EXPECT_EQ(names(), byText(c.column, c.descending));
  }
}

// The options: folders added and removed, the mode, written on OK and read back by a new
// browser; Cancel writes nothing; an empty list leaves the section without keys.
TEST_F(FavoritesTest, OptionsAreKeptInTheSettingsFile) {
  MakeFiles(work.Path(), kFiles);
  Start("[Favorites]\n0=" + Path("A") + "\n1=" + Path("gone") + "\n[FavMode]\nMode=0\n");
  fav->show();
  TfrmFavOpt* opt = fav->frmFavOpt;
  EXPECT_EQ(opt->Folders(), (QStringList{Q(Path("A")), Q(Path("gone"))}));
  EXPECT_TRUE(opt->rbAuto->isChecked());
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      EXPECT_EQ(d, opt);
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Quillpack Favorite Options"));
      s.Answer(QDialog::Accepted, [&](QWidget* b) { qobject_cast<TfrmBrowse*>(b)->SelectPath(Q(Path("B"))); });
      opt->btnAddFolders->click();
      opt->lbxFiles->clearSelection();
      opt->lbxFiles->item(2)->setSelected(true);  // "gone"
      opt->btnRemoveFolders->click();
      opt->rbNot->setChecked(true);
      Screenshot(d, "favorites_options");
      opt->btnOk->click();
    });
    fav->btnOptions->click();
    EXPECT_EQ(s.Unexpected(), 0);
  }
  EXPECT_EQ(Keys("Favorites"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Setting("Favorites", "0"), Path("B"));
  EXPECT_EQ(Setting("Favorites", "1"), Path("A"));
  EXPECT_EQ(Setting("FavMode", "Mode"), "2");
  // The browser scanned the new list at once.
  EXPECT_TRUE(fav->Listed().contains(Q(Path("B/j.7z"))));

  // Cancel keeps the file as it is.
  {
    TScriptedReplies s;
    s.Answer(QDialog::Rejected, [&](QWidget*) {
      opt->lbxFiles->selectAll();
      opt->btnRemoveFolders->click();
      opt->rbAsk->setChecked(true);
    });
    fav->btnOptions->click();
  }
  EXPECT_EQ(Keys("Favorites"), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Setting("FavMode", "Mode"), "2");

  // A new browser reads what was written.
  std::unique_ptr<TfrmFav> again(qobject_cast<TfrmFav*>(CreateForm(QStringLiteral("TfrmFav"), w.get())));
  EXPECT_EQ(again->frmFavOpt->Folders(), (QStringList{Q(Path("B")), Q(Path("A"))}));
  EXPECT_TRUE(again->frmFavOpt->rbNot->isChecked());

  // OK on an empty list: no keys left.
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget*) {
      opt->lbxFiles->selectAll();
      opt->btnRemoveFolders->click();
      opt->btnOk->click();
    });
    fav->btnOptions->click();
  }
  EXPECT_TRUE(Keys("Favorites").empty());
  EXPECT_TRUE(fav->Listed().isEmpty());
}

// The search walks the whole tree below the chosen mount point, counts folders and files,
// lists every accepted file once and never follows a link back up.
TEST_F(FavoritesTest, SearchFindsTheArchivesBelowTheRoot) {
  MakeFiles(work.Path(), kFiles);
  fs::create_directory_symlink(work.Path(), Path("A/deep/loop"));
  Start("");
  fav->show();
  EXPECT_FALSE(TfrmSearch::MountPoints().isEmpty());
  EXPECT_TRUE(TfrmSearch::MountPoints().contains(QStringLiteral("/")));
  TScriptedReplies s;
  s.Answer(QDialog::Accepted, [&](QWidget* d) {
    auto* search = qobject_cast<TfrmSearch*>(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Quillpack Search"));
    EXPECT_TRUE(search->lblFound->text().isEmpty());
    search->SetDrives({Q(work.Path())});
    search->btnOkClick();
    Screenshot(d, "favorites_search");
  });
  fav->btnSearch->click();
  const QStringList expected = FindArchives(work.Path(), TfrmFav::Filters()[0].Extensions, true);
  EXPECT_EQ(Sorted(fav->Listed()), expected);
  EXPECT_EQ(fav->frmSearch->FilesFound(), expected.size());
  // The root, A, A/deep and B.
  EXPECT_EQ(fav->frmSearch->FoldersScanned(), 4);
  EXPECT_EQ(fav->frmSearch->lblFound->text(),
            QStringLiteral("4 ") + ui::St0239 + QLatin1Char(' ') + QString::number(expected.size()) + QLatin1Char(' ') +
                ui::St0240);
}

// Opening a zip from a folder that is no favourite: the mode decides whether it is asked and
// added; the window lists the archive and the browser closes.
TEST_F(FavoritesTest, OpeningAZipOffersItsFolderByTheMode) {
  struct TCase {
    const char* name;
    int mode;
    int answer;  // 0: no question expected
    bool added;
  };
  const std::vector<TCase> cases = {
      {"automatic", 0, 0, true}, {"ask yes", 1, QMessageBox::Yes, true},
      {"ask no", 1, QMessageBox::No, false}, {"never", 2, 0, false}};
  fs::create_directories(Path("Z"));
  MakeZip(Path("Z/one.zip"), {"inside.txt=5"});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fav.reset();
    w.reset();
    Start("[Favorites]\n0=" + Path("elsewhere") + "\n[FavMode]\nMode=" + std::to_string(c.mode) + "\n");
    fav->show();
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget* d) {
      auto* search = qobject_cast<TfrmSearch*>(d);
      search->SetDrives({Q(Path("Z"))});
      search->btnOkClick();
    });
    fav->btnSearch->click();
    ASSERT_EQ(fav->Listed(), QStringList{Q(Path("Z/one.zip"))});
    if (c.answer) s.Answer(c.answer);
    fav->btnOpen->click();
    const QStringList asked = [&] {
      QStringList t;
      for (const TDialogRequest& r : s.Requests())
        if (r.kind == TDialogRequest::MessageBox) t << r.text;
      return t;
    }();
    EXPECT_EQ(asked, c.answer ? QStringList{ui::St0238} : QStringList{});
    EXPECT_EQ(w->OpenArchiveName(), Q(Path("Z/one.zip")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillpack - [ one.zip ]"));
    EXPECT_FALSE(fav->isVisible());
    EXPECT_EQ(fav->result(), QDialog::Accepted);
    EXPECT_EQ(fav->frmFavOpt->Folders().contains(Q(Path("Z"))), c.added);
    EXPECT_EQ(Setting("Favorites", "0"), c.added ? Path("Z") : Path("elsewhere"));
  }
}

// An archive deleted after the listing: the error names it and nothing else changes.
TEST_F(FavoritesTest, DeletedArchiveGivesTheError) {
  fs::create_directories(Path("A"));
  MakeZip(Path("A/x.zip"), {"t.txt=3"});
  Start("[Favorites]\n0=" + Path("A") + "\n");
  fav->show();
  ASSERT_EQ(fav->Listed(), QStringList{Q(Path("A/x.zip"))});
  fs::remove(Path("A/x.zip"));
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  fav->lvListDblClick();
  ASSERT_EQ(s.Requests().size(), 1u);
  EXPECT_EQ(s.Requests()[0].text, QString(ui::St0066).replace(QStringLiteral("%s"), Q(Path("A/x.zip"))));
  EXPECT_TRUE(fav->isVisible());
  EXPECT_TRUE(w->OpenArchiveName().isEmpty());
}

// An archive whose name is not UTF-8 ("caf\xe9.zip") in a favourite folder: listed readably
// with its date, and opened into the window, not refused as deleted.
TEST_F(FavoritesTest, AnArchiveWithAByteNameIsListedAndOpens) {
  fs::create_directories(Path("A"));
  const std::string zip = Path("A/caf\xe9.zip");
  MakeZip(zip, {"t.txt=3"});
  Start("[Favorites]\n0=" + Path("A") + "\n");
  fav->show();
  ASSERT_EQ(fav->lvList->topLevelItemCount(), 1);
  const QTreeWidgetItem* row = fav->lvList->topLevelItem(0);
  EXPECT_EQ(row->text(0), QString::fromUtf8("caf\xef\xbf\xbd.zip"));
  EXPECT_FALSE(row->text(1).isEmpty()) << "the file's date";
  // The date column shows its whole text (date and time), not a cut one.
  EXPECT_GE(fav->lvList->columnWidth(1), fav->lvList->fontMetrics().horizontalAdvance(row->text(1)));
  Screenshot(fav.get(), "favorites_byte_name");
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  fav->lvListDblClick();
  EXPECT_EQ(s.Requests().size(), 0u) << s.Requests().front().text.toStdString();
  EXPECT_EQ(w->OpenArchiveName(), NameText(zip));
  EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Quillpack - [ caf\xef\xbf\xbd.zip ]"));
}

// A favourite folder whose name is not UTF-8 (kept in the settings with its own bytes): its
// archives are listed and open, and OK in the options writes the folder back byte for byte.
TEST_F(FavoritesTest, AFolderWithAByteNameIsListedAndKept) {
  const std::string latin = Path("d\xe9p\xf4t");
  fs::create_directories(latin);
  MakeZip(latin + "/a.zip", {"t.txt=3"});
  Start("[Favorites]\n0=" + latin + "\n");
  EXPECT_EQ(fav->frmFavOpt->Folders(), QStringList{NameText(latin)});
  fav->show();
  EXPECT_EQ(fav->Listed(), QStringList{NameText(latin + "/a.zip")});
  ASSERT_EQ(fav->lvList->topLevelItemCount(), 1);
  EXPECT_EQ(fav->lvList->topLevelItem(0)->text(2), ShownName(NameText(latin + "/")));
  Screenshot(fav.get(), "favorites_byte_name_folder");
  {
    TScriptedReplies s;
    s.Answer(QDialog::Accepted, [&](QWidget*) {
      EXPECT_EQ(fav->frmFavOpt->lbxFiles->item(0)->text(), ShownName(NameText(latin)));
      Screenshot(fav->frmFavOpt, "favorites_options_byte_name");
      fav->frmFavOpt->btnOk->click();
    });
    fav->btnOptions->click();
  }
  EXPECT_EQ(Setting("Favorites", "0"), latin);
  EXPECT_EQ(fav->Listed(), QStringList{NameText(latin + "/a.zip")});
  TScriptedReplies s;
  s.fallback = QMessageBox::Ok;
  fav->lvListDblClick();
  EXPECT_EQ(s.Requests().size(), 0u);
  EXPECT_EQ(w->OpenArchiveName(), NameText(latin + "/a.zip"));
}

// The favourites command shows the browser from the window.
TEST_F(FavoritesTest, TheCommandShowsTheBrowser) {
  Start("");
  TScriptedReplies s;
  QString title;
  s.Answer(QDialog::Rejected, [&](QWidget* d) { title = d->windowTitle(); });
  w->Act(QStringLiteral("actFav"))->trigger();
  EXPECT_EQ(title, QStringLiteral("Favorite Archive Folders"));
}
