// What each service's interface fixes beyond the common road: request details, the Drive
// tree build, reply errors, dates, and a login the user refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "cloud/BoxNet.h"
#include "cloud/DropBox.h"
#include "cloud/GDrive.h"
#include "cloud/SkyDrive.h"
#include "common/DialogSeam.h"
#include "tests/cloud/cloud_test_util.h"

using namespace qp::cloud;
using namespace qpcloudtest;
using qp::test::TempDir;
using qp::test::WriteFile;

namespace {

template <class T>
std::unique_ptr<T> Client(const char* Service) {
  EnsureApp();
  Server().Control("token", Service, "access=AT-test");
  auto c = std::make_unique<T>();
  c->App().SetKey(kAppKey);
  c->App().SetSecret(kAppSecret);
  c->App().SetCallBackPort(0);
  c->SetAccessToken("AT-test");
  TrustTestCA(*c);
  Server().Take();
  return c;
}

std::unique_ptr<TCldGDrive> Drive() {
  auto c = Client<TCldGDrive>("gdrive");
  c->SetApiHost(Server().Host());
  c->AccountsHost = Server().Host();
  return c;
}

std::string Folder(const char* id, const char* title, const char* parent, bool root) {
  return std::string(R"({"id":")") + id + R"(","title":")" + title +
         R"(","mimeType":"application/vnd.google-apps.folder","labels":{"trashed":false},"parents":[{"id":")" +
         parent + R"(","isRoot":)" + (root ? "true" : "false") + "}]}";
}

}  // namespace

TEST(GDrive, TreeBuildSkipsTrashedOrphanedAndParentlessEntries) {
  auto c = Drive();
  // A folder three levels down comes before its parents; an orphan's parent is trashed.
  Server().Canned("/drive/v2/files/", std::string(R"({"items":[)") + Folder("deep", "deep", "mid", false) + "," +
                                          R"({"id":"leaf","title":"leaf.txt","fileSize":"5","labels":{"trashed":false},"parents":[{"id":"deep"}]},)" +
                                          Folder("mid", "mid", "top", false) + "," + Folder("top", "top", "r", true) + "," +
                                          R"({"id":"nolabel","title":"nolabel","labels":{},"parents":[{"id":"r","isRoot":true}]},)" +
                                          R"({"id":"gone","title":"gone","labels":{"trashed":true},"parents":[{"id":"r","isRoot":true}]},)" +
                                          R"({"id":"orphan","title":"orphan","labels":{"trashed":false},"parents":[{"id":"gone"}]},)" +
                                          R"({"id":"noparents","title":"noparents","labels":{"trashed":false}},)" +
                                          R"({"id":"rf","title":"root.txt","ownerNames":["A","B"],"shared":true,"labels":{"trashed":false},"parents":[{"id":"r","isRoot":true}]})" +
                                          "]}");
  c->GetDriveInfo();
  ASSERT_EQ(c->GDrive()->Count(), 2u);
  TGDriveItem* top = c->GDrive()->Items(0);
  TGDriveItem* rootFile = c->GDrive()->Items(1);
  EXPECT_EQ(top->FileName(), "top");
  EXPECT_TRUE(top->ParentRoot);
  EXPECT_EQ(rootFile->FileName(), "root.txt");
  EXPECT_EQ(rootFile->Owners, "A,B");
  EXPECT_TRUE(rootFile->Shared);
  auto* mid = static_cast<TGDriveItems*>(top->Folder())->Items(0);
  auto* deep = static_cast<TGDriveItems*>(mid->Folder())->Items(0);
  auto* leaf = static_cast<TGDriveItems*>(deep->Folder())->Items(0);
  EXPECT_EQ(leaf->FileName(), "leaf.txt");
  EXPECT_EQ(leaf->Size(), 5);
  // The depth-first walk.
  EXPECT_EQ(top->GetNext(), mid);
  EXPECT_EQ(leaf->GetNext(), rootFile);
  EXPECT_EQ(rootFile->GetNext(), nullptr);
  // The listing address.
  const auto r = Server().Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].RequestLine, "GET /drive/v2/files/?maxResults=1000&access_token=AT-test HTTP/1.1");
  // A page without items is an error of its own.
  Server().Canned("/drive/v2/files/", R"({"kind":"drive#fileList"})");
  try {
    c->GetDriveInfo();
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    EXPECT_STREQ(e.what(),
                 "No drive info returned. Verify that the Drive API is turned on in the Google services panel");
  }
}

