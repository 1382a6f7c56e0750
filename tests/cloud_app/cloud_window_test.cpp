// The companion's window driven offscreen against the stand-in services: a fresh profile of
// each service logs in through the listener, the tree and list fill, the handed-over archive
// goes up byte for byte, download, new folder, delete, and a reconnect with the saved tokens;
// then services that break off in the middle of a listing, an upload and a download.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "cloud/BoxNet.h"
#include "cloud/DropBox.h"
#include "cloud/GDrive.h"
#include "cloud/SkyDrive.h"
#include "cloud/app/CloudDialogs.h"
#include "cloud/app/CloudMain.h"
#include "common/ByteNames.h"
#include "common/DialogSeam.h"
#include "common/SecretStore.h"
#include "tests/cloud/cloud_test_util.h"

using namespace qp::cloud;
using namespace qpcloudtest;
using qp::test::ReadFile;
using qp::test::TempDir;
using qp::test::WriteFile;

namespace {


// Points each client of a window at the stand-in.
void PointAtStandIn(TCloudStorageWin& c, int service) {
  const std::string host = Server().Host();
  switch (service) {
    case svDropbox: {
      auto& d = static_cast<TCldDropBox&>(c);
      d.ApiHost = d.ContentHost = d.AuthHost = host;
      break;
    }
    case svGDrive:
      static_cast<TCldGDrive&>(c).SetApiHost(host);
      static_cast<TCldGDrive&>(c).AccountsHost = host;
      break;
    case svOneDrive:
      static_cast<TCldSkyDrive&>(c).SetApiHost(host);
      static_cast<TCldSkyDrive&>(c).AuthHost = host;
      break;
    default:
      static_cast<TCldBoxNetDrive&>(c).SetApiHost(host);
      static_cast<TCldBoxNetDrive&>(c).WebHost = host;
  }
  c.App().SetCallBackPort(0);
  c.SetLoginTimeout(60);
  TrustTestCA(c);
}

void WriteCredentials(const std::string& ini) {
  qp::TUnicodeIniFile f(ini);
  for (int i = 0; i < 4; ++i) {
    f.WriteString("Credentials", std::string(ServiceTexts(i).Provider) + "Key", kAppKey);
    f.WriteString("Credentials", std::string(ServiceTexts(i).Provider) + "Secret", kAppSecret);
  }
}

void Shot(QWidget* w, const std::string& name) { w->grab().save(QString::fromStdString(ScreenshotPath(name))); }

// Answers the folder picker with Folder.
std::function<void(QWidget*)> ChooseFolder(const std::string& Folder) {
  return [Folder](QWidget* d) {
    auto* f = static_cast<QFileDialog*>(d);
    f->setDirectory(QString::fromStdString(Folder));
    f->selectFile(QString::fromStdString(Folder));
  };
}

QStringList RowNames(const TfrmCloudMain& w) {
  QStringList out;
  for (int i = 0; i < w.FileRowCount(); ++i) out << w.FileRowText(i, 0);
  return out;
}

struct TCase {
  std::string Store;  // the stand-in's name
  int Service;
  std::string Section;
  std::string Quota;
};

class CloudWindow : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    EnsureApp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qp::SetSecretStore(&noKeyring);
    TfrmCloudMain::ClientSetup = PointAtStandIn;
    ini = dir.Sub("qpc.config.ini");
    WriteCredentials(ini);
    Server().Take();
  }
  void TearDown() override {
    TfrmCloudMain::ClientSetup = {};
    SetBrowserOpener({});
    qp::SetSecretStore(nullptr);
  }
  TNoKeyring noKeyring;
  TempDir dir{"qp-cloud-app"};
  std::string ini;
};

std::string Name(const ::testing::TestParamInfo<TCase>& i) { return i.param.Store; }

}  // namespace

