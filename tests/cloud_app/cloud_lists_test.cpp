// The companion's texts and lists that need no service: quota sizes, profile names, the
// flat path lists, the current folder and the file list's order.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include "cloud/app/CloudLists.h"
#include "tests/cloud/cloud_test_util.h"

using namespace qp::cloud;

TEST(CloudLists, QuotaSizesByThreshold) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 bytes"},          {1024, "1024 bytes"},     {1025, "1 KB"},          {1536, "1.5 KB"},
      {1048576, "1024 KB"},    {1048577, "1 MB"},        {1073741824, "1024 MB"}, {1073741825, "1 GB"},
      {1610612736, "1.5 GB"},  {5368709120, "5 GB"},     {5600, "5.47 KB"},       {1099511627776, "1024 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatQuotaSize(bytes).toStdString(), text) << bytes;
  // OneDrive's example: used = total - available.
  EXPECT_EQ(QuotaLine("Ann", 5368709120 - 4294967296, 5368709120).toStdString(),
            "User: Ann - Quota: 1024 MB of 5 GB used");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatQuotaSize(1610612736).toStdString(), "1,5 GB");
  EXPECT_EQ(FormatListSize(123456789).toStdString(), "123.456.789");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(FormatListSize(123456789).toStdString(), "123,456,789");
}

TEST(CloudLists, NewProfileNames) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "Cloud 1"},
      {{"Cloud 1 (Dropbox)", "Cloud 2 (Box)", "Position"}, "Cloud 3"},
      {{"Cloud 10 (Dropbox)"}, "Cloud 2"},  // "Cloud 1" is contained in "Cloud 10"
      {{"Cloud 1 (Dropbox)"}, "Cloud 2"},
      {{"Position", "Credentials"}, "Cloud 1"}};
  for (const auto& [sections, name] : cases) EXPECT_EQ(NewProfileName(sections), name);
  EXPECT_EQ(ProfileSections({"Position", "Work (Box)", "a (OneDrive)", "x (Google Drive)", "Credentials", "d (Dropbox)"}),
            (std::vector<std::string>{"Work (Box)", "a (OneDrive)", "x (Google Drive)", "d (Dropbox)"}));
}

TEST(CloudLists, SplitPathSkipsEmptyPiecesAndTrims) {
  EXPECT_EQ(SplitPath("\\a\\\\ b \\c\\"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitPath(""), std::vector<std::string>{});
}

TEST(CloudLists, FlatListsAndTheCurrentFolder) {
  TCloudStorage storage;
  TCloudItems* drive = storage.Drive();
  TCloudItem* docs = drive->Add();
  docs->SetFileName("Docs");
  docs->SetItemType(ciFolder);
  docs->SetFolder(std::make_unique<TCloudItems>(&storage));
  TCloudItem* sub = docs->Folder()->Add();
  sub->SetFileName("Sub");
  sub->SetItemType(ciFolder);
  TCloudItem* a = docs->Folder()->Add();
  a->SetFileName("a.txt");
  TCloudItem* top = drive->Add();
  top->SetFileName("top.txt");
  std::vector<std::string> folders;
  std::vector<TPathEntry> items;
  FlattenCloudItems(folders, items, drive, "");
  EXPECT_EQ(folders, (std::vector<std::string>{"<root>\\Docs", "<root>\\Docs\\Sub"}));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].Path, "<root>\\Docs\\a.txt");
  EXPECT_EQ(items[2].Item, a);

  const auto inDocs = EntriesInFolder(items, "Docs\\");
  ASSERT_EQ(inDocs.size(), 2u);
  EXPECT_EQ(inDocs[0].Item, sub);
  const auto atTop = EntriesInFolder(items, "\\");
  ASSERT_EQ(atTop.size(), 2u);
  EXPECT_EQ(atTop[1].Item, top);

  EXPECT_EQ(CurrentFolderKey("\\"), "<root>\\");
  EXPECT_EQ(CurrentFolderKey("Docs\\Sub\\"), "<root>\\Docs\\Sub");
  EXPECT_EQ(CurrentFolderItem(items, "\\"), nullptr);  // the top level goes as no folder
  EXPECT_EQ(CurrentFolderItem(items, "Docs\\Sub\\"), sub);
  EXPECT_EQ(CurrentFolderItem(items, "Docs\\"), docs);
}