TEST(GDrive, FolderTitleUploadErrorAndAuthorizationAddress) {
  auto c = Drive();
  EXPECT_NE(c->CreateFolder(nullptr, "a\\b"), nullptr);
  const auto r = Server().Take();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].Body, R"({"title": "b","mimeType": "application/vnd.google-apps.folder"})");
  TempDir dir("qp-cloud-gdrive");
  WriteFile(dir.Sub("x.txt"), "x");
  Server().Canned("/drive/v2/files/", R"({"error":{"message":"no"}})");
  try {
    c->Upload(static_cast<TGDriveItem*>(nullptr), dir.Sub("x.txt"), "");
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    EXPECT_STREQ(e.what(), R"(Upload Error: {"error":{"message":"no"}})");
  }
  Server().Take();
  // A name with a quote stays one JSON string.
  EXPECT_NE(c->CreateFolder(nullptr, "q\",\"parents"), nullptr);
  EXPECT_EQ(Server().Take()[0].Body, R"({"title": "q\",\"parents","mimeType": "application/vnd.google-apps.folder"})");
}

namespace {
class TTokenHosts : public TCldGDrive {
 public:
  using TCldCustomGDrive::TrustedForToken;
};
}  // namespace

// An address from a reply gets the token only when the request really goes to the API host
// or a download host: a "?" or "#" before an "@" does not make another host pass for them.
TEST(GDrive, TokenGoesOnlyToItsHosts) {
  TTokenHosts c;
  c.SetApiHost("127.0.0.1:8443");
  struct Case {
    const char* Url;
    bool Trusted;
  };
  for (const Case& k : {Case{"https://127.0.0.1:8443/drive/v2/files/x?alt=media", true},
                        Case{"https://user@127.0.0.1:8443/x", true},
                        Case{"https://doc-0.googleusercontent.com/x?e=download", true},
                        Case{"http://127.0.0.1:8443/x", false},
                        Case{"https://127.0.0.1:9/x", false},
                        Case{"https://evil.example?@127.0.0.1:8443/x", false},
                        Case{"https://evil.example#@127.0.0.1:8443/x", false},
                        Case{"https://evil.example?@doc-0.googleusercontent.com/x", false},
                        Case{"https://127.0.0.1:8443@evil.example/x", false},
                        Case{"https://evil.example/.googleusercontent.com", false}})
    EXPECT_EQ(c.TrustedForToken(k.Url), k.Trusted) << k.Url;
}

TEST(Dropbox, RequestDetails) {
  auto c = Client<TCldDropBox>("dropbox");
  c->ApiHost = c->ContentHost = c->AuthHost = Server().Host();
  c->SetFileLimit(0);
  c->SetFileLimit(25001);
  EXPECT_EQ(c->FileLimit(), 10000);
  c->SetFileLimit(25000);
  EXPECT_EQ(c->FileLimit(), 25000);
  c->SetLanguage(dlIndonesian);
  const std::string indonesian = c->AuthorizeURL("http://127.0.0.1:1/");
  EXPECT_EQ(indonesian.substr(indonesian.size() - 8), "&locale=");
  c->SetLanguage(dlGerman);
  EXPECT_NE(c->AuthorizeURL("x").find("&oauth_callback=x&locale=de"), std::string::npos);
  EXPECT_EQ(TCloudBase::DateTimeToIso(TCldCustomDropBox::DropBoxDate("Tue, 01 Feb 2011 09:05:07 +0100")),
            "20110201T090507");
  EXPECT_EQ(c->Version(), "1.3.1.2");

  // A folder a with an item "b c"; a file item takes no folder.
  TDropBoxItem* a = c->DDrive()->Add();
  a->SetFileName("a");
  a->SetItemType(ciFolder);
  a->SetFolder(std::make_unique<TDropBoxItems>(c.get(), a));
  TDropBoxItem* bc = static_cast<TDropBoxItems*>(a->Folder())->Add();
  bc->SetFileName("b c");
  EXPECT_EQ(bc->FullPath(), "a/b c");
  EXPECT_EQ(c->CreateFolder(bc, "x"), nullptr);
  EXPECT_TRUE(Server().Take().empty());
  c->Delete(bc);
  c->GetFolderInfo("a", static_cast<TDropBoxItems*>(a->Folder()));
  TempDir dir("qp-cloud-dropbox");
  WriteFile(dir.Sub("one.bin"), "1");
  c->Upload(static_cast<TCloudItem*>(nullptr), dir.Sub("one.bin"));
  const auto r = Server().Take();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].RequestLine.rfind("GET /1/fileops/delete?", 0), 0u);
  EXPECT_NE(r[0].RequestLine.find("&path=%2Fa%2Fb%20c&root=dropbox&"), std::string::npos) << r[0].RequestLine;
  EXPECT_EQ(r[1].RequestLine.rfind("GET /1/metadata/dropbox/a?file_limit=25000&oauth_consumer_key=app-key&", 0), 0u)
      << r[1].RequestLine;
  EXPECT_EQ(r[2].RequestLine.rfind("PUT /1/files_put?", 0), 0u);
  EXPECT_NE(r[2].RequestLine.find("&path=one.bin&root=dropbox&oauth_signature="), std::string::npos);
  EXPECT_EQ(r[2].RequestLine.find("PLAINTEXT"), std::string::npos);
  EXPECT_EQ(r[2].RequestLine.find(kAppSecret), std::string::npos);
}