TEST_P(CloudWindow, FreshProfileBrowseTransferAndReconnect) {
  const TCase& tc = GetParam();
  Server().Control("populate", tc.Store, "folder=Docs&count=12");
  const std::string archive = dir.Sub("handover.zip");
  std::string bytes(150000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
  WriteFile(archive, bytes);

  // Started as the archive manager's Cloud Upload starts it.
  TfrmCloudMain w({QString::fromStdString(archive), QStringLiteral("50"), QStringLiteral("60")}, ini);
  w.ShowAtStart();
  EXPECT_EQ(w.pos(), QPoint(50, 60));
  EXPECT_EQ(w.LoadN(), archive);
  EXPECT_FALSE(w.Connected());
  EXPECT_FALSE(w.Action("actUpload")->isEnabled());
  if (tc.Service == svDropbox) Shot(&w, "cloud_main_disconnected");

  // A fresh profile: the login runs through the listener, the tokens land in the profile.
  TBrowser browser;
  SetBrowserOpener([&browser](const std::string& url) { return browser.Open(url); });
  {
    TLoginAnswer answer;
    w.NewProfile(tc.Service);
    browser.Wait();
    EXPECT_EQ(answer.Shown, 1);
    EXPECT_EQ(answer.Parent, &w);  // on the window that waits for it
  }
  SetBrowserOpener({});
  ASSERT_TRUE(w.Connected());
  EXPECT_FALSE(w.IsBusy());
  EXPECT_EQ(w.ProfileSection(), tc.Section);
  EXPECT_EQ(w.StatusText().toStdString(), tc.Quota);
  EXPECT_EQ(w.FolderTree()->topLevelItem(0)->text(0).toStdString(), "[" + tc.Section + "]");
  EXPECT_EQ(w.PathText(), QStringLiteral("\\"));
  EXPECT_TRUE(w.ProfileMenuEntries().contains(QString::fromStdString(tc.Section)));
  EXPECT_NE(ReadFile(ini).find("ACCESS_TOKEN"), std::string::npos);

  // The folder's list: sorted by name, then numerically by size.
  w.SelectFolder("Docs");
  EXPECT_EQ(w.PathText(), QStringLiteral("Docs\\"));
  ASSERT_EQ(w.FileRowCount(), 12);
  EXPECT_EQ(w.FileRowText(0, 0), QStringLiteral("f0000.txt"));
  EXPECT_EQ(w.FileRowText(11, 0), QStringLiteral("f0011.txt"));
  w.SortByColumn(3);
  if (tc.Service != svBox) {
    // f0000 .. f0009 hold one digit, f0010 and f0011 two.
    EXPECT_EQ(w.FileRowText(11, 3), QStringLiteral("2"));
    EXPECT_EQ(w.FileRowText(0, 3), QStringLiteral("1"));
  }
  w.SelectFolder("");

  // The handed-over archive goes into the top level without a question.
  int progressShots = 0;
  w.OnTransferProgress = [&] {
    if (tc.Service == svGDrive && progressShots++ == 1) Shot(&w, "cloud_main_uploading");
  };
  {
    qp::TScriptedReplies none;
    w.actUploadExecute();
    EXPECT_TRUE(none.Requests().empty());
  }
  EXPECT_TRUE(w.LoadN().empty());
  ASSERT_TRUE(w.Connected());
  EXPECT_TRUE(RowNames(w).contains(QStringLiteral("handover.zip")));
  EXPECT_EQ(Server().Control("sha", tc.Store, "path=handover.zip")["sha256"], Sha256File(archive));
  if (tc.Service == svDropbox) Shot(&w, "cloud_main_connected");

  // New folder in the top level.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [](QWidget* d) { static_cast<QInputDialog*>(d)->setTextValue("Made"); });
    w.actNewFolderExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].title, QStringLiteral("Name"));
  }
  EXPECT_TRUE(InTree(tc.Store, "/Made/"));
  EXPECT_TRUE(RowNames(w).contains(QStringLiteral("Made")));
  // A cancelled or empty name does nothing.
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted);
    w.actNewFolderExecute();
  }
  EXPECT_FALSE(w.IsBusy());

  // Download of a folder and a file into a chosen folder: the folder is skipped.
  const std::string target = dir.Sub("down");
  std::filesystem::create_directories(target);
  w.SelectRows({QStringLiteral("Docs"), QStringLiteral("handover.zip")});
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    w.actDownloadExecute();
  }
  EXPECT_EQ(Sha256File(target + "/handover.zip"), Sha256File(archive));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1);

  // A file of that name in the folder is the user's: No keeps it, Yes replaces it.
  WriteFile(target + "/handover.zip", "mine");
  for (const int answer : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
    w.SelectRows({QStringLiteral("handover.zip")});
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    replies.Answer(answer);
    w.actDownloadExecute();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[1].icon, QMessageBox::Question);
    if (answer == QMessageBox::No) {
      EXPECT_EQ(ReadFile(target + "/handover.zip"), "mine");
    } else {
      EXPECT_EQ(Sha256File(target + "/handover.zip"), Sha256File(archive));
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 1);

  // Delete the archive and the new folder: two deletions and a reconnect.
  w.SelectRows({QStringLiteral("Made"), QStringLiteral("handover.zip")});
  {
    qp::TScriptedReplies none;
    w.actDeleteExecute();
    EXPECT_TRUE(none.Requests().empty());
  }
  EXPECT_FALSE(InTree(tc.Store, "/Made/"));
  EXPECT_FALSE(InTree(tc.Store, "/handover.zip"));
  EXPECT_FALSE(RowNames(w).contains(QStringLiteral("handover.zip")));
  EXPECT_TRUE(RowNames(w).contains(QStringLiteral("Docs")));

  // Disconnect, then the profile again: the saved tokens serve, no login window.
  w.DoDisconnect();
  EXPECT_FALSE(w.Connected());
  EXPECT_EQ(w.FileRowCount(), 0);
  {
    qp::TScriptedReplies none;
    w.ProfileItemClick(tc.Section);
    EXPECT_TRUE(none.Requests().empty());
  }
  EXPECT_TRUE(w.Connected());
  EXPECT_EQ(w.StatusText().toStdString(), tc.Quota);
  w.close();
  qp::TUnicodeIniFile f(ini);
  EXPECT_EQ(f.ReadInteger("Position", "MainLeft", 0), 50);
}