// A service that lets a file and a folder share a name in one folder (Google Drive does): the
// folder is the current folder, whichever of the two the listing gave last.
TEST(CloudLists, AFileOfTheFoldersNameIsNoFolder) {
  TCloudStorage storage;
  TCloudItems* drive = storage.Drive();
  TCloudItem* folder = drive->Add();
  folder->SetFileName("Docs");
  folder->SetItemType(ciFolder);
  drive->Add()->SetFileName("Docs");
  std::vector<std::string> folders;
  std::vector<TPathEntry> items;
  FlattenCloudItems(folders, items, drive, "");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Path, items[1].Path);
  EXPECT_EQ(CurrentFolderItem(items, "Docs\\"), folder);
}

// A name holding a backslash, a per cent sign or blanks at its ends is one piece of a path:
// its item stays in its own folder and is never taken for another item's path.
TEST(CloudLists, OddNamesStayOnePiece) {
  TCloudStorage storage;
  const auto add = [&storage](TCloudItems* level, const std::string& name, bool folder) {
    TCloudItem* i = level->Add();
    i->SetFileName(name);
    i->SetItemType(folder ? ciFolder : ciFile);
    if (folder) i->SetFolder(std::make_unique<TCloudItems>(&storage));
    return i;
  };
  TCloudItem* x = add(storage.Drive(), "x", true);
  TCloudItem* nested = add(x->Folder(), "y", true);
  TCloudItem* xy = add(storage.Drive(), "x\\y", true);
  TCloudItem* inXy = add(xy->Folder(), "in.txt", false);
  TCloudItem* ab = add(storage.Drive(), "a\\b.txt", false);
  TCloudItem* pad = add(storage.Drive(), " 100% ", true);
  std::vector<std::string> folders;
  std::vector<TPathEntry> items;
  FlattenCloudItems(folders, items, storage.Drive(), "");
  std::vector<TCloudItem*> top;
  for (const auto& e : EntriesInFolder(items, "\\")) top.push_back(e.Item);
  EXPECT_EQ(top, (std::vector<TCloudItem*>{x, xy, ab, pad}));
  const std::string xyKey = PathPiece("x\\y") + "\\";
  ASSERT_EQ(EntriesInFolder(items, xyKey).size(), 1u);
  EXPECT_EQ(EntriesInFolder(items, xyKey)[0].Item, inXy);
  EXPECT_EQ(CurrentFolderItem(items, xyKey), xy);
  EXPECT_EQ(CurrentFolderItem(items, "x\\y\\"), nested);
  EXPECT_EQ(CurrentFolderItem(items, PathPiece(" 100% ") + "\\"), pad);
  for (const auto& f : folders) EXPECT_EQ(SplitPath(f.substr(7)).size(), f == "<root>\\x\\y" ? 2u : 1u) << f;
  for (const std::string n : {"x\\y", " 100% ", "%41", "plain", "\t\\"}) EXPECT_EQ(NameOfPiece(PathPiece(n)), n);
  EXPECT_EQ(ShownPath(xyKey), "x\\y\\");
}