// Names with characters that mean something in an address: each folder lists its file.
TEST(Dropbox, FolderNamesWithReservedCharactersAreListed) {
  auto c = Client<TCldDropBox>("dropbox");
  c->ApiHost = c->ContentHost = c->AuthHost = Server().Host();
  TempDir dir("qp-cloud-dropbox-names");
  WriteFile(dir.Sub("inner.txt"), "in");
  for (const std::string name : {"C# notes", "what?", "100%", "a+b&c=d", "\xC3\x9C" "ber ~x", "semi;colon"}) {
    TCloudItem* folder = c->CreateFolder(nullptr, name);
    ASSERT_NE(folder, nullptr) << name;
    ASSERT_NE(c->Upload(folder, dir.Sub("inner.txt")), nullptr) << name;
    TDropBoxItems items(c.get(), nullptr);
    EXPECT_TRUE(c->GetFolderInfo(name, &items)) << name;
    ASSERT_EQ(items.Count(), 1u) << name;
    EXPECT_EQ(items.Items(0)->FileName(), "inner.txt");
    const auto info = c->GetFileInfo(name + "/inner.txt");
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->FileName(), "/" + name + "/inner.txt");
    EXPECT_TRUE(c->Delete(folder)) << name;  // the other tests find the store as it was
  }
  Server().Take();
}

TEST(SkyDrive, StatusRulesAndUploadError) {
  auto c = Client<TCldSkyDrive>("skydrive");
  c->SetApiHost(Server().Host());
  c->AuthHost = Server().Host();
  TSkyDriveItem* file = c->SkyDrive()->Add();
  file->ID = "file.1";
  EXPECT_EQ(c->CreateFolder(file, "x"), nullptr);
  // Only 204 counts as deleted.
  Server().Canned("/v5.0/file.1", "{}");
  EXPECT_FALSE(c->Delete(file));
  TempDir dir("qp-cloud-skydrive");
  WriteFile(dir.Sub("e.bin"), "e");
  Server().Canned("/v5.0/me/skydrive/files/e.bin", R"({"error":{"code":"quota","message":"Quota exceeded"}})");
  try {
    c->Upload(static_cast<TCloudItem*>(nullptr), dir.Sub("e.bin"));
    ADD_FAILURE();
  } catch (const ECloudError& e) {
    EXPECT_STREQ(e.what(), "Error uploading file: Quota exceeded");
  }
  c->SetLocale(lcPortuguese);
  const std::string url = c->AuthorizeURL("http://127.0.0.1:5/desktop", "S");
  EXPECT_NE(url.find("&response_type=code&locale=pt-pt&scope=wl.signin%2Cwl.basic%2Cwl.offline_access%2Cwl."
                     "skydrive%2Cwl.skydrive_update%2Cwl.offline_access&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%"
                     "2Fdesktop&display=touch&state=S"),
            std::string::npos)
      << url;
  Server().Take();
}