INSTANTIATE_TEST_SUITE_P(
    Services, CloudWindow,
    ::testing::Values(TCase{"dropbox", svDropbox, "Cloud 1 (Dropbox)", "User: Test User - Quota: 5 KB of 2 GB used"},
                      TCase{"gdrive", svGDrive, "Cloud 1 (Google Drive)", "User: Test User - Quota: 5 KB of 15 GB used"},
                      TCase{"skydrive", svOneDrive, "Cloud 1 (OneDrive)",
                            "User: Test User - Quota: 5.47 KB of 25 GB used"},
                      TCase{"box", svBox, "Cloud 1 (Box)", ""}),
    Name);

// A profile whose tokens are already saved (no login), on a service that breaks off.
class CloudWindowFailure : public CloudWindow {
 protected:
  // A profile of the settings file whose stored token the stand-in takes, for the service the
  // stand-in knows as Service.
  template <class TClient>
  void SaveProfile(const char* Service, const std::string& Section, const std::string& Token) {
    Server().Control("token", Service, "access=" + Token);
    TClient c;
    c.SetAccessToken(Token);
    c.PersistTokens().SetKey(ini);
    c.PersistTokens().SetSection(Section);
    c.SaveTokens();
  }
  void SaveBoxProfile(const std::string& Section, const std::string& Token) {
    SaveProfile<TCldBoxNetDrive>("box", Section, Token);
  }
  // Connects the profile from the list, with the start's requests forgotten: no box, no login.
  static void ConnectWithoutQuestions(TfrmCloudMain& w, const std::string& Section) {
    w.ShowAtStart();
    Server().Take();
    qp::TScriptedReplies none;
    w.ProfileItemClick(Section);
    EXPECT_TRUE(none.Requests().empty());
    EXPECT_TRUE(w.Connected());
  }
};

TEST_F(CloudWindowFailure, BrokenListingUploadAndDownloadLeaveTheWindowIdle) {
  Server().Control("populate", "box", "folder=Broken&count=2");
  const std::string section = "Broken (Box)";
  SaveBoxProfile(section, "AT-broken");
  const std::string archive = dir.Sub("broken.zip");
  WriteFile(archive, std::string(20000, 'x'));
  TfrmCloudMain w({QString::fromStdString(archive)}, ini);
  w.ShowAtStart();

  // The listing breaks off: the error box, and the window idle and disconnected.
  Server().Control("fail", "box", "prefix=/2.0/folders/");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Shot(box, "cloud_listing_broken"); });
    w.ProfileItemClick(section);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Requests()[0].parent, &w);  // on the window, not loose on the screen
  }
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(w.Connected());
  EXPECT_TRUE(w.Action("actClouds")->isEnabled());

  // Connected, the upload breaks off: the error box, idle, still connected, bar hidden.
  w.ProfileItemClick(section);
  ASSERT_TRUE(w.Connected());
  Server().Control("fail", "box", "prefix=/2.0/files/content");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok);
    w.actUploadExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(replies.Requests()[0].parent, &w);
  }
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(w.ProgressVisible());
  EXPECT_TRUE(w.Connected());
  EXPECT_FALSE(InTree("box", "/broken.zip"));

  // A download that breaks off leaves no file behind.
  w.SelectFolder("Broken");
  w.SelectRows({QStringLiteral("f0000.txt"), QStringLiteral("f0001.txt")});
  const std::string target = dir.Sub("down");
  std::filesystem::create_directories(target);
  Server().Control("fail", "box", "prefix=/2.0/files/");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    replies.Answer(QMessageBox::Ok);
    w.actDownloadExecute();
  }
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(std::filesystem::exists(target + "/f0000.txt"));
  for (const auto& e : std::filesystem::directory_iterator(target))
    EXPECT_EQ(e.path().filename(), "f0001.txt") << "a partial file stayed";
}

// A service that starts a download and then goes quiet: closing the window ends the transfer
// at once, without an error box, and leaves no partial file.
TEST_F(CloudWindowFailure, ClosingTheWindowEndsAStalledTransfer) {
  Server().Control("populate", "box", "folder=Quiet&count=1&size=100000");
  const std::string section = "Quiet (Box)";
  SaveBoxProfile(section, "AT-quiet");
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  w.Client(svBox)->SetStallTimeout(30);  // the end of the wait without the close
  w.SelectFolder("Quiet");
  w.SelectRows({QStringLiteral("f0000.txt")});
  const std::string target = dir.Sub("quiet");
  std::filesystem::create_directories(target);
  Server().Control("stall", "box", "prefix=/2.0/files/");
  bool shot = false;
  w.OnTransferProgress = [&w, &shot] {
    if (!shot) Shot(&w, "cloud_download_stalled");
    shot = true;
    w.close();
  };
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    w.actDownloadExecute();
    EXPECT_EQ(replies.Requests().size(), 1u) << "more than the folder picker was shown";
  }
  EXPECT_TRUE(shot);
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(std::filesystem::is_empty(target));
  Server().Take();
}