// A folder with an empty name is a folder of its own, shown as "(no name)": its contents
// stay in it instead of showing at the level above.
TEST(CloudLists, AFolderWithoutANameKeepsItsContents) {
  TCloudStorage storage;
  TCloudItem* nameless = storage.Drive()->Add();
  nameless->SetItemType(ciFolder);
  nameless->SetFolder(std::make_unique<TCloudItems>(&storage));
  TCloudItem* inside = nameless->Folder()->Add();
  inside->SetFileName("inside.txt");
  TCloudItem* top = storage.Drive()->Add();
  top->SetFileName("top.txt");
  std::vector<std::string> folders;
  std::vector<TPathEntry> items;
  FlattenCloudItems(folders, items, storage.Drive(), "");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(SplitPath(folders[0].substr(7)), std::vector<std::string>{"%"});
  std::vector<TCloudItem*> atTop, below;
  for (const auto& e : EntriesInFolder(items, "\\")) atTop.push_back(e.Item);
  for (const auto& e : EntriesInFolder(items, "%\\")) below.push_back(e.Item);
  EXPECT_EQ(atTop, (std::vector<TCloudItem*>{nameless, top}));
  EXPECT_EQ(below, std::vector<TCloudItem*>{inside});
  EXPECT_EQ(CurrentFolderItem(items, "%\\"), nameless);
  EXPECT_EQ(NameOfPiece(PathPiece("")), "");
  EXPECT_EQ(NameOfPiece(PathPiece("%")), "%");
  EXPECT_EQ(ShownPiece("%"), "(no name)");
  EXPECT_EQ(ShownPath("%\\"), "(no name)\\");
  EXPECT_EQ(ShownItemName(""), QStringLiteral("(no name)"));
  EXPECT_EQ(ShownItemName("a"), QStringLiteral("a"));
}

TEST(CloudLists, RowOrder) {
  TRowKeys folder, nine, ten;
  folder.Folder = true;
  folder.Text[0] = "zeta";
  nine.Text[0] = "b.txt";
  nine.Size = 9;
  ten.Text[0] = "a.txt";
  ten.Size = 10;
  // Size: numeric, folders (no size) first.
  EXPECT_TRUE(RowLess(nine, ten, 3));
  EXPECT_TRUE(RowLess(folder, nine, 3));
  // Name: folders before files whatever their names, then by name.
  EXPECT_TRUE(RowLess(folder, ten, 0));
  EXPECT_FALSE(RowLess(ten, folder, 0));
  EXPECT_TRUE(RowLess(ten, nine, 0));
  EXPECT_EQ(FileTypeName("qqzzname").toStdString(), "File");
  EXPECT_EQ(FileTypeName("x.qqqzz").toStdString(), "qqqzz File");
}

// An item without a date (day zero) shows none; a real date shows the short date and time as
// they are, a summer date too (the tests run in a zone with daylight saving).
TEST(CloudLists, ListDates) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::pair<TDateTime, QString> cases[] = {
      {0, QString()},
      {41398.25, QLocale().toString(QDate(2013, 5, 4), QLocale::ShortFormat) + " " +
                     QLocale().toString(QTime(6, 0), QLocale::ShortFormat)},
      {-1, QLocale().toString(QDate(1899, 12, 29), QLocale::ShortFormat) + " " +
               QLocale().toString(QTime(0, 0), QLocale::ShortFormat)}};
  for (const auto& [t, text] : cases) EXPECT_EQ(FormatFileDateTime(t), text) << t;
}

// A profile belongs to exactly one service, whatever words of other services its name holds.
TEST(CloudLists, ProfileServiceBySuffixThenProvider) {
  const struct {
    const char* section;
    const char* provider;
    int service;
  } cases[] = {
      {"Cloud 1 (Dropbox)", "Dropbox", svDropbox},
      {"My Box (Dropbox)", "Dropbox", svDropbox},
      {"Dropbox copies (Box)", "BoxDrive", svBox},
      {"Google and OneDrive (Box)", "", svBox},
      {"x (Google Drive)", "GDrive", svGDrive},
      {"x (OneDrive)", "OneDrive", svOneDrive},
      {"Renamed by hand", "OneDrive", svOneDrive},  // no suffix: the Provider value
      {"Dropbox", "", -1},                          // a word alone names no service
      {"Position", "", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileService(c.section, c.provider), c.service) << c.section;
}