// A service whose error reply or address quotes the tokens (as a broken or hostile one may):
// the error text the user sees names neither token.
TEST(Services, ErrorTextsFromRepliesHideTheTokens) {
  TempDir dir("qp-cloud-echo");
  WriteFile(dir.Sub("e.bin"), "e");
  const std::string secrets = "AT-test and RT-refresh-secret";
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    std::string Error;
  };
  auto drive = Drive();
  auto sky = Client<TCldSkyDrive>("skydrive");
  sky->SetApiHost(Server().Host());
  drive->SetRefreshToken("RT-refresh-secret");
  sky->SetRefreshToken("RT-refresh-secret");
  TGDriveItem* far = drive->GDrive()->Add();
  far->DownloadURL = "https://far.example/x?t=AT-test&r=RT-refresh-secret";
  TSkyDriveItem* file = sky->SkyDrive()->Add();
  file->ID = "file.echo";
  const TCase cases[] = {
      {"GDriveUpload",
       [&] {
         Server().Canned("/drive/v2/files/", R"({"error":{"message":")" + secrets + R"("}})");
         drive->Upload(static_cast<TGDriveItem*>(nullptr), dir.Sub("e.bin"), "");
       },
       R"(Upload Error: {"error":{"message":"*** and ***"}})"},
      {"GDriveDownloadAddress", [&] { drive->Download(far, dir.Sub("far")); },
       "Cannot open URL https://far.example/x?t=***&r=***"},
      {"OneDriveUpload",
       [&] {
         Server().Canned("/v5.0/me/skydrive/files/e.bin", R"({"error":{"message":")" + secrets + R"("}})");
         sky->Upload(static_cast<TCloudItem*>(nullptr), dir.Sub("e.bin"));
       },
       "Error uploading file: *** and ***"},
      {"OneDriveDownloadAddress",
       [&] {
         Server().Canned("/v5.0/file.echo/content", R"({"location":"http://far.example/AT-test/RT-refresh-secret"})");
         sky->Download(file, dir.Sub("far"));
       },
       "Cannot open URL http://far.example/***/***"},
  };
  for (const TCase& k : cases) {
    std::string error;
    try {
      k.Run();
    } catch (const ECloudError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, k.Error) << k.Name;
  }
  Server().Take();
}

TEST(Box, DatesAndFolderIds) {
  struct Case {
    const char* text;
    const char* iso;
  };
  for (const Case& k : {Case{"2013-01-15T10:20:30+01:00", "20130115T092030"},
                        Case{"2012-12-12T10:53:43-08:00", "20121212T185343"},
                        Case{"2013-01-15T10:20:30Z", "20130115T102030"}, Case{"2013-01-15", "20130115T000000"}})
    EXPECT_EQ(TCloudBase::DateTimeToIso(TCldCustomBoxNetDrive::BoxNetDate(k.text)), k.iso) << k.text;
  auto c = Client<TCldBoxNetDrive>("box");
  c->SetApiHost(Server().Host());
  TBoxNetItem* file = c->BoxNetDrive()->Add();
  file->ID = "77";
  EXPECT_EQ(c->CreateFolder(file, "x"), nullptr);
  // A folder id that names no item is taken as the id itself.
  TBoxNetItems items(nullptr, c.get());
  c->GetFolderInfo("12345", &items);
  c->GetFolderInfo("/nothing/here", &items);
  const auto r = Server().Take();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].RequestLine, "GET /2.0/folders/12345 HTTP/1.1");
  EXPECT_EQ(r[1].RequestLine, "GET /2.0/folders//nothing/here HTTP/1.1");
}

// Services whose folder tree or paging goes round in circles or never ends: each listing
// ends after the requests it needs, with the tree it got.
struct TLoopCase {
  const char* Name;
  std::function<std::unique_ptr<TCloudStorage>()> Make;
  std::function<std::vector<std::pair<std::string, std::string>>()> Replies;  // path, body
  int MaxDepth;
  size_t Requests;
  size_t Items;  // in the whole tree
  size_t Levels;
};

size_t CountItems(TCloudItems* items, size_t level, size_t& levels) {
  if (!items || items->Count() == 0) return 0;
  levels = std::max(levels, level);
  size_t n = 0;
  for (const auto& i : *items) n += 1 + CountItems(i->Folder(), level + 1, levels);
  return n;
}

std::string BoxFolder(const char* id, const char* child) {
  return std::string(R"({"item_collection":{"total_count":1,"entries":[{"type":"folder","id":")") + child +
         R"(","name":"in )" + id + R"("}]}})";
}