// A transfer serves the event loop: meanwhile the file operations are off, in the file list's
// context menu too, so that none of them starts inside the running one (a deletion's reconnect
// would free the items the transfer works on).
TEST_F(CloudWindowFailure, FileOperationsAreOffWhileATransferRuns) {
  Server().Control("populate", "box", "folder=Busy&count=1&size=100000");
  const std::string section = "Busy (Box)";
  SaveBoxProfile(section, "AT-busy");
  const std::string archive = dir.Sub("busy.zip");
  WriteFile(archive, std::string(100000, 'b'));
  TfrmCloudMain w({QString::fromStdString(archive)}, ini);
  ConnectWithoutQuestions(w, section);
  ASSERT_EQ(w.Files()->actions().size(), 3);
  int checks = 0;
  w.OnTransferProgress = [&] {
    if (checks++ == 0) Shot(&w, "cloud_busy_actions_off");
    for (QAction* a : w.Files()->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(w.Action("actUpload")->isEnabled());
    EXPECT_FALSE(w.Action("actDisco")->isEnabled());
    EXPECT_TRUE(w.Connected());
  };
  w.actUploadExecute();
  const int uploadChecks = checks;
  EXPECT_GT(uploadChecks, 0);
  w.SelectFolder("Busy");
  w.SelectRows({QStringLiteral("f0000.txt")});
  const std::string target = dir.Sub("busy");
  std::filesystem::create_directories(target);
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    w.actDownloadExecute();
  }
  EXPECT_GT(checks, uploadChecks);
  EXPECT_TRUE(std::filesystem::exists(target + "/f0000.txt"));
  // Idle again: all on.
  EXPECT_FALSE(w.IsBusy());
  for (QAction* a : w.Files()->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_TRUE(w.Action("actDisco")->isEnabled());
}

// The file handed over on the command line lies in a folder whose name is not UTF-8: it is
// found by its bytes and uploaded, where the window offered a file dialog instead.
TEST_F(CloudWindowFailure, HandedOverFileInAFolderWhoseNameIsNotUtf8IsUploaded) {
  static int runs = 0;  // the stand-in's Box keeps what earlier runs uploaded
  const std::string name = "bytes" + std::to_string(++runs) + ".zip";
  const std::string section = "Bytes (Box)";
  SaveBoxProfile(section, "AT-bytes");
  const std::string folder = dir.Sub("caf\xe9");
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/" + name, std::string(3000, 'z'));
  TfrmCloudMain w({qp::NameText(folder + "/" + name)}, ini);
  ConnectWithoutQuestions(w, section);
  qp::TScriptedReplies replies;
  w.actUploadExecute();
  EXPECT_TRUE(replies.Requests().empty()) << "no file dialog and no error";
  EXPECT_TRUE(InTree("box", "/" + name));
}

// Names holding a backslash are names like any other: each item shows in its own folder, a
// folder so named is one node, an upload goes into it, and a download lands in the chosen
// folder under the item's name.
TEST_F(CloudWindowFailure, NamesWithABackslash) {
  // Names of their own on every run: the stand-in's Box holds what earlier runs left.
  static int runs = 0;
  const std::string n = std::to_string(++runs);
  const std::string file = "a\\b" + n + ".txt", folder = "x\\y" + n, plain = "x" + n;
  Server().Control("populate", "box", "folder=&count=1&name=a%5Cb" + n + ".txt");
  Server().Control("populate", "box", "folder=x%5Cy" + n + "&count=1");
  Server().Control("populate", "box", "folder=" + plain + "&count=1&name=in%20x.txt");
  const std::string section = "Slashes (Box)";
  SaveBoxProfile(section, "AT-slashes");
  const std::string archive = dir.Sub("up.zip");
  WriteFile(archive, "zip");
  TfrmCloudMain w({QString::fromStdString(archive)}, ini);
  ConnectWithoutQuestions(w, section);
  for (const std::string& top : {file, plain, folder})
    EXPECT_TRUE(RowNames(w).contains(QString::fromStdString(top))) << top;
  w.SelectFolder(plain);
  EXPECT_EQ(RowNames(w), QStringList{"in x.txt"});
  w.SelectFolder(PathPiece(folder));
  EXPECT_EQ(w.PathText().toStdString(), folder + "\\");
  EXPECT_EQ(RowNames(w), QStringList{"f0000.txt"});
  Shot(&w, "cloud_backslash_folder");
  w.actUploadExecute();
  EXPECT_TRUE(InTree("box", "/" + folder + "/up.zip"));

  const std::string target = dir.Sub("down");
  std::filesystem::create_directories(target);
  w.SelectFolder("");
  w.SelectRows({QString::fromStdString(file)});
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    w.actDownloadExecute();
    EXPECT_EQ(replies.Requests().size(), 1u);
  }
  std::vector<std::string> got;
  for (const auto& e : std::filesystem::directory_iterator(target)) got.push_back(e.path().filename());
  EXPECT_EQ(got, std::vector<std::string>{file});
  EXPECT_EQ(ReadFile(target + "/" + file), "0");
}