const TLoopCase kLoops[] = {
    {"DropboxFolderListsItself",
     [] {
       auto c = Client<TCldDropBox>("dropbox");
       c->ApiHost = c->ContentHost = c->AuthHost = Server().Host();
       return std::unique_ptr<TCloudStorage>(std::move(c));
     },
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/1/metadata/dropbox/", R"({"path":"/","contents":[{"path":"/a","is_dir":true}]})"},
           {"/1/metadata/dropbox/a", R"({"path":"/a","contents":[{"path":"/A/","is_dir":true}]})"}};
     },
     1000, 2, 2, 2},
    {"GDriveNextLinkRepeats",
     [] { return std::unique_ptr<TCloudStorage>(Drive()); },
     [] {
       const std::string next = "https://" + Server().Host() + "/drive/v2/files/?maxResults=1000&pageToken=5000";
       const std::string item = R"({"id":"i1","title":"one","labels":{"trashed":false},"parents":[{"id":"r","isRoot":true}]})";
       return std::vector<std::pair<std::string, std::string>>{
           {"/drive/v2/files/", R"({"nextLink":")" + next + R"(","items":[)" + item + "]}"},
           {"/drive/v2/files/", R"({"nextLink":")" + next + R"(","items":[]})"}};
     },
     1000, 2, 1, 1},
    {"GDriveDeeperThanTheLimit",
     [] { return std::unique_ptr<TCloudStorage>(Drive()); },
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/drive/v2/files/", R"({"items":[)" + Folder("a", "a", "r", true) + "," + Folder("b", "b", "a", false) + "," +
                                    Folder("c", "c", "b", false) + "]}"}};
     },
     1, 1, 2, 2},
    {"OneDriveFolderHoldsItself",
     [] {
       auto c = Client<TCldSkyDrive>("skydrive");
       c->SetApiHost(Server().Host());
       return std::unique_ptr<TCloudStorage>(std::move(c));
     },
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/v5.0/me/skydrive", R"({"id":"folder.loop"})"},
           {"/v5.0/folder.loop/files", R"({"data":[{"id":"folder.loop","name":"again","type":"folder"}]})"}};
     },
     1000, 2, 1, 1},
    {"BoxRootHoldsItself",
     [] {
       auto c = Client<TCldBoxNetDrive>("box");
       c->SetApiHost(Server().Host());
       return std::unique_ptr<TCloudStorage>(std::move(c));
     },
     [] { return std::vector<std::pair<std::string, std::string>>{{"/2.0/folders/0", BoxFolder("0", "0")}}; }, 1000,
     1, 1, 1},
    {"BoxPagesInCircles",
     [] {
       auto c = Client<TCldBoxNetDrive>("box");
       c->SetApiHost(Server().Host());
       return std::unique_ptr<TCloudStorage>(std::move(c));
     },
     [] {
       const std::string entry = R"({"type":"file","id":"f1","name":"a"})";
       return std::vector<std::pair<std::string, std::string>>{
           {"/2.0/folders/0", R"({"item_collection":{"total_count":5,"entries":[)" + entry + "]}}"},
           {"/2.0/folders/0/items", R"({"total_count":5,"entries":[)" + entry + "]}"}};
     },
     1000, 2, 1, 1},
    {"BoxDeeperThanTheLimit",
     [] {
       auto c = Client<TCldBoxNetDrive>("box");
       c->SetApiHost(Server().Host());
       return std::unique_ptr<TCloudStorage>(std::move(c));
     },
     [] {
       return std::vector<std::pair<std::string, std::string>>{{"/2.0/folders/0", BoxFolder("0", "d1")},
                                                               {"/2.0/folders/d1", BoxFolder("d1", "d2")},
                                                               {"/2.0/folders/d2", BoxFolder("d2", "d3")}};
     },
     2, 3, 3, 3},
};

void PrintTo(const TLoopCase& k, std::ostream* os) { *os << k.Name; }

class ListingLoop : public ::testing::TestWithParam<TLoopCase> {};

TEST_P(ListingLoop, EndsWithTheTreeItGot) {
  const TLoopCase& k = GetParam();
  auto c = k.Make();
  c->SetMaxListingDepth(k.MaxDepth);
  for (const auto& [path, body] : k.Replies()) Server().Canned(path, body);
  Server().Take();
  c->GetDriveInfo();
  EXPECT_EQ(Server().Take().size(), k.Requests);
  size_t levels = 0;
  EXPECT_EQ(CountItems(c->Drive(), 1, levels), k.Items);
  EXPECT_EQ(levels, k.Levels);
}