// A service's names that make no local file name, and a folder without a name: the folder
// is a node of its own, shown as "(no name)", whose contents stay in it; a download leaves the
// files named "." or ".." out and says which, and one ending in "/" is one file in the folder.
TEST_F(CloudWindowFailure, NamesThatNameNoLocalFile) {
  const std::string section = "Odd names (Box)";
  SaveBoxProfile(section, "AT-odd");
  const auto file = [](const char* id, const char* name) {
    return std::string(R"({"type":"file","size":2,"id":")") + id + R"(","name":")" + name + R"("})";
  };
  Server().Canned("/2.0/folders/0", R"({"item_collection":{"total_count":5,"entries":[)"
                                    R"({"type":"folder","id":"odd-nameless","name":""},)" +
                                        file("odd-up", "..") + "," + file("odd-dot", ".") + "," +
                                        file("odd-sub", "sub/") + "," + file("odd-ok", "ok.txt") + "]}}");
  Server().Canned("/2.0/folders/odd-nameless",
                  R"({"item_collection":{"total_count":1,"entries":[)" + file("odd-in", "inside.txt") + "]}}");
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  EXPECT_EQ(RowNames(w), (QStringList{"(no name)", ".", "..", "ok.txt", "sub/"}));
  const QTreeWidgetItem* root = w.FolderTree()->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), QStringLiteral("(no name)"));
  w.SelectFolder("%");
  EXPECT_EQ(w.PathText(), QStringLiteral("(no name)\\"));
  EXPECT_EQ(RowNames(w), QStringList{"inside.txt"});
  Shot(&w, "cloud_nameless_folder");

  w.SelectFolder("");
  w.SelectRows({QStringLiteral("."), QStringLiteral(".."), QStringLiteral("ok.txt"), QStringLiteral("sub/")});
  const std::string target = dir.Sub("odd");
  std::filesystem::create_directories(target);
  Server().Canned("/2.0/files/odd-ok/content", "ok");
  Server().Canned("/2.0/files/odd-sub/content", "sb");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Shot(box, "cloud_download_left_out"); });
    w.actDownloadExecute();
    ASSERT_EQ(replies.Requests().size(), 2u);
    EXPECT_EQ(replies.Requests()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(replies.Requests()[1].text,
              QStringLiteral("The file was not downloaded, its name cannot be a local file name: ., .."));
  }
  std::vector<std::string> got;
  for (const auto& e : std::filesystem::directory_iterator(target)) got.push_back(e.path().filename());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"ok.txt", "sub_"}));
  EXPECT_EQ(ReadFile(target + "/ok.txt"), "ok");
  EXPECT_EQ(ReadFile(target + "/sub_"), "sb");
  Server().Take();
}

// Google Drive names may hold "/": each such item is downloaded as one file in the chosen
// folder, "/" made "_", however many "../" its name holds; nothing lands beside or below the
// folder. An item without a date shows an empty Modified column.
TEST_F(CloudWindowFailure, GoogleDriveNamesWithASlashAndItemsWithoutADate) {
  const std::string section = "Slash (Google Drive)";
  SaveProfile<TCldGDrive>("gdrive", section, "AT-gslash");
  const std::string host = Server().Host();
  const auto file = [&host](const char* id, const char* title, const char* date) {
    return std::string(R"({"id":")") + id + R"(","title":")" + title +
           R"(","labels":{"trashed":false},"parents":[{"id":"root","isRoot":true}],"fileSize":"2",)" +
           (*date ? std::string(R"("modifiedDate":")") + date + R"(",)" : std::string()) +
           R"("downloadUrl":"https://)" + host + "/drive/v2/files/" + id + R"(/content?alt=media"})";
  };
  Server().Canned("/drive/v2/files/", std::string(R"({"kind":"drive#fileList","items":[)") +
                                          file("gs-ab", "a/b.txt", "2013-05-04T07:08:10.000Z") + "," +
                                          file("gs-up", "../../up.txt", "") + "," + file("gs-dir", "dir/", "") + "]}");
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  QStringList names = RowNames(w);
  names.sort();
  ASSERT_EQ(names, (QStringList{"../../up.txt", "a/b.txt", "dir/"}));
  const auto modified = [&w](const QString& name) { return w.FileRowText(int(RowNames(w).indexOf(name)), 2); };
  EXPECT_EQ(modified("../../up.txt"), QString());
  EXPECT_EQ(modified("dir/"), QString());
  EXPECT_FALSE(modified("a/b.txt").isEmpty());
  Shot(&w, "cloud_gdrive_slash_names");

  const std::string outer = dir.Sub("slash");
  const std::string target = outer + "/in/deep";
  std::filesystem::create_directories(target);
  for (const char* id : {"gs-ab", "gs-up", "gs-dir"})
    Server().Canned(std::string("/drive/v2/files/") + id + "/content", std::string(id).substr(3, 2));
  w.SelectRows({QStringLiteral("a/b.txt"), QStringLiteral("../../up.txt"), QStringLiteral("dir/")});
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, ChooseFolder(target));
    w.actDownloadExecute();
    ASSERT_EQ(replies.Requests().size(), 1u) << replies.Requests().back().text.toStdString();
  }
  std::vector<std::string> got;
  for (const auto& e : std::filesystem::recursive_directory_iterator(outer))
    got.push_back(std::filesystem::relative(e.path(), outer).string());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"in", "in/deep", "in/deep/.._.._up.txt", "in/deep/a_b.txt",
                                           "in/deep/dir_"}));
  EXPECT_EQ(ReadFile(target + "/a_b.txt"), "ab");
  EXPECT_EQ(ReadFile(target + "/.._.._up.txt"), "up");
  EXPECT_EQ(ReadFile(target + "/dir_"), "di");
  Server().Take();
}