INSTANTIATE_TEST_SUITE_P(Services, ListingLoop, ::testing::ValuesIn(kLoops),
                         [](const ::testing::TestParamInfo<TLoopCase>& i) { return std::string(i.param.Name); });

// A date member that does not read (null, empty, no date at all) leaves the item without a
// date; the listing goes on.
std::unique_ptr<TCloudStorage> DropboxClient() {
  auto c = Client<TCldDropBox>("dropbox");
  c->ApiHost = c->ContentHost = c->AuthHost = Server().Host();
  return c;
}
std::unique_ptr<TCloudStorage> OneDriveClient() {
  auto c = Client<TCldSkyDrive>("skydrive");
  c->SetApiHost(Server().Host());
  return c;
}
std::unique_ptr<TCloudStorage> BoxClient() {
  auto c = Client<TCldBoxNetDrive>("box");
  c->SetApiHost(Server().Host());
  return c;
}

const TLoopCase kOddDates[] = {
    {"Dropbox", DropboxClient,
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/1/metadata/dropbox/",
            R"({"path":"/","contents":[{"path":"/odd.txt","bytes":1,"client_mtime":null,"modified":"Tue,"}]})"}};
     },
     1000, 1, 1, 1},
    {"GDrive", [] { return std::unique_ptr<TCloudStorage>(Drive()); },
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/drive/v2/files/",
            R"({"items":[{"id":"odd","title":"odd.txt","labels":{"trashed":false},"parents":[{"id":"r","isRoot":true}],)"
            R"("createdDate":null,"modifiedDate":"2013-02-30T10:00:00.000Z"}]})"}};
     },
     1000, 1, 1, 1},
    {"OneDrive", OneDriveClient,
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/v5.0/me/skydrive", R"({"id":"folder.odd"})"},
           {"/v5.0/folder.odd/files",
            R"({"data":[{"id":"file.odd","name":"odd.txt","type":"file","created_time":"","updated_time":12}]})"}};
     },
     1000, 2, 1, 1},
    {"Box", BoxClient,
     [] {
       return std::vector<std::pair<std::string, std::string>>{
           {"/2.0/folders/0", R"({"item_collection":{"total_count":1,"entries":[{"type":"file","id":"f9",)"
                              R"("name":"odd.txt","created_at":null,"modified_at":"yesterday"}]}})"}};
     },
     1000, 1, 1, 1},
};

class OddDates : public ::testing::TestWithParam<TLoopCase> {};

TEST_P(OddDates, LeaveTheItemWithoutADate) {
  const TLoopCase& k = GetParam();
  auto c = k.Make();
  for (const auto& [path, body] : k.Replies()) Server().Canned(path, body);
  Server().Take();
  ASSERT_NO_THROW(c->GetDriveInfo());
  EXPECT_EQ(Server().Take().size(), k.Requests);
  ASSERT_EQ(c->Drive()->Count(), k.Items);
  const TCloudItem* item = c->Drive()->Items(0);
  EXPECT_EQ(item->FileName(), "odd.txt");
  EXPECT_EQ(item->CreationDate(), 0);
  EXPECT_EQ(item->ModifiedDate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Services, OddDates, ::testing::ValuesIn(kOddDates),
                         [](const ::testing::TestParamInfo<TLoopCase>& i) { return std::string(i.param.Name); });

// Services that page on with new entries, or list more entries than any drive holds: the
// listing ends at its page or entry limit with an error that says so, where it went on for as
// long as the service kept sending.
struct TEndlessCase {
  const char* Name;
  std::function<std::unique_ptr<TCloudStorage>()> Make;
  const char* Service;  // the stand-in that pages on ("" for a single reply of Entries)
  int Per;              // entries a page
  int64_t MaxPages, MaxEntries;
  std::vector<std::pair<std::string, std::string>> Replies;  // path, body
  size_t Requests;
  const char* Error;
};

std::string ManyEntries(const char* Pattern, int Count) {
  std::string out;
  for (int i = 0; i < Count; ++i) {
    std::string e = Pattern;
    e.replace(e.find('#'), 1, std::to_string(i));
    out += (i ? "," : "") + e;
  }
  return out;
}

const TEndlessCase kEndless[] = {
    {"GDrivePages", [] { return std::unique_ptr<TCloudStorage>(Drive()); }, "gdrive", 1, 5, 1000000, {}, 6,
     "The listing was stopped: the server sent more than 5 pages"},
    {"BoxPages", BoxClient, "box", 1, 5, 1000000, {}, 6, "The listing was stopped: the server sent more than 5 pages"},
    {"GDriveEntries", [] { return std::unique_ptr<TCloudStorage>(Drive()); }, "gdrive", 10, 10000, 25, {}, 3,
     "The listing was stopped: the server sent more than 25 entries"},
    {"DropboxEntries", DropboxClient, "", 0, 10000, 25,
     {{"/1/metadata/dropbox/", R"({"path":"/","contents":[)" + ManyEntries(R"({"path":"/f#","bytes":1})", 30) + "]}"}},
     1, "The listing was stopped: the server sent more than 25 entries"},
    {"OneDriveEntries", OneDriveClient, "", 0, 10000, 25,
     {{"/v5.0/me/skydrive", R"({"id":"folder.many"})"},
      {"/v5.0/folder.many/files",
       R"({"data":[)" + ManyEntries(R"({"id":"file.#","name":"f#","type":"file"})", 30) + "]}"}},
     2, "The listing was stopped: the server sent more than 25 entries"},
};

void PrintTo(const TEndlessCase& k, std::ostream* os) { *os << k.Name; }

class EndlessListing : public ::testing::TestWithParam<TEndlessCase> {};

TEST_P(EndlessListing, StopsAtItsLimitWithAnError) {
  const TEndlessCase& k = GetParam();
  auto c = k.Make();
  c->SetMaxListingPages(k.MaxPages);
  c->SetMaxListingEntries(k.MaxEntries);
  // The service gives up after 50 pages, so that a listing without limits ends too.
  if (*k.Service) Server().Control("endless", k.Service, "pages=50&per=" + std::to_string(k.Per));
  for (const auto& [path, body] : k.Replies) Server().Canned(path, body);
  Server().Take();
  std::string error;
  try {
    c->GetDriveInfo();
  } catch (const ECloudError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, k.Error);
  EXPECT_EQ(Server().Take().size(), k.Requests);
  if (*k.Service) Server().Control("endless", k.Service, "pages=0&per=0");
}

INSTANTIATE_TEST_SUITE_P(Services, EndlessListing, ::testing::ValuesIn(kEndless),
                         [](const ::testing::TestParamInfo<TEndlessCase>& i) { return std::string(i.param.Name); });

// An entry with a member nested a million levels deep (two megabytes of brackets): the
// listing takes the entry's own members and does not run out of stack.
TEST(Box, DeeplyNestedEntryIsListed) {
  auto c = BoxClient();
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  Server().Canned("/2.0/folders/0", R"({"item_collection":{"total_count":1,"entries":[{"type":"file","id":"f1",)"
                                    R"("name":"deep.txt","size":"7","nested":)" + deep + "}]}}");
  Server().Take();
  c->GetDriveInfo();
  ASSERT_EQ(c->Drive()->Count(), 1u);
  EXPECT_EQ(c->Drive()->Items(0)->FileName(), "deep.txt");
  EXPECT_EQ(c->Drive()->Items(0)->Size(), 7);
  Server().Take();
}

// A browser opener that starts but opens nothing (no handler on the desktop): the waiting
// window still gives the user the address to open, whole: wrapped in its box, nothing cut
// off at the window's edge (a Dropbox address is long and has no blank to wrap at).
TEST(Login, WaitingWindowShowsTheWholeAddress) {
  const std::vector<std::function<std::unique_ptr<TCloudStorageWin>()>> clients = {
      [] {
        auto c = Client<TCldDropBox>("dropbox");
        c->ApiHost = c->ContentHost = c->AuthHost = Server().Host();
        return std::unique_ptr<TCloudStorageWin>(std::move(c));
      },
      [] {
        auto c = Client<TCldBoxNetDrive>("box");
        c->SetApiHost(Server().Host());
        return std::unique_ptr<TCloudStorageWin>(std::move(c));
      }};
  for (size_t i = 0; i < clients.size(); ++i) {
    auto c = clients[i]();
    std::string opened;
    SetBrowserOpener([&opened](const std::string& url) {
      opened = url;
      return true;
    });
    QString label, shown;
    int hiddenWidth = -1, hiddenHeight = -1;
    {
      qp::TScriptedReplies replies;
      replies.Answer(QDialog::Rejected, [&](QWidget* d) {
        label = d->findChild<QLabel*>("lblWaiting")->text();
        auto* address = d->findChild<QPlainTextEdit*>("edtAddress");
        ASSERT_NE(address, nullptr);
        shown = address->toPlainText();
        // Scroll ranges: what of the address lies outside the box.
        hiddenWidth = address->horizontalScrollBar()->maximum();
        hiddenHeight = address->verticalScrollBar()->maximum();
        d->grab().save(QString::fromStdString(ScreenshotPath(i == 0 ? "cloud_login_address" : "cloud_login_address_box")));
      });
      c->DoAuth();
      EXPECT_EQ(replies.Requests().size(), 1u);
    }
    SetBrowserOpener({});
    ASSERT_GT(opened.size(), 100u) << i;
    EXPECT_EQ(shown.toStdString(), opened) << i;
    EXPECT_EQ(hiddenWidth, 0) << i;
    EXPECT_EQ(hiddenHeight, 0) << i;
    EXPECT_TRUE(label.contains(QStringLiteral("open this address in a browser"))) << label.toStdString();
    Server().Take();
  }
}

// A callback is taken once: a second one with the same state, arriving while the first one's
// code is being exchanged (the exchange serves the event loop), is refused, so the exchange
// never runs twice.
namespace {
class TCodeLogin : public TCloudStorageWin {
 public:
  using TCloudStorageWin::RunCodeLogin;
};
}  // namespace

TEST(Login, ACallbackIsTakenOnce) {
  EnsureApp();
  TCodeLogin c;
  std::thread first, second;
  SetBrowserOpener([&first](const std::string& url) {
    first = std::thread([url] { Fetch(QueryValue(url, "redirect_uri") + "?state=" + QueryValue(url, "state") + "&code=one", nullptr, nullptr); });
    return true;
  });
  std::vector<std::string> codes;
  std::string replay;
  std::atomic<long> replayStatus{-1};
  {
    TLoginAnswer answer;
    c.RunCodeLogin(
        "/cb",
        [&replay](const std::string& Callback, const std::string& State) {
          replay = Callback + "?state=" + State + "&code=two";
          return Callback + "?redirect_uri=" + TCloudBase::URLEncode(Callback) + "&state=" + State;
        },
        [&](const std::string& Code, const std::string&) {
          codes.push_back(Code);
          if (codes.size() > 1) return;
          second = std::thread([&] { replayStatus = Fetch(replay, nullptr, nullptr); });
          while (replayStatus < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        });
  }
  SetBrowserOpener({});
  if (first.joinable()) first.join();
  if (second.joinable()) second.join();
  EXPECT_EQ(codes, std::vector<std::string>{"one"});
  EXPECT_NE(replayStatus, 200);
}

// The user refuses in the browser: the service brings the error (with the state) back.
class DeniedLogin : public ::testing::TestWithParam<int> {};

TEST_P(DeniedLogin, FiresAccessDenied) {
  std::unique_ptr<TCloudStorageWin> c;
  if (GetParam() == 0) c = Drive();
  if (GetParam() == 1) {
    auto s = Client<TCldSkyDrive>("skydrive");
    s->SetApiHost(Server().Host());
    s->AuthHost = Server().Host();
    c = std::move(s);
  }
  if (GetParam() == 2) {
    auto b = Client<TCldBoxNetDrive>("box");
    b->SetApiHost(Server().Host());
    c = std::move(b);
  }
  TBrowser browser(false, true);
  SetBrowserOpener([&browser](const std::string& url) { return browser.Open(url); });
  int denied = 0, received = 0;
  c->OnAccessDenied = [&denied](TCloudBase*) { ++denied; };
  c->OnReceivedAccessToken = [&received](TCloudBase*) { ++received; };
  {
    TLoginAnswer answer;
    c->DoAuth();
    browser.Wait();
  }
  SetBrowserOpener({});
  EXPECT_EQ(browser.CallbackStatus, 200);
  EXPECT_EQ(denied, 1);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(c->AccessToken(), "");
  Server().Take();
}

INSTANTIATE_TEST_SUITE_P(OAuth2, DeniedLogin, ::testing::Values(0, 1, 2));