// A drive that keeps growing while it is listed (every folder holds new folders): the entry
// limit ends the listing with its message, and Cancel, shown in the status bar while the
// window is busy, ends it at once, without a message and without touching the next connection.
TEST_F(CloudWindowFailure, CancelEndsAListingThatKeepsGrowing) {
  const std::string section = "Growing (Dropbox)";
  SaveProfile<TCldDropBox>("dropbox", section, "AT-growing");
  TfrmCloudMain::ClientSetup = [](TCloudStorageWin& c, int service) {
    PointAtStandIn(c, service);
    c.SetMaxListingEntries(300);
  };
  TfrmCloudMain w({}, ini);
  w.ShowAtStart();
  auto* cancel = w.findChild<QPushButton*>("btnCancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->isVisibleTo(&w));
  const auto listings = [] {
    int n = 0;
    for (const auto& r : Server().Take()) n += r.RequestLine.find("/1/metadata/") != std::string::npos;
    return n;
  };
  Server().Take();
  Server().Control("growing", "dropbox", "per=3");
  {
    qp::TScriptedReplies replies;
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Shot(box, "cloud_listing_limit"); });
    w.ProfileItemClick(section);
    ASSERT_EQ(replies.Requests().size(), 1u);
    EXPECT_EQ(replies.Requests()[0].text,
              QStringLiteral("The listing was stopped: the server sent more than 300 entries"));
  }
  EXPECT_GT(listings(), 80);
  EXPECT_FALSE(w.Connected());

  int calls = 0;
  bool shown = false;
  w.OnTransferProgress = [&] {
    if (++calls != 20) return;
    shown = cancel->isVisibleTo(&w) && cancel->isEnabled();
    Shot(&w, "cloud_listing_cancel");
    cancel->click();
  };
  {
    qp::TScriptedReplies none;
    w.ProfileItemClick(section);
    EXPECT_TRUE(none.Requests().empty()) << none.Requests()[0].text.toStdString();
  }
  Server().Control("growing", "dropbox", "per=0");
  w.OnTransferProgress = {};
  EXPECT_TRUE(shown);
  EXPECT_LE(listings(), 20);
  EXPECT_FALSE(w.IsBusy());
  EXPECT_FALSE(w.Connected());
  EXPECT_FALSE(cancel->isVisibleTo(&w));
  EXPECT_TRUE(w.Action("actClouds")->isEnabled());

  // A Cancel pressed when nothing runs is no Cancel of the next operation.
  cancel->click();
  ConnectWithoutQuestions(w, section);
}

// Cancel pressed while the second of three deletions runs: the first item is gone, and the
// list shows what the service now holds, not the rows of items already deleted.
TEST_F(CloudWindowFailure, CancelledDeletionShowsWhatIsLeft) {
  const std::string section = "Deleting (Dropbox)";
  SaveProfile<TCldDropBox>("dropbox", section, "AT-deleting");
  Server().Control("populate", "dropbox", "folder=DelCancel&count=3");
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  w.SelectFolder("DelCancel");
  const QStringList all{"f0000.txt", "f0001.txt", "f0002.txt"};
  ASSERT_EQ(RowNames(w), all);
  w.SelectRows(all);
  auto* cancel = w.findChild<QPushButton*>("btnCancel");
  ASSERT_NE(cancel, nullptr);
  w.OnTransferProgress = [&] {
    if (w.StatusText() == QStringLiteral("f0001.txt")) cancel->click();
  };
  {
    qp::TScriptedReplies none;
    w.actDeleteExecute();
    EXPECT_TRUE(none.Requests().empty());
  }
  w.OnTransferProgress = {};
  EXPECT_FALSE(InTree("dropbox", "/DelCancel/f0000.txt"));
  EXPECT_TRUE(InTree("dropbox", "/DelCancel/f0002.txt"));
  EXPECT_FALSE(w.IsBusy());
  ASSERT_TRUE(w.Connected());
  w.SelectFolder("DelCancel");
  const QStringList left = RowNames(w);
  EXPECT_FALSE(left.contains(QStringLiteral("f0000.txt")));
  EXPECT_TRUE(left.contains(QStringLiteral("f0002.txt")));
  for (const QString& n : left) EXPECT_EQ(InTree("dropbox", "/DelCancel/" + n.toStdString()), true) << n.toStdString();
}

// A deletion's requests serve the event loop: the user may open another folder and select
// rows there meanwhile. Only the rows selected when Delete was pressed go.
TEST_F(CloudWindowFailure, RowsSelectedWhileADeletionRunsStay) {
  static int runs = 0;  // the stand-in's Box keeps what earlier runs left
  const std::string n = std::to_string(++runs), asked = "Asked" + n, other = "Other" + n;
  Server().Control("populate", "box", "folder=" + asked + "&count=2");
  Server().Control("populate", "box", "folder=" + other + "&count=2");
  const std::string section = "Pick (Box)";
  SaveBoxProfile(section, "AT-pick");
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  const QStringList both{QStringLiteral("f0000.txt"), QStringLiteral("f0001.txt")};
  w.SelectFolder(asked);
  w.SelectRows(both);
  // Runs at the first pass of the event loop, inside the first deletion's request.
  QTimer::singleShot(0, &w, [&] {
    w.SelectFolder(other);
    w.SelectRows(both);
  });
  w.actDeleteExecute();
  for (const char* f : {"f0000.txt", "f0001.txt"}) {
    EXPECT_FALSE(InTree("box", "/" + asked + "/" + f)) << f;
    EXPECT_TRUE(InTree("box", "/" + other + "/" + f)) << f;
  }
  EXPECT_TRUE(w.Connected());
}

// A Box profile whose name holds another service's word connects to Box alone: its token
// never goes to that other service, and no login for it is started.
TEST_F(CloudWindowFailure, AProfileConnectsOnlyToItsOwnService) {
  const std::string section = "Dropbox copies (Box)";
  SaveBoxProfile(section, "AT-named");
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  EXPECT_EQ(w.ServiceIndex(), svBox);
  for (const TRecorded& r : Server().Take()) EXPECT_EQ(r.RequestLine.find(" /1/"), std::string::npos) << r.RequestLine;
}

// The services' hosts and the trust anchors come from the settings file: the program as the
// user runs it (no test hook) reaches a service that the settings name.
TEST_F(CloudWindowFailure, HostsAndTrustAnchorsAreSettings) {
  TfrmCloudMain::ClientSetup = {};
  const std::string section = "Hosts (Box)";
  SaveBoxProfile(section, "AT-hosts");
  {
    qp::TUnicodeIniFile f(ini);
    f.WriteString("Hosts", "BoxDriveApiHost", Server().Host());
    f.WriteString("Hosts", "CAFile", Certs().CA);
  }
  TfrmCloudMain w({}, ini);
  ConnectWithoutQuestions(w, section);
  EXPECT_FALSE(Server().Take().empty());
  EXPECT_EQ(w.Client(svBox)->CAFile(), Certs().CA);
  EXPECT_EQ(static_cast<TCldDropBox*>(w.Client(svDropbox))->ApiHost, "api.dropbox.com");  // not named: its own
  Shot(&w, "cloud_hosts_from_settings");
}

// A service that answers a deletion or a new folder with a refusal (no error raised): the
// window says so, and the reconnect shows what is really there.
TEST_F(CloudWindowFailure, RefusedDeleteAndNewFolderAreReported) {
  Server().Control("populate", "box", "folder=Refused&count=1");
  const std::string section = "Refused (Box)";
  SaveBoxProfile(section, "AT-refused");
  TfrmCloudMain w({}, ini);
  w.ShowAtStart();
  w.ProfileItemClick(section);
  ASSERT_TRUE(w.Connected());
  w.SelectFolder("Refused");
  w.SelectRows({QStringLiteral("f0000.txt")});
  ASSERT_EQ(w.FileRowCount(), 1);
  // Any answer but 204 is a refusal of the deletion; a folder reply without an id one of the folder.
  const TBoxNetItem* file = nullptr;
  for (const auto& i : *w.Client(svBox)->Drive())
    if (i->FileName() == "Refused") file = static_cast<TBoxNetItem*>(i->Folder()->Items(0));
  ASSERT_NE(file, nullptr);
  Server().Canned("/2.0/files/" + file->ID, R"({"type":"error","status":412})");
  Server().Canned("/2.0/folders", R"({"type":"error","status":409})");
  struct TCase {
    std::function<void()> Run;
    bool AsksName;
    QString Text;
  };
  for (const TCase& k :
       {TCase{[&w] { w.actDeleteExecute(); }, false, QStringLiteral("The item could not be deleted: f0000.txt")},
        TCase{[&w] { w.actNewFolderExecute(); }, true, QStringLiteral("The folder could not be created: X")}}) {
    qp::TScriptedReplies replies;
    if (k.AsksName)
      replies.Answer(QDialog::Accepted, [](QWidget* d) { static_cast<QInputDialog*>(d)->setTextValue("X"); });
    replies.Answer(QMessageBox::Ok, [](QWidget* box) { Shot(box, "cloud_refused"); });
    k.Run();
    ASSERT_EQ(replies.Requests().size(), k.AsksName ? 2u : 1u);
    EXPECT_EQ(replies.Requests().back().text, k.Text);
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(w.Connected());
  }
  EXPECT_TRUE(InTree("box", "/Refused/f0000.txt"));
}

// With a keyring, a profile's tokens live there, outside its section: deleting the profile
// takes them too, so that a new profile of the same name (the next free one is that name
// again) does not connect with the deleted profile's account.
TEST_F(CloudWindowFailure, ADeletedProfileTakesItsKeyringTokensWithIt) {
  struct TMemoryKeyring : qp::TSecretStore {
    std::map<std::string, std::string> Kept;
    bool Available() override { return true; }
    bool Write(const std::string& Key, const std::string& Secret) override {
      Kept[Key] = Secret;
      return true;
    }
    std::optional<std::string> Read(const std::string& Key) override {
      const auto f = Kept.find(Key);
      return f == Kept.end() ? std::nullopt : std::optional<std::string>(f->second);
    }
    void Remove(const std::string& Key) override { Kept.erase(Key); }
  } keyring;
  qp::SetSecretStore(&keyring);
  const std::string section = "Cloud 1 (Box)";
  const auto client = [this, &section] {
    auto c = std::make_unique<TCldBoxNetDrive>();
    c->PersistTokens().SetKey(ini);
    c->PersistTokens().SetSection(section);
    return c;
  };
  auto old = client();
  old->SetAccessToken("AT-deleted-account");
  old->SaveTokens();
  ASSERT_EQ(keyring.Kept.size(), 1u);
  TfrmCloudMain w({}, ini);
  w.ShowAtStart();
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [&section](QWidget* d) {
      auto* conf = static_cast<TfrmConf*>(d);
      conf->SetCurrentProfile(QString::fromStdString(section));
      conf->btnDeleteClick();
      EXPECT_TRUE(conf->Profiles().isEmpty());
      conf->btnNewClick();
      EXPECT_EQ(conf->ProfileName(), QStringLiteral("Cloud 1"));
    });
    w.actCloudsExecute();
  }
  EXPECT_TRUE(keyring.Kept.empty());
  auto again = client();
  again->LoadTokens();
  EXPECT_EQ(again->AccessToken(), "");
  qp::SetSecretStore(&noKeyring);
}

// A profile whose name holds "&" is listed under its name, not with a shortcut mark in it.
TEST_F(CloudWindowFailure, AProfileNameWithAnAmpersandIsListedAsItIs) {
  qp::TUnicodeIniFile(ini).WriteString("Tom & Jerry (Box)", "Provider", "BoxDrive");
  TfrmCloudMain w({}, ini);
  EXPECT_EQ(w.ProfileMenuEntries(), QStringList{"Tom & Jerry (Box)"});
  const QList<QAction*> entries = w.findChild<QMenu*>(QStringLiteral("popClouds"))->actions();
  ASSERT_FALSE(entries.isEmpty());
  EXPECT_EQ(entries.last()->iconText(), QStringLiteral("Tom & Jerry (Box)"));
}

TEST_F(CloudWindowFailure, ProfilesDialogAndAboutBox) {
  TfrmCloudMain w({}, ini);
  w.ShowAtStart();
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [](QWidget* d) {
      auto* conf = static_cast<TfrmConf*>(d);
      EXPECT_FALSE(conf->DetailsEnabled());
      conf->btnNewClick();
      EXPECT_TRUE(conf->DetailsEnabled());
      EXPECT_EQ(conf->ProfileName(), QStringLiteral("Cloud 1"));
      conf->SetProfileName(QStringLiteral("Work"));
      conf->SetProvider(QStringLiteral("Google Drive"));
      conf->btnSaveClick();
      EXPECT_EQ(conf->CurrentProfile(), QStringLiteral("Work (Google Drive)"));
      EXPECT_FALSE(conf->DetailsEnabled());
      conf->btnNewClick();
      conf->SetProfileName(QStringLiteral("Home [2]; a=b"));  // brackets and all, as typed
      conf->btnSaveClick();  // the first provider: Box
      EXPECT_EQ(conf->Profiles(), (QStringList{"Home [2]; a=b (Box)", "Work (Google Drive)"}));
      EXPECT_EQ(conf->CurrentProfile(), QStringLiteral("Home [2]; a=b (Box)"));
      d->grab().save(QString::fromStdString(ScreenshotPath("cloud_profiles")));
      conf->SetCurrentProfile(QStringLiteral("Home [2]; a=b (Box)"));
      conf->btnDeleteClick();
      EXPECT_EQ(conf->Profiles(), QStringList{"Work (Google Drive)"});
    });
    w.actCloudsExecute();
    ASSERT_EQ(replies.Requests().size(), 1u);
  }
  qp::TUnicodeIniFile f(ini);
  EXPECT_EQ(f.ReadString("Work (Google Drive)", "Provider", ""), "GDrive");
  EXPECT_FALSE(f.SectionExists("Home [2]; a=b (Box)"));
  EXPECT_EQ(w.ProfileMenuEntries(), QStringList{"Work (Google Drive)"});
  EXPECT_EQ(w.ProfileMenuEntries(), QStringList{"Work (Google Drive)"});  // the separator stays, no doubles
  {
    qp::TScriptedReplies replies;
    replies.Answer(QDialog::Accepted, [](QWidget* d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("About Quillpack Cirrovane"));
      d->grab().save(QString::fromStdString(ScreenshotPath("cloud_about")));
    });
    w.mnuAboutClick();
    ASSERT_EQ(replies.Requests().size(), 1u);
  }
}
